#pragma once

#include "calls/call_types.h"

#include <QObject>
#include <QString>
#include <optional>

class CallsL10n;
struct CallSession;
struct Time;

// How many call screens (one-to-one and group) are mounted in the process. A count rather than
// a flag: while one screen closes and the next opens, both are counted.
class CallScreenCount : public QObject {
    Q_OBJECT
    Q_PROPERTY(int open READ open NOTIFY changed)
public:
    static CallScreenCount& instance();
    int open() const { return open_; }
    // A screen calls this after its first frame, and `unmounted` after the frame it went in.
    void mounted();
    void unmounted();

signals:
    void changed();

private:
    CallScreenCount() = default;
    int open_ = 0;
};

// The words for how a call ended; none reads as a plain "Call ended".
QString endText(std::optional<CallEnd> end, const CallsL10n& texts);
// The running time of a one-to-one call: total minutes (at least two digits), ":" and the
// seconds; no hour part. Zero while the call has not connected.
QString callClock(const CallSession& call, Time now);
// The same over whole seconds, for the other clocks built on it.
QString minutesClock(qint64 seconds);
