// Two accounts that are strangers find each other by username on the local server and talk,
// each through the chat screens' own view-models over its real engine: the list, the new-chat
// screen and the conversation, as the chats tab makes them.
#include "chat/bubble_model.h"
#include "chat/chat_engine.h"
#include "chat/chat_list_model.h"
#include "chat/chat_screen_engine.h"
#include "chat/chat_tab.h"
#include "chat/composer_model.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "contacts/new_chat_model.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "l10n/locale_scope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;

// One app's chats tab over a device's engine, with the screens it has shown.
struct App {
    explicit App(ChatDevice& device, BuildContext ctx)
        : screen(device.chat())
        , tab(screen, ctx, device.clock, device.clock, nullptr, &frames) {
        QObject::connect(&tab, &ChatTab::show, [this](const QString& kind, QObject* m, bool) {
            if (kind == QLatin1String("conversation"))
                conversation = qobject_cast<ConversationModel*>(m);
            else if (kind == QLatin1String("newChat"))
                newChat = qobject_cast<NewChatModel*>(m);
        });
    }
    ChatListModel& list() { return *qobject_cast<ChatListModel*>(tab.list()); }
    void back() {
        tab.closed(conversation);
        conversation = nullptr;
        QCoreApplication::processEvents(); // the closed model goes
    }
    const BubbleRow* bubble(const QString& text) const {
        for (const BubbleRow& r : conversation->bubbles().rows())
            if (r.kind == QLatin1String("bubble") && r.message.text == text)
                return &r;
        return nullptr;
    }
    QString meta(const QString& text) const {
        const BubbleRow* r = bubble(text);
        return r ? r->meta : QString();
    }

    LiveChatScreenEngine screen;
    ManualFrameClock frames;
    ChatTab tab;
    QPointer<ConversationModel> conversation;
    QPointer<NewChatModel> newChat;
};

class ChatByUsername : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    std::unique_ptr<LocaleScope> scope;
    ChatDevice* a1 = nullptr;
    ChatDevice* b1 = nullptr;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        scope = std::make_unique<LocaleScope>(appDelegates());
        scope->setDeviceLocales({});
        scope->setFixedLocale(Locale(QStringLiteral("en")));
        const QString a = world->account(QStringLiteral("alice_e2e"));
        const QString b = world->account(QStringLiteral("bob_e2e"));
        a1 = &world->device(a, QStringLiteral("A"));
        b1 = &world->device(b, QStringLiteral("B"));
    }

    // Syncs both devices until the condition holds (the server's fan-out is not instant).
    void until(const std::function<bool()>& done, const char* what) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            ASSERT_LT(t.elapsed(), 20000) << "timed out waiting: " << what;
            world->sync({a1, b1});
            QCoreApplication::processEvents();
        }
    }
    void send(App& app, const QString& text) {
        app.conversation->composer().edit(text);
        app.conversation->send();
    }
};

TEST_F(ChatByUsername, StrangersFindEachOtherTalkAndSeeTheirReceipts) {
    App alice(*a1, contextOf(*scope));
    App bob(*b1, contextOf(*scope));
    EXPECT_TRUE(alice.list().showEmpty());

    // Alice starts the chat by typing Bob's username.
    ASSERT_TRUE(alice.tab.openNewChat());
    ASSERT_TRUE(alice.newChat);
    alice.newChat->setQuery(QStringLiteral("@Bob_E2E"));
    EXPECT_EQ(alice.newChat->lookupText(), QStringLiteral("Look up @bob_e2e"));
    alice.newChat->lookUp();
    until([&] { return bool(alice.conversation); }, "alice's conversation");
    ASSERT_TRUE(alice.conversation) << alice.newChat->error().toStdString();
    const QString dm = alice.conversation->threadId();
    alice.tab.closed(alice.newChat); // replaced by the conversation
    EXPECT_EQ(alice.conversation->bottomName(), QStringLiteral("outgoingRequest"));

    send(alice, QStringLiteral("hello"));
    until([&] { return alice.meta(QStringLiteral("hello")).endsWith(QStringLiteral("Sent")); },
          "hello sent");
    EXPECT_EQ(alice.conversation->bottomName(), QStringLiteral("requestWaiting"));

    // Bob sees a request, finds Alice by her username and gets the same conversation.
    until([&] { return bob.list().showRequestsTile(); }, "bob's request");
    EXPECT_EQ(bob.list().requestsText(), QStringLiteral("Requests (1)"));
    ASSERT_TRUE(bob.tab.openNewChat());
    bob.newChat->setQuery(QStringLiteral("alice_e2e"));
    bob.newChat->lookUp();
    until([&] { return bool(bob.conversation); }, "bob's conversation");
    ASSERT_TRUE(bob.conversation) << bob.newChat->error().toStdString();
    bob.tab.closed(bob.newChat);
    EXPECT_EQ(bob.conversation->threadId(), dm);
    EXPECT_TRUE(bob.conversation->composerVisible());
    EXPECT_TRUE(bob.conversation->requestBarVisible());
    until([&] { return bob.bubble(QStringLiteral("hello")) != nullptr; }, "hello on bob");
    bob.frames.fire(); // seen, but no receipt goes out for a request
    send(bob, QStringLiteral("hi"));
    until(
        [&] {
            return bob.meta(QStringLiteral("hi")).endsWith(QStringLiteral("Sent")) ||
                   bob.meta(QStringLiteral("hi")).endsWith(QStringLiteral("Delivered"));
        },
        "hi sent");

    // The answer ends the request for Alice; her hello got no receipt while unanswered.
    until([&] { return alice.bubble(QStringLiteral("hi")) != nullptr; }, "hi on alice");
    until([&] { return alice.conversation->bottomName() == QLatin1String("full"); },
          "alice's composer back");
    EXPECT_FALSE(alice.bubble(QStringLiteral("hi"))->own) << "stands on the start side";
    EXPECT_TRUE(alice.meta(QStringLiteral("hello")).endsWith(QStringLiteral("Sent")))
        << alice.meta(QStringLiteral("hello")).toStdString();

    // Bob back on the list; Alice's next text is delivered, then read once Bob opens it.
    bob.back();
    send(alice, QStringLiteral("second"));
    until(
        [&] { return alice.meta(QStringLiteral("second")).endsWith(QStringLiteral("Delivered")); },
        "second delivered");
    until(
        [&] {
            const auto& rows = bob.list().rows();
            return !rows.isEmpty() && rows.first().badge == QLatin1String("1");
        },
        "bob's unread badge");
    EXPECT_EQ(bob.list().rows().first().preview, QStringLiteral("second"));

    ASSERT_TRUE(bob.tab.openThread(dm));
    ASSERT_TRUE(bob.conversation);
    bob.frames.fire();
    until([&] { return alice.meta(QStringLiteral("second")).endsWith(QStringLiteral("Read")); },
          "second read");

    // Typing shows on the other side and goes by itself once the signal is old.
    const QString usual = alice.conversation->subtitle();
    EXPECT_FALSE(bob.conversation->requestBarVisible()) << "the reply answered the request";
    EXPECT_FALSE(b1->chat().isRequest(dm));
    EXPECT_FALSE(a1->chat().isRequest(dm));
    bob.conversation->composer().edit(QStringLiteral("wri"));
    until([&] { return alice.conversation->subtitle() == QStringLiteral("typing…"); }, "typing");
    bob.conversation->composer().edit(QString());
    world->advance(7s);
    until([&] { return alice.conversation->subtitle() == usual; }, "typing gone");

    // A double tap likes; the chips count on both sides and a tap adds or takes back.
    const auto chip = [](App& app) -> std::optional<ReactionChip> {
        const BubbleRow* r = app.bubble(QStringLiteral("second"));
        if (!r || r->reactions.isEmpty())
            return std::nullopt;
        return r->reactions.first();
    };
    bob.conversation->like(bob.bubble(QStringLiteral("second"))->id);
    until([&] { return chip(alice) && chip(bob); }, "like on both");
    EXPECT_EQ(chip(bob)->label, QStringLiteral("❤️ 1, yours, tap to remove"));
    EXPECT_TRUE(chip(bob)->mine);
    EXPECT_EQ(chip(alice)->label, QStringLiteral("❤️ 1"));
    EXPECT_FALSE(chip(alice)->mine);

    alice.conversation->tapReaction(alice.bubble(QStringLiteral("second"))->id, 0);
    until([&] { return chip(alice)->count == 2 && chip(bob)->count == 2; }, "two hearts");
    EXPECT_EQ(chip(alice)->text, QStringLiteral("❤️ 2"));
    EXPECT_TRUE(chip(alice)->mine);
    alice.conversation->tapReaction(alice.bubble(QStringLiteral("second"))->id, 0);
    until([&] { return chip(alice)->count == 1 && chip(bob)->count == 1; }, "one heart again");
    EXPECT_EQ(chip(alice)->text, QStringLiteral("❤️"));
    bob.back();
    alice.back();
}

} // namespace
