/*
 * Runs the with-keyring script as a child process and judges it by output and exit code. The probe
 * must read a secret back and find it absent after deletion, in a home other than the caller's.
 */
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

TEST(WithKeyring, GivesARealSecretStoreInAPrivateHome) {
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QProcess run;
    // Error output is merged in so that a failed exit code is reported together with what the
    // child printed.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VARNOK_SOURCE_DIR "/tests/kit/with-keyring"),
              {qEnvironmentVariable("KIT_KEYRING_PROBE")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const std::string out = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << out;
    EXPECT_THAT(out, HasSubstr("read=secret-value\n"));
    EXPECT_THAT(out, HasSubstr("after delete=absent\n"));
    // The store lives in a scratch home, never in the caller's.
    EXPECT_THAT(out, Not(HasSubstr("home=" + qEnvironmentVariable("HOME").toStdString() + "\n")));
}

TEST(WithKeyring, PassesTheCommandsExitCode) {
    QProcess run;
    // Seven is used because a plain 1 could also come from the script itself.
    run.start(QStringLiteral(VARNOK_SOURCE_DIR "/tests/kit/with-keyring"), {"sh", "-c", "exit 7"});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 7);
}
