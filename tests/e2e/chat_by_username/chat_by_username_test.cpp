// Two app processes on one local server: each a driver over the real app root, stepped one line
// at a time by this test, which stands in for the phones that approve the desktop links.
#include "driver_process.h"
#include "kit/devserver_process.h"
#include "platform/nlohmann_json.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Start-up to the link screen takes about two seconds; room for a loaded machine.
constexpr int kLinkScreenMs = 30000;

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
        run(app, {{"do", "wait"}, {"name", "desktop-link-qr"}, {"timeout_ms", kLinkScreenMs}});
        const QString id = pendingLink();
        ASSERT_FALSE(id.isEmpty()) << "no pending link";
        ASSERT_TRUE(server.approveLink(id, account));
        run(app, {{"do", "wait"}, {"name", "chat-list-empty"}, {"timeout_ms", 60000}});
    }
    // Waits until the item is shown and, with a path, until it reads `value` (`how`: "equals",
    // "contains" or "ends"); what it read last.
    static QString wait(DriverProcess& app, const char* name, const char* prop = nullptr,
                        const QString& value = {}, const char* how = "equals",
                        int timeoutMs = 30000) {
        Json in = {{"do", "wait"}, {"name", name}, {"timeout_ms", timeoutMs}};
        if (prop) {
            in["prop"] = prop;
            in[how] = value.toStdString();
        }
        return QString::fromStdString(run(app, in).value("text", ""));
    }
    static Json prop(DriverProcess& app, const QString& name, const char* path) {
        return run(app, {{"do", "prop"}, {"name", name.toStdString()}, {"prop", path}})
            .value("value", Json());
    }
    static void click(DriverProcess& app, const QString& name) {
        run(app, {{"do", "click"}, {"name", name.toStdString()}});
    }
    static void type(DriverProcess& app, const char* name, const QString& text) {
        run(app, {{"do", "type"}, {"name", name}, {"text", text.toStdString()}});
    }
    // The message id of the shown bubble with this text, once there is one.
    static QString bubble(DriverProcess& app, const QString& text) {
        const Json out = run(app, {{"do", "find"},
                                   {"prefix", "bubble-"},
                                   {"prop", "row.body"},
                                   {"equals", text.toStdString()}});
        QString name = QString::fromStdString(out.value("name", ""));
        name.remove(0, int(qstrlen("bubble-")));
        if (name.startsWith("box-"))
            name.remove(0, 4);
        return name;
    }
    static QString meta(DriverProcess& app, const QString& id) {
        return QString::fromStdString(prop(app, "bubble-" + id, "row.meta").get<std::string>());
    }
    static void waitMeta(DriverProcess& app, const QString& id, const QString& status) {
        const QByteArray name = ("bubble-" + id).toUtf8();
        wait(app, name.constData(), "row.meta", status, "ends");
    }
    static void send(DriverProcess& app, const QString& text) {
        type(app, "composer-field", text);
        click(app, "composer-send");
    }
    // The screen's conversation model answers for the bottom area.
    static QString bottom(DriverProcess& app) {
        return QString::fromStdString(
            prop(app, "conversation-title", "model.bottom").get<std::string>());
    }
    void quitAll() {
        for (const auto& app : apps) {
            QStringList warnings;
            EXPECT_TRUE(app->quit(&warnings)) << "the driver did not exit 0";
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
            EXPECT_TRUE(app->escapedErrors().isEmpty())
                << app->escapedErrors().join("\n").toStdString();
        }
    }
};

TEST_F(ChatByUsernameApps, ADriverShowsTheLinkScreenAndAnswersStepsByName) {
    ASSERT_TRUE(server.ok());
    DriverProcess& app = start("A");
    ASSERT_TRUE(app.ready()) << app.error().toStdString();
    run(app, {{"do", "wait"}, {"name", "desktop-link-qr"}, {"timeout_ms", kLinkScreenMs}});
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

    // A starts the chat by typing Bob's username.
    click(a, "new-chat");
    wait(a, "new-chat-search");
    type(a, "new-chat-search", "@Bob_E2E");
    wait(a, "username-lookup", "text", "Look up @bob_e2e");
    click(a, "username-lookup");
    wait(a, "conversation-title");
    // The conversation replaces the new-chat screen.
    run(a, {{"do", "wait"}, {"name", "new-chat-search"}, {"hidden", true}});
    EXPECT_EQ(bottom(a), QStringLiteral("outgoingRequest"));
    send(a, "hello");
    const QString helloA = bubble(a, "hello");
    const QString first = meta(a, helloA);
    EXPECT_TRUE(first.endsWith(QStringLiteral("Sending…")) ||
                first.endsWith(QStringLiteral("Sent")))
        << first.toStdString();
    waitMeta(a, helloA, "Sent");
    wait(a, "conversation-title", "model.bottom", "requestWaiting");

    // B sees a request, finds Alice by her username and gets the same conversation.
    wait(b, "requests-tile", "model.requestsText", "Requests (1)");
    click(b, "new-chat");
    wait(b, "new-chat-search");
    type(b, "new-chat-search", "alice_e2e");
    wait(b, "username-lookup", "text", "Look up @alice_e2e");
    click(b, "username-lookup");
    wait(b, "conversation-title");
    wait(b, "composer-field");
    EXPECT_TRUE(prop(b, "conversation-title", "model.requestBarVisible").get<bool>());
    bubble(b, "hello");
    send(b, "hi");
    const QString hiB = bubble(b, "hi");
    waitMeta(b, hiB, "Sent");

    // The answer ends the request for A; the hello got no receipt while unanswered.
    const QString hiA = bubble(a, "hi");
    wait(a, "conversation-title", "model.bottom", "full");
    wait(a, "composer-field");
    EXPECT_FALSE(prop(a, "bubble-" + hiA, "row.own").get<bool>()) << "stands on the start side";
    EXPECT_TRUE(meta(a, helloA).endsWith("Sent")) << meta(a, helloA).toStdString();

    // B back on the list; A's next text is delivered, then read once B opens it.
    click(b, "conversation-back");
    run(b, {{"do", "wait"}, {"name", "composer-field"}, {"hidden", true}});
    send(a, "second");
    const QString secondA = bubble(a, "second");
    waitMeta(a, secondA, "Delivered");
    const Json rows = run(b, {{"do", "names"}, {"prefix", "chat-row-"}}).value("items", Json());
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    const QString row = QString::fromStdString(rows[0].value("name", ""));
    const QString dm = row.mid(int(qstrlen("chat-row-")));
    wait(b, ("unread-badge-" + dm).toUtf8().constData(), "text", "1");
    EXPECT_EQ(textOf(b, ("chat-preview-" + dm).toUtf8().constData()), QStringLiteral("second"));
    click(b, row);
    wait(b, "conversation-title");
    waitMeta(a, secondA, "Read");

    // Typing shows on the other side and goes by itself once the signal is old.
    const QString usual = textOf(a, "conversation-subtitle");
    EXPECT_FALSE(prop(b, "conversation-title", "model.requestBarVisible").get<bool>())
        << "the reply answered the request";
    type(b, "composer-field", "wri");
    wait(a, "conversation-subtitle", "text", "typing…");
    run(b, {{"do", "clear"}, {"name", "composer-field"}});
    wait(a, "conversation-subtitle", "text", usual, "equals", 6000 + 4000);

    // A double tap likes; the chips count on both sides and a tap adds or takes back.
    const QString secondB = bubble(b, "second");
    run(b, {{"do", "doubleClick"}, {"name", ("bubble-box-" + secondB).toStdString()}});
    const QString chipA = "reaction-" + secondA + "-0";
    const QString chipB = "reaction-" + secondB + "-0";
    wait(b, chipB.toUtf8().constData());
    wait(a, chipA.toUtf8().constData());
    EXPECT_EQ(prop(b, chipB, "modelData.label"), "❤️ 1, yours, tap to remove");
    EXPECT_EQ(prop(b, chipB, "modelData.mine"), true);
    EXPECT_EQ(prop(a, chipA, "modelData.label"), "❤️ 1");
    EXPECT_EQ(prop(a, chipA, "modelData.mine"), false);

    click(a, chipA);
    wait(a, chipA.toUtf8().constData(), "modelData.text", "❤️ 2");
    wait(b, chipB.toUtf8().constData(), "modelData.text", "❤️ 2");
    EXPECT_EQ(prop(a, chipA, "modelData.mine"), true);
    EXPECT_EQ(prop(b, chipB, "modelData.mine"), true);
    click(a, chipA);
    wait(a, chipA.toUtf8().constData(), "modelData.text", "❤️");
    wait(b, chipB.toUtf8().constData(), "modelData.text", "❤️");
    // The label carries the count: one heart again, B's.
    EXPECT_EQ(prop(a, chipA, "modelData.label"), "❤️ 1");
    EXPECT_EQ(prop(b, chipB, "modelData.label"), "❤️ 1, yours, tap to remove");
    EXPECT_EQ(prop(a, chipA, "modelData.mine"), false);
    quitAll();
}

} // namespace
