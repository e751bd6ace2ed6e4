/*
 * Decides which NoticeService a caller gets. An installed service wins, the test harness otherwise
 * gets none, and everyone else shares one freedesktop service built on first use. Callers outside
 * the application's thread get a queued facade instead of the service itself. The installed and
 * platform services sit in one static object guarded by its mutex.
 */
#include "notices/notice_service.h"

#include "notices/freedesktop_notice_service.h"
#include "notices/queued_notice_service.h"
#include "platform/harness.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

NoticeService::~NoticeService() = default;

namespace {

struct InstalledNoticeService {
    QMutex lock;
    std::shared_ptr<NoticeService> installed;
    std::shared_ptr<NoticeService> platform;
};

InstalledNoticeService& noticeServiceSeam() {
    static InstalledNoticeService seam;
    return seam;
}

} // namespace

namespace {

std::shared_ptr<NoticeService> uiThreadNoticeService();

std::shared_ptr<NoticeService> installedNoticeService() {
    InstalledNoticeService& seam = noticeServiceSeam();
    QMutexLocker locked(&seam.lock);
    return seam.installed;
}

} // namespace

std::shared_ptr<NoticeService> processNoticeService() {
    // The service lives on the UI thread; workers reach it through a queued facade.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // Gives a worker under the harness the same null answer as the UI thread, rather than a
        // facade with nothing behind it.
        if (callsHere() && !installedNoticeService())
            return nullptr;
        // Passes the lookup function, not a service, so the facade resolves its target on the UI
        // thread when a call runs there.
        return std::make_shared<QueuedNoticeService>(&uiThreadNoticeService, app);
    }
    return uiThreadNoticeService();
}

namespace {

std::shared_ptr<NoticeService> uiThreadNoticeService() {
    InstalledNoticeService& seam = noticeServiceSeam();
    QMutexLocker locked(&seam.lock);
    if (seam.installed)
        return seam.installed;
    // Tests never reach the desktop's notification server unless they put one in place.
    if (callsHere())
        return nullptr;
    if (!seam.platform)
        seam.platform = std::make_shared<FreedesktopNoticeService>(QDBusConnection::sessionBus());
    return seam.platform;
}

} // namespace

// Affects later lookups only; whoever already holds the previous service keeps it alive through
// its shared pointer.
void installNoticeService(std::shared_ptr<NoticeService> service) {
    InstalledNoticeService& seam = noticeServiceSeam();
    QMutexLocker locked(&seam.lock);
    seam.installed = std::move(service);
}
