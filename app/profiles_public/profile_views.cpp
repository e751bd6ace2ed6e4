/*
 * Loads the profile-view statistics once, when the screen is built, and turns them into strings
 * and row maps for QML. The optional statistics drive everything: while they are empty the totals,
 * bars and visitors come back empty, and the state tells loading from failed. Flipping the switch
 * sends the new value and replaces the whole set with the server's answer. The summary card loads
 * nothing and formats the inputs it is handed, sharing the bar conversion with the screen. Both
 * signal a change after replacing their data, so QML reads the getters again.
 */
#include "profiles_public/profile_views.h"

#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/week_bars.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>

namespace {

// A null clock falls back to the system clock, so callers may leave it out.
Time timeNow(const Clock* clock) {
    if (clock)
        return clock->now();
    return SystemClock().now();
}

} // namespace

QString visitAge(const DiscoverL10n& texts, Time at, Time now) {
    // The difference counts microseconds, so dividing by 1000000 gives seconds; the lower bound of
    // 0 makes a visit stamped in the future read as now.
    const int64_t seconds = std::max<int64_t>(0, (now - at).count() / 1000000);
    if (seconds < 60)
        return texts.agoNow();
    const int64_t minutes = seconds / 60;
    if (minutes < 60)
        return texts.agoMinutes(countForm(minutes));
    const int64_t hours = minutes / 60;
    // 90000 seconds are 1500 minutes and 25 hours, which is past 23 and gives 25 / 24 = 1 day;
    // 86399 seconds still give 23 hours.
    if (hours > 23)
        return texts.agoDays(countForm(hours / 24));
    return texts.agoHours(countForm(hours));
}

// The keys are the names QML reads from each map, so renaming one here means changing the chart's
// QML as well.
QVariantList weekBarsList(const std::vector<int64_t>& values, double h) {
    QVariantList out;
    for (const WeekBar& b : weekBars(values, h))
        out << QVariantMap{{QStringLiteral("x"), b.x},
                           {QStringLiteral("width"), b.width},
                           {QStringLiteral("height"), b.height},
                           {QStringLiteral("accent"), b.accent}};
    return out;
}

ProfileViewsScreen::ProfileViewsScreen(ProfilesEnv env, const Clock* clock, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , clock_(clock)
    , builtAt_(timeNow(clock)) {
    // Loading starts at once, so env.discover must be set before the screen is built. The build
    // time is kept as the reference for visit ages, which therefore stay the same each time the
    // rows are read again.
    detach(this, load(), QStringLiteral("profile views load"));
}

ProfileViewsScreen::~ProfileViewsScreen() = default;

QCoro::Task<void> ProfileViewsScreen::load() {
    QPointer<ProfileViewsScreen> self(this);
    // Stays empty when the request throws, which is how the swallowed exception turns into the
    // failed state below.
    std::optional<ProfileViews> views;
    try {
        auto loading = env_.discover->profileViews();
        views = co_await std::move(loading);
    } catch (...) {
    }
    // The screen may have been destroyed while the request ran; no member may be touched before
    // this check.
    if (!self)
        co_return;
    failed_ = !views;
    views_ = std::move(views);
    emit changed();
}

QString ProfileViewsScreen::title() const {
    return env_.texts().profileViewsTitle();
}

QString ProfileViewsScreen::state() const {
    if (failed_)
        return QStringLiteral("failed");
    return views_ ? QStringLiteral("loaded") : QStringLiteral("loading");
}

QString ProfileViewsScreen::failedText() const {
    return env_.texts().loadFailed();
}

QString ProfileViewsScreen::hint() const {
    return env_.texts().profileViewsHint();
}

QString ProfileViewsScreen::totalText() const {
    return views_ ? env_.texts().profileVisits(countForm(views_->last30Days)) : QString();
}

QString ProfileViewsScreen::periodText() const {
    if (!views_)
        return {};
    return env_.texts().last30Days() + QStringLiteral(" · ") +
           env_.texts().visitsToday(countForm(views_->today));
}

QVariantList ProfileViewsScreen::bars() const {
    return views_ ? weekBarsList(views_->week, 40) : QVariantList();
}

QString ProfileViewsScreen::whoLookedText() const {
    return env_.texts().whoLooked();
}

QVariantList ProfileViewsScreen::visitors() const {
    QVariantList out;
    // With the switch off the list is empty, whatever visitors the statistics still carry.
    if (!views_ || !views_->on)
        return out;
    const DiscoverL10n& t = env_.texts();
    for (const ProfileVisitor& v : views_->visitors) {
        // Stays empty when there is no photo address or it is not loadable; the initials are sent
        // either way.
        QString photo;
        if (v.profile.photoUrl)
            if (const std::optional<QUrl> url = loadableMediaUrl(*v.profile.photoUrl))
                photo = url->toString();
        // The plain handle is what openVisitor() needs back, while handleText is the form to
        // display.
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("visitor-") + v.profile.handle},
                           {QStringLiteral("handle"), v.profile.handle},
                           {QStringLiteral("name"), v.profile.displayName},
                           {QStringLiteral("handleText"), env_.handle(v.profile.handle)},
                           {QStringLiteral("photo"), photo},
                           {QStringLiteral("initials"), initials(v.profile)},
                           {QStringLiteral("age"), visitAge(t, v.at, builtAt_)}};
    }
    return out;
}

QString ProfileViewsScreen::emptyText() const {
    return env_.texts().noNamedVisitors();
}

void ProfileViewsScreen::tapSwitch(bool on) {
    detach(this, set(on), QStringLiteral("profile views switch"));
}

void ProfileViewsScreen::openVisitor(const QString& handle) {
    // Checked before the page is created, so no page is made that nothing would take over.
    if (!env_.navigator || handle.isEmpty())
        return;
    env_.navigator->push(QStringLiteral("publicProfile"), new PublicProfileScreen(env_, handle),
                         true);
}

QCoro::Task<void> ProfileViewsScreen::set(bool on) {
    // One change at a time: a tap during saving is dropped, as is one before the statistics have
    // loaded.
    if (saving_ || !views_)
        co_return;
    QPointer<ProfileViewsScreen> self(this);
    saving_ = true;
    // Announces the saving state before the request goes out; on() still gives the old value until
    // the answer arrives.
    emit changed();
    std::optional<ProfileViews> answer;
    std::exception_ptr failure;
    try {
        auto setting = env_.discover->setProfileViews(on);
        answer = co_await std::move(setting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    saving_ = false;
    // The answer replaces all the statistics, so totals, bars and visitors change together with
    // the switch. A failure keeps the old ones and shows the error text.
    if (answer)
        views_ = std::move(answer);
    else
        env_.say(errorText(env_.texts(), failure));
    // Also after a failure: the switch goes back to what the statistics say.
    emit changed();
}

ProfileViewsCard::ProfileViewsCard(ProfilesEnv env, Inputs inputs, QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , inputs_(std::move(inputs)) {}

ProfileViewsCard::~ProfileViewsCard() = default;

void ProfileViewsCard::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    emit changed();
}

QString ProfileViewsCard::firstLine() const {
    return env_.texts().reelViews(countForm(inputs_.reelViews));
}

QString ProfileViewsCard::secondLine() const {
    const DiscoverL10n& t = env_.texts();
    // Without statistics, or with views switched off, the visit count gives way to the text about
    // all reels; followers and following are shown in both cases.
    const QString visits =
        showBars() ? t.profileVisits(countForm(inputs_.views->last30Days)) : t.onAllReels();
    return visits + QStringLiteral(" · ") + t.followedBy(countForm(inputs_.followers)) +
           QStringLiteral(" · ") + t.followsCount(countForm(inputs_.following));
}

QVariantList ProfileViewsCard::bars() const {
    return showBars() ? weekBarsList(inputs_.views->week, 26) : QVariantList();
}

QString ProfileViewsCard::accessibleLabel() const {
    return firstLine() + QStringLiteral(", ") + secondLine();
}

void ProfileViewsCard::tap() {
    if (inputs_.open)
        inputs_.open();
}

QCoro::Task<void> openProfileViews(ProfilesEnv env) {
    // Both are needed: the screen asks the client for data in its constructor, and without a
    // navigator it could not be shown.
    if (!env.navigator || !env.discover)
        co_return;
    auto opening = env.pushAndWait(QStringLiteral("profileViews"), new ProfileViewsScreen(env));
    co_await std::move(opening);
}
