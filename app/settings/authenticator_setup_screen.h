#pragma once

#include "api/identity_records.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AccountActions;
class ShellL10n;

// Whether an address from the server may go to the system's URL handler: only an
// authenticator's own "otpauth" scheme, in any case.
bool isAuthenticatorUri(const QString& uri);
// The key for reading: a space after every fourth character, none at the ends.
QString groupedKey(const QString& key);

// Turning the authenticator app on: open the app with the setup address or type the key, then
// confirm with a code from it. Closes with true once the server took the code.
class AuthenticatorSetupScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString field READ field NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

public:
    struct Deps {
        std::function<QCoro::Task<void>(QString code)> confirm;
        // The system's URL handler; false when nothing took the address.
        std::function<bool(const QString& uri)> openUrl;
        // Puts plain text on the clipboard; the system clipboard when unset.
        std::function<void(const QString&)> copy;
        std::function<void(const QString&)> say;
        // Closes the screen with its result.
        std::function<void(bool on)> close;
    };
    // The account's own confirmation and the system's URL handler.
    static Deps depsOf(AccountActions& account);

    AuthenticatorSetupScreen(AuthenticatorSetup setup, Deps deps, const ShellL10n* texts,
                             QObject* parent = nullptr);
    ~AuthenticatorSetupScreen() override;

    QVariantMap labels() const;
    QString key() const { return groupedKey(setup_.secret); }
    QString field() const { return field_; }
    QString error() const { return error_; }
    bool running() const { return running_; }
    bool canConfirm() const { return field_.size() == 6 && !running_; }

    Q_INVOKABLE void openApp();
    Q_INVOKABLE void copyKey();
    Q_INVOKABLE void setField(const QString& typed);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void back();

    QCoro::Task<void> confirmCode();

signals:
    void changed();

private:
    const ShellL10n& texts() const;
    void finish(bool on);

    AuthenticatorSetup setup_;
    Deps deps_;
    const ShellL10n* texts_;
    QString field_;
    QString error_;
    bool running_ = false;
    bool closed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
