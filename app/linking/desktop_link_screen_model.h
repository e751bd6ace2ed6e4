#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class DesktopLinker;

// What the desktop link screen shows for its linker: which of the code, the linking ring, the
// trouble text or a plain ring fills the square, the texts, and the layout for a width.
class DesktopLinkScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool showQr READ showQr NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool showLinking READ showLinking NOTIFY changed)
    Q_PROPERTY(bool showTrouble READ showTrouble NOTIFY changed)
    Q_PROPERTY(QString troubleText READ troubleText NOTIFY changed)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(bool showLinkRetry READ showLinkRetry NOTIFY changed)
    Q_PROPERTY(bool showRestoreRetry READ showRestoreRetry NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString step1 READ step1 CONSTANT)
    Q_PROPERTY(QString step2 READ step2 CONSTANT)
    Q_PROPERTY(QString step3 READ step3 CONSTANT)
    Q_PROPERTY(QString history READ history CONSTANT)
    Q_PROPERTY(QString noAccount READ noAccount CONSTANT)
    Q_PROPERTY(QString linkingText READ linkingText CONSTANT)
    Q_PROPERTY(QString tryAgain READ tryAgain CONSTANT)

public:
    static constexpr double kInstructionWidth = 380;
    static constexpr double kGap = 48;
    static constexpr double kSquare = 280;
    static constexpr double kMaxWidth = 820;

    // `onLinked` runs once when the linker reports linked; `onRetry` asks the owner for a new
    // linker (after an unexpected end) or a new restore (when `restoreRetry` is set).
    DesktopLinkScreenModel(DesktopLinker* linker, std::function<void()> onLinked,
                           std::function<void()> onRetry, bool restoreRetry,
                           QObject* parent = nullptr);
    ~DesktopLinkScreenModel() override;

    QString phase() const;
    bool showQr() const;
    QString code() const;
    bool showLinking() const;
    bool showTrouble() const;
    QString troubleText() const;
    bool showSpinner() const;
    bool showLinkRetry() const;
    bool showRestoreRetry() const { return restoreRetry_; }

    QString title() const;
    QString step1() const;
    QString step2() const;
    QString step3() const;
    QString history() const;
    QString noAccount() const;
    QString linkingText() const;
    QString tryAgain() const;

    Q_INVOKABLE static bool sideBySide(double width);
    Q_INVOKABLE static double contentWidth(double width);
    Q_INVOKABLE void retry();

signals:
    void changed();

private:
    void onLinkerChanged();

    QPointer<DesktopLinker> linker_;
    std::function<void()> onLinked_;
    std::function<void()> onRetry_;
    bool restoreRetry_;
    bool linkedRun_ = false;
};
