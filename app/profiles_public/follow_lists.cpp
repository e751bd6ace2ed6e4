/*
 * Loads a profile's follower and following lists on demand, turns them into row data for the view,
 * and sends follow and unfollow requests. The screen holds one tab object per list, and selecting
 * a tab starts its load. Each tab keeps the loaded list unchanged and layers the user's taps over
 * it as per-handle overrides, which followingOf() consults first. Network work runs in detached
 * coroutines that check whether the tab still exists before touching it after a wait. The free
 * functions at the end open the screen and show the hearts dialog.
 */
#include "profiles_public/follow_lists.h"

#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/ui/reel_sheets.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profiles_public/public_profile_screen.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

FollowListTab::FollowListTab(ProfilesEnv env, QString handle, bool followers, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , handle_(std::move(handle))
    , followers_(followers) {}

FollowListTab::~FollowListTab() = default;

void FollowListTab::start() {
    if (started_)
        return;
    // Set before the request goes out, so switching back to a tab whose load is still running
    // starts no second one. It stays set when the load fails.
    started_ = true;
    detach(this, load(), QStringLiteral("follow list load"));
}

// A thrown error leaves `list` empty, which is how failure is told apart from an answer; the
// exception itself goes no further.
QCoro::Task<void> FollowListTab::load() {
    QPointer<FollowListTab> self(this);
    ++loads_;
    std::optional<FollowList> list;
    try {
        auto loading = env_.discover->followList(handle_, followers_);
        list = co_await std::move(loading);
    } catch (...) {
    }
    // The tab may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    failed_ = !list;
    list_ = std::move(list);
    emit changed();
}

// The order of the tests matters: after a failed load list_ is empty too, so testing it first
// would report "loading" for good.
QString FollowListTab::state() const {
    if (failed_)
        return QStringLiteral("failed");
    if (!list_)
        return QStringLiteral("loading");
    if (list_->locked)
        return QStringLiteral("locked");
    return list_->people.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

// Only the three states that show a message have a text; "loading" and "list" give an empty
// string.
QString FollowListTab::stateText() const {
    const DiscoverL10n& t = env_.texts();
    const QString s = state();
    if (s == QLatin1String("failed"))
        return t.loadFailed();
    if (s == QLatin1String("locked"))
        return t.lockedText();
    if (s == QLatin1String("empty"))
        return followers_ ? t.noFollowersYet() : t.notFollowingAnyone();
    return {};
}

// A handle that has neither an override nor a row counts as not followed.
bool FollowListTab::followingOf(const QString& handle) const {
    if (overrides_.contains(handle))
        return overrides_.value(handle);
    if (list_)
        for (const FollowEntry& e : list_->people)
            if (e.profile.handle == handle)
                return e.following;
    return false;
}

// Rebuilt in full on each read, so a changed override shows up as soon as changed() makes the view
// read again. A locked or unloaded list gives no rows.
QVariantList FollowListTab::rows() const {
    QVariantList out;
    if (!list_ || list_->locked)
        return out;
    const DiscoverL10n& t = env_.texts();
    for (const FollowEntry& e : list_->people) {
        const QString at = env_.handle(e.profile.handle);
        const bool following = followingOf(e.profile.handle);
        QString photo;
        // The photo stays an empty string when the profile has none or loadableMediaUrl() gives no
        // URL for it; the initials are sent in either case.
        if (e.profile.photoUrl)
            if (const std::optional<QUrl> url = loadableMediaUrl(*e.profile.photoUrl))
                photo = url->toString();
        out << QVariantMap{
            {QStringLiteral("key"), QStringLiteral("person-") + e.profile.handle},
            {QStringLiteral("handle"), e.profile.handle},
            {QStringLiteral("title"), e.profile.displayName.isEmpty() ? at : e.profile.displayName},
            {QStringLiteral("subtitle"), at},
            {QStringLiteral("photo"), photo},
            {QStringLiteral("initials"), initials(e.profile)},
            {QStringLiteral("showButton"), !e.mine},
            {QStringLiteral("buttonKey"), QStringLiteral("person-follow-") + e.profile.handle},
            {QStringLiteral("buttonText"), following ? t.following() : t.follow()},
            {QStringLiteral("following"), following}};
    }
    return out;
}

// The wish is the opposite of what the button shows now, overrides included, so a second quick tap
// undoes the first.
void FollowListTab::tapFollow(const QString& handle) {
    detach(this, follow(handle, !followingOf(handle)), QStringLiteral("follow list follow"));
}

void FollowListTab::open(const QString& handle) {
    if (!env_.navigator || handle.isEmpty())
        return;
    env_.navigator->push(QStringLiteral("publicProfile"), new PublicProfileScreen(env_, handle),
                         true);
}

// The handle is taken by value because the coroutine outlives the call that started it. The button
// flips at once, and the answer then settles it: false keeps the override, true means a request
// awaits approval, and none means the call failed.
QCoro::Task<void> FollowListTab::follow(QString handle, bool wanted) {
    QPointer<FollowListTab> self(this);
    overrides_[handle] = wanted;
    // Two quick taps get serials 1 and 2; when the answer to the first arrives, the stored serial
    // is 2 and that answer is ignored.
    const int serial = ++serials_[handle];
    emit changed();
    std::optional<bool> pending;
    try {
        auto sending = env_.discover->follow(handle, wanted);
        pending = co_await std::move(sending);
    } catch (...) {
    }
    // Only the newest tap on a row settles it.
    if (!self || serials_.value(handle) != serial)
        co_return;
    if (!pending) {
        // The call failed, so the button returns to what it showed before this tap.
        overrides_[handle] = !wanted;
        emit changed();
        co_return;
    }
    if (*pending) {
        // A pending request is not a state of its own here: the snack tells it.
        overrides_[handle] = false;
        emit changed();
        env_.say(env_.texts().requestSent());
    }
}

// The tabs are built from the members env_ and handle_, since the parameters are moved from by
// then; both must stay declared before the tabs.
FollowListsScreen::FollowListsScreen(ProfilesEnv env, QString handle, bool followersFirst,
                                     QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , handle_(std::move(handle))
    , followersList_(std::make_unique<FollowListTab>(env_, handle_, true))
    , followingList_(std::make_unique<FollowListTab>(env_, handle_, false)) {
    // current_ starts at -1, so this first call passes the "same tab" test for either index and
    // starts that tab's load.
    setCurrentTab(followersFirst ? 0 : 1);
}

FollowListsScreen::~FollowListsScreen() = default;

QString FollowListsScreen::title() const {
    return env_.handle(handle_);
}

// Index 0 is followers and 1 is following, the same order as tabKeys() and setCurrentTab().
QStringList FollowListsScreen::tabTitles() const {
    return {env_.texts().statFollowers(), env_.texts().statFollowing()};
}

QStringList FollowListsScreen::tabKeys() const {
    return {QStringLiteral("follow-lists-followers"), QStringLiteral("follow-lists-following")};
}

void FollowListsScreen::setCurrentTab(int index) {
    if (index < 0 || index > 1 || index == current_)
        return;
    current_ = index;
    (index == 0 ? followersList_ : followingList_)->start();
    emit changed();
}

QObject* FollowListsScreen::followersObject() const {
    return followersList_.get();
}

QObject* FollowListsScreen::followingObject() const {
    return followingList_.get();
}

// Does nothing without a navigator or discover service, as the tabs call the service without
// testing for it.
void openFollowLists(const ProfilesEnv& env, const QString& handle, bool followers) {
    if (!env.navigator || !env.discover)
        return;
    env.navigator->push(QStringLiteral("followLists"),
                        new FollowListsScreen(env, handle, followers), true);
}

// The dialog model lives in this coroutine until the sheet closes, and `sheets` is held by
// reference, so the host must outlive the wait.
QCoro::Task<void> showHearts(ProfilesEnv env, ReelSheetHost& sheets, int64_t hearts, bool mine) {
    const DiscoverL10n& t = env.texts();
    // The word form takes an int, so the count is capped for it: 3000000000 hearts choose the form
    // for 1000000000, while the number shown comes from the full count.
    const int form = hearts > 1000000000 ? 1000000000 : int(hearts);
    // "OK" is the same word in every language here.
    auto dialog = std::make_unique<InfoDialogModel>(
        shortCount(hearts) + QLatin1Char(' ') + t.chipHearts(form),
        mine ? t.heartsMineHint() : t.heartsTheirsHint(), QStringLiteral("OK"));
    dialog->setIcon(QStringLiteral("heart-filled"));
    auto showing = sheets.show(QStringLiteral("infoDialog"), dialog.get());
    co_await std::move(showing);
}
