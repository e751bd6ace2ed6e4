/*
 * Runs the camera page of a new reel: it opens a camera, records takes into a clip list within a
 * 60 second budget, adds videos from files and passes the list on to the clip editor. Slow steps
 * are coroutines started through detach, and several hold a QPointer to notice that the screen
 * went away during a wait. Camera frames feed the face tracker, whose answers come back through
 * the changed signal, which also refreshes QML, the strips and the preview layers. begin opens the
 * camera; close ends the take, the tracker and the camera.
 */
#include "discover/reel_camera_screen.h"

#include "discover/clip_editor.h"
#include "discover/reel_camera.h"
#include "discover/reel_draft.h"
#include "filters/face_art.h"
#include "filters/filter_preview.h"
#include "filters/filter_strips.h"
#include "filters/filter_texts.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_tools.h"
#include "platform/clock.h"
#include "platform/detach.h"
#include "platform/harness.h"
#include "shell/app_lifecycle.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVideoSink>
#include <algorithm>

using namespace std::chrono_literals;

PreviewFaces::~PreviewFaces() = default;

// The clock, timers and texts are held by reference, so they must outlive the screen.
ReelCameraScreen::ReelCameraScreen(Inputs inputs, Clock& clock, Timers& timers,
                                   const DiscoverL10n& texts, Say say, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , clock_(clock)
    , timers_(timers)
    , texts_(texts)
    , say_(std::move(say))
    , clips_(std::make_shared<ClipList>())
    , lookStrip_(std::make_unique<LookStrip>(FilterTexts::discover(texts)))
    , faceStrip_(std::make_unique<FaceStrip>(FilterTexts::discover(texts))) {
    // The title, progress and clip count are worked out from the list, so a change made to it by
    // the editor or an import must refresh the page too.
    connect(clips_.get(), &ClipList::changed, this, &ReelCameraScreen::changed);
    lookStrip_->setDark(true);
    faceStrip_->setDark(true);
    // This is settled once for the strip; chooseFaces still passes each choice through allowedFor
    // with the same age band.
    faceStrip_->setAmounts(beautyAllowed(inputs_.ageBand));
    lookStrip_->setOnChanged(
        [this](std::optional<QString> look) { chooseLook(look.value_or(QString())); });
    faceStrip_->setOnChanged([this](const FaceEffects& face) {
        chooseFaces(face.sticker.value_or(QString()), face.eyes, face.slim);
    });
    // The strips and layers follow every change of the edits or the faces.
    connect(this, &ReelCameraScreen::changed, this, [this] {
        // The strips are set from edits_, not from what was tapped, so a choice that allowedFor
        // cut down shows in its allowed form.
        lookStrip_->setLook(edits_.look);
        faceStrip_->setEffects(edits_.face);
        pushLayers();
    });
}

QObject* ReelCameraScreen::lookStripObject() const {
    return lookStrip_.get();
}
QObject* ReelCameraScreen::faceStripObject() const {
    return faceStrip_.get();
}

QList<FacePoints> ReelCameraScreen::trackedFaces() const {
    return faces_ ? faces_->faces() : QList<FacePoints>();
}

// The layer is held by a QPointer, so an item QML has destroyed casts to null and counts as not
// visible.
bool ReelCameraScreen::colourVisible() const {
    const auto* colour = qobject_cast<const FilterPreview*>(colourLayer_.data());
    return edits_.changesColour() && colour && colour->onGpu();
}

// A sticker alone does not warp: with eyes and slim both 0 this is false even while a face is
// tracked.
bool ReelCameraScreen::warping() const {
    const auto* warp = qobject_cast<const FaceWarpView*>(warpLayer_.data());
    return (edits_.face.eyes > 0 || edits_.face.slim > 0) && !trackedFaces().isEmpty() && warp &&
           warp->onGpu();
}

// A layer may be null. The unique connection keeps a second attach of the same item from doubling
// its signal.
void ReelCameraScreen::attachLayers(QQuickItem* colour, QQuickItem* warp, QQuickItem* faceLayer) {
    colourLayer_ = colour;
    warpLayer_ = warp;
    faceLayer_ = faceLayer;
    // Whether the layers can draw is known once they are in a window.
    for (QQuickItem* layer : {colour, warp})
        if (layer)
            connect(layer, &QQuickItem::windowChanged, this, &ReelCameraScreen::changed,
                    Qt::UniqueConnection);
    pushLayers();
    emit changed();
}

void ReelCameraScreen::pushLayers() {
    const QList<FacePoints> faces = trackedFaces();
    // The ticker changes the screen many times a second; the colour layer redoes its work only
    // for a new colour edit.
    if (auto* c = qobject_cast<FilterPreview*>(colourLayer_.data());
        c && !sameColour(c->edits(), edits_))
        c->setEdits(edits_);
    if (auto* w = qobject_cast<FaceWarpView*>(warpLayer_.data())) {
        w->setFaces(faces);
        w->setEffects(edits_.face);
    }
    if (auto* f = qobject_cast<FaceStickerPainter*>(faceLayer_.data())) {
        f->setFaces(faces);
        f->setSticker(faceSticker());
    }
}

// Covers a screen destroyed without close having been called; after an earlier close this does
// nothing.
ReelCameraScreen::~ReelCameraScreen() {
    close();
}

// Returns a reference to one factory shared by all screens, so that a caller can assign it. It
// starts empty, and startFaces then starts no tracking.
std::function<std::unique_ptr<PreviewFaces>()>& ReelCameraScreen::faceTracking() {
    static std::function<std::unique_ptr<PreviewFaces>()> make;
    return make;
}

QString ReelCameraScreen::phase() const {
    switch (phase_) {
    case Phase::opening:
        return QStringLiteral("opening");
    case Phase::ready:
        return QStringLiteral("ready");
    case Phase::denied:
        return QStringLiteral("denied");
    case Phase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

int64_t ReelCameraScreen::usedMs() const {
    return clips_->lengthMs();
}

// Whole milliseconds since the camera confirmed the start: 2,500,900 µs give 2500. A clock that
// was set back gives 0, not a negative time.
int64_t ReelCameraScreen::elapsedMs() const {
    if (!recording_ || !startedAt_)
        return 0;
    return std::max<int64_t>(0, (clock_.now().micros - *startedAt_) / 1000);
}

// With 20,000 ms of clips and 15,000 ms into a take, 25,000 ms are left. The clamp keeps clips
// beyond the budget from giving a negative rest.
int64_t ReelCameraScreen::leftMs() const {
    return std::clamp<int64_t>(kBudgetMs - usedMs() - (recording_ ? elapsedMs() : 0), 0, kBudgetMs);
}

// Rounds up to whole seconds, so 24,001 ms show as 25 and 0 appears only when nothing is left.
QString ReelCameraScreen::title() const {
    return texts_.cameraRemaining(int((leftMs() + 999) / 1000));
}

// Also false while open is swapping cameras, as camera_ is null then.
bool ReelCameraScreen::flipVisible() const {
    return camera_ && camera_->count() > 1;
}

QString ReelCameraScreen::flipText() const {
    return texts_.cameraFlip();
}

QString ReelCameraScreen::problemText() const {
    if (phase_ == Phase::denied)
        return texts_.cameraDenied();
    if (phase_ == Phase::failed)
        return texts_.cameraFailed();
    return {};
}

QString ReelCameraScreen::tryAgainText() const {
    return texts_.tryAgain();
}

double ReelCameraScreen::aspect() const {
    return camera_ ? camera_->aspect() : 0.5625;
}

bool ReelCameraScreen::looksVisible() const {
    return phase_ == Phase::ready && callsHere();
}

bool ReelCameraScreen::facesVisible() const {
    return phase_ == Phase::ready && faces_ && !faces_->tooSlow();
}

// Runs from 0 to 1 and counts the running take: 15,000 ms left give 0.75.
double ReelCameraScreen::progress() const {
    return 1.0 - double(leftMs()) / double(kBudgetMs);
}

QString ReelCameraScreen::clipsLine() const {
    return clips_->isEmpty() ? texts_.cameraHint() : texts_.clipsCount(int(clips_->size()));
}

QString ReelCameraScreen::galleryText() const {
    return texts_.addFromGallery();
}

QString ReelCameraScreen::recordText() const {
    return recording_ ? texts_.cameraStop() : texts_.cameraRecord();
}

QString ReelCameraScreen::nextText() const {
    return texts_.next();
}

bool ReelCameraScreen::nextEnabled() const {
    return !recording_ && !clips_->isEmpty();
}

void ReelCameraScreen::setPhase(Phase phase) {
    phase_ = phase;
    emit changed();
}

void ReelCameraScreen::begin() {
    if (inputs_.lifecycle)
        connect(inputs_.lifecycle, &AppLifecycle::hide, this, &ReelCameraScreen::hidden,
                Qt::UniqueConnection);
    detach(this, open(), QStringLiteral("reel camera open"));
}

// Ends the take as an ordinary stop, so what was recorded so far can still become a clip, unlike
// in close.
void ReelCameraScreen::hidden() {
    if (recording_)
        detach(this, stop(), QStringLiteral("reel camera stop"));
}

// Serves the first opening, a flip and a retry alike. The tracker goes first, then the old camera,
// and only then is a new one made. camera_ must be set before startFaces, which does nothing
// without it.
QCoro::Task<void> ReelCameraScreen::open() {
    QPointer<ReelCameraScreen> self = this;
    setPhase(Phase::opening);
    auto stopping = stopFaces();
    co_await std::move(stopping);
    if (!self)
        co_return;
    // Moving the camera out first leaves camera_ null during the wait, so start and stop refuse to
    // work on a camera that is being let go.
    if (std::unique_ptr<DeviceReelCamera> old = std::move(camera_)) {
        disconnect(old.get(), nullptr, this, nullptr);
        auto letGo = old->dispose();
        co_await std::move(letGo);
        if (!self)
            co_return;
    }
    std::unique_ptr<DeviceReelCamera> camera = ReelDevices::camera();
    camera->setPreview(previewSink_);
    // The failure is noted and handled after the try block, because C++ does not allow co_await
    // inside a catch handler.
    std::optional<Phase> failure;
    try {
        auto opening = camera->open(front_);
        co_await std::move(opening);
    } catch (const CameraDenied&) {
        failure = Phase::denied;
    } catch (const std::exception&) {
        failure = Phase::failed;
    }
    // Until here the coroutine alone owns the new camera, so it can dispose of it properly even
    // when the screen is gone. The phase is touched only on a live, open screen.
    if (!self || closed_ || failure) {
        auto letGo = camera->dispose();
        co_await std::move(letGo);
        if (self && !closed_ && failure)
            setPhase(*failure);
        co_return;
    }
    camera_ = std::move(camera);
    connect(camera_.get(), &DeviceReelCamera::aspectChanged, this, &ReelCameraScreen::changed);
    setPhase(Phase::ready);
    auto tracking = startFaces();
    co_await std::move(tracking);
}

void ReelCameraScreen::tapRecord() {
    if (phase_ != Phase::ready)
        return;
    if (recording_)
        detach(this, stop(), QStringLiteral("reel camera stop"));
    else
        detach(this, start(false), QStringLiteral("reel camera start"));
}

void ReelCameraScreen::pressRecord() {
    if (phase_ == Phase::ready && !recording_)
        detach(this, start(true), QStringLiteral("reel camera start"));
}

// Only a take begun by a long press ends on release; one begun by a tap runs on until the next
// tap.
void ReelCameraScreen::releaseRecord() {
    if (phase_ == Phase::ready && recording_ && held_)
        detach(this, stop(), QStringLiteral("reel camera stop"));
}

QCoro::Task<void> ReelCameraScreen::start(bool held) {
    if (!camera_ || recording_ || busy_)
        co_return;
    // With 59,500 ms used, 500 are left and a take may start; with 59,600 used it is refused.
    if (leftMs() < kMinStartMs) {
        say_(texts_.cameraFull());
        co_return;
    }
    QPointer<ReelCameraScreen> self = this;
    // Turns away a second start or stop while the camera is still answering, and disables the
    // record button.
    busy_ = true;
    emit changed();
    bool started = false;
    try {
        auto starting = camera_->start();
        co_await std::move(starting);
        started = true;
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    busy_ = false;
    if (!started || closed_) {
        if (!closed_)
            say_(texts_.cameraFailed());
        emit changed();
        co_return;
    }
    // Taken after the camera has answered, so its start-up time does not count against the budget.
    startedAt_ = clock_.now().micros;
    held_ = held;
    recording_ = true;
    emit changed();
    // The new generation retires an older ticker that may still be asleep, so only one drives the
    // take.
    detach(this, ticker(++tickerGeneration_), QStringLiteral("reel camera ticker"));
}

// Refreshes the page every 100 ms and stops the take once the budget is used up. A take can
// therefore run slightly over; stop trims the clip to the room that was left. All conditions are
// checked again after the sleep, as any of them may have changed meanwhile.
QCoro::Task<void> ReelCameraScreen::ticker(int generation) {
    QPointer<ReelCameraScreen> self = this;
    while (self && !closed_ && recording_ && generation == tickerGeneration_) {
        auto waiting = timers_.sleep(100ms);
        co_await std::move(waiting);
        if (!self || closed_ || !recording_ || generation != tickerGeneration_)
            co_return;
        if (leftMs() > 0) {
            emit changed();
            continue;
        }
        auto stopping = stop();
        co_await std::move(stopping);
        co_return;
    }
}

QCoro::Task<void> ReelCameraScreen::stop() {
    if (!camera_ || !recording_ || busy_)
        co_return;
    QPointer<ReelCameraScreen> self = this;
    busy_ = true;
    ++tickerGeneration_;
    // Room and length must be read before recording_ is cleared, since elapsedMs gives 0
    // afterwards. Room leaves the running take out, so it is the most this clip may fill.
    const int64_t room = kBudgetMs - usedMs();
    int64_t length = elapsedMs();
    recording_ = false;
    startedAt_.reset();
    emit changed();
    std::optional<QString> path;
    try {
        auto stopping = camera_->stop();
        path = co_await std::move(stopping);
    } catch (const std::exception&) {
    }
    if (path && inputs_.tools && self) {
        try {
            auto measuring = inputs_.tools->durationMs(*path);
            const int64_t measured = co_await std::move(measuring);
            // The file's own length replaces the clock's; a result of 0 or less is ignored and the
            // clock's time is kept.
            if (measured > 0)
                length = measured;
        } catch (const std::exception&) {
            // The measured time stays.
        }
    }
    if (!self)
        co_return;
    busy_ = false;
    if (!closed_ && path && length > 0) {
        auto clip = std::make_shared<ReelClip>();
        clip->path = *path;
        clip->durationMs = length;
        clip->startMs = 0;
        // Only the end is trimmed, the full length stays in durationMs: with 58,000 ms used and a
        // file of 2,080 ms, endMs is 2000 and durationMs 2080.
        clip->endMs = std::clamp<int64_t>(length, 0, room);
        clips_->append(std::move(clip));
    }
    if (!path && !closed_)
        say_(texts_.cameraFailed());
    emit changed();
}

void ReelCameraScreen::gallery() {
    if (!recording_)
        detach(this, importVideos(), QStringLiteral("reel camera import"));
}

QCoro::Task<void> ReelCameraScreen::importVideos() {
    if (recording_)
        co_return;
    QPointer<ReelCameraScreen> self = this;
    auto picking = ReelDevices::pickVideos();
    const QStringList paths = co_await std::move(picking);
    if (!self || closed_ || !inputs_.tools)
        co_return;
    // The list is passed as a shared pointer, so it outlives the screen if need be, while the
    // first callback ends the import once the screen is closed or gone.
    auto adding = appendVideoFiles(
        *inputs_.tools, clips_, paths, [self] { return self && !self->closed_; },
        [self] {
            if (self)
                self->say_(self->texts_.prepareFailed());
        });
    co_await std::move(adding);
}

void ReelCameraScreen::next() {
    if (nextEnabled())
        detach(this, openEditor(), QStringLiteral("reel camera next"));
}

// The editor works on the very same clip list, so its changes show here on return, but it gets a
// copy of the edits. Unless a reel was published, the screen stays open for more takes.
QCoro::Task<void> ReelCameraScreen::openEditor() {
    if (recording_ || clips_->isEmpty())
        co_return;
    QPointer<ReelCameraScreen> self = this;
    ClipEditorInputs editing;
    editing.client = inputs_.client;
    editing.tools = inputs_.tools;
    editing.clips = clips_;
    editing.edits = edits_.copy();
    editing.ageBand = inputs_.ageBand;
    editing.navigator = inputs_.navigator;
    auto opening = openClipEditor(std::move(editing), texts_, say_);
    const bool published = co_await std::move(opening);
    if (!self)
        co_return;
    // The editor may have changed the clips.
    emit changed();
    if (!published || closed_)
        co_return;
    // Set before the signal, so a listener that reads result() already sees true.
    result_ = true;
    emit finished(true);
    if (inputs_.navigator)
        inputs_.navigator->pop(this);
}

void ReelCameraScreen::flip() {
    if (recording_)
        return;
    // Switched before open, which reads it to pick the camera.
    front_ = !front_;
    detach(this, open(), QStringLiteral("reel camera flip"));
}

void ReelCameraScreen::tryAgain() {
    detach(this, open(), QStringLiteral("reel camera open"));
}

void ReelCameraScreen::chooseLook(const QString& look) {
    if (recording_)
        return;
    // An empty string means no look and is stored as no value, which look() turns back into an
    // empty string for QML.
    edits_.look = look.isEmpty() ? std::nullopt : std::optional<QString>(look);
    emit changed();
}

void ReelCameraScreen::chooseFaces(const QString& sticker, double eyes, double slim) {
    if (recording_)
        return;
    FaceEffects face;
    face.sticker = sticker.isEmpty() ? std::nullopt : std::optional<QString>(sticker);
    face.eyes = eyes;
    face.slim = slim;
    edits_.face = face.allowedFor(inputs_.ageBand);
    emit changed();
}

// Null or an object that is no QVideoSink clears the preview. The sink is remembered, so open can
// give it to each later camera.
void ReelCameraScreen::setPreview(QObject* sink) {
    previewSink_ = qobject_cast<QVideoSink*>(sink);
    if (camera_)
        camera_->setPreview(previewSink_);
}

// The tracker is started first and becomes faces_ only on success; frames flow after that, so feed
// is not called on one that failed to start.
QCoro::Task<void> ReelCameraScreen::startFaces() {
    auto stopping = stopFaces();
    co_await std::move(stopping);
    const auto& make = faceTracking();
    // facesOff_ is never reset, so once tracking proved too slow it stays off through flips and
    // retries.
    if (!callsHere() || facesOff_ || !make || !camera_)
        co_return;
    QPointer<ReelCameraScreen> self = this;
    // Kept only for comparison: if the camera was swapped while the tracker was starting, this
    // tracker is dropped.
    DeviceReelCamera* forCamera = camera_.get();
    std::unique_ptr<PreviewFaces> tracker = make();
    connect(tracker.get(), &PreviewFaces::changed, this, &ReelCameraScreen::facesChanged);
    bool started = false;
    try {
        auto starting = tracker->start();
        started = co_await std::move(starting);
    } catch (const std::exception&) {
    }
    if (!self || closed_ || !started || camera_.get() != forCamera) {
        if (tracker)
            disconnect(tracker.get(), nullptr, self, nullptr);
        co_return;
    }
    faces_ = std::move(tracker);
    emit changed();
    // The camera may still deliver a frame after the tracker was deleted; the QPointer is null by
    // then and the frame is dropped.
    QPointer<PreviewFaces> faces = faces_.get();
    auto framing = camera_->startFrames([faces](const CameraFrame& frame) {
        if (faces)
            faces->feed(frame);
    });
    co_await std::move(framing);
}

QCoro::Task<void> ReelCameraScreen::stopFaces() {
    // faces_ is emptied before any wait, so a second call returns at once and the face chooser
    // disappears right away.
    std::unique_ptr<PreviewFaces> faces = std::move(faces_);
    if (!faces)
        co_return;
    disconnect(faces.get(), nullptr, this, nullptr);
    // The tracker may be the one emitting right now: it goes once its signal has returned.
    faces.release()->deleteLater();
    if (camera_) {
        auto stopping = camera_->stopFrames();
        co_await std::move(stopping);
    }
}

void ReelCameraScreen::facesChanged() {
    if (!faces_ || closed_)
        return;
    // Acts on the first slow report only: the effects are cleared, the user is told once and
    // tracking is shut down.
    if (faces_->tooSlow() && !facesOff_) {
        facesOff_ = true;
        edits_.face = FaceEffects{};
        emit changed();
        say_(texts_.fxFaceSlow());
        detach(this, stopFaces(), QStringLiteral("reel camera faces"));
        // A QCoro task runs at once up to its first wait, so faces_ is already null here and this
        // signal hides the face layer.
        emit changed();
        return;
    }
    emit changed();
}

void ReelCameraScreen::close() {
    if (closed_)
        return;
    // Set first, so that coroutines still waiting find the screen closed when they resume.
    closed_ = true;
    ++tickerGeneration_;
    if (inputs_.lifecycle)
        disconnect(inputs_.lifecycle, nullptr, this, nullptr);
    if (faces_)
        faces_.release()->deleteLater();
    recording_ = false;
    startedAt_.reset();
    // The camera is handed to a coroutine of its own, because disposing takes time and the screen
    // may be destroyed before it is done.
    if (std::unique_ptr<DeviceReelCamera> camera = std::move(camera_)) {
        DeviceReelCamera* raw = camera.release();
        // Disposing ends a running take without a file; the wrapper goes once that is done.
        detach(
            nullptr,
            [](DeviceReelCamera* camera) -> QCoro::Task<void> {
                // The pointer comes in as a parameter, which the coroutine keeps in its own frame;
                // a capture would live in the lambda object, which is gone before the wait ends.
                std::unique_ptr<DeviceReelCamera> owned(camera);
                auto letGo = owned->dispose();
                co_await std::move(letGo);
            }(raw),
            QStringLiteral("reel camera close"));
    }
}
