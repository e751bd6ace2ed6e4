#include "profiles_public/owner_openers.h"

#include "discover/studio.h"
#include "discover/ui/reel_sheets.h"
#include "platform/detach.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/profile_photo.h"
#include "profiles_public/profile_switcher.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/share_profile.h"
#include "profiles_public/verified_screen.h"
#include "shell/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

// The studio asks for no answer; it reloads itself on the next change of the acting profile.
QCoro::Task<void> switchFrom(QPointer<ReelSheetHost> host, ProfilesEnv env) {
    auto switching = showProfileSwitcher(host.data(), std::move(env), *host);
    co_await std::move(switching);
}

} // namespace

void fillOwnerOpeners(StudioOpeners& open, const ProfilesEnv& env, ReelSheetHost* sheets,
                      AppLifecycle* lifecycle, CallHoursScreen::PickTime pickTime) {
    QPointer<AppLifecycle> life(lifecycle);
    QPointer<ReelSheetHost> host(sheets);
    if (!open.views)
        open.views = [env]() -> QCoro::Task<void> {
            auto opening = openProfileViews(env);
            co_await std::move(opening);
        };
    if (!open.callHours)
        open.callHours = [env, pickTime](std::optional<CallHours> hours) -> QCoro::Task<void> {
            auto opening = openCallHours(env, std::move(hours), pickTime);
            co_await std::move(opening);
        };
    if (!open.verified)
        open.verified = [env, life]() -> QCoro::Task<void> {
            auto opening = openVerified(env, life.data());
            co_await std::move(opening);
        };
    if (!open.photo)
        open.photo = [env](QString current) -> QCoro::Task<bool> {
            auto changing = changeProfilePhoto(
                env, current.isEmpty() ? std::nullopt : std::optional<QString>(current));
            const bool saved = co_await std::move(changing);
            co_return saved;
        };
    if (!open.share)
        open.share = [env](PublicProfile profile) {
            if (env.navigator)
                detach(env.navigator, openShareProfile(env, std::move(profile)),
                       QStringLiteral("share profile"));
        };
    if (!open.followLists)
        open.followLists = [env](QString handle, bool following) {
            openFollowLists(env, handle, !following);
        };
    if (!host)
        return;
    if (!open.switchProfile)
        open.switchProfile = [env, host] {
            if (host)
                detach(host, switchFrom(host, env), QStringLiteral("profile switcher"));
        };
    if (!open.hearts)
        open.hearts = [env, host](int64_t hearts) {
            if (host)
                detach(host, showHearts(env, *host, hearts, true), QStringLiteral("hearts dialog"));
        };
}
