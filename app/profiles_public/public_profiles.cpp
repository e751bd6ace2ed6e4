#include "profiles_public/public_profiles.h"

#include "notices/reels_notices.h"

#include <QCoro/QCoroTask>

void ProfileLinkRequests::setPending(const QString& handle) {
    if (handle == pending_)
        return;
    pending_ = handle;
    emit changed();
}

ProfileLinkRequests& profileLinkRequests() {
    static ProfileLinkRequests requests;
    return requests;
}

std::function<void()> bindReelsProfile(DiscoverApi&, AppSettings&) {
    return [] {};
}

QCoro::Task<void> openReelsTarget(QObject*, DiscoverApi&, ReelsTarget, ReelsActivity*) {
    co_return;
}
