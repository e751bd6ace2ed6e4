// Live rooms over the local server's relay: a generated camera and a tone go out as VP8 and Opus
// from the host, viewers decode real pictures, data messages reach the others, and the room
// ends for everybody.
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/generated_camera.h"
#include "kit/manual_clock.h"
#include "kit/tone_microphone.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "profiles_public/live/relay_live_room.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QVideoFrame>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// What one room saw of the others.
struct Watch {
    // Messages are appended in the order of arrival, so a test can compare the whole list and
    // check order and count at once.
    QList<QByteArray> data;
    QStringList left;
    int subscribed = 0;
    int disconnects = 0;
    // Holds just the newest picture; each arrival overwrites it and raises the frame count beside
    // it, so size and pattern checks look at whatever came last.
    QVideoFrame lastFrame;
    int frames = 0;

    // The slots capture this, so a Watch has to stay at one address for as long as the room can
    // signal. That is why Viewer keeps it behind a unique_ptr: moving the Viewer out of the helper
    // leaves the Watch where it is. Build it before connecting when early signals matter, since
    // nothing that was emitted earlier is replayed.
    explicit Watch(RelayLiveRoom& room) {
        QObject::connect(&room, &LiveRoom::dataReceived,
                         [this](const QByteArray& b) { data << b; });
        QObject::connect(&room, &LiveRoom::participantDisconnected,
                         [this](const QString& who) { left << who; });
        QObject::connect(&room, &LiveRoom::disconnected, [this] { ++disconnects; });
        // Frames come from the track and not from the room, so the frame slot can be attached only
        // once a track is handed over. The signal carries a video track, which is why a host who
        // also publishes a microphone is still expected to count as one subscription.
        QObject::connect(&room, &LiveRoom::trackSubscribed, [this](LiveVideoTrack* track) {
            ++subscribed;
            QObject::connect(track, &VideoTrack::frameArrived, [this](const QVideoFrame& f) {
                lastFrame = f;
                ++frames;
            });
        });
    }
};

// The luma of a frame is not one flat value.
bool patterned(QVideoFrame frame) {
    // Pixels can be read only between map and unmap. The frame is taken by value because map is
    // not const and callers pass one they keep. A frame that cannot be mapped, such as the empty
    // one a Watch starts with, counts as not patterned.
    if (!frame.map(QVideoFrame::ReadOnly))
        return false;
    // The bounds start crossed, so the first sample sets both. With no samples at all the
    // difference is -255 and the answer is false.
    int lo = 255, hi = 0;
    const uchar* y = frame.bits(0);
    for (int row = 0; row < frame.height(); row += 7)
        for (int col = 0; col < frame.width(); col += 7) {
            // Rows are stepped by bytesPerLine and not by width, because a plane may have padding
            // at the end of each row. Reading one byte per pixel from plane 0 as brightness holds
            // for planar formats such as YUV420P, which the first relay test checks before it
            // calls this.
            const int v = y[row * frame.bytesPerLine(0) + col];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    frame.unmap();
    // The limit leaves room for small coding differences in a flat picture: samples from 100 to
    // 130 differ by 30 and fail, 100 to 131 pass.
    return hi - lo > 30;
}

// Runs each test against its own local server with three signed-in people. Member order matters:
// the cameras hold the clock, so the clock is declared before them, and the clients are declared
// after the server, so they are destroyed while it still exists.
struct LiveRelayRooms : ::testing::Test {
    kit::DevServerProcess server;
    kit::ManualClock clock;
    kit::GeneratedCameras cameras{clock};
    kit::ToneMicrophones tones;
    std::unique_ptr<DiscoverApi> alice, bob, carol;
    QHash<QString, QString> accounts; // handle -> account id

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with null
        // clients when the server did not start.
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        // The script is filled before any room opens a camera. Size and rate are the same as in
        // small(), so the pictures need no change of size on their way to the encoder in the tests
        // that use those options.
        cameras.script->pixelFormat = QVideoFrameFormat::Format_YUV420P;
        cameras.script->frameSize = QSize(640, 360);
        cameras.script->framesPerSecond = 15;
        alice = client("+15557700001", "alice_relay");
        bob = client("+15557700002", "bob_relay");
        carol = client("+15557700003", "carol_relay");
        // Approval is given to Alice alone. A test in which somebody else goes live has to approve
        // that handle first, as the one with Bob as host does.
        const Json approve = {{"handle", "alice_relay"}, {"decision", "approved"}};
        server.dev("POST", "/dev/discover/live/applications", &approve);
    }

    // Signs a person in from end to end: phone number to fixture account, account to session,
    // session to access token. The token is copied into the provider that the client asks for it,
    // so the same one is given for the client's whole life. The account id is kept under the
    // handle because the wallet grant needs the id and not the handle.
    std::unique_ptr<DiscoverApi> client(const char* phone, const char* handle) {
        const QString account = server.fixtureAccount(QString::fromLatin1(phone));
        accounts.insert(QString::fromLatin1(handle), account);
        const QString token =
            QString::fromStdString(server.phoneSession(account).value("access_token", ""));
        auto made = std::make_unique<DiscoverApi>(server.url() + "/discover",
                                                  [token]() -> QCoro::Task<std::optional<QString>> {
                                                      co_return std::optional<QString>(token);
                                                  });
        // Waiting here means the profile has been saved by the time the client is handed out, so
        // tests can start or join lives at once.
        kit::await(
            made->saveProfile({"", QString::fromLatin1(handle), QString::fromLatin1(handle)}));
        return made;
    }

    // How many times the server has answered this route.
    int answered(const char* route) const {
        int n = 0;
        // Each comparison adds 0 or 1. A journal entry without a route reads as an empty string
        // and so does not match a real one.
        for (const Json& e : server.journal())
            n += e.value("route", "") == route;
        return n;
    }

    static RelayLiveRoom::Options small() {
        RelayLiveRoom::Options o;
        o.settings.camera = {640, 360, 15, 500'000};
        o.playSound = false;
        return o;
    }

    // The host's room, live with camera and microphone.
    std::unique_ptr<RelayLiveRoom> host(const LiveStream& live,
                                        RelayLiveRoom::Options o = small()) {
        // The order is connect, then publish. The generated camera exists only after the room has
        // opened it, so cameras.last is used after setCameraEnabled has finished. The live passed
        // in must still carry its address and token, since both optionals are dereferenced without
        // a check.
        auto room = std::make_unique<RelayLiveRoom>(o);
        kit::await(room->connect(*live.url, *live.token));
        kit::await(room->setMicrophoneEnabled(true));
        EXPECT_NE(kit::await(room->setCameraEnabled(true)), nullptr);
        cameras.last->stream();
        return room;
    }
    // A viewer's room, watched from before it connects.
    struct Viewer {
        std::unique_ptr<RelayLiveRoom> room;
        std::unique_ptr<Watch> saw;
    };
    Viewer viewer(DiscoverApi& who, const QString& id, RelayLiveRoom::Options o = small()) {
        // A viewer does not reuse the host's token: joining gives an address and a token of its
        // own.
        const LiveStream joined = kit::await(who.joinLive(id));
        Viewer v{std::make_unique<RelayLiveRoom>(o), nullptr};
        // The Watch is attached between making the room and connecting it, so a track or message
        // that arrives during the connection is counted too.
        v.saw = std::make_unique<Watch>(*v.room);
        kit::await(v.room->connect(*joined.url, *joined.token));
        return v;
    }
};

TEST_F(LiveRelayRooms, ViewersDecodeTheHostsPicturesAndHearEachOthersMessages) {
    const LiveStream live = kit::await(alice->startLive(QStringLiteral("Relay")));
    auto hostRoom = host(live);
    Watch hostSaw(*hostRoom);

    QElapsedTimer joinedAt;
    joinedAt.start();
    auto [bobRoom, bobWatch] = viewer(*bob, live.id);
    Watch& bobSaw = *bobWatch;
    // Waiting for five frames and not one shows that decoding carries on after the first picture.
    ASSERT_TRUE(kit::eventually([&] { return bobSaw.frames >= 5; }, 20s))
        << "decoded " << bobSaw.frames;
    std::printf("join to first decoded frame: about %lld ms\n",
                static_cast<long long>(joinedAt.elapsed()));
    EXPECT_EQ(bobSaw.subscribed, 1);
    EXPECT_EQ(bobSaw.lastFrame.size(), QSize(640, 360));
    EXPECT_EQ(bobSaw.lastFrame.pixelFormat(), QVideoFrameFormat::Format_YUV420P);
    EXPECT_TRUE(patterned(bobSaw.lastFrame));

    auto [carolRoom, carolWatch] = viewer(*carol, live.id);
    Watch& carolSaw = *carolWatch;
    // Nobody is in their own list: the host sees Bob and Carol, and Bob sees the host and Carol.
    // Waiting for both lists before publishing keeps a message from going out while a receiver is
    // still joining.
    ASSERT_TRUE(kit::eventually([&] { return hostRoom->remoteParticipants().size() == 2; }));
    ASSERT_TRUE(kit::eventually([&] { return bobRoom->remoteParticipants().size() == 2; }));
    EXPECT_EQ(bobRoom->remoteParticipants().first(), QStringLiteral("host"));

    // The second message is sent after the first publish has completed, and the host is expected
    // to get them in that order.
    kit::await(bobRoom->publishData(QByteArrayLiteral("h"), false));
    kit::await(carolRoom->publishData(QByteArrayLiteral("g:rose"), true));
    ASSERT_TRUE(kit::eventually([&] { return hostSaw.data.size() == 2; }));
    EXPECT_EQ(hostSaw.data, (QList<QByteArray>{"h", "g:rose"}));
    // A message does not come back to its sender: Carol holds just Bob's "h", and Bob just Carol's
    // "g:rose". The host, who sent nothing, holds both.
    ASSERT_TRUE(
        kit::eventually([&] { return carolSaw.data.size() == 1 && bobSaw.data.size() == 1; }));
    EXPECT_EQ(carolSaw.data.first(), "h");
    EXPECT_EQ(bobSaw.data.first(), "g:rose");

    // The host goes: first "left", then after the grace period on the server's clock the end.
    kit::await(hostRoom->disconnect());
    ASSERT_TRUE(kit::eventually([&] { return bobSaw.left.contains(QStringLiteral("host")); }));
    // Checked before the clock is moved: the host's leaving alone must not close the viewers'
    // rooms. The close that follows can then be put down to the 31 on the server's clock.
    EXPECT_EQ(bobSaw.disconnects, 0);
    ASSERT_TRUE(server.advanceClock(31));
    ASSERT_TRUE(
        kit::eventually([&] { return bobSaw.disconnects == 1 && carolSaw.disconnects == 1; }));
    EXPECT_EQ(bobRoom->closedReason(), QStringLiteral("host_gone"));
    EXPECT_FALSE(bobRoom->hasLocalParticipant());
}

TEST_F(LiveRelayRooms, EndingTheLiveClosesEveryRoom) {
    const LiveStream live = kit::await(alice->startLive(QStringLiteral("Short")));
    auto hostRoom = host(live);
    Watch hostSaw(*hostRoom);
    auto [bobRoom, bobWatch] = viewer(*bob, live.id);
    Watch& bobSaw = *bobWatch;
    // Ended through the service and not by the host's room leaving, so no grace period is involved
    // and the reason read below is "ended" where the test above reads "host_gone". The host's own
    // room is closed from the server's side as well.
    kit::await(alice->endLive(live.id));
    ASSERT_TRUE(
        kit::eventually([&] { return hostSaw.disconnects == 1 && bobSaw.disconnects == 1; }));
    EXPECT_EQ(bobRoom->closedReason(), QStringLiteral("ended"));
    // A closed room refuses to publish with an exception instead of dropping the message silently.
    EXPECT_THROW(kit::await(bobRoom->publishData(QByteArrayLiteral("h"), false)), RoomUnavailable);
}

TEST_F(LiveRelayRooms, TheLiveSettingsSendFullSizePictures) {
    const LiveStream live = kit::await(alice->startLive(QStringLiteral("Big")));
    RelayLiveRoom::Options standard;
    standard.playSound = false;
    // Apart from the muted sound these are the default options, so this pins the picture size and
    // rate a room gets when nobody sets them.
    EXPECT_EQ(standard.settings.camera, (CaptureSettings{1280, 720, 30, 1'700'000}));
    auto hostRoom = host(live, standard);
    auto [bobRoom, bobWatch] = viewer(*bob, live.id, standard);
    Watch& bobSaw = *bobWatch;
    ASSERT_TRUE(kit::eventually([&] { return bobSaw.frames >= 2; }, 30s));
    // The camera script from SetUp still says 640 x 360, so the size expected here follows the
    // room's settings and not the script.
    EXPECT_EQ(bobSaw.lastFrame.size(), QSize(1280, 720));
    EXPECT_TRUE(patterned(bobSaw.lastFrame));
}

TEST_F(LiveRelayRooms, AnAddressOutsideTheRulesFailsWithoutSendingTheToken) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"wss://live.example.com/room/1", true},
        {"ws://127.0.0.1:9/room/1", true},
        {"ws://localhost:9/room/1", true},
        {"ws://[::1]:9/room/1", true},
        {"ws://live.example.com/room/1", false},
        {"http://127.0.0.1:9/room/1", false},
        {"", false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(liveRoomUrlAllowed(QUrl(QString::fromLatin1(k.url))), k.allowed) << k.url;
    // A refused address never opens a socket, so the rejected upgrade never comes.
    const std::size_t before = server.journal().size();
    // The address carries the local server's own port and path, so the host name is what rules it
    // out. The journal length is taken just before, and any request that reached this server would
    // make it longer.
    RelayLiveRoom room(small());
    EXPECT_THROW(
        kit::await(room.connect(
            QStringLiteral("ws://example.com:%1/discover/v1/live-room/x").arg(server.port()),
            QStringLiteral("secret"))),
        RoomUnavailable);
    EXPECT_EQ(server.journal().size(), before);
}

TEST_F(LiveRelayRooms, ARejectedUpgradeOrABadTokenIsAFailedConnection) {
    const LiveStream live = kit::await(alice->startLive(QStringLiteral("Closed")));
    RelayLiveRoom bad(small());
    EXPECT_THROW(kit::await(bad.connect(*live.url, QStringLiteral("not-a-token"))),
                 RoomUnavailable);
    // Set up after the bad token attempt, because it is used up by one matching upgrade and that
    // attempt would have taken it. The next connection uses the real address and token, so its
    // failure comes from the rejection alone.
    ASSERT_TRUE(
        server.fault({{"route", "WS /discover/v1/live-room"}, {"times", 1}, {"reject", true}}));
    RelayLiveRoom rejected(small());
    EXPECT_THROW(kit::await(rejected.connect(*live.url, *live.token)), RoomUnavailable);
}

} // namespace

#include "discover/ui/reel_sheets.h"
#include "kit/scoped_env.h"
#include "profiles_public/live/live_list.h"
#include "profiles_public/live/live_room_screen.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "shell/app_navigator.h"

namespace {

// One person's side: a navigator, the snacks said, and rooms made with the tests' settings.
struct Side {
    explicit Side(DiscoverApi* c)
        : client(c) {}
    DiscoverApi* client;
    AppNavigator navigator;
    QStringList said;
    // The snack callback writes into this object, so a Side must stay in place and outlive the
    // screens built from its environment.
    ProfilesEnv env() {
        ProfilesEnv e;
        e.discover = client;
        e.navigator = &navigator;
        e.snack = [this](const QString& t) { said << t; };
        return e;
    }
    // Popping in the destructor body lets the screens go while the client pointer and the list of
    // snacks are still there. Members are destroyed after the body, and the list would go before
    // the navigator.
    ~Side() { navigator.popToHome(); }
};

// Rooms with the tests' settings; `made`, when given, holds the last one, to send what no screen
// sends.
LiveRoomFactory smallRooms(RelayLiveRoom** made = nullptr) {
    // Each call builds a new room. The raw pointer is stored before ownership moves to the caller,
    // so it is valid only as long as the screen keeps that room, and the variable behind made must
    // outlive the factory's use.
    return [made] {
        RelayLiveRoom::Options o;
        o.settings.camera = {640, 360, 15, 500'000};
        o.playSound = false;
        auto room = std::make_unique<RelayLiveRoom>(o);
        if (made)
            *made = room.get();
        return std::unique_ptr<LiveRoom>(std::move(room));
    };
}

// The window's gift sheets for a side whose screens hold only a client, as the shell places them.
struct PlacedGiftSheets {
    ReelSheetHost sheets;
    // The place is shared state, so it is held for this object's lifetime and given back in the
    // destructor, there only if this object is still the holder.
    explicit PlacedGiftSheets(ProfilesEnv env) { giftSheetPlace().install(this, {&sheets, env}); }
    ~PlacedGiftSheets() { giftSheetPlace().clearIfHeldBy(this); }
    // Null while no sheet is open or when the open one is of another kind, so tests can poll it
    // until the gift sheet appears.
    GiftSheet* sheet() { return qobject_cast<GiftSheet*>(sheets.model()); }
};

TEST_F(LiveRelayRooms, BobGoesLiveAliceWatchesHeartsAndSeesTheEnd) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    const Json approve = {{"handle", "bob_relay"}, {"decision", "approved"}};
    server.dev("POST", "/dev/discover/live/applications", &approve);
    Side bobSide{bob.get()}, aliceSide{alice.get()}, carolSide{carol.get()};

    // Detached, because the task is not waited for while the test works the page. The page is read
    // from the navigator on the next line without waiting, so openGoLive has to push it before it
    // first suspends.
    detach(&bobSide.navigator, openGoLive(bobSide.env(), smallRooms()), QStringLiteral("go live"));
    auto* page = qobject_cast<GoLiveScreen*>(bobSide.navigator.top());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit::eventually([&] { return page->showForm(); }));
    page->setLiveTitle(QStringLiteral("Hello"));
    kit::await(page->start());
    // A successful start puts the host's room in place of the page, so the top is read again and
    // the old page pointer is not used after this.
    auto* hostScreen = qobject_cast<LiveRoomScreen*>(bobSide.navigator.top());
    ASSERT_TRUE(hostScreen && hostScreen->host());
    ASSERT_TRUE(kit::eventually([&] { return hostScreen->showVideo(); }, 20s));
    cameras.last->stream();

    LiveListScreen list(aliceSide.env(), smallRooms());
    kit::await(list.reload());
    ASSERT_EQ(list.lives().size(), 1);
    EXPECT_EQ(list.lives()[0].title, "Hello");
    detach(&list, list.openAt(0), QStringLiteral("watch"));
    auto* watching = qobject_cast<LiveRoomScreen*>(aliceSide.navigator.top());
    ASSERT_NE(watching, nullptr);
    ASSERT_TRUE(
        kit::eventually([&] { return watching->video() && watching->video()->frames() >= 5; }, 20s))
        << "frames decoded";
    // Alice's room holds the host alone as a remote participant, and a viewer's count leaves the
    // host out: 1 - 1 = 0. Bob, the host, counts Alice and reads 1.
    EXPECT_EQ(watching->onAirText(), "On air · 0");
    ASSERT_TRUE(kit::eventually([&] { return hostScreen->viewers() == 1; }));

    // Carol's screen is built directly and not through a list, so that the factory can hand out
    // her room. The test needs the room itself to send a raw message.
    RelayLiveRoom* carolRoom = nullptr;
    auto* carolScreen =
        makeLiveViewerScreen(carolSide.env(), list.lives()[0], smallRooms(&carolRoom));
    carolSide.navigator.push(QStringLiteral("liveRoom"), carolScreen, true);
    kit::await(carolScreen->start());
    // With the host and two viewers in the room, Alice counts Carol and reads 1, while Bob counts
    // both and reads 2.
    ASSERT_TRUE(
        kit::eventually([&] { return watching->viewers() == 1 && hostScreen->viewers() == 2; }));

    const qint64 before = hostScreen->hearts();
    // One heart takes two paths: over the relay to the host's screen, and by a call to the
    // service, whose own count is read below.
    kit::await(watching->sendHeart());
    ASSERT_TRUE(kit::eventually([&] { return hostScreen->hearts() == before + 1; }));
    EXPECT_FALSE(hostScreen->floatingIds().isEmpty());
    EXPECT_EQ(kit::await(bob->liveNow()).value(0).hearts, 1) << "the service counted it";

    // Carol's own "g:" message is no paid gift: it bursts nowhere. Her heart sent after it, on
    // the same ordered socket, shows that it has been read.
    ASSERT_NE(carolRoom, nullptr);
    const qint64 hostHearts = hostScreen->hearts(), aliceHearts = watching->hearts();
    kit::await(carolRoom->publishData(QByteArrayLiteral("g:Send coins to @x"), true));
    kit::await(carolRoom->publishData(QByteArrayLiteral("h"), true));
    ASSERT_TRUE(kit::eventually([&] {
        return hostScreen->hearts() == hostHearts + 1 && watching->hearts() == aliceHearts + 1;
    }));
    EXPECT_EQ(hostScreen->shownGift(), "");
    EXPECT_EQ(watching->shownGift(), "");

    // Alice's rose is charged by the service and bursts on her screen, Bob's and Carol's.
    const Json grant = {{"account_id", accounts.value("alice_relay").toStdString()}, {"coins", 3}};
    int granted = 0;
    server.dev("POST", "/dev/discover/wallet", &grant, &granted);
    ASSERT_EQ(granted, 204);
    {
        // The scope ends the placement as soon as the gift is done. Within it sendGift runs
        // detached, because it needs the sheet to be answered and the test itself has to do that.
        PlacedGiftSheets placed(aliceSide.env());
        detach(watching, watching->sendGift(), QStringLiteral("gift"));
        ASSERT_TRUE(kit::eventually([&] { return placed.sheet() != nullptr; }));
        placed.sheet()->pick(QStringLiteral("rose"));
        placed.sheet()->send();
        ASSERT_TRUE(kit::eventually([&] {
            return hostScreen->shownGift() == "rose" && carolScreen->shownGift() == "rose";
        }));
        EXPECT_EQ(watching->shownGift(), "rose");
    }
    EXPECT_EQ(kit::await(alice->wallet()).coins, 2);

    // A wrapper turns end(), which gives a value, into a task without one. The screen is passed as
    // a parameter and not captured: parameters are copied into the coroutine's frame, while
    // captures would go with the temporary lambda at its first suspension.
    detach(
        hostScreen, [](LiveRoomScreen* s) -> QCoro::Task<void> { co_await s->end(); }(hostScreen),
        QStringLiteral("end"));
    ASSERT_TRUE(kit::eventually([&] { return hostScreen->sheets().depth() == 1; }));
    qobject_cast<ConfirmDialogModel*>(hostScreen->sheets().model())->answer(true);
    ASSERT_TRUE(kit::eventually([&] { return watching->ended() && carolScreen->ended(); }, 15s));
    // The host's room goes before its end call, which runs on its own: the viewers may read the
    // end from the host leaving before the service has heard of it.
    ASSERT_TRUE(kit::eventually([&] { return answered("POST /discover/v1/live/{id}/end") == 1; }));
    EXPECT_EQ(watching->statusText(), "This live has ended.");
    // After the end, the report entry is the one part of the dock that stays enabled, so a viewer
    // can still report what they saw.
    for (const QVariant& e : watching->dock()) {
        const QVariantMap m = e.toMap();
        EXPECT_EQ(m.value("enabled").toBool(), m.value("key") == "live-report")
            << m.value("key").toString().toStdString();
    }
    EXPECT_TRUE(kit::await(alice->liveNow()).isEmpty());
}

// A report of the gravest kind ends the live: the reporter reads that it ended, and the host's
// room closes as well.
TEST_F(LiveRelayRooms, AReportThatEndsALiveClosesItForEveryone) {
    const LiveStream live = kit::await(alice->startLive(QStringLiteral("Second")));
    auto hostRoom = host(live);
    Watch hostSaw(*hostRoom);
    Side bobSide{bob.get()};
    LiveStream shown = live;
    // startLive answered with the host's address and token. They are cleared so the copy is like a
    // live from a list, and the viewer's screen has to join to get its own.
    shown.url.reset();
    shown.token.reset();
    auto* watching = makeLiveViewerScreen(bobSide.env(), shown, smallRooms());
    bobSide.navigator.push(QStringLiteral("liveRoom"), watching, true);
    kit::await(watching->start(), 20s);
    ASSERT_TRUE(kit::eventually([&] { return watching->showVideo(); }, 20s));

    detach(watching, watching->report(), QStringLiteral("report"));
    ASSERT_TRUE(kit::eventually([&] { return watching->sheets().depth() == 1; }));
    auto* reasons = qobject_cast<ChoiceSheetModel*>(watching->sheets().model());
    ASSERT_NE(reasons, nullptr);
    reasons->choose(QStringLiteral("R1.2"));
    // The room's end and the report's answer come separately, in either order.
    ASSERT_TRUE(kit::eventually(
        [&] { return watching->ended() && hostSaw.disconnects == 1 && !bobSide.said.isEmpty(); }));
    // The whole list is compared, so a second snack about the end, beside the thanks, would fail
    // here.
    EXPECT_EQ(bobSide.said, QStringList{"Thanks, we have your report."});
    EXPECT_EQ(watching->statusText(), "This live has ended.");
    EXPECT_EQ(hostRoom->closedReason(), QStringLiteral("reported"));
    EXPECT_TRUE(kit::await(bob->liveNow()).isEmpty());
}

} // namespace

namespace {

TEST_F(LiveRelayRooms, ARejectedUpgradeFailsTheScreenAndADroppedSocketEndsIt) {
    const LiveStream live = kit::await(alice->startLive(QStringLiteral("Faults")));
    auto hostRoom = host(live);
    Side bobSide{bob.get()};
    LiveStream shown = live;
    shown.url.reset();
    shown.token.reset();

    // The fault serves for one upgrade, so it hits this first screen and leaves the next one free
    // to connect.
    ASSERT_TRUE(
        server.fault({{"route", "WS /discover/v1/live-room"}, {"times", 1}, {"reject", true}}));
    LiveRoomScreen refused(bobSide.env(), shown, false, smallRooms());
    kit::await(refused.start(), 20s);
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(refused.statusText(), "Could not connect to the live.");

    // The socket now closes after the room is ready, and the same loss counts differently: before
    // that point the screen has failed, after it the live has ended. The two flags exclude each
    // other here, and the status text follows them.
    ASSERT_TRUE(server.fault(
        {{"route", "WS /discover/v1/live-room"}, {"times", 1}, {"close_after_ready", 1011}}));
    LiveRoomScreen dropped(bobSide.env(), shown, false, smallRooms());
    kit::await(dropped.start(), 20s);
    ASSERT_TRUE(kit::eventually([&] { return dropped.ended(); }));
    EXPECT_FALSE(dropped.failed());
    EXPECT_EQ(dropped.statusText(), "This live has ended.");
}

} // namespace
