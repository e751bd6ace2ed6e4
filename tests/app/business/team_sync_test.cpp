#include "business/team_sync.h"
#include "kit/await.h"
#include "kit/printers.h"
#include "storage/argument_error.h"
#include "team_entries.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

using Op = TeamMessage::Op;
using Verdict = TeamSync::Verdict;

using teamtest::entry;

// An entry whose encoded bytes plus the separator come to exactly `size`.
TeamEntry sized(const QString& key, qsizetype size) {
    TeamEntry e = entry(key, 1, "s", "d", "");
    const qsizetype base = dumpCompact(e.toJson()).size() + 1;
    e.value = std::string(size_t(size - base), 'x');
    return e;
}

QByteArray setOf(const std::vector<TeamEntry>& items) {
    return TeamMessage{Op::set, items}.encode();
}

class RecordingTransport final : public TeamTransport {
public:
    QCoro::Task<void> send(TeamMessage message) override {
        sent.push_back(std::move(message));
        co_return;
    }
    std::vector<TeamMessage> sent;
};

TEST(TeamMessageTest, ExactBytes) {
    EXPECT_EQ((TeamMessage{Op::hello, {}}.encode()), R"({"v":1,"type":"bteam","op":"hello"})");
    EXPECT_EQ((TeamMessage{Op::team, {}}.encode()), R"({"v":1,"type":"bteam","op":"team"})");
    EXPECT_EQ(setOf({entry("case/t/status", 3, "s1", "d1", "open"),
                     entry("note/t/n", 4, "s2", "", nullptr)}),
              R"({"v":1,"type":"bteam","op":"set","items":[)"
              R"({"k":"case/t/status","c":3,"s":"s1","d":"d1","v":"open"},)"
              R"({"k":"note/t/n","c":4,"s":"s2","v":null}]})");
    // The composed bytes are what the JSON library itself writes for the whole message.
    const auto message = setOf({entry("case/t/labels", 1, "\u00e9", "d", Json::array({"a\"b"}))});
    EXPECT_EQ(dumpCompact(Json::parse(message.toStdString())), message);
}

TEST(TeamMessageTest, DecodeTable) {
    const QByteArray validSet = setOf({entry("case/t/status", 3, "s", "d", "open")});
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<Op> op;
        size_t items;
    } cases[] = {
        {"set", validSet, Op::set, 1},
        {"hello", R"({"v":1,"type":"bteam","op":"hello"})", Op::hello, 0},
        {"team", R"({"v":1,"type":"bteam","op":"team"})", Op::team, 0},
        {"set without items", R"({"v":1,"type":"bteam","op":"set"})", Op::set, 0},
        {"null items", R"({"v":1,"type":"bteam","op":"set","items":null})", Op::set, 0},
        {"bad entries dropped",
         R"({"v":1,"type":"bteam","op":"set","items":[{"k":"A","c":1,"s":"s"},1,{"k":"a","c":1,"s":"s"}]})",
         Op::set, 1},
        {"items object", R"({"v":1,"type":"bteam","op":"set","items":{}})", std::nullopt, 0},
        {"version 2", R"({"v":2,"type":"bteam","op":"set"})", std::nullopt, 0},
        {"version real", R"({"v":1.0,"type":"bteam","op":"set"})", std::nullopt, 0},
        {"version text", R"({"v":"1","type":"bteam","op":"set"})", std::nullopt, 0},
        {"other type", R"({"v":1,"type":"text","op":"set"})", std::nullopt, 0},
        {"other op", R"({"v":1,"type":"bteam","op":"get"})", std::nullopt, 0},
        {"array", R"([{"v":1,"type":"bteam","op":"set"}])", std::nullopt, 0},
        {"not json", "{\"v\":1,", std::nullopt, 0},
        {"empty", "", std::nullopt, 0},
        {"invalid UTF-8 at byte 3", QByteArray("{\"v\xff\":1,\"type\":\"bteam\",\"op\":\"set\"}"),
         std::nullopt, 0},
        {"invalid UTF-8 inside a value",
         QByteArray(R"({"v":1,"type":"bteam","op":"set","items":[{"k":"a","c":1,"s":")") +
             "\xed\xa0\x80" + R"("}]})",
         std::nullopt, 0},
        {"overlong UTF-8",
         QByteArray(R"({"v":1,"type":"bteam","op":"set","x":")") + "\xc0\xaf" + R"("})",
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto decoded = TeamMessage::decode(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.op.has_value()) << c.name;
        if (!decoded)
            continue;
        EXPECT_EQ(decoded->op, *c.op) << c.name;
        EXPECT_EQ(decoded->items.size(), c.items) << c.name;
    }
}

TEST(TeamMessageTest, DecodeKeepsValidMultibyteTextAndRoundTrips) {
    const auto original = entry("case/t/labels", 12, QString::fromUtf8("\U0001F600"), "d",
                                Json::array({"caf\u00e9", "\u20ac"}));
    const auto decoded = TeamMessage::decode(setOf({original}));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->items.size(), 1u);
    EXPECT_EQ(decoded->items[0].stamp, original.stamp);
    EXPECT_EQ(decoded->items[0].value, original.value);
}

TEST(TeamMessageTest, TwoThousandItemsAreReadAndOneMoreRefusesTheWhole) {
    for (const int n : {2000, 2001}) {
        std::vector<TeamEntry> items;
        for (int i = 0; i < n; ++i)
            items.push_back(entry(QStringLiteral("case/t%1/status").arg(i), i, "s", "d"));
        const auto decoded = TeamMessage::decode(setOf(items));
        if (n == 2000) {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->items.size(), 2000u);
        } else {
            EXPECT_FALSE(decoded);
        }
    }
}

TEST(TeamMessageTest, ChunkBoundariesFollowTheEncodedSizes) {
    const auto a = sized("case/a/labels", 10000);
    const auto b = sized("case/b/labels", 30000);
    ASSERT_EQ(dumpCompact(b.toJson()).size() + 1, 30000);

    const auto two = TeamMessage::chunks({a, b});
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].items.size(), 2u);

    const auto three = TeamMessage::chunks({a, b, entry("a", 1, "s", "")});
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[1].items.size(), 1u);
    EXPECT_EQ(three[1].items[0].key, "a");

    const auto big = sized("case/big/labels", 50000);
    const auto alone = TeamMessage::chunks({entry("x", 1, "s", ""), big, entry("y", 1, "s", "")});
    ASSERT_EQ(alone.size(), 3u);
    EXPECT_EQ(alone[0].items[0].key, "x");
    EXPECT_EQ(alone[1].items[0].key, "case/big/labels");
    EXPECT_EQ(alone[2].items[0].key, "y");
    for (const auto& m : alone)
        EXPECT_EQ(m.op, Op::set);

    EXPECT_TRUE(TeamMessage::chunks({}).empty());
}

TEST(TeamMessageTest, ChunkSizesCountMultibyteTextInUtf8) {
    // 10,000 euro signs are 10,000 UTF-16 units but 30,000 UTF-8 bytes.
    const TeamEntry wide = entry("case/w/labels", 1, "s", "d", QString(10000, QChar(0x20AC)));
    const qsizetype size = dumpCompact(wide.toJson()).size() + 1;
    ASSERT_GT(size, 30000);
    EXPECT_EQ(TeamMessage::chunks({sized("case/f/labels", 40000 - size), wide}).size(), 1u);
    EXPECT_EQ(TeamMessage::chunks({sized("case/f/labels", 40001 - size), wide}).size(), 2u);
}

TEST(TeamMessageTest, LooksLikeReadsOnlyTheFirst64Bytes) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool looks;
    } cases[] = {
        {"team message", R"({"v":1,"type":"bteam","op":"hello"})", true},
        {"chat text", R"({"v":1,"type":"text","body":"bteam!"})", false},
        {"word inside", QByteArray(50, ' ') + "\"bteam\"", true},
        {"straddles byte 64", QByteArray(60, ' ') + "\"bteam\"", false},
        {"ends at byte 64", QByteArray(57, ' ') + "\"bteam\"", true},
        {"invalid bytes before", QByteArray("\xff\xfe") + "\"bteam\"", true},
        {"empty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeamMessage::looksLike(c.bytes), c.looks) << c.name;
}

// One device's sync with a recording transport and counted callbacks.
struct SyncDevice {
    explicit SyncDevice(QString seat = "s-own", QString device = "d-own")
        : sync(state, std::move(seat), std::move(device), transport,
               {[this] { ++changes; },
                [this]() -> QCoro::Task<void> {
                    ++saves;
                    co_return;
                }}) {}

    TeamState state;
    RecordingTransport transport;
    int changes = 0;
    int saves = 0;
    TeamSync sync;
};

SeatTable seats() {
    SeatTable t;
    t.addSeat("s-owner", SeatRole::owner);
    t.addSeat("s-admin", SeatRole::admin);
    t.addSeat("s-agent", SeatRole::agent);
    t.addDevice("d-owner", "s-owner");
    t.addDevice("d-admin", "s-admin");
    t.addDevice("d-agent", "s-agent");
    return t;
}

TEST(TeamSyncTest, WriteStampsSavesAndSendsInChunks) {
    SyncDevice d;
    const auto written = kit::await(
        d.sync.write({{"case/t/status", "open"}, {"case/t/labels", Json::array({"vip"})}}));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].stamp, (Stamp{2, "s-own", "d-own"}));
    EXPECT_EQ(d.changes, 1);
    EXPECT_EQ(d.saves, 1);
    ASSERT_EQ(d.transport.sent.size(), 1u);
    EXPECT_EQ(d.transport.sent[0].encode(), setOf(written));
}

TEST(TeamSyncTest, AnInvalidKeyAnywhereInAWriteChangesNothing) {
    SyncDevice d;
    kit::await(d.sync.write({{"case/t/status", "open"}}));
    const QByteArray before = dumpCompact(d.state.toJson());
    d.transport.sent.clear();
    d.changes = d.saves = 0;
    try {
        kit::await(d.sync.write(
            {{"case/t/status", "closed"}, {"case/t/priority", "high"}, {"case/t/", "x"}}));
        ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), "key");
    }
    EXPECT_EQ(dumpCompact(d.state.toJson()), before);
    EXPECT_EQ(d.changes, 0);
    EXPECT_EQ(d.saves, 0);
    EXPECT_TRUE(d.transport.sent.empty());
}

TEST(TeamSyncTest, HelloIsAnsweredWithTheWholeSnapshotExceptFromItself) {
    SyncDevice d;
    kit::await(d.sync.receive({Op::hello, {}}, "d-other"));
    EXPECT_TRUE(d.transport.sent.empty()) << "an empty state sends nothing";

    kit::await(d.sync.write({{"note/t/n1", Json{{"text", "x"}}}}));
    kit::await(d.sync.write({{"note/t/n1", nullptr}}));
    d.transport.sent.clear();
    kit::await(d.sync.receive({Op::hello, {}}, "d-own"));
    EXPECT_TRUE(d.transport.sent.empty()) << "the own echo";

    kit::await(d.sync.receive({Op::hello, {}}, "d-other"));
    ASSERT_EQ(d.transport.sent.size(), 1u);
    ASSERT_EQ(d.transport.sent[0].items.size(), 1u);
    EXPECT_TRUE(d.transport.sent[0].items[0].deleted()) << "tombstones travel too";

    kit::await(d.sync.hello());
    EXPECT_EQ(d.transport.sent.back().encode(), R"({"v":1,"type":"bteam","op":"hello"})");
}

TEST(TeamSyncTest, ReceivedSetsMergeNotifyAndSaveOnlyWhenSomethingWasStored) {
    SyncDevice d;
    const TeamMessage set{Op::set, {entry("case/t/status", 4, "s-x", "d-x", "open")}};
    kit::await(d.sync.receive(set, "d-x"));
    EXPECT_EQ(d.state.value("case/t/status"), "open");
    EXPECT_EQ(d.changes, 1);
    EXPECT_EQ(d.saves, 1);
    kit::await(d.sync.receive(set, "d-x"));
    EXPECT_EQ(d.changes, 1) << "a repeated delivery stores nothing";
    EXPECT_EQ(d.saves, 1);
    kit::await(d.sync.receive(set, "d-own"));
    kit::await(d.sync.receive({Op::team, {}}, "d-x"));
    EXPECT_EQ(d.changes, 1);
    EXPECT_TRUE(d.transport.sent.empty());
}

TEST(TeamSyncTest, RoleFilterTrustsOnlyTheVerifiedSender) {
    const struct {
        const char* name;
        bool seatsKnown;
        TeamEntry entry;
        QString sender;
        Verdict verdict;
    } cases[] = {
        // Entries the sender stamped itself.
        {"owner's reply", true, entry("reply/r", 1, "s-owner", "d-owner"), "d-owner",
         Verdict::accept},
        {"agent's case", true, entry("case/t/status", 1, "s-agent", "d-agent"), "d-agent",
         Verdict::accept},
        {"agent's reply", true, entry("reply/r", 1, "s-agent", "d-agent"), "d-agent",
         Verdict::refuse},
        {"agent forging the owner's seat", true, entry("settings/away", 1, "s-owner", "d-agent"),
         "d-agent", Verdict::refuse},
        {"agent forging a case under another seat", true,
         entry("case/t/status", 1, "s-admin", "d-agent"), "d-agent", Verdict::refuse},
        {"unknown root", true, entry("other/x", 1, "s-owner", "d-owner"), "d-owner",
         Verdict::refuse},
        // Entries relayed from a snapshot.
        {"agent relaying a reply", true, entry("reply/r", 1, "s-owner", "d-owner"), "d-agent",
         Verdict::refuse},
        {"admin relaying a reply", true, entry("reply/r", 1, "s-owner", "d-owner"), "d-admin",
         Verdict::accept},
        {"agent relaying a note", true, entry("note/t/n", 1, "s-admin", "d-admin"), "d-agent",
         Verdict::accept},
        {"relay of a gone seat's claim", true, entry("claim/t/welcome", 1, "s-gone", "d-gone"),
         "d-agent", Verdict::accept},
        // Before the seat list, or from a device no seat lists.
        {"settings before the list", false, entry("settings/hours", 1, "s-owner", "d-owner"),
         "d-owner", Verdict::park},
        {"relayed reply before the list", false, entry("reply/r", 1, "s-owner", "d-owner"),
         "d-admin", Verdict::park},
        {"case before the list", false, entry("case/t/status", 1, "s-owner", "d-owner"), "d-owner",
         Verdict::accept},
        {"unknown root before the list", false, entry("x/y", 1, "s-owner", "d-owner"), "d-owner",
         Verdict::refuse},
        {"unlisted sender's reply", true, entry("reply/r", 1, "s-new", "d-new"), "d-new",
         Verdict::park},
        {"unlisted sender's case", true, entry("case/t/status", 1, "s-new", "d-new"), "d-new",
         Verdict::accept},
    };
    for (const auto& c : cases) {
        SyncDevice d;
        if (c.seatsKnown)
            kit::await(d.sync.useSeats(seats()));
        EXPECT_EQ(d.sync.allowed(c.entry, c.sender), c.verdict) << c.name;
    }
}

TEST(TeamSyncTest, RefusedAndParkedEntriesDoNotMoveTheClock) {
    SyncDevice d;
    kit::await(
        d.sync.receive({Op::set, {entry("settings/hours", 90, "s-owner", "d-owner")}}, "d-owner"));
    EXPECT_EQ(d.state.clock(), 0);
    EXPECT_EQ(d.state.size(), 0);
    EXPECT_EQ(d.sync.parkedCount(), 1);
    kit::await(d.sync.useSeats(seats()));
    kit::await(d.sync.receive({Op::set, {entry("reply/r", 70, "s-agent", "d-agent")}}, "d-agent"));
    EXPECT_EQ(d.state.clock(), 90) << "only the parked owner entry, once accepted";
}

TEST(TeamSyncTest, ParkedEntriesAreJudgedAgainWhenTheSeatsArrive) {
    SyncDevice d;
    kit::await(d.sync.receive({Op::set,
                               {entry("settings/hours", 3, "s-owner", "d-owner", "owner"),
                                entry("case/t/status", 4, "s-owner", "d-owner", "open")}},
                              "d-owner"));
    kit::await(
        d.sync.receive({Op::set, {entry("reply/r", 5, "s-agent", "d-agent", "agent")}}, "d-agent"));
    kit::await(d.sync.receive({Op::set, {entry("reply/q", 6, "s-new", "d-new", "new")}}, "d-new"));
    EXPECT_EQ(d.state.value("case/t/status"), "open") << "cases pass at once";
    EXPECT_EQ(d.sync.parkedCount(), 3);
    EXPECT_EQ(d.changes, 1);

    kit::await(d.sync.useSeats(seats()));
    EXPECT_EQ(d.state.value("settings/hours"), "owner");
    EXPECT_EQ(d.state.entry("reply/r"), nullptr) << "the agent's reply is refused";
    EXPECT_EQ(d.sync.parkedCount(), 1) << "the unlisted device still waits";
    EXPECT_EQ(d.changes, 2);
    EXPECT_EQ(d.saves, 2);

    SeatTable later = seats();
    later.addSeat("s-new", SeatRole::admin);
    later.addDevice("d-new", "s-new");
    kit::await(d.sync.useSeats(later));
    EXPECT_EQ(d.state.value("reply/q"), "new");
    EXPECT_EQ(d.sync.parkedCount(), 0);
}

TEST(TeamSyncTest, TheParkedListDropsItsOldestBeyondItsLimit) {
    SyncDevice d;
    std::vector<TeamEntry> items;
    for (int i = 0; i < 2000; ++i)
        items.push_back(entry(QStringLiteral("reply/r%1").arg(i), i + 1, "s-owner", "d-owner"));
    kit::await(d.sync.receive({Op::set, items}, "d-owner"));
    kit::await(
        d.sync.receive({Op::set, {entry("reply/last", 1, "s-owner", "d-owner")}}, "d-owner"));
    EXPECT_EQ(d.sync.parkedCount(), TeamSync::kMaxParked);
    kit::await(d.sync.useSeats(seats()));
    EXPECT_EQ(d.state.entry("reply/r0"), nullptr);
    EXPECT_NE(d.state.entry("reply/r1"), nullptr);
    EXPECT_NE(d.state.entry("reply/last"), nullptr);
}

// Four replicas over a network that reorders, duplicates and drops; hellos at the end heal it.
class Network {
public:
    struct Node;
    struct Link final : TeamTransport {
        Network* net = nullptr;
        int from = 0;
        QCoro::Task<void> send(TeamMessage message) override {
            // The wire carries bytes: every delivery decodes them again.
            net->post(from, message.encode());
            co_return;
        }
    };
    struct Node {
        TeamState state;
        Link link;
        std::unique_ptr<TeamSync> sync;
    };

    explicit Network(uint32_t seed)
        : rng(seed) {
        SeatTable table;
        for (int i = 0; i < 4; ++i) {
            table.addSeat(seatOf(i), i == 0 ? SeatRole::owner : SeatRole::agent);
            table.addDevice(deviceOf(i), seatOf(i));
        }
        for (int i = 0; i < 4; ++i) {
            auto& n = nodes[size_t(i)];
            n.link.net = this;
            n.link.from = i;
            n.sync = std::make_unique<TeamSync>(n.state, seatOf(i), deviceOf(i), n.link,
                                                TeamSync::Callbacks{});
            kit::await(n.sync->useSeats(table));
        }
    }

    static QString seatOf(int i) { return QStringLiteral("seat-%1").arg(i); }
    static QString deviceOf(int i) { return QStringLiteral("dev-%1").arg(i); }

    void post(int from, QByteArray bytes) {
        for (int to = 0; to < 4; ++to) {
            if (to == from)
                continue;
            if (lossy && std::uniform_int_distribution<int>(0, 9)(rng) == 0)
                continue;
            queue.push_back({from, to, bytes});
            if (lossy && std::uniform_int_distribution<int>(0, 9)(rng) == 0)
                queue.push_back({from, to, bytes});
        }
    }

    // Delivers one queued message, picked at random when the network reorders.
    bool deliverOne() {
        if (queue.empty())
            return false;
        const size_t at =
            lossy ? std::uniform_int_distribution<size_t>(0, queue.size() - 1)(rng) : 0;
        auto p = queue[at];
        queue.erase(queue.begin() + qsizetype(at));
        auto decoded = TeamMessage::decode(p.bytes);
        if (decoded)
            kit::await(nodes[size_t(p.to)].sync->receive(std::move(*decoded), deviceOf(p.from)));
        return true;
    }

    void randomWrite(int i) {
        auto& n = nodes[size_t(i)];
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        const int conversation = std::uniform_int_distribution<int>(0, 3)(rng);
        const QString t = QStringLiteral("t%1").arg(conversation);
        // Agents write what agents may; the owner also writes replies and settings.
        QString key;
        Json value = std::uniform_int_distribution<int>(0, 1000)(rng);
        if (kind < 3)
            key = TeamKeys::status(t);
        else if (kind < 5)
            key = TeamKeys::note(t, QStringLiteral("n%1").arg(kind));
        else if (kind < 7)
            key = TeamKeys::claim(t, "welcome");
        else if (kind < 8 && i == 0)
            key = TeamKeys::reply("r1");
        else
            key = TeamKeys::labels(t);
        if (std::uniform_int_distribution<int>(0, 4)(rng) == 0)
            value = nullptr;
        kit::await(n.sync->write({{key, value}}));
    }

    struct Packet {
        int from;
        int to;
        QByteArray bytes;
    };

    std::mt19937 rng;
    bool lossy = true;
    std::array<Node, 4> nodes;
    std::vector<Packet> queue;
};

TEST(TeamConvergenceTest, ReplicasEndByteIdenticalWhateverTheNetworkDoes) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        Network net(seed);
        const int steps = std::uniform_int_distribution<int>(20, 60)(net.rng);
        for (int s = 0; s < steps; ++s) {
            if (std::uniform_int_distribution<int>(0, 2)(net.rng) == 0)
                net.deliverOne();
            else
                net.randomWrite(std::uniform_int_distribution<int>(0, 3)(net.rng));
        }
        while (net.deliverOne()) {
        }
        net.lossy = false;
        for (auto& n : net.nodes)
            kit::await(n.sync->hello());
        while (net.deliverOne()) {
        }
        // Insertion order and the clock legitimately differ between replicas (each saw keys
        // arrive in its own order, and some saw claims that lost); every key's entry may not.
        const auto byKey = [](const TeamState& state) {
            std::map<QString, QByteArray> out;
            for (const auto& e : state.snapshot())
                out[e.key] = dumpCompact(e.toJson());
            return out;
        };
        const auto reference = byKey(net.nodes[0].state);
        for (size_t i = 1; i < 4; ++i)
            ASSERT_EQ(byKey(net.nodes[i].state), reference) << "seed " << seed << " replica " << i;
    }
}

} // namespace
