/*
 * Runs the real host program as a child process and checks what it did from the outside. The
 * fixture copies the host into a temporary folder, and a test places an app library beside it.
 * Environment variables tell that library how to behave and where to write its record. run()
 * returns the exit code, the error output and the record lines, which the tests then compare. The
 * library has to be in place before run() is called.
 */
#include "kit/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A program folder of its own: the real host beside a data/ folder holding the test app.
class HostTest : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from it.
    kit::TempDir dir;
    QString host = dir.path("varnok");
    QString recordFile = dir.path("record.txt");

    void SetUp() override {
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VARNOK_HOST_PATH"), host));
        // Adds the owner's execute right to whatever rights the copy already has.
        QFile::setPermissions(host, QFile::permissions(host) | QFileDevice::ExeOwner);
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    }
    // Kept out of SetUp because some tests need the host to start with no library or with a
    // different one.
    void installApp() {
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("TEST_APP_PATH"), dir.path("data/app.so")));
    }

    struct Run {
        int code;
        QString err;
        QStringList record;
    };
    // Starts the host and waits up to 30 seconds for it to end by itself. The app appends to the
    // record file, so a second run in the same test also returns the lines of the first.
    Run run(const QString& mode, const QStringList& args = {}) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("TEST_APP_MODE", mode);
        env.insert("TEST_APP_RECORD", recordFile);
        // Offscreen rendering needs no display; HOST_TEST_PLATFORM picks another Qt platform when
        // set.
        env.insert("QT_QPA_PLATFORM", env.value("HOST_TEST_PLATFORM", "offscreen"));
        env.insert("XDG_RUNTIME_DIR", dir.path());
        p.setProcessEnvironment(env);
        p.start(host, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        Run r{p.exitCode(), QString::fromUtf8(p.readAllStandardError()), {}};
        QFile f(recordFile);
        // Without a record file, as when the app was never loaded, the list stays empty.
        if (f.open(QIODevice::ReadOnly))
            r.record = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return r;
    }
    // Keeps only lines with the program's prefix, so warnings from Qt or other libraries do not
    // count as the host's own messages.
    static QStringList errorLines(const QString& err) {
        QStringList out;
        for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith("Varnok:"))
                out << line;
        return out;
    }
};

} // namespace

TEST_F(HostTest, HandsTheAppItsArgumentsInOrderWithEmptyOnesKept) {
    installApp();
    const Run r = run("close", {"a", "", "c"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QStringList args;
    for (const QString& line : r.record)
        if (line.startsWith("arg "))
            args << line;
    EXPECT_EQ(args, QStringList({"arg [a]", "arg []", "arg [c]"}));
}

TEST_F(HostTest, OpensTheWindowHiddenTitledAndPlacedThenShowsItOnceTheSceneIsThere) {
    installApp();
    const Run r = run("close");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.record.contains("title Varnok"));
    EXPECT_TRUE(r.record.contains("geometry 10,10 1280x720"));
    // Recorded while the view is being created; "shown 1" comes later from the window's visibility
    // signal, so the two lines together show the window starting hidden.
    EXPECT_TRUE(r.record.contains("visible 0"));
    EXPECT_TRUE(r.record.contains("colour #ff22113d"));
    EXPECT_TRUE(r.record.contains("shown 1"));
    EXPECT_TRUE(r.record.contains("assets " + QDir(dir.path()).filePath("data/assets")));
    EXPECT_TRUE(r.err.contains("Varnok: first frame"));
    // Nothing may be recorded after the view is destroyed.
    EXPECT_EQ(r.record.last(), "destroyed");
}

TEST_F(HostTest, RegistersThirteenPluginsInNameOrder) {
    installApp();
    const Run r = run("close");
    QStringList plugins;
    for (const QString& line : r.record)
        if (line.startsWith("plugin "))
            plugins << line.mid(7);
    EXPECT_EQ(plugins, QStringList({"app_links", "audio_playback", "connectivity", "firebase_core",
                                    "host_secure_storage", "host_webrtc", "livekit_client",
                                    "local_auth", "passkeys", "record_audio", "share_sheet",
                                    "url_launcher", "video_player"}));
    // Checks the order separately from the expected names, so a misplaced entry in that list is
    // noticed too.
    EXPECT_TRUE(std::is_sorted(plugins.begin(), plugins.end()));
}

TEST_F(HostTest, EachStartFailureExitsOneWithOneLine) {
    struct Row {
        const char* what;
        bool install;
        const char* mode;
    } rows[] = {
        {"no app.so", false, "ok"},
        {"the app refuses to start", true, "refuse"},
        {"another table version", true, "version"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // QFile::copy refuses to overwrite, so the library of the previous row has to go first.
        QFile::remove(dir.path("data/app.so"));
        if (row.install)
            installApp();
        const Run r = run(row.mode);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(errorLines(r.err).size(), 1) << r.err.toStdString();
    }
}

TEST_F(HostTest, AnAppWithoutTheEntryExitsOne) {
    // This library takes the app's place, so the failure comes from the missing entry function and
    // not from a missing file.
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("NO_ENTRY_LIB"), dir.path("data/app.so")));
    const Run r = run("ok");
    EXPECT_EQ(r.code, 1);
    // Stops the test here when there is no line, because first() needs a non-empty list.
    ASSERT_EQ(errorLines(r.err).size(), 1);
    EXPECT_TRUE(errorLines(r.err).first().contains("no entry"));
}
