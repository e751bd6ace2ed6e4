// The backup client against the local server: streamed copies both ways, and every answer the
// client must read apart.
#include "api/api_error.h"
#include "api/http_backup_api.h"
#include "config.h"
#include "dev_server.h"
#include "kit/await.h"
#include "platform/clock.h"
#include "smoke.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Handed to the client as its clock: 2026-01-01T00:00:00 UTC in microseconds. It comes back as
// createdAt when an upload answer carries no time.
const Time kBackupApiNow{1767225600000000LL, true};

// i * 31 repeats every 256 bytes, and the shifted term adds one per 2048 bytes, so a lost or
// swapped block shows: byte 0 is 0, byte 2048 is 1. The whole pattern repeats after 512 KiB.
QByteArray backupApiBytes(qsizetype size) {
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>(i * 31 + (i >> 11));
    return b;
}

// Runs the task to its end and hands back the ApiError it threw. An exception of another type
// passes through and fails the test by itself.
template <typename T> ApiError backupApiFailure(QCoro::Task<T> task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& e) {
        return e;
    }
    ADD_FAILURE() << "the call did not fail with ApiError";
    // No HTTP answer has status -1, so the caller's own checks fail too.
    return ApiError(-1, QStringLiteral("none"));
}

struct BackupApiFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<smoke::InProcess> server;
    smoke::Session alice;
    SystemTimers timers;
    // Counts how often the client asks for a token, over all clients made by this fixture.
    int tokenAsks = 0;

    // May be called again inside a test to restart with another limit. That replaces both the
    // server and the session, so a client has to be made afterwards to get the new address and
    // token. The default is 50 * 1024 * 1024 bytes.
    void start(qint64 maxBytes = 52428800) {
        devsrv::Config config;
        config.maxBackupBytes = maxBytes;
        server = std::make_unique<smoke::InProcess>(config);
        alice =
            server->client->phoneSession(server->client->account(QStringLiteral("+15553400001")));
    }
    void SetUp() override { start(); }

    std::unique_ptr<HttpBackupApi> api(std::optional<QString> token,
                                       HttpBackupApi::Waits waits = {}) {
        // The token is captured by value, so the client keeps the one it was made with even if the
        // session changes later.
        return std::make_unique<HttpBackupApi>(
            server->server->baseUrl(),
            [this, token]() -> QCoro::Task<std::optional<QString>> {
                ++tokenAsks;
                co_return token;
            },
            timers, [] { return kBackupApiNow; }, waits);
    }
    std::unique_ptr<HttpBackupApi> aliceApi(HttpBackupApi::Waits waits = {}) {
        return api(alice.access, waits);
    }
    // The QFile closes on return, so the bytes are on disk before the client opens the path.
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // The marker text keeps a missing file from looking like an empty one.
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // A failed ASSERT leaves only this helper; the test itself goes on and fails in its later
    // checks as well.
    void fault(const smoke::Json& rule) {
        ASSERT_EQ(server->client->dev("POST", "/dev/faults", rule).status, 201);
    }
};

using BackupApiTest = BackupApiFixture;

TEST_F(BackupApiTest, UploadsPartOfAFileThenReadsAndDownloadsAndDeletesTheCopy) {
    auto client = aliceApi();
    // 3 MiB and 5 bytes, so the last piece of the stream cannot be a full block.
    const QByteArray bytes = backupApiBytes(3 * 1024 * 1024 + 5);
    // Only the first `size` bytes go, whatever follows in the file.
    const QString source = file("out.part", bytes + QByteArray("trailing"));
    const RemoteBackup sent = kit::await(client->upload(source, bytes.size()));
    EXPECT_EQ(sent.size, bytes.size());
    EXPECT_TRUE(sent.createdAt.isUtc);

    const auto info = kit::await(client->info());
    ASSERT_TRUE(info.has_value());
    // Both size and time must agree between the upload's answer and the later HEAD.
    EXPECT_EQ(*info, sent);

    // The target already exists with other contents, so the download has to replace them and not
    // append.
    const QString target = file("restore.part", "old contents to be replaced");
    kit::await(client->download(target));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes.
    EXPECT_TRUE(read(target) == bytes);

    kit::await(client->remove());
    EXPECT_FALSE(kit::await(client->info()).has_value());
    kit::await(client->remove()); // no copy: still done
}

TEST_F(BackupApiTest, NoTokenFailsBeforeAnythingIsSent) {
    auto client = api(std::nullopt);
    const QString source = file("a", "abc");
    // Functions, not tasks, so each call starts within the loop and takes its own token.
    const std::function<ApiError()> calls[] = {
        [&] { return backupApiFailure(client->upload(source, 3)); },
        [&] { return backupApiFailure(client->info()); },
        [&] { return backupApiFailure(client->download(dir.filePath("b"))); },
        [&] { return backupApiFailure(client->remove()); }};
    for (const auto& call : calls) {
        const ApiError e = call();
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(e.error(), "unauthorized");
    }
    // One ask per call: the empty answer is not remembered between operations. The server's
    // request list then shows that none of them was sent.
    EXPECT_EQ(tokenAsks, 4);
    EXPECT_TRUE(server->client->dev("GET", "/dev/requests").json()["requests"].empty());
}

TEST_F(BackupApiTest, TooLargeCarriesTheServersLimitOrTheDefault) {
    start(1000);
    auto client = aliceApi();
    // One byte over the limit of 1000, the smallest size that must be refused.
    const QString source = file("big", backupApiBytes(1001));
    try {
        kit::await(client->upload(source, 1001));
        ADD_FAILURE() << "no refusal";
    } catch (const BackupTooLarge& e) {
        EXPECT_EQ(e.maxBytes(), 1000);
        EXPECT_EQ(e.status(), 413);
        EXPECT_EQ(e.error(), "too_large");
    }
    fault({{"route", "PUT /v1/backup"},
           {"times", 1},
           {"status", 413},
           {"raw_body", ""},
           {"content_type", "text/plain"}});
    try {
        // Ten bytes would fit; the refusal comes from the fault rule. Its body is empty and not
        // JSON, so it names no limit and the client reports its default of 52428800.
        kit::await(client->upload(source, 10));
        ADD_FAILURE() << "no refusal";
    } catch (const BackupTooLarge& e) {
        EXPECT_EQ(e.maxBytes(), 52428800);
    }
}

TEST_F(BackupApiTest, AnswersAreReadAsTheirStatusAndHeadersSay) {
    auto client = aliceApi();
    const QString source = file("small", backupApiBytes(10));

    // 201 with {}: the local size and now.
    fault({{"route", "PUT /v1/backup"},
           {"times", 1},
           {"status", 201},
           {"body", smoke::Json::object()}});
    // The answer holds neither size nor time, so both are filled in locally: the 10 bytes sent and
    // the fixed clock.
    const RemoteBackup sent = kit::await(client->upload(source, 10));
    EXPECT_EQ(sent.size, 10);
    EXPECT_EQ(sent.createdAt, kBackupApiNow);

    fault({{"route", "PUT /v1/backup"},
           {"times", 1},
           {"status", 507},
           {"body", {{"error", "full"}}}});
    const ApiError full = backupApiFailure(client->upload(source, 10));
    EXPECT_EQ(full.status(), 507);
    EXPECT_EQ(full.error(), "full");

    // HEAD without "x-backup-size" takes the content length; without the time it is unexpected.
    fault({{"route", "HEAD /v1/backup"},
           {"times", 1},
           {"status", 200},
           {"raw_body", "MTIzNDU2Nw=="}, // 7 bytes, never sent
           {"headers", {{"x-backup-created-at", "2026-03-04T05:06:07.089Z"}}}});
    const auto info = kit::await(client->info());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->size, 7);
    EXPECT_EQ(isoUtc(info->createdAt), "2026-03-04T05:06:07.089Z");
    fault({{"route", "HEAD /v1/backup"},
           {"times", 1},
           {"status", 200},
           {"headers", {{"x-backup-size", "5"}}}});
    // Without a creation time the description is of no use, so a 200 becomes a failure with status
    // 0 instead of a result with an invented time.
    const ApiError noTime = backupApiFailure(client->info());
    EXPECT_EQ(noTime.status(), 0);
    EXPECT_EQ(noTime.error(), "unexpected");
    fault({{"route", "HEAD /v1/backup"}, {"times", 1}, {"status", 503}});
    // A HEAD answer has no body to read a code from, so a refusal gets the general code.
    EXPECT_EQ(backupApiFailure(client->info()).error(), "unexpected");

    fault({{"route", "DELETE /v1/backup"},
           {"times", 1},
           {"status", 500},
           {"body", {{"error", "x"}}}});
    const ApiError x = backupApiFailure(client->remove());
    EXPECT_EQ(x.status(), 500);
    EXPECT_EQ(x.error(), "x");
    fault({{"route", "DELETE /v1/backup"}, {"times", 1}, {"status", 200}});
    kit::await(client->remove());

    // The one accepted upload was answered by a fault rule and never stored, so the server truly
    // has no copy and answers 404 by itself.
    const ApiError missing = backupApiFailure(client->download(dir.filePath("none")));
    EXPECT_EQ(missing.status(), 404);
    EXPECT_EQ(missing.error(), "not_found");
}

TEST_F(BackupApiTest, ADownloadCutShortOrPausedTooLongIsANetworkFailure) {
    HttpBackupApi::Waits waits;
    // Bounds the silence between two pieces of data, not the whole transfer. The two stalls below
    // lie on either side of it: 1500 ms fails, 50 ms passes.
    waits.downloadGap = 300ms;
    auto client = aliceApi(waits);
    const QByteArray bytes = backupApiBytes(400 * 1024);
    kit::await(client->upload(file("c", bytes), bytes.size()));
    const QString target = dir.filePath(QStringLiteral("restore-1.part"));

    // Stops after 204800 of 409600 bytes. The short body must not be taken for a complete copy.
    fault({{"route", "GET /v1/backup"}, {"times", 1}, {"cut_after_bytes", bytes.size() / 2}});
    EXPECT_TRUE(backupApiFailure(client->download(target)).isNetwork());

    fault({{"route", "GET /v1/backup"}, {"times", 1}, {"stall_ms", 1500}});
    EXPECT_TRUE(backupApiFailure(client->download(target)).isNetwork());

    // A pause shorter than the gap is fine.
    fault({{"route", "GET /v1/backup"}, {"times", 1}, {"stall_ms", 50}});
    // The same target was used by the two failed tries, so whatever they left behind must not end
    // up in the result.
    kit::await(client->download(target));
    EXPECT_TRUE(read(target) == bytes);
}

TEST_F(BackupApiTest, ADownloadWithoutALengthKeepsWhatArrived) {
    // A server that gives no Content-Length and ends the body by closing.
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
    QObject::connect(&raw, &QTcpServer::newConnection, [&raw] {
        QTcpSocket* s = raw.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            // Answers once the end of the request headers has been seen.
            if (!s->readAll().contains("\r\n\r\n"))
                return;
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npartial body");
            // Closes after the pending bytes have been written, which is how the client learns
            // that the body has ended.
            s->disconnectFromHost();
        });
    });
    HttpBackupApi client(
        QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort()),
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); }, timers,
        [] { return kBackupApiNow; });
    const QString target = dir.filePath(QStringLiteral("r"));
    kit::await(client.download(target));
    // With no announced length there is nothing to compare with, so a closed connection counts as
    // the end and the 12 bytes are the copy.
    EXPECT_EQ(read(target), "partial body");
}

} // namespace
