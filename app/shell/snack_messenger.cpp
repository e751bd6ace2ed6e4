/*
 * Keeps the state of the one bar and announces each change through a single signal. Every new bar
 * passes through showWith, which numbers it and, unless it is sticky, starts a cancellable wait
 * for its end. Time-out, tap and empty text all lead to hide, which also brings up the next queued
 * bar.
 */
#include "shell/snack_messenger.h"

#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Hides the bar numbered `serial` once its time is over, unless another replaced it.
QCoro::Task<void> hideLater(QPointer<SnackMessenger> messenger, Timers& timers, int serial,
                            std::chrono::milliseconds duration,
                            std::shared_ptr<SleepCancel> ended) {
    // `ended` is shared, so the cancel object outlives the messenger's own reference while this
    // wait still uses it.
    auto waiting = timers.sleepUnless(duration, *ended);
    const bool due = co_await std::move(waiting);
    if (due && messenger && messenger->shown() && messenger->serial() == serial)
        messenger->hide();
}

} // namespace

SnackMessenger::SnackMessenger(Timers& timers, QObject* parent)
    : QObject(parent)
    , timers_(timers) {}

SnackMessenger::~SnackMessenger() {
    endTimer();
}

void SnackMessenger::endTimer() {
    // The member is emptied before the cancel, so a call that comes back in here finds nothing
    // left to end.
    if (auto ending = std::exchange(timer_, nullptr))
        ending->cancel();
}

void SnackMessenger::show(const QString& text, std::chrono::milliseconds duration) {
    showWith(text, -1, duration);
}

void SnackMessenger::show(const QString& text, std::chrono::milliseconds duration,
                          SnackAction action) {
    showWith(text, -1, duration, std::move(action));
}

void SnackMessenger::showWith(const QString& text, int progress, std::chrono::milliseconds duration,
                              SnackAction action) {
    if (text.isEmpty()) {
        hide();
        return;
    }
    text_ = text;
    shown_ = true;
    progress_ = progress;
    action_ = std::move(action);
    sticky_ = duration == kUntilDismissed;
    // The number rises before the old timer is ended: should the cancel resume the old wait at
    // once, it finds another serial and leaves this bar alone.
    ++serial_;
    endTimer();
    emit changed();
    if (!sticky_) {
        timer_ = std::make_shared<SleepCancel>();
        detach(this, hideLater(QPointer<SnackMessenger>(this), timers_, serial_, duration, timer_),
               QStringLiteral("snack bar time"));
    }
}

void SnackMessenger::showProgress(const QString& text, int percent,
                                  std::chrono::milliseconds duration) {
    // Clamping keeps -1 free to mean no progress line: -5 becomes 0 and 130 becomes 100.
    showWith(text, std::clamp(percent, 0, 100), duration);
}

void SnackMessenger::updateProgress(const QString& text, int percent) {
    if (!shown_ || progress_ < 0)
        return;
    const int clamped = std::clamp(percent, 0, 100);
    // Unchanged values send no signal. The serial and the timer stay untouched in either case.
    if (text == text_ && clamped == progress_)
        return;
    text_ = text;
    progress_ = clamped;
    emit changed();
}

void SnackMessenger::queue(const QString& text, std::chrono::milliseconds duration) {
    if (text.isEmpty())
        return;
    if (!shown_) {
        show(text, duration);
        return;
    }
    waiting_.append({text, duration});
}

void SnackMessenger::act() {
    if (!shown_ || !hasAction())
        return;
    // Taken first: the action may show a bar of its own.
    const std::function<void()> run = std::move(action_.run);
    hide();
    run();
}

void SnackMessenger::hide() {
    if (!shown_)
        return;
    // The text and progress keep their old values; only `shown_` says the bar is gone. With A
    // shown and B and C queued, hiding A shows B and leaves C waiting.
    shown_ = false;
    action_ = {};
    sticky_ = false;
    endTimer();
    emit changed();
    if (!waiting_.isEmpty()) {
        const Waiting next = waiting_.takeFirst();
        show(next.text, next.duration);
    }
}
