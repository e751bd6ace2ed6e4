/*
 * Drives call signals through a chat engine and checks what they leave behind: the running group
 * call, the notices in the conversation, the emitted signals and two small JSON files. The fixture
 * holds one device whose engine already knows a group; its helper encodes a signal as a peer's
 * sync entry and waits until the engine has taken it in. Time comes from a manual clock that
 * stands still until a test advances it, so ages and call lengths are exact. Outgoing signals end
 * in the device's test API, where a queued outcome makes a send fail.
 */
#include "chat/payloads.h"
#include "chat_world.h"
#include "kit/await.h"

#include <gtest/gtest.h>

using namespace chattest;
using A = ChatEngineTestAccess;
using std::chrono::hours;
using std::chrono::seconds;

namespace {

const QString kOwnAccount = QStringLiteral("me");
const QString kG = QStringLiteral("grp");
const QString kCall = QStringLiteral("0b7a4c8e-1d2f-4a3b-9c4d-5e6f7a8b9c0d");
const QString kCall2 = QStringLiteral("1b7a4c8e-1d2f-4a3b-9c4d-5e6f7a8b9c0d");

class CallsTest : public testing::Test {
protected:
    // The clock comes first because the device takes it in its constructor, and the reference
    // binds to the engine that the device made, so the order of these members matters.
    kit::ManualClock clock;
    Device me{kOwnAccount, QStringLiteral("d1"), clock};
    ChatEngine& e = *me.engine;

    // The own account is an admin of this group, which the check on who may start a call relies
    // on.
    void SetUp() override {
        Conversation g = group(kG, {{kOwnAccount, QStringLiteral("admin")},
                                    {QStringLiteral("p1"), QStringLiteral("member")},
                                    {QStringLiteral("p2"), QStringLiteral("member")},
                                    {QStringLiteral("p3"), QStringLiteral("member")}});
        me.ready(g);
    }
    // The sending device is fixed as "dev", so p1 appears among the people of a call as "p1:dev".
    // Tests that send several signals pass rising cursors.
    void signal(const QString& from, const QString& kind, const QString& call = kCall,
                std::optional<int64_t> secs = std::nullopt, Time at = {}, int64_t cursor = 1) {
        // Zero micros means the present on the manual clock; a set time lets a test send a signal
        // that is already old.
        const Time t = at.micros ? at : clock.now();
        kit::await(e.receive({me.entryFrom(
            from, QStringLiteral("dev"), kG,
            encodeCall(call, kind, t,
                       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, secs, false}),
            cursor)}));
    }
    QStringList noticeIds() {
        QStringList ids;
        for (const auto& m : e.messages(kG))
            ids.append(m.id);
        return ids;
    }
};

// The notice id is built from the call id, so the second ring of that call adds no message. The
// notice keeps p1, who rang first, as its sender, while both ringers count as people of the call.
TEST_F(CallsTest, RepeatedRingAddsThePersonWithoutASecondNotice) {
    signal(QStringLiteral("p1"), QStringLiteral("ring"));
    signal(QStringLiteral("p2"), QStringLiteral("ring"), kCall, std::nullopt, {}, 2);
    EXPECT_EQ(noticeIds(), QStringList{QStringLiteral("gcall-") + kCall});
    EXPECT_EQ(e.messages(kG).first().text, QStringLiteral("Voice call started"));
    EXPECT_EQ(e.messages(kG).first().sender, QStringLiteral("p1"));
    EXPECT_EQ(e.runningGroupCall(kG)->people.size(), 2);
}

// The length runs from the first join to the last leave: 40 s plus 2.5 s is 42.5 s, and the notice
// carries 42. Two leaves out of three keep the call running.
TEST_F(CallsTest, LastLeaveEndsTheCallWithItsWholeSeconds) {
    signal(QStringLiteral("p1"), QStringLiteral("join"));
    signal(QStringLiteral("p2"), QStringLiteral("join"), kCall, std::nullopt, {}, 2);
    signal(QStringLiteral("p3"), QStringLiteral("join"), kCall, std::nullopt, {}, 3);
    clock.advance(seconds(40));
    signal(QStringLiteral("p1"), QStringLiteral("leave"), kCall, std::nullopt, {}, 4);
    signal(QStringLiteral("p2"), QStringLiteral("leave"), kCall, std::nullopt, {}, 5);
    EXPECT_TRUE(e.runningGroupCall(kG));
    clock.advance(std::chrono::milliseconds(2500));
    signal(QStringLiteral("p3"), QStringLiteral("leave"), kCall, std::nullopt, {}, 6);
    EXPECT_FALSE(e.runningGroupCall(kG));
    const ChatMessage end = e.messages(kG).last();
    EXPECT_EQ(end.id, QStringLiteral("gcall-end-") + kCall);
    EXPECT_EQ(end.text, QStringLiteral("Call ended"));
    EXPECT_EQ(end.noticeArgs.value(QStringLiteral("seconds")), QStringLiteral("42"));
}

// Without a start notice in the history, an end adds nothing, even with a length of its own. After
// the ring it adds one notice with the 95 seconds it carried, although the clock has not moved,
// and its repetition adds no third message.
TEST_F(CallsTest, EndOfAForgottenCallNeedsItsStartNotice) {
    signal(QStringLiteral("p1"), QStringLiteral("end"), kCall, 95);
    EXPECT_TRUE(e.messages(kG).isEmpty());
    signal(QStringLiteral("p1"), QStringLiteral("ring"), kCall, std::nullopt, {}, 2);
    signal(QStringLiteral("p1"), QStringLiteral("end"), kCall, 95, {}, 3);
    signal(QStringLiteral("p1"), QStringLiteral("end"), kCall, 95, {}, 4);
    const auto list = e.messages(kG);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].noticeArgs.value(QStringLiteral("seconds")), QStringLiteral("95"));
}

// A group has one running call at a time, so the newer id takes the place of the older. Both start
// notices stay in the history.
TEST_F(CallsTest, RingOfASecondCallReplacesTheFirstWithoutEndNotice) {
    signal(QStringLiteral("p1"), QStringLiteral("ring"));
    signal(QStringLiteral("p2"), QStringLiteral("ring"), kCall2, std::nullopt, {}, 2);
    EXPECT_EQ(e.runningGroupCall(kG)->call, kCall2);
    EXPECT_EQ(noticeIds(),
              (QStringList{QStringLiteral("gcall-") + kCall, QStringLiteral("gcall-") + kCall2}));
}

// The running call and the emitted signal follow different rules: a ring 61 s old still starts the
// call but is not emitted, while a join exactly 60 s old is. The limit is thus inclusive.
TEST_F(CallsTest, StaleGroupRingUpdatesTheCallWithoutBeingEmitted) {
    int emitted = 0;
    QObject::connect(&e, &ChatEngine::calls, [&emitted](auto&&...) { ++emitted; });
    signal(QStringLiteral("p1"), QStringLiteral("ring"), kCall, std::nullopt,
           clock.now() - seconds(61));
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(e.runningGroupCall(kG));
    signal(QStringLiteral("p1"), QStringLiteral("join"), kCall, std::nullopt,
           clock.now() - seconds(60), 2);
    EXPECT_EQ(emitted, 1);
}

// The last ring is as fresh as the one before it and differs in its cursor and the changed
// setting, so the count staying at 1 shows the setting at work.
TEST_F(CallsTest, OneToOneSignalsNeedFreshnessAndAllowedCalls) {
    int emitted = 0;
    QObject::connect(&e, &ChatEngine::calls, [&emitted](auto&&...) { ++emitted; });
    const QString dm = QStringLiteral("dm");
    me.ready(direct(dm, kOwnAccount, QStringLiteral("p1")));
    const auto ring = [&](Time at, int64_t cursor) {
        kit::await(e.receive({me.entryFrom(
            QStringLiteral("p1"), QStringLiteral("dev"), dm,
            encodeCall(QStringLiteral("c"), QStringLiteral("ring"), at, {}), cursor)}));
    };
    ring(clock.now() - seconds(61), 1);
    EXPECT_EQ(emitted, 0);
    ring(clock.now(), 2);
    EXPECT_EQ(emitted, 1);
    A::thread(e, dm).conversation.settings.calls = false;
    ring(clock.now(), 3);
    EXPECT_EQ(emitted, 1);
}

// No leave or end arrives here; the age of the record alone makes the engine report no call.
TEST_F(CallsTest, RecordOlderThanTwelveHoursIsNotRunning) {
    signal(QStringLiteral("p1"), QStringLiteral("join"));
    clock.advance(hours(13));
    EXPECT_FALSE(e.runningGroupCall(kG));
}

// A queued outcome serves one send, so the second ring goes through. A failed ring must leave no
// call behind, or this device would show one that the group was not told about.
TEST_F(CallsTest, FailedLeaveStillRemovesThisDeviceAndFailedRingLeavesNoRecord) {
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    EXPECT_THROW(kit::await(e.sendGroupCallSignal(kG, kCall, QStringLiteral("ring"))), ApiError);
    EXPECT_FALSE(e.runningGroupCall(kG));
    kit::await(e.sendGroupCallSignal(kG, kCall, QStringLiteral("ring")));
    EXPECT_EQ(me.api->posts.back().wake, QStringLiteral("call"));
    signal(QStringLiteral("p1"), QStringLiteral("join"), kCall, std::nullopt, {}, 2);
    me.api->sendOutcomes.push_back([] { throw ApiError::network(); });
    EXPECT_THROW(kit::await(e.sendGroupCallSignal(kG, kCall, QStringLiteral("leave"))), ApiError);
    // The successful ring had put this device among the people. The failed leave still takes it
    // out, and the call goes on for p1.
    EXPECT_EQ(e.runningGroupCall(kG)->people, QSet<QString>{QStringLiteral("p1:dev")});
}

// In "g2" the own account is a plain member and starting is reserved for admins; in the fixture's
// group it is an admin.
TEST_F(CallsTest, StartingNeedsAdminWhenReservedWhileJoiningDoesNot) {
    Conversation g = group(QStringLiteral("g2"), {{QStringLiteral("p1"), QStringLiteral("admin")},
                                                  {kOwnAccount, QStringLiteral("member")}});
    g.settings.groupCallsAdmins = true;
    me.ready(g);
    EXPECT_FALSE(e.canStartGroupCall(QStringLiteral("g2")));
    EXPECT_TRUE(e.canJoinGroupCall(QStringLiteral("g2")));
    EXPECT_TRUE(e.canStartGroupCall(kG));
}

// The bytes are compared exactly, key order and milliseconds included, so a change of form fails
// here even if the reader would accept it.
TEST_F(CallsTest, GroupCallsFileHasFixedFormAndReadsBack) {
    signal(QStringLiteral("p1"), QStringLiteral("ring"), kCall, std::nullopt,
           *parseIso(QStringLiteral("2026-01-01T00:00:00.000Z")));
    const auto bytes = kit::await(me.store->read(QStringLiteral("group_calls.json")));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, QByteArray(R"({"grp":{"call":")") + kCall.toUtf8() +
                          R"(","by":"p1","video":false,"at":"2026-01-01T00:00:00.000Z",)"
                          R"("people":["p1:dev"],"last":"2026-01-01T00:00:00.000Z"}})");
    Device again{kOwnAccount, QStringLiteral("d1"), clock};
    kit::await(again.store->write(QStringLiteral("group_calls.json"), *bytes));
    Device fresh{kOwnAccount, QStringLiteral("d1"), clock};
    fresh.store = me.store;
    ChatEngineParts parts;
    parts.accountId = kOwnAccount;
    parts.api = fresh.api;
    parts.deviceId = QStringLiteral("d1");
    parts.store = me.store;
    parts.vault = fresh.vault;
    // This engine did not receive the ring itself. It gets the record from the store it shares
    // with the first engine, once loadGroupCalls has run.
    ChatEngine reread(std::move(parts), clock, clock);
    kit::await(reread.loadGroupCalls());
    EXPECT_EQ(reread.runningGroupCall(kG), e.runningGroupCall(kG));
}

TEST_F(CallsTest, PendingRingIsUsableForSixtySecondsAndAlwaysTaken) {
    CallSignal ring;
    ring.conversationId = kG;
    ring.from = QStringLiteral("p1");
    ring.fromDevice = QStringLiteral("dev");
    ring.callId = kCall;
    ring.kind = QStringLiteral("ring");
    ring.group = true;
    ring.at = clock.now();
    kit::await(e.keepPendingRing(ring));
    const auto bytes = kit::await(me.store->read(QStringLiteral("pending_ring.json")));
    EXPECT_EQ(*bytes, QByteArray(R"({"conversation_id":"grp","from_account":"p1",)"
                                 R"("from_device":"dev","call_id":")") +
                          kCall.toUtf8() +
                          R"(","video":false,"at":"2026-01-01T00:00:00.000Z","group":true})");
    clock.advance(seconds(59));
    EXPECT_EQ(kit::await(e.takePendingRing()), ring);
    EXPECT_FALSE(kit::await(me.store->exists(QStringLiteral("pending_ring.json"))));
    kit::await(e.keepPendingRing(ring));
    // Keeping the same ring again does not renew its time: 59 s plus 2 s makes it 61 s old. It is
    // not returned, yet its file is removed.
    clock.advance(seconds(2));
    EXPECT_FALSE(kit::await(e.takePendingRing()));
    EXPECT_FALSE(kit::await(me.store->exists(QStringLiteral("pending_ring.json"))));
    // Valid JSON that is not a ring object gives no ring and, unlike an expired ring, stays on
    // disk until it is forgotten.
    kit::await(me.store->write(QStringLiteral("pending_ring.json"), "[1]"));
    EXPECT_FALSE(kit::await(e.takePendingRing()));
    EXPECT_TRUE(kit::await(me.store->exists(QStringLiteral("pending_ring.json"))));
    kit::await(e.forgetPendingRing());
    // The second call finds no file and must still finish without an error.
    kit::await(e.forgetPendingRing());
    EXPECT_FALSE(kit::await(me.store->exists(QStringLiteral("pending_ring.json"))));
}

} // namespace
