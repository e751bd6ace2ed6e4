#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AnswerLatch;
class BackupService;
class PlusL10n;
class ShellL10n;
struct BackupKeyChoice;
enum class BackupWhere;

// The chat backup page: the off view (intro, turn on or the phone-only note, restore) and the on
// view (last backup, back up now, file, attachments, server, schedule, Wi-Fi, key, restore, turn
// off). It holds no backup state of its own and rebuilds whenever the service notifies.
class ChatBackupPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)
    // Every fixed text of the page, by name.
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(bool backsUpHere READ backsUpHere NOTIFY changed)
    // Off and this device backs up: the turn-on button.
    Q_PROPERTY(bool showTurnOn READ showTurnOn NOTIFY changed)
    // On and this device backs up: back up now, the file, server, schedule, key and off rows.
    Q_PROPERTY(bool showControls READ showControls NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString lastLine READ lastLine NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString nowLabel READ nowLabel NOTIFY changed)
    Q_PROPERTY(bool nowEnabled READ nowEnabled NOTIFY changed)
    Q_PROPERTY(bool attachments READ attachments NOTIFY changed)
    Q_PROPERTY(bool server READ server NOTIFY changed)
    Q_PROPERTY(QString serverHint READ serverHint NOTIFY changed)
    Q_PROPERTY(QString autoHint READ autoHint NOTIFY changed)
    // Each segment: key, label, selected.
    Q_PROPERTY(QVariantList schedule READ schedule NOTIFY changed)
    Q_PROPERTY(bool wifiOnly READ wifiOnly NOTIFY changed)
    Q_PROPERTY(QString keyKind READ keyKind NOTIFY changed)
    Q_PROPERTY(bool confirmingOff READ confirmingOff NOTIFY changed)
    Q_PROPERTY(bool deriving READ derivingShown NOTIFY changed)

public:
    struct Deps {
        // Shows the key setup page; none when it was left without a choice.
        std::function<QCoro::Task<std::optional<BackupKeyChoice>>()> chooseKey;
        // Shows the restore page over this one.
        std::function<void()> openRestore;
        // Whether the app lock is on now; the owner is asked only then.
        std::function<bool()> appLockOn;
        // The device's own authentication with a reason.
        std::function<QCoro::Task<bool>(QString)> deviceUnlock;
        std::function<void(const QString&)> say;
        QString localeName = QStringLiteral("en");
    };

    // `texts` and `plus` may be null for English.
    ChatBackupPage(BackupService* service, Deps deps, const ShellL10n* texts, const PlusL10n* plus,
                   QObject* parent = nullptr);
    ~ChatBackupPage() override;

    QString title() const;
    QString backLabel() const;
    QVariantMap labels() const;
    bool on() const;
    bool backsUpHere() const;
    bool showTurnOn() const { return !on() && backsUpHere(); }
    bool showControls() const { return on() && backsUpHere(); }
    bool hasError() const { return on() && !errorText().isEmpty(); }
    QString lastLine() const;
    // Empty without a kept failure.
    QString errorText() const;
    bool running() const;
    QString nowLabel() const;
    bool nowEnabled() const;
    bool attachments() const;
    bool server() const;
    QString serverHint() const;
    QString autoHint() const;
    QVariantList schedule() const;
    bool wifiOnly() const;
    // The change-key row's subtitle.
    QString keyKind() const;
    bool confirmingOff() const { return confirmingOff_; }
    bool derivingShown() const { return deriving_ > 0; }

    // The too-large text, naming the server's limit.
    QString tooLargeText(qint64 maxBytes) const;
    // What a failed backup says: the too-large text or the general failure.
    QString failureText(std::exception_ptr failure) const;

    Q_INVOKABLE void turnOn();
    Q_INVOKABLE void backUpToServer();
    Q_INVOKABLE void backUpToFile();
    Q_INVOKABLE void setAttachments(bool on);
    Q_INVOKABLE void setServer(bool on);
    Q_INVOKABLE void setSchedule(const QString& name);
    Q_INVOKABLE void setWifiOnly(bool on);
    Q_INVOKABLE void changeKey();
    Q_INVOKABLE void turnOff();
    // The turn-off dialog's answer; dismissing it is no.
    Q_INVOKABLE void answerOff(bool yes);
    Q_INVOKABLE void restore();

    // The same flows for tests, awaited.
    QCoro::Task<void> turnOnFlow();
    QCoro::Task<void> backUpFlow(BackupWhere where);
    QCoro::Task<void> setServerFlow(bool on);
    QCoro::Task<void> changeKeyFlow();
    QCoro::Task<void> turnOffFlow();
    // Runs `step` under the waiting dialog, which nothing dismisses; a failure passes on.
    QCoro::Task<void> deriving(std::function<QCoro::Task<void>()> step);
    // Yes at once while the app lock is off, else the device's answer.
    QCoro::Task<bool> confirmOwner(QString reason);

signals:
    void changed();

private:
    const ShellL10n& texts() const;
    const PlusL10n& plus() const;
    void say(const QString& text) const;
    QString when() const;
    QCoro::Task<void> derive(BackupKeyChoice choice, bool change);

    QPointer<BackupService> service_;
    Deps deps_;
    const ShellL10n* texts_;
    const PlusL10n* plus_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool confirmingOff_ = false;
    std::shared_ptr<AnswerLatch> offAnswer_;
    int deriving_ = 0;
};
