/*
 * Runs the page of one public profile, found by its handle. Loading starts in the constructor; its
 * result creates the tabs, shelves and scheduled lives unless the profile is locked, and then the
 * header. The header's buttons lead back into follow(), message() and call(), and each of these
 * rebuilds the header when its state changes. Follow state is kept as overrides on top of the
 * loaded page, so a tap shows before the server answers. The menu and the block question appear on
 * the screen's own sheet host. Coroutines hold a guarded pointer to the screen and check it after
 * waiting.
 */
#include "profiles_public/public_profile_screen.h"

#include "api/messaging_records.h"
#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/ui/reel_sheets.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profile/profile_messaging.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/live/scheduled_lives.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/reel_grid_tab.h"
#include "profiles_public/share_profile.h"
#include "profiles_public/shelves.h"
#include "shell/app_navigator.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QPointer>

namespace {

// Gives a screen built from a bare client an environment without navigator or snack bar, so it
// loads but opens no pages and says nothing.
ProfilesEnv onlyClient(DiscoverApi& discover) {
    ProfilesEnv env;
    env.discover = &discover;
    return env;
}

// Null when chat has not installed its hook. Callers ask again each time instead of keeping the
// pointer, as the hook may come or go between two steps.
ProfileMessaging* messagingHook() {
    auto& hook = profileMessagingHook();
    return hook.installed() ? hook.value() : nullptr;
}

} // namespace

PublicProfileScreen::PublicProfileScreen(DiscoverApi& discover, QString handle, QObject* parent)
    : PublicProfileScreen(onlyClient(discover), std::move(handle), parent) {}

PublicProfileScreen::PublicProfileScreen(ProfilesEnv env, QString handle, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , handle_(std::move(handle))
    , sheets_(std::make_unique<ReelSheetHost>()) {
    detach(this, load(), QStringLiteral("public profile load"));
}

PublicProfileScreen::~PublicProfileScreen() {
    *alive_ = false;
}

QString PublicProfileScreen::title() const {
    return env_.handle(handle_);
}

QString PublicProfileScreen::backLabel() const {
    return QStringLiteral("Back");
}

QString PublicProfileScreen::state() const {
    // Failure is tested first because loaded_ stays false after a failed load and would otherwise
    // read as still loading.
    if (failed_)
        return QStringLiteral("failed");
    return loaded_ ? QStringLiteral("loaded") : QStringLiteral("loading");
}

QString PublicProfileScreen::failedText() const {
    return env_.texts().loadFailed();
}

QString PublicProfileScreen::menuTooltip() const {
    return env_.texts().more();
}

QObject* PublicProfileScreen::headerObject() const {
    return header_.get();
}

QString PublicProfileScreen::lockedTitle() const {
    return env_.texts().lockedTitle();
}

QString PublicProfileScreen::lockedText() const {
    return env_.texts().lockedText();
}

QStringList PublicProfileScreen::tabTitles() const {
    return {env_.texts().tabVideos(), env_.texts().tabReposts()};
}

QStringList PublicProfileScreen::tabKeys() const {
    return {QStringLiteral("profile-tab-videos"), QStringLiteral("profile-tab-reposts")};
}

QObject* PublicProfileScreen::videosTabObject() const {
    return videos_.get();
}

QObject* PublicProfileScreen::repostsTabObject() const {
    return reposts_.get();
}

QObject* PublicProfileScreen::shelvesObject() const {
    return shelves_.get();
}

QObject* PublicProfileScreen::scheduledObject() const {
    return scheduled_.get();
}

QObject* PublicProfileScreen::sheetsObject() const {
    return sheets_.get();
}

bool PublicProfileScreen::following() const {
    // An override wins even when it is false; only an unset one lets the loaded page decide.
    // Before loading the answer is false.
    return followingOverride_.value_or(page_ && page_->following);
}

bool PublicProfileScreen::requested() const {
    return requestedOverride_.value_or(page_ && page_->requested);
}

// Corrects the loaded count by the user's own change since then. A page loaded as not followed
// with 10 followers shows 11 after following, and one loaded as followed with 10 shows 9 after
// unfollowing. A pending request changes nothing, since following() is still false.
int64_t PublicProfileScreen::followersShown() const {
    if (!page_)
        return 0;
    const bool now = following();
    if (now && !page_->following)
        return page_->followers + 1;
    if (!now && page_->following)
        return std::max<int64_t>(0, page_->followers - 1);
    return page_->followers;
}

QCoro::Task<void> PublicProfileScreen::load() {
    QPointer<PublicProfileScreen> self(this);
    // Asked only when chat ran as the screen opened.
    const bool reach = messagingHook() != nullptr;
    std::optional<ProfilePage> page;
    try {
        auto loading = env_.discover->profile(handle_);
        page = co_await std::move(loading);
    } catch (...) {
    }
    if (!self)
        co_return;
    // An exception leaves the page empty, so this is the failure path; no header or tabs are made.
    if (!page) {
        failed_ = true;
        emit changed();
        co_return;
    }
    page_ = std::move(page);
    loaded_ = true;
    // A locked profile gets no tabs, shelves or scheduled lives, so their object getters keep
    // returning null.
    if (!page_->locked) {
        // Client and handle are copied out so that the loaders below do not reach through the
        // screen.
        DiscoverApi* client = env_.discover;
        const QString handle = handle_;
        // The videos tab asks for the page again: its reels may have changed since.
        videos_ = std::make_unique<ReelGridTab>(
            env_,
            [client, handle]() -> QCoro::Task<QList<Reel>> {
                auto asking = client->profile(handle);
                const ProfilePage again = co_await std::move(asking);
                co_return again.reels;
            },
            env_.texts().noReels(), env_.texts().pinned());
        reposts_ = std::make_unique<ReelGridTab>(
            env_,
            [client, handle]() -> QCoro::Task<QList<Reel>> {
                auto asking = client->reposts(handle);
                QList<Reel> reels = co_await std::move(asking);
                co_return reels;
            },
            env_.texts().repostsEmpty());
        shelves_ =
            std::make_unique<ShelvesSection>(env_, [client, handle]() -> QCoro::Task<QList<Shelf>> {
                auto asking = client->shelvesOf(handle);
                QList<Shelf> list = co_await std::move(asking);
                co_return list;
            });
        scheduled_ = std::make_unique<ScheduledLivesSection>(env_, handle);
        scheduled_->start();
    }
    // Comes after the sections are made, because it emits changed() and QML then reads their
    // objects.
    rebuildHeader();
    if (reach)
        detach(this, askReach(), QStringLiteral("profile reach"));
}

QCoro::Task<void> PublicProfileScreen::askReach() {
    ProfileMessaging* hook = messagingHook();
    // Nothing is asked for the user's own profile or for one without an account id, as there is
    // nobody to reach.
    if (!hook || !hook->canMessage || !page_ || page_->mine || !page_->accountId ||
        page_->accountId->isEmpty())
        co_return;
    QPointer<PublicProfileScreen> self(this);
    std::optional<CanMessage> answer;
    try {
        auto asking = hook->canMessage(*page_->accountId);
        answer = co_await std::move(asking);
    } catch (...) {
    }
    // A failed question leaves the header as it is, with the buttons it already had.
    if (!self || !answer)
        co_return;
    canMessage_ = answer->canMessage;
    // Calling needs more than messaging: when messages may only go out as a request, the message
    // button appears but the call button does not.
    canCall_ = answer->canMessage && !answer->request;
    rebuildHeader();
}

// Builds all header options afresh from the page, the overrides and the reach and busy flags. Call
// it after changing any of these, since the header keeps the options it was last given.
void PublicProfileScreen::rebuildHeader() {
    if (!page_)
        return;
    const DiscoverL10n& t = env_.texts();
    // The header's callbacks can fire after the screen has gone, so those that need the screen go
    // through this pointer.
    QPointer<PublicProfileScreen> self(this);
    ProfileHeaderOptions o;
    o.profile = page_->profile;
    o.callHours = page_->callHours;
    o.followingCount = page_->followingCount;
    o.followersCount = followersShown();
    o.heartsCount = page_->likes;
    const QString handle = handle_;
    // The follower and following callbacks work on copies and need nothing from the screen.
    ProfilesEnv env = env_;
    o.onFollowers = [env, handle] { openFollowLists(env, handle, true); };
    o.onFollowing = [env, handle] { openFollowLists(env, handle, false); };
    const int64_t hearts = page_->likes;
    const bool mine = page_->mine;
    o.onHearts = [self, env, hearts, mine] {
        if (self)
            detach(self, showHearts(env, self->sheets(), hearts, mine),
                   QStringLiteral("hearts dialog"));
    };
    if (!page_->mine) {
        if (canCall_) {
            // Call and message are given !busy_, so both change while a chat or call is being
            // opened; follow gets a constant true and does not depend on it.
            HeaderButton b{QStringLiteral("profile-call"), t.callAction(), QStringLiteral("call"),
                           HeaderButton::Look::highlight,  !busy_,         {}};
            b.tap = [self] {
                if (self)
                    detach(self, self->call(), QStringLiteral("profile call"));
            };
            o.buttons << b;
        }
        HeaderButton f{QStringLiteral("profile-follow"), t.follow(), QString(),
                       HeaderButton::Look::primary,      true,       {}};
        // Following is tested before requested, so it decides the label if both were set.
        if (following()) {
            f.label = t.following();
            f.look = HeaderButton::Look::outline;
        } else if (requested()) {
            f.label = t.requested();
            f.look = HeaderButton::Look::outline;
        }
        f.tap = [self] {
            if (self)
                detach(self, self->follow(), QStringLiteral("profile follow"));
        };
        o.buttons << f;
        // The hook is checked again because chat may have gone since the reach was asked.
        if (canMessage_ && messagingHook()) {
            HeaderButton m{
                QStringLiteral("profile-message"), t.message(), QStringLiteral("comment"),
                HeaderButton::Look::outline,       !busy_,      {}};
            m.tap = [self] {
                if (self)
                    detach(self, self->message(), QStringLiteral("profile message"));
            };
            o.buttons << m;
        }
    }
    // An existing header takes the new options in place, so the object QML holds stays the same.
    if (header_)
        header_->setOptions(std::move(o));
    else
        header_ = std::make_unique<ProfileHeader>(env_, std::move(o));
    emit changed();
}

QCoro::Task<void> PublicProfileScreen::follow() {
    if (!page_)
        co_return;
    QPointer<PublicProfileScreen> self(this);
    const bool oldFollowing = following();
    const bool oldRequested = requested();
    // A tap while following or requested withdraws; only a tap with neither state set asks to
    // follow.
    const bool wanted = !oldFollowing && !oldRequested;
    const bool locked = page_->locked;
    if (wanted) {
        // Shown at once, ahead of the server: an open profile reads as followed, a locked one as
        // requested.
        followingOverride_ = !locked;
        requestedOverride_ = locked;
    } else {
        followingOverride_ = false;
        requestedOverride_ = false;
    }
    // Each tap takes the next number. If a second tap makes it 2 while the first request is still
    // out, the first answer carries 1 and is ignored.
    const int serial = ++followSerial_;
    rebuildHeader();
    std::optional<bool> pending;
    try {
        auto sending = env_.discover->follow(handle_, wanted);
        pending = co_await std::move(sending);
    } catch (...) {
    }
    // Only the newest tap settles the state; an older answer would undo it.
    if (!self || serial != followSerial_)
        co_return;
    // Empty only when the request threw; an answer of false is a valid result and goes on below.
    if (!pending) {
        followingOverride_ = oldFollowing;
        requestedOverride_ = oldRequested;
        rebuildHeader();
        co_return;
    }
    // The server's answer replaces the guess: true means the request awaits approval, so the user
    // is not yet following. After withdrawing, wanted is false and following stays off.
    requestedOverride_ = *pending;
    followingOverride_ = wanted && !*pending;
    rebuildHeader();
    if (*pending)
        env_.say(env_.texts().requestSent());
}

QCoro::Task<void> PublicProfileScreen::message() {
    auto talking = talk(false);
    co_await std::move(talking);
}

QCoro::Task<void> PublicProfileScreen::call() {
    auto talking = talk(true);
    co_await std::move(talking);
}

// Shared path of message() and call(), which differ only in the hook operation used. A tap is
// dropped while another is running or when the profile has no account id.
QCoro::Task<void> PublicProfileScreen::talk(bool calling) {
    ProfileMessaging* hook = messagingHook();
    if (!hook || busy_ || !page_ || !page_->accountId || page_->accountId->isEmpty())
        co_return;
    auto& operation = calling ? hook->call : hook->openChat;
    if (!operation)
        co_return;
    QPointer<PublicProfileScreen> self(this);
    // Set before waiting, so that a second tap on either button finds it and returns.
    busy_ = true;
    rebuildHeader();
    std::exception_ptr failure;
    try {
        auto opening = operation(this, *page_->accountId);
        co_await std::move(opening);
    } catch (...) {
        // Kept instead of leaving at once, so that the busy state is cleared after a failure too.
        failure = std::current_exception();
    }
    if (self) {
        busy_ = false;
        rebuildHeader();
    }
    // The chat side shows its own failures; the tap's detach notes this one.
    if (failure)
        std::rethrow_exception(failure);
}

// The words serve both as the menu's order and as the answers menu() compares; blocking is not
// offered on the user's own profile.
QStringList PublicProfileScreen::menuWords() const {
    if (!page_)
        return {};
    if (page_->mine)
        return {QStringLiteral("share")};
    return {QStringLiteral("share"), QStringLiteral("block")};
}

void PublicProfileScreen::openMenu() {
    detach(this, menu(), QStringLiteral("profile menu"));
}

QCoro::Task<void> PublicProfileScreen::menu() {
    if (!page_)
        co_return;
    const DiscoverL10n& t = env_.texts();
    QList<ChoiceSheetModel::Row> rows;
    for (const QString& word : menuWords()) {
        if (word == QLatin1String("share"))
            rows << ChoiceSheetModel::Row{word, QStringLiteral("profile-menu-share"),
                                          QStringLiteral("share"), t.shareProfile(), false};
        else
            rows << ChoiceSheetModel::Row{word, QStringLiteral("profile-menu-block"),
                                          QStringLiteral("block"), t.blockAction(), true};
    }
    QPointer<PublicProfileScreen> self(this);
    // Owned by this coroutine for as long as the sheet shows, because the answer is read from it
    // afterwards.
    auto sheet = std::make_unique<ChoiceSheetModel>(QString(), rows);
    auto showing = sheets_->show(QStringLiteral("choiceSheet"), sheet.get());
    co_await std::move(showing);
    // No answer means the sheet was closed without a choice.
    if (!self || !sheet->answer())
        co_return;
    if (*sheet->answer() == QLatin1String("block")) {
        // Blocking asks for confirmation on a second sheet, which opens after this one has closed.
        auto blocking = block();
        co_await std::move(blocking);
    } else if (env_.openShareProfile) {
        // The environment's own share page takes precedence; without one, the built-in page opens
        // instead.
        env_.openShareProfile(page_->profile);
    } else {
        detach(this, openShareProfile(env_, page_->profile), QStringLiteral("share profile"));
    }
}

QCoro::Task<void> PublicProfileScreen::block() {
    if (!page_ || page_->mine)
        co_return;
    const DiscoverL10n& t = env_.texts();
    QPointer<PublicProfileScreen> self(this);
    auto dialog = std::make_unique<ConfirmDialogModel>(t.blockConfirm(page_->profile.handle),
                                                       t.cancel(), t.blockAction(), true);
    auto asking = sheets_->show(QStringLiteral("confirmDialog"), dialog.get());
    co_await std::move(asking);
    // Anything but a confirmation leaves the profile unblocked, and no request is sent.
    if (!self || !dialog->confirmed())
        co_return;
    std::exception_ptr failure;
    try {
        auto blocking = env_.discover->block(handle_);
        co_await std::move(blocking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a failure the page stays open, so the user can try again from the menu.
    if (failure) {
        env_.say(errorText(t, failure));
        co_return;
    }
    env_.say(t.blocked());
    // Comes last, because it may take this page off the stack.
    close();
}

void PublicProfileScreen::close() {
    // The signal is only for a screen no navigator holds; whoever shows it must then remove it.
    if (!env_.pop(this))
        emit closeRequested();
}
