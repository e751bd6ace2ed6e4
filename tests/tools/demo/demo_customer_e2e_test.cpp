// The demo's scripted customer against a demo server: a device of Bob's that writes to Alice
// once. Alice's device reads the greeting and knows who wrote it, as from any device of his; Bob's
// window, linked just after the script, is in the chat from its start and reads along.
#include "chat/chat_engine.h"
#include "kit/await.h"
#include "kit/chat_world.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kGreeting = QStringLiteral("Hello! Are you open on Saturday?");

// Whether a thread of the engine, request or not, holds the text from that sender.
bool holds(const ChatEngine& engine, const QString& sender, const QString& text) {
    QList<ChatThread> all = engine.threads();
    all += engine.requests();
    for (const ChatThread& t : all)
        for (const ChatMessage& m : engine.messages(t.conversation.id))
            if (m.sender == sender && m.text == text)
                return true;
    return false;
}

} // namespace

TEST(DemoCustomer, EachSideNamesTheOtherByUsername) {
    kit::ChatWorld world(true);
    if (!world.ready())
        GTEST_SKIP() << world.skipReason().toStdString();
    const QString alice = world.server.demoAccount(QStringLiteral("alice"));
    const QString bob = world.server.demoAccount(QStringLiteral("bob"));
    ASSERT_FALSE(alice.isEmpty() || bob.isEmpty()) << world.server.log().toStdString();
    kit::ChatDevice& a = world.device(alice, QStringLiteral("A1"));
    // Her window names her account's username, as the app's chat start does.
    kit::await(a.chat().setMyUsername(QStringLiteral("alice")));
    // How often a device list of an account was read.
    const auto listed = [&] {
        return world.server.log().count(QStringLiteral("GET /v1/accounts/{account}/devices 200"));
    };
    const qsizetype before = listed();

    QProcess customer;
    customer.setProcessChannelMode(QProcess::MergedChannels);
    customer.start(qEnvironmentVariable("VARNOK_DEMO_CUSTOMER"),
                   {world.server.url(), world.server.devKey()});
    ASSERT_TRUE(customer.waitForStarted());
    // Bob's window links only once the script looks for it: later than the script, as in a run
    // of the demo.
    ASSERT_TRUE(kit::eventually([&] { return listed() > before; }, 60s));
    kit::ChatDevice& b = world.device(bob, QStringLiteral("B1"));
    ASSERT_TRUE(kit::eventually([&] { return customer.state() == QProcess::NotRunning; }, 120s));
    ASSERT_EQ(customer.exitCode(), 0) << customer.readAll().toStdString();

    ASSERT_TRUE(kit::eventually(
        [&] {
            world.sync({&a});
            return holds(a.chat(), bob, kGreeting);
        },
        60s));
    EXPECT_EQ(a.chat().displayNameOf(bob), QStringLiteral("@bob"));

    ASSERT_TRUE(kit::eventually(
        [&] {
            world.sync({&a, &b});
            return holds(b.chat(), bob, kGreeting);
        },
        60s));
    EXPECT_EQ(b.chat().displayNameOf(alice), QStringLiteral("@alice"));
}
