/*
 * Checks how the shared team state is read as cases, notes, saved replies and opening hours, and
 * how automatic replies are chosen and sent from it. The earlier tests write entries straight into
 * a TeamState and compare what the readers return, with much weight on malformed values. The later
 * ones run an AutoReplier for each device over a TeamSync whose messages wait in an outbox until
 * the test delivers them. There the order of steps is the point: start the calls, exchange the
 * claims, then advance the manual clock past the wait.
 */
#include "business/inbox.h"
#include "business/team_sync.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/printers.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// 2026-01-05 is a Monday.
Time at(int day, int hour, int minute, int second = 0) {
    // The date is taken as UTC so the result does not depend on the time zone of the machine. The
    // factor 1000 below turns milliseconds since the epoch into microseconds.
    const QDateTime t(QDate(2026, 1, day), QTime(hour, minute, second), Qt::UTC);
    return Time{t.toMSecsSinceEpoch() * 1000, true};
}

// A local wall-clock reading that merely uses Qt::UTC as its carrier. With an offset in the hours,
// wall(5, 17, 0) still means 17:00 on the business's own clock, not 17:00 UTC.
QDateTime wall(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), Qt::UTC);
}

TeamState stateWith(std::initializer_list<std::pair<QString, Json>> values) {
    TeamState state;
    for (const auto& [key, value] : values)
        state.write(key, value, "d", "s");
    return state;
}

// Day "1" is Monday and ranges are minutes since midnight: 540 is 9 * 60, and 1020 is 17 * 60.
const Json kMonday9to17 = Json::parse(R"({"offset":0,"days":{"1":[[540,1020]]}})");

// A value that cannot be used falls back to the default for its own field: open, unassigned, no
// labels, normal priority. Words must match exactly, so "Closed" with a capital is not a status.
// In a label list only the bad items go: "vip", "", 4, "late" leaves "vip" and "late" in their
// order.
TEST(InboxViewTest, CaseTable) {
    const struct {
        const char* name;
        std::vector<std::pair<QString, Json>> values;
        CaseInfo expected;
    } cases[] = {
        {"no keys", {}, {}},
        {"waiting",
         {{"case/t/status", "waiting"}},
         {CaseStatus::waiting, {}, {}, CasePriority::normal}},
        {"closed",
         {{"case/t/status", "closed"}},
         {CaseStatus::closed, {}, {}, CasePriority::normal}},
        {"other status word", {{"case/t/status", "Closed"}}, {}},
        {"status of the wrong type", {{"case/t/status", 3}}, {}},
        {"assigned",
         {{"case/t/assignee", "seat-1"}},
         {CaseStatus::open, "seat-1", {}, CasePriority::normal}},
        {"empty assignee", {{"case/t/assignee", ""}}, {}},
        {"null assignee", {{"case/t/assignee", nullptr}}, {}},
        {"labels",
         {{"case/t/labels", Json::array({"vip", "", 4, "late"})}},
         {CaseStatus::open, {}, {"vip", "late"}, CasePriority::normal}},
        {"labels not a list", {{"case/t/labels", "vip"}}, {}},
        {"urgent",
         {{"case/t/priority", "urgent"}},
         {CaseStatus::open, {}, {}, CasePriority::urgent}},
        {"low", {{"case/t/priority", "low"}}, {CaseStatus::open, {}, {}, CasePriority::low}},
        {"other priority word", {{"case/t/priority", "asap"}}, {}},
    };
    for (const auto& c : cases) {
        TeamState state;
        for (const auto& [key, value] : c.values)
            state.write(key, value, "d", "s");
        EXPECT_EQ(InboxView(state).caseOf("t"), c.expected) << c.name;
    }
}

// Notes without a usable time come first and keep the order in which they were written: "untimed"
// precedes "bad-at", although sorting by id would swap them. The deleted note, the one without a
// text and the one of case u do not appear.
TEST(InboxViewTest, NotesSortByTimeWithUntimedFirstAndShowTheStampSeat) {
    TeamState state;
    // The `seat` parameter goes into the entry's stamp, apart from any "seat" inside the value, so
    // the two can disagree.
    const auto note = [&](const QString& id, Json value, const QString& seat = "s-writer") {
        state.write("note/t/" + id, std::move(value), "d", seat);
    };
    note("late", {{"text", "late"}, {"seat", "s-writer"}, {"at", "2026-01-05T12:00:00.000Z"}});
    note("early", {{"text", "early"}, {"seat", "s-writer"}, {"at", "2026-01-05T08:00:00.000Z"}});
    note("untimed", {{"text", "untimed"}, {"seat", "s-writer"}});
    note("bad-at", {{"text", "bad at"}, {"seat", "s-writer"}, {"at", 17}});
    note("deleted", {{"text", "gone"}});
    // Writing null over an existing entry is how a note is deleted, so the text written just
    // before must not show.
    note("deleted", nullptr);
    note("no-text", {{"seat", "s-writer"}});
    // The value names s-owner but the stamp says s-writer. Its time has no milliseconds and must
    // still be read, which places it between 08:00 and 12:00.
    note("forged", {{"text", "forged"}, {"seat", "s-owner"}, {"at", "2026-01-05T09:00:00Z"}});
    state.write("note/u/other", Json{{"text", "other case"}}, "d", "s");

    const auto notes = InboxView(state).notes("t");
    QStringList ids;
    for (const auto& n : notes)
        ids << n.id;
    EXPECT_EQ(ids, (QStringList{"untimed", "bad-at", "early", "forged", "late"}));
    EXPECT_EQ(notes[0].at, std::nullopt);
    EXPECT_EQ(notes[1].at, std::nullopt) << "an \"at\" that is not a text gives no time";
    EXPECT_EQ(notes[3].seat, "s-writer") << "the stamp's seat, not the one the value claims";
    EXPECT_EQ(notes[2].text, "early");
}

// The numeric title of r3 reads as empty and sorts first. r2 "Apple" and r4 "apple" are equal once
// lower-cased, so they keep the order of writing, and "banana" follows. r5 has no text and r6 is
// null, so both are left out.
TEST(InboxViewTest, SavedRepliesSortByLowerCasedTitleStably) {
    TeamState state;
    state.write("reply/r1", Json{{"title", "banana"}, {"text", "b"}}, "d", "s");
    state.write("reply/r2", Json{{"title", "Apple"}, {"text", "a"}}, "d", "s");
    state.write("reply/r3", Json{{"title", 5}, {"text", "untitled"}}, "d", "s");
    state.write("reply/r4", Json{{"title", "apple"}, {"text", "a2"}}, "d", "s");
    state.write("reply/r5", Json{{"title", "no text"}}, "d", "s");
    state.write("reply/r6", nullptr, "d", "s");
    const auto replies = InboxView(state).savedReplies();
    QStringList ids;
    for (const auto& r : replies)
        ids << r.id;
    EXPECT_EQ(ids, (QStringList{"r3", "r2", "r4", "r1"}));
    EXPECT_EQ(replies[0].title, "") << "a title that is not a text reads as empty";
}

// "vip" is used by two cases and listed once, and the result is sorted. The empty label, the
// number and the labels value that is not a list add nothing.
TEST(InboxViewTest, LabelsInUseGatherEveryCaseOnce) {
    const auto state = stateWith({{"case/t/labels", Json::array({"vip", "late"})},
                                  {"case/u/labels", Json::array({"vip", "", 3})},
                                  {"case/v/status", "open"},
                                  {"case/w/labels", "x"}});
    EXPECT_EQ(InboxView(state).labelsInUse(), (QStringList{"late", "vip"}));
}

TEST(OpeningHoursTest, ReadingDropsBadDaysAndRangesOnly) {
    const auto hours = OpeningHours::fromJson(Json::parse(
        R"({"offset":-840,"days":{"3":[[600,660],[60,120]],"8":[[0,60]],"1":[[540,540],[0,1441],[1,2,3],[-1,5],[0,1440]],"x":[[0,1]],"2":"no"}})"));
    // An offset of -840 is the lowest one used here and survives, as does its positive twin
    // further down.
    EXPECT_EQ(hours.offset, -840);
    ASSERT_EQ(hours.days.size(), 2u);
    // Days stay in the order of the JSON, Wednesday before Monday, and ranges are not sorted
    // either. Day 8, day "x" and the day whose value is a text are dropped whole.
    EXPECT_EQ(hours.days[0].weekday, 3);
    EXPECT_EQ(hours.days[0].ranges, (std::vector<OpeningHours::Range>{{600, 660}, {60, 120}}));
    EXPECT_EQ(hours.days[1].weekday, 1);
    // Of Monday's five ranges only [0,1440], the full day, is left. The others are empty (540 to
    // 540), end past midnight (1441), have three numbers or start below zero.
    EXPECT_EQ(hours.days[1].ranges, (std::vector<OpeningHours::Range>{{0, 1440}}));
    EXPECT_EQ(dumpCompact(hours.toJson()),
              R"({"offset":-840,"days":{"3":[[600,660],[60,120]],"1":[[0,1440]]}})");
    // A bad offset becomes 0 and is not clamped: 900 lies outside the limit that 840 still meets,
    // and 60.0 is not a whole-number value in JSON.
    EXPECT_EQ(OpeningHours::fromJson(Json::parse(R"({"offset":900})")).offset, 0);
    EXPECT_EQ(OpeningHours::fromJson(Json::parse(R"({"offset":840})")).offset, 840);
    EXPECT_EQ(OpeningHours::fromJson(Json::parse(R"({"offset":60.0})")).offset, 0);
    EXPECT_FALSE(OpeningHours::fromJson(Json::parse("[1]")).isSet());
}

// A range includes its start and excludes its end, so 09:00 is open and 17:00 sharp is already
// closed since 17:00. On Monday the 12th at 08:00 that day's range has not ended yet, so the
// search has to go back a full seven days to the 5th.
TEST(OpeningHoursTest, OpenAndClosedSinceTable) {
    const auto monday = OpeningHours::fromJson(kMonday9to17);
    const struct {
        const char* name;
        Time time;
        std::optional<QDateTime> closedSince;
    } cases[] = {
        {"Monday 16:59", at(5, 16, 59, 59), std::nullopt},
        {"Monday 09:00", at(5, 9, 0), std::nullopt},
        {"Monday 17:00", at(5, 17, 0), wall(5, 17, 0)},
        {"Tuesday 08:00", at(6, 8, 0), wall(5, 17, 0)},
        {"Sunday 23:59", at(11, 23, 59), wall(5, 17, 0)},
        {"Monday 08:00, a week back", at(12, 8, 0), wall(5, 17, 0)},
    };
    for (const auto& c : cases) {
        // An empty closedSince in the table stands for open, so one column checks that both
        // functions agree.
        EXPECT_EQ(monday.isOpen(c.time), !c.closedSince) << c.name;
        EXPECT_EQ(monday.closedSince(c.time), c.closedSince) << c.name;
    }
    // Without any hours the business counts as open all the time, and there is no closing to
    // report.
    const OpeningHours none;
    EXPECT_TRUE(none.isOpen(at(5, 3, 0)));
    EXPECT_EQ(none.closedSince(at(5, 3, 0)), std::nullopt);
}

TEST(OpeningHoursTest, ClosingAtMidnightAndAcrossTheWeekWrap) {
    // Sunday until midnight: the closing is Monday 00:00, found from Monday's early hours.
    const auto sunday = OpeningHours::fromJson(Json::parse(R"({"days":{"7":[[1200,1440]]}})"));
    EXPECT_TRUE(sunday.isOpen(at(11, 23, 59)));
    // Minute 1440 of Sunday the 11th is reported as 00:00 on the 12th, so the date moves on by one
    // day.
    EXPECT_EQ(sunday.closedSince(at(12, 0, 0)), wall(12, 0, 0));
    EXPECT_EQ(sunday.closedSince(at(14, 10, 0)), wall(12, 0, 0));
    // Two ranges on one day: the later closing that has passed.
    const auto split =
        OpeningHours::fromJson(Json::parse(R"({"days":{"1":[[840,960],[480,720]]}})"));
    // The ranges are 14:00 to 16:00 and 08:00 to 12:00, listed with the later one first. At 13:00
    // only the noon closing has passed; at 17:00 both have, and 16:00 wins because it is the
    // latest.
    EXPECT_EQ(split.closedSince(at(5, 13, 0)), wall(5, 12, 0));
    EXPECT_EQ(split.closedSince(at(5, 17, 0)), wall(5, 16, 0));
}

TEST(OpeningHoursTest, OffsetsMoveTheWallClockBothWays) {
    // +840: Monday 09:00 local is Sunday 19:00 UTC. -840: Monday 09:00 local is Monday 23:00 UTC.
    auto plus = OpeningHours::fromJson(kMonday9to17);
    plus.offset = 840;
    EXPECT_TRUE(plus.isOpen(at(4, 19, 0)));
    // 09:00 UTC plus 14 hours is 23:00 on Monday local time, six hours after closing.
    EXPECT_FALSE(plus.isOpen(at(5, 9, 0)));
    EXPECT_EQ(plus.closedSince(at(5, 9, 0)), wall(5, 17, 0)) << "wall-clock moment of closing";
    auto minus = plus;
    minus.offset = -840;
    EXPECT_TRUE(minus.isOpen(at(5, 23, 0)));
    EXPECT_FALSE(minus.isOpen(at(5, 9, 0)));
    // 09:00 UTC on Monday minus 14 hours is 19:00 on Sunday the 4th, so the date and the weekday
    // move back too.
    EXPECT_EQ(minus.local(at(5, 9, 0)), wall(4, 19, 0));
}

// "on" has to be a real JSON true, so the number 1 does not count, and the text needs something
// other than spaces.
TEST(AutoTextTest, ActiveNeedsOnAndVisibleText) {
    const struct {
        const char* json;
        bool active;
    } cases[] = {
        {R"({"on":true,"text":"Back soon"})", true},
        {R"({"on":true,"text":"   "})", false},
        {R"({"on":false,"text":"Back soon"})", false},
        {R"({"on":1,"text":"Back soon"})", false},
        {R"({"on":true,"text":5})", false},
        {R"("on")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoText::fromJson(Json::parse(c.json)).active(), c.active) << c.json;
    // Spaces matter only for the test of visibility; the text is written back with them intact.
    EXPECT_EQ(dumpCompact((AutoText{true, " hi "}).toJson()), R"({"on":true,"text":" hi "})");
    EXPECT_EQ(pad2(3), "03");
    EXPECT_EQ(pad2(12), "12");
}

// When closed, the away text goes before the welcome, and an earlier answer stops only the
// welcome. An away reply also lists the welcome claim when that welcome is still unclaimed and the
// customer unanswered, so no greeting follows it. Once the away text is claimed for this closing,
// nothing else is due, not even an unclaimed welcome.
TEST(DueAutoReplyTest, Matrix) {
    const Json away = Json{{"on", true}, {"text", "We are closed"}};
    const Json welcome = Json{{"on", true}, {"text", "Welcome!"}};
    const QString w = "claim/t/welcome";
    // The away key ends in the closing moment, 2026-01-05 17:00, so it allows one reply per
    // closing: Tuesday morning still maps to this key, while a week later gives 202601121700. The
    // welcome key has no time and holds once per conversation.
    const QString a = "claim/t/away/202601051700";
    const Time closed = at(5, 18, 0);
    const Time open = at(5, 10, 0);
    const struct {
        const char* name;
        bool awayOn, welcomeOn;
        Time now;
        bool answered;
        std::vector<QString> claims;
        std::optional<DueReply> due;
    } cases[] = {
        {"closed, new",
         true,
         true,
         closed,
         false,
         {},
         DueReply{AutoKind::away, "We are closed", a, {w}}},
        {"closed, answered",
         true,
         true,
         closed,
         true,
         {},
         DueReply{AutoKind::away, "We are closed", a, {}}},
        {"closed, welcomed",
         true,
         true,
         closed,
         false,
         {w},
         DueReply{AutoKind::away, "We are closed", a, {}}},
        {"closed, away claimed", true, true, closed, false, {a}, std::nullopt},
        {"closed, away off",
         false,
         true,
         closed,
         false,
         {},
         DueReply{AutoKind::welcome, "Welcome!", w, {}}},
        {"closed, away off, answered", false, true, closed, true, {}, std::nullopt},
        {"open, new", true, true, open, false, {}, DueReply{AutoKind::welcome, "Welcome!", w, {}}},
        {"open, answered", true, true, open, true, {}, std::nullopt},
        {"open, welcomed", true, true, open, false, {w}, std::nullopt},
        {"open, welcome off", true, false, open, false, {}, std::nullopt},
        {"closed, both off", false, false, closed, false, {}, std::nullopt},
        {"same closing, next day", true, true, at(6, 8, 0), false, {a, w}, std::nullopt},
        {"a week later",
         true,
         true,
         at(12, 18, 0),
         false,
         {a, w},
         DueReply{AutoKind::away, "We are closed", "claim/t/away/202601121700", {}}},
    };
    for (const auto& c : cases) {
        TeamState state;
        state.write("settings/hours", kMonday9to17, "d", "s");
        state.write("settings/away", c.awayOn ? away : Json{{"on", false}, {"text", "x"}}, "d",
                    "s");
        // Away is turned off by its switch, but the welcome by a blank text with the switch still
        // on, so both ways of being inactive are covered.
        state.write("settings/welcome", c.welcomeOn ? welcome : Json{{"on", true}, {"text", " "}},
                    "d", "s");
        for (const auto& claim : c.claims)
            state.write(claim, Json{{"device", "d"}}, "d", "s");
        EXPECT_EQ(dueAutoReply(state, "t", c.answered, c.now), c.due) << c.name;
    }
    // Without hours the business is always open, so the away text is never due even though it is
    // switched on.
    TeamState noHours;
    noHours.write("settings/away", away, "d", "s");
    EXPECT_EQ(dueAutoReply(noHours, "t", false, closed), std::nullopt)
        << "always open, no welcome set";
}

// Two devices of one business whose syncs deliver to each other only when the test says so.
struct Pair {
    // Stands in for the network: messages pile up here and go nowhere until deliver takes them.
    struct Link final : TeamTransport {
        std::vector<TeamMessage> outbox;
        QCoro::Task<void> send(TeamMessage m) override {
            outbox.push_back(std::move(m));
            co_return;
        }
    };
    struct Device {
        Device(const QString& seat, const QString& id, kit::ManualClock& clock)
            : sync(state, seat, id, link, {})
            , replier(
                  [this](QString conversation, QString text) -> QCoro::Task<void> {
                      // The throw comes before the message is recorded, so `sent` lists only sends
                      // that succeeded.
                      if (failSend)
                          throw std::runtime_error("send failed");
                      sent.push_back({conversation, text});
                      co_return;
                  },
                  sync, clock, clock) {}
        // Members are built in this order whatever the initialiser list says. The sync is handed
        // the state and the link, and the replier is handed the sync, so each must come after what
        // it uses.
        TeamState state;
        Link link;
        TeamSync sync;
        AutoReplier replier;
        bool failSend = false;
        std::vector<std::pair<QString, QString>> sent;
    };

    // Monday 18:00 is one hour after closing, so the away text is due from the start. Both devices
    // wait on this one clock, and a single advance releases them together.
    kit::ManualClock clock{at(5, 18, 0)};
    Device a{"seat-a", "dev-a", clock};
    Device b{"seat-b", "dev-b", clock};

    // The outbox is emptied before the first delivery, so a message is handed over once and a
    // later call carries only newer ones.
    static void deliver(Device& from, Device& to) {
        auto out = std::move(from.link.outbox);
        from.link.outbox.clear();
        for (auto& m : out)
            kit::await(to.sync.receive(std::move(m), from.sync.device()));
    }
    void sync() {
        deliver(a, b);
        deliver(b, a);
    }
    // Writes straight into the state and not through the sync, so nothing enters the outbox and
    // each device needs its own call.
    void setUp(Device& d) {
        d.state.write("settings/hours", kMonday9to17, "dev-o", "seat-o");
        d.state.write("settings/away", Json{{"on", true}, {"text", "Closed"}}, "dev-o", "seat-o");
    }
};

// Starts a call that waits on the manual clock; the result lands in `out`.
QCoro::Task<void> run(AutoReplier& r, QString t, bool answered, std::optional<bool>& out) {
    // `r` is used only to start the call, so a test may destroy the replier while this waits.
    // `out` must outlive the task and stays empty until the call has finished.
    auto call = r.onCustomerMessage(t, answered);
    out = co_await call;
}

TEST(AutoReplierTest, TwoDevicesClaimAndExactlyTheSmallerStampSends) {
    Pair p;
    p.setUp(p.a);
    p.setUp(p.b);
    std::optional<bool> ra, rb;
    auto ta = run(p.a.replier, "t", false, ra);
    auto tb = run(p.b.replier, "t", false, rb);
    // Both calls have written their claims without knowing of each other. This exchange must come
    // before the clock moves, so that each device can compare the two claims when its wait ends.
    p.sync();
    p.clock.advance(4s);
    ASSERT_TRUE(ra && rb);
    EXPECT_TRUE(*ra) << "seat-a < seat-b at equal clocks";
    EXPECT_FALSE(*rb);
    EXPECT_EQ(p.a.sent.size(), 1u);
    EXPECT_TRUE(p.b.sent.empty());
    EXPECT_EQ(p.a.sent[0], (std::pair<QString, QString>{"t", "Closed"}));
    // A second exchange is needed because the welcome claim is written after the first one, along
    // with the away reply.
    p.sync();
    EXPECT_NE(p.b.state.entry("claim/t/welcome"), nullptr)
        << "the welcome claim follows the away reply";
}

TEST(AutoReplierTest, OverlappingCallsOnOneDeviceWriteOnce) {
    Pair p;
    p.setUp(p.a);
    std::optional<bool> first, second;
    auto t1 = run(p.a.replier, "t", false, first);
    auto t2 = run(p.a.replier, "t", false, second);
    // The clock has not moved yet, so a result here means that the second call did not wait. It
    // gives way to the first, which is still pending for the same reply.
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second) << "returns at once";
    EXPECT_EQ(p.a.link.outbox.size(), 1u) << "one claim written";
    p.clock.advance(4s);
    EXPECT_TRUE(first && *first);
    // Within the same closing time nothing more is due.
    EXPECT_FALSE(kit::await(p.a.replier.onCustomerMessage("t", false)));
}

TEST(AutoReplierTest, AFailingSendKeepsTheClaimAndFreesTheKey) {
    Pair p;
    p.setUp(p.a);
    p.a.failSend = true;
    bool failed = false;
    // The lambda is kept in a variable because its coroutine reads the captures after it resumes;
    // a temporary closure would be gone by then.
    auto call = [&]() -> QCoro::Task<void> {
        try {
            auto reply = p.a.replier.onCustomerMessage("t", false);
            co_await reply;
        } catch (const std::runtime_error&) {
            failed = true;
        }
    };
    auto task = call();
    p.clock.advance(4s);
    EXPECT_TRUE(failed);
    // The claim was written before the send was tried, and the failure does not take it back.
    EXPECT_NE(p.a.state.entry("claim/t/away/202601051700"), nullptr);
    // Sending would work again from here, so the empty `sent` at the end shows that no second
    // attempt was made.
    p.a.failSend = false;
    EXPECT_FALSE(kit::await(p.a.replier.onCustomerMessage("t", false)))
        << "the claim stays, so the reply is not tried again";
    EXPECT_TRUE(p.a.sent.empty());
}

TEST(AutoReplierTest, AReplierDroppedDuringItsWaitSendsNothing) {
    Pair p;
    p.setUp(p.a);
    std::vector<QString> sent;
    // This replier is separate from the device's own and lives on the heap, so it can be destroyed
    // alone while the sync and the clock it uses stay alive.
    auto replier = std::make_unique<AutoReplier>(
        [&sent](QString conversation, QString) -> QCoro::Task<void> {
            sent.push_back(conversation);
            co_return;
        },
        p.a.sync, p.clock, p.clock);
    std::optional<bool> out;
    auto task = run(*replier, "t", false, out);
    EXPECT_FALSE(out) << "waits for rival claims";
    // The call is still suspended at this point. When the clock wakes it, it must notice that its
    // replier is gone and finish with false, without touching the sender.
    replier.reset();
    p.clock.advance(4s);
    ASSERT_TRUE(out);
    EXPECT_FALSE(*out);
    EXPECT_TRUE(sent.empty());
}

} // namespace
