#include "kit/gallery_shots.h"

#include "kit/temp_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

// An X server of its own for one run of the gallery at a time, started once for the whole
// gallery; the runs on one screen follow each other.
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

// A run of the gallery program over states that share their trailing arguments (look and
// language, which the program sets for the whole process), on a screen of its own.
struct Group {
    QStringList names;
    QList<QStringList> states;
};

std::unique_ptr<QProcess> startRun(const QString& program, const QString& out, const Group& group,
                                   qsizetype index, const QString& display) {
    QFile list(QDir(out).filePath(QStringLiteral("states-%1.txt").arg(index)));
    if (list.open(QIODevice::WriteOnly)) {
        for (qsizetype i = 0; i < group.states.size(); ++i)
            list.write(
                (QStringList{group.names[i]} + group.states[i]).join(QLatin1Char('\t')).toUtf8() +
                '\n');
        list.close();
    }
    auto run = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    run->setProcessEnvironment(env);
    run->setProcessChannelMode(QProcess::MergedChannels);
    run->start(program, {QStringLiteral("--shots"), out, list.fileName()});
    return run;
}

struct Finished {
    int exitCode = -1;
    QString output;
};

// A state gets the time a shot of its own had, and the run as a whole no more.
Finished finishRun(QProcess& run, qsizetype states) {
    const int wait = static_cast<int>(std::min<qsizetype>(states, 40)) * 90000;
    if (!run.waitForFinished(wait)) {
        run.terminate();
        if (!run.waitForFinished(5000))
            run.kill();
    }
    run.waitForFinished(5000);
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            QString::fromUtf8(run.readAll())};
}

// What the run printed between a state's begin and end marks, and the code it ended with; none
// when the run never finished the state.
struct StateOutput {
    bool ended = false;
    int code = -1;
    QString text;
};

StateOutput outputOf(const QString& output, const QString& name) {
    StateOutput out;
    const QString begin = QStringLiteral("gallery: begin ") + name + QLatin1Char('\n');
    const qsizetype from = output.indexOf(begin);
    if (from < 0)
        return out;
    const QString endMark = QStringLiteral("gallery: end ") + name + QStringLiteral(" code ");
    const qsizetype to = output.indexOf(endMark, from);
    if (to < 0) {
        out.text = output.mid(from + begin.size());
        return out;
    }
    out.text = output.mid(from + begin.size(), to - from - begin.size());
    const qsizetype lineEnd = output.indexOf(QLatin1Char('\n'), to);
    out.code = output.mid(to + endMark.size(), lineEnd - to - endMark.size()).toInt(&out.ended);
    return out;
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
    // One run per look and language, each showing its states one after another.
    std::vector<Group> groups;
    for (const QStringList& state : states) {
        const QStringList tail = state.mid(1);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.states.front().mid(1) == tail; });
        if (group == groups.end()) {
            groups.push_back({});
            group = std::prev(groups.end());
        }
        group->names << state.join(QLatin1Char('-'));
        group->states << state;
    }
    std::vector<std::unique_ptr<PrivateScreen>> screens;
    for (int i = 0; i < std::min<int>(sideBySide, static_cast<int>(groups.size())); ++i)
        screens.push_back(std::make_unique<PrivateScreen>());
    struct Running {
        qsizetype group;
        PrivateScreen* screen;
        std::unique_ptr<QProcess> run;
    };
    std::deque<Running> running;
    std::vector<PrivateScreen*> idle;
    for (const auto& screen : screens)
        idle.push_back(screen.get());
    qsizetype next = 0;
    while (next < static_cast<qsizetype>(groups.size()) || !running.empty()) {
        while (next < static_cast<qsizetype>(groups.size()) && !idle.empty()) {
            PrivateScreen* screen = idle.back();
            idle.pop_back();
            running.push_back(
                {next, screen,
                 startRun(program, out.path(), groups[next], next, screen->display())});
            ++next;
        }
        const Group& group = groups[running.front().group];
        const qsizetype at = running.front().group;
        PrivateScreen* screen = running.front().screen;
        Finished run = finishRun(*running.front().run, group.states.size());
        running.pop_front();
        // A lost display says nothing about the states. The servers do not reset when their last
        // client leaves, which was what lost them; one more try, on a fresh server, covers a
        // server ended from outside.
        if (run.output.contains(QLatin1String("could not connect to display"))) {
            screen->restart();
            run = finishRun(*startRun(program, out.path(), group, at, screen->display()),
                            group.states.size());
        }
        idle.push_back(screen);
        EXPECT_EQ(run.exitCode, 0) << program.toStdString() << "\n" << run.output.toStdString();
        for (const QString& name : group.names) {
            const StateOutput state = outputOf(run.output, name);
            SCOPED_TRACE(name.toStdString() + "\n" + state.text.toStdString());
            EXPECT_TRUE(state.ended) << "the program did not finish this state";
            EXPECT_EQ(state.code, 0);
            EXPECT_FALSE(state.text.contains(QLatin1String("qrc:/")));
            EXPECT_FALSE(state.text.contains(QLatin1String("QML")));
            EXPECT_FALSE(state.text.contains(QLatin1String("gallery: ")));
            const QImage image(out.path(name + ".png"));
            EXPECT_FALSE(image.isNull());
            if (image.isNull())
                continue;
            EXPECT_EQ(image.size(), QSize(1280, 720));
            EXPECT_GE(sampledColours(image), 3);
        }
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
