/*
 * Checks how call records become history rows, length and summary texts, and the strip of people
 * to call. The records sit at hour offsets from one fixed noon and the lists run newest first, so
 * folding depends on which records are neighbours. The folding tests also set TZ, since the local
 * day decides where a row ends.
 */
#include "calls/call_log.h"
#include "calls/screens/calls_history.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"

#include <gtest/gtest.h>

namespace {

const CallsL10n& historyTexts() {
    // Static, so the texts are looked up once and the returned reference stays valid for the whole
    // run.
    static const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    return *texts;
}

// 2026-03-10T12:00:00Z plus some hours.
Time historyTime(double hours) {
    // Counts in microseconds: 0.5 hours adds 1,800,000,000, and a negative offset gives a time
    // before noon.
    return Time{1773144000LL * 1'000'000 + int64_t(hours * 3600e6), true};
}

// The id joins conversation and hour, so two records of one conversation need different hours.
// Duration stays unset and group is left to the caller.
CallRecord historyRecord(QString conversation, bool outgoing, CallEnd end, double hours,
                         bool video = false) {
    CallRecord r;
    r.id = conversation + QString::number(hours);
    r.conversationId = conversation;
    r.peer = conversation;
    r.outgoing = outgoing;
    r.end = end;
    r.at = historyTime(hours);
    r.video = video;
    return r;
}

// Keeps the order of the rows, so a test checks where the folds fall as well as their sizes.
QList<int> rowSizes(const QList<QList<CallRecord>>& rows) {
    QList<int> out;
    for (const auto& r : rows)
        out << int(r.size());
    return out;
}

TEST(CallsHistoryTest, NeighbouringAlikeCallsOfOneLocalDayFold) {
    kit::ScopedEnv tz("TZ", "UTC");
    const QList<CallRecord> log{
        historyRecord("bob", false, CallEnd::noAnswer, 3),
        historyRecord("bob", false, CallEnd::noAnswer, 2),
        historyRecord("bob", false, CallEnd::busy, 1),
        historyRecord("bob", true, CallEnd::hungUp, 0.5),
        historyRecord("bob", false, CallEnd::hungUp, -24),
    };
    // Unanswered and busy incoming calls fold together into the 3. The outgoing call breaks the
    // run, and the last one differs from it in both direction and day.
    EXPECT_EQ(rowSizes(groupCalls(log)), (QList<int>{3, 1, 1}));

    const QList<CallRecord> kinds{
        historyRecord("bob", true, CallEnd::hungUp, 2, false),
        historyRecord("bob", true, CallEnd::hungUp, 1, true),
        historyRecord("carol", true, CallEnd::hungUp, 0.5),
        historyRecord("bob", true, CallEnd::hungUp, 0.2),
    };
    EXPECT_EQ(rowSizes(groupCalls(kinds)), (QList<int>{1, 1, 1, 1}))
        << "voice and video, and a call in between, keep rows apart";
}

TEST(CallsHistoryTest, TheDayIsTheLocalOne) {
    // 11:30 and 12:30 UTC: one UTC day, but two days in a zone 12 hours ahead.
    const QList<CallRecord> log{historyRecord("bob", true, CallEnd::hungUp, 0.5),
                                historyRecord("bob", true, CallEnd::hungUp, -0.5)};
    {
        kit::ScopedEnv tz("TZ", "UTC");
        EXPECT_EQ(rowSizes(groupCalls(log)), (QList<int>{2}));
    }
    {
        // Locally these are 00:30 on the 11th and 23:30 on the 10th, so the row splits.
        kit::ScopedEnv tz("TZ", "Pacific/Tarawa");
        EXPECT_EQ(rowSizes(groupCalls(log)), (QList<int>{1, 1}));
    }
    // 23:30 the day before and 00:30 UTC: two UTC days, one day in a zone 3 hours behind.
    const QList<CallRecord> night{historyRecord("bob", true, CallEnd::hungUp, 12.5),
                                  historyRecord("bob", true, CallEnd::hungUp, 11.5)};
    // Locally these are 21:30 and 20:30 on the 10th, so they share a row.
    kit::ScopedEnv tz("TZ", "America/Sao_Paulo");
    EXPECT_EQ(rowSizes(groupCalls(night)), (QList<int>{2}));
}

TEST(CallsHistoryTest, LengthsAndSummaries) {
    // Covers both sides of the minute step and the start of the hour form. Minutes are padded only
    // after an hour: 185 is 3:05, while 3723 = 3600 + 2 * 60 + 3 is 1:02:03.
    const struct {
        int64_t seconds;
        const char* text;
    } lengths[] = {{0, "0 s"},    {59, "59 s"},      {60, "1:00"},
                   {185, "3:05"}, {3600, "1:00:00"}, {3723, "1:02:03"}};
    for (const auto& c : lengths)
        EXPECT_EQ(callLength(std::chrono::seconds(c.seconds), historyTexts()), c.text) << c.seconds;

    // The same end reads differently by duration: an outgoing hungUp with 12 seconds is "Outgoing
    // · 12 s", without any it is "Cancelled".
    const struct {
        bool outgoing;
        CallEnd end;
        std::optional<int64_t> seconds;
        const char* summary;
    } summaries[] = {
        {false, CallEnd::noAnswer, {}, "Missed"},
        {false, CallEnd::busy, {}, "Missed (you were in a call)"},
        {true, CallEnd::hungUp, 12, "Outgoing · 12 s"},
        {false, CallEnd::remoteEnded, 75, "Incoming · 1:15"},
        {true, CallEnd::declined, {}, "Declined"},
        {false, CallEnd::declined, {}, "You declined"},
        {true, CallEnd::busy, {}, "Busy"},
        {true, CallEnd::noAnswer, {}, "No answer"},
        {true, CallEnd::failed, {}, "Couldn't connect"},
        {false, CallEnd::failed, {}, "Couldn't connect"},
        {false, CallEnd::answeredElsewhere, {}, "Answered on another device"},
        {true, CallEnd::hungUp, {}, "Cancelled"},
        {false, CallEnd::hungUp, {}, "Missed"},
    };
    for (const auto& c : summaries) {
        CallRecord r = historyRecord("bob", c.outgoing, c.end, 0);
        if (c.seconds)
            r.duration = std::chrono::seconds(*c.seconds);
        EXPECT_EQ(callSummary(r, historyTexts()), QString::fromUtf8(c.summary))
            << c.outgoing << " " << callEndName(c.end).toStdString();
    }
}

TEST(CallsHistoryTest, TheStripHoldsFavouritesThenTheMostCalled) {
    QList<CallRecord> log;
    double h = 0;
    // Prepends with an hour that keeps growing across calls, so the log stays newest first and
    // whoever is added later is more recent.
    auto calls = [&](const char* who, int n) {
        for (int i = 0; i < n; ++i)
            log.prepend(historyRecord(who, true, CallEnd::hungUp, h++));
    };
    calls("eve", 1);
    calls("carol", 2);
    calls("bob", 5);
    calls("dave", 2); // the most recent of the twos
    CallRecord group = historyRecord("club", true, CallEnd::hungUp, h++);
    group.group = true;
    log.prepend(group);
    log.prepend(historyRecord("gone", true, CallEnd::hungUp, h++));
    const auto shown = [](const QString& id) { return id != "gone" && id != "club"; };
    // Sorted by count: bob 5, then dave and carol with 2 each, dave first as the more recent, then
    // eve with 1.
    EXPECT_EQ(favoritesStrip({}, log, shown), (QStringList{"bob", "dave", "carol", "eve"}));
    // A favourite needs no calls to appear, and eve isn't repeated among the most called. The
    // strip fills up to four, so carol drops out.
    EXPECT_EQ(favoritesStrip({"zoe", "eve"}, log, shown),
              (QStringList{"zoe", "eve", "bob", "dave"}));
    // The two places lost by hidden favourites go to the most called, which makes four again.
    EXPECT_EQ(favoritesStrip({"gone", "club", "zoe"}, log, shown),
              (QStringList{"zoe", "bob", "dave", "carol"}))
        << "a gone or group favourite is not shown";
    // Four limits only the filling: five favourites are all kept, and nobody from the log is
    // added.
    EXPECT_EQ(favoritesStrip({"a", "b", "c", "d", "e"}, log, shown),
              (QStringList{"a", "b", "c", "d", "e"}));
}

} // namespace
