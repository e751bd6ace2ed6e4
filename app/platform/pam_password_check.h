#pragma once

#include "platform/password_check.h"

#include <QString>

// The login password checked through PAM, on a worker thread, as a screen locker does. The
// service's stack decides how: on Debian "login" reaches pam_unix and its setgid helper, which
// lets a user check their own password.
class PamPasswordCheck final : public PasswordCheck {
public:
    // The running user when `user` is empty.
    explicit PamPasswordCheck(QString service = QStringLiteral("login"), QString user = {});

    QCoro::Task<bool> available() override;
    QCoro::Task<bool> verify(QString password) override;

    const QString& user() const { return user_; }

private:
    QString service_;
    QString user_;
};

// The name of the user running the process, empty when it has none.
QString currentUserName();
