/*
 * Drives several chat devices against one server and checks what each of them ends up showing. A
 * test acts through one device's chat(), calls world->sync() for the devices that should receive
 * the result, and then looks the message up on each of them by its key. A proxy records the
 * requests, so a test can clear the record and count or inspect what was posted next. Time passes
 * through world->advance(), which lets tests cover a whole day of expiry without waiting.
 */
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
        // Skipping here keeps the test body from running, but TearDown still runs, which is why it
        // asks ready() again.
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        a = world->account();
        b = world->account();
        a1 = &world->device(a, QStringLiteral("A1"));
        a2 = &world->device(a, QStringLiteral("A2"));
        b1 = &world->device(b, QStringLiteral("B1"));
        world->befriend(*a1, *b1);
        dm = world->direct(*a1, b).id;
        // a1 already has the conversation because it made it; the other two join by syncing, and
        // the assertions below stop the test if either did not.
        world->sync({a2, b1});
        ASSERT_TRUE(a2->chat().thread(dm));
        ASSERT_TRUE(b1->chat().thread(dm));
    }

    // Whatever a test did, every message a device shows as sent reached the other devices.
    void TearDown() override {
        // After a fatal failure the devices may be half set up, so the closing check would only
        // add noise to the first error.
        if (!world || !world->ready() || HasFatalFailure())
            return;
        // Messages still on their way when the test body ended must be fetched before the devices
        // are compared.
        for (ChatDevice* d : world->devices())
            kit::await(d->chat().syncNow(), 30s);
        EXPECT_EQ(kit::sentMessagesEverywhere(world->devices()), QStringList());
    }

    ChatMessage send(ChatDevice& d, const QString& conv, const QString& text) {
        ChatMessage m = kit::await(d.chat().sendText(conv, text));
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(m.status, MessageStatus::sent) << text.toStdString();
        return m;
    }
    // The message on `d` that `m` (sent elsewhere) became there.
    std::optional<ChatMessage> on(ChatDevice& d, const ChatMessage& m) {
        return d.chat().findMessage(m.conversationId, m.key());
    }
    // Leaves out system messages such as timer notices, so the list holds just what people wrote,
    // in the order the device shows it.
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
        // The proxy records requests from all devices together, so the access token tells them
        // apart. It is read at call time: posts made under an earlier token would not be counted.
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
    // The texts come from a2's own account, so there they count as outgoing and already seen, not
    // as unread.
    EXPECT_EQ(a2->chat().unreadCount(dm), 0);
    for (const ChatMessage& m : a2->chat().messages(dm)) {
        EXPECT_TRUE(m.out);
        EXPECT_TRUE(m.seen);
    }
    const auto onB = on(*b1, first);
    ASSERT_TRUE(onB);
    // The receiver's id is the sender's account, a slash and the sender's id, so it differs from
    // first.id; this is why on() searches by key() instead of id.
    EXPECT_EQ(onB->id, a + QLatin1Char('/') + first.id);
    EXPECT_FALSE(onB->out);
}

TEST_F(MessagingE2E, ReceiptsFillDeliveredAndReadAndOwnReadMarksSeenElsewhere) {
    const ChatMessage sent = send(*a1, dm, QStringLiteral("hello"));
    // Drops the record of earlier requests so that only what b1 posts while syncing is counted.
    // Receipts use the same route as texts, which is how postsBy() sees them.
    world->proxy.clearRequests();
    world->sync({b1});
    EXPECT_EQ(postsBy(*b1).size(), 1); // one delivered receipt for the batch
    // b1 has posted its receipt, but a1 learns of it only by syncing; the same holds for the read
    // receipt below.
    world->sync({a1});
    EXPECT_TRUE(on(*a1, sent)->deliveredTo.contains(b));
    EXPECT_FALSE(on(*a1, sent)->readBy.contains(b));

    kit::await(b1->chat().markRead(dm));
    world->sync({a1});
    EXPECT_TRUE(on(*a1, sent)->readBy.contains(b));

    const ChatMessage fromB = send(*b1, dm, QStringLiteral("back"));
    world->sync({a1, a2});
    EXPECT_EQ(a1->chat().unreadCount(dm), 1);
    // Only a2 marks the conversation read. a1 drops from one unread to none purely through the
    // sync that follows.
    kit::await(a2->chat().markRead(dm));
    world->sync({a1});
    EXPECT_TRUE(on(*a1, fromB)->seen);
    EXPECT_EQ(a1->chat().unreadCount(dm), 0);
}

TEST_F(MessagingE2E, ReactionsReplaceAndTakeBackOnEveryDevice) {
    const ChatMessage sent = send(*a1, dm, QStringLiteral("react to me"));
    world->sync({b1});
    const ChatMessage target = *on(*b1, sent);
    const QString thumbs = QStringLiteral("\U0001F44D");
    const QString heart = QStringLiteral("\u2764\uFE0F");
    kit::await(b1->chat().react(target, thumbs));
    // Reactions are kept in a map keyed by account, so b's second one replaces the first and a
    // single entry, b to heart, remains.
    kit::await(b1->chat().react(target, heart));
    world->sync({a1, a2});
    for (ChatDevice* d : {a1, a2})
        EXPECT_EQ(on(*d, sent)->reactions, (QMap<QString, QString>{{b, heart}}))
            << d->name.toStdString();
    kit::await(b1->chat().react(target, std::nullopt));
    world->sync({a1, a2});
    for (ChatDevice* d : {a1, a2})
        EXPECT_TRUE(on(*d, sent)->reactions.isEmpty()) << d->name.toStdString();
}

TEST_F(MessagingE2E, EditsReachEveryDeviceForeignEditsDoNotAndDeletionClearsAll) {
    const ChatMessage sent = send(*a1, dm, QStringLiteral("frist"));
    world->sync({b1, a2});
    kit::await(a1->chat().editMessage(sent, QStringLiteral("first")));
    world->sync({b1, a2});
    for (ChatDevice* d : {b1, a2}) {
        EXPECT_EQ(on(*d, sent)->text, QStringLiteral("first")) << d->name.toStdString();
        EXPECT_TRUE(on(*d, sent)->editedAt) << d->name.toStdString();
    }

    // B1 claims to edit A1's message: receivers take edits only from the sender.
    ActionOptions forged;
    forged.text = QStringLiteral("forged");
    // The edit is encoded by hand and posted with sendControl() instead of editMessage(), so it
    // does go out and the receiving devices have to turn it down.
    kit::await(
        b1->chat().sendControl(dm, encodeAction(QStringLiteral("edit"), sent.key(), forged)));
    world->sync({a1, a2});
    for (ChatDevice* d : {a1, a2})
        EXPECT_EQ(on(*d, sent)->text, QStringLiteral("first")) << d->name.toStdString();

    // Gives the deletion a reaction and a pin to clear. The assertion on pinned below makes sure
    // they had reached a1, or the later checks would prove little.
    kit::await(b1->chat().react(*on(*b1, sent), QStringLiteral("x")));
    kit::await(b1->chat().setPinned(*on(*b1, sent), true));
    world->sync({a1, a2});
    ASSERT_TRUE(on(*a1, sent)->pinned);
    // Looks the message up afresh, since sent is a copy taken before the edit, the reaction and
    // the pin.
    kit::await(a1->chat().deleteForEveryone(*on(*a1, sent)));
    world->sync({b1, a2});
    for (ChatDevice* d : {a1, a2, b1}) {
        // Deletion keeps the entry: the message is still found under its key, with a fixed text in
        // place of its own.
        const auto m = on(*d, sent);
        ASSERT_TRUE(m) << d->name.toStdString();
        EXPECT_TRUE(m->deleted);
        EXPECT_EQ(m->text, QStringLiteral("This message was deleted"));
        EXPECT_TRUE(m->reactions.isEmpty());
        EXPECT_FALSE(m->pinned);
    }
}

TEST_F(MessagingE2E, OnlyTheThreePinsNearestTheEndStayPinnedEverywhere) {
    QList<ChatMessage> sent;
    for (int i = 0; i < 4; ++i)
        sent << send(*a1, dm, QStringLiteral("pin %1").arg(i));
    world->sync({b1});
    // Pins messages 0 to 3 in turn. The first three fit; the fourth leaves message 0 as the one
    // farthest from the end, so it loses its pin.
    for (const ChatMessage& m : sent)
        kit::await(b1->chat().setPinned(*on(*b1, m), true));
    world->sync({a1, a2});
    for (ChatDevice* d : {a1, a2, b1}) {
        QList<bool> pins;
        for (const ChatMessage& m : sent)
            pins << on(*d, m)->pinned;
        EXPECT_EQ(pins, (QList<bool>{false, true, true, true})) << d->name.toStdString();
    }
}

TEST_F(MessagingE2E, TypingTwiceInFiveSecondsSendsOnceAndShowsForSixSeconds) {
    world->proxy.clearRequests();
    kit::await(a1->chat().notifyTyping(dm));
    // Three seconds after the first notice is still inside the five-second window, so the second
    // call posts nothing.
    world->advance(3s);
    kit::await(a1->chat().notifyTyping(dm));
    EXPECT_EQ(postsBy(*a1).size(), 1);
    world->sync({b1});
    EXPECT_EQ(b1->chat().typingIn(dm), QStringList{a});
    // The six seconds count from b1's sync, not from a1's typing: typed at 0 s and received at 3
    // s, the notice still shows at 8 s and is gone at 9 s.
    world->advance(5s);
    EXPECT_EQ(b1->chat().typingIn(dm), QStringList{a});
    world->advance(1s);
    EXPECT_EQ(b1->chat().typingIn(dm), QStringList());
}

TEST_F(MessagingE2E, TimerNoticesOnBothSidesAndTimedMessagesExpire) {
    // 86400 seconds is 24 hours, the figure both notices show. Each side words the notice for its
    // own reader: "You" on a1, the display name of a on b1.
    kit::await(a1->chat().setDisappearing(dm, std::chrono::seconds(86400)));
    const auto mine = a1->chat().lastMessage(dm);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->text, QStringLiteral("You turned on disappearing messages (24 hours)."));
    world->sync({b1});
    const auto theirs = b1->chat().lastMessage(dm);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->text, b1->chat().displayNameOf(a) +
                                QStringLiteral(" turned on disappearing messages (24 hours)."));
    EXPECT_EQ(theirs->notice, QStringLiteral("timer_on"));
    EXPECT_EQ(theirs->noticeArgs,
              (QMap<QString, QString>{{"by", a}, {"seconds", QStringLiteral("86400")}}));

    const ChatMessage timed = send(*b1, dm, QStringLiteral("gone tomorrow"));
    world->sync({a1});
    const auto arrived = on(*a1, timed);
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(arrived->expiresAt);
    // The clock has not been advanced since the message was sent, so exactly the full day is left
    // on a1.
    EXPECT_EQ(*arrived->expiresAt - a1->clock.now(), std::chrono::microseconds(86400s));
    // One second past the end of the timer, so the message must have left a1's list.
    world->advance(86400s + 1s);
    for (const ChatMessage& m : a1->chat().messages(dm))
        EXPECT_NE(m.key(), timed.key());

    // Not every duration is accepted: three hours, 10800 seconds, is refused with ArgumentError.
    EXPECT_THROW(kit::await(a1->chat().setDisappearing(dm, std::chrono::seconds(3 * 3600))),
                 ArgumentError);
}

TEST_F(MessagingE2E, ForwardedTextArrivesMarkedAndDeletedMessagesCannotBeForwarded) {
    const QString group = world->group(*a1, {b}).id;
    // a2 and b1 must join the new group before the forwarded message is sent to it.
    world->sync({a2, b1});
    const ChatMessage fromB = send(*b1, dm, QStringLiteral("pass it on"));
    world->sync({a1});
    const ChatMessage forwarded = kit::await(a1->chat().forward(*on(*a1, fromB), group));
    EXPECT_EQ(forwarded.status, MessageStatus::sent);
    world->sync({b1});
    // The forwarded message is a new one with the group as its conversation, so on() searches the
    // group here, not dm.
    const auto there = on(*b1, forwarded);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->text, QStringLiteral("pass it on"));
    EXPECT_TRUE(there->forwarded);

    const ChatMessage gone = send(*a1, dm, QStringLiteral("regret"));
    kit::await(a1->chat().deleteForEveryone(gone));
    // A try block instead of EXPECT_THROW, because the error's message is checked as well as its
    // type.
    try {
        kit::await(a1->chat().forward(*on(*a1, gone), group));
        ADD_FAILURE() << "forwarded a deleted message";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("nothing to forward"));
    }
}

TEST_F(MessagingE2E, MessageLostBeforeACommitIsDeliveredOnceInTheNewEpochAfterSync) {
    // Qt sends a request again once when the connection drops, so the rule takes two.
    const Json rule = {
        {"route", "POST /v1/conversations/{id}/messages"}, {"times", 2}, {"drop", true}};
    ASSERT_TRUE(world->server.fault(rule));
    const ChatMessage lost = kit::await(a1->chat().sendText(dm, QStringLiteral("lost once")));
    EXPECT_EQ(lost.status, MessageStatus::failed);
    EXPECT_EQ(a1->chat().lastError, QStringLiteral("network"));

    ChatDevice& b2 = world->device(b, QStringLiteral("B2"));
    // Adding b2 moves the conversation from epoch 1 to epoch 2. a1 is deliberately not synced, so
    // it still works in epoch 1.
    world->addToGroup(*b1, dm, b2);
    world->sync({&b2});
    ASSERT_TRUE(b2.chat().thread(dm));

    world->proxy.clearRequests();
    // The fault is used up by now, so this request does get through, but a1 knows only epoch 1: it
    // posts once and the message stays failed.
    kit::await(a1->chat().retry(*on(*a1, lost)));
    QList<Json> posts = postsBy(*a1);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0]["epoch"].get<int64_t>(), 1);
    EXPECT_EQ(on(*a1, lost)->status, MessageStatus::failed);

    world->sync({a1});
    world->proxy.clearRequests();
    // With the commit received, a retry posts first under epoch 1 again and then under epoch 2,
    // where it succeeds. Both posts carry lost.id as client_message_id, so they remain one
    // message.
    kit::await(a1->chat().retry(*on(*a1, lost)));
    posts = postsBy(*a1);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0]["epoch"].get<int64_t>(), 1);
    EXPECT_EQ(posts[1]["epoch"].get<int64_t>(), 2);
    EXPECT_EQ(posts[0]["client_message_id"], posts[1]["client_message_id"]);
    EXPECT_EQ(QString::fromStdString(posts[1]["client_message_id"].get<std::string>()), lost.id);
    EXPECT_EQ(on(*a1, lost)->status, MessageStatus::sent);

    world->sync({b1, &b2, a2});
    for (ChatDevice* d : {b1, &b2, a2}) {
        int copies = 0;
        for (const ChatMessage& m : d->chat().messages(dm))
            if (m.text == QStringLiteral("lost once")) {
                ++copies;
                EXPECT_EQ(m.id, a + QLatin1Char('/') + lost.id);
            }
        EXPECT_EQ(copies, 1) << d->name.toStdString();
    }
}

TEST_F(MessagingE2E, OneBatchOf450IsAcknowledgedIn200200And50) {
    // Each payload gets its own text and id, so none of the 450 can be taken for a repeat of
    // another.
    for (int i = 0; i < 450; ++i)
        kit::await(
            b1->chat().sendControl(dm, encodeText(QStringLiteral("n%1").arg(i), b1->clock.now(),
                                                  QStringLiteral("id%1").arg(i), std::nullopt,
                                                  false, std::nullopt, std::nullopt, false)));
    QList<SyncEntry> all;
    int64_t cursor = 0;
    // Pages are read straight from the API, past the chat engine, so that nothing is received or
    // acknowledged yet and all entries can be handed over in one batch.
    while (true) {
        const SyncPage page = kit::await(a1->api->sync(cursor));
        all += page.entries;
        if (!page.more)
            break;
        cursor = page.nextCursor;
    }
    ASSERT_EQ(all.size(), 450);
    world->proxy.clearRequests();
    kit::await(a1->chat().receive(all), 120s);
    QList<int> acks;
    for (const kit::RecordedRequest& r : world->proxy.requests())
        if (r.method == "POST" && r.target == "/v1/ack")
            acks << int(Json::parse(r.body.toStdString())["message_ids"].size());
    // The batch is split into acknowledgements of at most 200 ids: 450 gives 200, 200 and the
    // remaining 50.
    EXPECT_EQ(acks, (QList<int>{200, 200, 50}));
    EXPECT_EQ(texts(*a1, dm).size(), 450);
    // Reading again from cursor 0 returns nothing, which shows that the server no longer offers
    // acknowledged entries.
    EXPECT_TRUE(kit::await(a1->api->sync(0)).entries.isEmpty());
}

} // namespace
