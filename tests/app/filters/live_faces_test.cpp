/*
 * Drives LiveFaces through a real ChannelFaceDetector whose far end is a fake on the same
 * NativeChannels, so calls and results cross the channel as they would with a native detector. A
 * test starts the tracker, feeds camera frames, lets the fake report face points and then looks at
 * the faces, the speed verdict and the calls the fake recorded. Time comes from a manual clock, so
 * the limits of 150 ms, 2 s and 4 s are checked to the millisecond without waiting.
 */
#include "filters/face_detector.h"
#include "filters/live_faces.h"
#include "kit/await.h"
#include "kit/face_fixture.h"
#include "kit/fake_face_detector.h"
#include "kit/manual_clock.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

// A 4 x 4 picture in three planes: 16 bytes in rows of 4, then two quarter-size planes of 4 bytes
// in rows of 2.
CameraFrame liveTestFrame(bool front = false) {
    CameraFrame frame;
    frame.planes = {
        {QByteArray(16, 'y'), 4, 1}, {QByteArray(4, 'u'), 2, 1}, {QByteArray(4, 'v'), 2, 1}};
    frame.width = 4;
    frame.height = 4;
    frame.rotation = 90;
    frame.front = front;
    return frame;
}

class LiveFacesTracking : public ::testing::Test {
protected:
    // The clock goes in before the tracker is built, so the tracker has no chance to read real
    // time. Some tests call TearDown and SetUp themselves to get a new tracker; the fake, the
    // clock and notices carry over.
    void SetUp() override {
        FaceDevices::setClock(&clock);
        tracker = std::make_unique<LiveFaces>(detector);
        QObject::connect(tracker.get(), &LiveFaces::changed, [this] { ++notices; });
    }
    // The tracker goes first, while the clock it uses is still installed.
    void TearDown() override {
        tracker.reset();
        FaceDevices::setClock(nullptr);
    }

    // A failed ASSERT leaves only this helper, not the calling test, which then runs on with a
    // tracker that never started.
    void startRunning() { ASSERT_TRUE(kit::await(tracker->start())); }
    void answer(double ms, int count = 1) {
        kit::await(fake.report(kit::uprightFacePoints(), count, ms));
    }
    int stops() const { return int(fake.calls.count(QStringLiteral("stop"))); }

    // Declaration order matters: fake and detector are built on channels, and the tracker on
    // detector. Members are destroyed in reverse, so each outlives what uses it.
    kit::ManualClock clock;
    NativeChannels channels;
    kit::FakeFaceDetector fake{channels};
    ChannelFaceDetector detector{channels};
    std::unique_ptr<LiveFaces> tracker;
    int notices = 0;
};

TEST_F(LiveFacesTracking, SpeedVerdictAfterTwoSecondsAtTwentyFourFramesASecond) {
    struct Case {
        double ms;
        bool slow;
    };
    // 41.6 ms is a rate just above 24, 41.7 just below.
    const Case cases[] = {{20, false}, {41.6, false}, {41.7, true}, {50, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        TearDown();
        SetUp();
        // SetUp does not rebuild the fake, so its call list and frame count from the previous case
        // have to be cleared here.
        fake.calls.clear();
        fake.frames = 0;
        startRunning();
        // Each round takes 20 + 80 = 100 ms, so after 20 rounds the clock stands at exactly 2 s.
        // Each frame is answered before the next, so none is held back.
        for (int i = 0; i < 20; ++i) {
            tracker->feed(liveTestFrame());
            clock.advance(20ms);
            answer(c.ms);
            clock.advance(80ms);
        }
        EXPECT_EQ(fake.frames, 20);
        EXPECT_FALSE(tracker->tooSlow()) << "no verdict before 2 s";
        const int before = notices;
        // The verdict falls inside feed: a slow one stops the detector and drops the faces before
        // this frame could go out, while a fast one lets it through as number 21.
        tracker->feed(liveTestFrame());
        EXPECT_EQ(tracker->tooSlow(), c.slow);
        EXPECT_EQ(stops(), c.slow ? 1 : 0);
        if (c.slow) {
            EXPECT_TRUE(tracker->faces().isEmpty());
            EXPECT_GT(notices, before);
            EXPECT_FALSE(tracker->running());
            EXPECT_EQ(fake.frames, 20) << "the judging frame is not sent";
        } else {
            EXPECT_EQ(tracker->faces().size(), 1);
            EXPECT_EQ(fake.frames, 21);
        }
    }
}

TEST_F(LiveFacesTracking, UnansweredFramesResendAfter150MsAndSilenceForFourSecondsIsSlow) {
    startRunning();
    tracker->feed(liveTestFrame());
    // The first frame went out at 0 ms. At 100 ms it is still unanswered and blocks the next; at
    // 150 ms it counts as lost and a new one is sent.
    clock.advance(100ms);
    tracker->feed(liveTestFrame());
    EXPECT_EQ(fake.frames, 1) << "a frame in flight holds the next back";
    clock.advance(50ms);
    tracker->feed(liveTestFrame());
    EXPECT_EQ(fake.frames, 2);
    // Results without a time give faces but no verdict.
    answer(0);
    EXPECT_EQ(tracker->faces().size(), 1);
    // The clock stands at 150 ms, so this makes 3999 ms and the next step exactly 4000. The
    // untimed answer did not restart the four seconds.
    clock.advance(3849ms);
    tracker->feed(liveTestFrame());
    EXPECT_FALSE(tracker->tooSlow());
    clock.advance(1ms);
    tracker->feed(liveTestFrame());
    EXPECT_TRUE(tracker->tooSlow());
    EXPECT_EQ(stops(), 1);
}

TEST_F(LiveFacesTracking, FrameFailureSendsTheNextAtOnceAndTheFrontFlagStaysHome) {
    startRunning();
    fake.failFrames = true;
    tracker->feed(liveTestFrame(true));
    // Only 10 ms pass, far less than the 150 ms wait for a lost frame, so the second send shows
    // that the failure itself freed the slot.
    clock.advance(10ms);
    tracker->feed(liveTestFrame(true));
    EXPECT_EQ(fake.frames, 2);
    QStringList keys;
    for (const auto& [key, value] : fake.lastFrame)
        keys.append(key);
    // Compares the whole key list in order. The front flag is missing because mirroring is done on
    // this side, after the results arrive.
    EXPECT_EQ(keys, QStringList({"planes", "width", "height", "rotation"}));
    const ChannelList* planes = fake.lastFrame.find("planes")->get<ChannelList>();
    ASSERT_TRUE(planes);
    ASSERT_EQ(planes->size(), 3u);
    EXPECT_EQ(*planes->at(0).get<ChannelMap>()->find("row"), ChannelValue(4));
    EXPECT_EQ(*fake.lastFrame.find("rotation"), ChannelValue(90));
}

TEST_F(LiveFacesTracking, ResultsAreMirroredForTheFrontCameraAndCutToThreeFaces) {
    startRunning();
    // The mirroring follows the frame that was fed: this front frame flips the result, and the
    // back frame further down leaves it at 0.7.
    tracker->feed(liveTestFrame(true));
    answer(10);
    ASSERT_EQ(tracker->faces().size(), 1);
    // The right cheek of the fixture sits at x 0.7; mirrored it is at 0.3.
    EXPECT_FLOAT_EQ(tracker->faces()[0].values()[454 * 2], 0.3f);

    // Faces travel back to back in one flat list of x, y pairs, with the count beside it. Point
    // 454 therefore has its x at index 454 × 2.
    std::vector<double> four;
    for (int i = 0; i < 4; ++i) {
        const std::vector<double> face = kit::uprightFacePoints();
        four.insert(four.end(), face.begin(), face.end());
    }
    tracker->feed(liveTestFrame(false));
    kit::await(fake.report(four, 4, 10));
    ASSERT_EQ(tracker->faces().size(), 3);
    EXPECT_FLOAT_EQ(tracker->faces()[0].values()[454 * 2], 0.7f);
}

TEST_F(LiveFacesTracking, MalformedCallbacksFailBackAndChangeNothing) {
    startRunning();
    tracker->feed(liveTestFrame());
    answer(10);
    const int before = notices;
    struct Case {
        const char* what;
        ChannelValue args;
        bool fails;
        int faces;
    };
    // Values of the wrong type throw back to the reporter and keep the face from the good answer.
    // Points as a plain list or a missing count are accepted as a result with no faces. The
    // throwing cases must come first, since they expect that one face to be there still.
    const Case cases[] = {
        {"no map", ChannelValue(3), true, 1},
        {"count as text", ChannelMap{{"points", kit::uprightFacePoints()}, {"count", "1"}}, true,
         1},
        {"ms as text",
         ChannelMap{{"points", kit::uprightFacePoints()}, {"count", 1}, {"ms", "fast"}}, true, 1},
        {"points as a plain list", ChannelMap{{"points", ChannelList{0.5, 0.5}}, {"count", 1}},
         false, 0},
        {"count missing", ChannelMap{{"points", kit::uprightFacePoints()}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fails) {
            EXPECT_ANY_THROW(kit::await(fake.report(c.args)));
            EXPECT_EQ(notices, before);
        } else {
            kit::await(fake.report(c.args));
        }
        EXPECT_EQ(tracker->faces().size(), c.faces);
    }
}

TEST_F(LiveFacesTracking, StartAnswersAndStopEndsTheResults) {
    struct Case {
        const char* what;
        ChannelValue answer;
        bool runs;
    };
    const Case cases[] = {
        {"true", true, true}, {"false", false, false}, {"null", ChannelValue(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        fake.startAnswer = c.answer;
        EXPECT_EQ(kit::await(tracker->start()), c.runs);
        EXPECT_EQ(tracker->running(), c.runs);
    }

    // Results after stop are ignored and the handler is gone.
    TearDown();
    SetUp();
    // The last case left a null answer in the fake, which would keep this tracker from starting.
    fake.startAnswer = true;
    startRunning();
    tracker->feed(liveTestFrame());
    answer(10);
    kit::await(tracker->stop());
    EXPECT_EQ(fake.calls.last(), QStringLiteral("stop"));
    // Stopping removed the result handler, so the report fails at the sender instead of being
    // dropped in silence.
    EXPECT_ANY_THROW(kit::await(fake.report(kit::uprightFacePoints(), 1, 10)));
    EXPECT_TRUE(tracker->faces().isEmpty());
}

TEST_F(LiveFacesTracking, NoDetectorMeansNoTrackingAndTooSlowNeverAsksAgain) {
    {
        // No fake is attached to these channels, so nobody answers. Start turns that into false,
        // while a single image detection throws.
        NativeChannels bare;
        ChannelFaceDetector nobody(bare);
        LiveFaces lonely(nobody);
        EXPECT_FALSE(kit::await(lonely.start()));
        EXPECT_ANY_THROW(kit::await(nobody.detectImage(QByteArray(16, 0), 2, 2)));
    }
    startRunning();
    tracker->feed(liveTestFrame());
    clock.advance(4s);
    tracker->feed(liveTestFrame());
    ASSERT_TRUE(tracker->tooSlow());
    // Emptied after the verdict, so the final check sees only what start and feed send from here
    // on, which must be nothing.
    fake.calls.clear();
    EXPECT_FALSE(kit::await(tracker->start()));
    tracker->feed(liveTestFrame());
    EXPECT_TRUE(fake.calls.isEmpty());
}

} // namespace
