/*
 * Lets worker threads use a notice service that lives on the UI thread. A call is packed into a
 * work function that onUiThread posts to the UI object's event loop; there fulfil runs it on the
 * service that the target returns. The result or the exception comes back through a promise whose
 * future the worker awaits. initialise also brings the service's capabilities back and stores them
 * in the facade.
 */
#include "notices/queued_notice_service.h"

#include "platform/detach.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>

namespace {

// Raised for a missing UI object, an empty target or a target that returns no service. As a
// NoticeServiceError it can be handled like any other failed call.
class NoticeServiceGone : public NoticeServiceError {
public:
    NoticeServiceGone()
        : NoticeServiceError("no notice service on the UI thread") {}
};

// Runs on the UI thread and settles the promise. Every exception is stored rather than let out,
// and finish is reached on both paths, because the worker would otherwise wait forever.
template <typename T>
QCoro::Task<void> fulfil(std::shared_ptr<QPromise<T>> promise,
                         std::function<QCoro::Task<T>(NoticeService&)> work,
                         QueuedNoticeService::Target target) {
    try {
        // Held across the await below, so the service outlives the call even if another one is
        // installed meanwhile.
        const std::shared_ptr<NoticeService> service = target ? target() : nullptr;
        if (!service)
            throw NoticeServiceGone();
        if constexpr (std::is_void_v<T>) {
            auto running = work(*service);
            co_await std::move(running);
        } else {
            auto running = work(*service);
            T value = co_await std::move(running);
            promise->addResult(std::move(value));
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

// Runs `work` on the UI thread and awaits it here; its error is raised here.
template <typename T>
QCoro::Task<T> onUiThread(QObject* ui, QueuedNoticeService::Target target,
                          std::function<QCoro::Task<T>(NoticeService&)> work) {
    if (!ui)
        throw NoticeServiceGone();
    // QPromise can only be moved, so a shared pointer lets the posted lambda and fulfil hold the
    // same one.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        ui,
        [ui, promise, work, target] {
            detach(ui, fulfil<T>(promise, work, target), QStringLiteral("queued notice call"));
        },
        Qt::QueuedConnection);
    auto waiting = qCoro(future).waitForFinished();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(waiting);
        // The future has already finished here, so this does not block.
        future.waitForFinished(); // raises what the call raised
    } else {
        T value = co_await std::move(waiting); // raises what the call raised
        co_return value;
    }
}

} // namespace

QueuedNoticeService::QueuedNoticeService(Target target, QObject* ui)
    : target_(std::move(target))
    , ui_(ui) {}

QueuedNoticeService::~QueuedNoticeService() = default;

QCoro::Task<void> QueuedNoticeService::initialise(QString appName, QString appUserModelId,
                                                  QString activatorGuid, OnResponse) {
    // This lambda is itself a coroutine and reads its captures after suspending, so the closure
    // must outlive it; fulfil's frame holds the work until it is done.
    std::function<QCoro::Task<NoticeCapabilities>(NoticeService&)> work =
        [appName, appUserModelId,
         activatorGuid](NoticeService& s) -> QCoro::Task<NoticeCapabilities> {
        // The caller's own callback is unused: responses go to the process-wide action stream
        // instead, and one whose payload gives no action is dropped.
        auto toStream = [](const NotificationResponse& r) {
            if (const std::optional<NoticeAction> a = NoticeAction::fromResponse(r))
                appNoticeActions().add(*a);
        };
        auto starting = s.initialise(appName, appUserModelId, activatorGuid, toStream);
        co_await std::move(starting);
        co_return s.capabilities();
    };
    auto calling = onUiThread<NoticeCapabilities>(ui_, target_, work);
    // Assigned only when the start succeeded; an error is raised from the await and leaves the old
    // value.
    capabilities_ = co_await std::move(calling);
}

QCoro::Task<void> QueuedNoticeService::show(int id, QString title, std::optional<QString> body,
                                            std::optional<QString> payload, NoticeDetails details) {
    // Captures copies, since the work runs later on another thread than the one that made the
    // arguments.
    std::function<QCoro::Task<void>(NoticeService&)> work = [id, title, body, payload,
                                                             details](NoticeService& s) {
        return s.show(id, title, body, payload, details);
    };
    auto calling = onUiThread<void>(ui_, target_, work);
    co_await std::move(calling);
}

QCoro::Task<void> QueuedNoticeService::cancel(int id) {
    std::function<QCoro::Task<void>(NoticeService&)> work = [id](NoticeService& s) {
        return s.cancel(id);
    };
    auto calling = onUiThread<void>(ui_, target_, work);
    co_await std::move(calling);
}

QCoro::Task<QList<ActiveNotice>> QueuedNoticeService::active() {
    std::function<QCoro::Task<QList<ActiveNotice>>(NoticeService&)> work = [](NoticeService& s) {
        return s.active();
    };
    auto calling = onUiThread<QList<ActiveNotice>>(ui_, target_, work);
    // The list comes back as a value through the promise, so the worker shares no object with the
    // service.
    QList<ActiveNotice> shown = co_await std::move(calling);
    co_return shown;
}
