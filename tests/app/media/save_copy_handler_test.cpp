/*
 * Checks how a copy is saved under a name that came from a peer: the name is cleaned, a chooser
 * coroutine is asked for a target, and the bytes go there. The fixture registers its handler on a
 * channel set of its own, so a saveCopy call runs through it to a chooser that notes the offered
 * name and replies with the test's answer. The last test calls writeThroughSibling directly.
 */
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "media/media_preparation.h"
#include "media/save_copy_handler.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

TEST(SaveCopyName, PeerNamesAreReducedToASafeBaseName) {
    // Folder parts go with either kind of slash, and dots and spaces are trimmed at both ends
    // only: " ..hidden.txt.. " keeps its inner dot. A name with nothing left becomes "file".
    const std::pair<QString, const char*> cases[] = {
        {QStringLiteral("../../x\u0007.pdf"), "x.pdf"},
        {"dir\\sub\\c.txt", "c.txt"},
        {" ..hidden.txt.. ", "hidden.txt"},
        {"re:port?*<>|\".pdf", "report.pdf"},
        {"", "file"},
        {"...", "file"},
        {"/", "file"},
        {QStringLiteral("caf\u00e9 menu.png"), "caf\u00e9 menu.png"},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(safeSuggestedName(name), QString::fromUtf8(safe)) << name.toStdString();
}

struct SaveCopy : ::testing::Test {
    kit::TempDir dir;
    NativeChannels channels;
    QStringList suggested;
    // Read when the chooser runs, so a test can change it between calls without registering again.
    // Empty stands for a cancelled dialog.
    std::optional<QString> answer;

    void SetUp() override {
        QDir().mkpath(dir.path("out"));
        registerSaveCopyHandler(channels,
                                [this](QString name) -> QCoro::Task<std::optional<QString>> {
                                    suggested.append(name);
                                    co_return std::optional<QString>(answer);
                                });
    }

    QStringList outFiles() const {
        // Hidden files are listed too, so a leftover with a leading dot would show.
        return QDir(dir.path("out")).entryList(QDir::Files | QDir::Hidden);
    }
};

TEST_F(SaveCopy, CopyLandsUnderTheChosenNameWithNoSiblingLeft) {
    // The odd 5 bytes make a copy in power-of-two blocks end on a short one.
    QByteArray content(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (char& c : content)
        c = char(QRandomGenerator::global()->bounded(256));
    dir.write("opened", content);
    dir.write("out/chosen.pdf", "old contents");
    answer = dir.path("out/chosen.pdf");
    EXPECT_TRUE(kit::await(saveCopy(dir.path("opened"), "../../x\u0007.pdf", channels)));
    EXPECT_EQ(suggested, QStringList{"x.pdf"});
    EXPECT_EQ(dir.read("out/chosen.pdf"), content);
    EXPECT_EQ(outFiles(), QStringList{"chosen.pdf"});
}

TEST_F(SaveCopy, CancelledOrFailedCopiesAnswerFalseAndWriteNothing) {
    dir.write("opened", "data");
    answer.reset();
    EXPECT_FALSE(kit::await(saveCopy(dir.path("opened"), "a.txt", channels)));
    EXPECT_EQ(outFiles(), QStringList());

    // The chooser does give a target here, but the source is missing.
    answer = dir.path("out/a.txt");
    EXPECT_FALSE(kit::await(saveCopy(dir.path("missing"), "a.txt", channels)));
    EXPECT_EQ(outFiles(), QStringList());

    answer = dir.path("no-such-folder/a.txt");
    EXPECT_FALSE(kit::await(saveCopy(dir.path("opened"), "a.txt", channels)));
}

} // namespace

namespace {

TEST(WriteThroughSibling, BytesReplaceTheTargetAndNoSiblingIsLeft) {
    kit::TempDir dir;
    dir.write("out/chosen.bin", "old contents");
    const QByteArray content(2 * 1024 * 1024 + 3, 'b');
    EXPECT_TRUE(writeThroughSibling(content, dir.path("out/chosen.bin")));
    EXPECT_EQ(dir.read("out/chosen.bin"), content);
    EXPECT_EQ(QDir(dir.path("out")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"chosen.bin"});
    // A folder that does not exist: nothing is written anywhere.
    EXPECT_FALSE(writeThroughSibling(content, dir.path("missing/chosen.bin")));
    EXPECT_FALSE(QDir(dir.path("missing")).exists());
}

} // namespace
