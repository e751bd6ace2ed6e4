#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct ShotRun {
    int exitCode = -1;
    std::string output;
};

ShotRun shot(const QStringList& args, const QProcessEnvironment& env) {
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VARNOK_SOURCE_DIR "/scripts/shot"), args);
    if (!run.waitForFinished(90000))
        run.kill();
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            run.readAll().toStdString()};
}

QString probe() {
    return qEnvironmentVariable("KIT_SHOT_PROBE");
}

// The two ways the script captures and closes: ImageMagick and Python, and the kit's tools
// scripts/screenshots hands it.
struct Capture {
    const char* label;
    bool kitTools;
};

const Capture kCaptures[] = {{"ImageMagick and Python", false}, {"kit tools", true}};

QProcessEnvironment capturingWith(const Capture& capture, QProcessEnvironment env) {
    env.remove(QStringLiteral("VARNOK_WINDOW_SHOT"));
    env.remove(QStringLiteral("VARNOK_WINDOW_CLOSE"));
    if (capture.kitTools) {
        env.insert(QStringLiteral("VARNOK_WINDOW_SHOT"),
                   QStringLiteral(VARNOK_BUILD_DIR "/tests/bin/kit_window_shot"));
        env.insert(QStringLiteral("VARNOK_WINDOW_CLOSE"),
                   QStringLiteral(VARNOK_BUILD_DIR "/tests/bin/kit_window_close"));
    }
    return env;
}

} // namespace

TEST(Shot, CapturesTheProgramsWindowAndReturnsItsCodeOnClose) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    struct Row {
        const char* label;
        QStringList wait;
    } rows[] = {
        // Both wait for the first frame: with the settle time alone, a loaded machine captures
        // the window before it has painted.
        {"by pid, after its first frame", {"--wait-frame"}},
        {"by title, after its first frame", {"--wait-title", "kit shot probe", "--wait-frame"}},
    };
    for (const auto& capture : kCaptures)
        for (const auto& row : rows) {
            kit::TempDir out;
            const ShotRun run = shot(
                QStringList{"--out", out.path(), "--name", "probe", "--settle", "300", "--close"} +
                    row.wait + QStringList{"--", probe()},
                capturingWith(capture, QProcessEnvironment::systemEnvironment()));
            SCOPED_TRACE(std::string(capture.label) + ", " + row.label + "\n" + run.output);
            EXPECT_EQ(run.exitCode, 0);
            const QImage image(out.path("probe.png"));
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), QSize(1280, 720));
            // Not blank: the background, the box and the text give several colours.
            EXPECT_GE(kit::sampledColours(image), 3);
            EXPECT_EQ(QColor(image.pixel(300, 200)), QColor("orange"));
        }
}

TEST(Shot, ReportsAProgramThatNeverShowsAWindow) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNOK_SHOT_WINDOW_WAIT", "1");
    kit::TempDir out;
    struct Row {
        QStringList command;
        int code;
        const char* says;
    } rows[] = {
        {{"sleep", "20"}, 124, "no window appeared in 1 s"},
        {{"sh", "-c", "exit 5"}, 5, "ended (code 5) before showing a window"},
    };
    for (const auto& row : rows) {
        const ShotRun run =
            shot(QStringList{"--out", out.path(), "--name", "x", "--"} + row.command, env);
        EXPECT_EQ(run.exitCode, row.code) << run.output;
        EXPECT_THAT(run.output, HasSubstr(row.says));
    }
    EXPECT_TRUE(out.tree().isEmpty());
}

// With --wait-frame a shot is never taken of a window that has not drawn: the wait for the signal
// and for a capture of more than one colour are both bounded.
TEST(Shot, WaitsForADrawnFrameAndGivesUpInTime) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNOK_SHOT_BLANK_WAIT", "1");
    // The plain probe gets a long window wait: on a loaded machine its first frame can come
    // after 3 s, which turned the one-colour case into a missing-frame one.
    struct Row {
        const char* mode;
        const char* windowWait;
        int code;
        const char* says;
    } rows[] = {
        {"silent", "3", 124, "no first frame in 3 s"},
        {"plain", "60", 125, "the window stayed one colour for 1 s"},
    };
    for (const auto& capture : kCaptures)
        for (const auto& row : rows) {
            env.insert("VARNOK_SHOT_WINDOW_WAIT", row.windowWait);
            kit::TempDir out;
            const ShotRun run = shot({"--out", out.path(), "--name", "x", "--wait-frame", "--close",
                                      "--", probe(), row.mode},
                                     capturingWith(capture, env));
            SCOPED_TRACE(capture.label);
            EXPECT_EQ(run.exitCode, row.code) << row.mode << ": " << run.output;
            EXPECT_THAT(run.output, HasSubstr(row.says)) << row.mode;
        }
}

TEST(Shot, RefusesANameThatIsNotAPlainFileName) {
    for (const char* name : {"../escape", "a/b", ".hidden", ""}) {
        const ShotRun run = shot({"--out", "/tmp", "--name", name, "--", "true"},
                                 QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(run.exitCode, 2) << name << ": " << run.output;
    }
}

// The galleries' main shows listed states one after another in one process: each gets its shot,
// what each printed stands between its marks, and a failing state neither stops the ones after it
// nor hides its code.
TEST(GalleryMain, ShowsEachListedStateInOneProcessBetweenItsMarks) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    kit::TempDir out;
    QFile list(out.path("states.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("first\nbroken\tfail\nsecond\n");
    list.close();
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(probe(), {"--shots", out.path(), list.fileName()});
    ASSERT_TRUE(run.waitForFinished(120000));
    const std::string output = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 3) << output;
    EXPECT_THAT(output, HasSubstr("gallery: begin first\n"));
    EXPECT_THAT(output, HasSubstr("gallery: end first code 0\n"));
    EXPECT_THAT(output,
                HasSubstr("gallery: begin broken\nprobe: failed\ngallery: end broken code 3\n"));
    EXPECT_THAT(output, HasSubstr("gallery: end second code 0\n"));
    for (const char* name : {"first.png", "second.png"}) {
        const QImage image(out.path(name));
        ASSERT_FALSE(image.isNull()) << name << "\n" << output;
        EXPECT_EQ(image.size(), QSize(1280, 720));
        EXPECT_EQ(QColor(image.pixel(300, 200)), QColor("orange")) << name;
    }
    EXPECT_FALSE(QFile::exists(out.path("broken.png")));
}

TEST(GalleryMain, RefusesAShotNameThatIsNotAPlainFileName) {
    for (const char* name : {"../escape", "a/b", ".hidden"}) {
        kit::TempDir out;
        QFile list(out.path("states.txt"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(QByteArray(name) + "\tfail\n");
        list.close();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(probe(), {"--shots", out.path("inner"), list.fileName()});
        ASSERT_TRUE(run.waitForFinished(30000));
        const std::string output = run.readAll().toStdString();
        EXPECT_EQ(run.exitCode(), 2) << name << ": " << output;
        EXPECT_THAT(output, HasSubstr("bad shot name")) << name;
        EXPECT_THAT(output, Not(HasSubstr("probe: failed"))) << name;
    }
}
