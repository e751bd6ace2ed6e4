#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QSize>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QVideoSink;
class VideoOpenWait;

class VideoPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One video source to play: what the reel pages see of a media player, so that tests can
// script when a clip opens, fails or hangs.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    explicit VideoPlayer(QObject* parent = nullptr)
        : QObject(parent) {}

    // Completes once the source can play; fails with VideoPlayerError. Asked again for the
    // source it holds, it completes with that load, so a prerolled player opens at once.
    virtual QCoro::Task<void> initialize(QUrl source) = 0;
    virtual void setLooping(bool on) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to ms; a player that cannot seek stays where it is.
    virtual void seek(int64_t ms) { (void)ms; }
    // Drops the source, so the player can take another.
    virtual void stop() = 0;

    virtual QUrl source() const = 0;
    virtual bool initialized() const = 0;
    virtual bool playing() const = 0;
    virtual int64_t position() const = 0; // ms
    virtual int64_t duration() const = 0; // ms
    virtual QSize videoSize() const = 0;
    virtual void setVideoSink(QVideoSink* sink) = 0;

    // Whether a page holds the player now; the pool sets it.
    bool leased() const { return leased_; }

signals:
    // Position, duration, playing or size changed.
    void changed();

private:
    friend class VideoPlayerPool;
    bool leased_ = false;
};

// A QMediaPlayer with its own audio output; a network source without extra headers.
class QtVideoPlayer final : public VideoPlayer {
    Q_OBJECT
public:
    enum class Load { none, waiting, ready, failed };

    explicit QtVideoPlayer(QObject* parent = nullptr);
    ~QtVideoPlayer() override;

    QCoro::Task<void> initialize(QUrl source) override;
    void setLooping(bool on) override;
    void play() override;
    void pause() override;
    void seek(int64_t ms) override;
    void stop() override;

    QUrl source() const override;
    bool initialized() const override { return state_ == Load::ready; }
    bool playing() const override;
    int64_t position() const override;
    int64_t duration() const override;
    QSize videoSize() const override;
    void setVideoSink(QVideoSink* sink) override;

    static constexpr int kOpenTimeoutMs = 15000;

private:
    void settle(Load outcome);

    struct Parts;
    std::unique_ptr<Parts> parts_;
    Load state_ = Load::none;
    std::shared_ptr<VideoOpenWait> waiting_;
};

// The players of one viewer: at most `capacity`, recycled rather than made per swipe. The page
// shown holds one; one more may be prerolled for the reel ahead; the rest keep their source,
// paused, so a swipe back starts at once.
class VideoPlayerPool final : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<VideoPlayer>()>;

    // Without a factory, Qt Multimedia players.
    explicit VideoPlayerPool(Factory factory = {}, int capacity = 3, QObject* parent = nullptr);
    ~VideoPlayerPool() override;

    // A player for the source, leased to the caller: one that holds it already, a new one
    // while there is room, else the least recently used free one with the source dropped.
    // Null when every player is leased.
    VideoPlayer* acquire(const QUrl& source);
    // Back to the pool, paused, its source kept.
    void release(VideoPlayer* player);

    // Opens the source on a free player and leaves it paused at its start; at most one player
    // is prerolled at a time. Nothing while preloading is off.
    void preload(const QUrl& source);
    void setPreload(bool on) { preload_ = on; }
    bool preloadOn() const { return preload_; }

    int alive() const { return static_cast<int>(players_.size()); }
    int leasedCount() const;
    VideoPlayer* prerolled() const { return prerolled_; }

private:
    VideoPlayer* holding(const QUrl& source) const;
    VideoPlayer* freshOrRecycled();
    void touch(VideoPlayer* player);

    Factory factory_;
    int capacity_;
    bool preload_ = true;
    std::vector<std::unique_ptr<VideoPlayer>> players_;
    std::vector<VideoPlayer*> recent_; // least recently used first
    VideoPlayer* prerolled_ = nullptr;
};
