/*
 * Shows the announced lives of one profile and lets its owner announce another. load() fills
 * lives_ once, cards() derives the display from it on each read, and remind() and takeDown()
 * change it only after the service has answered, with changed() telling the view to read again.
 * announceLive() shows the dialog in a sheet, waits until it closes, and sends the title and start
 * if they were confirmed. Screens can go away during any of these waits, so the coroutines check a
 * QPointer before they touch their object again.
 */
#include "profiles_public/live/scheduled_lives.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/number_format.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "profiles_public/call_hours_screen.h"
#include "shell/pick_requests.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QVariantMap>
#include <algorithm>

namespace {

// A null clock means the system's, one instance shared by all callers.
Clock& clockOr(Clock* clock) {
    static SystemClock system;
    return clock ? *clock : system;
}

QDateTime localNow(Clock& clock) {
    return toLocalDateTime(clock.now());
}

} // namespace

// Counts calendar days in local time, not hours: at 23:30 a live starting at 00:30 is one hour
// away and still reads as tomorrow. Days already past get the weekday name too.
QString dayWord(const DiscoverL10n& t, const QDateTime& start, const QDateTime& now) {
    const qint64 days = now.toLocalTime().date().daysTo(start.toLocalTime().date());
    if (days == 0)
        return t.liveToday();
    if (days == 1)
        return t.liveTomorrow();
    // The short weekday name of the app's locale, ckb and ku through their lenders.
    return l10n::formatLocaleFor(t.localeName())
        .toString(start.toLocalTime().date(), QStringLiteral("ddd"));
}

// Tomorrow at 20:00 local time, whatever the hour now: both 15:10 and 22:40 on 3 May give 4 May,
// 20:00.
QDateTime proposedLiveStart(const QDateTime& now) {
    return QDateTime(now.toLocalTime().addSecs(24 * 3600).date(), QTime(20, 0));
}

ScheduledLivesSection::ScheduledLivesSection(ProfilesEnv env, QString handle, Clock* clock,
                                             QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , handle_(std::move(handle))
    , clock_(clock) {}

ScheduledLivesSection::~ScheduledLivesSection() = default;

QString ScheduledLivesSection::takeDownTip() const {
    return env_.texts().takeDownLive();
}

QVariantList ScheduledLivesSection::cards() const {
    const DiscoverL10n& t = env_.texts();
    const QDateTime now = localNow(clockOr(clock_));
    const QLocale locale = l10n::formatLocaleFor(t.localeName());
    QVariantList out;
    for (const ScheduledLive& live : lives_) {
        const QDateTime start = toLocalDateTime(live.startsAt);
        // Minutes since midnight, the form dayTimeText takes: 20:15 becomes 20 * 60 + 15 = 1215.
        const int64_t minutes = start.time().hour() * 60 + start.time().minute();
        out << QVariantMap{
            {QStringLiteral("id"), live.id},
            {QStringLiteral("day"), QString::number(start.date().day())},
            {QStringLiteral("dayWord"), dayWord(t, start, now)},
            {QStringLiteral("title"), t.liveTitled(live.title)},
            {QStringLiteral("when"),
             t.liveWhen(dayTimeText(minutes, locale), countForm(live.reminders))},
            {QStringLiteral("mine"), live.mine},
            {QStringLiteral("reminded"), live.reminded},
            {QStringLiteral("remindText"), live.reminded ? t.reminded() : t.remindMe()}};
    }
    return out;
}

void ScheduledLivesSection::start() {
    detach(this, load(), QStringLiteral("scheduled lives"));
}

QCoro::Task<void> ScheduledLivesSection::load() {
    if (loaded_ || !env_.discover)
        co_return;
    // Set before the wait, so a second start() during the request asks nothing. It stays set after
    // a failure, so this section won't load again.
    loaded_ = true;
    QPointer<ScheduledLivesSection> self(this);
    try {
        auto loading = env_.discover->scheduledOf(handle_);
        QList<ScheduledLive> lives = co_await std::move(loading);
        if (!self)
            co_return;
        lives_ = std::move(lives);
        emit changed();
    } catch (...) {
        // An empty section says nothing.
    }
}

void ScheduledLivesSection::tapRemind(const QString& id) {
    detach(this, remind(id), QStringLiteral("live remind"));
}

void ScheduledLivesSection::tapTakeDown(const QString& id) {
    detach(this, takeDown(id), QStringLiteral("live take down"));
}

// Turns the reminder on or off, whichever it isn't now. The id is taken by value because the
// coroutine can outlive the argument of the tap that started it.
QCoro::Task<void> ScheduledLivesSection::remind(QString id) {
    const auto it = std::find_if(lives_.cbegin(), lives_.cend(),
                                 [&](const ScheduledLive& l) { return l.id == id; });
    if (it == lives_.cend())
        co_return;
    QPointer<ScheduledLivesSection> self(this);
    try {
        // The iterator is used for the last time here; lives_ may change during the wait, so the
        // entry is looked up again by id afterwards.
        auto asking = env_.discover->remindLive(id, !it->reminded);
        ScheduledLive answer = co_await std::move(asking);
        if (!self)
            co_return;
        // The service's answer replaces the whole entry, which brings the new reminder count
        // along. If the live was taken down meanwhile, nothing matches.
        for (ScheduledLive& l : lives_)
            if (l.id == answer.id)
                l = answer;
        emit changed();
    } catch (...) {
        if (self)
            env_.say(errorText(env_.texts(), std::current_exception()));
    }
}

// The card goes only once the service has agreed. On failure it stays and the error is said.
QCoro::Task<void> ScheduledLivesSection::takeDown(QString id) {
    QPointer<ScheduledLivesSection> self(this);
    try {
        auto asking = env_.discover->unscheduleLive(id);
        co_await std::move(asking);
        if (!self)
            co_return;
        lives_.erase(std::remove_if(lives_.begin(), lives_.end(),
                                    [&](const ScheduledLive& l) { return l.id == id; }),
                     lives_.end());
        emit changed();
    } catch (...) {
        if (self)
            env_.say(errorText(env_.texts(), std::current_exception()));
    }
}

AnnounceLiveDialog::AnnounceLiveDialog(ProfilesEnv env, QDateTime now, QObject* parent)
    : SheetModel(parent)
    , env_(std::move(env))
    , now_(now.toLocalTime())
    , start_(proposedLiveStart(now)) {}

QString AnnounceLiveDialog::heading() const {
    return env_.texts().announceLive();
}

QString AnnounceLiveDialog::titleLabel() const {
    return env_.texts().liveTitleLabel();
}

// The cut comes before the comparison, so typing on at the limit leaves the title as it is and
// emits nothing.
void AnnounceLiveDialog::setLiveTitle(const QString& title) {
    const QString cut = title.left(kTitleMax);
    if (cut == title_)
        return;
    title_ = cut;
    emit changed();
}

// Counts UTF-16 units, as the cut in setLiveTitle does, so an emoji outside the basic plane takes
// two.
QString AnnounceLiveDialog::counter() const {
    return QStringLiteral("%1/%2").arg(title_.size()).arg(kTitleMax);
}

QString AnnounceLiveDialog::dateText() const {
    return l10n::formatMediumDate(env_.texts().localeName(), start_.date());
}

QString AnnounceLiveDialog::timeText() const {
    return dayTimeText(start_.time().hour() * 60 + start_.time().minute(),
                       l10n::formatLocaleFor(env_.texts().localeName()));
}

QString AnnounceLiveDialog::cancelText() const {
    return env_.texts().liveCancel();
}

QString AnnounceLiveDialog::announceText() const {
    return env_.texts().announce();
}

// Changes the day and keeps the time; setTime does the reverse. The range of days isn't checked
// here, askDate gives it to the picker.
void AnnounceLiveDialog::setDate(const QDate& date) {
    if (!date.isValid())
        return;
    start_ = QDateTime(date, start_.time());
    emit changed();
}

void AnnounceLiveDialog::setTime(const QTime& time) {
    if (!time.isValid())
        return;
    // Seconds are dropped: 20:15:42 becomes 20:15:00.
    start_ = QDateTime(start_.date(), QTime(time.hour(), time.minute()));
    emit changed();
}

void AnnounceLiveDialog::pickDate() {
    detach(this, askDate(), QStringLiteral("announce date"));
}

void AnnounceLiveDialog::pickTime() {
    detach(this, askTime(), QStringLiteral("announce time"));
}

// Does nothing when no date picker is installed. A picker closed without a choice gives no value
// and leaves the start as it was.
QCoro::Task<void> AnnounceLiveDialog::askDate() {
    QPointer<DatePickRequest> dates = DatePickRequest::installed();
    if (!dates)
        co_return;
    QPointer<AnnounceLiveDialog> self(this);
    auto asking = dates->ask(firstDay(), start_.date(), lastDay());
    const std::optional<QDate> day = co_await std::move(asking);
    if (self && day)
        setDate(*day);
}

QCoro::Task<void> AnnounceLiveDialog::askTime() {
    QPointer<AnnounceLiveDialog> self(this);
    auto asking = appTimePicker()(start_.time());
    const std::optional<QTime> time = co_await std::move(asking);
    if (self && time)
        setTime(*time);
}

void AnnounceLiveDialog::answer(bool yes) {
    // Stored before finish(), because announceLive() reads it once the sheet has closed. A yes
    // while canAnnounce() is false counts as a no, and the sheet closes all the same.
    confirmed_ = yes && canAnnounce();
    finish();
}

// Gives true only when the service took the live; cancelling, a vanished screen and errors all
// give false.
QCoro::Task<bool> announceLive(QObject* context, ReelSheetHost& host, ProfilesEnv env,
                               Clock* clock) {
    QPointer<QObject> screen(context);
    QPointer<ReelSheetHost> sheets(&host);
    if (!env.discover)
        co_return false;
    // The sheet host owns the dialog, so the dialog dies with it. That is why both pointers are
    // checked after the wait, before the dialog is read.
    auto* dialog = new AnnounceLiveDialog(env, localNow(clockOr(clock)), &host);
    auto showing = host.show(QStringLiteral("announceLive"), dialog);
    co_await std::move(showing);
    if (!screen || !sheets)
        co_return false;
    const bool yes = dialog->confirmed();
    // Title and start are copied out before deleteLater(), since the dialog is gone by the time
    // the request below returns.
    const QString title = dialog->liveTitle().trimmed();
    const QDateTime start = dialog->start();
    dialog->deleteLater();
    if (!yes)
        co_return false;
    try {
        // Milliseconds since the epoch times 1000 gives microseconds: 1,500 ms become 1,500,000.
        const Time startsAt{start.toMSecsSinceEpoch() * 1000, true};
        auto sending = env.discover->scheduleLive(title, startsAt);
        co_await std::move(sending);
        co_return true;
    } catch (const ApiError& e) {
        if (!screen)
            co_return false;
        const DiscoverL10n& t = env.texts();
        // Two refusals have a text of their own; the other API errors get the general one. All of
        // them leave the function with false.
        env.say(e.error() == QLatin1String("too_many_scheduled") ? t.tooManyScheduled()
                : e.error() == QLatin1String("not_allowed")
                    ? t.liveNotAllowedYet()
                    : errorText(t, std::current_exception()));
    } catch (...) {
        if (screen)
            env.say(errorText(env.texts(), std::current_exception()));
    }
    co_return false;
}
