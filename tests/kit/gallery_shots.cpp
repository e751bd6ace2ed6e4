#include "kit/gallery_shots.h"

#include "kit/temp_dir.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace kit {
namespace {

struct Shot {
    int exitCode = -1;
    QString output;
};

// An X server of its own for one shot at a time, started once for the whole gallery: a server's
// start costs about as much as the gallery program's, and shots on one screen follow each other
// (each closes its window and ends before the next starts).
class PrivateScreen {
public:
    PrivateScreen() { start(); }
    PrivateScreen(const PrivateScreen&) = delete;
    PrivateScreen& operator=(const PrivateScreen&) = delete;
    ~PrivateScreen() { stop(); }

    // ":N", or empty when no server could be started.
    QString display() const { return display_; }

    // A fresh server in place of one that went away.
    void restart() {
        stop();
        start();
    }

private:
    // Xvfb picks a free display itself and writes its number once it takes connections; a server
    // gone again before a client reaches it (seen on busy machines) is replaced, as the shot
    // script does for the servers it starts.
    void start() {
        for (int attempt = 0; attempt < 3 && display_.isEmpty(); ++attempt) {
            server_ = std::make_unique<QProcess>();
            server_->setProcessChannelMode(QProcess::SeparateChannels);
            server_->setStandardErrorFile(QProcess::nullDevice());
            server_->start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-noreset", "-screen", "0",
                                                    "1920x1080x24", "-nolisten", "tcp"});
            QByteArray number;
            QElapsedTimer waited;
            waited.start();
            while (!number.contains('\n') && waited.elapsed() < 10000 &&
                   server_->state() != QProcess::NotRunning) {
                server_->waitForReadyRead(100);
                number += server_->readAllStandardOutput();
            }
            const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
            if (number.trimmed().isEmpty() || !reachable(display)) {
                stop();
                continue;
            }
            display_ = display;
        }
    }

    static bool reachable(const QString& display) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("xdotool"), {"getdisplaygeometry"});
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
               probe.exitCode() == 0;
    }

    void stop() {
        display_.clear();
        if (!server_)
            return;
        server_->terminate();
        if (!server_->waitForFinished(5000)) {
            server_->kill();
            server_->waitForFinished(5000);
        }
        server_.reset();
    }

    std::unique_ptr<QProcess> server_;
    QString display_;
};

// Each shot runs on a screen of its own, so several run side by side without one window showing
// over another; without a display the script starts a server for the shot itself.
std::unique_ptr<QProcess> startShot(const QString& program, const QString& out, const QString& name,
                                    const QStringList& galleryArgs, const QString& display) {
    auto run = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("VARNOK_WINDOW_CLOSE"),
               QStringLiteral(VARNOK_BUILD_DIR "/tests/bin/kit_window_close"));
    env.insert(QStringLiteral("VARNOK_WINDOW_SHOT"),
               QStringLiteral(VARNOK_BUILD_DIR "/tests/bin/kit_window_shot"));
    run->setProcessEnvironment(env);
    run->setProcessChannelMode(QProcess::MergedChannels);
    run->start(QStringLiteral(VARNOK_SOURCE_DIR "/scripts/shot"),
               QStringList{"--out", out, "--name", name, "--wait-frame", "--settle", "300",
                           "--close", "--", program} +
                   galleryArgs);
    return run;
}

Shot finishShot(QProcess& run) {
    // A shot that hangs is asked to end first, so its script still ends its program and X server.
    if (!run.waitForFinished(90000)) {
        run.terminate();
        if (!run.waitForFinished(5000))
            run.kill();
    }
    run.waitForFinished(5000);
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            QString::fromUtf8(run.readAll())};
}

} // namespace

int sampledColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

void expectGalleryStatesShow(const QString& program, const QList<QStringList>& states) {
    TempDir out;
    // The figure ctest counts the test as; run by hand, half the cores.
    bool given = false;
    const int asked = qEnvironmentVariableIntValue("VARNOK_SHOTS_AT_ONCE", &given);
    const int sideBySide = std::clamp(given ? asked : QThread::idealThreadCount() / 2, 1, 4);
    std::vector<std::unique_ptr<PrivateScreen>> screens;
    for (int i = 0; i < sideBySide; ++i)
        screens.push_back(std::make_unique<PrivateScreen>());
    struct Running {
        qsizetype state;
        PrivateScreen* screen;
        std::unique_ptr<QProcess> shot;
    };
    std::deque<Running> running;
    std::vector<PrivateScreen*> idle;
    for (const auto& screen : screens)
        idle.push_back(screen.get());
    qsizetype next = 0;
    while (next < states.size() || !running.empty()) {
        while (next < states.size() && !idle.empty()) {
            const QString name = states[next].join(QLatin1Char('-'));
            PrivateScreen* screen = idle.back();
            idle.pop_back();
            running.push_back(
                {next, screen,
                 startShot(program, out.path(), name, states[next], screen->display())});
            ++next;
        }
        const qsizetype at = running.front().state;
        PrivateScreen* screen = running.front().screen;
        const QString name = states[at].join(QLatin1Char('-'));
        Shot shot = finishShot(*running.front().shot);
        running.pop_front();
        // A lost display says nothing about the screen. The servers do not reset when their last
        // client leaves, which was what lost them; one more try, on a fresh server, covers a
        // server ended from outside.
        if (shot.exitCode != 0 &&
            shot.output.contains(QLatin1String("could not connect to display"))) {
            screen->restart();
            shot = finishShot(*startShot(program, out.path(), name, states[at], screen->display()));
        }
        idle.push_back(screen);
        SCOPED_TRACE(name.toStdString() + "\n" + shot.output.toStdString());
        EXPECT_EQ(shot.exitCode, 0);
        EXPECT_FALSE(shot.output.contains(QLatin1String("qrc:/")));
        EXPECT_FALSE(shot.output.contains(QLatin1String("QML")));
        const QImage image(out.path(name + ".png"));
        // No early return: the shots still running would be killed without their cleanup, and
        // their programs and X servers would live on.
        EXPECT_FALSE(image.isNull());
        if (image.isNull())
            continue;
        EXPECT_EQ(image.size(), QSize(1280, 720));
        EXPECT_GE(sampledColours(image), 3);
    }
}

void expectUnknownGalleryStateRefused(const QString& program) {
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start(program, {"nowhere"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 2);
}

} // namespace kit
