#pragma once

// Video players whose opening the test scripts; for tests that link app_core.
#include "kit/pulse.h"
#include "media/video_player.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <memory>
#include <vector>

namespace kit {

enum class OpenOutcome { ready, fail, hang };

class FakeVideoPlayer final : public VideoPlayer {
public:
    // How the next initialize of a new source ends; a hang waits for finishOpening.
    OpenOutcome outcome = OpenOutcome::ready;

    QList<QUrl> sources; // every source asked for, in order
    int plays = 0;
    int pauses = 0;
    int stops = 0;
    QList<int64_t> seeks;
    // A play while no page held the player: a released player must never start.
    int playsWhileFree = 0;

    QCoro::Task<void> initialize(QUrl source) override {
        if (source != source_ || state_ == State::none || state_ == State::failed) {
            sources << source;
            source_ = source;
            state_ = outcome == OpenOutcome::ready  ? State::ready
                     : outcome == OpenOutcome::fail ? State::failed
                                                    : State::waiting;
        }
        const int load = loads_;
        while (state_ == State::waiting && load == loads_)
            co_await gate_.wait();
        if (state_ != State::ready || load != loads_)
            throw VideoPlayerError("fake open failed");
        emit changed();
    }
    // Ends a hanging initialize.
    void finishOpening(bool ok) {
        if (state_ != State::waiting)
            return;
        state_ = ok ? State::ready : State::failed;
        gate_.fire();
    }
    void setLooping(bool on) override { looping = on; }
    void play() override {
        ++plays;
        if (!leased())
            ++playsWhileFree;
        playing_ = true;
        emit changed();
    }
    void pause() override {
        ++pauses;
        playing_ = false;
        emit changed();
    }
    void seek(int64_t ms) override {
        seeks << ms;
        position_ = ms;
    }
    void stop() override {
        ++stops;
        ++loads_;
        state_ = State::none;
        source_ = QUrl();
        playing_ = false;
        gate_.fire();
    }
    QUrl source() const override { return source_; }
    bool initialized() const override { return state_ == State::ready; }
    bool playing() const override { return playing_; }
    int64_t position() const override { return position_; }
    int64_t duration() const override { return duration_; }
    QSize videoSize() const override { return {360, 640}; }
    void setVideoSink(QVideoSink* to) override { sink = to; }

    void emitPosition(int64_t ms, int64_t duration) {
        position_ = ms;
        duration_ = duration;
        emit changed();
    }

    bool looping = false;
    QVideoSink* sink = nullptr; // where it draws now

private:
    enum class State { none, waiting, ready, failed };
    State state_ = State::none;
    QUrl source_;
    bool playing_ = false;
    int64_t position_ = 0;
    int64_t duration_ = 0;
    int loads_ = 0;
    kit::Pulse gate_;
};

// Makes fake players for a pool and keeps a pointer to each (the pool owns them).
struct FakePlayerFactory {
    OpenOutcome next = OpenOutcome::ready;
    std::vector<FakeVideoPlayer*> made;

    VideoPlayerPool::Factory factory() {
        return [this] {
            auto p = std::make_unique<FakeVideoPlayer>();
            p->outcome = next;
            made.push_back(p.get());
            return std::unique_ptr<VideoPlayer>(std::move(p));
        };
    }
    int playsWhileFree() const {
        int n = 0;
        for (auto* p : made)
            n += p->playsWhileFree;
        return n;
    }
};

} // namespace kit
