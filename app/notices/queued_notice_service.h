#pragma once

#include "notices/notice_service.h"

#include <QPointer>
#include <functional>

class QObject;

// The notice service seen from a worker thread: every call runs on the UI thread, where the
// real service lives, and its outcome (or its error) comes back to the caller's thread.
class QueuedNoticeService final : public NoticeService {
public:
    using Target = std::function<std::shared_ptr<NoticeService>()>;
    // `target` is asked on the UI thread (that of `ui`) for the service to use.
    QueuedNoticeService(Target target, QObject* ui);
    ~QueuedNoticeService() override;

    // Responses always go to the process's stream of notice actions: a worker's own callback
    // would outlive the worker, and the service keeps the first callback it is given.
    QCoro::Task<void> initialise(QString appName, QString appUserModelId, QString activatorGuid,
                                 OnResponse onResponse) override;
    QCoro::Task<void> show(int id, QString title, std::optional<QString> body,
                           std::optional<QString> payload, NoticeDetails details) override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<QList<ActiveNotice>> active() override;
    std::optional<NotificationResponse> launchResponse() override { return std::nullopt; }
    // What the service announced when initialise ran through here.
    NoticeCapabilities capabilities() const override { return capabilities_; }

private:
    Target target_;
    QPointer<QObject> ui_;
    NoticeCapabilities capabilities_;
};
