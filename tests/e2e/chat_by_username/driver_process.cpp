/*
 * Drives a child process over its pipes, one JSON line out and one back. The constructor lays out
 * a throwaway home, starts the program and reads its greeting; step and quit are meant for a
 * driver that is ready(). Replies are matched to steps by order alone, and bytes read past a
 * newline stay in pending_ for the next read. Standard error is collected only when transcript or
 * escapedErrors runs. quit closes the driver's input, so no step can follow it.
 */
#include "driver_process.h"

#include "platform/nlohmann_json.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

// Reads one whole line from the driver, keeping what came after it.
std::optional<QByteArray> readLine(QProcess& p, QByteArray& pending, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The buffer is searched before the deadline and the process state are checked, so a line
        // already received still comes back after the driver has exited. With "a\nb" pending, this
        // returns "a" and leaves "b" for the next call.
        const qsizetype nl = pending.indexOf('\n');
        if (nl >= 0) {
            QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            return line;
        }
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
            return std::nullopt;
        // The result is ignored because output may already have arrived, for example during
        // waitForBytesWritten, without a new signal. Short slices let the loop recheck the
        // deadline.
        p.waitForReadyRead(50);
        pending += p.readAllStandardOutput();
    }
}

} // namespace

DriverProcess::DriverProcess(const QString& label, const QString& serverUrl)
    : label_(label) {
    clock_.start();
    const QDir home(home_.path());
    const QString data = home.filePath("data");
    const QString appData = QDir(data).filePath("Varnok");
    QDir().mkpath(appData);
    QFile servers(QDir(appData).filePath("servers.json"));
    if (servers.open(QIODevice::WriteOnly)) {
        const Json config = {{"v", 1},
                             {"identity", serverUrl.toStdString()},
                             {"messaging", serverUrl.toStdString()},
                             {"media", serverUrl.toStdString()},
                             {"calls", serverUrl.toStdString()}};
        servers.write(QByteArray::fromStdString(config.dump()));
    }
    servers.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LANG", "en_US.UTF-8");
    env.insert("LANGUAGE", "en");
    // LC_ALL would override LANG, and the tests compare English texts.
    env.remove("LC_ALL");
    // The normal desktop path: no harness switches.
    env.remove("VARNOK_TEST_HARNESS");
    env.insert("VARNOK_MLS_LIBRARY_DIR", env.value("VARNOK_TEST_MLS_DIR"));
    process_.setProcessEnvironment(env);
    // Standard output must carry nothing but answers; log text merged into it would be read as a
    // reply.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    const QString program = qEnvironmentVariable("VARNOK_APP_DRIVER");
    if (program.isEmpty()) {
        error_ = "VARNOK_APP_DRIVER is not set";
        return;
    }
    process_.start(program, {});
    if (!process_.waitForStarted(10000)) {
        error_ = "the driver did not start: " + process_.errorString();
        return;
    }
    const std::optional<QByteArray> hello = readLine(process_, pending_, 60000);
    log_ += "< " + QString::fromUtf8(hello.value_or("(nothing)")) + "\n";
    // With exceptions off, bad JSON gives a discarded value, which is no more an object than the
    // "null" fallback, so both end as not ready.
    const Json j = Json::parse(hello.value_or("null").toStdString(), nullptr, false);
    ready_ = j.is_object() && j.value("ready", false);
    if (!ready_)
        error_ = "the driver did not say ready: " + QString::fromUtf8(hello.value_or(""));
}

DriverProcess::~DriverProcess() {
    // The child has to be gone before the members are destroyed: home_ then deletes the folders it
    // was using.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

DriverProcess::Json DriverProcess::step(const Json& in, int timeoutMs) {
    const QByteArray line = QByteArray::fromStdString(in.dump());
    log_ += QString::number(clock_.elapsed()) + " > " + QString::fromUtf8(line) + "\n";
    process_.write(line + "\n");
    // Pushes the request out here, without relying on a running event loop.
    process_.waitForBytesWritten(5000);
    const std::optional<QByteArray> reply = readLine(process_, pending_, timeoutMs);
    if (!reply) {
        log_ += "< (no answer)\n";
        return {{"ok", false}, {"error", "no answer from the driver"}};
    }
    log_ += QString::number(clock_.elapsed()) + " < " + QString::fromUtf8(*reply) + "\n";
    Json out = Json::parse(reply->toStdString(), nullptr, false);
    if (!out.is_object())
        return {{"ok", false}, {"error", "not a JSON line: " + reply->toStdString()}};
    return out;
}

bool DriverProcess::quit(QStringList* warnings) {
    const Json out = step({{"do", "quit"}}, 30000);
    if (warnings && out.contains("warnings"))
        for (const auto& w : out["warnings"])
            *warnings << QString::fromStdString(w.get<std::string>());
    process_.closeWriteChannel();
    const bool finished = process_.waitForFinished(30000);
    log_ += QString::number(clock_.elapsed()) +
            (finished ? " exited " + QString::number(process_.exitCode()) : " still running") +
            "\n";
    if (!finished)
        return false;
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

// Reading drains the pipe, so the text is kept in stderr_ and each call adds only what is new;
// that is why this const method has to change members.
QString DriverProcess::transcript() const {
    auto& self = const_cast<DriverProcess&>(*this);
    if (self.process_.isOpen())
        self.stderr_ += QString::fromUtf8(self.process_.readAllStandardError());
    return "--- driver " + label_ + " ---\n" + log_ + "--- its stderr ---\n" + stderr_;
}

QStringList DriverProcess::escapedErrors() const {
    // Called only to bring stderr_ up to date.
    transcript();
    // What a detached task prints when its error reaches nobody: "<what> failed (<type>)".
    static const QRegularExpression escaped(QStringLiteral(" failed \\([^)]*\\)$"));
    QStringList out;
    for (const QString& line : stderr_.split(u'\n'))
        if (escaped.match(line).hasMatch())
            out << line;
    return out;
}
