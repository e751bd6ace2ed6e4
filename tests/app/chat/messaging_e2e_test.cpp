#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "chat/payloads.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "platform/json.h"
#include "storage/argument_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;

// Accounts A (devices A1, A2) and B (B1), contacts of each other, with a direct conversation
// made by A1 that every device has joined.
class MessagingE2E : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    QString a, b;
    ChatDevice* a1 = nullptr;
    ChatDevice* a2 = nullptr;
    ChatDevice* b1 = nullptr;
    QString dm;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        a = world->account();
        b = world->account();
        a1 = &world->device(a, QStringLiteral("A1"));
        a2 = &world->device(a, QStringLiteral("A2"));
        b1 = &world->device(b, QStringLiteral("B1"));
        world->befriend(*a1, *b1);
        dm = world->direct(*a1, b).id;
        world->sync({a2, b1});
        ASSERT_TRUE(a2->chat().thread(dm));
        ASSERT_TRUE(b1->chat().thread(dm));
    }

    // Whatever a test did, every message a device shows as sent reached the other devices.
    void TearDown() override {
        if (!world || !world->ready() || HasFatalFailure())
            return;
        for (ChatDevice* d : world->devices())
            kit::await(d->chat().syncNow(), 30s);
        EXPECT_EQ(kit::sentMessagesEverywhere(world->devices()), QStringList());
    }

    ChatMessage send(ChatDevice& d, const QString& conv, const QString& text) {
        ChatMessage m = kit::await(d.chat().sendText(conv, text));
        EXPECT_EQ(m.status, MessageStatus::sent) << text.toStdString();
        return m;
    }
    // The message on `d` that `m` (sent elsewhere) became there.
    std::optional<ChatMessage> on(ChatDevice& d, const ChatMessage& m) {
        return d.chat().findMessage(m.conversationId, m.key());
    }
    QStringList texts(ChatDevice& d, const QString& conv) {
        QStringList out;
        for (const ChatMessage& m : d.chat().messages(conv))
            if (!m.system)
                out << m.text;
        return out;
    }
    // The message posts the device made through the proxy since the last clear.
    QList<Json> postsBy(ChatDevice& d) {
        QList<Json> out;
        const QByteArray bearer = "Bearer " + d.session.accessToken.toUtf8();
        for (const kit::RecordedRequest& r : world->proxy.requests()) {
            if (r.method != "POST" || !r.target.startsWith("/v1/conversations/") ||
                !r.target.endsWith("/messages") || r.header("authorization") != bearer)
                continue;
            out << Json::parse(r.body.toStdString());
        }
        return out;
    }
};

TEST_F(MessagingE2E, TextsArriveInOrderOnThePeerAndTheSendersOtherDevice) {
    const ChatMessage first = send(*a1, dm, QStringLiteral("one"));
    send(*a1, dm, QStringLiteral("two"));
    send(*a1, dm, QStringLiteral("three"));
    world->sync({b1, a2});

    const QStringList expected{"one", "two", "three"};
    EXPECT_EQ(texts(*b1, dm), expected);
    EXPECT_EQ(texts(*a2, dm), expected);
    EXPECT_EQ(b1->chat().unreadCount(dm), 3);
    EXPECT_EQ(a2->chat().unreadCount(dm), 0);
    for (const ChatMessage& m : a2->chat().messages(dm)) {
        EXPECT_TRUE(m.out);
        EXPECT_TRUE(m.seen);
    }
    const auto onB = on(*b1, first);
    ASSERT_TRUE(onB);
    EXPECT_EQ(onB->id, a + QLatin1Char('/') + first.id);
    EXPECT_FALSE(onB->out);
}

} // namespace
