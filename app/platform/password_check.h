#pragma once

#include <QCoro/QCoroFwd>
#include <QString>

// Checks the login password of the user running the app.
class PasswordCheck {
public:
    virtual ~PasswordCheck() = default;
    // Whether the system's authentication service can be asked at all.
    virtual QCoro::Task<bool> available() = 0;
    virtual QCoro::Task<bool> verify(QString password) = 0;
};
