/*
 * Turns the kind of a notice target into one awaited call of the matching opener, and returns once
 * that opener is done. The kinds are tried in turn; live, reel and profile match only with a
 * non-empty id, so without one they fall through, like an unknown kind, to the activity list at
 * the end. A matched kind whose opener is empty ends quietly instead of falling through.
 */
#include "discover/activity/open_reels_target.h"

#include "discover/discover_api.h"
#include "l10n/discover/discover_l10n.h"
#include "notices/reels_notices.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace {

void sayLoadFailed(const ReelsTargetScreens& s) {
    if (s.say && s.texts)
        s.say(s.texts->loadFailed());
}

} // namespace

QCoro::Task<void> openReelsTarget(ReelsTargetScreens s, DiscoverApi& discover, ReelsTarget target,
                                  ReelsActivity* activity) {
    QPointer<DiscoverApi> client(&discover);
    QPointer<ReelsActivity> counter(activity);
    // The target is a by-value parameter kept in the coroutine frame, so this reference stays
    // valid across the waits below.
    const QString& kind = target.kind;
    try {
        if (kind == QLatin1String("live") && !target.id.isEmpty()) {
            if (s.live)
                co_await s.live(target.id, target.extra);
            co_return;
        }
        if (kind == QLatin1String("reel") && !target.id.isEmpty()) {
            std::optional<Reel> reel;
            // This inner try covers the read alone: a failed read is said, while a failure of the
            // viewer afterwards goes to the outer catch, which stays silent.
            try {
                auto asking = client->reel(target.id);
                reel = co_await std::move(asking);
            } catch (...) {
                sayLoadFailed(s);
                co_return;
            }
            if (s.reel)
                co_await s.reel(std::make_shared<SharedReel>(std::move(*reel)));
            co_return;
        }
        if (kind == QLatin1String("profile") && !target.id.isEmpty()) {
            if (s.profile)
                co_await s.profile(target.id);
            co_return;
        }
        if (kind == QLatin1String("requests")) {
            if (s.requests)
                co_await s.requests();
            co_return;
        }
        if (kind == QLatin1String("studio")) {
            if (!s.context || !s.studio)
                co_return;
            try {
                auto opening = s.studio();
                co_await std::move(opening);
            } catch (...) {
                sayLoadFailed(s);
            }
            co_return;
        }
        if (kind == QLatin1String("wallet")) {
            if (s.wallet)
                co_await s.wallet();
            co_return;
        }
        // Passes null when no counter was given or the counter has been destroyed.
        if (s.activity)
            co_await s.activity(counter.data());
    } catch (...) {
        // A screen that failed to open leaves the caller where it was.
    }
}
