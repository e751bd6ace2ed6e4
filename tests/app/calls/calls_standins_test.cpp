#include "calls/call_log.h"
#include "calls/calls_scope.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

Time at(int64_t seconds) {
    return Time{seconds * 1000000, true};
}

CallRecord record(int64_t when, bool incoming, bool answered, bool busy = false) {
    CallRecord r;
    r.callId = QString::number(when);
    r.incoming = incoming;
    r.answered = answered;
    r.busy = busy;
    r.at = at(when);
    return r;
}

TEST(CallLogTest, UnseenMissedCountsUnansweredOrBusyIncomingCallsNewerThanTheMark) {
    CallLog log(nullptr, nullptr);
    kit::await(log.load());
    EXPECT_EQ(log.unseenMissed(), 0);
    log.add(record(1, true, false));
    log.add(record(2, false, false)); // outgoing
    log.add(record(3, true, true));   // answered
    log.add(record(4, true, true, true));
    EXPECT_EQ(log.unseenMissed(), 2);
    log.markSeen();
    EXPECT_EQ(log.unseenMissed(), 0);
    log.add(record(5, true, false));
    EXPECT_EQ(log.unseenMissed(), 1);
    for (int i = 0; i < CallLog::kMaxRecords + 5; ++i)
        log.add(record(10 + i, false, true));
    EXPECT_EQ(log.records().size(), CallLog::kMaxRecords);
}

TEST(MissedCallsTest, BadgeIsZeroOnTheCallsTabOrWithoutALogAndTheTabMarksThemSeen) {
    CallLog log(nullptr, nullptr);
    log.add(record(1, true, false));
    MissedCalls away(&log, false);
    EXPECT_EQ(away.count(), 1);
    away.afterFrame();
    EXPECT_EQ(log.unseenMissed(), 1);
    EXPECT_EQ(MissedCalls(nullptr, false).count(), 0);

    MissedCalls here(&log, true);
    EXPECT_EQ(here.count(), 0);
    here.afterFrame();
    EXPECT_EQ(log.unseenMissed(), 0);
    EXPECT_EQ(away.count(), 0);
}

TEST(CallsScopeTest, CallsFromThisComputerTellTheUserToUseThePhone) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", kit::unset);
    const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    QStringList shown;
    CallsContext context{[&shown](const QString& t) { shown << t; },
                         [&texts]() -> const CallsL10n& { return *texts; }};
    kit::await(placeCall(context, nullptr, nullptr, "c", false));
    kit::await(startGroupCall(context, nullptr, nullptr, "g", true));
    kit::await(joinGroupCall(context, nullptr, nullptr, "g"));
    EXPECT_EQ(shown, QStringList(3, texts->callFromPhone()));
    EXPECT_EQ(CallScreen::open(), 0);
    EXPECT_EQ(CallsScope::of(nullptr), nullptr);
}

} // namespace
