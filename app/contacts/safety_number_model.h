#pragma once

#include "crypto/verifier.h"
#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class ChatScreenEngine;
class SafetySource;

// The safety number of one chat partner: the 60 digits to compare, the verified mark and a
// warning when the number changed since it was last seen. The warning, once shown, stays while
// the screen lives although the change is taken as seen at once.
class SafetyNumberModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    // "loading", "unavailable" or "shown".
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY changed)
    Q_PROPERTY(QString compareText READ compareText NOTIFY changed)
    Q_PROPERTY(bool warningShown READ warningShown NOTIFY changed)
    Q_PROPERTY(QString warningText READ warningText NOTIFY changed)
    Q_PROPERTY(QStringList groups READ groups NOTIFY changed)
    Q_PROPERTY(QString gridLabel READ gridLabel NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(QString verifiedText READ verifiedText NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    Q_PROPERTY(QColor warningGround READ warningGround CONSTANT)
    Q_PROPERTY(QColor warningInk READ warningInk CONSTANT)
    Q_PROPERTY(QColor verifiedInk READ verifiedInk NOTIFY changed)
    Q_PROPERTY(int warningRadius READ warningRadius CONSTANT)
    Q_PROPERTY(int buttonHeight READ buttonHeight CONSTANT)
    Q_PROPERTY(int buttonRadius READ buttonRadius CONSTANT)

public:
    static constexpr QRgb kWarningGround = 0xFFFFF4E0;
    static constexpr QRgb kWarningInk = 0xFF5E3B07;
    static constexpr QRgb kVerifiedLight = 0xFF00756B;
    static constexpr QRgb kVerifiedDark = 0xFF45C7B4;
    static constexpr int kWarningRadius = 14;
    static constexpr int kButtonHeight = 54;
    static constexpr int kButtonRadius = 16;

    enum class State { loading, unavailable, shown };

    // `member`: one member of a group; none: the direct chat's peer.
    SafetyNumberModel(ChatScreenEngine& engine, SafetySource& safety, QString conversationId,
                      std::optional<QString> member, BuildContext ctx, QObject* parent = nullptr);
    ~SafetyNumberModel() override;

    QString title() const;
    QString backTooltip() const;
    State state() const;
    QString stateName() const;
    QString unavailableText() const;
    // The member's name, else the direct peer's, else empty.
    QString name() const;
    QString compareText() const;
    bool warningShown() const { return changedSeen_; }
    QString warningText() const;
    QStringList groups() const;
    QString gridLabel() const;
    bool verified() const { return current_ && current_->verified; }
    QString verifiedText() const;
    QString buttonText() const;
    bool buttonEnabled() const { return state() == State::shown && !toggling_; }
    QColor warningGround() const { return QColor::fromRgba(kWarningGround); }
    QColor warningInk() const { return QColor::fromRgba(kWarningInk); }
    QColor verifiedInk() const;
    int warningRadius() const { return kWarningRadius; }
    int buttonHeight() const { return kButtonHeight; }
    int buttonRadius() const { return kButtonRadius; }

    // Reads the state again; a change is acknowledged at once, so it warns only this time.
    void load();
    // Clears the mark when verified, else marks verified; then loads again.
    Q_INVOKABLE void toggle();

signals:
    void changed();

private:
    QPointer<ChatScreenEngine> engine_;
    QPointer<SafetySource> safety_;
    QString id_;
    std::optional<QString> member_;
    BuildContext ctx_;
    std::optional<SafetyState> current_;
    bool failed_ = false;
    bool changedSeen_ = false;
    bool toggling_ = false;
    // Only the newest load's answer is kept.
    uint64_t loads_ = 0;
};
