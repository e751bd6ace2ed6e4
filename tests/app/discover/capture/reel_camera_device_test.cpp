// The reel camera wrapper over a generated camera: which lens opens, how refusals are told
// apart, recording with and without the frame stream, and the 4:2:0 planes handed on.
#include "discover/reel_camera.h"
#include "kit/await.h"
#include "kit/generated_camera.h"
#include "kit/manual_clock.h"

#include <QFileInfo>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

CameraInfo deviceCam(const char* id, LensFacing facing) {
    return {QString::fromLatin1(id), QString::fromLatin1(id), facing};
}

// The cameras use the clock by reference, so the clock comes first. The camera under test comes
// last and is destroyed before both.
struct DeviceRig {
    kit::ManualClock clock;
    kit::GeneratedCameras cameras{clock};
    DeviceReelCamera camera;
};

} // namespace

TEST(ReelCameraDevice, OpensTheLensFacingTheWantedWayElseTheFirst) {
    struct Case {
        QList<CameraInfo> listed;
        bool front;
        QString opened;
    };
    // A lens facing the wanted way wins wherever it stands in the list: "selfie" is second in the
    // middle cases. With no match, or with an unknown facing, the first listed camera opens, so a
    // device with one camera works either way.
    const std::vector<Case> cases{
        {{deviceCam("selfie", LensFacing::front)}, false, "selfie"},
        {{deviceCam("rear", LensFacing::back), deviceCam("selfie", LensFacing::front)},
         true,
         "selfie"},
        {{deviceCam("rear", LensFacing::back), deviceCam("selfie", LensFacing::front)},
         false,
         "rear"},
        {{deviceCam("usb", LensFacing::unknown)}, true, "usb"},
    };
    for (const Case& c : cases) {
        DeviceRig rig;
        rig.cameras.script->cameras = c.listed;
        kit::await(rig.camera.open(c.front));
        EXPECT_EQ(rig.cameras.script->openedId, c.opened);
        EXPECT_EQ(rig.camera.count(), c.listed.size());
        // The preset and the sound do not depend on which lens was chosen.
        EXPECT_EQ(rig.cameras.script->preset, CameraPreset::high);
        EXPECT_TRUE(rig.cameras.script->sound);
    }
}

TEST(ReelCameraDevice, NoListedCameraIsAStateErrorNotARefusal) {
    DeviceRig rig;
    rig.cameras.script->cameras.clear();
    // The handler for a refusal stands before the general one, so that a refusal cannot be
    // reported as a plain camera error.
    try {
        kit::await(rig.camera.open(false));
        FAIL() << "opened without a camera";
    } catch (const CameraDenied&) {
        FAIL() << "no camera was taken for a refusal";
    } catch (const CameraError& e) {
        EXPECT_STREQ(e.what(), "no camera");
    }
    EXPECT_EQ(rig.camera.count(), 0);
}

TEST(ReelCameraDevice, OnlyThePermissionCodesBecomeCameraDenied) {
    // Codes are matched whole: one extra letter, as in "CameraAccessDeniedX", or an empty code
    // makes it an ordinary error.
    const std::vector<std::pair<std::string, bool>> cases{
        {"CameraAccessDenied", true},
        {"CameraAccessDeniedWithoutPrompt", true},
        {"CameraAccessRestricted", true},
        {"AudioAccessDenied", true},
        {"AudioAccessDeniedWithoutPrompt", true},
        {"AudioAccessRestricted", true},
        {"cameraPermission", true},
        {"CameraAccessDeniedX", false},
        {"", false},
        {"CameraBusy", false},
    };
    for (const auto& [code, denied] : cases) {
        DeviceRig rig;
        rig.cameras.script->openFails = QStringLiteral("refused");
        rig.cameras.script->openCode = code;
        bool sawDenied = false;
        // Starts as a code that no case uses. With an empty start, the empty-code case would pass
        // even if nothing had been thrown.
        std::string passedCode = "-";
        try {
            kit::await(rig.camera.open(false));
        } catch (const CameraDenied&) {
            sawDenied = true;
        } catch (const CameraError& e) {
            passedCode = e.code();
        }
        EXPECT_EQ(sawDenied, denied) << code;
        if (!denied) {
            EXPECT_EQ(passedCode, code) << "other failures pass unchanged";
        }
        // After either kind of failure the wrapper must count as closed.
        EXPECT_FALSE(rig.camera.isOpen()) << code;
    }
}

TEST(ReelCameraDevice, AspectIsNineSixteenthsWithoutACameraAndTheShownRatioWithOne) {
    DeviceRig rig;
    EXPECT_DOUBLE_EQ(rig.camera.aspect(), 0.5625);
    // 720 / 1280 is also 0.5625, so this step alone could not tell the real ratio from the
    // default. The 640 by 480 step below does, giving about 1.33.
    rig.cameras.script->frameSize = {720, 1280};
    kit::await(rig.camera.open(false));
    EXPECT_DOUBLE_EQ(rig.camera.aspect(), 0.5625);
    rig.cameras.script->frameSize = {640, 480};
    // The new size is only seen once a frame with it arrives, so a frame has to be sent before the
    // check.
    rig.cameras.last->pump();
    EXPECT_DOUBLE_EQ(rig.camera.aspect(), 640.0 / 480.0);
    kit::await(rig.camera.dispose());
    EXPECT_DOUBLE_EQ(rig.camera.aspect(), 0.5625);
    EXPECT_FALSE(rig.camera.isOpen());
}

TEST(ReelCameraDevice, FramesReachTheSinkAndARecordingRefusingThemStillRecords) {
    DeviceRig rig;
    // Makes the scripted camera refuse to record while it delivers frames. The wrapper then has to
    // record without them, which recordedWithFrames shows below.
    rig.cameras.script->noFramesWhileRecording = true;
    kit::await(rig.camera.open(true));
    int frames = 0;
    bool front = false;
    kit::await(rig.camera.startFrames([&](const CameraFrame& f) {
        ++frames;
        front = f.front;
    }));
    ASSERT_TRUE(rig.camera.streaming());
    rig.cameras.last->pump();
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(front);

    kit::await(rig.camera.start());
    ASSERT_EQ(rig.cameras.script->recorded.size(), 1);
    EXPECT_FALSE(rig.cameras.script->recordedWithFrames);
    EXPECT_TRUE(QFileInfo(rig.cameras.script->recorded[0]).fileName().startsWith("camera-"));

    // Time moves only by hand here, so this is what gives the take its length.
    rig.clock.advance(1500ms);
    const QString take = kit::await(rig.camera.stop());
    EXPECT_EQ(take, rig.cameras.script->recorded[0]);
    EXPECT_TRUE(QFileInfo(take).size() > 0);
    // The end of the take restarts the stream.
    EXPECT_TRUE(rig.camera.streaming());
    EXPECT_TRUE(rig.cameras.last->tapping());
    // A second count proves that the original sink is connected again, not just that the stream is
    // marked as running.
    rig.cameras.last->pump();
    EXPECT_EQ(frames, 2);

    kit::await(rig.camera.stopFrames());
    EXPECT_FALSE(rig.camera.streaming());
    rig.cameras.last->pump();
    EXPECT_EQ(frames, 2);
    // A finished take belongs to the caller, so the test removes it.
    QFile::remove(take);
}

TEST(ReelCameraDevice, RecordingKeepsTheFramesWhereTheCameraCanDoBoth) {
    DeviceRig rig;
    kit::await(rig.camera.open(false));
    int frames = 0;
    kit::await(rig.camera.startFrames([&](const CameraFrame&) { ++frames; }));
    kit::await(rig.camera.start());
    // This camera has no such limit, so the stream is not dropped for the recording, and the frame
    // sent below still reaches the sink.
    EXPECT_TRUE(rig.cameras.script->recordedWithFrames);
    rig.cameras.last->pump();
    EXPECT_EQ(frames, 1);
    // Ends the take as well, so no file has to be removed here.
    kit::await(rig.camera.dispose());
}

TEST(ReelCameraDevice, DisposingDuringATakeLeavesNoFile) {
    DeviceRig rig;
    kit::await(rig.camera.open(false));
    kit::await(rig.camera.start());
    ASSERT_EQ(rig.cameras.script->recorded.size(), 1);
    // Noted before disposal, so that its absence can be checked afterwards.
    const QString take = rig.cameras.script->recorded[0];
    rig.clock.advance(800ms);
    kit::await(rig.camera.dispose());
    EXPECT_FALSE(QFileInfo::exists(take));
    EXPECT_EQ(rig.cameras.script->disposes, 1);
    // There is no take left to hand over, and the call reports that as an error, not as an empty
    // path.
    EXPECT_THROW(kit::await(rig.camera.stop()), CameraError);
}

namespace {

// Fills a frame with one colour in the layout of the given format. Width and height must be even,
// because colour values are shared between neighbouring pixels. Rows are reached through
// bytesPerLine, since a row in memory may be longer than the picture is wide.
QVideoFrame solidFrame(QVideoFrameFormat::PixelFormat format, QSize size, uchar y, uchar u,
                       uchar v) {
    QVideoFrame frame(QVideoFrameFormat(size, format));
    frame.map(QVideoFrame::WriteOnly);
    const int w = size.width(), h = size.height();
    for (int row = 0; row < h; ++row) {
        uchar* line = frame.bits(0) + row * frame.bytesPerLine(0);
        if (format == QVideoFrameFormat::Format_YUYV) {
            // Two pixels share four bytes in the order Y, U, Y, V: x = 0 fills bytes 0 to 3 and x
            // = 2 fills bytes 4 to 7. The colour is complete after this, so the second loop writes
            // nothing for this format.
            for (int x = 0; x < w; x += 2) {
                line[2 * x] = y;
                line[2 * x + 1] = u;
                line[2 * x + 2] = y;
                line[2 * x + 3] = v;
            }
        } else {
            std::memset(line, y, size_t(w));
        }
    }
    // The colour planes have half the width and height, so 64 by 48 becomes 32 by 24. NV12 keeps U
    // and V in turns in one plane, while YUV420P has a plane for each.
    for (int row = 0; row < h / 2; ++row) {
        if (format == QVideoFrameFormat::Format_NV12) {
            uchar* line = frame.bits(1) + row * frame.bytesPerLine(1);
            for (int x = 0; x < w / 2; ++x) {
                line[2 * x] = u;
                line[2 * x + 1] = v;
            }
        } else if (format == QVideoFrameFormat::Format_YUV420P) {
            std::memset(frame.bits(1) + row * frame.bytesPerLine(1), u, size_t(w / 2));
            std::memset(frame.bits(2) + row * frame.bytesPerLine(2), v, size_t(w / 2));
        }
    }
    // Writing has to be finished before the frame is handed on, so that the receiver can map it
    // for reading.
    frame.unmap();
    return frame;
}

} // namespace

TEST(ReelCameraDevice, FramesOfEveryCameraFormatBecomeYuv420Planes) {
    const QSize size(64, 48);
    for (const auto format : {QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_NV12,
                              QVideoFrameFormat::Format_YUYV}) {
        // The three values differ, so planes that came out swapped, U for V for example, would
        // fail the checks below.
        const CameraFrame f =
            DeviceReelCamera::frame(solidFrame(format, size, 120, 60, 200), 90, true);
        SCOPED_TRACE(int(format));
        EXPECT_EQ(f.width, 64);
        EXPECT_EQ(f.height, 48);
        EXPECT_EQ(f.rotation, 90);
        EXPECT_TRUE(f.front);
        ASSERT_EQ(f.planes.size(), 3);
        // The row length equals the width, so any padding in the source frame has been removed.
        EXPECT_EQ(f.planes[0].row, 64);
        EXPECT_EQ(f.planes[0].bytes.size(), 64 * 48);
        for (int p : {1, 2}) {
            EXPECT_EQ(f.planes[p].row, 32);
            EXPECT_EQ(f.planes[p].bytes.size(), 32 * 24);
            // A step of 1 means each colour value follows the last directly, so NV12's interleaved
            // pairs must have been split.
            EXPECT_EQ(f.planes[p].pixel, 1);
        }
        EXPECT_EQ(uchar(f.planes[0].bytes[100]), 120);
        EXPECT_EQ(uchar(f.planes[1].bytes[100]), 60);
        EXPECT_EQ(uchar(f.planes[2].bytes[100]), 200);
    }
}

TEST(ReelCameraDevice, AnRgbFrameIsConvertedToPlanesOfItsColour) {
    // White has the same bytes in each channel, so the expected result does not depend on channel
    // order.
    QVideoFrame frame(QVideoFrameFormat(QSize(32, 16), QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int row = 0; row < 16; ++row) {
        auto* line = reinterpret_cast<quint32*>(frame.bits(0) + row * frame.bytesPerLine(0));
        for (int x = 0; x < 32; ++x)
            line[x] = 0xFFFFFFFFu; // white
    }
    frame.unmap();
    const CameraFrame f = DeviceReelCamera::frame(frame, 0, false);
    ASSERT_EQ(f.planes.size(), 3);
    EXPECT_EQ(f.planes[1].bytes.size(), 16 * 8);
    // In video range, white has a brightness of 235 rather than 255, and a colour without tint
    // sits at 128 in both other planes. The margin of 2 allows for rounding in the conversion.
    EXPECT_NEAR(uchar(f.planes[0].bytes[0]), 235, 2);
    EXPECT_NEAR(uchar(f.planes[1].bytes[0]), 128, 2);
    EXPECT_NEAR(uchar(f.planes[2].bytes[0]), 128, 2);
}
