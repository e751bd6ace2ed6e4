#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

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

// The two ways the script captures: ImageMagick, and the kit's tool the galleries hand it.
struct Capture {
    const char* label;
    QString tool;
};

const Capture kCaptures[] = {
    {"ImageMagick", {}},
    {"kit tool", QStringLiteral(VARNOK_BUILD_DIR "/tests/bin/kit_window_shot")},
};

QProcessEnvironment capturingWith(const Capture& capture, QProcessEnvironment env) {
    env.remove(QStringLiteral("VARNOK_WINDOW_SHOT"));
    if (!capture.tool.isEmpty())
        env.insert(QStringLiteral("VARNOK_WINDOW_SHOT"), capture.tool);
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
