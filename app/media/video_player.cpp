/*
 * Turns QMediaPlayer's statuses, errors and a timeout into one outcome per load that coroutines
 * can await, and lends such players out of a small pool. settle() is where a pending load ends:
 * the handlers, the timer, stop(), the destructor and a change of source go through it, and it
 * wakes whoever waits in initialize(). The pool owns the players in players_ and keeps raw
 * pointers in recent_ as its recycling order, so whoever takes a player from freshOrRecycled() has
 * to place it in recent_. Nothing here locks, so players and pool belong to one thread.
 */
#include "media/video_player.h"

#include "platform/detach.h"

#include <QAudioOutput>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QVideoSink>
#include <algorithm>

// The outcome one initialize waits for. It outlives the player, so a player destroyed while a
// page waits wakes the page with a failure instead of leaving it on a dead object.
class VideoOpenWait final : public QObject {
    Q_OBJECT
public:
    // Written before settled() is emitted, so a woken waiter finds the result here.
    QtVideoPlayer::Load outcome = QtVideoPlayer::Load::waiting;
signals:
    void settled();
};

struct QtVideoPlayer::Parts {
    QMediaPlayer player;
    QAudioOutput audio;
    QTimer openTimer;
    QPointer<QVideoSink> sink; // a card's output, which may go first
};

QtVideoPlayer::QtVideoPlayer(QObject* parent)
    : VideoPlayer(parent)
    , parts_(std::make_unique<Parts>()) {
    QMediaPlayer& p = parts_->player;
    p.setAudioOutput(&parts_->audio);
    parts_->openTimer.setSingleShot(true);
    connect(&parts_->openTimer, &QTimer::timeout, this, [this] { settle(Load::failed); });
    // The first outcome counts. Later statuses are ignored, and in-between ones such as loading or
    // stalled leave the load waiting for another status or the timer.
    connect(&p, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (state_ != Load::waiting)
            return;
        if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia)
            settle(Load::ready);
        else if (s == QMediaPlayer::InvalidMedia)
            settle(Load::failed);
    });
    // An error during later playback leaves state_ at ready, so initialized() stays true.
    connect(&p, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error e, const QString&) {
        if (e != QMediaPlayer::NoError && state_ == Load::waiting)
            settle(Load::failed);
    });
    connect(&p, &QMediaPlayer::positionChanged, this, &VideoPlayer::changed);
    connect(&p, &QMediaPlayer::durationChanged, this, &VideoPlayer::changed);
    connect(&p, &QMediaPlayer::playbackStateChanged, this, &VideoPlayer::changed);
}

QtVideoPlayer::~QtVideoPlayer() {
    settle(Load::failed);
}

// state_ moves only out of waiting, so a failure passed in for a ready player does not undo it;
// callers that need another state set it themselves afterwards.
void QtVideoPlayer::settle(Load outcome) {
    if (state_ == Load::waiting)
        state_ = outcome;
    parts_->openTimer.stop();
    // Emptied before the signal goes out, so an initialize() started by a woken page gets a fresh
    // wait and not this settled one.
    if (auto w = std::exchange(waiting_, nullptr)) {
        w->outcome = outcome;
        emit w->settled();
    }
    if (outcome == Load::ready)
        emit changed();
}

QCoro::Task<void> QtVideoPlayer::initialize(QUrl source) {
    // The same source skips this block while it is waiting or ready: the call joins the running
    // load or completes at once. After a failure it is opened again.
    if (source != parts_->player.source() || state_ == Load::none || state_ == Load::failed) {
        // A new source: whoever waited for the old one learns it will not come.
        settle(Load::failed);
        // Has to precede setSource(): the error handler ignores what comes outside waiting, so an
        // error signalled from within that call would be lost.
        state_ = Load::waiting;
        parts_->player.setSource(source);
        parts_->openTimer.start(kOpenTimeoutMs);
        // The status may already have moved while the source was set.
        const auto status = parts_->player.mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            settle(Load::ready);
        else if (status == QMediaPlayer::InvalidMedia)
            settle(Load::failed);
    }
    if (state_ == Load::waiting) {
        if (!waiting_)
            waiting_ = std::make_shared<VideoOpenWait>();
        // The coroutine's own reference keeps the wait alive if the player is deleted meanwhile.
        // After the first co_await no member may be touched, which is why the result is read from
        // wait->outcome and not from state_.
        std::shared_ptr<VideoOpenWait> wait = waiting_;
        while (wait->outcome == Load::waiting)
            co_await qCoro(wait.get(), &VideoOpenWait::settled);
        if (wait->outcome != Load::ready)
            throw VideoPlayerError("the video did not open");
        co_return;
    }
    if (state_ != Load::ready)
        throw VideoPlayerError("the video did not open");
}

void QtVideoPlayer::setLooping(bool on) {
    parts_->player.setLoops(on ? QMediaPlayer::Infinite : 1);
}

void QtVideoPlayer::play() {
    parts_->player.play();
}

void QtVideoPlayer::pause() {
    parts_->player.pause();
}

void QtVideoPlayer::seek(int64_t ms) {
    parts_->player.setPosition(ms);
}

void QtVideoPlayer::stop() {
    settle(Load::failed);
    // Set before the player is touched, so the statuses caused by dropping the source are not
    // taken for the outcome of a load.
    state_ = Load::none;
    parts_->player.stop();
    parts_->player.setSource(QUrl());
}

QUrl QtVideoPlayer::source() const {
    return parts_->player.source();
}

bool QtVideoPlayer::playing() const {
    return parts_->player.playbackState() == QMediaPlayer::PlayingState;
}

int64_t QtVideoPlayer::position() const {
    return parts_->player.position();
}

int64_t QtVideoPlayer::duration() const {
    return parts_->player.duration();
}

QSize QtVideoPlayer::videoSize() const {
    // Without a sink that knows its size the metadata decides; when that has no resolution either,
    // the result is an invalid QSize.
    if (parts_->sink && parts_->sink->videoSize().isValid())
        return parts_->sink->videoSize();
    return parts_->player.metaData().value(QMediaMetaData::Resolution).toSize();
}

void QtVideoPlayer::setVideoSink(QVideoSink* sink) {
    parts_->sink = sink;
    parts_->player.setVideoSink(sink);
    if (sink)
        connect(sink, &QVideoSink::videoSizeChanged, this, &VideoPlayer::changed,
                Qt::UniqueConnection);
}

VideoPlayerPool::VideoPlayerPool(Factory factory, int capacity, QObject* parent)
    : QObject(parent)
    , factory_(std::move(factory))
    , capacity_(std::max(1, capacity)) {
    if (!factory_)
        factory_ = [] { return std::make_unique<QtVideoPlayer>(); };
}

VideoPlayerPool::~VideoPlayerPool() = default;

int VideoPlayerPool::leasedCount() const {
    return static_cast<int>(
        std::count_if(players_.begin(), players_.end(), [](const auto& p) { return p->leased(); }));
}

void VideoPlayerPool::touch(VideoPlayer* player) {
    std::erase(recent_, player);
    recent_.push_back(player);
}

// A leased player is passed over even when its source matches, so two pages never share one. An
// empty source matches nothing, though stopped players have one too.
VideoPlayer* VideoPlayerPool::holding(const QUrl& source) const {
    for (const auto& p : players_)
        if (!p->leased() && !source.isEmpty() && p->source() == source)
            return p.get();
    return nullptr;
}

VideoPlayer* VideoPlayerPool::freshOrRecycled() {
    if (alive() < capacity_) {
        players_.push_back(factory_());
        return players_.back().get();
    }
    // With three players, acquiring A, B, C and releasing B, then A leaves the order C, B, A. The
    // next new source skips C, which is leased, and takes B.
    for (VideoPlayer* p : recent_) {
        if (!p->leased()) {
            p->stop();
            if (p == prerolled_)
                prerolled_ = nullptr;
            return p;
        }
    }
    return nullptr;
}

VideoPlayer* VideoPlayerPool::acquire(const QUrl& source) {
    VideoPlayer* p = holding(source);
    if (!p)
        p = freshOrRecycled();
    if (!p)
        return nullptr;
    // Once leased it is no longer the preroll, so the next preload() cannot stop it under its
    // page.
    if (p == prerolled_)
        prerolled_ = nullptr;
    p->leased_ = true;
    touch(p);
    return p;
}

void VideoPlayerPool::release(VideoPlayer* player) {
    if (!player || !player->leased_)
        return;
    player->pause();
    player->leased_ = false;
    // Moves to the end of the order, so the page just left is the last to lose its source.
    touch(player);
}

void VideoPlayerPool::preload(const QUrl& source) {
    if (!preload_ || source.isEmpty() || holding(source))
        return;
    // One prerolled player at most: the old preroll gives way to the new one.
    VideoPlayer* p = prerolled_ && !prerolled_->leased() ? prerolled_ : nullptr;
    if (p)
        p->stop();
    else
        p = freshOrRecycled();
    if (!p)
        return;
    prerolled_ = p;
    // Least recently used: the next recycle takes it before the released pages' players.
    std::erase(recent_, p);
    recent_.insert(recent_.begin(), p);
    QPointer<VideoPlayer> guard(p);
    // The lambda captures nothing and takes its values as parameters: a coroutine keeps copies of
    // its parameters, while captures would die with the temporary lambda.
    detach(
        this,
        [](QPointer<VideoPlayer> guard, QUrl source) -> QCoro::Task<void> {
            VideoPlayer* player = guard.data();
            auto opening = player->initialize(source);
            co_await opening;
            // A page may have leased the player while it was opening; pausing it then would stop
            // that page's playback.
            if (guard && !guard->leased())
                guard->pause();
        }(guard, source),
        QStringLiteral("video preload"));
}

#include "video_player.moc"
