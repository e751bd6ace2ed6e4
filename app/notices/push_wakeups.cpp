/*
 * Registers the provider's push token with the messaging server and keeps a process-wide copy of
 * it behind a mutex. start asks for permission, registers the current token and then follows
 * refreshes. stop ends that subscription and, on a sign-out, deletes the server's token, then for
 * the last account the install's token and the copy too. Both swallow errors, start leaving a
 * debug line.
 */
#include "notices/push_wakeups.h"

#include "api/http_messaging_api.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <mutex>

PushTokenProvider::~PushTokenProvider() = default;

namespace {

struct WakeToken {
    std::mutex lock;
    std::optional<QString> token;
};

WakeToken& wakeToken() {
    static WakeToken token;
    return token;
}

// Type T with code c1 gives "push: not registered (T c1)"; without a code the space goes as well.
QString notRegistered(const QString& type, const std::optional<QString>& code) {
    return QStringLiteral("push: not registered (") + type + (code ? u' ' + *code : QString()) +
           u')';
}

} // namespace

std::optional<QString> deviceWakeToken() {
    WakeToken& t = wakeToken();
    const std::lock_guard guard(t.lock);
    return t.token;
}

void setDeviceWakeToken(std::optional<QString> token) {
    WakeToken& t = wakeToken();
    const std::lock_guard guard(t.lock);
    t.token = std::move(token);
}

PushWakeups::PushWakeups(std::shared_ptr<HttpMessagingApi> api,
                         std::shared_ptr<PushTokenProvider> provider)
    : api_(std::move(api))
    , provider_(std::move(provider)) {}

PushWakeups::~PushWakeups() {
    // The connection's receiver is the provider, which is shared and may outlive this object, so
    // the connection would not end by itself.
    QObject::disconnect(refresh_);
}

namespace {

// Free of the wake-ups object: a refresh may still register after it has gone.
QCoro::Task<void> registerWith(std::shared_ptr<HttpMessagingApi> api, QString token) {
    // The copy is set before the server answers, so it holds the new token even when the
    // registration fails.
    setDeviceWakeToken(token);
    auto setting = api->setPushToken(QStringLiteral("fcm"), token);
    co_await std::move(setting);
}

} // namespace

QCoro::Task<void> PushWakeups::start() {
    std::optional<QString> failure;
    std::optional<QString> code;
    try {
        auto asking = provider_->requestPermission();
        const bool granted = co_await std::move(asking);
        if (granted) {
            auto getting = provider_->token();
            const std::optional<QString> token = co_await std::move(getting);
            // Having no token yet is not a failure: the subscription below still registers one
            // that arrives later.
            if (token) {
                auto registering = registerWith(api_, *token);
                co_await std::move(registering);
            }
            // Drops the subscription of an earlier start, so that one refresh does not register
            // twice.
            QObject::disconnect(refresh_);
            // The lambda captures this copy instead of the object, and so keeps the API alive for
            // as long as the connection exists.
            std::shared_ptr<HttpMessagingApi> api = api_;
            refresh_ = QObject::connect(provider_.get(), &PushTokenProvider::tokenRefresh,
                                        provider_.get(), [api](const QString& fresh) {
                                            // Each new token is registered without waiting.
                                            detach(nullptr, registerWith(api, fresh),
                                                   QStringLiteral("push token refresh"),
                                                   [](const DetachFailure&) {});
                                        });
        }
    } catch (const PushServiceError& e) {
        failure = currentExceptionTypeName();
        code = e.code();
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure)
        qDebug().noquote() << notRegistered(*failure, code);
}

QCoro::Task<void> PushWakeups::stop(bool lastAccount, bool signedOut) {
    QObject::disconnect(refresh_);
    if (!signedOut)
        co_return;
    // Each deletion has its own try, so a server that cannot be reached does not keep the
    // install's token from being deleted.
    try {
        auto deleting = api_->deletePushToken();
        co_await std::move(deleting);
    } catch (...) {
    }
    if (!lastAccount)
        co_return;
    try {
        auto deleting = provider_->deleteToken();
        co_await std::move(deleting);
    } catch (...) {
    }
    setDeviceWakeToken(std::nullopt);
}
