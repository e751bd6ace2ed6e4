#include "kit/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// What xwininfo says of the window titled "Varnok" that the process opened and mapped (it first
// exists unmapped at 1x1), empty while there is none. Other programs' windows of that title (the
// run command's) are left alone.
QString windowInfo(qint64 pid) {
    QProcess search;
    search.start("xdotool",
                 {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "^Varnok$"});
    if (!search.waitForFinished(5000) || search.exitCode() != 0)
        return {};
    const QString id = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0);
    if (id.trimmed().isEmpty())
        return {};
    QProcess info;
    info.start("xwininfo", {"-id", id.trimmed()});
    if (!info.waitForFinished(5000) || info.exitCode() != 0)
        return {};
    return QString::fromUtf8(info.readAllStandardOutput());
}

int field(const QString& info, const QString& name) {
    const auto m = QRegularExpression("^\\s*" + QRegularExpression::escape(name) + ":\\s+(-?\\d+)$",
                                      QRegularExpression::MultilineOption)
                       .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// On a real X server without a window manager the client area is exactly where the host puts it.
TEST(HostWindow, XServerShowsTheClientAreaAt10And10Sized1280By720) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    kit::TempDir dir;
    const QString host = dir.path("varnok");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VARNOK_HOST_PATH"), host));
    QFile::setPermissions(host, QFile::permissions(host) | QFileDevice::ExeOwner);
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("TEST_APP_PATH"), dir.path("data/app.so")));

    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TEST_APP_MODE", "ok");
    env.insert("TEST_APP_RECORD", dir.path("record.txt"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", dir.path());
    p.setProcessEnvironment(env);
    p.start(host);
    ASSERT_TRUE(p.waitForStarted());
    QString info;
    for (int i = 0; i < 100 && info.isEmpty(); ++i) {
        QThread::msleep(100);
        info = windowInfo(p.processId());
    }
    p.terminate();
    p.waitForFinished(10000);
    ASSERT_FALSE(info.isEmpty()) << "no window appeared";
    EXPECT_EQ(field(info, "Absolute upper-left X"), 10) << info.toStdString();
    EXPECT_EQ(field(info, "Absolute upper-left Y"), 10);
    EXPECT_EQ(field(info, "Width"), 1280);
    EXPECT_EQ(field(info, "Height"), 720);
}
