#pragma once

#include <QCoro/QCoroFwd>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

class HttpMessagingApi;

// A failure the push service reported, with its error code.
class PushServiceError : public std::runtime_error {
public:
    explicit PushServiceError(QString code)
        : std::runtime_error("push service error")
        , code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

// The service that hands this install a registration token and wakes it with pushes.
class PushTokenProvider : public QObject {
    Q_OBJECT
public:
    ~PushTokenProvider() override;
    // True when the user lets the service deliver pushes.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // The install's token: waits at most 20 s for the service's answer.
    virtual QCoro::Task<std::optional<QString>> token() = 0;
    // Unregisters this install from the service.
    virtual QCoro::Task<void> deleteToken() = 0;

signals:
    // The service gave this install a new token.
    void tokenRefresh(const QString& token);
};

// The wake-up token the device last registered (kind "fcm"), for every slot of the process.
std::optional<QString> deviceWakeToken();
void setDeviceWakeToken(std::optional<QString> token);

// Registers the provider's token with the messaging server so that it can wake this install.
class PushWakeups {
public:
    PushWakeups(std::shared_ptr<HttpMessagingApi> api, std::shared_ptr<PushTokenProvider> provider);
    ~PushWakeups();
    // Never fails: a failure leaves the debug line "push: not registered (<type>)".
    QCoro::Task<void> start();
    // A sign-out deletes the server's token; the last account's also the install's.
    QCoro::Task<void> stop(bool lastAccount, bool signedOut);

private:
    std::shared_ptr<HttpMessagingApi> api_;
    std::shared_ptr<PushTokenProvider> provider_;
    QMetaObject::Connection refresh_;
};
