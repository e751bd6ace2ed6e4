/*
 * Drives the group call manager, and the room class beneath it, against a fake chat, token server
 * and room service that all share one hand-moved clock. Signals and method calls go in at the
 * manager; the tests then read its session, the messages the chat was given, the call log and the
 * people in the fake room. Other members join the room service directly, so what the manager shows
 * of them has travelled through the room. Time passes only when a test advances the clock, which
 * is why ring timeouts and key switches can be checked to the moment.
 */
#include "calls/call_log.h"
#include "calls/calls_scope.h"
#include "calls/group/group_call_manager.h"
#include "calls/group/group_call_ports.h"
#include "calls/group/live_kit_group_room.h"
#include "calls/room/room_client.h"
#include "calls/room/video_track.h"
#include "kit/await.h"
#include "kit/fake_group_call.h"
#include "kit/fake_room_service.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Signs the tokens and is also what the fake room service checks them with, so a token made with
// other bytes is refused.
const QByteArray kGroupRoomKey = QByteArrayLiteral("room-key-of-the-local-server");
constexpr const char* kGroup = "g1";

qint64 unixSeconds(Time t) {
    return t.micros / 1'000'000;
}

// By default the signal comes from bob, another member. Tests pass "alice" with "dPhone" to act as
// the user's own second device. The time is the clock's start, even after a test has advanced the
// clock.
CallSignal groupSignal(QString kind, QString callId, QString from = "bob", QString device = "dB") {
    CallSignal s;
    s.conversationId = kGroup;
    s.from = std::move(from);
    s.fromDevice = std::move(device);
    s.callId = std::move(callId);
    s.kind = std::move(kind);
    s.group = true;
    s.at = kit::ManualClock::kStart;
    return s;
}

// The manager borrows the clock, the chat, the log and the room service, so it is declared after
// them and destroyed before them. The other members' clients come last for the same reason.
struct GroupCallFixture : ::testing::Test {
    kit::ManualClock clock;
    kit::FakeGroupCallChat chat;
    std::shared_ptr<kit::FakeGroupCallServer> server = std::make_shared<kit::FakeGroupCallServer>();
    CallLog log{nullptr, nullptr, &clock};
    NativeChannels channels;
    kit::FakeRoomService rooms{kGroupRoomKey, clock};
    bool roomsUnavailable = false;
    std::unique_ptr<GroupCallManager> group;
    // Other members' clients, joined straight to the room service.
    std::vector<std::unique_ptr<RoomClient>> others;

    GroupCallFixture() {
        // The room is named conversation/call and the identity is account:device, for example
        // "alice:dA". roomName and otherMember depend on the same form to put everybody into one
        // room.
        server->makeToken = [this](const QString& callId, const QString& conversationId) {
            return SfuToken{
                QStringLiteral("wss://room.test"),
                tokenFor(conversationId + u'/' + callId, chat.account + u':' + chat.device)};
        };
        auto roomFactory = [this] {
            auto clients = [this]() -> std::unique_ptr<RoomClient> {
                // The flag is read when a client is made, not when the fixture is built, so a test
                // can still set it in its first line.
                if (roomsUnavailable)
                    return std::make_unique<UnavailableRoomClient>();
                return rooms.client();
            };
            return std::make_unique<LiveKitGroupRoom>(clients, channels);
        };
        group = std::make_unique<GroupCallManager>(&chat, server, &log, roomFactory, clock, clock);
        // The manager keeps the server's on/off setting from its last refresh, so each test begins
        // with one answered request.
        kit::await(group->refreshConfig());
    }

    // Valid for 600 seconds from the clock's current time, so a token made after an advance is
    // still fresh.
    QString tokenFor(const QString& room, const QString& identity) const {
        return kit::FakeRoomService::token(kGroupRoomKey, room, identity,
                                           unixSeconds(clock.now()) + 600);
    }

    // Another member in the call's room, with the same call key unless told otherwise.
    kit::FakeRoomClient* otherMember(const QString& identity, bool camera,
                                     QByteArray key = QByteArray(32, '\x42'), int index = 3) {
        // Needs a current call, since the room name is read from it. The returned pointer stays
        // owned by the list of others, in the order of joining, so others[1] is the second member
        // who came in.
        auto client = rooms.client();
        auto* fake = static_cast<kit::FakeRoomClient*>(client.get());
        // The keys are in place before connecting. Index 3 and the bytes 0x42 match what the
        // manager uses at the start, so a member made with the defaults can exchange video with
        // it.
        auto keys = std::make_shared<RoomKeyProvider>();
        keys->setRawSharedKey(key, index);
        keys->setSendIndex(index);
        kit::await(client->connect("wss://room.test", tokenFor(roomName(), identity),
                                   RoomSettings::standard(), keys));
        // Publishes audio, because a member without an audio publication counts as muted.
        kit::await(client->setMicrophoneEnabled(true));
        if (camera)
            kit::await(client->setCameraEnabled(true, RoomSettings::standard().camera,
                                                CameraPosition::front));
        others.push_back(std::move(client));
        return fake;
    }

    QString roomName() const { return QString(kGroup) + u'/' + group->call->callId; }

    // Tells the chat that bob has a call going, which is where join finds it; without this a join
    // fails with "not_running". The default id is the same as in ring, so both helpers speak of
    // one call.
    void running(QString callId = "11111111-2222-4333-8444-555555555555") {
        GroupCallInfo info;
        info.call = callId;
        info.by = "bob";
        info.at = clock.now();
        info.last = info.at;
        info.video = false;
        chat.running.insert(kGroup, info);
    }

    void ring(QString callId = "11111111-2222-4333-8444-555555555555") {
        group->handleSignal(groupSignal("ring", callId));
    }

    // Reads through the optional session, so a test must know that there is a call before asking.
    GroupCallState state() const { return group->call->state; }
};

using GroupCalls = GroupCallFixture;

TEST_F(GroupCalls, NewCallIdsAreLowerCaseVersionFourUuids) {
    // The third group must start with 4 and the fourth with 8, 9, a or b, as in the fixture's
    // "4333-8444". The anchored pattern also rejects an id with extra characters around it.
    const QRegularExpression v4(QRegularExpression::anchoredPattern(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = GroupCallManager::newCallId();
        ASSERT_TRUE(v4.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000);
}

// Each row brings the manager into a state, sends one event and names the state, ending and error
// that must follow. Leaving a call that still rings counts as declining it, while an end from the
// other side counts as no answer.
TEST_F(GroupCalls, StatesFollowEveryEventOfTheirTable) {
    struct Row {
        const char* name;
        std::function<void()> before;
        std::function<void()> event;
        GroupCallState state;
        std::optional<CallEnd> end;
        std::optional<QString> error;
    } rows[] = {
        {"a ring", [] {}, [this] { ring(); }, GroupCallState::ringing, {}, {}},
        {"join accepted",
         [this] { running(); },
         [this] { kit::await(group->join(kGroup)); },
         GroupCallState::active,
         {},
         {}},
        {"accept",
         [this] { ring(); },
         [this] { kit::await(group->accept()); },
         GroupCallState::active,
         {},
         {}},
        {"decline",
         [this] { ring(); },
         [this] { kit::await(group->decline()); },
         GroupCallState::ended,
         CallEnd::declined,
         {}},
        {"leave while ringing",
         [this] { ring(); },
         [this] { kit::await(group->leave()); },
         GroupCallState::ended,
         CallEnd::declined,
         {}},
        {"45 s without answer",
         [this] { ring(); },
         [this] { clock.advance(45s); },
         GroupCallState::ended,
         CallEnd::noAnswer,
         {}},
        {"end of the ringing call",
         [this] { ring(); },
         [this] { group->handleSignal(groupSignal("end", group->call->callId)); },
         GroupCallState::ended,
         CallEnd::noAnswer,
         {}},
        {"join from my other device",
         [this] { ring(); },
         [this] {
             // The id is read when the event runs, because the call does not exist until the row's
             // first step has rung.
             group->handleSignal(groupSignal("join", group->call->callId, "alice", "dPhone"));
         },
         GroupCallState::ended,
         CallEnd::answeredElsewhere,
         {}},
        {"decline from my other device",
         [this] { ring(); },
         [this] {
             group->handleSignal(groupSignal("decline", group->call->callId, "alice", "dPhone"));
         },
         GroupCallState::ended,
         CallEnd::declined,
         {}},
        {"token refused",
         [this] {
             ring();
             // Queued before accept asks for its token. Accept reports the refusal through the
             // session and does not throw, unlike join and start.
             server->refusals.push_back(SfuRefused(403, "not_member"));
         },
         [this] { kit::await(group->accept()); }, GroupCallState::ended, CallEnd::failed,
         QString("not_member")},
        {"room refused",
         [this] {
             ring();
             // Here the token is granted and the connection itself fails, which gives the general
             // code "unavailable".
             rooms.failNextConnect();
         },
         [this] { kit::await(group->accept()); }, GroupCallState::ended, CallEnd::failed,
         QString("unavailable")},
        {"ring not sent", [this] { chat.failingKinds.insert("ring"); },
         [this] { EXPECT_THROW(kit::await(group->start(kGroup, false)), GroupCallRefused); },
         GroupCallState::ended, CallEnd::failed, QString("unavailable")},
        {"leave an active call",
         [this] {
             running();
             kit::await(group->join(kGroup));
         },
         [this] { kit::await(group->leave()); },
         GroupCallState::ended,
         CallEnd::hungUp,
         {}},
        {"room closed from outside",
         [this] {
             running();
             // The call has to be active first, so that the drop hits a connected room and not an
             // entry in progress.
             kit::await(group->join(kGroup));
         },
         [this] { rooms.dropAll(roomName()); }, GroupCallState::ended, CallEnd::failed,
         QString("unavailable")},
        {"call key gone",
         [this] {
             running();
             kit::await(group->join(kGroup));
         },
         [this] {
             chat.keyFails = true;
             emit chat.changed();
             // The change signal only starts the reading of the key, so the event loop has to turn
             // before the failure reaches the session.
             kit::spin();
         },
         GroupCallState::ended, CallEnd::failed, QString("not_member")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one manager, so the last row's session and each fault switched on in the
        // fakes are cleared before the next row.
        group->setCurrent(std::nullopt);
        chat.running.clear();
        chat.failingKinds.clear();
        chat.keyFails = false;
        server->refusals.clear();
        row.before();
        row.event();
        // Stops here when there is no call, because the checks below read through the optional.
        ASSERT_TRUE(group->call);
        EXPECT_EQ(state(), row.state);
        EXPECT_EQ(group->call->end, row.end);
        EXPECT_EQ(group->call->error, row.error);
    }
    // The last row left an ended call, which stays visible until it is dismissed.
    group->dismiss();
    EXPECT_FALSE(group->call);
}

// Known codes pass through unchanged, and "calls_not_allowed" splits by its reason: "admins_only"
// keeps its own code, while a missing or different reason becomes "calls_off". Anything the table
// does not know, such as "something_new", becomes "unavailable".
TEST_F(GroupCalls, ServerRefusalsBecomeTheirCodes) {
    const struct {
        const char* error;
        std::optional<QString> reason;
        const char* code;
    } cases[] = {
        {"calls_not_allowed", QString("admins_only"), "admins_only"},
        {"calls_not_allowed", std::nullopt, "calls_off"},
        {"calls_not_allowed", QString("other"), "calls_off"},
        {"not_member", std::nullopt, "not_member"},
        {"group_calls_off", std::nullopt, "group_calls_off"},
        {"retry_later", std::nullopt, "retry_later"},
        {"call_id_in_use", std::nullopt, "call_id_in_use"},
        {"network", std::nullopt, "unavailable"},
        {"unauthorized", std::nullopt, "unavailable"},
        {"something_new", std::nullopt, "unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        group->setCurrent(std::nullopt);
        running();
        server->refusals = {SfuRefused(403, c.error, c.reason)};
        // The same code must arrive twice, in the exception for the caller and in the session for
        // the screen.
        try {
            kit::await(group->join(kGroup));
            ADD_FAILURE() << "joined";
        } catch (const GroupCallRefused& refused) {
            EXPECT_EQ(refused.code(), c.code);
            EXPECT_EQ(refused.text(), QString("GroupCallRefused(%1)").arg(c.code));
        }
        EXPECT_EQ(group->call->error, QString(c.code));
        EXPECT_TRUE(chat.sent.isEmpty()) << "a member whose entry fails says nothing";
    }
    // The rows after "group_calls_off" still got their own codes, so the switch does not hold back
    // a join to a call that is already running.
    EXPECT_FALSE(group->groupCallsOn()) << "group_calls_off switches group calls off at once";
}

// Each case sets up one reason against starting and expects its code.
TEST_F(GroupCalls, StartRefusesWhileBusyOffNotReadyOrForAdminsOnly) {
    const struct {
        const char* name;
        std::function<void()> setup;
        const char* code;
    } cases[] = {
        {"one-to-one call", [this] { group->busyElsewhere = [] { return true; }; }, "busy"},
        {"group call rings", [this] { ring(); }, "busy"},
        {"group calls off",
         [this] {
             server->on = false;
             kit::await(group->refreshConfig());
         },
         "group_calls_off"},
        {"admins only",
         [this] {
             chat.adminOnlyGroups.insert(kGroup);
             chat.admin = false;
         },
         "admins_only"},
        {"not a ready group", [this] { chat.readyGroups.clear(); }, "not_ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a case may have changed is put back first, including a ringing call, since
        // otherwise the next case would be refused as "busy" whatever its own reason.
        group->setCurrent(std::nullopt);
        group->busyElsewhere = nullptr;
        server->on = true;
        // Setting the server's flag is not enough by itself, as the manager goes by the answer it
        // fetched last.
        kit::await(group->refreshConfig());
        chat.readyGroups = {kGroup};
        chat.adminOnlyGroups.clear();
        chat.admin = true;
        c.setup();
        try {
            kit::await(group->start(kGroup, true));
            ADD_FAILURE() << "started";
        } catch (const GroupCallRefused& refused) {
            EXPECT_EQ(refused.code(), c.code);
        }
        // The refusal has to come before a token is asked for, so the server never hears of these
        // attempts.
        EXPECT_TRUE(server->asked.isEmpty());
    }
    // A ready group, so the join gets as far as asking for the running call.
    chat.readyGroups = {kGroup};
    group->setCurrent(std::nullopt);
    try {
        kit::await(group->join(kGroup));
        ADD_FAILURE() << "joined";
    } catch (const GroupCallRefused& refused) {
        EXPECT_EQ(refused.code(), "not_running");
    }
}

// Placing a call sends a ring and no join, because the ring already tells the group who is in it.
TEST_F(GroupCalls, StartRingsEntersAndTheLastLeaverEndsWithTheSeconds) {
    const GroupCallSession placed = kit::await(group->start(kGroup, true));
    EXPECT_EQ(placed.state, GroupCallState::active);
    EXPECT_TRUE(placed.outgoing);
    EXPECT_EQ(placed.startedBy, "alice");
    EXPECT_EQ(chat.sentKinds(), QStringList{"ring"});
    EXPECT_TRUE(chat.sent[0].video);
    EXPECT_TRUE(group->call->camera) << "a video call turns the camera on";
    EXPECT_EQ(group->call->keyEpoch, 3);

    GroupCallInfo info;
    info.call = placed.callId;
    info.by = "alice";
    // Taken before the clock moves, so the call's beginning lies exactly 75 seconds before the
    // leave.
    info.at = clock.now();
    chat.running.insert(kGroup, info);
    clock.advance(75s);
    kit::await(group->leave());
    ASSERT_EQ(chat.sent.size(), 2);
    // Nobody else is in the room, so the leaver closes the call for the group and reports how long
    // it ran.
    EXPECT_EQ(chat.sent[1].kind, "end");
    EXPECT_EQ(chat.sent[1].seconds, 75);
    EXPECT_EQ(rooms.people(QString(kGroup) + u'/' + placed.callId), QStringList{});
}

// Covers the length when wall time runs backwards, and the choice between the two farewell
// messages.
TEST_F(GroupCalls, AClockThatWentBackEndsWithZeroSecondsAndAnotherLeaverSaysLeave) {
    running();
    kit::await(group->join(kGroup));
    // The call now seems to begin an hour in the future. The difference of -3600 seconds must be
    // sent as 0, not as a negative number.
    clock.jumpWall(-1h);
    kit::await(group->leave());
    ASSERT_EQ(chat.sentKinds(), (QStringList{"join", "end"}));
    EXPECT_EQ(chat.sent[1].seconds, 0);

    chat.sent.clear();
    running("22222222-2222-4333-8444-555555555555");
    kit::await(group->join(kGroup));
    // With carol still in the room the call goes on, so the same leave sends "leave" where the
    // first half of the test sent "end". The earlier call has ended and does not block this second
    // join.
    otherMember("carol:dC", false);
    kit::await(group->leave());
    EXPECT_EQ(chat.sentKinds(), (QStringList{"join", "leave"}));
}

// Two people may press start at nearly the same time, so a start that finds a running call enters
// that one and takes over its id.
TEST_F(GroupCalls, AStartInARunningCallJoinsItAndTwoIdsInUseGiveUp) {
    running();
    const GroupCallSession joined = kit::await(group->start(kGroup, false));
    EXPECT_EQ(joined.callId, "11111111-2222-4333-8444-555555555555");
    EXPECT_FALSE(joined.outgoing);
    EXPECT_EQ(chat.sentKinds(), QStringList{"join"}) << "nobody rings";
    kit::await(group->leave());

    chat.running.clear();
    chat.sent.clear();
    server->asked.clear();
    // One refusal for each attempt. The manager retries once with a new id and gives up after the
    // second clash, which the two different ids below confirm.
    server->refusals = {SfuRefused(409, "call_id_in_use"), SfuRefused(409, "call_id_in_use")};
    try {
        kit::await(group->start(kGroup, false));
        ADD_FAILURE() << "started";
    } catch (const GroupCallRefused& refused) {
        EXPECT_EQ(refused.code(), "call_id_in_use");
    }
    ASSERT_EQ(server->asked.size(), 2);
    EXPECT_NE(server->asked[0].callId, server->asked[1].callId);
    // Nothing was sent, which shows that the token is obtained before the group is rung.
    EXPECT_TRUE(chat.sent.isEmpty());
}

// Separates rings that leave no trace at all from rings that come while the user is busy, which
// are logged as such.
TEST_F(GroupCalls, RingsThatMustNotRingAndBusyRings) {
    const struct {
        const char* name;
        CallSignal signal;
        std::function<void()> setup;
    } ignored[] = {
        {"my other device", groupSignal("ring", "c1", "alice", "dPhone"), [] {}},
        {"blocked sender", groupSignal("ring", "c1"), [this] { chat.blocked.insert("bob"); }},
        {"calls refused from sender", groupSignal("ring", "c1"),
         [this] { chat.refusedCallers.insert("bob"); }},
        {"not a ready group", groupSignal("ring", "c1"), [this] { chat.readyGroups.clear(); }},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        chat.blocked.clear();
        chat.refusedCallers.clear();
        chat.readyGroups = {kGroup};
        c.setup();
        group->handleSignal(c.signal);
        EXPECT_FALSE(group->call);
    }
    // The last case emptied the ready groups, and without them the rings below would be ignored
    // for the wrong reason.
    chat.readyGroups = {kGroup};

    ring("c1");
    // Counts change signals, because a repeated ring would leave the session looking the same and
    // could not be seen there.
    int told = 0;
    QObject::connect(group.get(), &GroupCallManager::changed, [&told] { ++told; });
    ring("c1");
    EXPECT_EQ(told, 0) << "the same call does not ring again";

    ring("c2"); // another group call while one rings
    // Removes the ringing call, so that "c3" is turned away by busyElsewhere alone.
    group->setCurrent(std::nullopt);
    group->busyElsewhere = [] { return true; };
    ring("c3"); // while a one-to-one call runs
    EXPECT_FALSE(group->call);
    const QList<CallRecord> records = log.entries();
    // The two records are "c2" and "c3". The ignored rings left none, and "c1" was taken away by
    // setCurrent, which does not log.
    ASSERT_EQ(records.size(), 2);
    for (const CallRecord& r : records) {
        EXPECT_TRUE(r.group);
        EXPECT_EQ(r.end, CallEnd::busy);
        EXPECT_EQ(r.peer, "bob");
    }
    // A busy user sends no answer, so the caller is not told.
    EXPECT_TRUE(chat.sent.isEmpty());
}

TEST_F(GroupCalls, TheThirtyThirdPersonFailsFullAndAPlacerSaysEnd) {
    const QString id = "33333333-2222-4333-8444-555555555555";
    running(id);
    // With 32 people inside, the user would be the thirty-third. The token is valid, so the
    // refusal comes from the room and gets its own code, "full".
    rooms.fill(QString(kGroup) + u'/' + id, 32);
    try {
        kit::await(group->join(kGroup));
        ADD_FAILURE() << "joined";
    } catch (const GroupCallRefused& refused) {
        EXPECT_EQ(refused.code(), "full");
    }
    EXPECT_EQ(group->call->error, "full");
    EXPECT_TRUE(chat.sent.isEmpty());

    chat.running.clear();
    group->setCurrent(std::nullopt);
    // The placer's room fills between its ring and its entry.
    server->makeToken = [this](const QString& callId, const QString& conversationId) {
        // The fill happens while the token is made, so the room is full by the time the placer
        // connects.
        rooms.fill(conversationId + u'/' + callId, 32);
        return SfuToken{"wss://room.test", tokenFor(conversationId + u'/' + callId,
                                                    chat.account + u':' + chat.device)};
    };
    EXPECT_THROW(kit::await(group->start(kGroup, false)), GroupCallRefused);
    // The group has already been rung, so a failed placer must take the ring back with an end. The
    // joiner above had announced nothing and stayed silent.
    EXPECT_EQ(chat.sentKinds(), (QStringList{"ring", "end"}));
}

// The limit counts the cameras of everyone in the call, and running() describes an audio call, so
// the user's own camera starts off.
TEST_F(GroupCalls, SixteenCamerasKeepTheOwnOffUntilOneGoes) {
    running();
    kit::await(group->join(kGroup));
    std::vector<kit::FakeRoomClient*> cameras;
    for (int i = 0; i < 16; ++i)
        cameras.push_back(otherMember(QString("m%1:d").arg(i), true));
    EXPECT_EQ(group->camerasOn(), 16);
    try {
        kit::await(group->setCamera(true));
        ADD_FAILURE() << "camera on";
    } catch (const GroupCallRefused& refused) {
        EXPECT_EQ(refused.code(), "video_full");
    }
    // The flag stays on the session for the screen to read after the exception is gone, and the
    // camera must not show as on.
    EXPECT_TRUE(group->call->videoFull);
    EXPECT_FALSE(group->call->camera);
    // Leaves 15 cameras, so the user's own becomes the sixteenth and is allowed. Success also
    // clears the flag.
    kit::await(cameras[0]->setCameraEnabled(false, {}, CameraPosition::front));
    kit::await(group->setCamera(true));
    EXPECT_TRUE(group->call->camera);
    EXPECT_FALSE(group->call->videoFull);
}

// Walks through the order of choice: the user first, then a speaking peer, then whoever spoke
// before.
TEST_F(GroupCalls, TheSpeakerIsMeWhileUnmutedThenTheFirstSpeakingPeerThenThePrevious) {
    running();
    kit::await(group->join(kGroup));
    otherMember("bob:dB", false);
    otherMember("carol:dC", false);
    rooms.setSpeaking("alice:dA", true);
    EXPECT_EQ(group->call->activeSpeaker, "alice:dA");
    kit::await(group->setMuted(true));
    // Alice is still marked as speaking here, so it is the mute alone that lets carol take over.
    rooms.setSpeaking("carol:dC", true);
    EXPECT_EQ(group->call->activeSpeaker, "carol:dC") << "muted, I am not the speaker";
    rooms.setSpeaking("carol:dC", false);
    rooms.setSpeaking("alice:dA", false);
    EXPECT_EQ(group->call->activeSpeaker, "carol:dC") << "the previous speaker stays";
    // Index 1 is carol, the second to join. Keeping her as the speaker would point at somebody no
    // longer in the room.
    kit::await(others[1]->disconnect());
    EXPECT_EQ(group->call->activeSpeaker, std::nullopt) << "unless they left";
}

// A new key is added for receiving straight away, while sending moves to it after two seconds,
// which gives the other members time to get it too.
TEST_F(GroupCalls, AnEpochChangeAddsTheKeyAtOnceAndSendsUnderItTwoSecondsLater) {
    running();
    kit::await(group->join(kGroup));
    auto* mine = rooms.clientOf("alice:dA");
    ASSERT_TRUE(mine);
    const int keysBefore = mine->keys()->keysSet();
    EXPECT_EQ(mine->keys()->sendIndex(), 3);

    // Epoch 20 would be sent under index 20 & 15 = 4, two seconds from now.
    chat.key = {QByteArray(32, '\x43'), 20};
    emit chat.changed();
    kit::spin();
    EXPECT_EQ(mine->keys()->keysSet(), keysBefore + 1);
    EXPECT_EQ(mine->keys()->sendIndex(), 3);
    // The second key comes one second later and restarts the wait, so the switch moves from second
    // 2 to second 3.
    clock.advance(1s);
    chat.key = {QByteArray(32, '\x44'), 21};
    emit chat.changed();
    kit::spin();
    EXPECT_EQ(group->call->keyEpoch, 21);
    // At 2.5 seconds the first switch would already have happened and the index would be 4.
    clock.advance(1500ms);
    EXPECT_EQ(mine->keys()->sendIndex(), 3) << "the first switch was replaced by the second";
    clock.advance(500ms);
    // At 3 seconds sending moves straight from index 3 to 21 & 15 = 5, without ever using 4.
    EXPECT_EQ(mine->keys()->sendIndex(), 21 & 15);
}

// Each way a call can end must leave exactly one record, with a length only if the user had been
// in the call.
TEST_F(GroupCalls, EveryWayOutLeavesOneGroupRecord) {
    const struct {
        const char* name;
        std::function<void()> run;
        CallEnd end;
        bool outgoing;
        bool timed;
    } cases[] = {
        {"declined",
         [this] {
             ring();
             kit::await(group->decline());
         },
         CallEnd::declined, false, false},
        {"missed",
         [this] {
             ring();
             clock.advance(45s);
         },
         CallEnd::noAnswer, false, false},
        {"answered elsewhere",
         [this] {
             ring();
             group->handleSignal(groupSignal("join", group->call->callId, "alice", "dPhone"));
         },
         CallEnd::answeredElsewhere, false, false},
        {"hung up",
         [this] {
             kit::await(group->start(kGroup, false));
             clock.advance(12s);
             kit::await(group->leave());
         },
         CallEnd::hungUp, true, true},
        {"failed",
         [this] {
             ring();
             rooms.failNextConnect();
             kit::await(group->accept());
         },
         CallEnd::failed, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        group->setCurrent(std::nullopt);
        // Rings reuse the same call id, so the log is emptied for each case to make the count of
        // one mean something.
        log.clear();
        c.run();
        const QList<CallRecord> records = log.entries();
        ASSERT_EQ(records.size(), 1);
        const CallRecord& r = records[0];
        EXPECT_EQ(r.id, group->call->callId);
        EXPECT_TRUE(r.group);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.outgoing, c.outgoing);
        EXPECT_EQ(r.conversationId, kGroup);
        // The hung-up case ran 12 seconds after entry, hence 12000 ms. In the others the duration
        // must be absent, not zero.
        if (c.timed)
            EXPECT_EQ(r.duration, std::chrono::milliseconds(12000));
        else
            EXPECT_FALSE(r.duration);
    }
}

TEST_F(GroupCalls, ALeaveDuringTheEntryStopsItWithoutAnAnnouncement) {
    running();
    // The entry waits for its call key, so the leave comes in the middle of it.
    chat.keyTimers = &clock;
    // The delay runs on the manual clock, so the entry stays parked until the test advances it.
    chat.keyDelay = 1s;
    // The task begins running as soon as it is made and stops at the key, so the state is already
    // joining although nothing has awaited it.
    auto joining = group->join(kGroup);
    ASSERT_EQ(state(), GroupCallState::joining);
    kit::await(group->leave());
    // Delivers the key after the leave. The resumed entry must notice that its call is over and
    // return quietly, without connecting and without throwing.
    clock.advance(1s);
    kit::await(std::move(joining));
    EXPECT_EQ(state(), GroupCallState::ended);
    EXPECT_EQ(group->call->end, CallEnd::hungUp);
    // The group never heard of a join, so it must not hear of a leave or an end either.
    EXPECT_TRUE(chat.sent.isEmpty());
    EXPECT_FALSE(group->room());
}

// A client that cannot connect at all must look like any other failed entry and leave no half-made
// room behind.
TEST_F(GroupCalls, TheBuildsOwnRoomClientEndsAJoinUnavailableAndLeavesNoRoom) {
    roomsUnavailable = true;
    ring();
    kit::await(group->accept());
    EXPECT_EQ(group->call->end, CallEnd::failed);
    EXPECT_EQ(group->call->error, "unavailable");
    EXPECT_FALSE(group->room());
}

// These entry points catch the refusal and show a sentence in its place, so awaiting them does not
// throw.
TEST_F(GroupCalls, EntryPointsOnACallingComputerShowARefusalAsItsWords) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    QStringList shown;
    CallsContext context{[&shown](const QString& t) { shown << t; },
                         [&texts]() -> const CallsL10n& { return *texts; },
                         {}};
    // There is one refusal and the first start uses it up. The join then fails because no call is
    // running, and the last start because it has no manager; both fall back to the same general
    // words.
    server->refusals = {SfuRefused(403, "calls_not_allowed", QString("admins_only"))};
    kit::await(startGroupCall(context, group.get(), nullptr, kGroup, true));
    kit::await(joinGroupCall(context, group.get(), nullptr, kGroup));
    kit::await(startGroupCall(context, nullptr, nullptr, kGroup, false));
    EXPECT_EQ(shown, (QStringList{"Only admins can start calls in this group.",
                                  "Couldn't join the call.", "Couldn't join the call."}));
    // Clears the failed call and the collected texts, so the final start shows that success says
    // nothing.
    group->setCurrent(std::nullopt);
    shown.clear();
    kit::await(startGroupCall(context, group.get(), nullptr, kGroup, false));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(state(), GroupCallState::active);
}

// --- the room over the fake service ---

struct GroupRoomFixture : GroupCallFixture {
    QStringList callService;
    // Writes each call as one line, the method name followed by the camera flag if the arguments
    // carry one: "update camera", "update no-camera", or plain "stop".
    void recordCallService() {
        channels.registerHandler(
            "tambrisol/call_service",
            [this](const QString& method, const ChannelValue& args) -> QCoro::Task<ChannelValue> {
                QString line = method;
                if (const ChannelMap* m = args.get<ChannelMap>())
                    if (const ChannelValue* c = m->find("camera"))
                        if (const bool* on = c->get<bool>())
                            line += *on ? " camera" : " no-camera";
                callService << line;
                co_return ChannelValue();
            });
    }
};

using GroupRoom = GroupRoomFixture;

// Checks how a peer's flags are derived, one fault at a time. A muted camera counts as off, while
// a camera that is on but cannot be received still counts as on and merely has no track.
TEST_F(GroupRoom, PeersReadTheirCameraMuteAndTrackFromThePublications) {
    running();
    kit::await(group->join(kGroup));
    const struct {
        const char* name;
        std::function<void(const QString&)> shape; // before the member joins
        bool camera;
        std::function<void(kit::FakeRoomClient*)> after;
        bool cameraFlag;
        bool muted;
        bool track;
    } cases[] = {
        {"camera on and shown", [](const QString&) {}, true, [](kit::FakeRoomClient*) {}, true,
         false, true},
        {"no camera publication", [](const QString&) {}, false, [](kit::FakeRoomClient*) {}, false,
         false, false},
        {"camera muted", [](const QString&) {}, true,
         [this](kit::FakeRoomClient* c) { rooms.muteCamera(c->identity(), true); }, false, false,
         false},
        {"not subscribed", [this](const QString& id) { rooms.withholdSubscription(id); }, true,
         [](kit::FakeRoomClient*) {}, true, false, false},
        {"not allowed", [this](const QString& id) { rooms.withholdPermission(id); }, true,
         [](kit::FakeRoomClient*) {}, true, false, false},
        {"microphone muted", [](const QString&) {}, false,
         [](kit::FakeRoomClient* c) { kit::await(c->setMicrophoneEnabled(false)); }, false, true,
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Members of earlier cases stay in the room, so each case needs an identity of its own:
        // "p0:d", "p1:d" and so on.
        const QString id = QString("p%1:d").arg(n++);
        // Withheld subscriptions and permissions have to be set before the member publishes, while
        // mutes are applied to a publication that already exists.
        c.shape(id);
        kit::FakeRoomClient* member = otherMember(id, c.camera);
        c.after(member);
        const QList<GroupPeer> peers = group->room()->peers();
        const auto it = std::find_if(peers.begin(), peers.end(),
                                     [&](const GroupPeer& p) { return p.identity == id; });
        // Stops before the iterator is read if the member is missing from the list.
        ASSERT_NE(it, peers.end());
        EXPECT_EQ(it->camera, c.cameraFlag);
        EXPECT_EQ(it->muted, c.muted);
        EXPECT_EQ(bool(it->track), c.track);
        EXPECT_EQ(group->call->peers, peers) << "the session follows the room";
    }
    // A member without any audio publication counts as muted.
    rooms.fill(roomName(), 1);
    EXPECT_TRUE(group->room()->peers().last().muted);
}

// Uses one member with the shared key and one with a different key at the same index, so it is the
// key bytes that decide and not the index.
TEST_F(GroupRoom, KeysGoInBeforeJoiningAndOnlyTheRightKeyShowsVideo) {
    running();
    kit::await(group->join(kGroup));
    kit::await(group->setCamera(true));
    kit::FakeRoomClient* bob = otherMember("bob:dB", true);
    kit::FakeRoomClient* eve = otherMember("eve:dE", true, QByteArray(32, '\x01'));
    kit::FakeRoomClient* mine = rooms.clientOf("alice:dA");
    ASSERT_TRUE(mine);
    // A key must already be set at the moment of joining, or the first frames could not be
    // decrypted.
    EXPECT_GE(mine->keysAtJoin(), 1);
    EXPECT_EQ(mine->settings(), RoomSettings::standard());

    rooms.sendFrames();
    EXPECT_EQ(mine->trackOf("bob:dB")->frames(), 1u);
    EXPECT_EQ(bob->trackOf("alice:dA")->frames(), 1u);
    EXPECT_EQ(mine->trackOf("eve:dE")->frames(), 0u) << "another key shows nothing";
    EXPECT_EQ(eve->trackOf("alice:dA")->frames(), 0u);
    // The drop count shows that frames did reach eve and were thrown away, rather than never
    // having been sent.
    EXPECT_GT(eve->framesDropped(), 0u);
    ASSERT_TRUE(group->room()->localVideo());
    EXPECT_EQ(group->room()->localVideo()->frames(), 1u) << "the own preview";

    // The service's own marked frames pass without a key.
    rooms.injectMarkerFrame("eve:dE");
    // The count goes from 0 to 1 although eve's key is still the wrong one.
    EXPECT_EQ(mine->trackOf("eve:dE")->frames(), 1u);
}

// The values are written out as literals, so a change to the standard settings fails here until it
// is made in both places.
TEST_F(GroupRoom, TheRoomSettingsAreTheFixedOnes) {
    const RoomSettings s = RoomSettings::standard();
    EXPECT_EQ(s.camera, (CaptureSettings{1280, 720, 30, 1'700'000}));
    EXPECT_EQ(s.screen, (CaptureSettings{1920, 1080, 15, 2'500'000}));
    EXPECT_TRUE(s.echoCancellation && s.noiseSuppression && s.autoGainControl &&
                s.typingNoiseDetection);
    EXPECT_FALSE(s.highPassFilter);
    EXPECT_EQ(s.videoCodec, "vp8");
    EXPECT_EQ(s.backupCodec, "vp8");
    EXPECT_TRUE(s.simulcast && s.backupSimulcast && s.dtx && s.red && s.adaptiveStream &&
                s.dynacast);
    EXPECT_FALSE(s.preConnectBuffer);
    EXPECT_TRUE(s.endToEndEncryption);
    EXPECT_EQ(s.cipher, "aes-gcm");
}

TEST_F(GroupRoom, TheCallServiceHearsUpdatesAndStopFirstOnLeave) {
    recordCallService();
    // Built directly, without the manager, so the lines recorded come from the room class alone.
    LiveKitGroupRoom room([this] { return rooms.client(); }, channels);
    kit::await(
        room.connect("wss://room.test", tokenFor("g1/x", "alice:dA"), QByteArray(32, 'k'), 1));
    kit::await(room.setCamera(true));
    kit::await(room.leave());
    // Leaving gives a single "stop" and no update for the camera going off, which would otherwise
    // reach a service that is about to be stopped.
    EXPECT_EQ(callService, (QStringList{"update no-camera", "update camera", "stop"}));

    // Without a handler nothing fails.
    NativeChannels bare;
    LiveKitGroupRoom quiet([this] { return rooms.client(); }, bare);
    kit::await(
        quiet.connect("wss://room.test", tokenFor("g1/y", "alice:dA"), QByteArray(32, 'k'), 1));
    kit::await(quiet.leave());
}

// The closed signal means that the connection was lost. A leave the user asked for must not raise
// it, or the manager could take a normal goodbye for a failure.
TEST_F(GroupRoom, OnlyADisconnectFromOutsideClosesTheRoom) {
    LiveKitGroupRoom left([this] { return rooms.client(); }, channels);
    int leftClosed = 0;
    QObject::connect(&left, &LiveKitGroupRoom::closed, [&leftClosed] { ++leftClosed; });
    kit::await(
        left.connect("wss://room.test", tokenFor("g1/a", "alice:dA"), QByteArray(32, 'k'), 1));
    kit::await(left.leave());
    EXPECT_EQ(leftClosed, 0);

    LiveKitGroupRoom dropped([this] { return rooms.client(); }, channels);
    int droppedClosed = 0;
    QObject::connect(&dropped, &LiveKitGroupRoom::closed, [&droppedClosed] { ++droppedClosed; });
    kit::await(
        dropped.connect("wss://room.test", tokenFor("g1/b", "alice:dA"), QByteArray(32, 'k'), 1));
    rooms.dropAll("g1/b");
    EXPECT_EQ(droppedClosed, 1);
}

// Every call here comes before connect. They must finish without throwing, and only the wish for a
// camera is remembered, with no track behind it.
TEST_F(GroupRoom, WithoutARoomNothingHappensButTheCameraFlag) {
    LiveKitGroupRoom room([this] { return rooms.client(); }, channels);
    kit::await(room.addKey(QByteArray(32, 'k'), 2));
    kit::await(room.sendWithKey(2));
    kit::await(room.setMicrophone(true));
    kit::await(room.switchCamera());
    kit::await(room.setCamera(true));
    EXPECT_TRUE(room.camera());
    EXPECT_TRUE(room.peers().isEmpty());
    EXPECT_FALSE(room.localSpeaking());
    EXPECT_FALSE(room.localVideo());
    EXPECT_FALSE(room.keys());
    EXPECT_EQ(room.position(), CameraPosition::front) << "no camera track to switch";
}

// Covers a token signed with another key, one that ran out a second ago and one that is no token
// at all.
TEST_F(GroupRoom, ForgedExpiredOrForeignTokensAreRefused) {
    const struct {
        const char* name;
        QString token;
    } cases[] = {
        {"forged", kit::FakeRoomService::token("another key", "g1/a", "alice:dA",
                                               unixSeconds(clock.now()) + 600)},
        {"expired", kit::FakeRoomService::token(kGroupRoomKey, "g1/a", "alice:dA",
                                                unixSeconds(clock.now()) - 1)},
        {"garbage", "not.a.token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveKitGroupRoom room([this] { return rooms.client(); }, channels);
        // The kind of exception is left open, because what counts is that connect fails.
        EXPECT_ANY_THROW(
            kit::await(room.connect("wss://room.test", c.token, QByteArray(32, 'k'), 1)));
    }
    // A refused token must not leave its holder listed in the room.
    EXPECT_TRUE(rooms.people("g1/a").isEmpty());
}

} // namespace
