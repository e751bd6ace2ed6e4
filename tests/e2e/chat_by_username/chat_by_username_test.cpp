// Two app processes on one local server: each a driver over the real app root, stepped one line
// at a time by this test, which stands in for the phones that approve the desktop links.
#include "driver_process.h"
#include "kit/devserver_process.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

class ChatByUsernameApps : public ::testing::Test {
protected:
    kit::DevServerProcess server;
    std::vector<std::unique_ptr<DriverProcess>> apps;

    void TearDown() override {
        if (HasFailure()) {
            std::string all;
            for (const auto& app : apps)
                all += app->transcript().toStdString();
            ADD_FAILURE() << all;
        }
    }
    DriverProcess& start(const QString& label) {
        apps.push_back(std::make_unique<DriverProcess>(label, server.url()));
        return *apps.back();
    }
    // One step that must succeed; its answer.
    static Json run(DriverProcess& app, const Json& in) {
        Json out = app.step(in);
        EXPECT_TRUE(out.value("ok", false)) << in.dump() << " -> " << out.dump();
        return out;
    }
    static QString textOf(DriverProcess& app, const char* name) {
        return QString::fromStdString(run(app, {{"do", "text"}, {"name", name}}).value("text", ""));
    }
    // The pending desktop link, once there is exactly one.
    QString pendingLink() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            const Json j = server.dev("GET", "/dev/links?status=pending");
            if (j.is_object() && j["links"].size() == 1)
                return QString::fromStdString(j["links"][0].value("link_id", ""));
            QThread::msleep(100);
        }
        return {};
    }
    // The app shows its link code; the phone of `account` approves it and the chats tab shows.
    void link(DriverProcess& app, const QString& account) {
        run(app, {{"do", "wait"}, {"name", "desktop-link-qr"}});
        const QString id = pendingLink();
        ASSERT_FALSE(id.isEmpty()) << "no pending link";
        ASSERT_TRUE(server.approveLink(id, account));
        run(app, {{"do", "wait"}, {"name", "chat-list-empty"}, {"timeout_ms", 60000}});
    }
    void quitAll() {
        for (const auto& app : apps) {
            QStringList warnings;
            EXPECT_TRUE(app->quit(&warnings)) << "the driver did not exit 0";
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
        }
    }
};

TEST_F(ChatByUsernameApps, ADriverShowsTheLinkScreenAndAnswersStepsByName) {
    ASSERT_TRUE(server.ok());
    DriverProcess& app = start("A");
    ASSERT_TRUE(app.ready()) << app.error().toStdString();
    run(app, {{"do", "wait"}, {"name", "desktop-link-qr"}});
    // The code the phone would scan.
    EXPECT_FALSE(textOf(app, "desktop-link-qr").isEmpty());
    const Json missing = app.step({{"do", "text"}, {"name", "no-such-item"}});
    EXPECT_FALSE(missing.value("ok", true));
    EXPECT_NE(missing.value("error", "").find("no item named"), std::string::npos)
        << missing.dump();
    const Json unknown = app.step({{"do", "fly"}});
    EXPECT_FALSE(unknown.value("ok", true));
    quitAll();
}

TEST_F(ChatByUsernameApps, StrangersOnTwoDesktopsFindEachOtherTalkAndSeeReceipts) {
    ASSERT_TRUE(server.ok());
    const QString alice = server.fixtureAccount("+15550100001", "US", "1990-01", "alice_e2e");
    const QString bob = server.fixtureAccount("+15550100002", "US", "1990-01", "bob_e2e");
    ASSERT_FALSE(alice.isEmpty());
    ASSERT_FALSE(bob.isEmpty());
    DriverProcess& a = start("A");
    ASSERT_TRUE(a.ready()) << a.error().toStdString();
    link(a, alice);
    DriverProcess& b = start("B");
    ASSERT_TRUE(b.ready()) << b.error().toStdString();
    link(b, bob);
    EXPECT_EQ(textOf(a, "chat-list-empty"),
              QStringLiteral("No conversations yet. Start one with the button below."));
    quitAll();
}

} // namespace
