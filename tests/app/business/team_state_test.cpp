#include "business/team_state.h"
#include "kit/printers.h"
#include "storage/argument_error.h"
#include "team_entries.h"

#include <gtest/gtest.h>

namespace {

using teamtest::entry;

TEST(SeatRoleTest, WordsRoundTripAndUnknownWordsAreNone) {
    for (const auto role : {SeatRole::owner, SeatRole::admin, SeatRole::agent})
        EXPECT_EQ(parseRole(roleWord(role)), role);
    EXPECT_EQ(roleWord(SeatRole::admin), "admin");
    EXPECT_EQ(parseRole(u"Owner"), std::nullopt);
    EXPECT_EQ(parseRole(u""), std::nullopt);
}

TEST(StampTest, OrdersByClockThenSeatThenDevice) {
    const Stamp base{5, "b", "m"};
    EXPECT_LT((Stamp{4, "z", "z"}), base);
    EXPECT_LT((Stamp{5, "a", "z"}), base);
    EXPECT_LT((Stamp{5, "b", "a"}), base);
    EXPECT_GT((Stamp{5, "b", "n"}), base);
    EXPECT_EQ((Stamp{5, "b", "m"}), base);
    EXPECT_EQ(qHash(Stamp{5, "b", "m"}), qHash(base));
    EXPECT_EQ(base.toString(), "Stamp(5, b, m)");
    // Case matters: "B" sorts before "b".
    EXPECT_LT((Stamp{5, "B", "m"}), base);
}

TEST(StampTest, ComparesUtf16UnitsNotUtf8Bytes) {
    // U+1F600 is the pair D83D DE00 in UTF-16, below U+E000; in UTF-8 (F0 …) it sorts above EE ….
    const Stamp emoji{1, QString::fromUtf8("\U0001F600"), ""};
    const Stamp privateUse{1, QString::fromUtf8("\uE000"), ""};
    EXPECT_LT(emoji, privateUse);
    EXPECT_LT((Stamp{1, "s", QString::fromUtf8("\U0001F600")}),
              (Stamp{1, "s", QString::fromUtf8("\uE000")}));
}

TEST(TeamKeyTest, GrammarTable) {
    const struct {
        QString key;
        bool valid;
    } cases[] = {
        {"settings", true},
        {"case/t1/status", true},
        {"claim/t.1/away/202601051800", true},
        {"a/A/b/c:d/e_-.f", true},
        {"Case/t/status", false},
        {"case//status", false},
        {"case/t/", false},
        {"/case", false},
        {"", false},
        {"case/" + QString(80, 'x'), true},
        {"case/" + QString(81, 'x'), false},
        {"a/b/c/d/e/f", false},
        {"case/t/status\n", false},
        {"case/t s", false},
        {"case/\u00e9", false},
        {QString(256, 'a'), true},
        {QString(257, 'a'), false},
        {"a/" + QString(80, 'x') + "/" + QString(80, 'x') + "/" + QString(80, 'x') + "/" +
             QString(11, 'x'),
         true}, // 256 characters in four segments
        {"a/" + QString(80, 'x') + "/" + QString(80, 'x') + "/" + QString(80, 'x') + "/" +
             QString(12, 'x'),
         false}, // 257
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeamEntry::validKey(c.key), c.valid) << c.key.toStdString();
}

TEST(TeamKeyTest, BuildersRefuseIdsThatAreNotOneSegment) {
    EXPECT_EQ(TeamKeys::status("t1"), "case/t1/status");
    EXPECT_EQ(TeamKeys::priority("t1"), "case/t1/priority");
    EXPECT_EQ(TeamKeys::assignee("t1"), "case/t1/assignee");
    EXPECT_EQ(TeamKeys::labels("t1"), "case/t1/labels");
    EXPECT_EQ(TeamKeys::note("t1", "n1"), "note/t1/n1");
    EXPECT_EQ(TeamKeys::reply("r1"), "reply/r1");
    EXPECT_EQ(TeamKeys::claim("t1", "welcome"), "claim/t1/welcome");
    EXPECT_EQ(TeamKeys::claim("t1", "away", "202601051800"), "claim/t1/away/202601051800");
    for (const QString& bad : QStringList{"a/b", "", "a b", QString(81, 'x')}) {
        try {
            TeamKeys::status(bad);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), "key");
        }
        EXPECT_THROW(TeamKeys::note("t", bad), ArgumentError);
    }
}

TEST(RoleRuleTest, Table) {
    const struct {
        const char16_t* key;
        bool owner, admin, agent;
    } cases[] = {
        {u"case/t/status", true, true, true},   {u"note/t/n", true, true, true},
        {u"claim/t/welcome", true, true, true}, {u"reply/r", true, true, false},
        {u"settings/hours", true, true, false}, {u"other/x", false, false, false},
        {u"cases/x", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mayWrite(SeatRole::owner, c.key), c.owner);
        EXPECT_EQ(mayWrite(SeatRole::admin, c.key), c.admin);
        EXPECT_EQ(mayWrite(SeatRole::agent, c.key), c.agent);
    }
    EXPECT_TRUE(firstWins(u"claim/t/welcome"));
    EXPECT_FALSE(firstWins(u"case/t/claim"));
}

TEST(TeamEntryTest, ReadTable) {
    const struct {
        const char* name;
        const char* json;
        bool readable;
    } cases[] = {
        {"plain", R"({"k":"case/t/status","c":3,"s":"s1","d":"d1","v":"open"})", true},
        {"no device", R"({"k":"case/t/status","c":3,"s":"s1","v":"open"})", true},
        {"null device", R"({"k":"case/t/status","c":3,"s":"s1","d":null,"v":1})", true},
        {"no value", R"({"k":"case/t/status","c":3,"s":"s1"})", true},
        {"clock 2^53", R"({"k":"a","c":9007199254740992,"s":"s"})", true},
        {"clock int64 max", R"({"k":"a","c":9223372036854775807,"s":"s"})", true},
        {"clock 2^63", R"({"k":"a","c":9223372036854775808,"s":"s"})", false},
        {"clock negative", R"({"k":"a","c":-1,"s":"s"})", false},
        {"clock real", R"({"k":"a","c":5.0,"s":"s"})", false},
        {"clock text", R"({"k":"a","c":"5","s":"s"})", false},
        {"no clock", R"({"k":"a","s":"s"})", false},
        {"no seat", R"({"k":"a","c":1})", false},
        {"seat number", R"({"k":"a","c":1,"s":7})", false},
        {"device number", R"({"k":"a","c":1,"s":"s","d":7})", false},
        {"bad key", R"({"k":"A","c":1,"s":"s"})", false},
        {"key number", R"({"k":1,"c":1,"s":"s"})", false},
        {"array", R"([1])", false},
    };
    for (const auto& c : cases) {
        const auto j = Json::parse(c.json);
        EXPECT_EQ(TeamEntry::fromJson(j).has_value(), c.readable) << c.name;
    }
}

TEST(TeamEntryTest, StampTextLimitsCountUtf16Units) {
    const auto with = [](const QString& seat, const QString& device) {
        Json j = Json::object();
        j["k"] = "a";
        j["c"] = 1;
        j["s"] = seat;
        j["d"] = device;
        return TeamEntry::fromJson(j).has_value();
    };
    EXPECT_TRUE(with(QString(64, 'a'), QString(64, 'b')));
    EXPECT_FALSE(with(QString(65, 'a'), "d"));
    EXPECT_FALSE(with("s", QString(65, 'b')));
    // 32 emoji are 64 UTF-16 units but 128 UTF-8 bytes.
    QString emoji;
    for (int i = 0; i < 32; ++i)
        emoji += QString::fromUtf8("\U0001F600");
    EXPECT_TRUE(with(emoji, emoji));
    EXPECT_FALSE(with(emoji + "a", ""));
}

TEST(TeamEntryTest, WritesMembersInOrderAndOmitsAnEmptyDevice) {
    const auto read = TeamEntry::fromJson(Json::parse(R"({"v":null,"s":"s1","c":3,"k":"a"})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stamp.device, "");
    EXPECT_EQ(dumpCompact(read->toJson()), R"({"k":"a","c":3,"s":"s1","v":null})");
    EXPECT_EQ(dumpCompact(entry("case/t/labels", 9, "s", "d", Json::array({"a"})).toJson()),
              R"({"k":"case/t/labels","c":9,"s":"s","d":"d","v":["a"]})");
}

TEST(TeamStateTest, MergeTable) {
    const struct {
        const char* name;
        QString key;
        Stamp held;
        Stamp incoming;
        bool stored;
    } cases[] = {
        {"equal stamp", "case/t/status", {5, "s", "d"}, {5, "s", "d"}, false},
        {"greater clock", "case/t/status", {5, "s", "d"}, {6, "a", "a"}, true},
        {"smaller clock", "case/t/status", {5, "s", "d"}, {4, "z", "z"}, false},
        {"greater seat", "case/t/status", {5, "s", "d"}, {5, "t", "a"}, true},
        {"smaller seat", "case/t/status", {5, "s", "d"}, {5, "r", "z"}, false},
        {"greater device", "case/t/status", {5, "s", "d"}, {5, "s", "e"}, true},
        {"claim, smaller seat", "claim/t/welcome", {5, "s", "d"}, {5, "r", "z"}, true},
        {"claim, greater device", "claim/t/welcome", {5, "s", "d"}, {5, "s", "e"}, false},
        {"claim, equal", "claim/t/welcome", {5, "s", "d"}, {5, "s", "d"}, false},
        {"claim, older clock", "claim/t/welcome", {5, "s", "d"}, {2, "z", "z"}, true},
    };
    for (const auto& c : cases) {
        TeamState state;
        ASSERT_TRUE(state.merge({c.key, c.held, "held"})) << c.name;
        EXPECT_EQ(state.merge({c.key, c.incoming, "new"}), c.stored) << c.name;
        EXPECT_EQ(state.value(c.key), c.stored ? "new" : "held") << c.name;
        EXPECT_EQ(state.size(), 1) << c.name;
    }
}

TEST(TeamStateTest, ALosingEntryStillRaisesTheClock) {
    TeamState state;
    state.merge(entry("claim/t/welcome", 10, "s", "d"));
    ASSERT_EQ(state.clock(), 10);
    // A later claim loses to the held one, yet its clock is seen.
    EXPECT_FALSE(state.merge(entry("claim/t/welcome", 50, "s", "d")));
    EXPECT_EQ(state.clock(), 50);
    EXPECT_EQ(state.entry("claim/t/welcome")->stamp.clock, 10);
    EXPECT_EQ(state.write("case/x/status", "open", "d", "s").stamp.clock, 51);
}

TEST(TeamStateTest, ALocalClaimReplacesASmallerHeldClaim) {
    TeamState state;
    state.merge(entry("claim/t/welcome", 1, "a", "a", Json{{"device", "a"}}));
    const auto written = state.write("claim/t/welcome", Json{{"device", "me"}}, "me", "s");
    EXPECT_EQ(written.stamp, (Stamp{2, "s", "me"}));
    EXPECT_EQ(state.value("claim/t/welcome")["device"], "me");
    // Elsewhere the earlier claim keeps its place.
    TeamState other;
    other.merge(entry("claim/t/welcome", 1, "a", "a", Json{{"device", "a"}}));
    EXPECT_FALSE(other.merge(written));
}

TEST(TeamStateTest, WriteRefusesAnInvalidKeyAndKeepsTheClock) {
    TeamState state;
    try {
        state.write("Bad", 1, "d", "s");
        ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), "key");
        EXPECT_EQ(e.value(), "Bad");
    }
    EXPECT_EQ(state.clock(), 0);
    EXPECT_EQ(state.size(), 0);
}

TEST(TeamStateTest, KeepsFirstArrivalOrderAndListsLiveEntriesUnderAPrefix) {
    TeamState state;
    state.write("note/t/b", Json{{"text", "b"}}, "d", "s");
    state.write("note/u/a", Json{{"text", "x"}}, "d", "s");
    state.write("note/t/a", Json{{"text", "a"}}, "d", "s");
    state.write("note/t/b", nullptr, "d", "s");
    state.write("note/t/b", Json{{"text", "b2"}}, "d", "s");
    state.write("note/t/c", nullptr, "d", "s");
    QStringList keys;
    for (const auto& e : state.under("note/t/"))
        keys << e.key;
    EXPECT_EQ(keys, (QStringList{"note/t/b", "note/t/a"}));
    EXPECT_EQ(state.size(), 4);
    EXPECT_EQ(state.snapshot().back().key, "note/t/c");
    EXPECT_TRUE(state.snapshot().back().deleted());
    EXPECT_EQ(state.entry("note/zz"), nullptr);
    EXPECT_TRUE(state.value("note/zz").is_null());
}

TeamState fixtureState() {
    TeamState state;
    state.write("case/t1/status", "open", "d1", "s1");
    state.merge(entry("note/t1/n1", 7, "s2", "", nullptr));
    state.write("case/t1/labels", Json::array({"vip"}), "d1", "s1");
    return state;
}

TEST(TeamStateTest, TeamFileBytesAndRoundTrip) {
    const TeamState state = fixtureState();
    const QByteArray file = dumpCompact(state.toJson());
    EXPECT_EQ(file, R"({"clock":8,"items":[)"
                    R"({"k":"case/t1/status","c":1,"s":"s1","d":"d1","v":"open"},)"
                    R"({"k":"note/t1/n1","c":7,"s":"s2","v":null},)"
                    R"({"k":"case/t1/labels","c":8,"s":"s1","d":"d1","v":["vip"]}]})");
    const TeamState back = TeamState::fromJson(Json::parse(file.toStdString()));
    EXPECT_EQ(dumpCompact(back.toJson()), file);
}

TEST(TeamStateTest, FileReadingSkipsBadItemsAndKeepsTheGreaterClock) {
    const struct {
        const char* name;
        const char* json;
        qsizetype size;
        int64_t clock;
    } cases[] = {
        {"not an object", "[1,2]", 0, 0},
        {"no items", R"({"clock":4})", 0, 4},
        {"null items", R"({"clock":4,"items":null})", 0, 4},
        {"clock below items", R"({"clock":2,"items":[{"k":"a","c":9,"s":"s"}]})", 1, 9},
        {"real clock", R"({"clock":20.0,"items":[{"k":"a","c":9,"s":"s"}]})", 1, 9},
        {"bad item skipped",
         R"({"clock":1,"items":[{"k":"A","c":3,"s":"s"},{"k":"b","c":2,"s":"s"},5]})", 1, 2},
    };
    for (const auto& c : cases) {
        const auto state = TeamState::fromJson(Json::parse(c.json));
        EXPECT_EQ(state.size(), c.size) << c.name;
        EXPECT_EQ(state.clock(), c.clock) << c.name;
    }
}

} // namespace
