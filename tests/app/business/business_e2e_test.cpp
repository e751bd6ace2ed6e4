// A business over the local server with real engines and real MLS: the hidden team group, edits
// on two seats that meet, the road of a customer's case, and a removed seat that loses access.
#include "api/api_error.h"
#include "api/identity_api.h"
#include "business/audit_screen.h"
#include "business/business_controller.h"
#include "business/business_hub.h"
#include "business/case_panel.h"
#include "business/customer_view.h"
#include "business/inbox_screens.h"
#include "business/join_business.h"
#include "business/seats_screen.h"
#include "business_world.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "contacts/open_chat_with.h"
#include "device/device_key.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/fake_secure_values.h"
#include "kit/recording_proxy.h"
#include "platform/clock.h"
#include "scanner/frame_source.h"
#include "session/identity_device.h"
#include "session/session_manager.h"
#include "storage/secure_session_store.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using businesstest::BusinessDevice;
using kit::ChatDevice;

std::map<std::string, std::string> entriesByKey(const TeamState& team) {
    std::map<std::string, std::string> out;
    for (const TeamEntry& e : team.snapshot())
        out[e.key.toStdString()] = e.toJson().dump();
    return out;
}

bool anyMessage(ChatDevice& d, const QString& conversation) {
    return !d.chat().messages(conversation).isEmpty();
}

class BusinessE2E : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    std::unique_ptr<businesstest::BusinessWorld> biz;
    QString business, customer, ownerSeat, agentSeat;
    ChatDevice* o = nullptr;
    ChatDevice* a = nullptr;
    ChatDevice* c = nullptr;
    BusinessDevice* ob = nullptr;
    BusinessDevice* ab = nullptr;
    BusinessDevice* cb = nullptr;
    QString group;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        business = world->account(QStringLiteral("bakery_e2e"));
        customer = world->account(QStringLiteral("carol_e2e"));
        o = &world->device(business, QStringLiteral("O"));
        a = &world->device(business, QStringLiteral("A"));
        c = &world->device(customer, QStringLiteral("C"));
        biz = std::make_unique<businesstest::BusinessWorld>(*world);
        ownerSeat = biz->makeBusiness(business, QStringLiteral("Bakery"), *o);
        agentSeat = biz->addSeat(business, QStringLiteral("Aga"), QStringLiteral("agent"), *a);
        ob = &biz->business(*o);
        ab = &biz->business(*a);
        cb = &biz->business(*c);
        // The agent first, so that its hook is in place when the owner's team group arrives.
        biz->start(*ab);
        biz->start(*ob);
        biz->start(*cb);
        ASSERT_TRUE(ob->controller->teamGroupId());
        group = *ob->controller->teamGroupId();
        world->sync({a, o, a});
    }

    // Everything sent so far reaches both business devices, twice round for the answers.
    void syncTeam() { world->sync({o, a, o, a}); }
};

TEST_F(BusinessE2E, TheTeamGroupIsHiddenAndConcurrentEditsMeet) {
    ASSERT_EQ(ab->controller->teamGroupId(), group);
    for (ChatDevice* d : {o, a}) {
        EXPECT_TRUE(d->chat().hidden.contains(group)) << d->name.toStdString();
        for (const ChatThread& t : d->chat().threads())
            EXPECT_NE(t.conversation.id, group) << d->name.toStdString();
        EXPECT_FALSE(anyMessage(*d, group)) << "team messages are no chat messages";
    }
    EXPECT_EQ(ob->controller->business()->role, SeatRole::owner);
    EXPECT_EQ(ab->controller->business()->role, SeatRole::agent);

    const QString t = world->direct(*c, business).id;
    kit::await(ob->controller->setLabels(t, {QStringLiteral("cake")}));
    kit::await(ob->controller->setPriority(t, CasePriority::high));
    kit::await(ob->controller->assign(t, ownerSeat));
    kit::await(ab->controller->setStatus(t, CaseStatus::waiting));
    kit::await(ab->controller->addNote(t, QStringLiteral("called back")));
    kit::await(ab->controller->assign(t, agentSeat));
    const TeamEntry byOwner = *ob->controller->team().entry(TeamKeys::assignee(t));
    const TeamEntry byAgent = *ab->controller->team().entry(TeamKeys::assignee(t));
    const QString winner = byOwner.stamp < byAgent.stamp ? agentSeat : ownerSeat;

    syncTeam();
    EXPECT_EQ(entriesByKey(ob->controller->team()), entriesByKey(ab->controller->team()));
    for (BusinessDevice* b : {ob, ab}) {
        const CaseInfo info = b->controller->caseOf(t);
        EXPECT_EQ(info.assignee, winner);
        EXPECT_EQ(info.labels, QStringList{QStringLiteral("cake")});
        EXPECT_EQ(info.priority, CasePriority::high);
        EXPECT_EQ(info.status, CaseStatus::waiting);
    }
    for (ChatDevice* d : {o, a})
        EXPECT_FALSE(anyMessage(*d, group));
}

TEST_F(BusinessE2E, ACaseOpensWaitsAndOpensAgainWithTheCustomer) {
    const QString t = world->direct(*c, business).id;
    kit::await(c->chat().sendText(t, QStringLiteral("Are you open on Saturday?")));
    world->sync({o, a});
    for (BusinessDevice* b : {ob, ab})
        EXPECT_EQ(b->controller->caseOf(t).status, CaseStatus::open);

    kit::await(ab->controller->assign(t, agentSeat));
    kit::await(ab->controller->setStatus(t, CaseStatus::waiting));
    syncTeam();
    EXPECT_EQ(ob->controller->caseOf(t).status, CaseStatus::waiting);
    EXPECT_EQ(ob->controller->caseOf(t).assignee, agentSeat);

    kit::await(c->chat().sendText(t, QStringLiteral("Hello?")));
    world->sync({o, a});
    syncTeam();
    for (BusinessDevice* b : {ob, ab})
        EXPECT_EQ(b->controller->caseOf(t).status, CaseStatus::open);

    // The agent's answer from the agent's device moves the case to waiting, although the
    // customer's chat was a request until then; its echo on the owner's device changes nothing
    // more there.
    kit::await(a->chat().sendText(t, QStringLiteral("Yes, 8 to 2.")));
    // The agent's device marks the case in the background of the chat's change.
    EXPECT_TRUE(
        kit::eventually([&] { return ab->controller->caseOf(t).status == CaseStatus::waiting; }));
    syncTeam();
    const auto before = entriesByKey(ob->controller->team());
    EXPECT_EQ(ob->controller->caseOf(t).status, CaseStatus::waiting);
    EXPECT_EQ(ab->controller->caseOf(t).status, CaseStatus::waiting);
    world->sync({o});
    EXPECT_EQ(entriesByKey(ob->controller->team()), before);
}

QList<ChatMessage> received(ChatDevice& d, const QString& conversation) {
    QList<ChatMessage> out;
    for (const ChatMessage& m : d.chat().messages(conversation))
        if (!m.out && !m.system)
            out << m;
    return out;
}

// Both business devices claim the away reply of a closed business inside the reply delay; one
// sends it, the customer's side marks it once it knows the sender is a business, and a second
// message while still closed gets nothing more. The world's clocks stand on a Thursday at
// midnight UTC, outside Monday's 9 to 17.
TEST_F(BusinessE2E, AnAwayReplyReachesTheCustomerExactlyOnce) {
    OpeningHours hours;
    hours.days.push_back(OpeningHours::Day{1, {OpeningHours::Range{9 * 60, 17 * 60}}});
    kit::await(ob->controller->setHours(hours));
    kit::await(ob->controller->setAway(AutoText{true, QStringLiteral("We open on Monday.")}));
    syncTeam();
    ASSERT_FALSE(hours.isOpen(o->clock.now()));

    const QString t = world->direct(*c, business).id;
    kit::await(c->chat().sendText(t, QStringLiteral("Are you open?")));
    world->sync({o, a});
    // Each device has claimed and waits out the reply delay before it looks who won.
    const auto waiting = [](ChatDevice& d) {
        const auto delays = d.clock.pendingDelays();
        return std::find(delays.begin(), delays.end(), 4s) != delays.end();
    };
    ASSERT_TRUE(kit::eventually([&] { return waiting(*o) && waiting(*a); }));
    syncTeam();
    world->advance(4s);
    ASSERT_TRUE(kit::eventually([&] {
        world->sync({c});
        return !received(*c, t).isEmpty();
    })) << "no away reply came";
    syncTeam();
    world->sync({c});
    const QList<ChatMessage> replies = received(*c, t);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].text, QStringLiteral("We open on Monday."));
    EXPECT_TRUE(kit::eventually([&] { return cb->controller->isAutomatic(replies[0]); }));

    kit::await(c->chat().sendText(t, QStringLiteral("Hello?")));
    world->sync({o, a});
    syncTeam();
    world->advance(5s);
    syncTeam();
    world->sync({c});
    EXPECT_EQ(received(*c, t).size(), 1) << "a second away reply in the same closing";
    bool claimed = false;
    for (const TeamEntry& e : ob->controller->team().snapshot())
        claimed =
            claimed || e.key.startsWith(QStringLiteral("claim/") + t + QStringLiteral("/away"));
    EXPECT_TRUE(claimed);
}

// The refusal a call ends in, as (status, code); (-1, "") when it succeeds.
template <typename T> std::pair<int, std::string> refusalOf(QCoro::Task<T> task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& e) {
        return {e.status(), e.error().toStdString()};
    }
    return {-1, ""};
}

// Faults on the way to the server end nothing, and refusals keep their codes.
TEST_F(BusinessE2E, ServerFaultsEndNothingAndRefusalsKeepTheirCodes) {
    ASSERT_TRUE(world->server.fault({{"route", "GET /v1/me/device-removals"},
                                     {"times", 1},
                                     {"status", 401},
                                     {"body", {{"error", "unauthorized"}}}}));
    kit::await(ob->controller->reconcileRemovals());
    EXPECT_EQ(ob->refreshes, 1);
    EXPECT_FALSE(ob->controller->ended());
    EXPECT_TRUE(ob->removedNames.isEmpty());

    ASSERT_TRUE(
        world->server.fault({{"route", "GET /v1/business/seats"}, {"times", 1}, {"status", 500}}));
    const auto before = ob->controller->seats();
    kit::await(ob->controller->refreshSeats());
    EXPECT_EQ(ob->controller->seats().has_value(), before.has_value());
    EXPECT_FALSE(ob->controller->ended());

    EXPECT_EQ(refusalOf(ab->controller->api().addSeat(QStringLiteral("X"), SeatRole::agent)),
              std::make_pair(403, std::string("not_seat_admin")));
    EXPECT_EQ(refusalOf(ob->controller->api().claimSeatLink(
                  QStringLiteral("PC"), Bytes(32, 'k'),
                  QStringLiteral("00000000-0000-4000-8000-000000000000"), QStringLiteral("linux"),
                  QStringLiteral("secret"))),
              std::make_pair(410, std::string("link_expired")));
    // A customer is no seat: the seat list is not found.
    EXPECT_EQ(refusalOf(cb->controller->api().seats()),
              std::make_pair(404, std::string("not_found")));
}

// A customer's payload dressed as a team message is swallowed on the business side and changes
// no team state there.
TEST_F(BusinessE2E, ACustomerCannotWriteTheTeamState) {
    const QString t = world->direct(*c, business).id;
    syncTeam();
    const auto before = entriesByKey(ob->controller->team());
    const nlohmann::ordered_json forged = {
        {"v", 1},
        {"type", "bteam"},
        {"op", "set"},
        {"items", {{{"k", "settings/away"}, {"c", 99}, {"s", "x"}, {"d", "y"}, {"v", "hi"}}}}};
    const QByteArray bytes = QByteArray::fromStdString(forged.dump());
    kit::await(c->chat().sendControl(t, bytes));
    world->sync({o, a});
    EXPECT_EQ(entriesByKey(ob->controller->team()), before);
    EXPECT_FALSE(anyMessage(*o, t)) << "the forged payload reached the chat";
}

TEST_F(BusinessE2E, ARemovedSeatLosesAccessAndItsDeviceEndsTheAccountOnce) {
    kit::await(ob->controller->addNote(QStringLiteral("t1"), QStringLiteral("before")));
    syncTeam();
    ASSERT_EQ(entriesByKey(ab->controller->team()), entriesByKey(ob->controller->team()));

    const QStringList removed = kit::await(ob->controller->api().removeSeat(agentSeat));
    EXPECT_EQ(removed, QStringList{a->deviceId()});
    world->proxy.clearRequests();
    kit::await(ob->controller->reconcileRemovals());
    const auto commits = world->postsBy(*o, QStringLiteral("commit"));
    EXPECT_GE(commits.size(), 1);
    world->proxy.clearRequests();
    kit::await(ob->controller->reconcileRemovals());
    EXPECT_TRUE(world->postsBy(*o, QStringLiteral("commit")).isEmpty()) << "a second tick acts";

    // What the owner writes now is sealed for the owner's devices only.
    const auto teamBefore = entriesByKey(ab->controller->team());
    kit::await(ob->controller->addNote(QStringLiteral("t1"), QStringLiteral("after")));
    EXPECT_EQ(entriesByKey(ab->controller->team()), teamBefore);

    // Every request of the removed device is refused; one forced refresh, then the end.
    kit::await(ab->controller->refreshSeats());
    EXPECT_EQ(ab->refreshes, 1);
    EXPECT_EQ(ab->removedNames, QStringList{QStringLiteral("Bakery")});
    EXPECT_TRUE(ab->controller->ended());
    EXPECT_FALSE(kit::await(ab->vault->load(QStringLiteral("team"))));
    kit::await(ab->controller->reconcileRemovals());
    EXPECT_EQ(ab->removedNames.size(), 1) << "the account ends once";
    EXPECT_EQ(ob->removedNames.size(), 0);
}

// A second device of the owner joins through a seat link: the claim gives the enrolment token,
// the owner's reconcile adds the device to the team group, and its hello brings it everything,
// deleted notes included. The link is used up, and the full seat takes no third device.
TEST_F(BusinessE2E, ALaterOwnerDeviceJoinsThroughASeatLinkAndCatchesUp) {
    const QString t = QStringLiteral("t-later");
    kit::await(ob->controller->addNote(t, QStringLiteral("kept")));
    kit::await(ob->controller->addNote(t, QStringLiteral("gone")));
    std::vector<InternalNote> notes = InboxView(ob->controller->team()).notes(t);
    ASSERT_EQ(notes.size(), 2u);
    const auto gone = std::find_if(notes.begin(), notes.end(), [](const InternalNote& n) {
        return n.text == QStringLiteral("gone");
    });
    ASSERT_NE(gone, notes.end());
    kit::await(ob->controller->deleteNote(t, gone->id));
    const QString goneKey = TeamKeys::note(t, gone->id);
    ASSERT_TRUE(ob->controller->team().entry(goneKey));

    const SeatLink link = kit::await(ob->controller->api().createSeatLink(ownerSeat));
    const std::optional<SeatCode> code = parseSeatCode(link.code);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->linkId, link.linkId);
    HttpBusinessApi claimer(
        world->proxy.url(), world->proxy.url(),
        []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        world->systemTimers);
    ChatDevice& o2 = world->device(business, QStringLiteral("O2"), [&](const Bytes& key) {
        const Bytes digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
        const SeatClaim claim =
            kit::await(claimer.claimSeatLink(QStringLiteral("Second till"), digest, code->linkId,
                                             QStringLiteral("linux"), code->secret));
        EXPECT_EQ(claim.accountId, business);
        return claim.enrollmentToken;
    });

    kit::await(o->chat().reconcileDevices());
    world->sync({&o2});
    BusinessDevice& o2b = biz->business(o2);
    biz->start(o2b);
    ASSERT_TRUE(o2b.controller->business());
    EXPECT_EQ(o2b.controller->business()->seatId, ownerSeat);
    EXPECT_EQ(o2b.controller->business()->role, SeatRole::owner);
    EXPECT_EQ(o2b.controller->teamGroupId(), group) << "the later owner made a group of its own";
    // The hello and the snapshot that answers it go out in the background of their triggers.
    EXPECT_TRUE(kit::eventually([&] {
        world->sync({o, &o2});
        return entriesByKey(o2b.controller->team()) == entriesByKey(ob->controller->team());
    }));
    const TeamEntry* tomb = o2b.controller->team().entry(goneKey);
    ASSERT_TRUE(tomb) << "the deleted note did not travel";
    EXPECT_TRUE(tomb->deleted());
    ASSERT_EQ(InboxView(o2b.controller->team()).notes(t).size(), 1u);

    const auto claimAgain = [&](const QString& id, const QString& secret) {
        return refusalOf(claimer.claimSeatLink(QStringLiteral("Third"), Bytes(32, 'k'), id,
                                               QStringLiteral("linux"), secret));
    };
    EXPECT_EQ(claimAgain(code->linkId, code->secret),
              std::make_pair(410, std::string("link_expired")));
    EXPECT_EQ(refusalOf(ob->controller->api().createSeatLink(ownerSeat)),
              std::make_pair(409, std::string("seat_full")));
}

// An admin's device whose seat list fails at first: the owner's saved reply waits parked until a
// later refresh of the list succeeds. A restart whose "me" is lost runs on the remembered seat,
// and an admin may not change the owner's seat.
TEST_F(BusinessE2E, ParkedRepliesWaitForTheSeatListAndALostMeKeepsTheRememberedSeat) {
    kit::await(ob->controller->saveReply(std::nullopt, QStringLiteral("Hours"),
                                         QStringLiteral("8 to 2.")));
    kit::await(ob->controller->setStatus(QStringLiteral("t1"), CaseStatus::closed));
    ChatDevice& d = world->device(business, QStringLiteral("Ad"));
    biz->addSeat(business, QStringLiteral("Adi"), QStringLiteral("admin"), d);
    kit::await(o->chat().reconcileDevices());
    world->sync({&d});
    ASSERT_TRUE(
        world->server.fault({{"route", "GET /v1/business/seats"}, {"times", 1}, {"status", 500}}));
    BusinessDevice& db = biz->business(d);
    biz->start(db);
    ASSERT_TRUE(db.controller->business());
    EXPECT_EQ(db.controller->business()->role, SeatRole::admin);
    EXPECT_FALSE(db.controller->seats());
    // The case entry arrives with the same snapshot as the reply and passes at once.
    ASSERT_TRUE(kit::eventually([&] {
        world->sync({o, &d});
        return db.controller->caseOf(QStringLiteral("t1")).status == CaseStatus::closed;
    }));
    EXPECT_TRUE(InboxView(db.controller->team()).savedReplies().empty())
        << "a reply entry passed before any seat list";
    kit::await(db.controller->refreshSeats());
    ASSERT_TRUE(db.controller->seats());
    // The filter runs over the parked entries in the background of the new list.
    EXPECT_TRUE(
        kit::eventually([&] { return !InboxView(db.controller->team()).savedReplies().empty(); }));
    const auto replies = InboxView(db.controller->team()).savedReplies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].title, QStringLiteral("Hours"));

    EXPECT_EQ(
        refusalOf(db.controller->api().changeSeat(ownerSeat, QStringLiteral("Boss"), std::nullopt)),
        std::make_pair(403, std::string("owner_only")));

    // The owner's device starts again while "me" gets no answer (Qt resends a dropped request
    // once, so two drops).
    const BusinessInfo remembered = *ob->controller->business();
    ob->controller->dispose();
    ob->controller.reset();
    ASSERT_TRUE(world->server.fault({{"route", "GET /v1/me"}, {"times", 2}, {"drop", true}}));
    BusinessDevice& again = biz->business(*o);
    kit::await(again.controller->start(), std::chrono::seconds(30));
    ASSERT_TRUE(again.controller->business());
    EXPECT_EQ(*again.controller->business(), remembered);
    EXPECT_FALSE(again.controller->ended());
    EXPECT_TRUE(again.removedNames.isEmpty());
}

} // namespace

// Through the app's own client, nothing of another business is reachable: its seat, its device
// and its seat link answer as if they did not exist, and they stay as they were.
TEST_F(BusinessE2E, AnotherBusinessIsOutOfReachThroughTheClient) {
    const QString rival = world->account(QStringLiteral("rival_e2e"));
    ChatDevice& r = world->device(rival, QStringLiteral("R"));
    const QString rivalSeat = biz->makeBusiness(rival, QStringLiteral("Rival"), r);
    BusinessDevice& rb = biz->business(r);
    biz->start(rb);
    const SeatLink rivalLink = kit::await(rb.controller->api().createSeatLink(rivalSeat));

    BusinessApi& api = ob->controller->api();
    const std::pair<int, std::string> notFound{404, "not_found"};
    EXPECT_EQ(refusalOf(api.changeSeat(rivalSeat, QStringLiteral("mine"), std::nullopt)), notFound);
    EXPECT_EQ(refusalOf(api.removeSeat(rivalSeat)), notFound);
    EXPECT_EQ(refusalOf(api.removeSeatDevice(rivalSeat, r.deviceId())), notFound);
    EXPECT_EQ(refusalOf(api.removeSeatDevice(agentSeat, r.deviceId())), notFound)
        << "a foreign device on one's own seat";
    EXPECT_EQ(refusalOf(api.createSeatLink(rivalSeat)), notFound);

    // The rival's seat list is untouched, and its link still claims its own seat.
    const SeatList rivalSeats = kit::await(rb.controller->api().seats());
    ASSERT_EQ(rivalSeats.seats.size(), 1);
    EXPECT_EQ(rivalSeats.seats.front().id, rivalSeat);
    const std::optional<SeatCode> code = parseSeatCode(rivalLink.code);
    ASSERT_TRUE(code);
    HttpBusinessApi claimer(
        world->proxy.url(), world->proxy.url(),
        []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        world->systemTimers);
    const SeatClaim claim =
        kit::await(claimer.claimSeatLink(QStringLiteral("Rival till"), Bytes(32, 'r'), code->linkId,
                                         QStringLiteral("linux"), code->secret));
    EXPECT_EQ(claim.accountId, rival);

    // A customer is on no seat: "me" names no business.
    EXPECT_FALSE(kit::await(cb->controller->api().me()).has_value());
}

namespace {

// Makes a device's controller the one the screens read while it lives.
struct ShownBusiness {
    explicit ShownBusiness(BusinessController& c)
        : controller(&c) {
        BusinessHub::instance().setCurrent(controller);
    }
    ~ShownBusiness() { BusinessHub::instance().clearIf(controller); }
    BusinessController* controller;
};

QStringList inboxRows(const BusinessInboxModel& inbox) {
    QStringList out;
    for (const CaseListModel::Row& row : inbox.caseList().rows())
        out << row.id;
    return out;
}

// The owner's entry counts the customer's open case; the agent's case strip sets it waiting,
// and after the team's sync the owner's inbox lists it under Waiting, no longer under Open.
TEST_F(BusinessE2E, TheAgentsCaseStripMovesTheCaseInTheOwnersInbox) {
    // A known customer: a stranger's first chat is a request, which the inbox leaves out.
    world->befriend(*o, *c);
    const QString t = world->direct(*c, business).id;
    kit::await(c->chat().sendText(t, QStringLiteral("Do you bake rye bread?")));
    world->sync({o, a});
    syncTeam();

    LiveChatScreenEngine owners(o->chat());
    std::optional<ShownBusiness> shown;
    shown.emplace(*ob->controller);
    BusinessInboxEntryModel entry(BuildContext{}, [] {});
    BusinessInboxModel inbox(std::make_unique<ScreenCaseChat>(owners), BuildContext{},
                             [](const QString&) {});
    EXPECT_TRUE(entry.shown());
    EXPECT_EQ(entry.title(), QStringLiteral("Customer inbox · 1 open"));
    EXPECT_EQ(inboxRows(inbox), QStringList{t});
    ASSERT_EQ(inbox.caseList().rows().size(), 1u);
    EXPECT_EQ(inbox.caseList().rows()[0].subtitle,
              QStringLiteral("Do you bake rye bread?\nUnassigned"));

    shown.emplace(*ab->controller);
    CasePanelModel strip(t, BuildContext{});
    ASSERT_TRUE(strip.shown()) << "no case strip in the customer's chat on the agent's device";
    strip.choose(QStringLiteral("case-status"), QStringLiteral("waiting"));
    // The strip's write goes out in the background: sync until the owner's device has it.
    EXPECT_TRUE(kit::eventually(
        [&] {
            syncTeam();
            return ob->controller->caseOf(t).status == CaseStatus::waiting;
        },
        30s))
        << "the agent's change never reached the owner";

    shown.emplace(*ob->controller);
    EXPECT_TRUE(kit::eventually([&] { return inboxRows(inbox).isEmpty(); }))
        << "the case stayed under Open";
    EXPECT_EQ(entry.title(), QStringLiteral("Customer inbox"));
    inbox.setTab(int(InboxTab::waiting));
    EXPECT_EQ(inboxRows(inbox), QStringList{t});
    EXPECT_TRUE(strip.snack().isEmpty());
}

// The customer's chat with the business: the badge and, before the first message, the notice;
// the staff count is the business's devices in the chat's group.
TEST_F(BusinessE2E, TheCustomerSeesTheBadgeTheNoticeAndTheStaffDevices) {
    const QString t = world->direct(*c, business).id;
    ShownBusiness shown(*cb->controller);
    CustomerMarksModel marks(t, BuildContext{});
    ASSERT_TRUE(kit::eventually([&] { return marks.badgeShown(); }, 30s));
    EXPECT_EQ(marks.businessName(), QStringLiteral("Bakery"));
    EXPECT_TRUE(marks.noticeShown());
    marks.countStaff();
    EXPECT_TRUE(kit::eventually([&] { return !marks.staffCount().isEmpty(); }, 30s));
    EXPECT_EQ(marks.staffCount(),
              QStringLiteral("2 staff devices can read and reply in this chat."));

    kit::await(c->chat().sendText(t, QStringLiteral("Hello!")));
    EXPECT_TRUE(kit::eventually([&] { return !marks.noticeShown(); }, 30s));
    EXPECT_TRUE(marks.badgeShown());
}

// A business may not start a chat with someone who never wrote to it: the chat list says why.
TEST_F(BusinessE2E, ABusinessOpeningAChatWithAStrangerIsToldWhy) {
    const QString stranger = world->account(QStringLiteral("stranger_e2e"));
    world->device(stranger, QStringLiteral("S"));
    LiveChatScreenEngine owners(o->chat());
    struct NoWhere : ChatOpener {
        void showConversation(const QString&, bool) override { ++shown; }
        int shown = 0;
    } opener;
    const OpenOutcome outcome =
        kit::await(openChatWith(owners, opener, QStringLiteral("en"), stranger));
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.error, QStringLiteral("A business can only write to people who wrote to it "
                                            "first or have it in their contacts."));
    EXPECT_EQ(opener.shown, 0);
}

QStringList seatIds(const SeatsScreenModel& page) {
    QStringList out;
    for (const QVariant& seat : page.seats())
        out << seat.toMap().value(QStringLiteral("id")).toString();
    return out;
}

// The owner's seats page removes the agent's seat: its devices leave the team group at once, and
// the agent's device ends the account with its next refused request.
TEST_F(BusinessE2E, TheOwnerRemovesTheAgentsSeatThroughTheSeatsPage) {
    kit::await(ob->controller->addNote(QStringLiteral("t1"), QStringLiteral("before")));
    syncTeam();
    ShownBusiness shown(*ob->controller);
    SystemClock clock;
    SeatsScreenModel page(BuildContext{}, clock, world->systemTimers);
    ASSERT_TRUE(kit::eventually([&] { return page.hasList(); }, 30s));
    EXPECT_TRUE(seatIds(page).contains(agentSeat));
    EXPECT_TRUE(page.manage());

    world->proxy.clearRequests();
    page.removeSeat(agentSeat);
    ASSERT_TRUE(kit::eventually([&] { return !page.busy(); }, 30s));
    EXPECT_TRUE(page.snack().isEmpty()) << page.snack().toStdString();
    EXPECT_EQ(seatIds(page), QStringList{ownerSeat});
    EXPECT_GE(world->postsBy(*o, QStringLiteral("commit")).size(), 1)
        << "the removed device stayed in the team group";

    kit::await(ab->controller->refreshSeats());
    EXPECT_TRUE(ab->controller->ended());
    EXPECT_EQ(ab->removedNames, QStringList{QStringLiteral("Bakery")});
    EXPECT_FALSE(kit::await(ab->vault->load(QStringLiteral("team")))) << "the slot kept its team";
}

// The seat screens' failures through the server's rules: each shows its own text and leaves the
// screen usable.
TEST_F(BusinessE2E, SeatScreenFaultsShowTheirTexts) {
    ShownBusiness shown(*ob->controller);
    SystemClock clock;
    const auto rule = [&](const char* route, int status, const char* code) {
        return world->server.fault(
            {{"route", route}, {"times", 1}, {"status", status}, {"body", {{"error", code}}}});
    };

    ASSERT_TRUE(rule("POST /v1/business/seats/{seat}/links", 429, "slow_down"));
    SeatCodeModel code(ob->controller->api(), Seat{agentSeat, "Aga", SeatRole::agent, {}}, clock,
                       world->systemTimers, BuildContext{});
    ASSERT_TRUE(kit::eventually([&] { return code.state() == u"error"; }, 30s));
    EXPECT_EQ(code.errorText(), QStringLiteral("Too many tries. Try again later."));
    EXPECT_TRUE(code.canRenew());
    code.make();
    EXPECT_TRUE(kit::eventually([&] { return code.state() == u"code"; }, 30s));

    ASSERT_TRUE(rule("DELETE /v1/business/seats/{seat}", 403, "owner_required"));
    SeatsScreenModel page(BuildContext{}, clock, world->systemTimers);
    ASSERT_TRUE(kit::eventually([&] { return page.hasList(); }, 30s));
    page.removeSeat(agentSeat);
    ASSERT_TRUE(kit::eventually([&] { return !page.busy(); }, 30s));
    EXPECT_EQ(page.snack(), QStringLiteral("The owner's seat can't be removed or demoted. Make "
                                           "someone else the owner first."));
    EXPECT_TRUE(seatIds(page).contains(agentSeat));

    ASSERT_TRUE(
        world->server.fault({{"route", "GET /v1/business/audit"}, {"times", 1}, {"status", 500}}));
    AuditScreenModel audit{BuildContext{}};
    ASSERT_TRUE(kit::eventually([&] { return audit.state() != u"loading"; }, 30s));
    EXPECT_EQ(audit.errorText(), QStringLiteral("Something went wrong. Try again."));

    // A claim that never answers, resent once by the HTTP client and dropped again.
    const SeatLink link = kit::await(ob->controller->api().createSeatLink(agentSeat));
    ASSERT_TRUE(world->server.fault(
        {{"route", "POST /v1/business/seat-links/claim"}, {"times", 2}, {"drop", true}}));
    struct NoKey : JoiningDevice {
        QCoro::Task<Bytes> publicKey() override { co_return Bytes(44, 'k'); }
        QCoro::Task<void> enroll(QString) override { co_return; }
    };
    const QString base = world->proxy.url();
    Timers* timers = &world->systemTimers;
    JoinBusinessScreenModel join(
        std::make_unique<NoKey>(),
        [base, timers]() -> std::unique_ptr<BusinessApi> {
            return std::make_unique<HttpBusinessApi>(
                base, base, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                *timers);
        },
        std::make_unique<ImageFrameSource>(), BuildContext{});
    join.onCode(link.code);
    ASSERT_TRUE(kit::eventually([&] { return !join.busy(); }, 30s));
    EXPECT_EQ(join.error(), QStringLiteral("Couldn't join. Check your connection and try again."));
}

// A new slot of another computer joins the agent's seat from its code: the claim and the
// enrolment go through the page, the slot is signed in to the business, the owner's list shows the
// new device on the seat, and the same code on yet another slot has expired.
TEST_F(BusinessE2E, ANewSlotJoinsTheAgentsSeatFromItsCode) {
    // The agent's phone is one device of two; the seat takes one more.
    const SeatLink link = kit::await(ob->controller->api().createSeatLink(agentSeat));
    const QString base = world->proxy.url();
    Timers* timers = &world->systemTimers;
    const auto clientFactory = [base, timers]() -> std::unique_ptr<BusinessApi> {
        return std::make_unique<HttpBusinessApi>(
            base, base, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
            *timers);
    };
    struct Slot {
        kit::FakeSecureValues values;
        std::unique_ptr<SessionManager> sessions;
        SoftwareDeviceKey key;
        std::unique_ptr<IdentityDevice> device;
        explicit Slot(kit::ChatWorld& w) {
            sessions = std::make_unique<SessionManager>(
                w.identity(), SecureSessionStore(QStringLiteral("varnok.session.v1"), values),
                w.systemClock);
            device = std::make_unique<IdentityDevice>(w.identity(), key, *sessions,
                                                      QStringLiteral("Till"));
        }
    };
    Slot first(*world);
    JoinBusinessScreenModel join(std::make_unique<IdentityJoiningDevice>(*first.device),
                                 clientFactory, std::make_unique<ImageFrameSource>(),
                                 BuildContext{});
    bool joined = false;
    QObject::connect(&join, &JoinBusinessScreenModel::joined, [&] { joined = true; });
    join.onCode(link.code);
    ASSERT_TRUE(kit::eventually([&] { return joined || !join.busy(); }, 30s));
    ASSERT_TRUE(joined) << join.error().toStdString();
    ASSERT_TRUE(first.sessions->isSignedIn());
    EXPECT_EQ(first.sessions->current()->accountId, business);

    kit::await(ob->controller->refreshSeats());
    const auto& seats = ob->controller->seats()->seats;
    const auto agent =
        std::find_if(seats.begin(), seats.end(), [&](const Seat& s) { return s.id == agentSeat; });
    ASSERT_NE(agent, seats.end());
    ASSERT_EQ(agent->devices.size(), 2);
    EXPECT_TRUE(std::any_of(agent->devices.begin(), agent->devices.end(), [&](const SeatDevice& d) {
        return d.id == first.sessions->current()->deviceId && d.name == u"Android phone";
    })) << "the joined device is not the seat's second device, named as under the harness";

    Slot second(*world);
    JoinBusinessScreenModel again(std::make_unique<IdentityJoiningDevice>(*second.device),
                                  clientFactory, std::make_unique<ImageFrameSource>(),
                                  BuildContext{});
    again.onCode(link.code);
    ASSERT_TRUE(kit::eventually([&] { return !again.busy(); }, 30s));
    EXPECT_EQ(again.error(),
              QStringLiteral("This code has expired or has already been used. Ask for a new one."));
    EXPECT_FALSE(second.sessions->isSignedIn());
}

// The agent's second computer joins from the seat's code through the join page: the owner's
// reconcile lets it into the team group, and its inbox then shows the owner's case.
TEST_F(BusinessE2E, AJoinedDeviceReportsItsSeatAndSharesTheOwnersInbox) {
    world->befriend(*o, *c);
    const QString t = world->direct(*c, business).id;
    kit::await(c->chat().sendText(t, QStringLiteral("Is the rye bread ready?")));
    world->sync({o, a});
    syncTeam();

    const SeatLink link = kit::await(ob->controller->api().createSeatLink(agentSeat));
    const QString base = world->proxy.url();
    Timers* timers = &world->systemTimers;
    // The page claims with the new device's own key; the world enrols that key with the token.
    struct WorldKey : JoiningDevice {
        Bytes key;
        QString token;
        QCoro::Task<Bytes> publicKey() override { co_return key; }
        QCoro::Task<void> enroll(QString t) override {
            token = t;
            co_return;
        }
    };
    bool joined = false;
    ChatDevice& a2 = world->device(business, QStringLiteral("A2"), [&](const Bytes& key) {
        auto device = std::make_unique<WorldKey>();
        device->key = key;
        WorldKey* seen = device.get();
        JoinBusinessScreenModel page(
            std::move(device),
            [base, timers]() -> std::unique_ptr<BusinessApi> {
                return std::make_unique<HttpBusinessApi>(
                    base, base,
                    []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                    *timers);
            },
            std::make_unique<ImageFrameSource>(), BuildContext{});
        QObject::connect(&page, &JoinBusinessScreenModel::joined, [&] { joined = true; });
        page.onCode(link.code);
        EXPECT_TRUE(kit::eventually([&] { return joined || !page.busy(); }, 30s));
        EXPECT_TRUE(joined) << page.error().toStdString();
        return seen->token;
    });
    ASSERT_TRUE(joined);

    kit::await(o->chat().reconcileDevices());
    world->sync({&a2});
    BusinessDevice& a2b = biz->business(a2);
    biz->start(a2b);
    ASSERT_TRUE(a2b.controller->business());
    EXPECT_EQ(a2b.controller->business()->seatId, agentSeat);
    EXPECT_EQ(a2b.controller->business()->role, SeatRole::agent);
    EXPECT_TRUE(kit::eventually(
        [&] {
            world->sync({o, &a2, o, &a2});
            return a2b.controller->teamGroupId() == group &&
                   entriesByKey(a2b.controller->team()) == entriesByKey(ob->controller->team());
        },
        30s))
        << "the joined device never caught up with the team";

    LiveChatScreenEngine screens(a2.chat());
    ShownBusiness shown(*a2b.controller);
    BusinessInboxModel inbox(std::make_unique<ScreenCaseChat>(screens), BuildContext{},
                             [](const QString&) {});
    EXPECT_TRUE(kit::eventually(
        [&] {
            world->sync({&a2});
            inbox.rebuild();
            return inboxRows(inbox) == QStringList{t};
        },
        30s))
        << "the owner's case is not in the joined device's inbox";
}

} // namespace
