/*
 * Lets the user pick when a post is published and shows that time as a row in a form. A tap runs
 * chooseScheduleTime, which asks pickScheduleTime for a time and checks it against the publishing
 * window; a time that passes goes to the form through the change action. After construction the
 * tile's own copy changes in setChosen alone, so a pick shows up once the form has set it back.
 * The tile can be destroyed while a dialog is open, so the coroutines hold QPointers and test them
 * after waiting.
 */
#include "creator/schedule_tile.h"

#include "creator/creator_format.h"
#include "creator/scheduling.h"
#include "l10n/creator/creator_l10n.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "shell/pick_requests.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

namespace creator {

namespace {

constexpr std::chrono::hours kDefaultLead{1};
constexpr int kLastPickDay = 90;

QCoro::Task<std::optional<Time>> pickOnSystemClock(Time initial) {
    auto picking = pickDefault(initial, SystemClock());
    const std::optional<Time> picked = co_await std::move(picking);
    co_return picked;
}

} // namespace

SchedulePicker pickScheduleTime = pickOnSystemClock;

// The clock is read before the first wait and not again: pickOnSystemClock passes a temporary,
// which is gone once this coroutine has suspended.
QCoro::Task<std::optional<Time>> pickDefault(Time initial, const Clock& clock) {
    const QDateTime now = toLocalDateTime(clock.now());
    const QDateTime start = toLocalDateTime(initial);
    QPointer<DatePickRequest> dates = DatePickRequest::installed();
    if (!dates)
        co_return std::nullopt;
    auto askingDay = dates->ask(now.date(), start.date(), now.addDays(kLastPickDay).date());
    const std::optional<QDate> day = co_await std::move(askingDay);
    // Looked up after the day is known, since the time picker may have come or gone while the date
    // picker was open.
    QPointer<TimePickRequest> times = TimePickRequest::installed();
    if (!day || !times)
        co_return std::nullopt;
    auto askingTime = times->ask(start.time().hour(), start.time().minute());
    const std::optional<QTime> time = co_await std::move(askingTime);
    if (!time)
        co_return std::nullopt;
    // Seconds are left out, so a pick of 14:35 means 14:35:00 local time. The milliseconds are
    // multiplied by 1000 because Time counts microseconds.
    const QDateTime picked(*day, QTime(time->hour(), time->minute()));
    co_return Time{picked.toMSecsSinceEpoch() * 1000, false};
}

QCoro::Task<std::optional<Time>> chooseScheduleTime(CreatorEnv env, std::optional<Time> initial,
                                                    QPointer<QObject> page) {
    const Time start = initial ? *initial : env.clock->now().toLocal() + kDefaultLead;
    auto picking = pickScheduleTime(start);
    const std::optional<Time> picked = co_await std::move(picking);
    if (!picked || !page)
        co_return std::nullopt;
    // The clock is read anew here, so time spent in the dialogs counts. The last selectable day
    // can still fail: at 10:00, day 90 at 12:00 lies two hours past the limit.
    if (scheduleFits(*picked, *env.clock))
        co_return picked;
    if (env.snacks)
        env.snacks->show(CreatorL10nContext::creatorL10n(env.ctx).badSchedule());
    co_return std::nullopt;
}

ScheduleTile::ScheduleTile(CreatorEnv env, std::optional<Time> chosen, ChangeAction change,
                           bool enabled, QObject* parent)
    : QObject(parent)
    , env_(env)
    , chosen_(chosen)
    , change_(std::move(change))
    , enabled_(enabled) {}

ScheduleTile::~ScheduleTile() = default;

QString ScheduleTile::title() const {
    return CreatorL10nContext::creatorL10n(env_.ctx).schedule();
}

QString ScheduleTile::subtitle() const {
    const CreatorL10n& t = CreatorL10nContext::creatorL10n(env_.ctx);
    if (!chosen_)
        return t.scheduleHint();
    return t.scheduledFor(whenText(env_.ctx, *chosen_)) + u'\n' + t.timeZone(scheduleTimeZone());
}

QString ScheduleTile::nowText() const {
    return CreatorL10nContext::creatorL10n(env_.ctx).postNow();
}

QString ScheduleTile::clearTooltip() const {
    return CreatorL10nContext::creatorL10n(env_.ctx).postNowInstead();
}

// Does not call change_, so a form that sets the time back from within its change action starts no
// loop.
void ScheduleTile::setChosen(std::optional<Time> chosen) {
    chosen_ = chosen;
    emit changed();
}

void ScheduleTile::setEnabled(bool enabled) {
    enabled_ = enabled;
    emit changed();
}

void ScheduleTile::tap() {
    if (!enabled_)
        return;
    detach(this, choose(), QStringLiteral("schedule time"));
}

QCoro::Task<void> ScheduleTile::choose() {
    QPointer<ScheduleTile> self(this);
    auto choosing = chooseScheduleTime(env_, chosen_, self.data());
    const std::optional<Time> picked = co_await std::move(choosing);
    // No pick leaves the time as it was; removing it goes through clear, which hands the form an
    // empty value. self is tested first because change_ is a member.
    if (self && picked && change_)
        change_(picked);
}

void ScheduleTile::clear() {
    if (enabled_ && change_)
        change_(std::nullopt);
}

QByteArray ScheduleTile::json(std::optional<Time> chosen) {
    return scheduleFields(chosen);
}

} // namespace creator
