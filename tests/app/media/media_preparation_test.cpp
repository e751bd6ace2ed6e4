/*
 * Checks how picked photos and videos become files ready to send: naming and size labels, scaling,
 * the choice between the original and a smaller copy, and where temporary copies are stored. The
 * photo and video tests run against a throwaway runtime folder, so after a call they can look into
 * the private folder and see whether a file was left behind. Video tests add a fake channel
 * handler that records its arguments and writes an output of a chosen size. A prepared result
 * marked temporary belongs to the caller, which is why the tests delete such files before counting
 * again.
 */
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "media/media_preparation.h"
#include "media/private_temp.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat looks at the path itself, so a symbolic link is not followed to its target. If the call
// fails, the zeroed struct yields mode 0 and the test goes on with a recorded failure.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

// Random pixels hardly compress without loss, so a PNG of them is large and a JPEG at moderate
// quality has room to be smaller. A flat colour would not give the shrinking tests that margin.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = rng->generate() | 0xff000000u;
    }
    return image;
}

// Hidden and system entries are listed too, so a leftover with a leading dot would also be
// counted. A folder that does not exist gives an empty list, just like an empty one.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Every test gets its own private runtime folder, so prepared files can be counted.
struct Prep : ::testing::Test {
    // Members are initialised in this order: the environment variable and privateDir both take
    // their path from dir, so dir must stay first. It is also destroyed last.
    kit::TempDir dir;
    kit::ScopedEnv runtime{"XDG_RUNTIME_DIR", QFile::encodeName(dir.path("run"))};
    QString privateDir = dir.path("run") + QStringLiteral("/varnok");

    // Creates the runtime folder but not privateDir inside it. Making that one, with the right
    // mode, is left to the code under test.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir.path("run"))); }

    // Uses EXPECT because ASSERT needs a function that returns void, so the path comes back even
    // when saving failed. Quality -1 leaves the choice to Qt's image writer.
    QString picked(const QString& name, const QImage& image, const char* format, int quality = -1) {
        const QString path = dir.path(name);
        EXPECT_TRUE(image.save(path, format, quality));
        return path;
    }
};

TEST(MediaNames, ExtensionsCompareInLowerCaseAndNamesWithoutDotAreNeither) {
    struct Case {
        const char* name;
        const char* ext;
        const char* stem;
        bool photo;
        bool video;
    };
    // The split is at the last dot, so "a.b.webm" keeps "a.b" as its stem. A trailing dot is
    // dropped from the stem and leaves an empty extension, which is neither photo nor video.
    const Case cases[] = {
        {"clip.MOV", "mov", "clip", false, true},    {"shot.JPEG", "jpeg", "shot", true, false},
        {"a.b.webm", "webm", "a.b", false, true},    {"scan.bmp", "bmp", "scan", true, false},
        {"README", "", "README", false, false},      {"notes.pdf", "pdf", "notes", false, false},
        {"trailing.", "", "trailing", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileExt(c.name), QString(c.ext));
        EXPECT_EQ(fileStem(c.name), QString(c.stem));
        EXPECT_EQ(isPhotoName(c.name), c.photo);
        EXPECT_EQ(isVideoName(c.name), c.video);
    }
}

TEST(MediaLimitLabel, MegabytesBelowOneGigabyteAndOneDecimalOnlyForPartialGigabytes) {
    // The unit is chosen from the bytes before rounding: 1073741823 is one byte short of a
    // gigabyte and so reads "1024 MB", not "1 GB". 1572864 bytes are 1.5 MB and round up to 2,
    // while 1610612736 keeps its decimal as 1.5 GB.
    const std::pair<int64_t, const char*> cases[] = {
        {104857600, "100 MB"},   {0, "0 MB"},          {1572864, "2 MB"},
        {1073741823, "1024 MB"}, {1073741824, "1 GB"}, {2147483648, "2 GB"},
        {1610612736, "1.5 GB"},  {4294967296, "4 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(limitLabel(bytes), QString(text)) << bytes;
}

TEST(MediaShrinkRgba, SmallPictureIsReturnedUnchanged) {
    // The long edge of 100 is under the limit of 640. All bytes are 7, alpha included, so the
    // comparison also shows that a picture that needs no scaling keeps its alpha as it was.
    RgbaPicture in{100, 50, QByteArray(100 * 50 * 4, char(7))};
    const RgbaPicture out = shrinkRgba(in, 640);
    EXPECT_EQ(out.width, 100);
    EXPECT_EQ(out.height, 50);
    EXPECT_EQ(out.rgba, in.rgba);
}

TEST(MediaShrinkRgba, NearestNeighbourPicksCentreSamplesAndMakesAlphaOpaque) {
    // 4 x 2 source, pixel value = index; long edge 2 gives 2 x 1 from row 1, columns 1 and 3.
    RgbaPicture in{4, 2, QByteArray(4 * 2 * 4, 0)};
    for (int p = 0; p < 8; ++p) {
        in.rgba[p * 4] = char(p);
        in.rgba[p * 4 + 1] = char(10 + p);
        in.rgba[p * 4 + 2] = char(20 + p);
        in.rgba[p * 4 + 3] = 0;
    }
    const RgbaPicture out = shrinkRgba(in, 2);
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 1);
    // Row 1, column 1 is pixel 5, which holds 5, 15, 25 (05 0f 19); column 3 is pixel 7 with 7,
    // 17, 27 (07 11 1b). The source alpha of 0 becomes ff in both.
    const QByteArray expected("\x05\x0f\x19\xff\x07\x11\x1b\xff", 8);
    EXPECT_EQ(out.rgba, expected);
}

TEST_F(Prep, PortraitPhotoAtStandardBecomes1200By1600) {
    QImage image(3000, 4000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString source = picked("tall.png", image, "png");
    const QString target = dir.path("out.jpg");
    // The limit applies to the long edge: 4000 to 1600 is a factor of 0.4, which takes the width
    // from 3000 to 1200.
    ASSERT_TRUE(shrinkPhoto({source, target, 1600, 80}));
    const QImage out(target);
    EXPECT_EQ(out.size(), QSize(1200, 1600));
    EXPECT_FALSE(shrinkPhoto({dir.path("missing.png"), target, 1600, 80}));
}

TEST_F(Prep, ShrunkPhotoIsAPrivateTemporaryJpegNamedAfterTheStem) {
    const QString source = picked("holiday.png", noise(900, 600), "png");
    const Prepared out =
        kit::await(preparePhoto(source, "holiday.png", "image/png", SendQuality::standard));
    EXPECT_TRUE(out.temporary);
    EXPECT_EQ(out.name, QString("holiday.jpg"));
    EXPECT_EQ(out.mime, QString("image/jpeg"));
    EXPECT_EQ(QFileInfo(out.path).absolutePath(), privateDir);
    EXPECT_TRUE(QFileInfo(out.path).fileName().startsWith("send-"));
    EXPECT_EQ(modeOf(out.path), 0600u);
    EXPECT_EQ(modeOf(privateDir), 0700u);
    EXPECT_EQ(QImageReader(out.path).format(), QByteArray("jpeg"));
}

TEST_F(Prep, PhotosThatCannotShrinkAreSentUnchangedAndLeaveNoTemporaryFile) {
    struct Case {
        const char* what;
        QString path;
        // The path is a QString because the files are made at run time, before the table is
        // filled.
        SendQuality quality;
    };
    // A tiny, heavily compressed JPEG grows when written again at quality 80.
    const QString grows = picked("small.jpg", noise(64, 64), "jpeg", 5);
    const QString broken = dir.path("broken.jpg");
    dir.write("broken.jpg", "not a picture");
    // Noise in a PNG would shrink well as a JPEG, so in this case the requested original quality
    // is what must prevent the rewrite.
    const QString big = picked("big.png", noise(300, 200), "png");
    const Case cases[] = {
        {"grows when re-encoded", grows, SendQuality::standard},
        {"unreadable", broken, SendQuality::hd},
        {"original quality", big, SendQuality::original},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Prepared out =
            kit::await(preparePhoto(c.path, "pic.jpg", "image/x-picked", c.quality));
        // The name and type passed in do not match the files on disk, so equality proves that both
        // are handed back as given. The extra parentheses keep the macro from splitting the braces
        // at their commas.
        EXPECT_EQ(out, (Prepared{c.path, "pic.jpg", "image/x-picked", false}));
        EXPECT_EQ(filesIn(privateDir), QStringList());
    }
}

TEST_F(Prep, PrivateFolderComesFromRuntimeDirOrCacheButNeverTheSharedTemp) {
    struct Case {
        const char* what;
        bool runtimeSet;
        const char* tmpdir;
    };
    const Case cases[] = {
        {"runtime dir, TMPDIR unset", true, nullptr},
        {"runtime dir, TMPDIR set", true, "shared"},
        {"no runtime dir, TMPDIR unset", false, nullptr},
        {"no runtime dir, TMPDIR set", false, "shared"},
    };
    const QString source = picked("p.png", noise(400, 300), "png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(dir.path("shared"));
        // The three guards below are scoped to one round and are destroyed in reverse order, so an
        // unset is undone before the value it covered. Keep the unset guard after this one.
        kit::ScopedEnv tmp("TMPDIR",
                           c.tmpdir ? QFile::encodeName(dir.path(c.tmpdir)) : QByteArray());
        std::optional<kit::ScopedEnv> unset;
        if (!c.tmpdir)
            unset.emplace("TMPDIR", kit::unset);
        // The fixture has already set XDG_RUNTIME_DIR for the whole test, so the cache fallback
        // can be reached only by taking it away here.
        std::optional<kit::ScopedEnv> noRuntime;
        if (!c.runtimeSet)
            noRuntime.emplace("XDG_RUNTIME_DIR", kit::unset);
        // Points the fallback into the test's own folder, so a round without a runtime folder does
        // not write to the real cache of the user running it.
        kit::ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(dir.path("cache")));
        const Prepared out =
            kit::await(preparePhoto(source, "p.png", "image/png", SendQuality::standard));
        ASSERT_TRUE(out.temporary);
        const QString folder = QFileInfo(out.path).absolutePath();
        // On Unix QDir::tempPath() follows TMPDIR and falls back to /tmp, so this covers whichever
        // shared folder is in force. The next check rules out "shared" even in rounds where TMPDIR
        // is unset.
        EXPECT_NE(folder, QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_NE(folder, QFileInfo(dir.path("shared")).absoluteFilePath());
        if (c.runtimeSet)
            EXPECT_EQ(folder, privateDir);
        else
            EXPECT_TRUE(folder.startsWith(dir.path("cache"))) << folder.toStdString();
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(out.path), 0600u);
        QFile::remove(out.path);
    }
}

TEST_F(Prep, TakenNameIsLeftUntouchedAndTheNextMicrosecondIsUsed) {
    ASSERT_TRUE(ensurePrivateFolder(privateDir));
    const QString taken = privateDir + "/send-1000.jpg";
    {
        // The inner scope closes the file, which flushes its text to disk before the name is tried
        // and the content read back.
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's");
    }
    // A fixed start value makes the collision certain: send-1000.jpg exists, so the number goes up
    // by one to 1001.
    const auto reserved = reserveTempFile(privateDir, "jpg", 1000);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(*reserved, privateDir + "/send-1001.jpg");
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("someone else's"));
}

TEST_F(Prep, LinkOrLooseModeAtThePrivateFolderMakesItUnusable) {
    const QString source = picked("p.png", noise(400, 300), "png");
    const QString elsewhere = dir.path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);

    // The link's target has mode 0700, which would pass as a private folder, so the refusal must
    // come from the link itself. A file in the target would show that the link had been followed.
    ASSERT_TRUE(QFile::link(elsewhere, privateDir));
    Prepared out = kit::await(preparePhoto(source, "p.png", "image/png", SendQuality::standard));
    EXPECT_EQ(out, (Prepared{source, "p.png", "image/png", false}));
    EXPECT_EQ(filesIn(elsewhere), QStringList());
    EXPECT_FALSE(privateTempFolder());

    // QFile::remove deletes the link and not the folder behind it. The real folder made in its
    // place then gets an explicit 0755, so its mode does not depend on the umask.
    ASSERT_TRUE(QFile::remove(privateDir));
    ASSERT_TRUE(QDir().mkpath(privateDir));
    ::chmod(QFile::encodeName(privateDir).constData(), 0755);
    out = kit::await(preparePhoto(source, "p.png", "image/png", SendQuality::standard));
    EXPECT_FALSE(out.temporary);
    EXPECT_EQ(filesIn(privateDir), QStringList());
}

// What a fake native side of the video channel does with the reserved output.
enum class Output { none, smaller, larger, fail };

// tools keeps working through channels, so channels is declared first and outlives it. The handler
// writes to calls through this, which ties it to the lifetime of the fixture.
struct Video : Prep {
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    QString source;
    QList<std::pair<QString, ChannelMap>> calls;

    void SetUp() override {
        Prep::SetUp();
        source = dir.path("clip.mov");
        // The 1000 bytes are the yardstick for the fake's outputs: 10 bytes count as smaller, 5000
        // as larger.
        dir.write("clip.mov", QByteArray(1000, 'v'));
    }

    // May be called again within one test, as the loop over outputs does; the handler registered
    // last has to be the one that answers.
    void fake(Output output) {
        channels.registerHandler(
            "tambrisol/video",
            [this, output](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const ChannelMap map = *args.get<ChannelMap>();
                // Recorded before the failure branch, so a run that throws is counted as well. The
                // exception is kept in the task and reaches whoever awaits it.
                calls.append({method, map});
                if (output == Output::fail)
                    throw std::runtime_error("codec");
                // The caller has already reserved this path. With Output::none the reserved file
                // stays as it was, which stands for a tool that reports success without writing.
                const QString path = *map.find("output")->get<QString>();
                if (output != Output::none) {
                    QFile f(path);
                    f.open(QIODevice::WriteOnly);
                    f.write(QByteArray(output == Output::smaller ? 10 : 5000, 'o'));
                }
                co_return ChannelValue(QString("done"));
            });
    }

    Prepared prepare(SendQuality quality, std::optional<VideoEffects> effects = {}) {
        return kit::await(
            prepareVideo(source, "clip.mov", "video/quicktime", quality, effects, tools));
    }
};

// One value away from its default is enough to make the effects count. An untouched VideoEffects
// is treated like no effects at all.
VideoEffects someEffects() {
    VideoEffects e;
    e.smooth = 0.5;
    return e;
}

TEST_F(Video, WithoutHandlerPlainVideoIsSentUnchangedAndEffectsFailWithChannelMissing) {
    const Prepared plain = prepare(SendQuality::standard, VideoEffects{});
    EXPECT_EQ(plain, (Prepared{source, "clip.mov", "video/quicktime", false}));
    EXPECT_EQ(filesIn(privateDir), QStringList());
    // Falling back to the original would silently drop the chosen effects, so here the missing
    // handler is an error, while the plain video above goes out unchanged.
    EXPECT_THROW(prepare(SendQuality::standard, someEffects()), ChannelMissing);
    EXPECT_EQ(filesIn(privateDir), QStringList());
}

TEST_F(Video, OnlyASmallerNonEmptyOutputReplacesThePickedVideo) {
    // Output::none leaves zero bytes, which is less than 1000 but still must not replace the
    // video. A failing handler also ends in the original, because no effects were asked for.
    const std::pair<Output, bool> cases[] = {
        {Output::smaller, true},
        {Output::larger, false},
        {Output::none, false},
        {Output::fail, false},
    };
    for (const auto& [output, replaced] : cases) {
        SCOPED_TRACE(int(output));
        fake(output);
        const Prepared out = prepare(SendQuality::hd);
        if (replaced) {
            EXPECT_TRUE(out.temporary);
            EXPECT_EQ(out.name, QString("clip.mp4"));
            EXPECT_EQ(out.mime, QString("video/mp4"));
            EXPECT_EQ(QFileInfo(out.path).absolutePath(), privateDir);
            // Deleting the accepted copy lets the folder check below hold for all four cases:
            // rejected outputs must have been cleaned up by the code itself.
            QFile::remove(out.path);
        } else {
            EXPECT_EQ(out, (Prepared{source, "clip.mov", "video/quicktime", false}));
        }
        EXPECT_EQ(filesIn(privateDir), QStringList());
    }
}

TEST_F(Video, ChannelArgumentsFollowTheChosenQuality) {
    fake(Output::smaller);
    QFile::remove(prepare(SendQuality::standard).path);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, QString("prepare"));
    // This reference points into calls, so it must not be used after the clear below.
    const ChannelMap& args = calls[0].second;
    EXPECT_EQ(*args.find("input"), ChannelValue(source));
    EXPECT_EQ(*args.find("short"), ChannelValue(720));
    EXPECT_EQ(*args.find("maxMs"), ChannelValue(0));
    EXPECT_EQ(*args.find("bitrate"), ChannelValue(2500000));

    calls.clear();
    EXPECT_EQ(prepare(SendQuality::original), (Prepared{source, "clip.mov", "video/quicktime"}));
    EXPECT_TRUE(calls.isEmpty());

    // Original quality normally skips the channel, but effects can be applied only by rendering.
    // The video then goes through with a short side of 1080 and a bitrate of 6000000.
    const Prepared rendered = prepare(SendQuality::original, someEffects());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, QString("prepare"));
    EXPECT_EQ(*calls[0].second.find("short"), ChannelValue(1080));
    EXPECT_EQ(*calls[0].second.find("maxMs"), ChannelValue(0));
    EXPECT_EQ(*calls[0].second.find("bitrate"), ChannelValue(6000000));
    EXPECT_EQ(*calls[0].second.find("effects"), ChannelValue(ChannelMap{{"smooth", 0.5}}));
    EXPECT_EQ(rendered.name, QString("clip.mp4"));
    EXPECT_TRUE(rendered.temporary);
}

TEST_F(Video, FilterWithoutOutputFailsAndRemovesItsReservedFile) {
    fake(Output::none);
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        prepare(SendQuality::standard, someEffects());
        ADD_FAILURE() << "no failure";
    } catch (const MediaFormatError& e) {
        EXPECT_STREQ(e.what(), "no output");
    }
    EXPECT_EQ(filesIn(privateDir), QStringList());
}

TEST(MediaSaveCopy, AnswersTheHandlersBoolAndFailsWithoutHandler) {
    NativeChannels channels;
    EXPECT_THROW(kit::await(saveCopy("/x", "x.pdf", channels)), ChannelMissing);
    // An empty answer counts as not saved, the same as false.
    const std::pair<ChannelValue, bool> cases[] = {
        {ChannelValue(true), true}, {ChannelValue(false), false}, {ChannelValue(), false}};
    for (const auto& [answer, saved] : cases) {
        // The handler refers to this variable, which ends with the round. The next round registers
        // a new handler before it calls saveCopy again.
        ChannelMap seen;
        channels.registerHandler(
            "tambrisol/files",
            [&seen, answer](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                seen = *args.get<ChannelMap>();
                co_return answer;
            });
        EXPECT_EQ(kit::await(saveCopy("/x", "x.pdf", channels)), saved);
        EXPECT_EQ(seen, (ChannelMap{{"path", "/x"}, {"name", "x.pdf"}}));
    }
}

} // namespace
