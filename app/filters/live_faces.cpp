/*
 * Decides whether a face detector is fast enough for live use and keeps the newest face points
 * from it. A start opens the detector's result stream, camera frames then go out through feed, and
 * answers come back to onResult, which frees the slot for the next frame. Both directions run the
 * same speed check, and its verdict is reached once and survives later stops and starts. The
 * running flag gates both directions, so frames and answers arriving outside a run are dropped.
 */
#include "filters/live_faces.h"

#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <numeric>

namespace {

constexpr int64_t kResendAfterUs = 150'000;
constexpr int64_t kVerdictAfterUs = 2'000'000;
constexpr int64_t kSilentLimitUs = 4'000'000;
constexpr double kNeededRate = 24;

} // namespace

LiveFaces::LiveFaces(ChannelFaceDetector& detector, QObject* parent)
    : QObject(parent)
    , detector_(detector)
    , clock_(FaceDevices::now()) {}

LiveFaces::~LiveFaces() {
    // Leaving stops tracking; the detector outlives every tracker.
    if (running_) {
        running_ = false;
        detach(nullptr, detector_.stopLive(), QStringLiteral("face tracking stop"));
    }
}

QCoro::Task<bool> LiveFaces::start() {
    if (running_)
        co_return true;
    if (tooSlow_)
        co_return false;
    // The tracker may be destroyed while the start is pending or a result is on its way, so the
    // callback and the code after the await look at this guarded pointer first.
    QPointer<LiveFaces> self(this);
    auto starting = detector_.startLive([self](const LiveFaceResult& result) {
        if (self)
            self->onResult(result);
    });
    const bool runs = co_await std::move(starting);
    if (!self)
        co_return false;
    running_ = runs;
    emit changed();
    co_return bool(running_);
}

void LiveFaces::feed(const CameraFrame& frame) {
    if (!running_ || tooSlow_)
        return;
    const Time now = clock_.now();
    // Checked here as well as in onResult, because a detector that never answers is noticed only
    // through the frames that keep coming.
    check(now);
    if (tooSlow_)
        return;
    if (inFlight_ && lastSentAt_ && now.micros - lastSentAt_->micros < kResendAfterUs)
        return;
    if (!firstFrameAt_)
        firstFrameAt_ = now;
    lastSentAt_ = now;
    inFlight_ = true;
    mirror_ = frame.front;
    QPointer<LiveFaces> self(this);
    // The tracker and frame are passed as parameters, which the coroutine copies into its own
    // state; lambda captures would die with the lambda object while the send is still pending.
    auto sending = [](ChannelFaceDetector& detector, CameraFrame copy,
                      QPointer<LiveFaces> tracker) -> QCoro::Task<void> {
        try {
            auto call = detector.sendFrame(std::move(copy));
            co_await std::move(call);
        } catch (...) {
            // The next frame goes out at once.
            if (tracker)
                tracker->inFlight_ = false;
        }
    };
    detach(this, sending(detector_, frame, self), QStringLiteral("face frame"));
}

void LiveFaces::onResult(const LiveFaceResult& result) {
    if (!running_)
        return;
    inFlight_ = false;
    if (!judged_ && result.ms > 0)
        detectMs_.push_back(result.ms);
    faces_ = FacePoints::allFromFlat(result.points, int(result.count), mirror_);
    check(clock_.now());
    emit changed();
}

void LiveFaces::check(Time now) {
    if (judged_ || !firstFrameAt_)
        return;
    const int64_t elapsed = now.micros - firstFrameAt_->micros;
    if (detectMs_.empty()) {
        if (elapsed >= kSilentLimitUs)
            goSlow();
        return;
    }
    if (elapsed < kVerdictAfterUs)
        return;
    judged_ = true;
    // A mean of 50 ms gives 20 a second and fails; 40 ms gives 25 and passes.
    const double mean = std::max(0.001, std::accumulate(detectMs_.begin(), detectMs_.end(), 0.0) /
                                            double(detectMs_.size()));
    if (1000 / mean < kNeededRate)
        goSlow();
}

void LiveFaces::goSlow() {
    judged_ = true;
    tooSlow_ = true;
    faces_.clear();
    detach(this, stop(), QStringLiteral("face tracking stop"));
    emit changed();
}

QCoro::Task<void> LiveFaces::stop() {
    if (!running_)
        co_return;
    // Cleared before the await, so late results are ignored and a second stop returns at once.
    running_ = false;
    faces_.clear();
    auto stopping = detector_.stopLive();
    co_await std::move(stopping);
}
