#pragma once

#include "discover/reel_records.h"
#include "platform/json_fwd.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class Clock;
class DiscoverApi;

// The one sender of watch reports: a queue of at most 10, within 60 sends in any 60 s, each its
// own request, sent one after another with the client it came with. Nothing is kept on disk: a
// crash loses the queued reports and the one in flight, and no answered report is sent again.
class ViewReports {
public:
    // Over the system clock, for the whole process.
    static ViewReports& instance();
    explicit ViewReports(Clock& clock);
    ~ViewReports();
    ViewReports(const ViewReports&) = delete;
    ViewReports& operator=(const ViewReports&) = delete;

    static constexpr int kWindowLimit = 60;
    static constexpr int kQueueLimit = 10;

    // False when the report was dropped: paused after a 429, the queue full or the window used.
    bool add(DiscoverApi& client, const QString& reelId, const Json& report);
    int queued() const { return static_cast<int>(queue_.size()); }

private:
    struct Queued {
        QPointer<DiscoverApi> client; // gone (signed out): the report is dropped
        QString reelId;
        std::shared_ptr<const Json> report;
    };
    QCoro::Task<void> sendAll();

    Clock& clock_;
    QList<int64_t> sent_; // microseconds of the sends in the last window
    QList<Queued> queue_;
    std::optional<int64_t> pauseEnd_;
    bool sending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// How one reel page is watched: time on screen, the furthest point and whether it finished.
class ReelWatch {
public:
    ReelWatch(DiscoverApi& client, Reel reel, QString source, const Clock& clock);

    void start();
    void sample(std::chrono::milliseconds position, std::chrono::milliseconds duration);
    // Stops the clock; with report, hands the report over once (never for own or sponsored reels).
    void leave(bool report, ViewReports& reports = ViewReports::instance());
    Json report() const;
    int furthestBucket() const;
    bool completed() const { return completed_; }

private:
    QPointer<DiscoverApi> client_;
    Reel reel_;
    QString source_;
    const Clock& clock_;
    std::optional<int64_t> runningSince_; // microseconds
    int64_t watchedMicros_ = 0;
    // The furthest point as the pair (position, duration), compared by cross-multiplication.
    int64_t furthestPos_ = 0;
    int64_t furthestDur_ = 1;
    bool completed_ = false;
    int64_t lastMs_ = 0;
    bool reported_ = false;
};
