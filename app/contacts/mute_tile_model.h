#pragma once

#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <optional>

class ChatScreenEngine;
class Clock;
class MuteEndTimer;
class Timers;

// The mute row of the info screens: unmutes at once while muted, else offers how long to mute.
// It reads the engine on every change and again when the mute runs out.
class MuteTileModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    // {key, text} per duration, in the order offered.
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)

public:
    // The durations offered; none: until unmuted.
    struct Option {
        const char* key;
        std::optional<std::chrono::seconds> duration;
    };
    static const Option kOptions[3];

    MuteTileModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx, Clock& clock,
                  Timers& timers, QObject* parent = nullptr);
    ~MuteTileModel() override;

    bool muted() const;
    QString text() const;
    QString icon() const;
    QString dialogTitle() const;
    QVariantList options() const;

    // Unmutes a muted chat; otherwise asks for the duration dialog.
    Q_INVOKABLE void tap();
    // A duration picked in the dialog, by its index in options.
    Q_INVOKABLE void choose(int index);

signals:
    void changed();
    void chooseAsked();

private:
    void reread();
    void run(bool mute, std::optional<std::chrono::seconds> duration);

    QPointer<ChatScreenEngine> engine_;
    QString id_;
    BuildContext ctx_;
    MuteEndTimer* timer_;
};
