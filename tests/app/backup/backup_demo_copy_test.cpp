// The local server's demo copy is written by its own writer; the app's reader must open it with
// the demo code and find Alice's group, its 12 messages and her app settings.
#include "backup/backup_contents.h"
#include "backup/backup_format.h"
#include "backup/backup_keys.h"
#include "backup_seed.h"
#include "backup_test_support.h"
#include "kit/await.h"
#include "kit/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(BackupDemoCopy, TheServersOwnWriterOpensWithTheDemoCodeInTheAppsReader) {
    VARNOK_SKIP_WITHOUT_MLS_LIBRARY(); // the chunks open through the native library
    nativetest::startHere();
    kit::TempDir dir;
    const QString path = dir.path("demo.varnokbackup");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(devsrv::demoBackupFile("acct-alice", "acct-bob", 1765700000000));
    }
    const BackupKey key = keyFromCode(devsrv::demoBackupCode());
    const OpenedBackup opened = kit::await(OpenedBackup::open(path, key));
    kit::await(opened.verify());
    const Bytes plain = kit::await(backuptest::readAllChunks(opened));
    backuptest::PiecesStream in(plain, 1000);
    const BackupContents c =
        kit::await(readBackupContents(in, uint64_t(plain.size()), dir.path("read")));
    EXPECT_EQ(c.account, "acct-alice");
    EXPECT_EQ(c.app.value("text_scale", 0.0), 1.15);
    EXPECT_EQ(c.app.value("wallpaper", 0), 2);
    ASSERT_EQ(c.threads.size(), 1);
    EXPECT_EQ(c.threads[0].title, "Weekend plans");
    EXPECT_EQ(c.threads[0].conversation.members.size(), 2);
    ASSERT_EQ(c.threads[0].messages.size(), 12);
    EXPECT_EQ(c.threads[0].messages[1].text, "Me! Where to?");

    // Any other code is the wrong key.
    try {
        kit::await(OpenedBackup::open(
            path, keyFromCode("0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 "
                              "0000 0000 0098")));
        ADD_FAILURE() << "opened under another code";
    } catch (const BackupRefused& e) {
        EXPECT_EQ(e.problem(), BackupProblem::wrongKey);
    }
}
