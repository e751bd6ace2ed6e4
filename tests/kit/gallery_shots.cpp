#include "kit/gallery_shots.h"

#include "kit/temp_dir.h"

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

namespace kit {
namespace {

struct Shot {
    int exitCode = -1;
    QString output;
};

// Each shot gets a screen of its own (the script starts a private X server when no display is
// set), so several run side by side without one window showing over another.
std::unique_ptr<QProcess> startShot(const QString& program, const QString& out, const QString& name,
                                    const QStringList& galleryArgs) {
    auto run = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("VARNOK_WINDOW_CLOSE"),
               QStringLiteral(VARNOK_BUILD_DIR "/tests/bin/kit_window_close"));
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
    const int sideBySide = std::clamp(QThread::idealThreadCount() / 2, 1, 4);
    std::deque<std::pair<qsizetype, std::unique_ptr<QProcess>>> running;
    qsizetype next = 0;
    while (next < states.size() || !running.empty()) {
        while (next < states.size() && std::ssize(running) < sideBySide) {
            const QString name = states[next].join(QLatin1Char('-'));
            running.emplace_back(next, startShot(program, out.path(), name, states[next]));
            ++next;
        }
        const qsizetype at = running.front().first;
        const QString name = states[at].join(QLatin1Char('-'));
        Shot shot = finishShot(*running.front().second);
        running.pop_front();
        // A lost display says nothing about the screen. The servers no longer reset when their
        // last client leaves, which was what lost them; one more try, on a fresh server, covers a
        // server ended from outside.
        if (shot.exitCode != 0 &&
            shot.output.contains(QLatin1String("could not connect to display")))
            shot = finishShot(*startShot(program, out.path(), name, states[at]));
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
