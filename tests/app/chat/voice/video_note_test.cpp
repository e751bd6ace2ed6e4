/*
 * Checks how video notes are recorded, filtered, sent and played, using generated cameras, fake
 * devices and a clock the tests move by hand. The recorder tests share one path: open the camera,
 * record while advancing the clock, stop, then send, discard or destroy the model, and compare
 * what its actions logged and which files are left. A derived fixture puts the real video pipeline
 * behind the same model, so a picked look is really burnt into the take. The view tests load a
 * note into a playback file and drive a fake player. Much of the work is asynchronous, so a test
 * awaits a "...Now()" task or polls with kit::eventually before it asserts.
 */
#include "chat/voice/qt_media_devices.h"
#include "chat/voice/video_note_recorder.h"
#include "chat/voice/video_note_view.h"
#include "kit/await.h"
#include "kit/fake_media_devices.h"
#include "kit/generated_camera.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "media/private_temp.h"
#include "media/video_pipeline/video_pipeline.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kNoteMediaId = "0b7e2c4a-8f31-4d6e-a9b2-3c4d5e6f7a8b";

// Keeps the order in which the model lists its buttons, so comparing the result with a QStringList
// checks both which buttons are offered and how they are ordered.
QStringList noteButtonKeys(const VideoNoteRecorderModel& m) {
    QStringList keys;
    for (const QVariant& b : m.buttons())
        keys << b.toMap().value("key").toString();
    return keys;
}

// A button that is missing reads as false, just like one that is disabled. A test that has to tell
// the two apart must check noteButtonKeys() as well.
bool noteButtonEnabled(const VideoNoteRecorderModel& m, const QString& key) {
    for (const QVariant& b : m.buttons())
        if (b.toMap().value("key").toString() == key)
            return b.toMap().value("enabled").toBool();
    return false;
}

// A recorder over the generated camera, on a manual clock, with its actions recorded.
class NoteRecorderTest : public testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse: scratch must come before
    // devices, which takes its path, and clock before cameras, which takes the clock.
    kit::TempDir scratch;
    kit::FakeDevices devices{scratch.path()};
    kit::ManualClock clock;
    kit::GeneratedCameras cameras{clock};
    // Filled before the send action can throw, so a failed send still leaves its recording here.
    // An empty list therefore means that the action was never called.
    QList<Recording> sent;
    QStringList said;
    int closes = 0;
    bool sendFails = false;

    // The body runs once all members are built, so this factory has the last word over anything
    // their constructors may have installed.
    NoteRecorderTest() {
        // The generated camera stands behind the note camera the app makes.
        MediaDevices::camera = [] {
            // The explicit conversion makes the lambda return a pointer to the DeviceNoteCamera
            // interface rather than to QtNoteCamera. The backend is asked for inside the lambda,
            // at each call, and not once for the whole fixture.
            return std::unique_ptr<DeviceNoteCamera>(
                std::make_unique<QtNoteCamera>(CameraBackends::make()));
        };
    }

    // Both clock arguments are the same manual clock, so one advance() moves everything the model
    // measures or waits for. The actions capture this fixture, so the model must be destroyed
    // before it; a unique_ptr local to the test body is.
    std::unique_ptr<VideoNoteRecorderModel> make() {
        VideoNoteRecorderModel::Actions a;
        a.send = [this](Recording r) -> QCoro::Task<void> {
            sent.append(r);
            // Since the lambda is a coroutine, the exception is kept in the task and reaches the
            // model where it awaits the send, not where it calls it. The co_return below is what
            // makes it a coroutine.
            if (sendFails)
                throw std::runtime_error("send");
            co_return;
        };
        a.close = [this] { ++closes; };
        a.say = [this](const QString& t) { said.append(t); };
        return std::make_unique<VideoNoteRecorderModel>(clock, clock, std::move(a));
    }

    // Waits only for the step to leave opening, which a failure does too. The caller has to check
    // whether it got ready or failed.
    std::unique_ptr<VideoNoteRecorderModel> opened() {
        auto m = make();
        m->begin();
        EXPECT_TRUE(
            kit::eventually([&] { return m->step() != VideoNoteRecorderModel::Step::opening; }));
        return m;
    }

    // The start is awaited before the clock moves, so the whole length counts as recorded time.
    // The recording is still running on return; the caller stops it, or the time limit does.
    void recordFor(VideoNoteRecorderModel& m, std::chrono::microseconds length) {
        kit::await(m.recordNow());
        clock.advance(length);
    }

    // Looks in the folder given to the fake devices. The outputs of the video pipeline are looked
    // up separately, by NoteBurnTest::burnt().
    QStringList scratchFiles() const { return QDir(scratch.path()).entryList(QDir::Files); }
};

// The front camera wins although it is second in its list. Without a front one the first entry is
// taken, here the USB camera whose facing is unknown, ahead of the back one. An empty list ends in
// failed.
TEST_F(NoteRecorderTest, OpensTheCameraFacingTheUserElseTheFirstAndFailsWithoutOne) {
    const CameraInfo back{"cam-back", "Back", LensFacing::back};
    const CameraInfo front{"cam-front", "Front", LensFacing::front};
    const CameraInfo other{"cam-usb", "USB", LensFacing::unknown};
    const std::vector<std::tuple<QList<CameraInfo>, QString, VideoNoteRecorderModel::Step>> cases{
        {{back, front}, "cam-front", VideoNoteRecorderModel::Step::ready},
        {{other, back}, "cam-usb", VideoNoteRecorderModel::Step::ready},
        {{}, "", VideoNoteRecorderModel::Step::failed}};
    for (const auto& [list, id, step] : cases) {
        cameras.script->cameras = list;
        // The script is shared by all rounds. Without this reset the last round, which opens
        // nothing, would still see the "cam-usb" of the round before.
        cameras.script->openedId.clear();
        auto m = opened();
        EXPECT_EQ(m->step(), step) << id.toStdString();
        EXPECT_EQ(cameras.script->openedId, id);
        if (!id.isEmpty()) {
            EXPECT_EQ(cameras.script->preset, CameraPreset::medium);
            EXPECT_TRUE(cameras.script->sound);
            EXPECT_EQ(noteButtonKeys(*m), QStringList{"record"});
            EXPECT_EQ(m->status(), "Up to 60 seconds");
            EXPECT_DOUBLE_EQ(m->aspect(), 640.0 / 480.0);
        } else {
            EXPECT_TRUE(m->cameraFailed());
            EXPECT_EQ(m->cameraFailedText(), "Can't open the camera. Allow it in Settings.");
            EXPECT_TRUE(noteButtonKeys(*m).isEmpty());
        }
    }
}

TEST_F(NoteRecorderTest, ACameraThatRefusesToOpenShowsTheFailure) {
    // The error is scripted before the model begins. opened() still returns, because the failure
    // also moves the step away from opening.
    cameras.script->openFails = "CameraAccessDenied";
    auto m = opened();
    EXPECT_EQ(m->step(), VideoNoteRecorderModel::Step::failed);
    EXPECT_FALSE(m->previewShown());
}

TEST_F(NoteRecorderTest, RecordingShowsItsClockAndRingAndStopsIntoTheScratchFolder) {
    auto m = opened();
    recordFor(*m, 5s);
    EXPECT_EQ(m->step(), VideoNoteRecorderModel::Step::recording);
    EXPECT_EQ(m->status(), "Recording 0:05");
    // 5 s of the 60 s limit: 5000 / 60000, about 0.083. The small tolerance allows for
    // floating-point rounding.
    EXPECT_NEAR(m->ringValue(), 5000.0 / 60000.0, 1e-9);
    EXPECT_EQ(noteButtonKeys(*m), QStringList{"stop"});

    kit::await(m->stopNow());
    EXPECT_EQ(m->step(), VideoNoteRecorderModel::Step::recorded);
    EXPECT_EQ(m->status(), "Recorded 0:05");
    // An ASSERT, because the lines below dereference the path and must not run without one.
    ASSERT_TRUE(m->currentPath());
    EXPECT_EQ(QFileInfo(*m->currentPath()).absolutePath(),
              QFileInfo(scratch.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(*m->currentPath()).fileName().startsWith("camera-"));
    EXPECT_TRUE(QFileInfo(*m->currentPath()).fileName().endsWith(".mp4"));
    EXPECT_GT(QFileInfo(*m->currentPath()).size(), 0);
    EXPECT_EQ(noteButtonKeys(*m), (QStringList{"discard", "send"}));
    EXPECT_TRUE(noteButtonEnabled(*m, "send"));
    clock.advance(3s);
    EXPECT_EQ(m->status(), "Recorded 0:05") << "the clock stops with the recording";
}

TEST_F(NoteRecorderTest, SixtySecondsStopTheRecordingAtTheNextTick) {
    auto m = opened();
    // 59.9 s is still inside the limit. The 200 ms that follow bring the clock to 60.1 s, so the
    // next tick finds the limit passed and stops the recording without any call from the test. The
    // stop is asynchronous, hence the polling.
    recordFor(*m, 59900ms);
    EXPECT_EQ(m->step(), VideoNoteRecorderModel::Step::recording);
    clock.advance(200ms);
    EXPECT_TRUE(
        kit::eventually([&] { return m->step() == VideoNoteRecorderModel::Step::recorded; }));
    EXPECT_EQ(cameras.script->stops, 1);
    // The ring ends exactly full, not at 60.1 / 60, although the clock has run past the limit.
    EXPECT_DOUBLE_EQ(m->ringValue(), 1.0);
}

TEST_F(NoteRecorderTest, DiscardDeletesTheTakeAndANewOneCanBeRecordedAtOnce) {
    auto m = opened();
    recordFor(*m, 2s);
    kit::await(m->stopNow());
    // Copied before the discard, because the model gives up its path together with the take.
    const QString take = *m->currentPath();
    m->discard();
    EXPECT_FALSE(QFile::exists(take));
    EXPECT_EQ(m->step(), VideoNoteRecorderModel::Step::ready);
    EXPECT_EQ(m->ringValue(), 0);
    // Recording starts again on the same model without a second begin(), so a discard must leave
    // the camera open and ready.
    recordFor(*m, 1s);
    EXPECT_EQ(m->step(), VideoNoteRecorderModel::Step::recording);
}

TEST_F(NoteRecorderTest, SendHandsOverTheTakeWithItsLengthThenDeletesItAndCloses) {
    auto m = opened();
    recordFor(*m, 2s);
    kit::await(m->stopNow());
    const QString take = *m->currentPath();
    // The file is read before the send, which deletes it. These bytes are the reference for what
    // the action receives.
    QFile f(take);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    kit::await(m->sendNow());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].bytes, bytes);
    EXPECT_EQ(sent[0].duration, 2000ms);
    // A video note is handed over without a waveform, unlike a voice message, which uses the same
    // Recording type.
    EXPECT_FALSE(sent[0].waveform);
    EXPECT_FALSE(QFile::exists(take));
    EXPECT_EQ(closes, 1);
    // The second send must end quietly: no recording, no exception, although the take it would
    // read has been deleted.
    kit::await(m->sendNow());
    EXPECT_EQ(sent.size(), 1) << "nothing is left to send twice";
}

TEST_F(NoteRecorderTest, AFailedSendStillDeletesTheTakeAndCloses) {
    sendFails = true;
    auto m = opened();
    recordFor(*m, 1s);
    kit::await(m->stopNow());
    const QString take = *m->currentPath();
    // The error of the send action reaches whoever awaits sendNow(), but only after the take has
    // been deleted and the close action called. The user is not left with a recorder that still
    // holds a lost take.
    EXPECT_THROW(kit::await(m->sendNow()), std::runtime_error);
    EXPECT_FALSE(QFile::exists(take));
    EXPECT_EQ(closes, 1);
}

TEST_F(NoteRecorderTest, TheEndingsOfATakeThatWentWrong) {
    struct Case {
        const char* name;
        // Runs between the stop and the send. It is empty where the stop itself is the failure,
        // and then no send is tried.
        std::function<void(kit::CameraScript&, const QString& take)> spoil;
        bool stopFails;
        VideoNoteRecorderModel::Step after;
        QString said;
        int closes;
    };
    const std::vector<Case> cases{
        // The stop that fails loses the take: back to ready, a partial file gone, one line.
        {"stop fails",
         {},
         true,
         VideoNoteRecorderModel::Step::ready,
         "Something went wrong. Try again.",
         0},
        // A take that cannot be read at send is a lost message, and the user is told.
        {"unreadable take", [](kit::CameraScript&, const QString& take) { QFile::remove(take); },
         false, VideoNoteRecorderModel::Step::recorded,
         "Couldn't send the video message. Check your connection.", 1}};
    for (const Case& c : cases) {
        // All rounds use one fixture, so the logs are emptied each time. stopFails is also set in
        // each round, or the failure of the first case would carry over into the second.
        said.clear();
        sent.clear();
        closes = 0;
        cameras.script->stopFails = c.stopFails;
        auto m = opened();
        recordFor(*m, 1s);
        kit::await(m->stopNow());
        // Both conditions are needed: calling an empty std::function throws, and after a failed
        // stop there may be no path to dereference.
        if (c.spoil && m->currentPath()) {
            c.spoil(*cameras.script, *m->currentPath());
            kit::await(m->sendNow());
        }
        EXPECT_EQ(m->step(), c.after) << c.name;
        EXPECT_EQ(said, QStringList{c.said}) << c.name;
        // A failed stop keeps the recorder open (0 closes), so the user can record again. A take
        // that is lost at send closes it (1), as a send that worked would.
        EXPECT_EQ(closes, c.closes) << c.name;
        EXPECT_TRUE(sent.isEmpty()) << c.name;
        EXPECT_TRUE(scratchFiles().isEmpty()) << c.name;
    }
}

TEST_F(NoteRecorderTest, LeavingAnyOtherWayDeletesTheTakeAndLetsTheCameraGo) {
    auto m = opened();
    recordFor(*m, 1s);
    kit::await(m->stopNow());
    const QString take = *m->currentPath();
    // Destroying the model stands for leaving the screen. The file is gone as soon as reset()
    // returns, while the camera is disposed of asynchronously and has to be polled for.
    m.reset();
    EXPECT_FALSE(QFile::exists(take));
    EXPECT_TRUE(kit::eventually([&] { return cameras.script->disposes == 1; }));
}

// The rows pin both ends and the middle. 1280 by 720 gives 320 with or without looks, and 150 by
// 260 gives 100 both ways. In between the looks cost height: at 400 by 500 the circle shrinks from
// 270 to 200.
TEST_F(NoteRecorderTest, TheCircleFitsTheSpaceLeftByTheLooks) {
    struct Row {
        double width, height;
        bool harness;
        int diameter;
    };
    const std::vector<Row> rows{{1280, 720, false, 320}, {1280, 720, true, 320},
                                {400, 500, false, 270},  {400, 500, true, 200},
                                {150, 260, false, 100},  {150, 260, true, 100}};
    for (const Row& r : rows) {
        // Filled before the model is made, and destroyed after it because it is declared first.
        // The other branch unsets the variable explicitly, so a value inherited from the
        // environment of the test run cannot switch the looks on.
        std::optional<kit::ScopedEnv> harness;
        if (r.harness)
            harness.emplace("VARNOK_TEST_HARNESS", "1");
        else
            harness.emplace("VARNOK_TEST_HARNESS", kit::unset);
        auto m = opened();
        EXPECT_EQ(m->looksOffered(), r.harness);
        EXPECT_EQ(m->diameter(r.width, r.height), r.diameter)
            << r.width << "x" << r.height << " looks " << r.harness;
    }
}

TEST_F(NoteRecorderTest, ALookIsPickedOnlyBeforeRecording) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    auto m = opened();
    EXPECT_EQ(m->lookKeys().size(), m->lookNames().size());
    EXPECT_EQ(m->lookNames().value(0), "Original");
    m->chooseLook("noir");
    EXPECT_EQ(m->lookKey(), "noir");
    // An unknown key is ignored and the earlier choice stands; it does not fall back to the
    // original look.
    m->chooseLook("not-a-look");
    EXPECT_EQ(m->lookKey(), "noir");
    recordFor(*m, 1s);
    m->chooseLook("warm");
    EXPECT_EQ(m->lookKey(), "noir") << "the look is fixed while recording";
    kit::await(m->stopNow());
    EXPECT_FALSE(m->burning()) << "with no video pipeline behind the channel the burn fails";
    // A burn that fails must not cost the user the take: there is still a path afterwards.
    EXPECT_TRUE(m->currentPath());
}

// The look burnt into real MP4 takes by the real video pipeline.
class NoteBurnTest : public NoteRecorderTest {
protected:
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", "1"};
    // A runtime folder of this test's own, so that its scratch folder holds only its outputs.
    kit::TempDir runtime;
    // Declared after runtime, whose path it uses, and before the members below, so the variable is
    // in place by the time the constructor installs the pipeline.
    kit::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().toUtf8()};
    NativeChannels channels;
    // Is built from channels, so it must come after it here and is destroyed before it.
    DeviceVideoTools tools{channels};

    NoteBurnTest() {
        // Leaves read, write and search to the owner alone (mode 0700), as the XDG rules demand of
        // a runtime folder.
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        installVideoPipeline(channels);
        // Hands out a reference to a member of this fixture, so it must not be called once the
        // test is over.
        MediaDevices::videoTools = [this]() -> DeviceVideoTools& { return tools; };
        // Long enough that the burn is still running when the test acts during it.
        kit::ClipSpec take;
        take.width = 480;
        take.height = 480;
        take.fps = 30;
        cameras.script->takeClip = take;
    }

    // The pipeline's outputs ("reel-…") in the app's scratch folder.
    static QStringList burnt() {
        const std::optional<QString> folder = mediaScratchFolder();
        // A scratch folder that cannot be had counts as holding no outputs, so the listing can be
        // taken before the pipeline has written anything.
        return folder ? QDir(*folder).entryList({QStringLiteral("reel-*")}, QDir::Files)
                      : QStringList();
    }

    // Returns a model in the middle of its burn. before is the listing taken ahead of the call; a
    // different listing shows that an output file exists. stop() is started and not awaited, so
    // control comes back while the burn is running. The limit of 60 s is generous because real
    // encoding does not follow the manual clock.
    std::unique_ptr<VideoNoteRecorderModel> burning(const QStringList& before) {
        auto m = opened();
        m->chooseLook(QStringLiteral("noir"));
        recordFor(*m, 6s);
        m->stop();
        EXPECT_TRUE(kit::eventually([&] { return m->burning() && burnt() != before; }, 60s))
            << "the filtered output is being written";
        return m;
    }
};

TEST_F(NoteBurnTest, TheLookIsBurntInAndTheFilteredTakeIsSent) {
    const QStringList before = burnt();
    auto m = burning(before);
    // The file the camera itself wrote. It serves to show that the model has moved on to another
    // file and that the unfiltered one was deleted.
    const QString take = cameras.script->recorded.value(0);
    ASSERT_TRUE(kit::eventually([&] { return !m->burning(); }, 60s));
    ASSERT_TRUE(m->currentPath());
    EXPECT_NE(*m->currentPath(), take) << "the filtered take replaces the camera's";
    EXPECT_FALSE(QFile::exists(take));
    EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();
    kit::await(m->sendNow());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_GT(sent[0].bytes.size(), 0);
    EXPECT_EQ(burnt(), before) << "nothing is left once sent";
}

TEST_F(NoteBurnTest, SendIsRefusedWhileBurningAndADiscardThenDeletesTheFilteredOutput) {
    const QStringList before = burnt();
    auto m = burning(before);
    EXPECT_FALSE(noteButtonEnabled(*m, "send"));
    m->send();
    // The send comes back while the burn is still going on, which shows that it is refused
    // outright and not queued until the filtered take is ready.
    kit::await(m->sendNow());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(m->burning());

    // Ready comes at once, but the burn cannot be cut short at that moment and ends later. Its
    // late output must then neither become the current take nor stay on disk.
    m->discard();
    EXPECT_EQ(m->step(), VideoNoteRecorderModel::Step::ready);
    ASSERT_TRUE(kit::eventually([&] { return !m->burning(); }, 60s));
    EXPECT_FALSE(m->currentPath());
    EXPECT_EQ(burnt(), before) << "the filtered output of a discarded take is removed";
    EXPECT_TRUE(scratchFiles().isEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

// An empty duration stands for a note that arrived without its length.
Attachment noteAttachment(std::optional<std::chrono::milliseconds> duration) {
    Attachment a;
    a.mediaId = kNoteMediaId;
    a.mime = QStringLiteral("video/mp4");
    a.kind = AttachmentKind::videoNote;
    a.duration = duration;
    return a;
}

class NoteViewTest : public testing::Test {
protected:
    kit::TempDir scratch;
    kit::FakeDevices devices{scratch.path()};
    int loads = 0;
    bool loadFails = false;

    // The loader counts a call before it can fail, so loads is the number of attempts and not of
    // successes.
    std::unique_ptr<VideoNoteModel> make(std::optional<std::chrono::milliseconds> duration) {
        auto loader = [this](Attachment) -> QCoro::Task<Bytes> {
            ++loads;
            if (loadFails)
                throw std::runtime_error("download");
            co_return Bytes("note-bytes");
        };
        return std::make_unique<VideoNoteModel>(loader, noteAttachment(duration));
    }
    // Also returns normally when the note cannot be loaded or opened: beginNow() does not throw
    // then, and the outcome is read from failed().
    std::unique_ptr<VideoNoteModel> shown(std::optional<std::chrono::milliseconds> duration) {
        auto m = make(duration);
        kit::await(m->beginNow());
        return m;
    }
};

TEST_F(NoteViewTest, OpensFromAPrivatePlaybackFileAndTakesItsLengthFromThePlayerWhenNeeded) {
    // With a length in the attachment the text is 0:03. Without one it is 0:02, which can only
    // come from the player once the file is open.
    const std::vector<std::pair<std::optional<std::chrono::milliseconds>, QString>> cases{
        {3000ms, "0:03"}, {std::nullopt, "0:02"}};
    for (const auto& [duration, time] : cases) {
        auto m = make(duration);
        // A new model counts as loading even before beginNow() is called.
        EXPECT_TRUE(m->loading());
        kit::await(m->beginNow());
        EXPECT_FALSE(m->loading());
        EXPECT_FALSE(m->failed());
        ASSERT_TRUE(m->playbackPath());
        EXPECT_TRUE(QFileInfo(*m->playbackPath()).fileName().endsWith(".mp4"));
        EXPECT_EQ(devices.noteLog->opened.last(), *m->playbackPath());
        EXPECT_EQ(m->timeText(), time);
        EXPECT_EQ(m->accessibleLabel(), "Play video message, " + time);
        EXPECT_TRUE(m->playIconShown());
        EXPECT_EQ(m->ringSize(), 208);
    }
}

TEST_F(NoteViewTest, ANoteThatCannotBeLoadedOrOpenedIsUnavailableForGood) {
    for (const bool openFails : {false, true}) {
        // Exactly one thing fails in each round: first the download, then the player's opening. In
        // the second round the bytes did arrive, so the empty folder also shows that no playback
        // file was left behind.
        loadFails = !openFails;
        devices.noteLog->openFails = openFails;
        auto m = shown(2000ms);
        EXPECT_TRUE(m->failed()) << openFails;
        EXPECT_FALSE(m->loading());
        EXPECT_EQ(m->unavailableText(), "No longer available");
        EXPECT_TRUE(QDir(scratch.path()).entryList(QDir::Files).isEmpty()) << openFails;
        // The log is shared by both rounds, so the count is compared with its value before the
        // tap. kit::spin() gives the tap a chance to act; without it the check could pass too
        // early.
        const int plays = devices.noteLog->plays;
        m->tap();
        kit::spin();
        EXPECT_EQ(devices.noteLog->plays, plays) << "a tap without a player does nothing";
    }
}

TEST_F(NoteViewTest, ATapTogglesAndANoteAtItsEndPlaysAgainFromTheStart) {
    auto m = shown(2000ms);
    m->tap();
    ASSERT_TRUE(kit::eventually([&] { return m->playing(); }));
    EXPECT_EQ(m->accessibleLabel(), "Pause video message");
    // 500 ms of 2000 ms gives a progress of 0.25. The time text now follows the position in whole
    // seconds, rounded down, hence 0:00.
    devices.notePlayer->at(500ms);
    EXPECT_DOUBLE_EQ(m->progress(), 0.25);
    EXPECT_EQ(m->timeText(), "0:00");
    m->tap();
    ASSERT_TRUE(kit::eventually([&] { return !m->playing(); }));
    // Puts the paused player at the very end. A plain resume would have nothing left to play, so
    // the tap must go back to 0.
    devices.notePlayer->at(2000ms);
    m->tap();
    ASSERT_TRUE(kit::eventually([&] { return m->playing(); }));
    EXPECT_EQ(devices.notePlayer->position(), 0ms);
}

TEST_F(NoteViewTest, GoingAwayLetsThePlayerAndItsFileGoAndTheNextShowStartsAfresh) {
    auto m = shown(2000ms);
    const QString file = *m->playbackPath();
    m->release();
    EXPECT_FALSE(QFile::exists(file));
    // A released model is back to loading, not failed, and that is why beginNow() may run again.
    // The second load shows that the bytes are not kept in between.
    EXPECT_TRUE(m->loading());
    EXPECT_TRUE(kit::eventually([&] { return devices.noteLog->disposes == 1; }));
    kit::await(m->beginNow());
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(m->failed());
}

} // namespace
