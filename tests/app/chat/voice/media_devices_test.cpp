/*
 * Covers the parts of the voice and note devices that need no sound hardware: the level
 * arithmetic, the scratch folder and the files written to it, a player that was never opened, and
 * the swapping of factories. The folder tests point the private temporary folder at a directory of
 * their own, then compare what the calls return with what is on disk, including modes and links.
 */
#include "chat/attachment.h"
#include "chat/voice/media_devices.h"
#include "chat/voice/qt_media_devices.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "media/private_temp.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace {

// A lower-case UUID, the one form of media id that is accepted; a refusal test below uses the same
// id in capitals.
constexpr auto kId = "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

// Takes the id as it is, so that tests can also build attachments whose id must be refused.
Attachment voiceWithId(const QString& id) {
    Attachment a;
    a.mediaId = id;
    a.mime = QStringLiteral("audio/mp4");
    return a;
}

int modeOf(const QString& path) {
    struct stat st {};
    // lstat describes a link itself and not its target. The -1 for a path that cannot be read
    // equals no real mode, so a comparison with 0700 then fails.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// The private temporary folder follows XDG_RUNTIME_DIR; each test gets its own.
struct ScratchHome {
    // Has to stand before the variable that is given its path. Members are destroyed in reverse,
    // so the override ends before the folder goes.
    kit::TempDir home;
    kit::ScopedEnv runtime{"XDG_RUNTIME_DIR", QFile::encodeName(home.path())};
    QString scratch() const { return home.path(QStringLiteral("varnok/media_scratch")); }
};

QCoro::Task<QString> nowhere() {
    co_return QString();
}

struct LevelCase {
    double dbfs;
    double level;
};

TEST(LevelOf, MapsMinusFiftyToZeroAndZeroDbfsToOne) {
    // The scale is linear between the ends: -25 gives (-25 + 50) / 50 = 0.5. Values outside are
    // held to 0 and 1, and NaN counts as silence.
    const std::vector<LevelCase> cases{{-60, 0},
                                       {-50, 0},
                                       {-25, 0.5},
                                       {0, 1},
                                       {3, 1},
                                       {std::numeric_limits<double>::quiet_NaN(), 0},
                                       {-std::numeric_limits<double>::infinity(), 0}};
    for (const LevelCase& c : cases)
        EXPECT_DOUBLE_EQ(levelOf(c.dbfs), c.level) << c.dbfs;
}

TEST(PeakDbfs, ReadsTheLoudestSampleAgainstFullScale) {
    // -32768 is full scale, though its positive counterpart does not fit in 16 bits. Half of it,
    // 16384, gives 20 · log10(0.5), about -6.02 dB.
    const std::vector<int16_t> full{0, -32768, 100};
    const std::vector<int16_t> half{16384, -100, 2};
    const std::vector<int16_t> silence(4410, 0);
    EXPECT_NEAR(peakDbfs(full), 0.0, 1e-9);
    EXPECT_NEAR(peakDbfs(half), -6.02, 0.01);
    // Silence has no finite level: the logarithm of 0 is minus infinity, which levelOf then turns
    // into 0. No samples at all are also infinite.
    EXPECT_TRUE(std::isinf(peakDbfs(silence)) && peakDbfs(silence) < 0);
    EXPECT_TRUE(std::isinf(peakDbfs({})));
    EXPECT_EQ(levelOf(peakDbfs(silence)), 0.0);
}

// The scan takes eight samples a step and the rest one by one: the loudest sample counts
// wherever it falls, in a step, at a step's edge or in the rest.
TEST(PeakDbfs, FindsTheLoudestSampleWhereverItLies) {
    // Sizes below, at and just past one and two steps of eight, so the rest is 0, 1 or 7 samples
    // long, and one longer run.
    const std::vector<size_t> sizes{1, 7, 8, 9, 15, 16, 17, 4410};
    const std::vector<int16_t> peaks{-32768, 16384, 1};
    for (const size_t n : sizes) {
        for (const int16_t peak : peaks) {
            for (const size_t at : {size_t(0), n / 2, n - 1}) {
                std::vector<int16_t> samples(n, 0);
                for (size_t k = 0; k < n; ++k)
                    samples[k] = int16_t(k % 3) - 1; // quiet noise of -1, 0 and 1
                samples[at] = peak;
                // Widened to int first, because 32768 does not fit in 16 bits. A peak of 1 is no
                // louder than the noise around it, so the expected magnitude is still right.
                const int magnitude = std::max(std::abs(int(peak)), 1);
                EXPECT_NEAR(peakDbfs(samples), 20 * std::log10(magnitude / 32768.0), 1e-9)
                    << n << " samples, " << peak << " at " << at;
            }
        }
    }
}

TEST(MediaScratch, LivesInThePrivateFolderWithOwnerOnlyModes) {
    ScratchHome home;
    const std::optional<QString> folder = defaultMediaScratchFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(QDir(*folder).absolutePath(), QDir(home.scratch()).absolutePath());
    EXPECT_EQ(modeOf(*folder), 0700);
    EXPECT_EQ(modeOf(home.home.path(QStringLiteral("varnok"))), 0700);

    const QString made = kit::await(playbackFile(voiceWithId(kId), Bytes("abc"), "m4a"));
    EXPECT_EQ(QFileInfo(made).absolutePath(), QDir(*folder).absolutePath());
    EXPECT_EQ(modeOf(made), 0600);
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Bytes("abc"));
    EXPECT_TRUE(QFileInfo(made).fileName().startsWith(QStringLiteral("play-%1-").arg(kId)));
    EXPECT_TRUE(made.endsWith(QStringLiteral(".m4a")));
}

TEST(MediaScratch, AFolderOpenToOthersIsRefused) {
    ScratchHome home;
    // The first call makes the folder, so that there is one whose mode can be opened up.
    ASSERT_TRUE(defaultMediaScratchFolder());
    ASSERT_EQ(::chmod(QFile::encodeName(home.scratch()).constData(), 0755), 0);
    EXPECT_FALSE(defaultMediaScratchFolder());
    // The same refusal takes two forms: the folder function returns nothing, while the awaited
    // call throws.
    EXPECT_THROW(kit::await(scratchFile(QStringLiteral("voice-1.m4a"))), MediaDeviceError);
}

TEST(MediaScratch, ScratchFileNamesAFileNotYetMade) {
    ScratchHome home;
    const QString path = kit::await(scratchFile(QStringLiteral("voice-12.m4a")));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("voice-12.m4a"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir());
}

TEST(MediaScratch, ClearingWithoutAFolderDoesNothing) {
    ScratchHome home;
    EXPECT_NO_THROW(kit::await(clearMediaScratch()));
    // Clearing must not create the folder it was asked to remove.
    EXPECT_FALSE(QFileInfo::exists(home.scratch()));
}

TEST(MediaScratch, ClearingRemovesTheFolderAndAllInIt) {
    ScratchHome home;
    ASSERT_TRUE(defaultMediaScratchFolder());
    home.home.write(QStringLiteral("varnok/media_scratch/voice-1.m4a"), "x");
    home.home.write(QStringLiteral("varnok/media_scratch/deeper/play-1.mp4"), "y");
    kit::await(clearMediaScratch());
    EXPECT_FALSE(QFileInfo::exists(home.scratch()));
    // Only the scratch folder goes; the private folder above it stays.
    EXPECT_TRUE(QFileInfo(home.home.path(QStringLiteral("varnok"))).isDir());
}

TEST(MediaScratch, APlantedLinkIsRemovedAndItsTargetLeftAlone) {
    ScratchHome home;
    kit::TempDir elsewhere;
    elsewhere.write(QStringLiteral("keep.txt"), "mine");
    // Makes the parent folder, without which the link could not be planted.
    ASSERT_TRUE(privateTempFolder());
    ASSERT_TRUE(QFile::link(elsewhere.path(), home.scratch()));
    // A link at the folder's place fails the privacy check, so nothing is written through it.
    EXPECT_FALSE(defaultMediaScratchFolder());

    kit::await(clearMediaScratch());
    // exists() follows links and would also be false for one whose target is gone, so the link
    // itself is asked about separately.
    EXPECT_FALSE(QFileInfo(home.scratch()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(home.scratch()));
    EXPECT_EQ(elsewhere.read(QStringLiteral("keep.txt")), QByteArray("mine"));
}

TEST(MediaScratch, LinksInsideTheFolderAreNotFollowed) {
    ScratchHome home;
    kit::TempDir elsewhere;
    elsewhere.write(QStringLiteral("keep.txt"), "mine");
    ASSERT_TRUE(defaultMediaScratchFolder());
    // Removing the contents must delete this link and not descend into the folder behind it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), home.scratch() + QStringLiteral("/inner")));
    kit::await(clearMediaScratch());
    EXPECT_FALSE(QFileInfo::exists(home.scratch()));
    EXPECT_EQ(elsewhere.read(QStringLiteral("keep.txt")), QByteArray("mine"));
}

TEST(PlaybackFile, RefusesMediaIdsThatAreNotLowerCaseUuids) {
    ScratchHome home;
    const QString upper = QString::fromLatin1(kId).toUpper();
    // A path upwards, capitals, an empty id and a slash. The id becomes part of a file name, so
    // both the awaited call and the function that writes must refuse it.
    for (const QString& id : {QStringLiteral("../x"), upper, QString(), QStringLiteral("a/b")}) {
        EXPECT_THROW(kit::await(playbackFile(voiceWithId(id), Bytes("abc"), "m4a")),
                     MediaDeviceError)
            << id.toStdString();
        EXPECT_FALSE(writePlaybackFile(home.home.path(), id, Bytes("abc"), "m4a", 1));
    }
    EXPECT_TRUE(QDir(home.scratch()).isEmpty());
}

TEST(PlaybackFile, TwoCopiesOfOneAttachmentGetTwoNames) {
    ScratchHome home;
    const QString first = kit::await(playbackFile(voiceWithId(kId), Bytes("1"), "m4a"));
    const QString second = kit::await(playbackFile(voiceWithId(kId), Bytes("2"), "m4a"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo::exists(first) && QFileInfo::exists(second));
}

TEST(PlaybackFile, ATakenNameMovesOnToTheNextMicrosecond) {
    kit::TempDir dir;
    dir.write(QStringLiteral("play-%1-100.mp4").arg(kId), "old");
    // The last argument is the number that goes into the name. 100 is taken, so the file becomes
    // 101 and the old one keeps its content.
    const std::optional<QString> made =
        writePlaybackFile(dir.path(), kId, Bytes("new"), "mp4", 100);
    ASSERT_TRUE(made);
    EXPECT_EQ(QFileInfo(*made).fileName(), QStringLiteral("play-%1-101.mp4").arg(kId));
    EXPECT_EQ(dir.read(QStringLiteral("play-%1-100.mp4").arg(kId)), QByteArray("old"));
}

TEST(PlaybackFile, ALinkAtTheNameIsNeverWrittenThrough) {
    kit::TempDir dir;
    kit::TempDir elsewhere;
    elsewhere.write(QStringLiteral("target"), "mine");
    ASSERT_TRUE(QFile::link(elsewhere.path(QStringLiteral("target")),
                            dir.path(QStringLiteral("play-%1-7.m4a").arg(kId))));
    // The link holds number 7 and counts as taken, so the file is made as number 8 and the link's
    // target keeps its text.
    const std::optional<QString> made = writePlaybackFile(dir.path(), kId, Bytes("new"), "m4a", 7);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->endsWith(QStringLiteral("-8.m4a")));
    EXPECT_EQ(elsewhere.read(QStringLiteral("target")), QByteArray("mine"));
}

TEST(NotePlayer, NeverOpenedReportsNothingAndIgnoresPlayAndPause) {
    QtNotePlayer player;
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.position().count(), 0);
    EXPECT_EQ(player.length().count(), 0);
    // 1.0 is the shape reported while none is known.
    EXPECT_EQ(player.aspect(), 1.0);
    kit::await(player.play());
    kit::await(player.pause());
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.changes(), 0);
}

TEST(MediaDevicesOverride, PutsTheFactoriesBack) {
    ScratchHome home;
    {
        // Declared before the factory is replaced; the end of the block puts the old one back,
        // shown by the real folder being returned again.
        MediaDevices::Override keep;
        MediaDevices::scratch = nowhere;
        EXPECT_EQ(kit::await(MediaDevices::scratch()), QString());
    }
    EXPECT_EQ(QDir(kit::await(MediaDevices::scratch())).absolutePath(),
              QDir(home.scratch()).absolutePath());
}

} // namespace
