/*
 * Starts the run script as a child process, waits for it to end, and judges it by its exit code,
 * its printed lines and the size of the two images it leaves.
 */
#include "kit/temp_dir.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// The README's run command end to end: server, two windows linked as Alice and Bob, screenshots.
TEST(RunCommand, LinksBothDemoAccountsAndShootsBothWindows) {
    kit::TempDir dir;
    QProcess run;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNOK_RUN_BUILD", qEnvironmentVariable("VARNOK_BUILD_DIR"));
    env.insert("VARNOK_JOBS", "2");
    run.setProcessEnvironment(env);
    // Both output streams are read as one, so a failure message shows them together.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(qEnvironmentVariable("VARNOK_SOURCE_DIR") + "/scripts/run",
              {"--fresh", "--screenshots", dir.path(), "--exit-after"});
    // Allows ten minutes for the whole script.
    ASSERT_TRUE(run.waitForFinished(600000));
    const QString out = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("run: linked alice")) << out.toStdString();
    EXPECT_TRUE(out.contains("run: linked bob")) << out.toStdString();
    for (const char* name : {"alice.png", "bob.png"}) {
        // A missing or unreadable file loads as a null image of size 0x0, so the size check covers
        // that too.
        const QImage shot(dir.path(name));
        EXPECT_EQ(shot.size(), QSize(1280, 720)) << name;
    }
}
