// The reel camera screen over a generated camera, scripted video tools and a manual clock:
// the 60-second budget, takes and their lengths, imports, the lifecycle and the phases.
#include "capture_support.h"
#include "discover/reel_camera.h"
#include "discover/reel_camera_screen.h"
#include "kit/await.h"
#include "kit/generated_camera.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n.h"
#include "shell/app_lifecycle.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The screen borrows nearly everything here: pointers to the tools and the lifecycle, references
// to the clock and the texts, and a callback holding this. It is declared after the members it
// uses so that it is destroyed before them, and the rig has to stay where it was built, because
// moving it would leave those links pointing at the old place.
struct CameraRig {
    kit::ManualClock clock;
    kit::GeneratedCameras cameras{clock};
    ReelDevices::Override keepDevices;
    capture::ScriptedVideo video;
    AppLifecycle lifecycle;
    QStringList said;
    QStringList picked;
    std::unique_ptr<ReelCameraScreen> screen;
    const DiscoverL10n& texts = L10nContext::discoverL10n(BuildContext{});

    CameraRig() {
        // A reported length of 0 counts as unreadable, so unless a test sets its own value a take
        // keeps the length measured by the manual clock.
        video.otherLength = 0;
        // The picker reads picked when it is called, not when it is installed, so a test can fill
        // the list after the rig is built.
        ReelDevices::pickVideos = [this]() -> QCoro::Task<QStringList> {
            co_return QStringList(picked);
        };
        ReelCameraScreen::Inputs inputs;
        inputs.tools = &video.tools;
        inputs.lifecycle = &lifecycle;
        // The manual clock goes in twice, as the time source and as the timers, so one advance()
        // moves both the measured length of a take and whatever is sleeping on it.
        screen = std::make_unique<ReelCameraScreen>(inputs, clock, clock, texts,
                                                    [this](const QString& t) { said << t; });
    }
    // Waits only until the phase is no longer opening. Denied and failed count as done too, which
    // lets the tests of those outcomes share this helper; a test that needs a working camera must
    // not take its return as proof of one.
    void openReady() {
        screen->begin();
        ASSERT_TRUE(kit::eventually(
            [&] { return screen->phaseValue() != ReelCameraScreen::Phase::opening; }));
    }
    // Spends budget without recording: the clip goes straight into the list with its whole length
    // kept, so use(59400) leaves 600 ms.
    void use(int64_t ms) { screen->clips()->append(capture::clipOf("/v/used.mp4", ms, 0, ms)); }
    // start() is awaited before the clock moves, so the measured time is exactly the length asked
    // for, with nothing lost to opening the recorder.
    void record(std::chrono::milliseconds length) {
        kit::await(screen->start());
        clock.advance(length);
        kit::await(screen->stop());
    }
};

} // namespace

TEST(ReelCameraScreen, TheBudgetDecidesWhetherATakeStartsAndWhenItEnds) {
    {
        CameraRig rig;
        rig.openReady();
        // 60000 - 59600 leaves 400 ms, too little for a take: start() says the reel is full and
        // does not record. The second block leaves 600 ms, which is enough.
        rig.use(59600);
        kit::await(rig.screen->start());
        EXPECT_FALSE(rig.screen->recording());
        EXPECT_EQ(rig.said, QStringList{rig.texts.cameraFull()});
    }
    {
        CameraRig rig;
        rig.openReady();
        rig.use(59400);
        kit::await(rig.screen->start());
        ASSERT_TRUE(rig.screen->recording());
        // Nobody calls stop() here. Only 600 ms were left, so the 700 ms step passes the end of
        // the budget and the take has to finish by itself.
        rig.clock.advance(700ms);
        ASSERT_TRUE(kit::eventually([&] { return rig.screen->clips()->size() == 2; }));
        EXPECT_FALSE(rig.screen->recording());
        // The clock overshoots by 100 ms, but the clip may not: a kept end above 600 would take
        // the reel past 60 seconds.
        EXPECT_LE(rig.screen->clips()->at(1)->endMs, 600);
        EXPECT_EQ(rig.screen->leftMs(), 0);
    }
}

TEST(ReelCameraScreen, TheToolsLengthReplacesTheMeasuredOneUnlessItCannotBeRead) {
    struct Case {
        std::optional<int64_t> reported;
        int64_t kept;
    };
    // The clock always measures 10000 ms. A readable file length of 9960 wins over it; a missing
    // length and a length of 0 both fall back to the measured 10000.
    for (const Case& c : {Case{9960, 9960}, Case{std::nullopt, 10000}, Case{0, 10000}}) {
        CameraRig rig;
        rig.video.otherLength = c.reported;
        rig.openReady();
        rig.record(10s);
        ASSERT_EQ(rig.screen->clips()->size(), 1);
        EXPECT_EQ(rig.screen->clips()->at(0)->durationMs, c.kept);
        EXPECT_EQ(rig.screen->clips()->at(0)->endMs, c.kept);
        // Falling back to the measured length is not an error for the user, so nothing is said.
        EXPECT_TRUE(rig.said.isEmpty());
    }
}

TEST(ReelCameraScreen, TheTitleRoundsTheSecondsLeftUp) {
    CameraRig rig;
    rig.openReady();
    EXPECT_EQ(rig.screen->title(), rig.texts.cameraRemaining(60));
    // 60000 - 59001 leaves 999 ms. Rounding down would show 0 seconds while there is still time
    // left, so the title has to show 1.
    rig.use(59001);
    EXPECT_EQ(rig.screen->title(), rig.texts.cameraRemaining(1));
    // The progress bar works from the exact milliseconds, not from the rounded seconds of the
    // title.
    EXPECT_DOUBLE_EQ(rig.screen->progress(), 59001.0 / 60000.0);
}

TEST(ReelCameraScreen, GalleryVideosFillTheBudgetAndUnreadableOnesAreSkipped) {
    CameraRig rig;
    rig.openReady();
    // With no default length, a path absent from the table below cannot be read, which is what
    // makes broken.mp4 fail.
    rig.video.otherLength.reset();
    rig.video.lengths = {{"/v/a.mp4", 40000}, {"/v/b.mp4", 40000}, {"/v/c.mp4", 40000}};
    // In picking order: broken.mp4 is skipped, a.mp4 takes 40000 and leaves 20000, b.mp4 is cut to
    // those 20000, and c.mp4 finds nothing left.
    rig.picked = {"/v/broken.mp4", "/v/a.mp4", "/v/b.mp4", "/v/c.mp4"};
    kit::await(rig.screen->importVideos());
    ASSERT_EQ(rig.screen->clips()->size(), 2);
    EXPECT_EQ(rig.screen->clips()->at(0)->endMs, 40000);
    EXPECT_EQ(rig.screen->clips()->at(1)->endMs, 20000);
    // Only the kept end is cut; durationMs still holds the full length of the source.
    EXPECT_EQ(rig.screen->clips()->at(1)->durationMs, 40000);
    // The single message belongs to the unreadable file. Cutting b.mp4 and leaving out c.mp4 are
    // silent.
    EXPECT_EQ(rig.said, QStringList{rig.texts.prepareFailed()});
    EXPECT_FALSE(rig.video.probed.contains("/v/c.mp4"))
        << "nothing is asked once the budget is full";
}

TEST(ReelCameraScreen, HidingTheAppEndsATakeAndKeepsItButLosingFocusDoesNot) {
    CameraRig rig;
    rig.video.otherLength = 1200;
    rig.openReady();
    kit::await(rig.screen->start());
    rig.clock.advance(1s);
    rig.lifecycle.setApplicationState(Qt::ApplicationInactive);
    // Lets pending events run first, so that a wrong reaction to the lost focus would have shown
    // up before the check.
    kit::spin();
    EXPECT_TRUE(rig.screen->recording()) << "a click into another window must not cut a take";
    rig.lifecycle.setWindowVisibility(QWindow::Minimized);
    // The lifecycle starts this stop, so there is no task to await and the test polls for the clip
    // instead.
    ASSERT_TRUE(kit::eventually([&] { return rig.screen->clips()->size() == 1; }));
    EXPECT_FALSE(rig.screen->recording());
}

TEST(ReelCameraScreen, ClosingDuringATakeYieldsNoClipAndLeavesNoFile) {
    CameraRig rig;
    rig.openReady();
    kit::await(rig.screen->start());
    // The path is noted while the take is running, so the file can still be looked up by name
    // after the screen has closed.
    const QString take = rig.cameras.script->recorded.value(0);
    rig.clock.advance(2s);
    rig.screen->close();
    // close() gives nothing to await; the disposal of the camera is the sign that the cleanup has
    // got far enough to look for the file.
    ASSERT_TRUE(kit::eventually([&] { return rig.cameras.script->disposes == 1; }));
    EXPECT_TRUE(rig.screen->clips()->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(take));
    EXPECT_TRUE(rig.clock.pendingSleeps().empty() || !rig.screen->recording());
}

TEST(ReelCameraScreen, PhasesFollowTheOpenOutcomeAndTryAgainOpensAgain) {
    {
        CameraRig rig;
        rig.cameras.script->openFails = QStringLiteral("refused");
        // The code, not the failure text, separates the two outcomes: with it the phase is denied
        // and no retry is offered, while the second block fails without a code and ends in failed,
        // with a retry.
        rig.cameras.script->openCode = "CameraAccessDenied";
        rig.openReady();
        EXPECT_EQ(rig.screen->phase(), "denied");
        EXPECT_EQ(rig.screen->problemText(), rig.texts.cameraDenied());
        EXPECT_FALSE(rig.screen->tryAgainVisible());
        EXPECT_FALSE(rig.screen->recordEnabled());
        // Files can still come in.
        EXPECT_TRUE(rig.screen->galleryEnabled());
        rig.video.lengths = {{"/v/a.mp4", 3000}};
        rig.picked = {"/v/a.mp4"};
        kit::await(rig.screen->importVideos());
        EXPECT_EQ(rig.screen->clips()->size(), 1);
        EXPECT_TRUE(rig.screen->nextEnabled());
    }
    {
        CameraRig rig;
        rig.cameras.script->openFails = QStringLiteral("busy");
        rig.openReady();
        EXPECT_EQ(rig.screen->phase(), "failed");
        EXPECT_EQ(rig.screen->problemText(), rig.texts.cameraFailed());
        EXPECT_TRUE(rig.screen->tryAgainVisible());
        // The scripted failure stays until it is cleared, so this has to come before tryAgain().
        rig.cameras.script->openFails.reset();
        rig.screen->tryAgain();
        ASSERT_TRUE(kit::eventually([&] { return rig.screen->phase() == "ready"; }));
        EXPECT_TRUE(rig.screen->recordEnabled());
        EXPECT_FALSE(rig.screen->problemVisible());
    }
}

TEST(ReelCameraScreen, AFailedStartOrStopIsSaidAndTheScreenStaysUsable) {
    CameraRig rig;
    rig.openReady();
    rig.cameras.script->recordFails = true;
    kit::await(rig.screen->start());
    EXPECT_FALSE(rig.screen->recording());
    // Busy has to drop after a failed start as well, or the screen would stay locked for the next
    // attempt.
    EXPECT_FALSE(rig.screen->busy());
    EXPECT_EQ(rig.said, QStringList{rig.texts.cameraFailed()});
    rig.cameras.script->recordFails = false;
    rig.cameras.script->stopFails = true;
    kit::await(rig.screen->start());
    rig.clock.advance(1s);
    kit::await(rig.screen->stop());
    // One message from the failed start and one from the failed stop. The lost take adds no clip,
    // and recording is on offer again.
    EXPECT_EQ(rig.said.size(), 2);
    EXPECT_TRUE(rig.screen->clips()->isEmpty());
    EXPECT_TRUE(rig.screen->recordEnabled());
}

TEST(ReelCameraScreen, FlipIsOfferedForTwoCamerasAndHeldWhileRecording) {
    {
        CameraRig rig;
        rig.openReady();
        EXPECT_FALSE(rig.screen->flipVisible()) << "one camera";
    }
    CameraRig rig;
    // The list is replaced before the camera opens, because opening picks from it; the back camera
    // is expected first.
    rig.cameras.script->cameras = {{"rear", "rear", LensFacing::back},
                                   {"selfie", "selfie", LensFacing::front}};
    rig.openReady();
    EXPECT_EQ(rig.cameras.script->openedId, "rear");
    EXPECT_TRUE(rig.screen->flipVisible());
    EXPECT_TRUE(rig.screen->flipEnabled());
    kit::await(rig.screen->start());
    EXPECT_FALSE(rig.screen->flipEnabled());
    // Calls flip() directly although the button is disabled, to show that the method itself holds
    // back during a take.
    rig.screen->flip();
    EXPECT_EQ(rig.cameras.script->openedId, "rear");
    rig.clock.advance(1s);
    kit::await(rig.screen->stop());
    rig.screen->flip();
    // Both conditions are needed: the phase alone could still be the ready of the rear camera,
    // before the flip has begun.
    ASSERT_TRUE(kit::eventually([&] {
        return rig.cameras.script->openedId == "selfie" && rig.screen->phase() == "ready";
    }));
}

TEST(ReelCameraScreen, NextWaitsForAClipAndForTheTakeToEnd) {
    CameraRig rig;
    rig.video.otherLength = 2000;
    rig.openReady();
    EXPECT_FALSE(rig.screen->nextEnabled());
    EXPECT_EQ(rig.screen->clipsLine(), rig.texts.cameraHint());
    kit::await(rig.screen->start());
    EXPECT_FALSE(rig.screen->nextEnabled());
    EXPECT_EQ(rig.screen->recordText(), rig.texts.cameraStop());
    rig.clock.advance(2s);
    kit::await(rig.screen->stop());
    EXPECT_TRUE(rig.screen->nextEnabled());
    EXPECT_EQ(rig.screen->recordText(), rig.texts.cameraRecord());
    EXPECT_EQ(rig.screen->clipsLine(), rig.texts.clipsCount(1));
}

TEST(ReelCameraScreen, AHeldTakeEndsOnReleaseAndATappedOneDoesNot) {
    CameraRig rig;
    rig.video.otherLength = 1000;
    rig.openReady();
    rig.screen->tapRecord();
    ASSERT_TRUE(kit::eventually([&] { return rig.screen->recording(); }));
    // Letting go after a tap must do nothing, since a tapped take runs until the next tap.
    rig.screen->releaseRecord();
    kit::spin();
    EXPECT_TRUE(rig.screen->recording());
    rig.clock.advance(1s);
    rig.screen->tapRecord();
    ASSERT_TRUE(kit::eventually([&] { return rig.screen->clips()->size() == 1; }));
    // A pressed take is the other mode: the same release that was ignored above now ends it.
    rig.screen->pressRecord();
    ASSERT_TRUE(kit::eventually([&] { return rig.screen->recording(); }));
    rig.clock.advance(1s);
    rig.screen->releaseRecord();
    ASSERT_TRUE(kit::eventually([&] { return rig.screen->clips()->size() == 2; }));
}

TEST(ReelCameraScreen, LooksAreOfferedOnlyUnderTheHarness) {
    {
        // The block ends this override before the next one sets the same variable, so the two
        // never overlap.
        kit::ScopedEnv off("VARNOK_TEST_HARNESS", kit::unset);
        CameraRig rig;
        rig.openReady();
        EXPECT_FALSE(rig.screen->looksVisible());
        EXPECT_FALSE(rig.screen->facesVisible());
        EXPECT_FALSE(rig.screen->faceLayerVisible());
    }
    kit::ScopedEnv on("VARNOK_TEST_HARNESS", "1");
    CameraRig rig;
    EXPECT_FALSE(rig.screen->looksVisible()) << "not before the camera is ready";
    rig.openReady();
    EXPECT_TRUE(rig.screen->looksVisible());
    rig.screen->chooseLook("warm");
    EXPECT_EQ(rig.screen->edits().look, QString("warm"));
}

namespace {

// Face tracking that can be told to report itself too slow.
class ScriptedFaces final : public PreviewFaces {
public:
    // The counter lives in the test, not in the tracker, so the count does not depend on how long
    // a tracker lives.
    int* fed;
    bool slow = false;
    explicit ScriptedFaces(int* fedCounter)
        : fed(fedCounter) {}
    QCoro::Task<bool> start() override { co_return true; }
    void feed(const CameraFrame&) override { ++*fed; }
    bool tooSlow() const override { return slow; }
    // The flag is set before the signal, so a listener that asks tooSlow() on changed already gets
    // true.
    void goSlow() {
        slow = true;
        emit changed();
    }
};

} // namespace

TEST(ReelCameraScreen, FaceTrackingSwitchedOffAsTooSlowStaysOffAfterAFlip) {
    kit::ScopedEnv on("VARNOK_TEST_HARNESS", "1");
    auto saved = ReelCameraScreen::faceTracking();
    int fed = 0;
    int made = 0;
    // The screen owns the tracker; QPointer turns null once it is destroyed instead of dangling.
    QPointer<ScriptedFaces> current;
    ReelCameraScreen::faceTracking() = [&] {
        ++made;
        auto f = std::make_unique<ScriptedFaces>(&fed);
        current = f.get();
        return std::unique_ptr<PreviewFaces>(std::move(f));
    };
    {
        CameraRig rig;
        rig.cameras.script->cameras = {{"rear", "rear", LensFacing::back},
                                       {"selfie", "selfie", LensFacing::front}};
        rig.openReady();
        ASSERT_TRUE(kit::eventually([&] { return rig.screen->faceLayerVisible(); }));
        EXPECT_TRUE(rig.screen->facesVisible());
        rig.cameras.last->pump();
        EXPECT_EQ(fed, 1);
        // Both strengths are asked for at 0.5, but the rig gives no age band, so the sticker is
        // kept and the eyes stay at 0.
        rig.screen->chooseFaces("crown", 0.5, 0.5);
        EXPECT_EQ(rig.screen->edits().face.sticker, QString("crown"));
        EXPECT_EQ(rig.screen->edits().face.eyes, 0) << "beauty needs the adult age band";

        current->goSlow();
        ASSERT_TRUE(kit::eventually([&] { return !rig.screen->faceLayerVisible(); }));
        EXPECT_TRUE(rig.screen->facesOff());
        EXPECT_EQ(rig.said.count(rig.texts.fxFaceSlow()), 1) << "said once";
        EXPECT_TRUE(rig.screen->edits().face.isEmpty());
        // A flip opens a camera again, which is where a new tracker could be made; made staying at
        // 1 shows that the switch-off outlives the old camera.
        rig.screen->flip();
        ASSERT_TRUE(kit::eventually([&] { return rig.screen->phase() == "ready"; }));
        kit::spin();
        EXPECT_EQ(made, 1);
        EXPECT_FALSE(rig.screen->faceLayerVisible());
        EXPECT_TRUE(rig.screen->looksVisible()) << "looks keep working";
    }
    // Put back after the inner block, so the rig and its screen are gone before the factory
    // changes.
    ReelCameraScreen::faceTracking() = saved;
}
