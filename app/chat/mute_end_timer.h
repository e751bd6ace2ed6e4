#pragma once

#include <QList>
#include <QObject>
#include <cstdint>
#include <optional>

class Clock;
class Timers;

// Wakes its owner when the earliest of the shown mutes runs out, so a row that reads "muted"
// turns back by itself instead of waiting for the next engine change. One sleep at a time: a
// new earliest end starts a new one, and a wake that is no longer wanted is ignored.
class MuteEndTimer : public QObject {
    Q_OBJECT
public:
    MuteEndTimer(Clock& clock, Timers& timers, QObject* parent = nullptr);

    // Mute ends in epoch seconds; 0 (until unmuted) never ends.
    void watch(const QList<int64_t>& ends);
    std::optional<int64_t> armedFor() const { return armed_; }

signals:
    void due();

private:
    Clock& clock_;
    Timers& timers_;
    std::optional<int64_t> armed_;
    uint64_t generation_ = 0;
};
