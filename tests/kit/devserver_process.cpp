/*
 * Runs the development server as a child process and talks to it over loopback HTTP. The
 * constructor passes a random key on the command line, then polls the server's log file until it
 * names its port; on failure port_ stays 0, which is what ok() tests. Calls block on a local event
 * loop: request() does the exchange, dev() adds the key and turns the reply into JSON, and the
 * endpoint helpers reduce that to a bool, an id or a JSON value. The log file also serves
 * demoAccount() and the destructor.
 */
#include "kit/devserver_process.h"

#include "kit/await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace kit {

using Json = nlohmann::ordered_json;

QString devServerPath() {
    const QByteArray env = qgetenv("VARNOK_DEVSERVER_PATH");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral(VARNOK_BUILD_DIR "/bin/varnok-devserver");
}

QString demoClipsFolder() {
    return QStringLiteral(VARNOK_BUILD_DIR "/discover-demo-clips");
}

DevServerProcess::DevServerProcess(bool demo, const QStringList& extra, const QString& db)
    : dir_(std::make_unique<QTemporaryDir>()) {
    // 24 random bytes become 32 characters of the URL-safe alphabet, with no padding to strip
    // since 24 divides by 3.
    QByteArray key(24, '\0');
    QRandomGenerator::system()->generate(key.begin(), key.end());
    devKey_ = QString::fromLatin1(
        key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    logPath_ = dir_->filePath(QStringLiteral("devserver.log"));
    // Port 0 lets the system pick a free port, so servers running side by side do not collide; the
    // real number comes from the log below.
    QStringList args = {QStringLiteral("--port"),      QStringLiteral("0"),
                        QStringLiteral("--dev-key"),   devKey_,
                        QStringLiteral("--db"),        db,
                        QStringLiteral("--media-dir"), dir_->filePath(QStringLiteral("media"))};
    if (demo)
        args << QStringLiteral("--demo");
    // One folder of demo clips per build: they are made at the first demo start only.
    if (demo && !extra.contains(QStringLiteral("--demo-clips")))
        args << QStringLiteral("--demo-clips") << demoClipsFolder();
    args << extra;
    process_.setStandardOutputFile(dir_->filePath(QStringLiteral("stdout.log")));
    // A file rather than a pipe: the whole text can be read again at each poll, and the child
    // cannot stall on a pipe nobody drains.
    process_.setStandardErrorFile(logPath_);
#ifdef Q_OS_LINUX
    // The server dies with the process that started it, even when that one is killed and never
    // runs its destructor (a screenshot script ending a gallery, a crashed test). The signal
    // follows the starting thread, which outlives the server here.
    const pid_t starter = getpid();
    // Runs in the child between fork and exec, so it must keep to async-signal-safe calls. The
    // parent check covers a starter that died before prctl: the child then has a new parent and
    // the signal would never come.
    process_.setChildProcessModifier([starter] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != starter)
            _exit(1); // the starter died before the line above
    });
#endif
    process_.start(devServerPath(), args);
    if (!process_.waitForStarted(10000))
        return;
    static const QRegularExpression listening(
        QStringLiteral("^listening on 127\\.0\\.0\\.1:([0-9]+)$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression tlsListening(
        QStringLiteral("^tls listening on 127\\.0\\.0\\.1:([0-9]+)$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression tlsCert(QStringLiteral("^tls cert: (.+)$"),
                                            QRegularExpression::MultilineOption);
    const bool tls = extra.contains(QStringLiteral("--tls"));
    QElapsedTimer waited;
    waited.start();
    // Bounded: the line comes at once unless the server failed to start. A demo server may first
    // make the build's demo clips, a few seconds, more on a loaded machine.
    const int bound = demo ? 60000 : 15000;
    // A server that exits early, say over a bad argument, ends the wait at once instead of using
    // up the bound.
    while (waited.elapsed() < bound && process_.state() == QProcess::Running) {
        QFile f(logPath_);
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(f.readAll());
            const auto m = listening.match(text);
            const auto tm = tlsListening.match(text);
            const auto cm = tlsCert.match(text);
            // With --tls the plain line alone is not enough, so once ok() holds, the TLS port and
            // certificate path are set too.
            if (m.hasMatch() && (!tls || (tm.hasMatch() && cm.hasMatch()))) {
                if (tls) {
                    tlsPort_ = static_cast<quint16>(tm.captured(1).toUInt());
                    tlsCertPath_ = cm.captured(1);
                }
                port_ = static_cast<quint16>(m.captured(1).toUInt());
                return;
            }
        }
        // An event loop instead of a sleep, so that QProcess can notice the child's exit and
        // update the state tested above.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

DevServerProcess::~DevServerProcess() {
    // There is no current test when the server runs outside one, hence the null check. The log
    // must be read here, while the temporary folder still exists.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info && info->result() && info->result()->Failed())
        std::fprintf(stderr, "---- varnok-devserver log ----\n%s\n---- end of log ----\n",
                     log().toLocal8Bit().constData());
    // Waits for the child to be gone before the members go: process_ is destroyed first, then
    // dir_, which removes the folder the server writes to.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString DevServerProcess::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QString DevServerProcess::tlsUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(tlsPort_);
}

QString DevServerProcess::log() const {
    QFile f(logPath_);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString DevServerProcess::demoAccount(const QString& name) const {
    // Captures the second word after the colon: "demo account alice: x1 acc7" gives "acc7". The
    // name is escaped, so a dot in it matches only a dot.
    const QRegularExpression line("demo account " + QRegularExpression::escape(name) +
                                  ": \\S+ (\\S+)");
    // The demo lines reach the log a moment after the listening line that ok() waits for.
    QString id;
    kit::eventually([&] {
        // Without a match captured(1) is empty, so the wait goes on with a fresh read of the log.
        id = line.match(log()).captured(1);
        return !id.isEmpty();
    });
    return id;
}

DevServerProcess::Reply
DevServerProcess::request(const QByteArray& method, const QString& path, const QByteArray& body,
                          const QList<QPair<QByteArray, QByteArray>>& headers) const {
    // A manager per call, so no cookies or open connections carry over from one request to the
    // next.
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url() + path)};
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setRawHeader("Content-Type", "application/json");
    // Set after the default Content-Type, so a caller's own value replaces it.
    for (const auto& [k, v] : headers)
        req.setRawHeader(k, v);
    // A GET goes out without the body, even when one is given.
    QNetworkReply* reply =
        method == "GET" ? nam.get(req) : nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // If the reply had already finished, its signal would be past and the loop would sit until the
    // 30-second timer.
    if (!reply->isFinished())
        loop.exec();
    Reply r;
    // An HTTP error such as 404 still counts as finished and keeps its status and body; a time-out
    // leaves status 0 and an empty body.
    if (reply->isFinished()) {
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
    } else {
        reply->abort();
    }
    delete reply;
    return r;
}

Json DevServerProcess::dev(const QByteArray& method, const QString& path, const Json* body,
                           int* status) const {
    const Reply r =
        request(method, path, body ? QByteArray::fromStdString(body->dump()) : QByteArray(),
                {{"X-Dev-Key", devKey_.toUtf8()}});
    // Stored before the checks below, so the caller can tell a 404 from no answer (0) although
    // both return null.
    if (status)
        *status = r.status;
    if (r.status < 200 || r.status >= 300)
        return nullptr;
    // A success without a body, such as 204, gives {} and so stays distinct from the null of a
    // failure.
    if (r.body.isEmpty())
        return Json::object();
    // Parsing with exceptions off: malformed text gives a discarded value, for which is_object()
    // is false, so the helpers treat it like a failure.
    return Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
}

Json DevServerProcess::codesFor(const QString& to) const {
    // Encoding turns the "+" of a phone number into %2B; a bare one in a query is commonly read as
    // a space.
    Json j = dev("GET", QStringLiteral("/dev/codes?to=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(to)));
    // A failed call gives an empty array, but an object lacking the key gives null, since
    // operator[] inserts it.
    return j.is_object() ? j["codes"] : Json::array();
}

bool DevServerProcess::approveLink(const QString& linkId, const QString& accountId) const {
    const Json body = {{"account_id", accountId.toStdString()}};
    int status = 0;
    dev("POST", QStringLiteral("/dev/links/%1/approve").arg(linkId), &body, &status);
    // Success is one exact status, not any 2xx: 204 here, 200 or 201 in the helpers below. Without
    // an answer it is 0, hence false.
    return status == 204;
}

bool DevServerProcess::demoApprove(const QString& name) const {
    const Json body = {{"account", name.toStdString()}};
    int status = 0;
    dev("POST", QStringLiteral("/dev/demo/approve"), &body, &status);
    return status == 200;
}

bool DevServerProcess::fault(const Json& rule) const {
    int status = 0;
    dev("POST", QStringLiteral("/dev/faults"), &rule, &status);
    return status == 201;
}

bool DevServerProcess::advanceClock(qint64 seconds) const {
    const Json body = {{"advance_s", seconds}};
    int status = 0;
    dev("POST", QStringLiteral("/dev/clock"), &body, &status);
    return status == 200;
}

Json DevServerProcess::sockets() const {
    Json j = dev("GET", QStringLiteral("/dev/sockets"));
    return j.is_object() ? j["sockets"] : Json::array();
}

Json DevServerProcess::journal(qint64 since) const {
    Json j = dev("GET", QStringLiteral("/dev/requests?since=%1").arg(since));
    return j.is_object() ? j["requests"] : Json::array();
}

QString DevServerProcess::fixtureAccount(const QString& phone, const QString& country,
                                         const QString& birthMonth, const QString& username) const {
    Json body = {{"phone", phone.toStdString()},
                 {"country", country.toStdString()},
                 {"birth_month", birthMonth.toStdString()}};
    // An empty username is left out of the body rather than sent as "".
    if (!username.isEmpty())
        body["username"] = username.toStdString();
    Json j = dev("POST", QStringLiteral("/dev/accounts"), &body);
    // Empty both when the call fails and when the reply has no account_id.
    return j.is_object() ? QString::fromStdString(j.value("account_id", "")) : QString();
}

Json DevServerProcess::phoneSession(const QString& accountId, const QString& deviceName) const {
    const Json body = {{"account_id", accountId.toStdString()},
                       {"device_name", deviceName.toStdString()}};
    // Handed on as dev() gives it, so a failure is null and callers should check before reading
    // fields.
    return dev("POST", QStringLiteral("/dev/sessions"), &body);
}

} // namespace kit
