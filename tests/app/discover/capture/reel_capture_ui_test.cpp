// The capture screens offscreen: their keys, texts, visibility and enablement in each state, in
// English and with the Arabic catalogue mirrored.
#include "capture_support.h"
#include "discover/clip_editor.h"
#include "discover/reel_camera.h"
#include "discover/reel_camera_screen.h"
#include "discover/reel_frame_images.h"
#include "discover/reels_qml.h"
#include "filters/face_art.h"
#include "filters/filter_strips.h"
#include "kit/await.h"
#include "kit/face_fixture.h"
#include "kit/fake_video_player.h"
#include "kit/generated_camera.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n.h"
#include "theme/theme_types.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQuickItem>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Drives the capture screens through a QML harness: a model is built, handed to its page, and the
// page's items are looked up by key and compared with the model and the text catalogue. The
// fixture owns the manual clock, the generated cameras and the scripted video that the models use,
// and it also holds the camera and editor models. Each harness is local to a test or an inner
// scope, so a page goes away before the model behind it is replaced or destroyed. Gates and fake
// outcomes hold an operation open so that the state in between can be checked.
QString captureText(QQuickItem* item) {
    return item->property("text").toString();
}

struct CaptureScreens : ::testing::Test {
    // Declared before the cameras because they are built from a reference to it, and members are
    // constructed in declaration order. The camera screen gets the same clock, so advancing it
    // moves the recording budget as well.
    kit::ManualClock clock;
    kit::GeneratedCameras cameras{clock};
    ReelDevices::Override keepDevices;
    capture::ScriptedVideo video;
    // The same catalogue goes into the models and into the expected values, so the tests compare
    // texts without spelling them out.
    const DiscoverL10n& texts = L10nContext::discoverL10n(BuildContext{});
    // The page refers to its model by plain pointer. The fixture keeps the model so that it
    // outlives the harness returned to the test.
    std::unique_ptr<ReelCameraScreen> camera;
    std::unique_ptr<ClipEditorScreen> editor;

    // The QML types are registered here, before a test loads its first page, since the pages need
    // them to load.
    CaptureScreens() {
        registerThemeTypes();
        registerReelsQml();
        video.otherLength = 2000;
        cameras.script->pixelFormat = QVideoFrameFormat::Format_YUV420P;
    }
    // Builds the camera model and its page, and returns once the camera has opened or failed.
    // Script the cameras and set environment variables or hooks before calling it, because the
    // opening is over when it returns.
    std::unique_ptr<kit::QmlHarness> showCamera(std::optional<QString> ageBand = std::nullopt) {
        ReelCameraScreen::Inputs inputs;
        inputs.tools = &video.tools;
        inputs.ageBand = std::move(ageBand);
        // Assigning destroys the model of an earlier call. The harness showing that model must be
        // gone by then.
        camera =
            std::make_unique<ReelCameraScreen>(inputs, clock, clock, texts, [](const QString&) {});
        auto ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelCameraScreen.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(camera.get())}},
            QSize(420, 800));
        // Waits for the end of "opening" rather than for a ready camera, so the tests of a refused
        // or failed camera can use this helper too.
        ui->waitUntil([&] { return camera->phase() != "opening"; });
        return ui;
    }
    // Makes one untrimmed clip for each length: {3000, 2000} gives /v/c0.mp4 from 0 to 3000 ms and
    // /v/c1.mp4 from 0 to 2000 ms. An empty list gives the editor without clips.
    std::unique_ptr<kit::QmlHarness> showEditor(std::vector<int64_t> lengths,
                                                const DiscoverL10n& catalogue) {
        ClipEditorInputs in;
        in.tools = &video.tools;
        in.clips = std::make_shared<ClipList>();
        int n = 0;
        for (int64_t ms : lengths)
            in.clips->append(capture::clipOf(QStringLiteral("/v/c%1.mp4").arg(n++), ms, 0, ms));
        // A recording store takes the place of the real drafts.
        in.store = std::make_shared<capture::RecordingDrafts>();
        editor = std::make_unique<ClipEditorScreen>(in, catalogue, [](const QString&) {});
        // Pictures wait until the engine has the provider that shows them.
        video.framesGate.shut = true;
        auto ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ClipEditorScreen.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(editor.get())}},
            QSize(420, 900));
        reel_frames::install(*ui->engine());
        video.framesGate.open();
        return ui;
    }
};

} // namespace

TEST_F(CaptureScreens, TheReadyCameraShowsTheBudgetTheRecordRowAndNoProblem) {
    // Two cameras facing opposite ways are scripted before the screen opens, which gives the flip
    // key something to switch between.
    cameras.script->cameras = {{"rear", "rear", LensFacing::back},
                               {"selfie", "selfie", LensFacing::front}};
    auto ui = showCamera();
    EXPECT_EQ(captureText(ui->find("camera-remaining")), texts.cameraRemaining(60));
    EXPECT_TRUE(ui->find("camera-flip")->isVisible());
    EXPECT_EQ(kit::accessibleName(ui->find("camera-flip")), texts.cameraFlip());
    EXPECT_FALSE(ui->find("camera-problem")->isVisible());
    EXPECT_FALSE(ui->find("camera-try-again")->isVisible());
    EXPECT_FALSE(ui->find("camera-looks")->isVisible()) << "no harness";
    EXPECT_FALSE(ui->find("camera-face-layer")->isVisible());
    EXPECT_EQ(captureText(ui->find("camera-clips-line")), texts.cameraHint());
    EXPECT_EQ(captureText(ui->find("camera-gallery")), texts.addFromGallery());
    EXPECT_EQ(kit::accessibleName(ui->find("camera-record")), texts.cameraRecord());
    EXPECT_TRUE(ui->find("camera-record")->isEnabled());
    // Next needs a clip: it is off here with none recorded, and on at the end of the test with
    // one.
    EXPECT_FALSE(ui->find("camera-next")->isEnabled());

    // The record key is a toggle. This click starts a recording, the later one on the same item
    // stops it, and its accessible name says which comes next.
    ui->click(ui->find("camera-record"));
    ui->waitUntil([&] { return camera->recording(); });
    EXPECT_EQ(kit::accessibleName(ui->find("camera-record")), texts.cameraStop());
    EXPECT_FALSE(ui->find("camera-flip")->isEnabled());
    EXPECT_FALSE(ui->find("camera-gallery")->isEnabled());
    // Time comes from the manual clock: 60 - 2 = 58 seconds are left. The label is read with no
    // wait, so the change must reach it within the advance.
    clock.advance(2s);
    EXPECT_EQ(captureText(ui->find("camera-remaining")), texts.cameraRemaining(58));
    ui->click(ui->find("camera-record"));
    // The clip joins the list some time after the stop, so the test waits for the list and not for
    // the end of recording.
    ui->waitUntil([&] { return camera->clips()->size() == 1; });
    EXPECT_EQ(captureText(ui->find("camera-clips-line")), texts.clipsCount(1));
    EXPECT_TRUE(ui->find("camera-next")->isEnabled());
}

TEST_F(CaptureScreens, ADeniedOrFailedCameraSaysSoAndOnlyAFailureOffersTryAgain) {
    // Both rounds fail to open; the code alone tells a refused permission from another failure.
    // The harness is local to the loop body, so the first page is gone before the second round
    // replaces its model.
    for (const auto& [code, denied] :
         {std::pair{"CameraAccessDenied", true}, std::pair{"", false}}) {
        cameras.script->openFails = QStringLiteral("no");
        cameras.script->openCode = code;
        auto ui = showCamera();
        EXPECT_TRUE(ui->find("camera-problem")->isVisible());
        EXPECT_EQ(captureText(ui->find("camera-problem")),
                  denied ? texts.cameraDenied() : texts.cameraFailed());
        // A refusal does not offer another try, while a plain failure does.
        EXPECT_EQ(ui->find("camera-try-again")->isVisible(), !denied);
        EXPECT_FALSE(ui->find("camera-record")->isEnabled());
        // Clips from the gallery need no camera, so that way in stays open.
        EXPECT_TRUE(ui->find("camera-gallery")->isEnabled());
        EXPECT_FALSE(ui->find("camera-flip")->isVisible());
    }
}

TEST_F(CaptureScreens, UnderTheHarnessTheReadyCameraHasARowForTheLooks) {
    // Set before the screen is built. Without the variable the looks row stays hidden, as the
    // first camera test checks.
    kit::ScopedEnv on("VARNOK_TEST_HARNESS", "1");
    auto ui = showCamera();
    EXPECT_TRUE(ui->find("camera-looks")->isVisible());
    EXPECT_FALSE(ui->find("camera-face")->isVisible()) << "no face tracker installed";
}

TEST_F(CaptureScreens, UnderTheHarnessTheStripsChooseTheLookAndFaceEffectsOverThePicture) {
    kit::ScopedEnv on("VARNOK_TEST_HARNESS", "1");
    // The tracker factory is shared by the whole process. The old value is kept and put back at
    // the end so that later tests do not inherit the fake tracker.
    auto saved = ReelCameraScreen::faceTracking();
    // Installed before the screen is built. Without a tracker the face row does not show, as the
    // test above checks.
    ReelCameraScreen::faceTracking() = [] { return std::make_unique<capture::OneFaceTracker>(); };
    {
        // The age band matters further down: the eyes toggle is checked for an adult.
        auto ui = showCamera(QStringLiteral("adult"));
        ASSERT_TRUE(ui->find("camera-looks")->isVisible());
        EXPECT_FALSE(ui->find("camera-colour")->isVisible()) << "no look, no colour layer";
        ui->click(ui->find("fx-look-warm"));
        EXPECT_EQ(camera->look(), QStringLiteral("warm"));
        // The software scene graph cannot filter a live picture: it shows as it is.
        EXPECT_FALSE(ui->find("camera-colour")->isVisible());
        // The warm look is the chip at index 1, so another chip comes before it in the strip.
        EXPECT_EQ(kit::accessibleName(ui->find("fx-look-warm")),
                  camera->lookStrip().chips()[1].toMap().value("label").toString());

        // The face row appears some time after the camera is ready, so it is waited for before one
        // of its chips is clicked.
        ui->waitUntil([&] { return ui->find("camera-face")->isVisible(); });
        ui->click(ui->find("fx-face-glasses"));
        EXPECT_EQ(camera->faceSticker(), QStringLiteral("glasses"));
        // The cast proves that the item found is the sticker painter. The assertion stops the test
        // before a null pointer would be used.
        auto* stickers = qobject_cast<FaceStickerPainter*>(ui->find("camera-face-layer"));
        ASSERT_NE(stickers, nullptr);
        EXPECT_EQ(stickers->sticker(), QStringLiteral("glasses"));
        EXPECT_EQ(stickers->faceCount(), 1);
        EXPECT_FALSE(camera->warping());
        // The index lies past the stickers: with 4 of them it would be 5, so one more chip than
        // the stickers comes before the eyes toggle.
        camera->faceStrip().tap(FilterNames::faceStickers().size() + 1);
        EXPECT_EQ(camera->edits().face.eyes, 0.6) << "the eyes toggle of an adult";
        EXPECT_FALSE(camera->warping()) << "no warp on the software scene graph";
        EXPECT_FALSE(ui->find("camera-warp")->isVisible());
        // The eyes toggle and the sticker are kept side by side: switching one on leaves the other
        // as chosen.
        EXPECT_EQ(camera->edits().face.sticker, QStringLiteral("glasses"));
        // Collects what the page warned about through all the steps above, so a broken binding
        // fails the test even when the visible state is right.
        EXPECT_TRUE(ui->takeWarnings().isEmpty());
    }
    ReelCameraScreen::faceTracking() = saved;
}

TEST_F(CaptureScreens, TheEditorWithClipsShowsThePictureTheStripAndTheTrimControls) {
    // The total shown is in seconds: 3000 + 2000 ms makes 5.
    auto ui = showEditor({3000, 2000}, texts);
    EXPECT_FALSE(ui->find("clips-empty")->isVisible());
    EXPECT_FALSE(ui->find("clips-busy")->isVisible());
    EXPECT_TRUE(ui->find("clips-picture")->isVisible());
    EXPECT_EQ(kit::accessibleName(ui->find("clips-preview")), texts.previewAll());
    EXPECT_FALSE(ui->find("clips-filters")->isVisible());
    EXPECT_EQ(captureText(ui->find("clips-total")), texts.clipsTotal(5));
    EXPECT_FALSE(ui->find("clips-too-long")->isVisible());
    EXPECT_TRUE(ui->find("clip-strip")->isVisible());
    // The tiles are waited for before they are looked up by key.
    ui->waitUntil([&] { return ui->findAll("clip-").size() >= 3; });
    EXPECT_TRUE(ui->find("clip-0")->isVisible());
    EXPECT_TRUE(ui->find("clip-1")->isVisible());
    EXPECT_TRUE(ui->find("clip-add")->isVisible());
    EXPECT_EQ(captureText(ui->find("clip-range")), "0.0 s – 3.0 s");
    // The editor starts with the first clip selected. Nothing comes before it, so it cannot move
    // earlier, but it can move later past the second clip.
    EXPECT_FALSE(ui->find("clip-earlier")->isEnabled());
    EXPECT_TRUE(ui->find("clip-later")->isEnabled());
    EXPECT_EQ(captureText(ui->find("clip-delete")), texts.clipDelete());
    EXPECT_TRUE(ui->find("clips-next")->isEnabled());
    EXPECT_TRUE(ui->find("clips-save-draft")->isEnabled());

    ui->click(ui->find("clip-1"));
    ui->waitUntil([&] { return editor->selected() == 1; });
    // The trim range follows the selection: it now shows the second clip, 0 to 2000 ms.
    EXPECT_EQ(captureText(ui->find("clip-range")), "0.0 s – 2.0 s");
    EXPECT_TRUE(ui->find("clip-earlier")->isEnabled());
    ui->click(ui->find("clip-earlier"));
    // The lengths differ, so the 2000 ms clip at index 0 proves that the two changed places.
    ui->waitUntil([&] { return editor->clips()->at(0)->durationMs == 2000; });
    ui->click(ui->find("clip-delete"));
    ui->waitUntil([&] { return editor->clips()->size() == 1; });
}

TEST_F(CaptureScreens, TheEditorWithoutClipsOrOverTheBudgetOrBusySaysSo) {
    {
        // With no clips there is nothing to compose or save, but the add tile must stay or the
        // user could not go on.
        auto ui = showEditor({}, texts);
        EXPECT_TRUE(ui->find("clips-empty")->isVisible());
        EXPECT_FALSE(ui->find("clips-picture")->isVisible());
        EXPECT_TRUE(ui->find("clip-add")->isVisible());
        EXPECT_FALSE(ui->find("clips-next")->isEnabled());
        EXPECT_FALSE(ui->find("clips-save-draft")->isEnabled());
    }
    {
        // 40000 + 20051 = 60051 ms, just past the sixty seconds that the camera shows as its
        // budget.
        auto ui = showEditor({40000, 20051}, texts);
        EXPECT_TRUE(ui->find("clips-too-long")->isVisible());
        EXPECT_EQ(captureText(ui->find("clips-too-long")), texts.clipsTooLong());
        EXPECT_FALSE(ui->find("clips-next")->isEnabled());
    }
    // Shut before next() so that composing cannot finish. Otherwise the busy state could pass
    // before the checks below see it.
    video.composeGate.shut = true;
    auto ui = showEditor({2000}, texts);
    editor->next();
    ui->waitUntil([&] { return editor->busy(); });
    EXPECT_TRUE(ui->find("clips-busy")->isVisible());
    // These are hidden while the editor is busy. For the save key the test checks that it is
    // disabled.
    for (const char* key :
         {"clips-picture", "clips-total", "clip-strip", "clip-trim", "clips-next"})
        EXPECT_FALSE(ui->find(QString::fromLatin1(key))->isVisible()) << key;
    EXPECT_FALSE(ui->find("clips-save-draft")->isEnabled());
    // Lets the held composing run on. The editor then leaves its busy state and Next shows again.
    video.composeGate.open();
    ui->waitUntil([&] { return !editor->busy(); });
    EXPECT_TRUE(ui->find("clips-next")->isVisible());
}

TEST_F(CaptureScreens, TheArabicStripRunsFromTheRight) {
    // Declared before the harness because the texts on the page come from it while the page is
    // alive.
    const std::unique_ptr<DiscoverL10n> arabic = lookupDiscoverL10n(Locale(QStringLiteral("ar")));
    // Holds the page file, so it too is declared before the harness that loads from it.
    kit::TempDir dir;
    // The app's root mirrors every page for right-to-left languages; this stands in for it.
    dir.write("Mirrored.qml",
              "import QtQuick\nimport \"qrc:/varnok/discover\"\n"
              "Item {\n  id: host\n  required property QtObject shown\n"
              "  LayoutMirroring.enabled: true\n  LayoutMirroring.childrenInherit: true\n"
              "  ClipEditorScreen { anchors.fill: parent; model: host.shown }\n}\n");
    // Built by hand instead of through showEditor, because the page here is the mirrored host. No
    // drafts store is set.
    ClipEditorInputs in;
    in.tools = &video.tools;
    in.clips = std::make_shared<ClipList>();
    in.clips->append(capture::clipOf("/v/a.mp4", 3000, 0, 3000));
    in.clips->append(capture::clipOf("/v/b.mp4", 2000, 0, 2000));
    editor = std::make_unique<ClipEditorScreen>(in, *arabic, [](const QString&) {});
    video.framesGate.shut = true;
    // The key "shown" must match the required property of the host page, which passes the object
    // on as the editor's model.
    kit::QmlHarness ui(
        kit::QmlSource::file(dir.path("Mirrored.qml")),
        QVariantMap{{QStringLiteral("shown"), QVariant::fromValue<QObject*>(editor.get())}},
        QSize(420, 900));
    reel_frames::install(*ui.engine());
    video.framesGate.open();
    ui.waitUntil([&] { return ui.findAll("clip-").size() >= 3; });
    QQuickItem* strip = ui.find("clip-strip");
    // Both tiles are measured in the strip's coordinates, so their x values can be compared.
    // QPointF() is the tile's own origin.
    const qreal first = ui.find("clip-0")->mapToItem(strip, QPointF()).x();
    const qreal second = ui.find("clip-1")->mapToItem(strip, QPointF()).x();
    EXPECT_GT(first, second) << "the first clip sits rightmost";
    EXPECT_EQ(captureText(ui.find("clips-next")), arabic->next());
    EXPECT_EQ(captureText(ui.find("clip-earlier")), arabic->clipMoveEarlier());
}

TEST_F(CaptureScreens, ThePreviewShowsItsSpinnerUntilAClipPlays) {
    // Plain pointers to players that the preview owns, valid while it keeps them. This list and
    // the outcome are declared before the preview because its factory captures them by reference.
    std::vector<kit::FakeVideoPlayer*> made;
    // Opening stays pending until finishOpening is called, which keeps the spinner up for the
    // checks.
    kit::OpenOutcome outcome = kit::OpenOutcome::hang;
    auto preview = std::make_unique<ClipsPreview>(
        std::vector<ReelClip>{*capture::clipOf("/v/a.mp4", 2000, 0, 2000)}, texts, [&] {
            auto p = std::make_unique<kit::FakeVideoPlayer>();
            p->outcome = outcome;
            // The pointer is noted before the move, since p is empty afterwards.
            made.push_back(p.get());
            return std::unique_ptr<VideoPlayer>(std::move(p));
        });
    auto ui = std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ClipsPreview.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(preview.get())}},
        QSize(420, 800));
    // The preview has one clip, so one player is expected from the factory.
    ui->waitUntil([&] { return made.size() == 1; });
    EXPECT_TRUE(ui->find("clips-preview-spinner")->isVisible());
    EXPECT_FALSE(ui->find("clips-preview-video")->isVisible());
    made[0]->finishOpening(true);
    ui->waitUntil([&] { return !preview->loading(); });
    EXPECT_FALSE(ui->find("clips-preview-spinner")->isVisible());
    EXPECT_TRUE(ui->find("clips-preview-video")->isVisible());
}
