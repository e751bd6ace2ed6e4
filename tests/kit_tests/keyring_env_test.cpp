/*
 * Confirms what the wrapper sets up: the bus and XDG variables are not empty, HOME is a directory
 * closed to other users, and a Secret Service on the session bus lists a login collection.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

// This binary is registered with KEYRING: every case runs inside tests/kit/with-keyring.
TEST(KeyringOption, CasesRunOnAPrivateBusWithTheSecretServiceAndAScratchHome) {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        EXPECT_FALSE(qEnvironmentVariableIsEmpty(name)) << name;
    const QFileInfo home(qEnvironmentVariable("HOME"));
    EXPECT_TRUE(home.isDir());
    EXPECT_EQ(home.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), 0);

    QProcess ask;
    ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                            "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties.Get",
                            "string:org.freedesktop.Secret.Service", "string:Collections"});
    // Fatal on failure, since the exit code and output mean nothing until dbus-send has ended.
    ASSERT_TRUE(ask.waitForFinished(30000));
    EXPECT_EQ(ask.exitCode(), 0) << ask.readAllStandardError().toStdString();
    EXPECT_TRUE(ask.readAllStandardOutput().contains("/org/freedesktop/secrets/collection/login"));
}
