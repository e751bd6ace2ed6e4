/*
 * Checks the small helpers for call screens: the words for how a call ended, the clock text of a
 * running call, and the count of mounted call screens. The first two are worked out from their
 * arguments; the count is one object for the whole process and announces its changes.
 */
#include "calls/call_manager.h"
#include "calls/screens/call_screen_shared.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"

#include <gtest/gtest.h>

namespace {

const CallsL10n& englishCallTexts() {
    static const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    return *texts;
}

TEST(CallEndTextTest, EachEndHasItsWordsAndThePlainEndsShareOne) {
    const CallsL10n& t = englishCallTexts();
    const struct {
        std::optional<CallEnd> end;
        QString text;
    } cases[] = {
        {CallEnd::declined, "Declined"},
        {CallEnd::busy, "Busy"},
        {CallEnd::noAnswer, "No answer"},
        {CallEnd::failed, "Couldn't connect"},
        {CallEnd::answeredElsewhere, "Answered on another device"},
        {CallEnd::hungUp, "Call ended"},
        {CallEnd::remoteEnded, "Call ended"},
        {std::nullopt, "Call ended"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endText(c.end, t), c.text)
            << (c.end ? callEndName(*c.end) : QString("none")).toStdString();
}

// Minutes are not folded into hours: 75 * 60 + 3 is 4503 seconds and reads "75:03". Without
// connectedAt the elapsed time is ignored.
TEST(CallClockTest, MinutesKeepCountingPastAnHourAndAnUnconnectedCallReadsZero) {
    const Time start{1'800'000'000LL * 1'000'000, true};
    const struct {
        bool connected;
        int64_t seconds;
        const char* text;
    } cases[] = {
        {false, 30, "00:00"},
        {true, 0, "00:00"},
        {true, 5, "00:05"},
        {true, 75 * 60 + 3, "75:03"},
    };
    for (const auto& c : cases) {
        CallSession call;
        if (c.connected)
            call.connectedAt = start;
        EXPECT_EQ(callClock(call, start + std::chrono::seconds(c.seconds)), c.text) << c.seconds;
    }
}

TEST(CallScreenCountTest, CountsEveryMountedScreenSoAClosingOneStillCounts) {
    CallScreenCount& count = CallScreenCount::instance();
    // The instance outlives each test, so counts are compared with what was there before.
    const int before = count.open();
    int told = 0;
    const auto link = QObject::connect(&count, &CallScreenCount::changed, [&told] { ++told; });
    count.mounted(); // the one-to-one screen, about to close
    count.mounted(); // the group screen opens before the first is disposed
    EXPECT_EQ(count.open(), before + 2);
    count.unmounted();
    EXPECT_EQ(count.open(), before + 1);
    count.unmounted();
    EXPECT_EQ(count.open(), before);
    EXPECT_EQ(told, 4);
    // The handler refers to the local told and the sender lives on, so the link must go before
    // told does.
    QObject::disconnect(link);
}

} // namespace
