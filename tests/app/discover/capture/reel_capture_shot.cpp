// The reel camera, the clip editor and the preview in a real window, one state each, for
// looking at:  reel_capture_shot <state> [dark] [ar]
// The camera is a generated one; clips are generated MP4 files run through the real pipeline.
#include "capture_support.h"
#include "discover/clip_editor.h"
#include "discover/reel_camera.h"
#include "discover/reel_camera_screen.h"
#include "discover/reel_frame_images.h"
#include "discover/reels_qml.h"
#include "kit/first_frame.h"
#include "kit/gallery_window.h"
#include "kit/generated_camera.h"
#include "kit/pulse.h"
#include "kit/test_clip.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_pipeline/video_pipeline.h"
#include "media/video_tools.h"
#include "platform/clock.h"
#include "platform/native_channels.h"
#include "shell/app_mount.h"
#include "theme/theme.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

// Named, not anonymous: the galleries share compile batches.
namespace reel_capture_shot {

// The state names accepted on the command line. build() sends names starting with camera- to the
// camera screen and preview to the preview; the rest reach the clip editor, so clips-editing needs
// no branch of its own.
const QStringList kCaptureStates{"camera-ready",   "camera-recording", "camera-denied",
                                 "camera-failed",  "camera-looks",     "camera-filtered",
                                 "clips-editing",  "clips-filtered",   "clips-empty",
                                 "clips-too-long", "clips-busy",       "preview"};

// Owns everything the shown screen borrows and has to outlive the window. The models sit in keep,
// which is declared after the clock, the tools, the cameras and the texts, so they are destroyed
// before what they use.
struct CaptureShotWorld {
    SystemClock clock;
    SystemTimers timers;
    NativeChannels pipeline;
    NativeChannels held; // the pipeline, with compose left hanging
    std::unique_ptr<DeviceVideoTools> tools;
    std::unique_ptr<kit::GeneratedCameras> cameras;
    std::unique_ptr<DiscoverL10n> texts;
    QTemporaryDir scratch;
    std::vector<std::unique_ptr<QObject>> keep;

    // Writes a real file into the scratch folder, which lasts as long as this object does.
    QString clip(const char* name, int64_t ms, const char* pattern) {
        const QString path = scratch.filePath(QString::fromLatin1(name));
        kit::ClipSpec spec;
        spec.ms = ms;
        spec.pattern = QString::fromLatin1(pattern);
        kit::writeTestClip(path, spec);
        return path;
    }

    std::shared_ptr<ClipList> clips(bool tooLong) {
        auto list = std::make_shared<ClipList>();
        // The duration is entered by hand, not read from the file, which allows a clip to claim
        // more than it holds.
        const auto add = [&](QString path, int64_t duration, int64_t start, int64_t end) {
            auto c = std::make_shared<ReelClip>();
            c->path = std::move(path);
            c->durationMs = duration;
            c->startMs = start;
            c->endMs = end;
            list->append(std::move(c));
        };
        add(clip("smpte.mp4", 2000, "smpte"), 2000, 0, 2000);
        add(clip("ball.mp4", 2000, "ball"), 2000, 400, 1800);
        // Normally the kept parts add up to 2000 + 1400 + 2000 = 5400 ms. For the too long state
        // the last clip claims 59000 of 61000, although its file has 2000, and the sum of 62400
        // goes past the 60-second limit without a minute of video being generated.
        add(clip("bars.mp4", 2000, "colors"), tooLong ? 61000 : 2000, 0, tooLong ? 59000 : 2000);
        return list;
    }

    // Returns the QML file to load and the model behind it, which stays owned by keep. The texts
    // must be set before the call, because each screen takes them by reference.
    std::pair<QString, QObject*> build(const QString& state) {
        installVideoPipeline(pipeline);
        // Only compose is held up. Every other method is passed on to the real pipeline, so the
        // rest of the editor works as usual.
        held.registerHandler(
            "tambrisol/video",
            [this](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                if (method == u"compose") {
                    // Never started: the join stays under way for the shot.
                    kit::Pulse never;
                    // The pulse is local to this coroutine and nothing fires it, so the wait does
                    // not end and the caller stays busy.
                    co_await never.wait();
                }
                auto call =
                    pipeline.invoke(QStringLiteral("tambrisol/video"), method, std::move(args));
                co_return co_await std::move(call);
            });
        tools = std::make_unique<DeviceVideoTools>(state == u"clips-busy" ? held : pipeline);
        const auto say = [](const QString&) {};
        if (state.startsWith(QLatin1String("camera-"))) {
            cameras = std::make_unique<kit::GeneratedCameras>(clock);
            cameras->script->cameras = {{"rear", "Rear", LensFacing::back},
                                        {"selfie", "Selfie", LensFacing::front}};
            cameras->script->frameSize = {720, 1280};
            cameras->script->pixelFormat = QVideoFrameFormat::Format_YUV420P;
            // The error code leads to the denied state; the other branch fails without one and
            // gets the general failure.
            if (state == u"camera-denied") {
                cameras->script->openFails = QStringLiteral("refused");
                cameras->script->openCode = "CameraAccessDenied";
            } else if (state == u"camera-failed") {
                cameras->script->openFails = QStringLiteral("busy");
            }
            // Needs more than the looks state: a face tracker to place the glasses and the adult
            // band for the 0.6 passed to chooseFaces() below. The harness variable, the tracker
            // and the band are all set before the screen is built.
            const bool filtered = state == u"camera-filtered";
            if (state == u"camera-looks" || filtered)
                qputenv("VARNOK_TEST_HARNESS", "1");
            if (filtered)
                ReelCameraScreen::faceTracking() = [] {
                    return std::make_unique<capture::OneFaceTracker>();
                };
            ReelCameraScreen::Inputs inputs;
            inputs.tools = tools.get();
            if (filtered)
                inputs.ageBand = QStringLiteral("adult");
            auto* screen = new ReelCameraScreen(inputs, clock, timers, *texts, say);
            keep.emplace_back(screen);
            if (filtered) {
                screen->chooseLook(QStringLiteral("mono"));
                screen->chooseFaces(QStringLiteral("glasses"), 0.6, 0);
            }
            // The camera exists only once the screen has opened it, so streaming starts on the
            // first change that finds one. The flag keeps later changes from starting it again.
            QObject::connect(screen, &ReelCameraScreen::changed, screen, [this] {
                if (cameras->last && !streaming_) {
                    streaming_ = true;
                    cameras->last->stream();
                }
            });
            // An earlier clip makes the budget look partly used. It claims 12400 ms over a file of
            // 1000, leaving 47600, which the title rounds up to 48 seconds.
            if (state == u"camera-recording" || state == u"camera-ready") {
                auto first = std::make_shared<ReelClip>();
                first->path = clip("earlier.mp4", 1000, "smpte");
                first->durationMs = first->endMs = 12400;
                screen->clips()->append(first);
            }
            // Recording needs an open camera, so the tap comes a little later. The screen is the
            // timer's context, so the tap is dropped if the screen is gone by then.
            if (state == u"camera-recording")
                QTimer::singleShot(300, screen, [screen] { screen->tapRecord(); });
            return {QStringLiteral("ReelCameraScreen.qml"), screen};
        }
        if (state == u"preview") {
            // The preview takes the clips by value, so it gets copies and not the shared entries
            // an editor would change.
            std::vector<ReelClip> copies;
            const std::shared_ptr<ClipList> shown = clips(false);
            for (const auto& c : shown->items())
                copies.push_back(*c);
            auto* preview = new ClipsPreview(std::move(copies), *texts);
            keep.emplace_back(preview);
            return {QStringLiteral("ClipsPreview.qml"), preview};
        }
        ClipEditorInputs in;
        in.tools = tools.get();
        if (state == u"clips-filtered") {
            FilterEdits edits;
            edits.look = QStringLiteral("sepia");
            in.edits = edits;
        }
        in.clips = state == u"clips-empty" ? std::make_shared<ClipList>()
                                           : clips(state == u"clips-too-long");
        auto* editor = new ClipEditorScreen(in, *texts, say);
        keep.emplace_back(editor);
        editor->select(state == u"clips-filtered" ? 0 : 1);
        // Starts the join and does not wait for it. With the held tools it stops at compose, and
        // that is the busy state to be shown.
        if (state == u"clips-busy")
            editor->next();
        return {QStringLiteral("ClipEditorScreen.qml"), editor};
    }

private:
    bool streaming_ = false;
};

// The value returned becomes the outcome of the run: 2 for arguments that name no known state, 1
// when the window could not be shown, otherwise the result of the event loop.
const kit::Gallery entry("reel_capture_shot", [](QGuiApplication& app,
                                                 const QStringList& arguments) {
    const std::optional<kit::GalleryChoice> choice =
        kit::galleryChoice(arguments, kCaptureStates, "reel_capture_shot");
    if (!choice)
        return 2;
    const QString state = choice->state;
    const bool arabic = choice->arabic;
    kit::startGallery(*choice);
    registerReelsQml();

    CaptureShotWorld world;
    // Comes before build(), which dereferences the texts.
    world.texts = lookupDiscoverL10n(Locale(arabic ? QStringLiteral("ar") : QStringLiteral("en")));
    const auto [file, model] = world.build(state);

    // Declared after the world, so the view and its QML go first and never outlive the model they
    // are bound to.
    QQuickView view;
    reel_frames::install(*view.engine());
    // chopped(4) drops the .qml ending, so ClipsPreview.qml is passed as ClipsPreview.
    if (!kit::showInPhoneColumn(view, QStringLiteral("qrc:/varnok/discover"), file.chopped(4),
                                model, *choice, QStringLiteral("reel capture ") + state))
        return 1;
    return app.exec();
});

} // namespace reel_capture_shot
