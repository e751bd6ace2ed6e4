/*
 * Keeps the process-wide tally of mounted call screens and turns call outcomes and running times
 * into display text. callClock works out the elapsed time and leaves the formatting to
 * minutesClock, so both give the same shape.
 */
#include "calls/screens/call_screen_shared.h"

#include "calls/call_manager.h"
#include "l10n/calls/calls_l10n.h"

CallScreenCount& CallScreenCount::instance() {
    static CallScreenCount* count = new CallScreenCount; // lives as long as the process
    return *count;
}

void CallScreenCount::mounted() {
    ++open_;
    emit changed();
}

void CallScreenCount::unmounted() {
    // A surplus call leaves the count at zero and emits nothing, so the count cannot go negative.
    if (open_ == 0)
        return;
    --open_;
    emit changed();
}

QString endText(std::optional<CallEnd> end, const CallsL10n& texts) {
    if (!end)
        return texts.endCallEnded();
    switch (*end) {
    case CallEnd::declined:
        return texts.summaryDeclined();
    case CallEnd::busy:
        return texts.endBusy();
    case CallEnd::noAnswer:
        return texts.endNoAnswer();
    case CallEnd::failed:
        return texts.endFailed();
    case CallEnd::answeredElsewhere:
        return texts.endAnsweredElsewhere();
    case CallEnd::hungUp:
    case CallEnd::remoteEnded:
        break;
    }
    return texts.endCallEnded();
}

// 125 seconds gives "02:05" and 6000 gives "100:00": two digits is a minimum width, not a limit.
QString minutesClock(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString callClock(const CallSession& call, Time now) {
    // Without a connect time the start equals `now`, which gives "00:00".
    const Time from = call.connectedAt ? *call.connectedAt : now;
    return minutesClock(std::chrono::duration_cast<std::chrono::seconds>(now - from).count());
}
