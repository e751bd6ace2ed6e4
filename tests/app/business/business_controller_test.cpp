/*
 * Drives the business controller, and the runner and hub around it, over fakes and a hand-moved
 * clock. A Device wraps one controller together with its fake server, chat and vault; devices
 * given the same bus hear each other's team messages, and a null bus leaves one on its own. Most
 * tests set the fakes' answers, start the controller, move the clock and then read the
 * controller's state or the fakes' counters. Answers have to be set before start(), which already
 * asks the server. The last tests cover which controller is published as the current one.
 */
#include "api/api_error.h"
#include "business/business_controller.h"
#include "business/business_hub.h"
#include "business/business_runner.h"
#include "fake_business.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/printers.h"
#include "shell/app_environment.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using namespace std::chrono_literals;
using namespace businesstest;

const QString kBusiness = QStringLiteral("bakery-account");
const QString kCustomerAccount = QStringLiteral("customer-account");

// The id also serves as the second field, and each device string fills both of the device's first
// two fields, so a test can name seats and devices with one word.
Seat seat(const QString& id, SeatRole role, QStringList devices) {
    Seat s{id, id, role, {}};
    for (const auto& d : devices)
        s.devices << SeatDevice{d, d, std::nullopt, false, false, std::nullopt};
    return s;
}

// One business device: a controller over fakes the test keeps hold of.
struct Device {
    // Builds the fakes, keeps plain pointers to them and hands ownership to the controller. The
    // callbacks capture this, so a Device must stay where it was built; ownerAndAgent() returns
    // unique_ptrs for that reason.
    Device(kit::ManualClock& clock, Bus* bus, const QString& device,
           std::optional<BusinessInfo> info, BusinessDirectory& directory,
           const QString& account = kBusiness)
        : directory(directory) {
        auto fakeApi = std::make_unique<FakeBusinessApi>();
        auto fakeChat = std::make_unique<FakeBusinessChat>(account, device, bus);
        auto memory = std::make_unique<MemoryVault>();
        // The pointers are taken before the moves below and stay good for as long as the
        // controller lives.
        api = fakeApi.get();
        chat = fakeChat.get();
        vault = memory.get();
        // The default answer, held by value; a test replaces it before start() to make the server
        // refuse.
        api->onMe = [info] { return info; };
        controller = std::make_unique<BusinessController>(
            std::move(fakeApi), std::move(fakeChat), directory,
            [this](QString name) -> QCoro::Task<void> {
                removedNames << name;
                co_return;
            },
            "slot-" + device, std::move(memory), clock, clock, BusinessTimings{},
            [this]() -> QCoro::Task<void> {
                // Counted before the possible throw, so refused refreshes show in the number too.
                ++refreshes;
                if (refreshFails)
                    throw ApiError(401, QStringLiteral("invalid_refresh"));
                co_return;
            });
    }

    void start() { kit::await(controller->start()); }

    BusinessDirectory& directory;
    FakeBusinessApi* api = nullptr;
    FakeBusinessChat* chat = nullptr;
    MemoryVault* vault = nullptr;
    std::unique_ptr<BusinessController> controller;
    QStringList removedNames;
    int refreshes = 0;
    bool refreshFails = false;
};

// One clock, directory and bus for the devices of a test. Each device has its own slot in the
// directory, "slot-" and its device id, so entries of several devices do not collide.
struct ControllerTest : ::testing::Test {
    kit::ManualClock clock;
    kit::FakeSecureValues values;
    BusinessDirectory directory{values};
    Bus bus;
    const BusinessInfo owner{"seat-o", SeatRole::owner, "Bakery"};
    const BusinessInfo agent{"seat-a", SeatRole::agent, "Bakery"};

    // An owner's and an agent's device of one business, both started, seat lists loaded; both
    // exist before the owner makes the team group, so each engine holds it.
    std::pair<std::unique_ptr<Device>, std::unique_ptr<Device>> ownerAndAgent() {
        auto o = std::make_unique<Device>(clock, &bus, "dev-o", owner, directory);
        auto a = std::make_unique<Device>(clock, &bus, "dev-a", agent, directory);
        // Set before start(), so the seats are already known when the controllers first ask.
        o->api->onSeats = [this] { return seatList(); };
        a->api->onSeats = [this] { return seatList(); };
        // The owner goes first: it makes the team group during its start, and the agent then finds
        // that group instead of waiting for one.
        o->start();
        a->start();
        return {std::move(o), std::move(a)};
    }

    // The device ids match those built in ownerAndAgent(), which is how a controller's device is
    // linked to its seat.
    SeatList seatList() {
        SeatList list;
        list.seats = {seat("seat-o", SeatRole::owner, {"dev-o"}),
                      seat("seat-a", SeatRole::agent, {"dev-a"})};
        return list;
    }
};

// Without a seat the controller asks for no removals and sets no timer, yet it still consumes team
// messages, so they do not turn up as chat text. deliver() returns true for a consumed payload,
// and false for ordinary text, which goes on to the chat.
TEST_F(ControllerTest, AnAccountWithoutASeatStillSwallowsTeamPayloads) {
    Device d(clock, &bus, "dev-1", std::nullopt, directory);
    d.start();
    EXPECT_FALSE(d.controller->business());
    EXPECT_EQ(d.api->calls["removals"], 0) << "no removal check without a seat";
    EXPECT_TRUE(clock.pendingSleeps().empty()) << "no timer";
    const Bytes team = TeamMessage{TeamMessage::Op::hello, {}}.encode();
    EXPECT_TRUE(d.chat->deliver("dm", kCustomerAccount, "phone", team));
    EXPECT_FALSE(d.chat->deliver("dm", kCustomerAccount, "phone", "{\"type\":\"text\"}"));
}

// Goes through the answers me() can give. For "401 then success" the first call throws, one
// refresh succeeds and the second call returns the seat, so nothing ends. For "401 twice" the
// second call throws as well and the account ends after that single refresh. An invalid_refresh
// needs no refresh to end it, and a network error ends nothing.
TEST_F(ControllerTest, ARefusalEndsTheAccountOnlyAfterAForcedRefreshFails) {
    const struct {
        const char* name;
        std::vector<std::optional<ApiError>> answers; // per call of me(); none answers the seat
        bool refreshFails;
        bool ended;
        int refreshes;
    } cases[] = {
        {"401 then success", {ApiError(401, "unauthorized"), std::nullopt}, false, false, 1},
        {"401 twice",
         {ApiError(401, "unauthorized"), ApiError(401, "unauthorized")},
         false,
         true,
         1},
        {"invalid_refresh at once", {ApiError(401, "invalid_refresh")}, false, true, 0},
        {"refresh refused", {ApiError(401, "unauthorized")}, true, true, 1},
        {"network", {ApiError::network()}, false, false, 0},
    };
    for (const auto& c : cases) {
        // A fresh store for each case, because an ended account loses its directory entry and the
        // next case would start without a known seat.
        kit::FakeSecureValues store;
        BusinessDirectory dir{store};
        // The seat is known before the start. That gives the network case something to run from
        // and the ended cases a name to report.
        kit::await(dir.set("slot-dev-1", owner));
        Device d(clock, nullptr, "dev-1", owner, dir);
        d.refreshFails = c.refreshFails;
        size_t call = 0;
        const auto answers = c.answers;
        const BusinessInfo seat = owner;
        d.api->onMe = [&call, answers, seat]() -> std::optional<BusinessInfo> {
            const size_t i = call++;
            // A stored error is thrown; an empty entry, or a call past the end of the list,
            // answers with the seat.
            if (i < answers.size() && answers[i])
                throw *answers[i];
            return seat;
        };
        d.start();
        EXPECT_EQ(d.controller->ended().has_value(), c.ended) << c.name;
        EXPECT_EQ(d.refreshes, c.refreshes) << c.name;
        // An ended account reports its name once, loses its directory entry and has its vault
        // erased once; one that goes on keeps all three untouched.
        EXPECT_EQ(d.removedNames, c.ended ? QStringList{"Bakery"} : QStringList{}) << c.name;
        EXPECT_EQ(dir.of("slot-dev-1").has_value(), !c.ended) << c.name;
        EXPECT_EQ(d.vault->erases, c.ended ? 1 : 0) << c.name;
        if (!c.ended) {
            EXPECT_TRUE(d.controller->activeSeat()) << c.name << ": runs from the known seat";
        }
        // The clock is shared by the cases, so this controller is stopped before the next one uses
        // it.
        d.controller->stop();
    }
}

// The server answers normally but names no seat. Since the directory still knew one, this counts
// as a removal; the reported name can come only from that entry, as the answer carries none.
TEST_F(ControllerTest, ANoSeatAnswerWhileASeatWasKnownEndsTheAccount) {
    kit::await(directory.set("slot-dev-1", agent));
    Device d(clock, nullptr, "dev-1", std::nullopt, directory);
    d.start();
    EXPECT_TRUE(d.controller->ended());
    EXPECT_EQ(d.removedNames, QStringList{"Bakery"});
}

// Seats and removals are both refused and the refresh fails, so more than one path finds out that
// access is gone. The explicit refreshSeats() after the start adds another refusal, and the ending
// must still run once.
TEST_F(ControllerTest, ARefusalArrivingTwiceEndsTheAccountOnce) {
    Device d(clock, nullptr, "dev-o", owner, directory);
    d.refreshFails = true;
    d.api->onSeats = []() -> SeatList { throw ApiError(401, "unauthorized"); };
    d.api->onRemovals = []() -> QStringList { throw ApiError(401, "unauthorized"); };
    d.start();
    kit::await(d.controller->refreshSeats());
    EXPECT_EQ(d.removedNames.size(), 1);
    EXPECT_EQ(d.vault->erases, 1);
}

// The server lists the device itself next to dev-x. Only dev-x leads to a reconcile, and it is
// written to the device file, so the check a minute later asks the server again but does nothing
// more.
TEST_F(ControllerTest, RemovalsAreReconciledOnceAndNeverForTheOwnDevice) {
    Device d(clock, nullptr, "dev-o", owner, directory);
    d.api->onRemovals = [] { return QStringList{"dev-o", "dev-x"}; };
    d.start();
    EXPECT_EQ(d.chat->reconciles, 1);
    clock.advance(60s);
    EXPECT_EQ(d.api->calls["removals"], 2) << "checked again after 60 s";
    EXPECT_EQ(d.chat->reconciles, 1) << "dev-x was already acted on";
    const auto file = Json::parse(d.vault->files.value("device").toStdString());
    // The own device must not appear here, even though the server named it.
    EXPECT_EQ(file["acted_on"], Json::array({"dev-x"}));
}

// The counter includes failed attempts: one at the start, which fails, and a second at the next
// check after 60 s. Had the failure been recorded as done, the count would stay at one.
TEST_F(ControllerTest, AFailedReconcileRecordsNothingAndIsRetried) {
    Device d(clock, nullptr, "dev-o", owner, directory);
    d.api->onRemovals = [] { return QStringList{"dev-x"}; };
    d.chat->failReconcile = true;
    d.start();
    EXPECT_EQ(d.chat->reconciles, 1);
    d.chat->failReconcile = false;
    clock.advance(60s);
    EXPECT_EQ(d.chat->reconciles, 2);
}

// The owner makes the group within its start, hides it from the chat list and sends the team
// message first. The agent takes over the same group id and hides it as well.
TEST_F(ControllerTest, TheOwnerCreatesTheTeamGroupAtOnceAndTheAgentAdoptsIt) {
    // Both devices exist when the group is made, so the agent's engine holds it as well.
    Device o(clock, &bus, "dev-o", owner, directory);
    Device a(clock, &bus, "dev-a", agent, directory);
    o.start();
    ASSERT_EQ(o.chat->created, 1);
    const QString group = *o.controller->teamGroupId();
    EXPECT_TRUE(o.chat->hidden.contains(group));
    ASSERT_GE(o.chat->controls.size(), 1u);
    EXPECT_EQ(o.chat->controls[0].second, (TeamMessage{TeamMessage::Op::team, {}}.encode()));

    a.start();
    EXPECT_EQ(a.chat->created, 0);
    EXPECT_EQ(a.controller->teamGroupId(), group);
    EXPECT_TRUE(a.chat->hidden.contains(group));
    // 120 s is how long an agent without a group waits before it makes one, so a second group
    // would show up here.
    clock.advance(120s);
    EXPECT_EQ(a.chat->created, 0) << "a group was in sight";
    // The agent said hello once, in the adopted group.
    int hellos = 0;
    // The comparison is evaluated before the addition, so each matching message adds 1 and the
    // others add 0.
    for (const auto& [conv, bytes] : a.chat->controls)
        hellos += bytes == (TeamMessage{TeamMessage::Op::hello, {}}.encode());
    EXPECT_EQ(hellos, 1);
}

// Two agents on the same clock. The first sees a group that is not ready and must hold back, even
// after its waiting time; the second sees none and makes its own.
TEST_F(ControllerTest, AnAgentWaitsAndAnUnreadyCandidatePreventsASecondGroup) {
    Device a(clock, &bus, "dev-a", agent, directory);
    a.start();
    EXPECT_EQ(a.chat->created, 0);
    // A group whose only member is the business account itself, which makes it a candidate for the
    // team group.
    a.chat->addThread({true, "pending", {kBusiness}, false});
    clock.advance(120s);
    EXPECT_EQ(a.chat->created, 0) << "a candidate that is not ready still counts";
    // The candidate blocks a new group but is not adopted while it is not ready.
    EXPECT_FALSE(a.controller->teamGroupId());

    Device lone(clock, nullptr, "dev-b", agent, directory);
    lone.start();
    // Pins the limit from both sides: nothing after 119 s, the group at 120 s.
    clock.advance(119s);
    EXPECT_EQ(lone.chat->created, 0);
    clock.advance(1s);
    EXPECT_EQ(lone.chat->created, 1);
}

TEST_F(ControllerTest, WritesReachTheOtherDeviceAndAgentsMayNotWriteSettings) {
    auto [owning, agenting] = ownerAndAgent();
    Device& o = *owning;
    Device& a = *agenting;

    // Labels are trimmed, emptied of blanks, made unique and sorted: " vip " becomes "vip", ""
    // goes, the second "vip" is a repeat, and "late", "vip" remain.
    kit::await(o.controller->setLabels("dm", {" vip ", "", "late", "vip"}));
    kit::await(o.controller->setAway(AutoText{true, "Closed"}));
    EXPECT_EQ(a.controller->caseOf("dm").labels, (QStringList{"late", "vip"}));
    EXPECT_EQ(a.controller->team().value("settings/away")["text"], "Closed");

    try {
        // Has to throw; the line after it is reached only when the agent's write was let through.
        kit::await(a.controller->setHours(OpeningHours{}));
        ADD_FAILURE() << "an agent wrote settings";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.error(), "not_seat_admin");
    }
    // The refused write left nothing in the agent's own state either.
    EXPECT_EQ(a.controller->team().entry("settings/hours"), nullptr);
    // Case data is open to agents, unlike settings, and it travels from agent to owner just as
    // well.
    kit::await(a.controller->assign("dm", "seat-a"));
    EXPECT_EQ(o.controller->caseOf("dm").assignee, "seat-a");
}

// Both devices edit the same case while neither hears the other, and then the bus delivers
// everything. Edits to different fields must all survive, and the one field both wrote must end up
// the same on both sides.
TEST_F(ControllerTest, ConcurrentEditsOnTwoDevicesConvergeAfterTheySync) {
    auto [owning, agenting] = ownerAndAgent();
    Device& o = *owning;
    Device& a = *agenting;
    ASSERT_EQ(a.controller->teamGroupId(), o.controller->teamGroupId());
    EXPECT_TRUE(a.chat->threads().isEmpty()) << "the team group stays out of the chat list";

    // Set before the first write; otherwise the edits would arrive one by one and would not be
    // concurrent.
    bus.holding = true;
    kit::await(o.controller->setLabels("t", {"vip"}));
    kit::await(o.controller->setPriority("t", CasePriority::high));
    kit::await(a.controller->setStatus("t", CaseStatus::waiting));
    kit::await(a.controller->addNote("t", "Called back"));
    kit::await(o.controller->assign("t", "seat-o"));
    kit::await(a.controller->assign("t", "seat-a"));
    bus.flush();

    // Keyed by entry in a sorted map, so the order in which a snapshot lists its entries cannot
    // make equal states look different.
    const auto byKey = [](const TeamState& state) {
        std::map<QString, QByteArray> out;
        for (const auto& e : state.snapshot())
            out[e.key] = dumpCompact(e.toJson());
        return out;
    };
    EXPECT_EQ(byKey(o.controller->team()), byKey(a.controller->team()));
    const auto* winner = o.controller->team().entry(TeamKeys::assignee("t"));
    // Which seat wins is left open; the test asks only that there is a winner and that both
    // devices name the same one.
    ASSERT_NE(winner, nullptr);
    EXPECT_EQ(o.controller->caseOf("t").assignee, a.controller->caseOf("t").assignee);
    EXPECT_EQ(o.controller->caseOf("t").status, CaseStatus::waiting);
    EXPECT_EQ(a.controller->caseOf("t").priority, CasePriority::high);
    // Read on the owner's device, though the agent wrote the note.
    EXPECT_EQ(InboxView(o.controller->team()).notes("t").size(), 1u);
}

// Two devices see the same customer message outside opening hours. Both claim the reply, the
// claims are exchanged, and after a short delay only the holder of the smaller claim sends.
TEST_F(ControllerTest, AnAwayReplyGoesOutFromExactlyOneDevice) {
    // The clock starts on Thursday 2026-01-01 at 00:00, so 4 days and 18 hours lead to this
    // moment.
    clock.advance(std::chrono::hours(24 * 4 + 18)); // Monday 2026-01-05 18:00 UTC
    auto [owning, agenting] = ownerAndAgent();
    Device& o = *owning;
    Device& a = *agenting;
    OpeningHours hours;
    // Day 1 is Monday, and the span is in minutes from midnight: 540 is 9:00 and 1020 is 17:00. At
    // 18:00, minute 1080, the business has been closed for an hour.
    hours.days = {{1, {{540, 1020}}}};
    kit::await(o.controller->setHours(hours));
    kit::await(o.controller->setAway(AutoText{true, "We open at nine"}));
    // The agent's device can only answer if the owner's settings have reached it.
    ASSERT_EQ(a.controller->team().value("settings/away")["on"], true);

    const BusinessThread dm{false, "dm", {kBusiness, kCustomerAccount}, true};
    o.chat->addThread(dm);
    a.chat->addThread(dm);
    ChatMessage m;
    // An incoming message's id is its sender's account, a slash and the id inside the payload.
    m.id = kCustomerAccount + "/m1";
    m.conversationId = "dm";
    m.sender = kCustomerAccount;
    // Both devices claim before either hears the other.
    bus.holding = true;
    o.chat->arrive(m);
    a.chat->arrive(m);
    bus.flush();
    // Long enough for the delay between claim and sending to pass, with the claims already
    // exchanged.
    clock.advance(4s);
    EXPECT_EQ(o.chat->automatic.size() + a.chat->automatic.size(), 1u);
    // Equal clocks: "seat-a" sorts before "seat-o", so the agent's claim is the smaller one.
    EXPECT_EQ(a.chat->automatic.size(), 1u);
    EXPECT_NE(o.controller->team().entry("claim/dm/welcome"), nullptr) << "the welcome is claimed";
    EXPECT_TRUE(a.controller->automaticIds().contains("auto-1")) << "its own reply is marked";

    // A new id makes this a second message and not a repeat of the first. It falls in the same
    // closed period, which has been answered, so the total stays at one.
    ChatMessage again = m;
    again.id = kCustomerAccount + "/m2";
    o.chat->arrive(again);
    a.chat->arrive(again);
    clock.advance(4s);
    EXPECT_EQ(o.chat->automatic.size() + a.chat->automatic.size(), 1u) << "same closing time";
}

// Follows the status through open, waiting and open again as customer and staff write in turn.
TEST_F(ControllerTest, CustomerMessagesReopenCasesAndOwnRepliesMoveThemToWaiting) {
    Device o(clock, &bus, "dev-o", owner, directory);
    o.start();
    o.chat->addThread({false, "dm", {kBusiness, kCustomerAccount}, true});
    ChatMessage hello;
    hello.id = kCustomerAccount + "/m1";
    hello.conversationId = "dm";
    hello.sender = kCustomerAccount;
    o.chat->arrive(hello);
    EXPECT_EQ(o.controller->caseOf("dm").status, CaseStatus::open);

    ChatMessage reply;
    // A bare id marks a message written on this very device, which is what moves the case to
    // waiting.
    reply.id = "r1";
    reply.conversationId = "dm";
    reply.sender = kBusiness;
    reply.out = true;
    o.chat->arrive(reply);
    EXPECT_EQ(o.controller->caseOf("dm").status, CaseStatus::waiting);

    ChatMessage again = hello;
    again.id = kCustomerAccount + "/m2";
    o.chat->arrive(again);
    EXPECT_EQ(o.controller->caseOf("dm").status, CaseStatus::open);

    // An echo of another device of the account carries its sender's prefix: no change.
    ChatMessage echo = reply;
    // Sent by the business as well, but from another device. The case is open at this point, so a
    // wrong move to waiting would be seen.
    echo.id = kBusiness + "/r2";
    o.chat->arrive(echo);
    EXPECT_EQ(o.controller->caseOf("dm").status, CaseStatus::open);
}

// The file is seeded with 5001 ids, one above the limit. Loading keeps them all; the limit applies
// when the list is saved.
TEST_F(ControllerTest, TheDeviceFileKeepsTheNewest5000AutomaticIds) {
    Device o(clock, nullptr, "dev-o", owner, directory);
    QStringList ids;
    for (int i = 0; i < 5001; ++i)
        ids << QStringLiteral("auto-%1").arg(i);
    Json file = Json::object();
    file["automatic"] = Json::array();
    for (const auto& id : ids)
        file["automatic"].push_back(id);
    // Put in the vault before start(), which reads it.
    o.vault->files.insert("device", dumpCompact(file));
    o.start();
    // The id as the controller keeps it: the sender's account, a slash and the payload's own id.
    EXPECT_EQ(o.controller->automaticIds().size(), 5001);
    // An automatic reply from another device of the account is marked at once and saved.
    const QString own = kBusiness + "/own";
    Bytes automatic = R"({"v":1,"type":"text","id":"own","text":"Closed","auto":true})";
    o.controller->onPayload("dm", kBusiness, "dev-o2", automatic);
    // The mark and the file are awaited separately, as the save may come after the mark.
    ASSERT_TRUE(kit::eventually([&] { return o.controller->automaticIds().contains(own); }));
    ASSERT_TRUE(kit::eventually([&] {
        const auto saved = Json::parse(o.vault->files.value("device").toStdString());
        return saved["automatic"].size() == 5000 && saved["automatic"].back() == own.toStdString();
    }));
    const auto saved = Json::parse(o.vault->files.value("device").toStdString());
    // 5001 loaded and one new make 5002; keeping the last 5000 drops auto-0 and auto-1, so auto-2
    // is now the oldest.
    EXPECT_EQ(saved["automatic"].front(), "auto-2") << "the two oldest dropped";
}

// Seen from a customer's device. Both senders claim the automatic mark, and the controller asks
// the server about each sender before it believes the claim.
TEST_F(ControllerTest, AnAutomaticMarkIsBelievedOnlyFromABusiness) {
    Device c(clock, nullptr, "phone", std::nullopt, directory, kCustomerAccount);
    c.api->onReach = [](const QString& account) {
        return account == kBusiness ? BusinessReach{QStringLiteral("Bakery")} : BusinessReach{};
    };
    c.start();
    const Bytes fromBusiness = R"({"v":1,"type":"text","id":"a1","text":"Closed","auto":true})";
    const Bytes fromPerson = R"({"v":1,"type":"text","id":"p1","text":"Closed","auto":true})";
    // Not consumed: an automatic reply is still a message to show, and the mark is noted on the
    // side.
    EXPECT_FALSE(c.chat->deliver("dm", kBusiness, "dev-o", fromBusiness));
    EXPECT_FALSE(c.chat->deliver("dm2", "someone", "dev", fromPerson));
    // One lookup for each sender. Waiting for both keeps the check on the forged message from
    // passing merely because its sender had not been asked about yet.
    kit::eventually([&] { return c.api->calls["reach"] == 2; });
    ChatMessage m;
    m.id = kBusiness + "/a1";
    ChatMessage forged;
    forged.id = "someone/p1";
    EXPECT_TRUE(kit::eventually([&] { return c.controller->isAutomatic(m); }));
    EXPECT_FALSE(c.controller->isAutomatic(forged));
    // Cached: a second mark from the business asks nothing more.
    const Bytes second = R"({"v":1,"type":"text","id":"a2","text":"Closed","auto":true})";
    c.chat->deliver("dm", kBusiness, "dev-o", second);
    // Still two, because the answer about the business is kept.
    EXPECT_EQ(c.api->calls["reach"], 2);
}

// Counts requests: none for the own account, one for two overlapping lookups of the same account,
// and another once the kept answer has grown old.
TEST_F(ControllerTest, ReachLookupsShareOneRequestAndNeverAskForTheOwnAccount) {
    Device c(clock, nullptr, "phone", std::nullopt, directory, kCustomerAccount);
    c.start();
    EXPECT_EQ(kit::await(c.controller->reachOf(kCustomerAccount)), std::nullopt);
    EXPECT_EQ(c.api->calls["reach"], 0);
    auto first = c.controller->reachOf(kBusiness);
    // Started before the first is awaited, so both are under way without a second request.
    auto second = c.controller->reachOf(kBusiness);
    kit::await(std::move(first));
    kit::await(std::move(second));
    EXPECT_EQ(c.api->calls["reach"], 1);
    // A kept answer lasts 600 s; at exactly that age it is no longer used.
    clock.advance(600s);
    kit::await(c.controller->reachOf(kBusiness));
    EXPECT_EQ(c.api->calls["reach"], 2) << "asked again after its life";
}

} // namespace

namespace {

// The hub is one object for the whole program, and a watch repeats the changes of whichever
// controller is current. The count goes to 1 with the first controller, 2 with its change and 3
// with the switch; the old controller's later change adds nothing.
TEST_F(ControllerTest, TheHubClearsOnlyItsOwnControllerAndTheWatchFollowsIt) {
    Device first(clock, nullptr, "dev-1", std::nullopt, directory);
    Device second(clock, nullptr, "dev-2", std::nullopt, directory);
    auto& hub = BusinessHub::instance();
    BusinessWatch watch;
    int seen = 0;
    QObject::connect(&watch, &BusinessWatch::changed, [&] { ++seen; });
    hub.setCurrent(first.controller.get());
    EXPECT_EQ(seen, 1);
    first.controller->useSeats(SeatList{});
    EXPECT_EQ(seen, 2) << "the current controller's changes come through";
    hub.setCurrent(second.controller.get());
    first.controller->useSeats(SeatList{});
    EXPECT_EQ(seen, 3) << "the old controller no longer does";
    // Does nothing, as another controller has taken its place; a late goodbye must not clear the
    // newer one.
    hub.clearIf(first.controller.get());
    EXPECT_EQ(hub.current(), second.controller.get());
    // Also leaves the shared hub empty before the controllers are destroyed, so it keeps no
    // pointer to them.
    hub.clearIf(second.controller.get());
    EXPECT_EQ(hub.current(), nullptr);
    EXPECT_EQ(watch.current(), nullptr);
}

} // namespace

namespace {

// A chat run the runner only passes through.
class NoChatRun final : public ChatRun {
public:
    void background() override {}
    void foreground() override {}
    // Finishes at once, so a caller that awaits it is not held up.
    QCoro::Task<void> stop(bool, bool) override { co_return; }
    std::optional<QString> ownName() const override { return std::nullopt; }
};

// Services change while the first controller is still being made. The late result must be thrown
// away and not published for a moment either, which the count of hub changes would show.
TEST_F(ControllerTest, ARunnerPublishesOnlyTheControllerOfItsLatestServices) {
    // These pointers turn null when the runner disposes of a controller, so the test can look at
    // one that is gone.
    std::vector<QPointer<BusinessController>> made;
    BusinessRunner runner(
        [&](ChatRun&, BusinessRunner::OnRemoved onRemoved)
            -> QCoro::Task<std::unique_ptr<BusinessController>> {
            // Making takes a while (the directory's load, say); new services may come meanwhile.
            auto waiting = clock.sleep(1s);
            co_await waiting;
            auto controller = std::make_unique<BusinessController>(
                std::make_unique<FakeBusinessApi>(),
                std::make_unique<FakeBusinessChat>(kBusiness, "dev-r"), directory,
                std::move(onRemoved), "slot-r", std::make_unique<MemoryVault>(), clock, clock);
            made.push_back(controller.get());
            co_return controller;
        },
        []() -> QCoro::Task<void> { co_return; });
    int published = 0;
    const auto counting = QObject::connect(&BusinessHub::instance(), &BusinessHub::currentChanged,
                                           [&] { ++published; });
    NoChatRun first, second;
    runner.setServices(&first);
    runner.setServices(&second);
    // The same services again start no further making: two controllers are made, not three.
    runner.setServices(&second);
    // Both makers wake here, the outdated one included.
    clock.advance(1s);
    // The hub outlives this test and the lambda refers to a local, so the connection must not
    // stay.
    QObject::disconnect(counting);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0].isNull()) << "the late one is disposed";
    EXPECT_EQ(runner.controller(), made[1].data());
    EXPECT_EQ(BusinessHub::instance().current(), made[1].data());
    EXPECT_EQ(published, 1);
}

// The server refuses at once, so the runner shows the removal dialog. The account's end waits for
// the dialog to be closed, and a second close must not end it again.
TEST_F(ControllerTest, TheRemovalDialogWaitsForItsCloseBeforeTheAccountEnds) {
    int ended = 0;
    BusinessRunner runner(
        [&](ChatRun&, BusinessRunner::OnRemoved onRemoved)
            -> QCoro::Task<std::unique_ptr<BusinessController>> {
            auto api = std::make_unique<FakeBusinessApi>();
            api->onMe = []() -> std::optional<BusinessInfo> {
                // This error ends the account without trying a refresh first, which is why the
                // controller is built without a refresh callback.
                throw ApiError(401, QStringLiteral("invalid_refresh"));
            };
            co_return std::make_unique<BusinessController>(
                std::move(api), std::make_unique<FakeBusinessChat>(kBusiness, "dev-r"), directory,
                std::move(onRemoved), "slot-r", std::make_unique<MemoryVault>(), clock, clock);
        },
        [&]() -> QCoro::Task<void> {
            ++ended;
            co_return;
        });
    // Gives the dialog its name; the server's refusal carries none.
    kit::await(directory.set("slot-r", owner));
    NoChatRun services;
    runner.setServices(&services);
    ASSERT_TRUE(kit::eventually([&] { return runner.removedShowing(); }));
    EXPECT_EQ(runner.removedName(), "Bakery");
    EXPECT_EQ(runner.removedTitle(), "You were removed from Bakery");
    EXPECT_EQ(runner.okText(), "OK");
    // The dialog is up and the account has not ended yet.
    EXPECT_EQ(ended, 0);
    runner.removedClosed();
    ASSERT_TRUE(kit::eventually([&] { return ended == 1; }));
    EXPECT_FALSE(runner.removedShowing());
    runner.removedClosed();
    EXPECT_EQ(ended, 1);
    // The hub and the runner still agree on the current controller once the account has ended.
    EXPECT_EQ(BusinessHub::instance().current(), runner.controller());
}

} // namespace
