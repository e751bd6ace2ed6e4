// The GStreamer side of the video channel on generated clips: lengths, sizes, the joins of a
// compose with their sound, the effects stage, still frames and the failures callers see.
#include "kit/await.h"
#include "kit/face_fixture.h"
#include "kit/fake_face_detector.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "kit/test_clip.h"
#include "media/private_temp.h"
#include "media/video_pipeline/gst_media.h"
#include "media/video_pipeline/video_pipeline.h"
#include "platform/native_channels.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The tests reach the pipeline by method name and argument map over the fixture's own channels,
// and call videopipe directly to measure lengths and sound. The folder is declared before the
// environment setting, whose initialiser takes its path from it.
struct Pipe : ::testing::Test {
    kit::TempDir dir;
    // Keeps the scratch folder inside the test's own folder, where the last test looks for it
    // under "run".
    kit::ScopedEnv runtime{"XDG_RUNTIME_DIR", QFile::encodeName(dir.path("run"))};
    NativeChannels channels;

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(dir.path("run")));
        installVideoPipeline(channels);
    }
    QString clip(const QString& name, const kit::ClipSpec& spec) {
        const QString path = dir.path(name);
        kit::writeTestClip(path, spec);
        return path;
    }
    ChannelValue call(const QString& method, ChannelMap args) {
        return kit::await(channels.invoke("tambrisol/video", method, std::move(args)),
                          std::chrono::seconds(60));
    }
    // Gives the error code a caller would see. A call that succeeds gives "no failure", which
    // equals none of the expected codes, so the comparison fails with a readable text.
    QString failureOf(const QString& method, ChannelMap args) {
        try {
            call(method, std::move(args));
        } catch (const ChannelError& e) {
            return e.code();
        }
        return "no failure";
    }
    // The check for the bytes cannot be an ASSERT, since the method returns a value. A missing
    // picture becomes a null image instead, which colourIs reports as "no picture".
    QImage frameAt(const QString& path, int64_t ms, int shortSide = 720) {
        const ChannelValue v = call("frame", {{"path", path}, {"ms", ms}, {"short", shortSide}});
        const QByteArray* jpeg = v.get<QByteArray>();
        EXPECT_TRUE(jpeg);
        return jpeg ? QImage::fromData(*jpeg, "JPEG") : QImage();
    }
    int64_t lengthOf(const QString& path) {
        // The deadline is a point in time and not a span, so it is worked out anew for each call.
        return videopipe::discover(path,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(30))
            .durationMs;
    }
};

// Near enough to the colour for a JPEG of an H.264 picture.
bool near(QColor c, int r, int g, int b, int tolerance = 40) {
    // The limit is inclusive and holds for each channel by itself: with 40, a 215 still passes for
    // 255 and a 214 does not.
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

::testing::AssertionResult colourIs(const QImage& image, QPoint at, int r, int g, int b) {
    if (image.isNull())
        return ::testing::AssertionFailure() << "no picture";
    const QColor c = image.pixelColor(at);
    if (near(c, r, g, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel " << c.red() << "," << c.green() << "," << c.blue();
}

QPoint middle(const QImage& image) {
    return QPoint(image.width() / 2, image.height() / 2);
}

// Root mean square of 16-bit samples.
double rms(const QByteArray& samples) {
    // Both channels of a stereo stretch are counted together, as the samples are simply read in a
    // row.
    const auto* s = reinterpret_cast<const int16_t*>(samples.constData());
    const qsizetype n = samples.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    // Without samples the division would be 0 / 0, so the answer is set to 0.
    return n ? std::sqrt(sum / n) : 0;
}

// One picture at 30 a second lasts 33.3 ms, rounded up so that a length that is off by a single
// picture passes.
constexpr int64_t kOneFrameMs = 34;

// One entry of a compose call's "clips".
ChannelValue spanOf(const QString& path, int64_t startMs, int64_t endMs) {
    return ChannelMap{{"path", path}, {"startMs", startMs}, {"endMs", endMs}};
}

TEST_F(Pipe, ProbeGivesTheLengthAndACoverOfTheClipsPicture) {
    const QString red = clip("red.mp4", {2000, 360, 640, 30, "red", 0});
    // The source names a file that need not exist: the length and the cover come from the path.
    const ChannelValue v = call("probe", {{"path", red}, {"source", "/elsewhere.mov"}});
    // A reference into v, which therefore has to outlive it.
    const ChannelMap& m = *v.get<ChannelMap>();
    const int64_t ms = *m.find("durationMs")->get<int64_t>();
    EXPECT_NEAR(double(ms), 2000.0, double(kOneFrameMs));
    const QImage cover = QImage::fromData(*m.find("cover")->get<QByteArray>(), "JPEG");
    EXPECT_EQ(cover.size(), QSize(360, 640));
    EXPECT_TRUE(colourIs(cover, middle(cover), 255, 0, 0));
}

TEST_F(Pipe, PrepareScalesCutsAndWritesH264AndAacWithTheHeaderFirst) {
    const QString wide = clip("wide.mp4", {3000, 1280, 720, 30, "blue", 440});
    const QString out = dir.path("out.mp4");
    // The short side goes from 720 to 360, so 1280 x 720 becomes 640 x 360, and the 3,000 ms are
    // cut to 2,000.
    call("prepare", {{"input", wide}, {"output", out}, {"short", 360}, {"maxMs", 2000}});
    EXPECT_NEAR(double(lengthOf(out)), 2000.0, double(kOneFrameMs));
    // The frame call allows a short side of 720, so this size is the file's own: a smaller picture
    // is not enlarged.
    EXPECT_EQ(frameAt(out, 500).size(), QSize(640, 360));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The sample entry names of H.264 and AAC, looked for in the raw bytes.
    EXPECT_TRUE(bytes.contains("avc1"));
    EXPECT_TRUE(bytes.contains("mp4a"));
    // A missing "moov" would give -1, which is below any position and would pass the next check.
    ASSERT_GE(bytes.indexOf("moov"), 0);
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
    EXPECT_FALSE(QFile::exists(out + ".part"));
}

TEST_F(Pipe, AVideoWithoutSoundGetsASilentTrack) {
    // With std::nullopt the clip has no audio track at all, which the first discover confirms
    // before the second finds one in the output.
    const QString mute = clip("mute.mp4", {1000, 360, 640, 30, "white", std::nullopt});
    const QString out = dir.path("out.mp4");
    call("prepare", {{"input", mute}, {"output", out}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    EXPECT_FALSE(videopipe::discover(mute, deadline).hasAudio);
    EXPECT_TRUE(videopipe::discover(out, deadline).hasAudio);
}

TEST_F(Pipe, ComposeJoinsTrimmedClipsWithTheirSoundInPlace) {
    const QString red = clip("red.mp4", {2000, 360, 640, 30, "red", 440});
    const QString blue = clip("blue.mp4", {1000, 360, 640, 30, "blue", 0});
    const QString out = dir.path("out.mp4");
    // Each span gives 1,000 ms, so the join lies at 1,000 ms and the total is 2,000. The frames at
    // 400 and 1,400 ms are well inside their clips.
    call("compose", {{"clips", ChannelList{spanOf(red, 500, 1500), spanOf(blue, 0, 1000)}},
                     {"output", out},
                     {"short", 720},
                     {"maxMs", 60000}});
    EXPECT_NEAR(double(lengthOf(out)), 2000.0, double(kOneFrameMs));
    const QImage early = frameAt(out, 400);
    EXPECT_TRUE(colourIs(early, middle(early), 255, 0, 0));
    const QImage late = frameAt(out, 1400);
    EXPECT_TRUE(colourIs(late, middle(late), 0, 0, 255));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const int64_t half = 48000 * 8 / 10; // 0.8 s of stereo frames, away from the join
    // The tone belongs to the first clip and the second is silent. The stretches run from 100 to
    // 900 ms and from 1,100 to 1,900 ms, so sound placed on the wrong side of the join fails one
    // of the two checks.
    EXPECT_GT(rms(videopipe::readAudio(out, 100, half, deadline)), 1000.0);
    EXPECT_LT(rms(videopipe::readAudio(out, 1100, half, deadline)), 50.0);
}

// The largest jump between neighbouring samples of the left channel, against the largest sample:
// a 440 Hz tone moves by at most 2 pi 440 / 48,000 of its height from one sample to the next,
// while a dropped or doubled stretch jumps much further.
double largestStep(const QByteArray& samples) {
    const auto* s = reinterpret_cast<const int16_t*>(samples.constData());
    // A stereo frame is two 16-bit samples, 4 bytes, so the left channel sits at the even indices.
    const qsizetype frames = samples.size() / 4;
    // Starts at 1 so that pure silence does not divide by zero.
    int peak = 1;
    int step = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        peak = std::max(peak, std::abs(int(s[2 * i])));
        if (i > 0)
            step = std::max(step, std::abs(int(s[2 * i]) - int(s[2 * i - 2])));
    }
    return double(step) / peak;
}

TEST_F(Pipe, TheSoundOfJoinedStretchesRunsOnWithoutGaps) {
    const QString tone = clip("tone.mp4", {3000, 360, 640, 30, "red", 440});
    const QString out = dir.path("out.mp4");
    // The second stretch starts where the first ends, so the tone goes on in phase.
    call("compose", {{"clips", ChannelList{spanOf(tone, 0, 1000), spanOf(tone, 1000, 2500)}},
                     {"output", out}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // 105,600 frames are 2.2 s, from 100 to 2,300 ms, so the join at 1,000 ms is inside the
    // stretch.
    const QByteArray sound = videopipe::readAudio(out, 100, 48000 * 22 / 10, deadline);
    // Needed beside the step check: silence has no steps and would pass that one alone.
    EXPECT_GT(rms(sound), 1000.0);
    // The tone's own step is at most about 0.058 of its height, so 0.12 leaves about twofold room
    // for the encoding and still catches a break.
    EXPECT_LT(largestStep(sound), 0.12);
    // The reader gives the source's own samples without gaps too.
    EXPECT_LT(largestStep(videopipe::readAudio(tone, 100, 48000 * 2, deadline)), 0.12);
}

TEST_F(Pipe, AClipOfAnotherShapeIsFittedWithBlackBars) {
    const QString tall = clip("tall.mp4", {1000, 360, 640, 30, "red", 0});
    const QString wide = clip("wide.mp4", {1000, 640, 360, 30, "blue", 0});
    const QString out = dir.path("out.mp4");
    call("compose",
         {{"clips", ChannelList{spanOf(tall, 0, 1000), spanOf(wide, 0, 1000)}}, {"output", out}});
    const QImage second = frameAt(out, 1500);
    // The first clip sets the shape of the whole output. The 640 x 360 clip is scaled to 360 wide
    // and about 202 high, which leaves bars of about 219 rows above and below, so row 20 is black.
    ASSERT_EQ(second.size(), QSize(360, 640));
    EXPECT_TRUE(colourIs(second, middle(second), 0, 0, 255));
    EXPECT_TRUE(colourIs(second, QPoint(180, 20), 0, 0, 0));
}

TEST_F(Pipe, ComposeCutsAtMaxAndSkipsEmptyStretches) {
    const QString red = clip("red.mp4", {2000, 360, 640, 30, "red", 0});
    const QString out = dir.path("out.mp4");
    // An empty stretch, and one that begins after the 2,000 ms clip has ended. They stand before
    // and after the good one, so both ends of the list are covered.
    const ChannelMap skipped{{"path", red}, {"startMs", 900}, {"endMs", 900}};
    const ChannelMap pastEnd{{"path", red}, {"startMs", 5000}, {"endMs", 6000}};
    call("compose", {{"clips", ChannelList{skipped, spanOf(red, 0, 2000), pastEnd}},
                     {"output", out},
                     {"maxMs", 1000}});
    EXPECT_NEAR(double(lengthOf(out)), 1000.0, double(kOneFrameMs));
    // With nothing left to join the call fails instead of writing an empty file, just as it does
    // for an empty list.
    EXPECT_EQ(
        failureOf("compose", {{"clips", ChannelList{skipped, pastEnd}}, {"output", out + "2"}}),
        "no_clips");
    EXPECT_EQ(failureOf("compose", {{"clips", ChannelList{}}, {"output", out + "3"}}), "no_clips");
    EXPECT_FALSE(QFile::exists(out + "2.part"));
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(Pipe, EffectsAreBurntIntoEveryFrame) {
    // Called grey but filled with white, so every channel starts at 255 and the expected colours
    // follow by simple arithmetic.
    const QString grey = clip("grey.mp4", {1000, 360, 640, 30, "white", 0});
    // A 2-level table sending every colour to green.
    QByteArray green;
    // Two levels for each of three channels make 8 entries of 4 bytes. The length is passed
    // because the entry starts with a zero byte, which would otherwise end the string.
    for (int i = 0; i < 8; ++i)
        green.append("\x00\xFF\x00\xFF", 4);
    QImage square(360, 640, QImage::Format_RGBA8888);
    square.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so it has let go of the image
    // before pngOf reads it. Alpha 128 over white leaves red and green at about 127 and blue at
    // 255.
    QPainter(&square).fillRect(QRect(0, 0, 100, 100), QColor(0, 0, 255, 128));
    struct Case {
        const char* name;
        ChannelMap effects;
        QPoint at;
        int r, g, b;
    };
    // The matrix has three rows of four numbers, one row for each output channel: 0.5 in the first
    // takes red from 255 to about 128.
    const Case cases[] = {
        {"table", {{"lut", ChannelMap{{"size", 2}, {"data", green}}}}, {180, 320}, 0, 255, 0},
        {"matrix halves red and keeps the rest",
         {{"matrix", ChannelList{0.5, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0}}},
         {180, 320},
         128,
         255,
         255},
        {"half-transparent overlay", {{"overlay", pngOf(square)}}, {50, 50}, 128, 128, 255},
        {"failing face effects are left out, the table still applies",
         {{"lut", ChannelMap{{"size", 2}, {"data", green}}}, {"face", ChannelMap{{"eyes", 0.1}}}},
         {180, 320},
         0,
         255,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the array is the case's index, which gives each case its
        // own output file.
        const QString out = dir.path(QString("fx-%1.mp4").arg(&c - cases));
        call("prepare", {{"input", grey}, {"output", out}, {"effects", c.effects}});
        const QImage frame = frameAt(out, 500);
        EXPECT_TRUE(colourIs(frame, c.at, c.r, c.g, c.b));
    }
    // A matrix of the wrong length is refused, whereas a face effect that fails is only left out.
    EXPECT_EQ(failureOf("prepare", {{"input", grey},
                                    {"output", dir.path("bad.mp4")},
                                    {"effects", ChannelMap{{"matrix", ChannelList{1.0}}}}}),
              "bad_arguments");
}

TEST_F(Pipe, FaceStickersSitOnTheFacesTheDetectorFindsOnEveryThirdPicture) {
    const QString grey = clip("grey.mp4", {1000, 360, 640, 30, "white", 0});
    // The fake sits on the process-wide channels and not on the fixture's own set.
    kit::FakeFaceDetector detector(NativeChannels::instance());
    detector.imageFaces = {kit::uprightFacePoints()};
    QImage red(100, 50, QImage::Format_RGBA8888);
    red.fill(Qt::red);
    // The width counts in eye distances: 2.0 x 72 px is 144 px, and the 100 x 50 picture keeps its
    // shape at 72 px high. It covers x 108 to 252 and y 220 to 292, so the points tested below lie
    // inside it, under it and to its left.
    const ChannelMap sticker{{"png", pngOf(red)}, {"dx", 0.0}, {"dy", 0.0}, {"width", 2.0}};
    const QString out = dir.path("faces.mp4");
    call("prepare",
         {{"input", grey},
          {"output", out},
          {"effects",
           ChannelMap{{"face", ChannelMap{{"eyes", 0.0}, {"slim", 0.0}, {"sticker", sticker}}}}}});
    // Eyes 72 px apart at y 256: the sticker is 144 x 72 around their midpoint.
    const QImage frame = frameAt(out, 500);
    EXPECT_TRUE(colourIs(frame, {180, 256}, 255, 0, 0));
    EXPECT_TRUE(colourIs(frame, {180, 500}, 255, 255, 255));
    EXPECT_TRUE(colourIs(frame, {60, 256}, 255, 255, 255));
    // 1,000 ms at 30 pictures a second are 30 pictures, and every third one makes 10 calls.
    EXPECT_EQ(detector.calls.count("image"), 10);
    EXPECT_EQ(detector.imageWidth, 360);
    EXPECT_EQ(
        failureOf("prepare",
                  {{"input", grey},
                   {"output", dir.path("bad.mp4")},
                   {"effects",
                    ChannelMap{
                        {"face", ChannelMap{{"sticker", ChannelMap{{"png", "not a picture"}}}}}}}}),
        "bad_arguments");
}

// The clip with its track matrix set to a quarter turn, as a phone held upright writes it.
void turnQuarter(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Finds the type field of the first track header; the offsets below count from there.
    const qsizetype at = bytes.indexOf("tkhd");
    ASSERT_GE(at, 0);
    ASSERT_EQ(bytes[at + 4], 0); // version 0: five 4-byte fields before the matrix's neighbours
    // 4 bytes of type and 4 of version and flags, the five fields, then 8 and 8 more bytes: the
    // matrix starts 44 bytes after the type.
    const qsizetype matrix = at + 8 + 20 + 8 + 8;
    // Fixed-point numbers: 0x10000 is 1 and 0xFFFF0000 is -1, while the last entry has 30 fraction
    // bits, so 0x40000000 is 1. Together they turn the picture clockwise, which brings the left
    // side to the top.
    const uint32_t quarter[9] = {0, 0x10000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000};
    // Highest byte first, as MP4 stores numbers: 0x10000 is written as 0, 1, 0, 0.
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[matrix + i * 4 + b] = char(quarter[i] >> (24 - 8 * b));
    // The length does not change, so writing over the old bytes keeps every offset in the file
    // valid.
    f.seek(0);
    f.write(bytes);
}

TEST_F(Pipe, ATurnedClipComesOutUprightWhereverItGoes) {
    // Red on the left half of a wide picture: after the quarter turn it is the top half.
    const QString wide = clip("wide.mp4", {1000, 640, 360, 30, "red", 0});
    const QString blue = clip("blue.mp4", {1000, 640, 360, 30, "blue", 0});
    QImage half(640, 360, QImage::Format_RGBA8888);
    half.fill(Qt::transparent);
    QPainter(&half).fillRect(QRect(320, 0, 320, 360), QColor(0, 0, 255));
    const QString turned = dir.path("turned.mp4");
    // The two colours have to be burnt in before the turn, which changes only the header and
    // leaves the stored pictures wide.
    call("prepare",
         {{"input", wide}, {"output", turned}, {"effects", ChannelMap{{"overlay", pngOf(half)}}}});
    turnQuarter(turned);
    const QString plain = dir.path("plain.mp4");
    call("prepare", {{"input", turned}, {"output", plain}});
    const QString joined = dir.path("joined.mp4");
    call("compose", {{"clips", ChannelList{spanOf(turned, 0, 1000), spanOf(blue, 0, 1000)}},
                     {"output", joined}});
    const ChannelValue probed = call("probe", {{"path", turned}});
    struct Case {
        const char* name;
        QImage picture;
    };
    const Case cases[] = {
        {"still frame", frameAt(turned, 500)},
        {"cover",
         QImage::fromData(*probed.get<ChannelMap>()->find("cover")->get<QByteArray>(), "JPEG")},
        {"prepared", frameAt(plain, 500)},
        {"composed", frameAt(joined, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.picture.size(), QSize(360, 640));
        // Rows 160 and 480 are the middles of the upper and lower halves. A turn the wrong way
        // would swap the colours, and no turn at all would already fail the size check.
        EXPECT_TRUE(colourIs(c.picture, {180, 160}, 255, 0, 0));
        EXPECT_TRUE(colourIs(c.picture, {180, 480}, 0, 0, 255));
    }
    // The unturned clip after it is fitted into the upright frame.
    const QImage second = frameAt(joined, 1500);
    EXPECT_TRUE(colourIs(second, middle(second), 0, 0, 255));
    EXPECT_TRUE(colourIs(second, {180, 20}, 0, 0, 0));
}

TEST_F(Pipe, FramesAreTakenWithinTheFileAndScaledDown) {
    const QString red = clip("red.mp4", {1000, 360, 640, 30, "red", 0});
    // 5,000 lies past the end of the 1,000 ms clip and -5 before its start; both still give a
    // picture.
    const int64_t positions[] = {0, 500, 5000, -5};
    for (int64_t ms : positions) {
        SCOPED_TRACE(ms);
        const QImage f = frameAt(red, ms);
        EXPECT_EQ(f.size(), QSize(360, 640));
        EXPECT_TRUE(colourIs(f, middle(f), 255, 0, 0));
    }
    // 640 x 240 / 360 is 426.7, and the height comes out as 426.
    EXPECT_EQ(frameAt(red, 0, 240).size(), QSize(240, 426));
}

TEST_F(Pipe, UnreadableInputsFailBeforeTheWatchdog) {
    dir.write("notes.txt", "not a video at all");
    const QString red = clip("red.mp4", {1000, 360, 640, 30, "red", 0});
    // Our own output carries its index first; the test clip at its end.
    const QString indexFirst = dir.path("first.mp4");
    call("prepare", {{"input", red}, {"output", indexFirst}});
    // Keeps the leading share of a file. A third of the test clip loses the index at its end,
    // while two thirds of our own output keep the index but lose later pictures.
    const auto cut = [this](const QString& from, const QString& name, double share) {
        QFile whole(from);
        EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
        dir.write(name, whole.read(qint64(double(whole.size()) * share)));
        return dir.path(name);
    };
    struct Case {
        const char* name;
        QString method;
        ChannelMap args;
    };
    const QString noIndex = cut(red, "cut.mp4", 1.0 / 3);
    const QString cutPicture = cut(indexFirst, "cut-first.mp4", 2.0 / 3);
    const Case cases[] = {
        {"a text file", "probe", {{"path", dir.path("notes.txt")}}},
        {"no such file", "probe", {{"path", dir.path("missing.mp4")}}},
        {"an MP4 cut before its index", "frame", {{"path", noIndex}, {"ms", 500}, {"short", 720}}},
        {"an MP4 cut inside its pictures", "probe", {{"path", cutPicture}}},
        {"a compose of a cut MP4",
         "compose",
         {{"clips", ChannelList{spanOf(noIndex, 0, 1000)}}, {"output", dir.path("out.mp4")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "timeout" would mean the call sat out the watchdog.
        EXPECT_EQ(failureOf(c.method, c.args), "unreadable");
    }
    // Here the input is fine and the output is missing, so the fault is in the arguments and has
    // its own code.
    EXPECT_EQ(failureOf("prepare", {{"input", red}}), "bad_arguments");
}

TEST_F(Pipe, ManyCallsAtOnceAllFinishAndNothingIsLeftOutsideTheScratchFolder) {
    const QString red = clip("red.mp4", {1000, 360, 640, 30, "red", 0});
    // Asked for before the first listing, so a folder that this call makes would be in both lists.
    const QString out = *mediaScratchFolder() + "/joined.mp4";
    const QStringList before = dir.tree();
    // The calls are all started before the first is awaited, so that eight frame requests and a
    // compose overlap.
    std::vector<QCoro::Task<ChannelValue>> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(
            channels.invoke("tambrisol/video", "frame",
                            ChannelMap{{"path", red}, {"ms", int64_t(i * 100)}, {"short", 240}}));
    tasks.push_back(
        channels.invoke("tambrisol/video", "compose",
                        ChannelMap{{"clips", ChannelList{spanOf(red, 0, 1000)}}, {"output", out}}));
    for (auto& t : tasks)
        kit::await(std::move(t), std::chrono::seconds(60));
    QStringList after = dir.tree();
    // The composed file is the only addition allowed; a leftover working file anywhere in the tree
    // would make the lists differ.
    after.removeAll("run/varnok/media_scratch/joined.mp4");
    EXPECT_EQ(after, before);
}

} // namespace
