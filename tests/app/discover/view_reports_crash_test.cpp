// A crash between watch-report sends: the program is killed while the server holds its fourth
// report. What the server answered stays answered and is never sent again; what still waited in
// the queue is lost, at most the queue's ten.
#include "discover/discover_api.h"
#include "discover/view_reports.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/reel_media_bytes.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

DiscoverApi::TokenSource fixedToken(QString token) {
    return [token]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(token);
    };
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The helper program's output lines so far.
QStringList linesOf(QProcess& p, QString& buffer) {
    buffer += QString::fromUtf8(p.readAllStandardOutput());
    return buffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool waitForLine(QProcess& p, QString& buffer, const QString& line, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        if (linesOf(p, buffer).contains(line))
            return true;
        spin(10);
    }
    return false;
}

struct CrashFixture : ::testing::Test {
    kit::DevServerProcess server;
    QString reelId;
    QString viewerToken;

    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        const auto tokenOf = [this](const char* phone) {
            const nlohmann::ordered_json s = server.phoneSession(server.fixtureAccount(phone));
            return QString::fromStdString(s.value("access_token", ""));
        };
        DiscoverApi alice(server.url() + "/discover", fixedToken(tokenOf("+15556100001")));
        kit::await(alice.saveProfile({"", "Alice", "alice_crash"}));
        PublishVideo reel;
        reel.audience = "everyone";
        reel.category = "nature";
        reel.durationMs = 6000;
        reel.cover = kit::reelJpeg();
        reel.video = kit::reelMp4();
        reelId = kit::await(alice.publish(reel));
        const nlohmann::ordered_json approve = {{"status", "approved"}};
        int status = 0;
        server.dev("POST", "/dev/discover/reels/" + reelId + "/decision", &approve, &status);
        ASSERT_EQ(status, 204);
        viewerToken = tokenOf("+15556100002");
    }

    // The "watch_ms" of the stored watch reports, in arrival order.
    QList<int> stored() const {
        const auto views = server.dev("GET", "/dev/discover/reels/" + reelId + "/views");
        QList<int> out;
        if (views.is_object())
            for (const auto& v : views["views"])
                if (v["report"].is_object())
                    out << v["report"].value("watch_ms", -1);
        return out;
    }

    void startHelper(QProcess& p, int count, int first) {
        p.start(QString::fromLocal8Bit(qgetenv("VARNOK_VIEW_REPORTS_HELPER")),
                {QString::number(server.port()), viewerToken, reelId, QString::number(count),
                 QString::number(first)});
        ASSERT_TRUE(p.waitForStarted(10000));
    }
};

} // namespace

TEST_F(CrashFixture, AKillDuringAHeldSendLosesOnlyTheQueueAndResendsNothing) {
    const nlohmann::ordered_json pass = {
        {"route", "POST /discover/v1/reels/{id}/view"}, {"times", 3}, {"delay_ms", 0}};
    const nlohmann::ordered_json hold = {
        {"route", "POST /discover/v1/reels/{id}/view"}, {"times", 1}, {"delay_ms", 3000}};
    ASSERT_TRUE(server.fault(pass));
    ASSERT_TRUE(server.fault(hold));

    QProcess first;
    QString out;
    startHelper(first, 12, 1);
    // One goes out at once and ten wait; the twelfth finds the queue full.
    ASSERT_TRUE(waitForLine(first, out, "taken 11", 10000)) << out.toStdString();
    ASSERT_TRUE(waitForLine(first, out, "answered 3", 10000)) << out.toStdString();
    // The fourth is on its way and held by the server; the program dies meanwhile.
    spin(500);
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_FALSE(linesOf(first, out).contains("answered 4"));

    QElapsedTimer waited;
    waited.start();
    while (stored().size() < 4 && waited.elapsed() < 10000)
        spin(50);
    spin(500); // nothing further may come
    EXPECT_EQ(stored(), QList<int>({1, 2, 3, 4}))
        << "the held report is finished by the server; the queued ones are lost";
    const int taken = 11;
    EXPECT_LE(taken - stored().size(), ViewReports::kQueueLimit) << "lost, at most the queue";

    QProcess second;
    QString again;
    startHelper(second, 2, 13);
    ASSERT_TRUE(waitForLine(second, again, "taken 2", 10000)) << again.toStdString();
    ASSERT_TRUE(second.waitForFinished(10000)) << again.toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(stored(), QList<int>({1, 2, 3, 4, 13, 14})) << "only the new run's two reports";
}
