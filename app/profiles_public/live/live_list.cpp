/*
 * Loads the list of lives and the acting profile's go-live status from DiscoverApi, and opens live
 * rooms from both pages. The pages' coroutines keep a QPointer to their page and check it after a
 * wait before they touch members, because the page may be gone by then. The list loads, opens a
 * viewer or the go-live page, waits until that closes and loads again. The go-live page loads its
 * status, then sends a request or starts a live and swaps itself for the host's room.
 * openLiveList() and openGoLive() push the pages and wait for them.
 */
#include "profiles_public/live/live_list.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "profiles_public/live/live_room_screen.h"
#include "profiles_public/profile_switcher.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantMap>

// Maps the server's reason code to a sentence. A code that matches none of the four, an empty one
// included, falls through to the general "off" text, so a new server reason still shows something.
QString liveWhy(const DiscoverL10n& t, const LiveStatus& s) {
    if (s.reason == QLatin1String("age"))
        return t.liveNotAllowedAge();
    if (s.reason == QLatin1String("no_profile"))
        return t.liveNotAllowedProfile();
    if (s.reason == QLatin1String("banned"))
        return t.liveNotAllowedBanned();
    // Only this reason carries numbers: the followers needed and the followers the profile has,
    // both passed through countForm().
    if (s.reason == QLatin1String("followers"))
        return t.liveNotAllowedFollowers(countForm(s.needed), countForm(s.followers));
    return t.liveOff();
}

LivePage::LivePage(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , rooms_(std::move(rooms))
    , timers_(timers) {}

LivePage::~LivePage() = default;

QString LivePage::failedText() const {
    return env_.texts().loadFailed();
}

LiveListScreen::LiveListScreen(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers,
                               QObject* parent)
    : LivePage(std::move(env), std::move(rooms), timers, parent) {}

QString LiveListScreen::title() const {
    return env_.texts().liveNow();
}

QString LiveListScreen::emptyText() const {
    return env_.texts().liveEmpty();
}

QString LiveListScreen::onAirText() const {
    return env_.texts().onAir();
}

// The same callsHere() test guards goLive() and openGoLive(), so hiding the button is not the only
// barrier.
bool LiveListScreen::showGoLive() const {
    return callsHere();
}

QString LiveListScreen::goLiveText() const {
    return env_.texts().goLive();
}

// Builds the tiles afresh from lives_ on each read. A host without a photo gives an empty avatar
// string, and showTitle tells the view to leave out the line for an empty title.
QVariantList LiveListScreen::tiles() const {
    QVariantList out;
    for (const LiveStream& s : lives_)
        out << QVariantMap{{QStringLiteral("id"), s.id},
                           {QStringLiteral("handle"), env_.handle(s.host.handle)},
                           {QStringLiteral("avatar"), s.host.photoUrl.value_or(QString())},
                           {QStringLiteral("name"), s.host.displayName},
                           {QStringLiteral("verified"), s.host.verified},
                           {QStringLiteral("title"), s.title},
                           {QStringLiteral("showTitle"), !s.title.isEmpty()}};
    return out;
}

QCoro::Task<void> LiveListScreen::reload() {
    QPointer<LiveListScreen> self(this);
    // Numbers this load so that only the newest one may write its result. If load 1 is still
    // waiting when load 2 starts, generation_ is 2, and the answer or error of load 1 is dropped
    // below; load 2 then clears loading_.
    const int generation = ++generation_;
    loading_ = true;
    emit changed();
    try {
        auto loading = env_.discover->liveNow();
        QList<LiveStream> lives = co_await std::move(loading);
        if (!self || generation != generation_)
            co_return;
        lives_ = std::move(lives);
        failed_ = false;
    } catch (...) {
        if (!self || generation != generation_)
            co_return;
        // lives_ keeps its earlier content here; failed_ alone makes the view show the error, and
        // the next good load clears it.
        failed_ = true;
    }
    loading_ = false;
    emit changed();
}

void LiveListScreen::pull() {
    detach(this, reload(), QStringLiteral("live list"));
}

void LiveListScreen::open(int index) {
    detach(this, openAt(index), QStringLiteral("live open"));
}

QCoro::Task<void> LiveListScreen::openAt(int index) {
    // The index comes from the view, whose tiles may be older than lives_, so it is checked
    // against the present list.
    if (index < 0 || index >= lives_.size())
        co_return;
    QPointer<LiveListScreen> self(this);
    // The stream goes in by value, so a reload that replaces lives_ while the viewer is open does
    // not disturb it.
    auto watching = openLiveViewer(env_, lives_[index], rooms_, timers_);
    co_await std::move(watching);
    if (!self)
        co_return;
    // The lives may have changed while the viewer was open, so the list is fetched again on
    // return.
    auto reloading = reload();
    co_await std::move(reloading);
}

void LiveListScreen::goLive() {
    if (callsHere())
        detach(this, openGoLivePage(), QStringLiteral("go live"));
}

QCoro::Task<void> LiveListScreen::openGoLivePage() {
    QPointer<LiveListScreen> self(this);
    auto going = openGoLive(env_, rooms_, timers_);
    co_await std::move(going);
    if (!self)
        co_return;
    auto reloading = reload();
    co_await std::move(reloading);
}

// The acting line is built from the base's env_ and not from the parameter, which has been moved
// into LivePage by then.
GoLiveScreen::GoLiveScreen(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers, QObject* parent)
    : LivePage(std::move(env), std::move(rooms), timers, parent)
    , acting_(std::make_unique<ActingAsLine>(env_, true, true)) {}

GoLiveScreen::~GoLiveScreen() = default;

QString GoLiveScreen::title() const {
    return env_.texts().goLive();
}

// Gives a text for any loaded status, even one that allows going live; showWhy() decides whether
// it is shown.
QString GoLiveScreen::whyText() const {
    return status_ ? liveWhy(env_.texts(), *status_) : QString();
}

// The answer to a request sent from this page wins over the state that came with the status, and
// load() does not reset it.
QString GoLiveScreen::application() const {
    if (application_)
        return *application_;
    return status_ ? status_->application : QString();
}

void GoLiveScreen::setLiveTitle(const QString& title) {
    // Cuts before comparing: of 120 characters the first 100 stay, and text that differs only
    // beyond the limit counts as unchanged and emits nothing.
    const QString cut = title.left(kTitleMax);
    if (cut == title_)
        return;
    title_ = cut;
    emit changed();
}

void GoLiveScreen::setNote(const QString& note) {
    const QString cut = note.left(kNoteMax);
    if (cut == note_)
        return;
    note_ = cut;
    emit changed();
}

QObject* GoLiveScreen::acting() const {
    return acting_.get();
}

QVariantMap GoLiveScreen::texts() const {
    const DiscoverL10n& t = env_.texts();
    return {{QStringLiteral("off"), t.liveOff()},
            {QStringLiteral("titleHint"), t.liveTitleHint()},
            {QStringLiteral("rules"), t.liveRules()},
            {QStringLiteral("start"), t.startLive()},
            {QStringLiteral("applied"), t.liveApplied()},
            {QStringLiteral("declined"), t.liveDeclined()},
            {QStringLiteral("applyHint"), t.liveApplyHint()},
            {QStringLiteral("apply"), t.liveApply()}};
}

QCoro::Task<void> GoLiveScreen::load() {
    QPointer<GoLiveScreen> self(this);
    failed_ = false;
    // With no status and no failure, loading() is true and the form, the reason and the "off" text
    // are all hidden until the answer comes.
    status_.reset();
    emit changed();
    try {
        auto loading = env_.discover->liveStatus();
        LiveStatus status = co_await std::move(loading);
        if (!self)
            co_return;
        status_ = std::move(status);
    } catch (...) {
        if (!self)
            co_return;
        failed_ = true;
    }
    emit changed();
}

void GoLiveScreen::retry() {
    // Only a failed load can be repeated, so a tap during a running load does not start a second
    // one.
    if (failed_)
        detach(this, load(), QStringLiteral("live status"));
}

void GoLiveScreen::tapApply() {
    detach(this, apply(), QStringLiteral("live apply"));
}

void GoLiveScreen::tapStart() {
    detach(this, start(), QStringLiteral("live start"));
}

QCoro::Task<void> GoLiveScreen::apply() {
    // busy_ is shared with start(), so a request and a start cannot run side by side, and double
    // taps are ignored.
    if (busy_)
        co_return;
    QPointer<GoLiveScreen> self(this);
    busy_ = true;
    emit changed();
    try {
        // Trimmed only for sending; the field keeps what the user typed.
        auto applying = env_.discover->applyLive(note_.trimmed());
        QString state = co_await std::move(applying);
        if (!self)
            co_return;
        application_ = std::move(state);
    } catch (...) {
        if (!self)
            co_return;
        env_.say(errorText(env_.texts(), std::current_exception()));
    }
    busy_ = false;
    emit changed();
}

QCoro::Task<void> GoLiveScreen::start() {
    if (busy_)
        co_return;
    QPointer<GoLiveScreen> self(this);
    busy_ = true;
    emit changed();
    try {
        auto starting = env_.discover->startLive(title_.trimmed());
        LiveStream live = co_await std::move(starting);
        if (!self)
            co_return;
        auto* room = new LiveRoomScreen(env_, std::move(live), true, rooms_, timers_);
        // The page may have been closed while the server was answering, so it is replaced only if
        // the navigator still holds it. The room starts after it has taken this page's place.
        if (env_.navigator && env_.navigator->holds(this)) {
            env_.navigator->replace(this, QStringLiteral("liveRoom"), room, true);
            detach(room, room->start(), QStringLiteral("live host start"));
        } else {
            delete room; // nowhere to show it: leaving ends the live again
        }
        // Returns with busy_ still set, so this page accepts no further tap once its live has been
        // created.
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        env_.say(errorText(env_.texts(), std::current_exception()));
    }
    busy_ = false;
    emit changed();
}

QCoro::Task<void> openGoLive(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers) {
    // Returns without a word when there is no navigator or server client, or when calls are not
    // available here.
    if (!env.navigator || !env.discover || !callsHere())
        co_return;
    auto* screen = new GoLiveScreen(env, std::move(rooms), timers);
    // A QCoro task runs at once up to its first wait, so the status request is under way before
    // the page is pushed. env is copied into the screen because pushAndWait() below still needs
    // it.
    detach(screen, screen->load(), QStringLiteral("live status"));
    auto opening = env.pushAndWait(QStringLiteral("goLive"), screen);
    co_await std::move(opening);
}

QCoro::Task<void> openLiveList(ProfilesEnv env, LiveRoomFactory rooms, Timers* timers) {
    // Unlike openGoLive() this does not ask callsHere(): the list can be shown without it, only
    // without the go-live button.
    if (!env.navigator || !env.discover)
        co_return;
    auto* screen = new LiveListScreen(env, std::move(rooms), timers);
    detach(screen, screen->reload(), QStringLiteral("live list"));
    auto opening = env.pushAndWait(QStringLiteral("liveList"), screen);
    co_await std::move(opening);
}
