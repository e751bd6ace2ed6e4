#include "notices/notice_service.h"

#include "notices/freedesktop_notice_service.h"
#include "platform/harness.h"

#include <QMutex>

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

std::shared_ptr<NoticeService> processNoticeService() {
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

void installNoticeService(std::shared_ptr<NoticeService> service) {
    InstalledNoticeService& seam = noticeServiceSeam();
    QMutexLocker locked(&seam.lock);
    seam.installed = std::move(service);
}
