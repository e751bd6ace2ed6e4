/*
 * Checks the missed-calls badge against a real call log, and the three entry points for calls when
 * there is no manager behind them. Each badge reads the log when asked, and afterFrame on the
 * calls tab marks the calls seen for every badge over that log.
 */
#include "calls/call_log.h"
#include "calls/calls_scope.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// Converts seconds to the microseconds that Time counts in.
Time at(int64_t seconds) {
    return Time{seconds * 1000000, true};
}

// A missed incoming call started in the far future, so that the seen mark (now) is before it.
CallRecord missedCall(int64_t when) {
    CallRecord r;
    r.id = QString::number(when);
    r.end = CallEnd::noAnswer;
    r.at = at(4'000'000'000 + when);
    return r;
}

TEST(MissedCallsTest, BadgeIsZeroOnTheCallsTabOrWithoutALogAndTheTabMarksThemSeen) {
    CallLog log(nullptr, nullptr);
    log.add(missedCall(1));
    MissedCalls away(&log, false);
    EXPECT_EQ(away.count(), 1);
    // Away from the tab, a drawn frame must leave the call unseen.
    away.afterFrame();
    EXPECT_EQ(log.unseenMissed(), 1);
    EXPECT_EQ(MissedCalls(nullptr, false).count(), 0);

    MissedCalls here(&log, true);
    EXPECT_EQ(here.count(), 0);
    here.afterFrame();
    EXPECT_EQ(log.unseenMissed(), 0);
    // This badge was made before the calls were marked, so it must read the log again.
    EXPECT_EQ(away.count(), 0);
}

TEST(CallsScopeTest, CallsFromThisComputerTellTheUserToUseThePhone) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", kit::unset);
    const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    QStringList shown;
    CallsContext context{[&shown](const QString& t) { shown << t; },
                         [&texts]() -> const CallsL10n& { return *texts; },
                         {}};
    kit::await(placeCall(context, nullptr, nullptr, "c", false));
    kit::await(startGroupCall(context, nullptr, nullptr, "g", true));
    kit::await(joinGroupCall(context, nullptr, nullptr, "g"));
    // One snack for each of the three calls, all with the same text.
    EXPECT_EQ(shown, QStringList(3, texts->callFromPhone()));
    EXPECT_EQ(CallScreen::open(), 0);
    EXPECT_EQ(CallsScope::of(nullptr), nullptr);
}

} // namespace
