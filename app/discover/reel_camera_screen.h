#pragma once

#include "filters/camera_frame.h"
#include "filters/face_points.h"
#include "filters/filter_edits.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class AppNavigator;
class ClipList;
class Clock;
class DeviceReelCamera;
class DeviceVideoTools;
class DiscoverApi;
class DiscoverL10n;
class FaceStrip;
class LookStrip;
class QQuickItem;
class QVideoSink;
class Timers;

// Live face tracking of the camera preview as the camera screen drives it: started once per
// camera, fed every preview frame, and telling when the machine is too slow for it.
class PreviewFaces : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PreviewFaces() override;

    // False when tracking could not start.
    virtual QCoro::Task<bool> start() = 0;
    // Never fails; frames are dropped while the tracker is busy.
    virtual void feed(const CameraFrame& frame) = 0;
    virtual bool tooSlow() const = 0;
    // The faces of the last answer, relative to the frame; none by default.
    virtual QList<FacePoints> faces() const { return {}; }

signals:
    void changed();
};

// Records the clips of a new reel within 60 seconds, with the chosen look over the preview and
// videos added from files, then hands the same clip list to the clip editor.
class ReelCameraScreen final : public QObject {
    Q_OBJECT
    // "opening", "ready", "denied" or "failed"
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool flipVisible READ flipVisible NOTIFY changed)
    Q_PROPERTY(bool flipEnabled READ flipEnabled NOTIFY changed)
    Q_PROPERTY(QString flipText READ flipText CONSTANT)
    Q_PROPERTY(bool problemVisible READ problemVisible NOTIFY changed)
    Q_PROPERTY(QString problemText READ problemText NOTIFY changed)
    Q_PROPERTY(bool tryAgainVisible READ tryAgainVisible NOTIFY changed)
    Q_PROPERTY(QString tryAgainText READ tryAgainText CONSTANT)
    Q_PROPERTY(bool previewVisible READ previewVisible NOTIFY changed)
    Q_PROPERTY(double aspect READ aspect NOTIFY changed)
    Q_PROPERTY(bool looksVisible READ looksVisible NOTIFY changed)
    Q_PROPERTY(bool looksEnabled READ looksEnabled NOTIFY changed)
    Q_PROPERTY(bool facesVisible READ facesVisible NOTIFY changed)
    Q_PROPERTY(bool faceLayerVisible READ faceLayerVisible NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString clipsLine READ clipsLine NOTIFY changed)
    Q_PROPERTY(QString galleryText READ galleryText CONSTANT)
    Q_PROPERTY(bool galleryEnabled READ galleryEnabled NOTIFY changed)
    Q_PROPERTY(QString recordText READ recordText NOTIFY changed)
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY changed)
    Q_PROPERTY(QString nextText READ nextText CONSTANT)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
    // The chosen look, for the look strip; empty for none.
    Q_PROPERTY(QString look READ look NOTIFY changed)
    // The choosers over the picture, in their dark style.
    Q_PROPERTY(QObject* lookStrip READ lookStripObject CONSTANT)
    Q_PROPERTY(QObject* faceStrip READ faceStripObject CONSTANT)
    // The colour layer is drawn only while the edits change colour, the warp only while it
    // bends a tracked face; both only on a GPU scene graph, the only one that can filter a live
    // picture (elsewhere the picture shows as it is).
    Q_PROPERTY(bool colourVisible READ colourVisible NOTIFY changed)
    Q_PROPERTY(bool warping READ warping NOTIFY changed)
    // The chosen face sticker; empty for none.
    Q_PROPERTY(QString faceSticker READ faceSticker NOTIFY changed)

public:
    static constexpr int64_t kBudgetMs = 60000;
    static constexpr int64_t kMinStartMs = 500;

    enum class Phase { opening, ready, denied, failed };
    using Say = std::function<void(const QString&)>;

    struct Inputs {
        DiscoverApi* client = nullptr;
        DeviceVideoTools* tools = nullptr;
        std::optional<QString> ageBand;
        AppNavigator* navigator = nullptr;
        AppLifecycle* lifecycle = nullptr;
    };

    ReelCameraScreen(Inputs inputs, Clock& clock, Timers& timers, const DiscoverL10n& texts,
                     Say say, QObject* parent = nullptr);
    ~ReelCameraScreen() override;

    // Live face tracking; none until the face work installs one (then no face chooser).
    static std::function<std::unique_ptr<PreviewFaces>()>& faceTracking();

    QString phase() const;
    Phase phaseValue() const { return phase_; }
    QString title() const;
    bool flipVisible() const;
    bool flipEnabled() const { return !recording_; }
    QString flipText() const;
    bool problemVisible() const { return phase_ == Phase::denied || phase_ == Phase::failed; }
    QString problemText() const;
    bool tryAgainVisible() const { return phase_ == Phase::failed; }
    QString tryAgainText() const;
    bool previewVisible() const { return phase_ == Phase::ready; }
    double aspect() const;
    bool looksVisible() const;
    bool looksEnabled() const { return !recording_; }
    bool facesVisible() const;
    bool faceLayerVisible() const { return faces_ != nullptr; }
    double progress() const;
    bool recording() const { return recording_; }
    QString clipsLine() const;
    QString galleryText() const;
    bool galleryEnabled() const { return !recording_; }
    QString recordText() const;
    bool recordEnabled() const { return phase_ == Phase::ready && !busy_; }
    QString nextText() const;
    bool nextEnabled() const;
    QString look() const { return edits_.look.value_or(QString()); }
    LookStrip& lookStrip() { return *lookStrip_; }
    FaceStrip& faceStrip() { return *faceStrip_; }
    QObject* lookStripObject() const;
    QObject* faceStripObject() const;
    bool colourVisible() const;
    bool warping() const;
    QString faceSticker() const { return edits_.face.sticker.value_or(QString()); }
    QList<FacePoints> trackedFaces() const;

    int64_t usedMs() const;
    int64_t elapsedMs() const;
    int64_t leftMs() const;
    const std::shared_ptr<ClipList>& clips() const { return clips_; }
    const FilterEdits& edits() const { return edits_; }
    DeviceReelCamera* camera() const { return camera_.get(); }
    bool facesOff() const { return facesOff_; }
    bool busy() const { return busy_; }
    // Set once a reel was published from the clip editor.
    bool result() const { return result_; }

    // The page is shown: listens to the lifecycle and opens the camera.
    Q_INVOKABLE void begin();
    // The record button: a tap starts or stops, a long press starts a held take, its release
    // stops a held take.
    Q_INVOKABLE void tapRecord();
    Q_INVOKABLE void pressRecord();
    Q_INVOKABLE void releaseRecord();
    Q_INVOKABLE void gallery();
    Q_INVOKABLE void next();
    Q_INVOKABLE void flip();
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void chooseLook(const QString& look);
    Q_INVOKABLE void chooseFaces(const QString& sticker, double eyes, double slim);
    // The QML VideoOutput's sink.
    Q_INVOKABLE void setPreview(QObject* sink);
    // The picture's layers, kept in step with the edits and the tracked faces.
    Q_INVOKABLE void attachLayers(QQuickItem* colour, QQuickItem* warp, QQuickItem* faceLayer);
    // The page left: the ticker ends and the camera goes; a running take yields no clip.
    Q_INVOKABLE void close();

    QCoro::Task<void> open();
    QCoro::Task<void> start(bool held = false);
    QCoro::Task<void> stop();
    QCoro::Task<void> importVideos();
    QCoro::Task<void> openEditor();

signals:
    void changed();
    void finished(bool published);

private:
    QCoro::Task<void> ticker(int generation);
    QCoro::Task<void> startFaces();
    QCoro::Task<void> stopFaces();
    void facesChanged();
    void hidden();
    void setPhase(Phase phase);
    void pushLayers();

    Inputs inputs_;
    Clock& clock_;
    Timers& timers_;
    const DiscoverL10n& texts_;
    Say say_;
    std::shared_ptr<ClipList> clips_;
    std::unique_ptr<DeviceReelCamera> camera_;
    QPointer<QVideoSink> previewSink_;
    Phase phase_ = Phase::opening;
    bool front_ = false;
    bool recording_ = false;
    bool held_ = false;
    bool busy_ = false;
    std::optional<int64_t> startedAt_; // µs
    int tickerGeneration_ = 0;
    FilterEdits edits_;
    std::unique_ptr<PreviewFaces> faces_;
    bool facesOff_ = false;
    bool closed_ = false;
    bool result_ = false;
    std::unique_ptr<LookStrip> lookStrip_;
    std::unique_ptr<FaceStrip> faceStrip_;
    QPointer<QQuickItem> colourLayer_, warpLayer_, faceLayer_;
};
