/*
 * Checks the path a notice response takes into the app: payload text becomes a NoticeAction, the
 * action travels between ports as a map, and a handler receives it, at once or replayed from a
 * queue. Code that waits is given a kit::ManualClock, so time passes when the test advances it. A
 * test that needs something to happen during a wait starts the task, moves the clock and awaits
 * the task last. PortRegistry is reached through static calls, so the names put there are shared
 * state.
 */
#include "accounts/phone_accounts.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "notices/app_port.h"
#include "notices/local_notices.h"
#include "notices/notice_action.h"
#include "notices/reels_notices.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

NoticeAction action(const QString& job, std::optional<QString> conversationId = std::nullopt) {
    NoticeAction a;
    a.job = job;
    a.conversationId = std::move(conversationId);
    return a;
}

NoticeAction made(const QString& job, std::optional<QString> conversation,
                  std::optional<QString> call, std::optional<QString> slot,
                  std::optional<QString> target = std::nullopt,
                  std::optional<QString> input = std::nullopt) {
    // The braces fill NoticeAction in its own field order, where input and target come before
    // slot, unlike the parameters above. The last five fields share one type, so a wrong order
    // would still compile.
    return NoticeAction{job,
                        std::move(conversation),
                        std::move(call),
                        std::move(input),
                        std::move(target),
                        std::move(slot)};
}

TEST(NoticeActionTest, PayloadsOfTheThreeFormsAndTheirShortFormsBecomeActions) {
    struct Row {
        std::optional<QString> payload;
        std::optional<QString> button;
        std::optional<NoticeAction> expected;
    };
    // A missing slot and an empty one differ: "call:c1:k1" has no slot part and gets "0", while
    // "call::c1:k1" has an empty one and gets none. For reels the slot is cut out of the target,
    // as with s2 below, and a text without one is kept whole with slot "0", even "reels:s1". A
    // button counts where it has something to act on: "answer" on "call:::" still just opens the
    // call.
    const std::vector<Row> rows{
        {"chat:c1", std::nullopt, made("open", "c1", {}, "0")},
        {"chat:s1:c1", "read", made("read", "c1", {}, "s1")},
        {"chat:0:conv", "", made("open", "conv", {}, "0")},
        {"chat:a:b:c", std::nullopt, std::nullopt},
        {"chat", std::nullopt, std::nullopt},
        {"mail:0:conv", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {std::nullopt, "answer", std::nullopt},
        {"call:c1:k1", std::nullopt, made("open_call", "c1", "k1", "0")},
        {"call::c1:k1", std::nullopt, made("open_call", "c1", "k1", std::nullopt)},
        {"call::c1:k1", "decline", made("decline", "c1", "k1", std::nullopt)},
        // The generic ring of a worker knows nothing but that a call rings.
        {"call:::", std::nullopt, made("open_call", {}, {}, std::nullopt)},
        {"call:::", "answer", made("open_call", {}, {}, std::nullopt)},
        {"call:s1:c1:", std::nullopt, made("open", "c1", {}, "s1")},
        {"call:a:b:c:d", std::nullopt, std::nullopt},
        {"reels:s2:live:L1:host1", std::nullopt,
         made("open_reels", {}, {}, "s2", "reels:live:L1:host1")},
        {"reels:live:L1:host1", std::nullopt,
         made("open_reels", {}, {}, "0", "reels:live:L1:host1")},
        {"reels:s1", std::nullopt, made("open_reels", {}, {}, "0", "reels:s1")},
        {"reels:s1:reel:r1:", "read", made("open_reels", {}, {}, "s1", "reels:reel:r1:")},
    };
    for (const Row& r : rows) {
        const auto got = NoticeAction::fromResponse({r.payload, r.button, std::nullopt});
        EXPECT_EQ(got, r.expected) << r.payload.value_or("<none>").toStdString() << " / "
                                   << r.button.value_or("<none>").toStdString();
    }
    // Typed text travels untrimmed: the reply trims where it is sent.
    const auto typed = NoticeAction::fromResponse({"chat:0:conv", "reply", "  hi  "});
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->input, QStringLiteral("  hi  "));
    // A reels tap ignores typed text as well.
    EXPECT_EQ(NoticeAction::fromResponse({"reels:live:L1:h", std::nullopt, "x"})->input,
              std::nullopt);
}

TEST(NoticeActionTest, MapsRoundTripFieldForFieldAndForeignMapsAreRefused) {
    // The last action holds empty strings where the first holds none, so the round trip has to
    // keep "" and absent apart.
    const std::vector<NoticeAction> actions{
        made("wake", {}, {}, {}),
        made("reply", "c1", {}, "s1", {}, " typed "),
        made("decline", "c1", "k1", std::nullopt),
        made("open_reels", {}, {}, "0", "reels:reel:r1:"),
        made("open", "", "", ""),
    };
    for (const NoticeAction& a : actions) {
        const QVariantMap map = a.toMap();
        // QVariantMap sorts its keys, hence the alphabetical list. The match is exact, so a field
        // without a value still has its key in the map.
        EXPECT_EQ(map.keys(),
                  (QStringList{"call_id", "conversation_id", "input", "job", "slot", "target"}));
        EXPECT_EQ(NoticeAction::fromMap(map), a) << a.job.toStdString();
    }
    EXPECT_EQ(NoticeAction::fromMap({{"job", 5}}), std::nullopt);
    EXPECT_EQ(NoticeAction::fromMap({}), std::nullopt);
    // The port adds its reply port under "ack"; readers skip keys they do not know.
    const QVariantMap withAck{{"job", "wake"}, {"ack", QVariant::fromValue(QObjectList())}};
    EXPECT_EQ(NoticeAction::fromMap(withAck), made("wake", {}, {}, {}));
    // A missing or wrongly typed job gives no action, but a wrongly typed field beside a valid job
    // throws.
    EXPECT_THROW(NoticeAction::fromMap({{"job", "wake"}, {"slot", 1}}), NoticeMapTypeError);
}

TEST(NoticeActionTest, OnlyTheTwoReelsJobsAreReelsActions) {
    for (const QString job : {"wake_reels", "open_reels"})
        EXPECT_TRUE(isReelsAction(action(job)));
    for (const QString job : {"wake", "open", "reels", "open_reels "})
        EXPECT_FALSE(isReelsAction(action(job)));
}

TEST(NoticesTest, NoneAreMadeUnlessAFactoryIsInstalled) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    EXPECT_EQ(kit::await(LocalNotices::create(std::nullopt, "en", {}, "0")), nullptr);
}

TEST(NoticesTest, AccountLabelIsNoneForOneSlotOrTheActiveOneElseLabelPhoneOrAppName) {
    kit::FakeSecureValues values;
    kit::ManualClock clock;
    PhoneAccounts accounts(values, clock);
    kit::await(accounts.put({"0", "acc0", "Work", "+46701234567", clock.now()}));
    // One account needs no telling apart, so even the label Work is not given.
    EXPECT_EQ(accountLabelForNotices(accounts, "0"), std::nullopt);
    kit::await(accounts.put({"s1", "acc1", "", "+46709876543", clock.now()}));
    // The label is a single space and there is no phone number: both are passed over, which leaves
    // the app name expected below.
    kit::await(accounts.put({"s2", "acc2", " ", std::nullopt, clock.now()}));
    kit::await(accounts.activate("s1"));
    EXPECT_EQ(accountLabelForNotices(accounts, "s1"), std::nullopt);
    EXPECT_EQ(accountLabelForNotices(accounts, "0"), QStringLiteral("Work"));
    EXPECT_EQ(accountLabelForNotices(accounts, "s2"), QStringLiteral("Varnok"));
    kit::await(accounts.activate("0"));
    EXPECT_EQ(accountLabelForNotices(accounts, "s1"), maskPhone("+46709876543"));
}

TEST(ReelsInboxTest, QueuesTenAtMostAndReplaysToTheAttachedHandlerOnly) {
    ReelsInbox inbox;
    for (int i = 0; i < 12; ++i)
        inbox.add(action(QStringLiteral("open_reels"), QString::number(i)));
    EXPECT_EQ(inbox.queued(), 10);
    QStringList seen;
    // attach replays the queue before it returns, so seen is full on the next line. The handler
    // dereferences the conversation id, so each action added in this test needs one.
    const int first = inbox.attach([&seen](const NoticeAction& a) { seen << *a.conversationId; });
    EXPECT_EQ(seen.first(), QStringLiteral("2")); // the two oldest were dropped
    EXPECT_EQ(seen.size(), 10);
    inbox.add(action(QStringLiteral("wake_reels"), QStringLiteral("live")));
    EXPECT_EQ(seen.last(), QStringLiteral("live"));

    // A newer handler replaces the first; detaching the old one leaves the new one.
    QStringList second;
    const int next =
        inbox.attach([&second](const NoticeAction& a) { second << *a.conversationId; });
    // detach goes by the number attach returned, so an owner that lets go late does not remove its
    // successor's handler.
    inbox.detach(first);
    inbox.add(action(QStringLiteral("open_reels"), QStringLiteral("x")));
    EXPECT_EQ(second, QStringList{"x"});
    inbox.detach(next);
    inbox.add(action(QStringLiteral("open_reels"), QStringLiteral("y")));
    EXPECT_EQ(inbox.queued(), 1);
}

TEST(ReelsActivityTest, RefreshesAskedDuringACheckRunOnceMoreAfterIt) {
    kit::ManualClock clock;
    int checks = 0;
    ReelsActivity activity("0", [&]() -> QCoro::Task<int> {
        ++checks;
        co_await clock.sleep(1s);
        // The count is read after the sleep, so the result tells which check ended last: 10 for
        // the first, 20 for the second.
        co_return checks * 10;
    });
    auto first = activity.refresh();
    // These return while the first check still sleeps; were they to wait for it, the await would
    // hang, as the clock stands still. Together they ask for one further check, whose own sleep
    // takes the second step of the clock below.
    for (int i = 0; i < 3; ++i)
        kit::await(activity.refresh());
    clock.advance(1s);
    clock.advance(1s);
    kit::await(std::move(first));
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(activity.unseen(), 20);
    EXPECT_EQ(ReelsActivity("0").unseen(), 0);
}

TEST(AppPortTest, ClaimRegistersTheMainPortAndWaitsWhileABackgroundFetchHoldsItsPort) {
    kit::ManualClock clock;
    QStringList got;
    ReceivePort fetching;
    // The registered port stands for a background fetch in progress; claimForApp stays pending
    // while it is open.
    ASSERT_TRUE(PortRegistry::put(PortRegistry::fetchName(), fetching.sendPort()));
    auto claiming = claimForApp([&got](const NoticeAction& a) { got << a.job; }, clock);
    clock.advance(300ms);
    fetching.close(); // the fetch worker ended: its port no longer counts
    clock.advance(100ms);
    const std::unique_ptr<ReceivePort> port = kit::await(std::move(claiming));
    ASSERT_EQ(PortRegistry::find(PortRegistry::mainName()), port->sendPort());
    ReceivePort reply;
    bool acked = false;
    reply.listen([&acked](const QVariant& v) { acked = v.toBool(); });
    port->sendPort().send(withAck(action(QStringLiteral("wake")).toMap(), reply.sendPort()));
    EXPECT_TRUE(kit::eventually([&] { return acked; }));
    EXPECT_EQ(got, QStringList{"wake"});

    // Without a fetch port the claim returns at once.
    auto quick = claimForApp({}, clock);
    // The clock is not advanced, so a claim that slept would never finish here. The first port is
    // still open too, which does not stop a second claim.
    EXPECT_NE(kit::await(std::move(quick)), nullptr);
}

} // namespace
