/*
 * Measures how a reel is watched and sends the result through a rate-limited queue. ReelWatch
 * gathers time and position between start() and leave(), which passes one report to add(); that
 * refuses it or queues it. A single sendAll() coroutine empties the queue and shares the send
 * times, the pause and the sending_ flag with add().
 */
#include "discover/view_reports.h"

#include "api/api_error.h"
#include "discover/discover_api.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <algorithm>

namespace {

constexpr int64_t kWindowMicros = 60'000'000;

__extension__ using Wide = __int128;

QString sourceWord(const QString& source) {
    for (const char* known : {"foryou", "following", "profile", "search", "link"})
        if (source == QLatin1String(known))
            return source;
    return QStringLiteral("link");
}

} // namespace

ViewReports& ViewReports::instance() {
    static SystemClock clock;
    // Declared after the clock it refers to, so it is destroyed first.
    static ViewReports reports(clock);
    return reports;
}

ViewReports::ViewReports(Clock& clock)
    : clock_(clock) {}

ViewReports::~ViewReports() {
    *alive_ = false;
}

bool ViewReports::add(DiscoverApi& client, const QString& reelId, const Json& report) {
    const int64_t now = clock_.now().micros;
    if (pauseEnd_ && now < *pauseEnd_)
        return false;
    sent_.removeIf([now](int64_t at) { return at <= now - kWindowMicros; });
    // Waiting reports count towards the window too: with 55 sent and 5 queued, the next is
    // refused.
    if (sent_.size() + queue_.size() >= kWindowLimit || queue_.size() >= kQueueLimit)
        return false;
    queue_.append(Queued{&client, reelId, std::make_shared<const Json>(report)});
    if (!sending_) {
        // Set before the call, since sendAll() runs at once up to its first suspension and may
        // already have cleared the flag when it returns.
        sending_ = true;
        detach(nullptr, sendAll(), QStringLiteral("watch reports"));
    }
    return true;
}

QCoro::Task<void> ViewReports::sendAll() {
    // This copy outlives the object, so the flag can be read after an await without touching a
    // member.
    const std::shared_ptr<bool> alive = alive_;
    while (*alive && !queue_.isEmpty()) {
        const Queued next = queue_.takeFirst();
        if (!next.client)
            continue;
        // Recorded before the answer is known, so failed sends use up the window too.
        sent_.append(clock_.now().micros);
        try {
            auto sending = next.client->view(next.reelId, *next.report);
            co_await std::move(sending);
        } catch (const ApiError& e) {
            if (*alive && e.status() == 429) {
                const auto wait = e.wait().value_or(std::chrono::seconds(60));
                pauseEnd_ = clock_.now().micros +
                            std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
                queue_.clear();
            }
        } catch (...) {
            // Watch reports never reach the user; the next one goes on.
        }
    }
    if (*alive)
        sending_ = false;
}

ReelWatch::ReelWatch(DiscoverApi& client, Reel reel, QString source, const Clock& clock)
    : client_(&client)
    , reel_(std::move(reel))
    , source_(sourceWord(source))
    , clock_(clock) {}

void ReelWatch::start() {
    if (!runningSince_)
        runningSince_ = clock_.now().micros;
}

void ReelWatch::sample(std::chrono::milliseconds position, std::chrono::milliseconds duration) {
    const int64_t d = duration.count();
    if (d <= 0)
        return;
    const int64_t p = std::clamp<int64_t>(position.count(), 0, d);
    // A loop: from the last fifth back into the first fifth.
    if (Wide(5) * lastMs_ >= Wide(4) * d && Wide(5) * p < d)
        completed_ = true;
    // Samples can miss the exact end: of 10000 ms, 9750 already counts as finished.
    if (p >= d - 250)
        completed_ = true;
    lastMs_ = p;
    // Compares fractions without dividing: 2000 of 5000 beats 3000 of 10000, as 20 million exceeds
    // 15 million. The initial 0 of 1 keeps the later divisor above zero.
    if (Wide(p) * furthestDur_ > Wide(furthestPos_) * d) {
        furthestPos_ = p;
        furthestDur_ = d;
    }
}

int ReelWatch::furthestBucket() const {
    const Wide tenths = Wide(10) * furthestPos_ / furthestDur_;
    // 3000 of 10000 gives 3; the very end gives 10 and is held to 9.
    return static_cast<int>(std::clamp<Wide>(tenths, 0, 9));
}

Json ReelWatch::report() const {
    int64_t micros = watchedMicros_;
    // Counts the stretch still running without stopping it.
    if (runningSince_)
        micros += clock_.now().micros - *runningSince_;
    const bool done = reel_.isPhotos() || completed_;
    Json j = Json::object();
    j["watch_ms"] = micros / 1000;
    if (!done)
        j["furthest_bucket"] = furthestBucket();
    j["completed"] = done;
    j["source"] = source_;
    return j;
}

void ReelWatch::leave(bool report, ViewReports& reports) {
    if (runningSince_) {
        watchedMicros_ += clock_.now().micros - *runningSince_;
        runningSince_.reset();
    }
    if (reported_ || !report || reel_.sponsored || reel_.mine || !client_)
        return;
    // Set whatever add() returns, so a refused report is not offered again. An earlier
    // leave(false) does not set it, and its time stays in the total.
    reported_ = true;
    reports.add(*client_, reel_.id, this->report());
}
