#include "accounts/phone_accounts.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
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

TEST(NoticeActionTest, ResponsesBecomeActionsOnlyForWellFormedPayloads) {
    struct Row {
        std::optional<QString> payload;
        std::optional<QString> actionId;
        std::optional<NoticeAction> expected;
    };
    NoticeAction callTap{"open_call", "conv", "call-1", std::nullopt, std::nullopt, "s1"};
    NoticeAction answer = callTap;
    answer.job = "answer";
    NoticeAction chatTap{"open", "conv", std::nullopt, std::nullopt, std::nullopt, "0"};
    NoticeAction reply = chatTap;
    reply.job = "reply";
    const std::vector<Row> rows{
        {"call:s1:conv:call-1", std::nullopt, callTap},
        {"call:s1:conv:call-1", "answer", answer},
        {"chat:0:conv", std::nullopt, chatTap},
        {"chat:0:conv", "reply", reply},
        {"chat:0:conv", "", chatTap},
        {std::nullopt, "answer", std::nullopt},
        {"chat:0", std::nullopt, std::nullopt},
        {"chat::conv", std::nullopt, std::nullopt},
        {"call:s1:conv:", std::nullopt, std::nullopt},
        {"call:s1:conv", std::nullopt, std::nullopt},
        {"mail:0:conv", std::nullopt, std::nullopt},
        {"chat:0:conv:extra", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        const auto got = NoticeAction::fromResponse({r.payload, r.actionId, std::nullopt});
        EXPECT_EQ(got, r.expected) << r.payload.value_or("<none>").toStdString();
    }
    const auto typed = NoticeAction::fromResponse({"chat:0:conv", "reply", "hi"});
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->input, QStringLiteral("hi"));
}

TEST(NoticeActionTest, OnlyTheTwoReelsJobsAreReelsActions) {
    for (const QString job : {"wake_reels", "open_reels"})
        EXPECT_TRUE(isReelsAction(action(job)));
    for (const QString job : {"wake", "open", "reels", "open_reels "})
        EXPECT_FALSE(isReelsAction(action(job)));
}

TEST(NoticesTest, NoneAreMadeUnlessAFactoryIsInstalled) {
    EXPECT_EQ(kit::await(LocalNotices::create(std::nullopt, "en", {}, "0")), nullptr);
}

TEST(NoticesTest, AccountLabelIsNoneForOneSlotOrTheActiveOneElseLabelPhoneOrAppName) {
    kit::FakeSecureValues values;
    kit::ManualClock clock;
    PhoneAccounts accounts(values, clock);
    kit::await(accounts.put({"0", "acc0", "Work", "+46701234567", clock.now()}));
    EXPECT_EQ(accountLabelForNotices(accounts, "0"), std::nullopt);
    kit::await(accounts.put({"s1", "acc1", "", "+46709876543", clock.now()}));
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
    const int first = inbox.attach([&seen](const NoticeAction& a) { seen << *a.conversationId; });
    EXPECT_EQ(seen.first(), QStringLiteral("2")); // the two oldest were dropped
    EXPECT_EQ(seen.size(), 10);
    inbox.add(action(QStringLiteral("wake_reels"), QStringLiteral("live")));
    EXPECT_EQ(seen.last(), QStringLiteral("live"));

    // A newer handler replaces the first; detaching the old one leaves the new one.
    QStringList second;
    const int next =
        inbox.attach([&second](const NoticeAction& a) { second << *a.conversationId; });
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
        co_return checks * 10;
    });
    auto first = activity.refresh();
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
    AppPorts::instance().put("tambrisol.fetch", std::make_shared<AppPort>(AppPort::Sink{}));
    auto claiming = claimForApp([&got](const NoticeAction& a) { got << a.job; }, clock);
    clock.advance(300ms);
    AppPorts::instance().remove("tambrisol.fetch");
    clock.advance(100ms);
    const std::shared_ptr<AppPort> port = kit::await(std::move(claiming));
    ASSERT_EQ(AppPorts::instance().find("tambrisol.main"), port);
    bool acked = false;
    port->post(action(QStringLiteral("wake")), [&acked](bool ok) { acked = ok; });
    EXPECT_TRUE(acked);
    EXPECT_EQ(got, QStringList{"wake"});

    // Without a fetch port the claim returns at once.
    auto quick = claimForApp({}, clock);
    EXPECT_NE(kit::await(std::move(quick)), nullptr);
}

} // namespace
