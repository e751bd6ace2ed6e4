/*
 * Fills the empty slots of a studio's opener table with lambdas, each carrying its own copy of the
 * environment; a slot that was set beforehand keeps its function. The overload over a studio's
 * inputs builds that environment, adds the library opener and passes on to the longer overload,
 * and the installed hook calls it for a studio's table. The lambdas run long after the filling, so
 * the lifecycle, the sheet host and the shelves' client are held as QPointer and looked at again
 * when the lambda runs.
 */
#include "profiles_public/owner_openers.h"

#include "discover/discover_api.h"
#include "discover/library/library_screen.h"
#include "discover/studio.h"
#include "discover/ui/reel_sheets.h"
#include "platform/detach.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/live/scheduled_lives.h"
#include "profiles_public/profile_photo.h"
#include "profiles_public/profile_switcher.h"
#include "profiles_public/profile_views.h"
#include "profiles_public/share_profile.h"
#include "profiles_public/shelves.h"
#include "profiles_public/verified_screen.h"
#include "profiles_public/wallet/wallet_screen.h"
#include "shell/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>

namespace {

// The studio asks for no answer; it reloads itself on the next change of the acting profile.
QCoro::Task<void> switchFrom(QPointer<ReelSheetHost> host, ProfilesEnv env) {
    // The host is dereferenced without a test here, so the caller checks it right before the call,
    // as the switchProfile opener does. The switcher's bool answer is dropped.
    auto switching = showProfileSwitcher(host.data(), std::move(env), *host);
    co_await std::move(switching);
}

} // namespace

void fillOwnerOpeners(StudioOpeners& open, const ProfilesEnv& env, ReelSheetHost* sheets,
                      AppLifecycle* lifecycle, CallHoursScreen::PickTime pickTime) {
    // Both pointers turn null once their object is destroyed, so a lambda run later meets null
    // instead of a dangling address.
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
        open.photo = profilePhotoChanger(env);
    if (!open.share)
        open.share = [env](PublicProfile profile) {
            // This opener returns nothing to wait for, so the coroutine is detached with the
            // navigator as its context; without a navigator there is nowhere to open the page.
            if (env.navigator)
                detach(env.navigator, openShareProfile(env, std::move(profile)),
                       QStringLiteral("share profile"));
        };
    if (!open.followLists)
        open.followLists = [env](QString handle, bool following) {
            // The two flags have opposite senses: following = true is passed on as false.
            openFollowLists(env, handle, !following);
        };
    if (!open.wallet)
        open.wallet = [env]() -> QCoro::Task<void> {
            auto opening = openWallet(env);
            co_await std::move(opening);
        };
    if (!open.livesSection)
        open.livesSection = [env](QString handle) -> std::optional<StudioSection> {
            if (!env.discover || handle.isEmpty())
                return std::nullopt;
            // The section gets no QObject parent; it leaves in the StudioSection, and nothing here
            // keeps or deletes it.
            auto* section = new ScheduledLivesSection(env, handle);
            section->start();
            return StudioSection{
                QStringLiteral("lives"),
                QStringLiteral("qrc:/varnok/profiles_public/ScheduledLivesSection.qml"),
                QStringLiteral("model"), section};
        };
    if (!open.shelvesSection)
        open.shelvesSection = [env](QString) -> std::optional<StudioSection> {
            QPointer<DiscoverApi> client(env.discover);
            if (!client)
                return std::nullopt;
            auto* section = new ShelvesSection(env, [client]() -> QCoro::Task<QList<Shelf>> {
                // The section keeps this loader, so the client may be gone by the time it runs;
                // that gives an empty list, not an error.
                if (!client)
                    co_return QList<Shelf>();
                auto asking = client->myShelves();
                QList<Shelf> list = co_await std::move(asking);
                co_return list;
            });
            return StudioSection{QStringLiteral("shelves"),
                                 QStringLiteral("qrc:/varnok/profiles_public/ShelvesSection.qml"),
                                 QStringLiteral("shelves"), section};
        };
    // The announce, switcher and hearts openers below show sheets, so a null host ends the filling
    // here. An opener that needs no sheet has to stand above this line.
    if (!host)
        return;
    if (!open.announce)
        open.announce = [env, host]() -> QCoro::Task<bool> {
            // The host existed when the slot was filled but may have gone before the tap; false
            // then reads as nothing announced.
            if (!host)
                co_return false;
            auto asking = announceLive(host.data(), *host, env);
            co_return co_await std::move(asking);
        };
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

void fillOwnerOpeners(StudioOpeners& open, const StudioInputs& in) {
    ProfilesEnv env;
    env.discover = in.client;
    env.navigator = in.navigator;
    env.snack = in.say;
    env.ctx = in.ctx;
    env.webBase = in.webBase;
    env.openReels = in.openReels;
    if (!open.library)
        open.library = [env](QString handle, QSet<QString>,
                             StudioBoxMaker box) -> QCoro::Task<void> {
            // Adapts the studio's page maker to the library's page type by copying kind and model;
            // without a maker the library gets an empty page.
            LibraryScreen::PrivateBody body = [box](const QString& title) -> LibraryScreen::Page {
                if (!box)
                    return {};
                const StudioBoxPage page = box(title);
                return {page.kind, page.model};
            };
            auto opening = openReelsLibrary(env, std::move(handle), std::move(body));
            co_await std::move(opening);
        };
    fillOwnerOpeners(open, env, in.sheets, in.lifecycle);
}

std::function<QCoro::Task<bool>(QString photoUrl)> profilePhotoChanger(const ProfilesEnv& env) {
    return [env](QString current) -> QCoro::Task<bool> {
        PhotoChange change;
        // Only clearCache is set. With pick unset changeProfilePhoto uses the app's file dialog,
        // and with dropCached unset the full cache release is what forgets the old photo.
        change.clearCache = releasePictureCache;
        auto changing = changeProfilePhoto(
            env, current.isEmpty() ? std::nullopt : std::optional<QString>(current),
            std::move(change));
        const bool saved = co_await std::move(changing);
        co_return saved;
    };
}

void installOwnerOpeners() {
    studioProfileOpeners() = [](StudioOpeners& open, const StudioInputs& in) {
        fillOwnerOpeners(open, in);
    };
}

void releasePictureCache() {
    // Releasing a window's resources also purges the pictures no item holds any more.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            quick->releaseResources();
}
