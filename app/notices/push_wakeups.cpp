#include "notices/push_wakeups.h"

#include <QCoro/QCoroTask>

PushTokenProvider::~PushTokenProvider() = default;

namespace {
std::optional<QString>& wakeToken() {
    static std::optional<QString> token;
    return token;
}
} // namespace

std::optional<QString> deviceWakeToken() {
    return wakeToken();
}

void setDeviceWakeToken(std::optional<QString> token) {
    wakeToken() = std::move(token);
}

QCoro::Task<std::unique_ptr<PushTokenProvider>> createPushTokenProvider() {
    co_return std::unique_ptr<PushTokenProvider>();
}

PushWakeups::PushWakeups(std::shared_ptr<HttpMessagingApi> api,
                         std::shared_ptr<PushTokenProvider> provider)
    : api_(std::move(api))
    , provider_(std::move(provider)) {}

QCoro::Task<void> PushWakeups::start() {
    co_return;
}

QCoro::Task<void> PushWakeups::stop(bool, bool) {
    co_return;
}
