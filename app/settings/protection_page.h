#pragma once

#include "api/identity_records.h"
#include "settings/settings_pages.h"

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AccountActions;
class AnswerLatch;

// The message a refused protection call shows on the page.
QString protectionFailureText(const ShellL10n& texts, std::exception_ptr failure);
// The typed text reduced to a code: digits only, at most six.
QString sixDigitsOf(const QString& typed);

// Asks for a six-digit code before turning the authenticator off. Confirm does nothing until
// the field holds six digits.
class CodeDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
    Q_PROPERTY(QString field READ field NOTIFY changed)

public:
    CodeDialog(QString title, QString text, const ShellL10n* texts, QObject* parent = nullptr);
    ~CodeDialog() override;

    QString title() const { return title_; }
    QString text() const { return text_; }
    QString hint() const;
    QString cancelText() const;
    QString confirmText() const;
    QString field() const { return field_; }

    Q_INVOKABLE void setField(const QString& typed);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

    // The code, or none when cancelled or destroyed.
    QCoro::Task<std::optional<QString>> result();

signals:
    void changed();

private:
    void finish(std::optional<QString> code);

    QString title_;
    QString text_;
    const ShellL10n* texts_;
    QString field_;
    std::optional<std::optional<QString>> outcome_;
    std::shared_ptr<AnswerLatch> latch_;
};

// The extra-protection page: the authenticator app, passkeys and the recovery e-mail as the
// server reports them, and the app lock switch, which works whatever the load did.
class ProtectionPageModel : public SettingsPageModel {
    Q_OBJECT
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY changed)
    Q_PROPERTY(bool authenticatorOn READ authenticatorOn NOTIFY changed)
    Q_PROPERTY(QString authenticatorSubtitle READ authenticatorSubtitle NOTIFY changed)
    Q_PROPERTY(QString authenticatorButton READ authenticatorButton NOTIFY changed)
    Q_PROPERTY(QString passkeySubtitle READ passkeySubtitle NOTIFY changed)
    Q_PROPERTY(QString emailSubtitle READ emailSubtitle NOTIFY changed)
    Q_PROPERTY(bool emailEnabled READ emailEnabled NOTIFY changed)
    Q_PROPERTY(bool appLock READ appLock NOTIFY changed)
    Q_PROPERTY(QObject* codeDialog READ codeDialog NOTIFY changed)

public:
    struct Deps {
        std::function<QCoro::Task<Protection>()> protection;
        std::function<QCoro::Task<void>()> addPasskey;
        std::function<QCoro::Task<AuthenticatorSetup>()> authenticatorSetup;
        std::function<QCoro::Task<void>(QString code)> authenticatorDisable;
        std::function<QCoro::Task<bool>()> canLockApp;
        std::function<QCoro::Task<bool>(QString reason)> deviceUnlock;
        // Shows the setup screen and answers whether it turned the authenticator on.
        std::function<QCoro::Task<bool>(AuthenticatorSetup setup)> openSetup;
    };
    // The account's own protection calls; the others stay unset.
    static Deps depsOf(AccountActions& account);

    ProtectionPageModel(AppSettings* settings, Deps deps, const ShellL10n* texts, SettingsSay say,
                        QObject* parent = nullptr);
    ~ProtectionPageModel() override;

    QString title() const override;
    QString state() const;
    QVariantMap labels() const;
    bool authenticatorOn() const { return protection_ && protection_->authenticator; }
    QString authenticatorSubtitle() const;
    QString authenticatorButton() const;
    QString passkeySubtitle() const;
    QString emailSubtitle() const;
    bool emailEnabled() const { return protection_ && protection_->emailAvailable; }
    bool appLock() const;
    QObject* codeDialog() const;
    CodeDialog* openCodeDialog() const { return codeDialog_; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void setAppLock(bool on);
    Q_INVOKABLE void addPasskey();
    // Turns the authenticator on when it is off and off when it is on.
    Q_INVOKABLE void toggleAuthenticator();

    QCoro::Task<void> switchAppLock(bool on);
    QCoro::Task<void> passkey();
    QCoro::Task<void> authenticatorOnFlow();
    QCoro::Task<void> authenticatorOffFlow();

private:
    void load();
    // Runs one server call; a failure shows its message. False when it failed or the page went.
    QCoro::Task<bool> succeeded(std::function<QCoro::Task<void>()> call);

    Deps deps_;
    bool loading_ = true;
    std::optional<Protection> protection_;
    int round_ = 0;
    QPointer<CodeDialog> codeDialog_;
};
