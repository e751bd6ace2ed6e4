// The server's chat backup copy: one per account, streamed in and out, kept whole on failure.
#include "config.h"
#include "db.h"
#include "dev_server.h"
#include "smoke.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace smoke;

namespace {

QByteArray backupBytes(qsizetype size, char seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>(seed + i * 7 + (i >> 9));
    return b;
}

Headers bearer(const Session& s) {
    return {qMakePair(QByteArray("Authorization"), "Bearer " + s.access.toUtf8()),
            qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream"))};
}

struct BackupServer {
    explicit BackupServer(qint64 maxBytes = 52428800) {
        devsrv::Config config;
        config.mediaDir = media.path();
        config.maxBackupBytes = maxBytes;
        s = std::make_unique<InProcess>(config);
        alice = s->client->phoneSession(s->client->account(QStringLiteral("+15553300001")));
        bob = s->client->phoneSession(s->client->account(QStringLiteral("+15553300002")));
    }
    Client& c() { return *s->client; }
    Resp put(const Session& who, const QByteArray& body) {
        return c().raw("PUT", c().base + "/v1/backup", body, bearer(who));
    }
    Resp get(const Session& who) {
        return c().raw("GET", c().base + "/v1/backup", {}, bearer(who));
    }
    Resp head(const Session& who) {
        return c().raw("HEAD", c().base + "/v1/backup", {}, bearer(who));
    }
    Resp del(const Session& who) {
        return c().raw("DELETE", c().base + "/v1/backup", {}, bearer(who));
    }
    // The files in the backups folder: only whole copies, never a leftover ".part".
    QStringList files() const {
        return QDir(media.filePath(QStringLiteral("backups"))).entryList(QDir::Files);
    }
    // Sends a request head and then only part of the body, and closes.
    void sendRaw(const QByteArray& bytes, bool waitForAnswer, QByteArray* answer = nullptr) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), s->server->port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        socket.flush();
        if (waitForAnswer) {
            spinUntil([&] { return socket.bytesAvailable() > 0 || !socket.isOpen(); }, 5000);
            spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000);
            if (answer)
                *answer = socket.readAll();
        }
        socket.close();
        spinUntil([] { return false; }, 100);
    }
    QByteArray rawHead(const Session& who, const QByteArray& extra) const {
        return "PUT /v1/backup HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
               who.access.toUtf8() + "\r\nContent-Type: application/octet-stream\r\n" + extra +
               "\r\n";
    }

    QTemporaryDir media;
    std::unique_ptr<InProcess> s;
    Session alice;
    Session bob;
};

TEST(DevserverBackup, StoresReplacesSendsAndDeletesOneCopyPerAccount) {
    BackupServer b;
    const QByteArray first = backupBytes(300 * 1024 + 17, 1);
    Resp created = b.put(b.alice, first);
    ASSERT_EQ(created.status, 201) << created.body.constData();
    EXPECT_EQ(created.json()["size"], first.size());
    EXPECT_TRUE(created.json()["created_at"].is_string());

    Resp head = b.head(b.alice);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(head.headers.value("x-backup-size"), QByteArray::number(first.size()));
    EXPECT_EQ(head.headers.value("content-length"), QByteArray::number(first.size()));
    EXPECT_EQ(head.headers.value("x-backup-created-at"),
              QByteArray::fromStdString(created.json()["created_at"].get<std::string>()));

    Resp got = b.get(b.alice);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.headers.value("content-type"), "application/octet-stream");
    EXPECT_TRUE(got.body == first);

    const QByteArray second = backupBytes(1000, 9);
    Resp replaced = b.put(b.alice, second);
    EXPECT_EQ(replaced.status, 200);
    EXPECT_TRUE(b.get(b.alice).body == second);
    EXPECT_EQ(b.files().size(), 1); // the old file went

    // Another account sees none of it, and has its own copy.
    EXPECT_EQ(b.head(b.bob).status, 404);
    EXPECT_EQ(b.get(b.bob).error(), "not_found");
    EXPECT_EQ(b.put(b.bob, first).status, 201);
    EXPECT_TRUE(b.get(b.alice).body == second);

    EXPECT_EQ(b.del(b.alice).status, 204);
    EXPECT_EQ(b.head(b.alice).status, 404);
    EXPECT_EQ(b.del(b.alice).status, 404);
    EXPECT_EQ(b.files().size(), 1); // Bob's
    EXPECT_EQ(b.head(b.bob).status, 200);
}

TEST(DevserverBackup, EveryRouteNeedsTheBearer) {
    BackupServer b;
    const Session nobody{{}, {}, QStringLiteral("not-a-token"), {}};
    for (const QByteArray method : {"PUT", "HEAD", "GET", "DELETE"}) {
        Resp r = b.c().raw(method, b.c().base + "/v1/backup",
                           method == "PUT" ? QByteArray("abc") : QByteArray(), bearer(nobody));
        EXPECT_EQ(r.status, 401) << method.constData();
    }
    EXPECT_TRUE(b.files().isEmpty());
}

TEST(DevserverBackup, RefusedOrCutUploadsLeaveThePreviousCopyAsItWas) {
    BackupServer b(1000);
    const QByteArray kept = backupBytes(1000, 3);
    ASSERT_EQ(b.put(b.alice, kept).status, 201);

    Resp large = b.put(b.alice, backupBytes(1001, 4));
    EXPECT_EQ(large.status, 413);
    EXPECT_EQ(large.error(), "too_large");
    EXPECT_EQ(large.json()["max_bytes"], 1000);

    QByteArray answer;
    b.sendRaw(b.rawHead(b.alice, "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n", true,
              &answer);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 411")) << answer.constData();
    EXPECT_TRUE(answer.contains("length_required"));
    b.sendRaw(b.rawHead(b.alice, ""), true, &answer);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 411")) << answer.constData();

    // The connection ends after 400 of the 900 announced bytes.
    b.sendRaw(b.rawHead(b.alice, "Content-Length: 900\r\n") + backupBytes(400, 5), false);
    const auto journalled = [&] {
        const Json journal = b.c().dev("GET", "/dev/requests").json();
        for (const Json& e : journal["requests"])
            if (e["route"] == "PUT /v1/backup" && e["status"] == 400)
                return true;
        return false;
    };
    EXPECT_TRUE(spinUntil(journalled, 3000));
    EXPECT_TRUE(b.get(b.alice).body == kept);
    EXPECT_EQ(b.files().size(), 1);

    // A refusal injected after the body arrived drops that body too.
    ASSERT_EQ(b.c()
                  .dev("POST", "/dev/faults",
                       Json{{"route", "PUT /v1/backup"}, {"times", 1}, {"status", 500}})
                  .status,
              201);
    EXPECT_EQ(b.put(b.alice, backupBytes(10, 6)).status, 500);
    EXPECT_TRUE(b.get(b.alice).body == kept);
    EXPECT_EQ(b.files().size(), 1);
}

TEST(DevserverBackup, AnswerBodyFaultsCutOrStallTheDownload) {
    BackupServer b;
    const QByteArray copy = backupBytes(200 * 1024, 7);
    ASSERT_EQ(b.put(b.alice, copy).status, 201);

    ASSERT_EQ(b.c()
                  .dev("POST", "/dev/faults",
                       Json{{"route", "GET /v1/backup"}, {"times", 1}, {"cut_after_bytes", 1000}})
                  .status,
              201);
    Resp cut = b.get(b.alice);
    EXPECT_LE(cut.body.size(), 1000);
    EXPECT_FALSE(cut.body == copy);

    ASSERT_EQ(b.c()
                  .dev("POST", "/dev/faults",
                       Json{{"route", "GET /v1/backup"}, {"times", 1}, {"stall_ms", 300}})
                  .status,
              201);
    QElapsedTimer took;
    took.start();
    Resp stalled = b.get(b.alice);
    EXPECT_TRUE(stalled.body == copy);
    EXPECT_GE(took.elapsed(), 250);

    // The rules read back with their options; a rule with nothing to do is refused.
    ASSERT_EQ(b.c()
                  .dev("POST", "/dev/faults",
                       Json{{"route", "GET /v1/backup"}, {"times", 1}, {"cut_after_bytes", 5}})
                  .status,
              201);
    EXPECT_EQ(b.c().dev("GET", "/dev/faults").json()["faults"].back()["cut_after_bytes"], 5);
    EXPECT_EQ(b.c()
                  .dev("POST", "/dev/faults",
                       Json{{"route", "GET /v1/backup"}, {"times", 1}, {"stall_ms", -1}})
                  .status,
              400);
}

// A file of version 9 gains the backups table and keeps its rows.
// The demo seeds Alice's copy once, prints its key, and a later start keeps the copy she has.
TEST(DevserverBackup, TheDemoSeedsAlicesCopyOnceAndPrintsItsKey) {
    QTemporaryDir dir;
    devsrv::Config config;
    config.demo = true;
    config.db = dir.filePath(QStringLiteral("server.db"));
    config.mediaDir = dir.filePath(QStringLiteral("media"));
    QByteArray first;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        InProcess server(config);
        const QStringList lines = server.server->demoLines();
        EXPECT_EQ(lines.last(), "demo backup key alice: 1234 5678 9012 3456 7890 1234 5678 9012 "
                                "3456 7890 1234 5678 9012 3456 7890 1269");
        Client& c = *server.client;
        const Session alice = c.phoneSession(lines[0].split(QLatin1Char(' ')).last());
        const Session bob = c.phoneSession(lines[1].split(QLatin1Char(' ')).last());
        const Resp copy = c.raw("GET", c.base + "/v1/backup", {}, bearer(alice));
        ASSERT_EQ(copy.status, 200);
        EXPECT_TRUE(copy.body.startsWith("VARNOKBK"));
        if (start == 0)
            first = copy.body;
        else
            EXPECT_EQ(copy.body, first) << "the copy of the first start stays";
        EXPECT_EQ(c.raw("HEAD", c.base + "/v1/backup", {}, bearer(bob)).status, 404);
    }
}

TEST(BackupServerSchema, APreviousVersionFileGainsTheBackupsTable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.db"));
    {
        devsrv::Db db(path);
        devsrv::lowerSchema(db, 9);
        EXPECT_FALSE(
            db.exists(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'backups'")));
        db.run(QStringLiteral("INSERT INTO accounts (id, country, birth_month, age_band, "
                              "created_at) VALUES ('a-1', 'US', '1990-01', 'adult', 0)"));
    }
    devsrv::Db db(path);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), devsrv::schemaVersion());
    EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM accounts WHERE id = 'a-1'")));
    db.run(QStringLiteral(
        "INSERT INTO backups (account_id, file, size, created_at) VALUES ('a-1', 'f', 1, 0)"));
    EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM backups WHERE account_id = 'a-1'")));
}

} // namespace
