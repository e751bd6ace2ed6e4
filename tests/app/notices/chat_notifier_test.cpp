/*
 * Drives a ChatNotifier with hand-made engine signals and checks the notices it asks for. A test
 * first picks the ring mode with make, then emits messages through arrive or call steps through
 * signal, and reads the outcome from NoticesLog, which takes the place of the desktop. Message
 * batching runs on a manual clock, so those tests step time themselves. Ring handling goes through
 * the device's store and needs real waiting, which callsReach and settle provide.
 */
#include "chat_world.h"
#include "kit/await.h"
#include "kit/chat_engine_access.h"
#include "notices/chat_notifier.h"

#include <gtest/gtest.h>

using namespace chattest;
using namespace std::chrono_literals;

namespace {

const QString kNotifierMe = QStringLiteral("me-account");
const QString kNotifierPeer = QStringLiteral("peer-account");
const QString kNotifierDm = QStringLiteral("dm1");
const QString kNotifierDm2 = QStringLiteral("dm2");
const QString kNotifierGroup = QStringLiteral("grp1");

// Notices that write down each call as one line.
class NoticesLog final : public Notices {
public:
    QStringList calls;
    // Grows only on accepted messages, while calls grows on ring lines too, so an index fits both
    // lists only as long as a test logs nothing but messages.
    QList<QList<NoticeLine>> batches;
    QSet<QString> refuse; // conversations whose notice fails

    QCoro::Task<void> message(QString conversationId, QString title, bool group,
                              QList<NoticeLine> lines, bool preview, bool request) override {
        // Throwing before anything is logged keeps a refused notice out of both calls and batches,
        // so a test can read the refusal from their sizes.
        if (refuse.contains(conversationId))
            throw std::runtime_error("refused");
        calls << QStringLiteral("message %1 %2 group=%3 preview=%4 request=%5 lines=%6")
                     .arg(conversationId, title)
                     .arg(group)
                     .arg(preview)
                     .arg(request)
                     .arg(lines.size());
        batches << lines;
        co_return;
    }
    QCoro::Task<void> incomingCall(QString callId, QString conversationId,
                                   std::optional<QString> caller, bool) override {
        calls << QStringLiteral("ring %1 %2 %3").arg(callId, conversationId, caller.value_or("-"));
        co_return;
    }
    QCoro::Task<void> missedCall(QString conversationId, QString caller) override {
        calls << QStringLiteral("missed %1 %2").arg(conversationId, caller);
        co_return;
    }
    QCoro::Task<void> endCall() override {
        calls << QStringLiteral("end");
        co_return;
    }
    QCoro::Task<void> reels(Time, int, QString, QString) override { co_return; }
    QCoro::Task<void> clearConversation(QString) override { co_return; }
};

class ChatNotifierTest : public ::testing::Test {
protected:
    // The order matters: the notifier gets plain pointers to the engine and the log, and members
    // are destroyed from the last to the first, so it goes before both of them.
    kit::ManualClock clock;
    Device me{kNotifierMe, QStringLiteral("d1"), clock};
    NoticesLog log;
    std::unique_ptr<ChatNotifier> notifier;

    void SetUp() override {
        me.ready(direct(kNotifierDm, kNotifierMe, kNotifierPeer));
        // Unlike dm1, this direct chat gets my account as fourth argument, and its messages come
        // out with request=1.
        me.ready(direct(kNotifierDm2, kNotifierMe, QStringLiteral("other-peer"), kNotifierMe));
        me.ready(group(kNotifierGroup, {{kNotifierMe, QStringLiteral("member")},
                                        {kNotifierPeer, QStringLiteral("admin")}}));
        ChatEngineTestAccess::bookName(engine(), kNotifierPeer, QStringLiteral("Alice"));
        ChatEngineTestAccess::bookName(engine(), QStringLiteral("other-peer"),
                                       QStringLiteral("Olle"));
    }
    ChatEngine& engine() { return *me.engine; }
    void make(bool keepRings) {
        notifier = std::make_unique<ChatNotifier>(&engine(), &log, keepRings);
        notifier->start();
    }
    void arrive(const QString& conversation, const QString& text,
                const QString& sender = kNotifierPeer) {
        ChatMessage m;
        m.id = conversation + "/" + text;
        m.conversationId = conversation;
        m.sender = sender;
        m.text = text;
        m.sentAt = clock.now();
        emit engine().arrivals(m);
    }
    void signal(const QString& kind, const QString& callId, const QString& from = kNotifierPeer,
                const QString& conversation = kNotifierDm, bool group = false) {
        CallSignal s;
        s.kind = kind;
        s.callId = callId;
        s.from = from;
        s.conversationId = conversation;
        s.group = group;
        emit engine().calls(s);
    }
    // The ring steps wait for the engine's store, which works off the event loop.
    bool callsReach(qsizetype n) {
        // Waits for at least n lines and then insists on exactly n, so a surplus line already
        // logged fails the check. The count covers everything since the log was last cleared, not
        // just the latest signal.
        return kit::eventually([&] { return log.calls.size() >= n; }) && log.calls.size() == n;
    }
    // Lets a signal that should change nothing run its course.
    void settle() {
        // The condition is never true, so this uses up the full 200 ms. The manual clock is not
        // moved here.
        kit::eventually([] { return false; }, 200ms);
    }
    QString alice() { return engine().displayNameOf(kNotifierPeer); }
};

TEST_F(ChatNotifierTest, ArrivalsWithinTheBatchBecomeOneNoticePerConversationInArrivalOrder) {
    make(false);
    arrive(kNotifierGroup, "g1");
    arrive(kNotifierDm, "a1");
    clock.advance(200ms);
    arrive(kNotifierDm, "a2");
    EXPECT_TRUE(log.calls.isEmpty());
    // The timer is not pushed back by later arrivals.
    clock.advance(100ms);
    // The first arrival is 300 ms old by now and a2 only 100 ms, so both dm1 messages leave in one
    // notice. The group comes first because g1 arrived before a1.
    ASSERT_EQ(log.calls.size(), 2);
    EXPECT_EQ(log.calls[0].left(QStringLiteral("message grp1").size()),
              QStringLiteral("message grp1"));
    EXPECT_EQ(log.calls[1],
              QStringLiteral("message dm1 %1 group=0 preview=1 request=0 lines=2").arg(alice()));
    EXPECT_EQ(log.batches[1][1].text, QStringLiteral("a2"));
    EXPECT_EQ(log.batches[1][1].sender, alice());
    EXPECT_EQ(notifier->shown(), 2);
}

TEST_F(ChatNotifierTest, TitlesFlagsAndDroppedArrivals) {
    make(false);
    ChatEngineTestAccess::mute(engine(), kNotifierDm2, 0);
    ChatEngineTestAccess::block(engine(), QStringLiteral("blocked-one"));
    arrive(kNotifierDm, "mine", kNotifierMe);
    arrive(kNotifierDm2, "muted", QStringLiteral("other-peer"));
    arrive(kNotifierDm, "from blocked", QStringLiteral("blocked-one"));
    ChatMessage system;
    system.conversationId = kNotifierDm;
    system.sender = kNotifierPeer;
    system.system = true;
    emit engine().arrivals(system);
    // A chat that SetUp never added still gets a notice, titled with the sender's display name and
    // treated as direct.
    arrive(QStringLiteral("unknown-conv"), "hi", QStringLiteral("stranger"));
    arrive(kNotifierGroup, "g");
    clock.advance(300ms);
    const QString stranger = engine().displayNameOf(QStringLiteral("stranger"));
    // Six messages went in. Comparing the whole list shows that the own, muted, blocked and system
    // ones left no trace.
    EXPECT_EQ(log.calls,
              (QStringList{QStringLiteral("message unknown-conv %1 group=0 preview=1 request=0 "
                                          "lines=1")
                               .arg(stranger),
                           "message grp1 Varnok group=1 preview=1 request=0 lines=1"}));

    // A request addressed to me, and the preview switch.
    ChatEngineTestAccess::mute(engine(), kNotifierDm2, 1);
    engine().notificationPreview = false;
    arrive(kNotifierDm2, "ask", QStringLiteral("other-peer"));
    clock.advance(300ms);
    EXPECT_EQ(log.calls.last(), QStringLiteral("message dm2 %1 group=0 preview=0 request=1 lines=1")
                                    .arg(engine().displayNameOf(QStringLiteral("other-peer"))));
}

TEST_F(ChatNotifierTest, WhileNotShowingArrivalsAreDroppedAndStopSendsWhatIsPending) {
    make(false);
    notifier->showing = false;
    arrive(kNotifierDm, "dropped");
    // Turned back on before the 300 ms are over, which shows that the flag is read on arrival and
    // not when the batch goes out.
    notifier->showing = true;
    clock.advance(300ms);
    EXPECT_TRUE(log.calls.isEmpty());

    arrive(kNotifierDm, "kept");
    // No clock step comes first, so the pending line can only have been sent by stop itself.
    kit::await(notifier->stop());
    ASSERT_EQ(log.calls.size(), 1);
    EXPECT_EQ(log.batches[0][0].text, QStringLiteral("kept"));
    clock.advance(300ms);
    EXPECT_EQ(log.calls.size(), 1);
    arrive(kNotifierDm, "after stop");
    clock.advance(300ms);
    EXPECT_EQ(log.calls.size(), 1);
}

TEST_F(ChatNotifierTest, ARefusedNoticeSkipsOnlyItsConversationAndIsNotCounted) {
    make(false);
    log.refuse.insert(kNotifierDm);
    arrive(kNotifierDm, "a");
    arrive(kNotifierGroup, "b");
    kit::await(notifier->flush());
    // dm1 arrived first and its notice throws, yet grp1 still goes out, so a failure has to be
    // caught per conversation.
    EXPECT_EQ(log.calls.size(), 1);
    EXPECT_EQ(notifier->shown(), 1);
}

TEST_F(ChatNotifierTest, RingsAreKeptAnnouncedAndAnUnansweredOneBecomesAMissedCall) {
    make(true);
    signal("ring", "k1");
    ASSERT_TRUE(callsReach(1));
    EXPECT_EQ(log.calls, QStringList{QStringLiteral("ring k1 dm1 %1").arg(alice())});
    // The pending ring is kept in the store as well, and its file has to be gone once the ring is
    // over.
    EXPECT_TRUE(kit::await(me.store->exists(QStringLiteral("pending_ring.json"))));
    signal("end", "other-call");
    settle();
    EXPECT_EQ(log.calls.size(), 1);
    signal("end", "k1");
    ASSERT_TRUE(callsReach(3));
    // mid(1) skips the ring line. The ring is taken down before the missed call is announced.
    EXPECT_EQ(log.calls.mid(1), (QStringList{"end", QStringLiteral("missed dm1 %1").arg(alice())}));
    EXPECT_FALSE(kit::await(me.store->exists(QStringLiteral("pending_ring.json"))));

    // Another of my devices answers: the ring goes without a missed call.
    log.calls.clear();
    signal("ring", "k2");
    ASSERT_TRUE(callsReach(1));
    // The sender is my own account, so the call counts as answered: one end line and nothing more,
    // even when the call itself ends later.
    signal("accept", "k2", kNotifierMe);
    ASSERT_TRUE(callsReach(2));
    EXPECT_EQ(log.calls.mid(1), QStringList{"end"});
    signal("end", "k2");
    settle();
    EXPECT_EQ(log.calls.size(), 2);
}

TEST_F(ChatNotifierTest, GroupRingsNeedAMemberThatCanJoinAndNameTheGroupAndTheCaller) {
    make(true);
    signal("ring", "g1", kNotifierPeer, kNotifierGroup, true);
    ASSERT_TRUE(callsReach(1));
    EXPECT_EQ(log.calls[0], QStringLiteral("ring g1 grp1 Varnok \u00B7 ") +
                                engine().nameIn(kNotifierGroup, kNotifierPeer));

    ChatEngineTestAccess::block(engine(), kNotifierPeer);
    // Two rings that must stay silent: one from a caller who is now blocked, one for a
    // conversation that is no known group. The count stays at the one line of g1.
    signal("ring", "g2", kNotifierPeer, kNotifierGroup, true);
    signal("ring", "g3", QStringLiteral("x"), QStringLiteral("not-a-group"), true);
    settle();
    EXPECT_EQ(log.calls.size(), 1);
}

TEST_F(ChatNotifierTest, WithoutKeepRingsCallSignalsAreLeftToTheCallManager) {
    make(false);
    signal("ring", "k1");
    // Without the wait the list could be empty just because nothing had run yet.
    settle();
    EXPECT_TRUE(log.calls.isEmpty());
}

} // namespace
