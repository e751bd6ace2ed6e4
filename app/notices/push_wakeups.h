#pragma once

#include <QCoro/QCoroFwd>
#include <QString>
#include <memory>
#include <optional>

class HttpMessagingApi;

// A platform push-token service. This desktop build has none.
class PushTokenProvider {
public:
    virtual ~PushTokenProvider();
    virtual QCoro::Task<std::optional<QString>> token() = 0;
};

// None on this desktop build.
QCoro::Task<std::unique_ptr<PushTokenProvider>> createPushTokenProvider();

// The wake-up token the device last registered (kind "fcm"), for every slot of the process; none
// on this desktop build, where no push-token service exists.
std::optional<QString> deviceWakeToken();
// Tests stand in for the service.
void setDeviceWakeToken(std::optional<QString> token);

// Background wake-ups through a push token. Never made on this desktop build (there is no
// provider); present so the chat services keep their shape.
class PushWakeups {
public:
    PushWakeups(std::shared_ptr<HttpMessagingApi> api, std::shared_ptr<PushTokenProvider> provider);
    QCoro::Task<void> start();
    QCoro::Task<void> stop(bool lastAccount, bool signedOut);

private:
    std::shared_ptr<HttpMessagingApi> api_;
    std::shared_ptr<PushTokenProvider> provider_;
};
