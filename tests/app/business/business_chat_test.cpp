/*
 * Runs the business side's chat adapter over a real chat engine and checks what passes between
 * them. Threads put into the engine come back as plain descriptions, and hiding one goes through
 * the engine's own state. Incoming entries meet the payload hook first, and become messages when
 * no hook takes them.
 */
#include "../chat/chat_world.h"
#include "business/business_chat.h"
#include "chat/payloads.h"
#include "kit/await.h"
#include "kit/printers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using chattest::direct;
using chattest::group;
using A = ChatEngineTestAccess;

const QString kMe = QStringLiteral("business-account");
const QString kCustomer = QStringLiteral("customer-account");

class BusinessChatTest : public testing::Test {
protected:
    kit::ManualClock clock;
    chattest::Device me{kMe, QStringLiteral("d1"), clock};
    ChatEngine& e = *me.engine;
    // Works on the engine by reference, so it is declared after the device that owns it.
    EngineBusinessChat chat{e};

    Bytes text(const QString& body, const QString& id) {
        return encodeText(body, clock.now(), id, std::nullopt, false, std::nullopt, std::nullopt,
                          false);
    }
};

// Reading one thread still finds a hidden one; the list leaves it out. A thread that waits for its
// welcome is described as not ready.
TEST_F(BusinessChatTest, DescribesThreadsAndKeepsHiddenOnesOutOfTheList) {
    me.ready(direct("dm", kMe, kCustomer));
    A::upsert(e, group("team", {{kMe, "admin"}, {kMe, "member"}}), ThreadState::waitingForWelcome);
    A::upsert(e, direct("self", kMe, kMe), ThreadState::ready);
    QSignalSpy changed(&chat, &BusinessChat::changed);
    chat.hide("team");
    chat.hide("team");
    EXPECT_EQ(changed.count(), 1) << "hiding notifies through the engine, once";
    EXPECT_TRUE(e.hidden.contains("team"));

    EXPECT_EQ(chat.thread("team"), (BusinessThread{true, "team", {kMe}, false}));
    EXPECT_EQ(chat.thread("dm"), (BusinessThread{false, "dm", {kMe, kCustomer}, true}));
    // Both ends are the same account, and members are listed once.
    EXPECT_EQ(chat.thread("self")->members, QStringList{kMe});
    EXPECT_EQ(chat.thread("absent"), std::nullopt);
    QStringList ids;
    for (const auto& t : chat.threads())
        ids << t.id;
    EXPECT_FALSE(ids.contains("team"));
    EXPECT_TRUE(ids.contains("dm"));
    EXPECT_EQ(chat.accountId(), kMe);
    EXPECT_EQ(chat.deviceId(), "d1");
}

TEST_F(BusinessChatTest, TheHookSeesTheVerifiedSenderAndNoneRemovesIt) {
    me.ready(direct("dm", kMe, kCustomer));
    QSignalSpy arrived(&chat, &BusinessChat::arrived);
    QStringList seen;
    chat.setPayloadHook([&](const QString& conversation, const QString& sender,
                            const QString& device, const Bytes&) {
        seen << conversation + "|" + sender + "|" + device;
        // True means consumed: the engine stores no message and arrived stays silent.
        return true;
    });
    kit::await(e.receive({me.entryFrom(kCustomer, "phone", "dm", text("hi", "m1"), 1)}));
    EXPECT_EQ(seen, QStringList{"dm|customer-account|phone"});
    EXPECT_TRUE(chat.messages("dm").isEmpty()) << "a consumed payload makes no message";
    EXPECT_EQ(arrived.count(), 0);

    chat.setPayloadHook(std::nullopt);
    kit::await(e.receive({me.entryFrom(kCustomer, "phone", "dm", text("hello", "m2"), 2)}));
    // Still one, so the removed hook was not called for the second entry.
    EXPECT_EQ(seen.size(), 1);
    ASSERT_EQ(chat.messages("dm").size(), 1);
    EXPECT_EQ(arrived.count(), 1);
}

} // namespace
