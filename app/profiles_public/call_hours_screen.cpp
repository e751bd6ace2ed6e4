/*
 * Runs the call hours page from opening to result. openCallHours pushes a screen and waits for it;
 * meanwhile `pick` changes the two times, held as minutes of the day, and `save` sends them with
 * the device's UTC offset. A successful save sets result_, signals `changed` and closes the page,
 * and the `changed` handler copies the result out for the waiting caller.
 */
#include "profiles_public/call_hours_screen.h"

#include "discover/discover_api.h"
#include "discover/reel_controls/reel_labels.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/detach.h"
#include "profiles_public/call_hours.h"
#include "shell/app_navigator.h"
#include "shell/pick_requests.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QPointer>
#include <memory>

QString dayTimeText(int64_t minutes, const QLocale& locale) {
    // Wraps into 0 to 1439, negatives too: 1500 becomes 60 (01:00) and -30 becomes 1410 (23:30).
    const int64_t m = ((minutes % 1440) + 1440) % 1440;
    const QTime time(int(m / 60), int(m % 60));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // An "a" marks the AM/PM part of a 12-hour format, which stays as it is; "H:mm" becomes
    // "HH:mm".
    if (!format.contains(QLatin1Char('a'), Qt::CaseInsensitive)) {
        // Some locales' short forms lead with a one-digit hour; a 24-hour clock reads "09:00".
        if (!format.contains(QStringLiteral("HH")) && !format.contains(QStringLiteral("hh")))
            format.replace(QLatin1Char('H'), QStringLiteral("HH"))
                .replace(QLatin1Char('h'), QStringLiteral("HH"));
    }
    return locale.toString(time, format);
}

// Without stored hours the switch starts off and the times at 1080 and 1260, which are 18:00 and
// 21:00.
CallHoursScreen::CallHoursScreen(ProfilesEnv env, std::optional<CallHours> current, PickTime pick,
                                 QObject* parent)
    : QObject(parent)
    , env_(std::move(env))
    , pickTime_(std::move(pick))
    , on_(current.has_value())
    , from_(current ? current->from : 1080)
    , to_(current ? current->to : 1260) {}

CallHoursScreen::~CallHoursScreen() = default;

QString CallHoursScreen::title() const {
    return env_.texts().callHoursTitle();
}

QString CallHoursScreen::saveText() const {
    return env_.texts().save();
}

void CallHoursScreen::setOn(bool on) {
    if (on == on_)
        return;
    on_ = on;
    emit changed();
}

QString CallHoursScreen::switchTitle() const {
    return env_.texts().callHoursShow();
}

QString CallHoursScreen::switchHint() const {
    return env_.texts().callHoursHint();
}

QString CallHoursScreen::fromLabel() const {
    return env_.texts().callFrom();
}

QString CallHoursScreen::toLabel() const {
    return env_.texts().callTo();
}

QString CallHoursScreen::fromText() const {
    return dayTimeText(from_, QLocale(env_.texts().localeName()));
}

QString CallHoursScreen::toText() const {
    return dayTimeText(to_, QLocale(env_.texts().localeName()));
}

void CallHoursScreen::pickFrom() {
    detach(this, pick(true), QStringLiteral("call hours from"));
}

void CallHoursScreen::pickTo() {
    detach(this, pick(false), QStringLiteral("call hours to"));
}

QCoro::Task<void> CallHoursScreen::pick(bool from) {
    if (!pickTime_)
        co_return;
    QPointer<CallHoursScreen> self(this);
    const int64_t now = from ? from_ : to_;
    auto asking = pickTime_(QTime(int(now / 60), int(now % 60)));
    const std::optional<QTime> chosen = co_await std::move(asking);
    // A destroyed screen, a dismissed picker or an invalid time changes nothing; 09:30 is kept as
    // 9 * 60 + 30 = 570.
    if (!self || !chosen || !chosen->isValid())
        co_return;
    (from ? from_ : to_) = chosen->hour() * 60 + chosen->minute();
    emit changed();
}

void CallHoursScreen::tapSave() {
    detach(this, save(), QStringLiteral("call hours save"));
}

QCoro::Task<void> CallHoursScreen::save() {
    if (!canSave())
        co_return;
    QPointer<CallHoursScreen> self(this);
    saving_ = true;
    emit changed();
    std::optional<CallHours> stored;
    // Held until the screen is known to exist, because reporting the failure needs env_.
    std::exception_ptr failure;
    try {
        // Switched off, no hours are stored and the zeros only fill the other arguments.
        auto storing = on_ ? env_.discover->setCallHours(from_, to_, phoneUtcOffset())
                           : env_.discover->setCallHours(std::nullopt, 0, 0);
        stored = co_await std::move(storing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    saving_ = false;
    if (failure) {
        emit changed();
        env_.say(errorText(env_.texts(), failure));
        co_return;
    }
    // Must come before the signal, because openCallHours copies result() when `changed` arrives.
    result_ = stored;
    emit changed();
    if (!env_.pop(this))
        emit closeRequested();
}

CallHoursScreen::PickTime appTimePicker() {
    // The lambda captures nothing, so its coroutine does not depend on the function object staying
    // alive.
    return [](QTime at) -> QCoro::Task<std::optional<QTime>> {
        QPointer<TimePickRequest> times = TimePickRequest::installed();
        // No installed picker reads as a dismissed one, and `pick` keeps the old time.
        if (!times)
            co_return std::nullopt;
        auto asking = times->ask(at.hour(), at.minute());
        const std::optional<QTime> chosen = co_await std::move(asking);
        co_return chosen;
    };
}

// The outer optional is empty when nothing was saved, the inner one when the save came back
// without hours.
QCoro::Task<std::optional<std::optional<CallHours>>>
openCallHours(ProfilesEnv env, std::optional<CallHours> current, CallHoursScreen::PickTime pick) {
    if (!env.navigator || !env.discover)
        co_return std::nullopt;
    auto* screen = new CallHoursScreen(env, current, pick ? std::move(pick) : appTimePicker());
    // Shared with the handler, so the result can still be read if the screen is gone when the wait
    // ends.
    auto kept = std::make_shared<std::optional<std::optional<CallHours>>>();
    QObject::connect(screen, &CallHoursScreen::changed, screen,
                     [screen, kept] { *kept = screen->result(); });
    auto opening = env.pushAndWait(QStringLiteral("callHours"), screen);
    co_await std::move(opening);
    std::optional<std::optional<CallHours>> out = *kept;
    co_return out;
}
