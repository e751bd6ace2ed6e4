// The built program: start-up lines, loopback refusal, and the demo seed and approval.
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/scoped_env.h"
#include "smoke.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace smoke;

namespace {

// Passing false turns off exceptions: a malformed body becomes a discarded value, so the caller's
// comparison or `contains` check fails instead of the parse throwing.
Json parse(const QByteArray& b) {
    return Json::parse(b.toStdString(), nullptr, false);
}

// Picks the account id from a log line of the form "demo account carol: +digits id". The multiline
// option makes ^ and $ match at every line, and the 36 characters are 32 hex digits plus four
// dashes. Without a match the result is empty, which callers poll on to learn that the line hasn't
// been printed yet.
QString demoId(const QString& log, const char* name) {
    const QRegularExpression re(
        QStringLiteral("^demo account %1: \\+[0-9]+ ([0-9a-f-]{36})$").arg(QLatin1String(name)),
        QRegularExpression::MultilineOption);
    return re.match(log).captured(1);
}

} // namespace

TEST(DevserverProcess, PrintsItsPortAndRefusesRequestsWithoutToken) {
    kit::DevServerProcess server;
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    const auto r = server.request("GET", QStringLiteral("/v1/me"));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(parse(r.body), Json({{"error", "unauthorized"}}));
    EXPECT_FALSE(server.log().contains(QStringLiteral("dev key:"))); // it was given
    EXPECT_TRUE(server.log().contains(QStringLiteral("GET /v1/me 401")));
}

// Starts the program through QProcess directly, with no dev key among the arguments, so that it
// has to make one itself.
TEST(DevserverProcess, GeneratesAndPrintsADevKeyOnlyWhenNoneIsGiven) {
    QTemporaryDir dir;
    QProcess p;
    p.setStandardErrorFile(dir.filePath(QStringLiteral("log")));
    // Port 0 lets the system choose a free port, so the test can't collide with another server;
    // the real number is in the listening line.
    p.start(kit::devServerPath(), {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(p.waitForStarted());
    QString log;
    // The log is read afresh on each round because the server keeps appending to it. A file that
    // can't be opened yet counts as an empty log, and the wait goes on.
    spinUntil(
        [&] {
            QFile f(dir.filePath(QStringLiteral("log")));
            log = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            return log.contains(QStringLiteral("dev key: "));
        },
        10000);
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(
        log.contains(QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:[0-9]+\n"))));
    // 43 base64url characters carry a 32-byte key without padding.
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("dev key: [A-Za-z0-9_-]{43}\n"))));
}

TEST(DevserverProcess, RefusesToListenBeyondLoopbackUnlessAsked) {
    const QStringList cases[] = {{QStringLiteral("--bind"), QStringLiteral("0.0.0.0")},
                                 {QStringLiteral("--port")},
                                 {QStringLiteral("--linking"), QStringLiteral("maybe")},
                                 {QStringLiteral("--no-such-option"), QStringLiteral("1")}};
    for (const QStringList& args : cases) {
        QProcess p;
        p.start(kit::devServerPath(), args);
        // A server that accepted its arguments would keep running, so reaching the timeout is
        // itself the failure.
        ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_NE(p.exitCode(), 0) << args.join(' ').toStdString();
    }
}

// Runs the demo twice on one database to show that the seed isn't repeated, then takes a new
// computer through linking: begin, approve, poll, enroll, and finally the device list as the new
// session sees it.
TEST(DevserverProcess, DemoSeedsThreeAccountsOnceAndApprovesTheOldestPendingLink) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("demo.sqlite"));
    QString alice, bob, carol;
    {
        // The inner scope ends this server before the second one opens the same database file;
        // only the three ids outlive it.
        kit::DevServerProcess first(true, {}, db);
        ASSERT_TRUE(first.ok()) << first.log().toStdString();
        // The demo lines reach the log after the listening line, a moment later under load.
        ASSERT_TRUE(kit::eventually([&] { return !demoId(first.log(), "carol").isEmpty(); }))
            << first.log().toStdString();
        alice = demoId(first.log(), "alice");
        bob = demoId(first.log(), "bob");
        carol = demoId(first.log(), "carol");
    }
    kit::DevServerProcess server(true, {}, db);
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    ASSERT_TRUE(kit::eventually([&] { return !demoId(server.log(), "carol").isEmpty(); }))
        << server.log().toStdString();
    EXPECT_FALSE(alice.isEmpty());
    // Equal ids across both runs show that the second start found the accounts and didn't create
    // new ones.
    EXPECT_EQ(demoId(server.log(), "alice"), alice);
    EXPECT_EQ(demoId(server.log(), "bob"), bob);
    EXPECT_FALSE(carol.isEmpty());
    EXPECT_EQ(demoId(server.log(), "carol"), carol);
    // An empty answer here means the number is already taken, which confirms that the seeded
    // accounts were kept in the database.
    EXPECT_TRUE(server.fixtureAccount(QStringLiteral("+15550100001")).isEmpty()); // exists already

    EXPECT_FALSE(server.demoApprove(QStringLiteral("alice"))); // nothing pending yet
    TestKey key;
    // Linking starts with only the hash of the public key. The key itself follows at enrollment,
    // so the same TestKey has to serve both steps.
    const Json begin = {
        {"device_name", "Window 1"},
        {"platform", "windows"},
        {"key_sha256",
         b64url(QCryptographicHash::hash(key.spki(), QCryptographicHash::Sha256)).toStdString()}};
    const Json link = parse(server
                                .request("POST", QStringLiteral("/v1/devices/link/begin"),
                                         QByteArray::fromStdString(begin.dump()))
                                .body);
    ASSERT_TRUE(link.contains("link_id"));
    // The same call failed before the link began, so this success comes from the pending link.
    EXPECT_TRUE(server.demoApprove(QStringLiteral("alice")));
    // The poll needs both values from the begin answer, and after the approval it hands out the
    // enrollment token.
    const Json poll = {{"link_id", link["link_id"]}, {"poll_token", link["poll_token"]}};
    const auto got = server.request("POST", QStringLiteral("/v1/devices/link/poll"),
                                    QByteArray::fromStdString(poll.dump()));
    ASSERT_EQ(got.status, 200);
    const std::string token = parse(got.body)["enrollment_token"];
    // The signature covers a label together with the enrollment token, which proves that the new
    // device holds the private key matching the public key it sends.
    const Json enroll = {{"enrollment_token", token},
                         {"device_name", "Window 1"},
                         {"public_key", b64url(key.spki()).toStdString()},
                         {"signature", b64url(key.sign(labelled("varnok-enrol-device",
                                                                QByteArray::fromStdString(token))))
                                           .toStdString()}};
    const auto enrolled = server.request("POST", QStringLiteral("/v1/devices/enroll"),
                                         QByteArray::fromStdString(enroll.dump()));
    ASSERT_EQ(enrolled.status, 201);
    const Json session = parse(enrolled.body);
    // The new device never named an account; it belongs to Alice because the approval was made as
    // her.
    EXPECT_EQ(session["account_id"], alice.toStdString());
    const auto devices = server.request(
        "GET", QStringLiteral("/v1/me/devices"), {},
        {{"Authorization", "Bearer " + QByteArray::fromStdString(session["access_token"])}});
    // The seed's phone and earlier computer, then the computer just linked, by the day added.
    const Json list = parse(devices.body)["devices"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "Work laptop");
    EXPECT_EQ(list[0]["platform"], "macos");
    EXPECT_EQ(list[0]["kind"], "linked");
    EXPECT_EQ(list[1]["name"], "Alice's phone");
    EXPECT_EQ(list[2]["kind"], "linked");
}

// Produces one secret of each kind through real requests, then searches the log for them. The
// checks for lines that must be present come first, so an empty log can't pass.
TEST(DevserverProcess, LogNamesRoutesButNeverTokensOrCapabilities) {
    kit::DevServerProcess server;
    ASSERT_TRUE(server.ok());
    const QString account = server.fixtureAccount(QStringLiteral("+15556000001"));
    const Json session = server.phoneSession(account);
    const QByteArray access = QByteArray::fromStdString(session["access_token"]);
    const QByteArray data("blob");
    // Size and hash are computed from the same bytes that are uploaded below, so the declaration
    // matches the content.
    const Json create = {
        {"size", data.size()},
        {"sha256", b64(QCryptographicHash::hash(data, QCryptographicHash::Sha256)).toStdString()}};
    const auto made = server.request("POST", QStringLiteral("/v1/media/uploads"),
                                     QByteArray::fromStdString(create.dump()),
                                     {{"Authorization", "Bearer " + access}});
    ASSERT_EQ(made.status, 201);
    const QString uploadUrl = QString::fromStdString(parse(made.body)["upload_url"]);
    // Cuts the server's base address off the front, because request() takes a path. With a base of
    // 21 characters, the path is everything from index 21 on.
    const QString path = uploadUrl.mid(server.url().size());
    // No Authorization header is sent: the path alone permits the upload, which is why the log
    // must show a placeholder in its stead.
    EXPECT_EQ(server.request("PUT", path, data).status, 204);
    server.request("POST", QStringLiteral("/v1/auth/phone/start"),
                   R"({"phone": "+15556000002", "channel": "sms"})");
    const std::string code = server.codesFor(QStringLiteral("+15556000002"))[0]["code"];

    const QString log = server.log();
    EXPECT_TRUE(log.contains(QStringLiteral("PUT /upload/{capability} 204")));
    // Verification codes, unlike tokens, are meant to be in the log, next to the number they were
    // issued for.
    EXPECT_TRUE(log.contains(QStringLiteral("verification code for +15556000002: ") +
                             QString::fromStdString(code)));
    // Removes the route prefix and searches for the bare capability, so it would be found in
    // whatever line it appeared.
    EXPECT_FALSE(log.contains(path.mid(QStringLiteral("/upload/").size())));
    EXPECT_FALSE(log.contains(QString::fromLatin1(access)));
    EXPECT_FALSE(log.contains(QString::fromStdString(session["refresh_token"])));
}

namespace {

// One request over TLS, trusting only `ca`: the answer's status line, or the handshake's errors.
QString tlsStatusLine(quint16 port, const QList<QSslCertificate>& ca, const QByteArray& path) {
    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the default list, so the system's own roots don't count. An empty list therefore
    // trusts nobody, which the refusal check in the TLS test relies on.
    config.setCaCertificates(ca);
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // Blocks until the handshake is complete, including the check that the certificate covers
    // 127.0.0.1. On failure the error texts are returned in place of a status line, so callers
    // compare a single string either way.
    if (!socket.waitForEncrypted(10000)) {
        QStringList errors;
        for (const QSslError& e : socket.sslHandshakeErrors())
            errors << e.errorString();
        return QStringLiteral("no handshake: ") + errors.join(u", ");
    }
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // The status line may arrive in pieces, so reading goes on until a line break is there, or
    // until the connection closes or stays silent for 10 seconds.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    return QString::fromLatin1(answer.left(answer.indexOf("\r\n")));
}

} // namespace

TEST(DevserverProcess, TheTlsListenerServesTheSameRoutesWithASelfSignedLocalhostCertificate) {
    QTemporaryDir dir;
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    kit::DevServerProcess server(
        false, {QStringLiteral("--tls"), QStringLiteral("--tls-cert-out"), certPath});
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    // A port of 0 stands for no TLS listener, as the server started without --tls shows in the
    // next test.
    ASSERT_NE(server.tlsPort(), 0) << server.log().toStdString();
    EXPECT_NE(server.tlsPort(), server.port());
    EXPECT_EQ(server.tlsCertPath(), certPath);

    const QList<QSslCertificate> certs = QSslCertificate::fromPath(certPath, QSsl::Pem);
    // Exactly one certificate is expected, and it serves as its own trust anchor in the requests
    // below.
    ASSERT_EQ(certs.size(), 1);
    const QSslCertificate& cert = certs[0];
    EXPECT_EQ(cert.subjectInfo(QSslCertificate::CommonName), QStringList{"localhost"});
    EXPECT_TRUE(cert.isSelfSigned());
    EXPECT_EQ(cert.publicKey().algorithm(), QSsl::Ec);
    EXPECT_EQ(cert.publicKey().length(), 256);
    const auto names = cert.subjectAlternativeNames();
    EXPECT_EQ(names.values(QSsl::DnsEntry), QList<QString>{"localhost"});
    EXPECT_EQ(names.values(QSsl::IpAddressEntry), QList<QString>{"127.0.0.1"});
    // The difference is in seconds: one day is 24 * 3600 = 86400.
    const qint64 lifetime = cert.effectiveDate().secsTo(cert.expiryDate());
    EXPECT_EQ(lifetime, 24 * 3600);
    QFile pem(certPath);
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    EXPECT_FALSE(pem.readAll().contains("PRIVATE KEY")) << "the key stays in memory";

    // Two different statuses, 404 here and 401 below, show that requests are routed by path over
    // TLS and not given one fixed answer.
    EXPECT_EQ(tlsStatusLine(server.tlsPort(), certs, "/downloads/latest.json"),
              "HTTP/1.1 404 Not Found");
    EXPECT_EQ(tlsStatusLine(server.tlsPort(), certs, "/v1/me"), "HTTP/1.1 401 Unauthorized");
    EXPECT_TRUE(tlsStatusLine(server.tlsPort(), {}, "/v1/me").startsWith("no handshake"))
        << "a client that does not trust the certificate refuses it";
    // The plain listener goes on as before.
    EXPECT_EQ(server.request("GET", QStringLiteral("/v1/me")).status, 401);
}

TEST(DevserverProcess, WithoutACertificatePathItGoesBesideTheDatabaseOrIntoAPrivateFolder) {
    // Declared before the servers, so it is destroyed after them and the folder still exists while
    // they run.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("server.sqlite"));
    kit::DevServerProcess onDisk(false, {QStringLiteral("--tls")}, db);
    ASSERT_TRUE(onDisk.ok()) << onDisk.log().toStdString();
    // With a database on disk, the certificate gets a fixed name in the same folder.
    EXPECT_EQ(onDisk.tlsCertPath(), dir.filePath(QStringLiteral("devserver-tls.pem")));
    EXPECT_TRUE(QFileInfo::exists(onDisk.tlsCertPath()));

    // No database path is given here, so there is no folder to share and the server has to make
    // one of its own.
    kit::DevServerProcess inMemory(false, {QStringLiteral("--tls")});
    ASSERT_TRUE(inMemory.ok()) << inMemory.log().toStdString();
    const QFileInfo cert(inMemory.tlsCertPath());
    EXPECT_TRUE(cert.exists());
    EXPECT_TRUE(cert.absolutePath().contains(QStringLiteral("varnok-tls-")));
    // Keeps just the three listed bits and expects none of them: the group and others can't list
    // the folder, and others can't enter it.
    EXPECT_EQ(QFileInfo(cert.absolutePath()).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther),
              QFile::Permissions());

    // Without the option there is neither a TLS port nor a mention of TLS in the log.
    kit::DevServerProcess plain;
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.tlsPort(), 0);
    EXPECT_FALSE(plain.log().contains(QStringLiteral("tls")));
}

// Without the GStreamer elements the demo says so once and posts pictures where its clips
// would be; nothing is downloaded.
TEST(DevServerProcess, ADemoWithoutTheClipElementsPostsPicturesInstead) {
    QTemporaryDir dir;
    // The server process inherits the environment, so these three settings must be in place before
    // it starts. The system plugin path points to a folder that doesn't exist, the extra path is
    // removed, and a registry file of its own keeps an earlier plugin cache from bringing the
    // elements back.
    const kit::ScopedEnv noPlugins("GST_PLUGIN_SYSTEM_PATH_1_0", dir.filePath("none").toUtf8());
    const kit::ScopedEnv noExtra("GST_PLUGIN_PATH_1_0", kit::unset);
    const kit::ScopedEnv registry("GST_REGISTRY_1_0", dir.filePath("registry.bin").toUtf8());
    kit::DevServerProcess server(true, {"--demo-clips", dir.filePath("clips")});
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    EXPECT_EQ(server.log().count(QStringLiteral("demo clips: ")), 1) << server.log().toStdString();
    EXPECT_TRUE(server.log().contains(QStringLiteral("the demo posts pictures instead")));
    // The clip folder was passed on the command line, so a clip made or fetched despite the
    // missing elements would show up here.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("clips/clip-v2-1.mp4")));

    // Alice's id comes from the log, and her session is used to look at Bob's profile as another
    // member sees it.
    const Json session = server.phoneSession(demoId(server.log(), "alice"));
    const QByteArray bearer =
        "Bearer " + QByteArray::fromStdString(session.value("access_token", ""));
    const auto page =
        server.request("GET", "/discover/v1/profiles/bob", {}, {{"Authorization", bearer}});
    ASSERT_EQ(page.status, 200);
    const Json reels = parse(page.body)["reels"];
    // Each of Bob's five clips became a picture.
    ASSERT_EQ(reels.size(), 5u);
    for (const Json& r : reels) {
        // The fallback "?" makes a missing field fail as well: video_url has to be present and
        // empty.
        EXPECT_EQ(r.value("video_url", "?"), "");
        EXPECT_EQ(r["photo_urls"].size(), 1u);
    }
}

#ifdef Q_OS_LINUX
#include <QCoreApplication>
#include <csignal>
#include <thread>

namespace {

// Whether a process is gone: no such process, or only its exit status left for a parent.
bool processGone(qint64 pid) {
    // Linux lists each living process under /proc, so a stat file that can't be opened means that
    // the process has ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter follows the program name, which stands in parentheses and may itself
    // contain spaces or parentheses, so the last ')' is the one to look for. In "812 (dev) Z 1" it
    // is at index 8, and index 10 holds the Z of a process that has ended but wasn't yet collected
    // by its parent. A line without ')' counts as gone.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

// A program holding a server and killed outright (as the screenshot script ends a gallery) runs
// no destructor; its server must not stay behind. This binary plays that program in a child.
TEST(DevServerProcess, TheServerDiesWithAKilledStarter) {
    // Only the child started further down has this variable. It runs this same test, but stays in
    // this branch until it is killed.
    if (qEnvironmentVariableIsSet("VARNOK_HOLD_SERVER")) {
        kit::DevServerProcess held;
        ASSERT_TRUE(held.ok());
        std::printf("server pid %lld\n", static_cast<long long>(held.processId()));
        // Output to a pipe is buffered, and this process never ends normally to flush it, so
        // without this call the parent would wait in vain for the pid.
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    QProcess starter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable goes into a copy of the environment, so the parent itself never takes the
    // holding branch.
    env.insert(QStringLiteral("VARNOK_HOLD_SERVER"), QStringLiteral("1"));
    starter.setProcessEnvironment(env);
    // The filter has to repeat this test's full name. After a rename the child would run nothing,
    // print no pid, and the match check below would fail.
    starter.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=DevServerProcess.TheServerDiesWithAKilledStarter")});
    ASSERT_TRUE(starter.waitForStarted(10000));
    const QRegularExpression said(QStringLiteral("server pid ([0-9]+)"));
    QByteArray out;
    QRegularExpressionMatch m;
    // The test framework prints its own lines first, so output is collected until the pid line
    // appears. The loop also stops when the child ends or says nothing for 30 seconds.
    while (!(m = said.match(QString::fromLatin1(out))).hasMatch() &&
           starter.waitForReadyRead(30000))
        out += starter.readAllStandardOutput();
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    const qint64 server = m.captured(1).toLongLong();
    // kill() takes pid 0 as the caller's whole process group, so a failed conversion must not
    // reach the cleanup at the end.
    ASSERT_GT(server, 0);
    // The server has to be alive at this point, or finding it gone later would prove nothing.
    ASSERT_FALSE(processGone(server));

    ::kill(static_cast<pid_t>(starter.processId()), SIGKILL);
    // SIGKILL can't be caught, so the child's DevServerProcess had no chance to stop its server.
    // Waiting here makes sure that the starter is really gone before the server is checked.
    ASSERT_TRUE(starter.waitForFinished(10000));
    // The server may take a moment to end after its starter, hence the polling.
    EXPECT_TRUE(kit::eventually([&] { return processGone(server); }));
    // The check above is an EXPECT, so a failed run still gets here and leaves no stray server
    // behind.
    if (!processGone(server))
        ::kill(static_cast<pid_t>(server), SIGKILL);
}
#endif
