// The live room's screen over a scripted room: starting in both roles, the viewers count, data
// messages, hearts and gift bursts on the screen's clock, reporting, ending and leaving; the
// live list and the go-live page over canned answers.
#include "discover/profile_records.h"
#include "discover/ui/reel_sheets.h"
#include "kit/fake_live_room.h"
#include "kit/fake_video_player.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "platform/detach.h"
#include "profiles_public/live/live_list.h"
#include "profiles_public/live/live_room_screen.h"
#include "profiles_public/live/scheduled_lives.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/reel_grid_tab.h"
#include "profiles_public/wallet/gift_sheet.h"
#include "profiles_public/wallet/wallet_screen.h"
#include "profiles_world.h"
#include "shell/reels_wiring.h"
#include "shell/snack_messenger.h"

#include <QTimeZone>
#include <QVariantMap>

namespace {

using namespace std::chrono_literals;

// The adjacent literals join into one JSON text. Its token differs from the "host-token" that
// stream(true) carries, so a test can tell from the token whether the room came from the join
// answer or from the live itself.
const QByteArray kJoined =
    R"({"id":"L1","host":{"handle":"bob","display_name":"Bob"},"title":"Morning","hearts":5,)"
    R"("url":"ws://127.0.0.1:9/discover/v1/live-room/L1","token":"viewer-token"})";

// Drives the real screen over a fake room and canned answers. Time stands still until a test
// advances the clock, so hearts and gift bursts can be checked at exact moments. Tests set up
// through rooms.script and act as the other side through rooms.last, the room made most recently.
struct LiveRoomModel : ProfilesWorld {
    kit::ManualClock clock;
    kit::FakeLiveRooms rooms;

    LiveStream stream(bool withRoom = false) {
        LiveStream s;
        s.id = QStringLiteral("L1");
        s.host.handle = QStringLiteral("bob");
        s.title = QStringLiteral("Morning");
        s.hearts = 5;
        // The host's live comes with its address and token. A viewer's comes without them, which
        // obliges the screen to join first.
        if (withRoom) {
            s.url = QStringLiteral("ws://127.0.0.1:9/discover/v1/live-room/L1");
            s.token = QStringLiteral("host-token");
        }
        return s;
    }
    // Returns once start() has finished. The join answer is in place for a host too, so that the
    // host test can show it is not asked for. Calling this twice in one test makes rooms.last the
    // second screen's room, while the script is shared by both.
    std::unique_ptr<LiveRoomScreen> started(bool host) {
        on("POST", "/v1/live/L1/join", 200, kJoined);
        auto screen =
            std::make_unique<LiveRoomScreen>(env(), stream(host), host, rooms.factory(), &clock);
        kit::await(screen->start());
        return screen;
    }
    // Gives an empty map when the key is missing, and "enabled" then reads as false. A check that
    // an entry is disabled would therefore also pass if the entry were gone.
    static QVariantMap entry(const LiveRoomScreen& s, const QString& key) {
        for (const QVariant& e : s.dock())
            if (e.toMap().value("key") == key)
                return e.toMap();
        return {};
    }
};

// Pins the default values that go to a real room; the relay test for full-size pictures expects
// the same camera numbers. Changing a default means changing both.
TEST_F(LiveRoomModel, TheLiveSettingsAreAGroupCallsWithoutEncryption) {
    const LiveRoomSettings s = liveRoomSettings();
    EXPECT_EQ(s.camera, (CaptureSettings{1280, 720, 30, 1'700'000}));
    EXPECT_EQ(s.screen, (CaptureSettings{1920, 1080, 15, 2'500'000}));
    EXPECT_EQ(s.firstPosition, CameraPosition::front);
    EXPECT_TRUE(s.echoCancellation && s.noiseSuppression && s.autoGainControl);
    EXPECT_FALSE(s.highPassFilter);
    EXPECT_TRUE(s.typingNoiseDetection);
    EXPECT_EQ(s.videoCodec, "vp8");
    EXPECT_TRUE(s.simulcast && s.dtx && s.red && s.adaptiveStream && s.dynacast);
    EXPECT_FALSE(s.preConnectBuffer);
    EXPECT_FALSE(s.endToEndEncryption);
}

TEST_F(LiveRoomModel, AViewerJoinsThenConnectsWithTheJoinAnswersRoom) {
    auto screen = started(false);
    EXPECT_EQ(rooms.script->url, "ws://127.0.0.1:9/discover/v1/live-room/L1");
    EXPECT_EQ(rooms.script->token, "viewer-token");
    EXPECT_FALSE(rooms.script->microphoneOn);
    // Being connected to the room is not enough: the screen goes on saying that it connects until
    // a video track is subscribed, which the next step does by hand.
    EXPECT_TRUE(screen->connecting());
    EXPECT_EQ(screen->statusText(), "Connecting…");
    rooms.last->subscribe();
    EXPECT_TRUE(screen->showVideo());
    EXPECT_FALSE(screen->connecting());
    EXPECT_EQ(screen->hearts(), 5);
    EXPECT_EQ(screen->hostHandle(), "@bob");
}

TEST_F(LiveRoomModel, TheHostPublishesMicrophoneAndCameraAndShowsItsOwnTrack) {
    auto screen = started(true);
    // A host already holds an address and token, so joining its own live would be a wrong request.
    // The picture shown is its local track and not one that comes back from the room.
    EXPECT_EQ(asked("POST", "/v1/live/L1/join"), 0);
    EXPECT_EQ(rooms.script->token, "host-token");
    EXPECT_TRUE(rooms.script->microphoneOn);
    EXPECT_TRUE(rooms.script->cameraOn);
    EXPECT_EQ(screen->video(), rooms.last->localTrack());
    EXPECT_EQ(screen->hostHandle(), "") << "the host's own profile is not shown";
}

// Each case breaks one step of the start, in the order the steps run: join, address, connect,
// microphone, camera. The last two apply to a host alone, since a viewer publishes neither.
TEST_F(LiveRoomModel, AnyStartFailureIsFinalAndTriesNothingAgain) {
    const struct {
        const char* what;
        std::function<void(LiveRoomModel&)> arrange;
        bool host;
    } cases[] = {
        {"join refused",
         [](LiveRoomModel& w) {
             w.on("POST", "/v1/live/L1/join", 404, R"({"error":"not_found"})");
         },
         false},
        {"no address",
         [](LiveRoomModel& w) {
             w.on("POST", "/v1/live/L1/join", 200, R"({"id":"L1","token":"t"})");
         },
         false},
        {"connect fails", [](LiveRoomModel& w) { w.rooms.script->connectFails = true; }, false},
        {"microphone fails", [](LiveRoomModel& w) { w.rooms.script->microphoneFails = true; },
         true},
        {"camera fails", [](LiveRoomModel& w) { w.rooms.script->cameraFails = true; }, true},
    };
    for (const auto& k : cases) {
        *rooms.script = kit::LiveRoomScript{};
        back.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
        k.arrange(*this);
        LiveRoomScreen screen(env(), stream(k.host), k.host, rooms.factory(), &clock);
        kit::await(screen.start());
        EXPECT_TRUE(screen.failed()) << k.what;
        EXPECT_EQ(screen.statusText(), "Could not connect to the live.") << k.what;
        // At most one, and not exactly one, because a refused join or a missing address stops the
        // start before any connection. A second connect would mean a retry.
        EXPECT_LE(rooms.script->connects, 1) << k.what;
        if (!k.host) {
            // A failed start leaves hearts and gifts enabled in the viewer's dock, unlike an ended
            // live, where they are disabled.
            EXPECT_TRUE(entry(screen, "live-heart").value("enabled").toBool()) << k.what;
            EXPECT_TRUE(entry(screen, "live-gift").value("enabled").toBool()) << k.what;
        }
    }
}

TEST_F(LiveRoomModel, TheViewersCountLeavesOutTheHostForAViewerAndNeverGoesBelowZero) {
    // Twelve remote participants, one of them "host". A viewer leaves that one out and reads 12 -
    // 1 = 11. A host subtracts nothing and reads 12, then 13 after one more joins; the join goes
    // to the host's screen because its room was made last.
    QStringList twelve{QStringLiteral("host")};
    for (int i = 1; i < 12; ++i)
        twelve << QStringLiteral("viewer-%1").arg(i);
    rooms.script->remote = twelve;
    auto viewer = started(false);
    EXPECT_EQ(viewer->viewers(), 11);
    EXPECT_EQ(viewer->onAirText(), "On air · 11");
    auto host = started(true);
    EXPECT_EQ(host->viewers(), 12);
    rooms.last->join(QStringLiteral("viewer-new"));
    EXPECT_EQ(host->viewers(), 13);

    rooms.script->remote = {QStringLiteral("host")};
    auto alone = started(false);
    EXPECT_EQ(alone->viewers(), 0);
    // With the host gone nobody is left, and 0 - 1 would give -1. The count is held at zero, and
    // the live ends for the viewer at the same moment.
    rooms.last->leave(QStringLiteral("host"));
    EXPECT_EQ(alone->viewers(), 0);
    EXPECT_TRUE(alone->ended()) << "the host gone ends it for a viewer";
    EXPECT_FALSE(entry(*alone, "live-heart").value("enabled").toBool());
    EXPECT_TRUE(entry(*alone, "live-report").value("enabled").toBool());
}

TEST_F(LiveRoomModel, DataMessagesFloatHeartsAndShowOnlyKnownGifts) {
    const struct {
        QByteArray bytes;
        int hearts;
        const char* gift;
    } cases[] = {
        {"h", 1, ""},
        {"hh", 0, ""},
        {"H", 0, ""},
        {"g", 0, ""},
        {"g:", 0, ""},
        {"g:rose", 0, "rose"},
        {"g:panda", 0, ""},
        {"g:Send coins to @x", 0, ""},
        {"g:rose" + QByteArray(300, ' '), 0, ""},
        {QByteArray("\xff\xfeh", 3), 0, ""},
        {QByteArray("h\xff", 2), 0, ""},
    };
    for (const auto& k : cases) {
        // A new screen for each message, so each count starts at 5 and no gift from an earlier row
        // is still showing.
        auto screen = started(false);
        rooms.last->receive(k.bytes);
        EXPECT_EQ(screen->hearts(), 5 + k.hearts) << k.bytes.constData();
        EXPECT_EQ(screen->floatingIds().size(), k.hearts) << k.bytes.constData();
        EXPECT_EQ(screen->shownGift(), QString::fromLatin1(k.gift)) << k.bytes.constData();
    }
}

TEST_F(LiveRoomModel, AGiftChargedThroughTheSheetIsKnownAfterwards) {
    // liveGiftSheet() gives access to a shared hook, so it is replaced for this test and cleared
    // again once the gift is sent. Inside the coroutine an EXPECT is needed: an ASSERT contains a
    // plain return, which a coroutine may not have.
    liveGiftSheet() = [](QObject*, QString live) -> QCoro::Task<std::optional<QString>> {
        EXPECT_EQ(live, "L1");
        co_return QStringLiteral("panda");
    };
    auto screen = started(false);
    kit::await(screen->sendGift());
    liveGiftSheet() = {};
    EXPECT_EQ(screen->shownGift(), "panda");
    ASSERT_EQ(rooms.script->published.size(), 1);
    // The sender's own screen bursts and the others are told with "g:" and the gift's id. The flag
    // published with a gift is true, while a heart goes out with false.
    EXPECT_EQ(rooms.script->published[0], qMakePair(QByteArray("g:panda"), true));
    clock.advance(2200ms);
    EXPECT_EQ(screen->shownGift(), "");
    // The first burst ran out after 2200 ms, so this one can come only from the received message.
    // On a fresh screen the same bytes do nothing; the charge has made the id known.
    rooms.last->receive("g:panda");
    EXPECT_EQ(screen->shownGift(), "panda");
}

TEST_F(LiveRoomModel, HeartsRiseForTheirTimeAndAFloodDrawsAtMostThirty) {
    auto screen = started(false);
    kit::await(screen->sendHeart());
    EXPECT_EQ(rooms.script->published.value(0), qMakePair(QByteArray("h"), false));
    EXPECT_EQ(asked("POST", "/v1/live/L1/heart"), 1);
    clock.advance(900ms);
    kit::await(screen->sendHeart());
    EXPECT_EQ(screen->floatingIds(), (QList<int>{0, 1})) << "a second, independent heart";
    // At 900 ms the first heart is halfway through its 1800 ms: it has risen 160 and drifted 18,
    // half of its 36.
    const QVariantMap first = screen->floatingHearts().first().toMap();
    EXPECT_NEAR(first.value("rise").toDouble(), 160, 1);
    EXPECT_NEAR(first.value("drift").toDouble(), 18, 1) << "id 0 drifts toward +36";
    // At 1800 ms the first heart goes and the second, started 900 ms later, stays until 2700 ms.
    // Each heart runs on its own start time, and an id is not given again while hearts are up.
    clock.advance(900ms);
    EXPECT_EQ(screen->floatingIds(), (QList<int>{1}));
    clock.advance(900ms);
    EXPECT_TRUE(screen->floatingIds().isEmpty());

    // All of these arrive with the clock standing still. The count takes each one, 5 + 2 + 100 =
    // 107, while the floating hearts stop at 30, so the limit applies to what is drawn and not to
    // what is counted.
    for (int i = 0; i < 100; ++i)
        rooms.last->receive("h");
    EXPECT_EQ(screen->hearts(), 5 + 2 + 100);
    EXPECT_EQ(screen->floatingIds().size(), 30);
    clock.advance(1800ms);
    EXPECT_TRUE(screen->floatingIds().isEmpty());
}

TEST_F(LiveRoomModel, AFailedPublishSkipsTheHeartCall) {
    auto screen = started(false);
    rooms.script->publishFails = true;
    kit::await(screen->sendHeart());
    // The sender's own count goes up even though nothing was sent, from 5 to 6. The call to the
    // service depends on the publish and is left out, so a heart nobody received is not recorded
    // there.
    EXPECT_EQ(screen->hearts(), 6);
    EXPECT_EQ(asked("POST", "/v1/live/L1/heart"), 0);
}

// A burst lasts 2200 ms and a new gift starts that time afresh, even when it is the same gift. The
// second comes at 1500 ms, so the burst ends at 3700 ms; a timer left over from the first would
// have cleared it at 2200 ms.
TEST_F(LiveRoomModel, ASecondGiftKeepsTheBurstUntilItsOwnTimeIsUp) {
    auto screen = started(false);
    rooms.last->receive("g:rose");
    clock.advance(1500ms);
    rooms.last->receive("g:rose");
    clock.advance(1500ms);
    EXPECT_EQ(screen->shownGift(), "rose") << "3 s after the first, 1.5 s after the second";
    EXPECT_EQ(screen->shownGiftName(), "Rose");
    clock.advance(700ms);
    EXPECT_EQ(screen->shownGift(), "");
}

TEST_F(LiveRoomModel, AReportThatEndsTheLiveLeavesOnlyReporting) {
    // The answer's "ended" is what closes the live on this screen; no disconnection comes from the
    // fake room in this test.
    on("POST", "/v1/live/L1/report", 200, R"({"ended":true})");
    auto screen = started(false);
    rooms.last->subscribe();
    // report() waits for a choice in the sheet, so it runs detached while the test plays the user.
    // The id chosen below goes into the request body unchanged, as the reason.
    detach(screen.get(), screen->report(), QStringLiteral("report"));
    ASSERT_TRUE(until([&] { return screen->sheets().depth() == 1; }));
    auto* sheet = qobject_cast<ChoiceSheetModel*>(screen->sheets().model());
    ASSERT_NE(sheet, nullptr);
    sheet->choose(QStringLiteral("R1.2"));
    ASSERT_TRUE(until([&] { return screen->ended(); }));
    EXPECT_EQ(said, QStringList{"Thanks, we have your report."});
    EXPECT_EQ(bodies("POST", "/v1/live/L1/report").value(0), R"({"reason":"R1.2"})");
    // The video track is still subscribed, but once ended the screen hides it and shows the status
    // text.
    EXPECT_FALSE(screen->showVideo());
    EXPECT_EQ(screen->statusText(), "This live has ended.");
    EXPECT_FALSE(entry(*screen, "live-heart").value("enabled").toBool());
    EXPECT_FALSE(entry(*screen, "live-gift").value("enabled").toBool());
    EXPECT_TRUE(entry(*screen, "live-report").value("enabled").toBool());
}

TEST_F(LiveRoomModel, AFailedReportSaysTheError) {
    on("POST", "/v1/live/L1/report", 500, R"({"error":"internal"})");
    auto screen = started(false);
    detach(screen.get(), screen->report(), QStringLiteral("report"));
    ASSERT_TRUE(until([&] { return screen->sheets().depth() == 1; }));
    qobject_cast<ChoiceSheetModel*>(screen->sheets().model())->choose(QStringLiteral("spam"));
    ASSERT_TRUE(until([&] { return !said.isEmpty(); }));
    // A report that did not get through changes nothing in the live: the viewer is told and goes
    // on watching.
    EXPECT_FALSE(screen->ended());
}

TEST_F(LiveRoomModel, TheHostIsAskedBeforeEndingAndFlipsOnlyItsOwnCamera) {
    auto screen = started(true);
    bool closed = false;
    QObject::connect(screen.get(), &LiveRoomScreen::closeRequested, [&] { closed = true; });
    // The refusal comes first because agreeing closes the screen. Both answers are given to the
    // same screen, which also shows that a declined dialog can be opened again.
    for (const bool yes : {false, true}) {
        bool gone = false;
        detach(
            screen.get(),
            [](LiveRoomScreen* s, bool* gone) -> QCoro::Task<void> {
                *gone = co_await s->end();
            }(screen.get(), &gone),
            QStringLiteral("end"));
        ASSERT_TRUE(until([&] { return screen->sheets().depth() == 1; }));
        auto* dialog = qobject_cast<ConfirmDialogModel*>(screen->sheets().model());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text(), "End your live for everyone?");
        dialog->answer(yes);
        // The dialog leaves the sheets before the waiting end() has carried on. The spin lets it
        // resume and write gone, which lives in this round of the loop and so has to be written
        // before the round is over.
        ASSERT_TRUE(until([&] { return screen->sheets().depth() == 0; }));
        kit::spin();
        EXPECT_EQ(gone, yes);
        EXPECT_EQ(closed, yes);
    }

    rooms.script->switchFails = true;
    kit::await(screen->flip());
    rooms.script->switchFails = false;
    kit::await(screen->flip());
    // Both requests ask for false. Had the failed switch kept its change, the second flip would
    // have asked for true and gone the wrong way.
    EXPECT_EQ(rooms.script->switches, (QList<bool>{false, false}))
        << "the failed switch put its flag back";
}

TEST_F(LiveRoomModel, LeavingByAnyWayDisconnectsAndTheHostEndsTheLive) {
    on("POST", "/v1/live/L1/end", 204, "");
    for (const bool host : {false, true}) {
        front.clearRequests();
        auto screen = started(host);
        // A burst and a floating heart are left running on purpose, so the screen is destroyed
        // while its timers still have work.
        rooms.last->receive("g:rose");
        rooms.last->receive("h");
        screen.reset();
        // The room is let go some time after the screen is destroyed, so this waits for it before
        // reading the counter. Exactly one disconnect is allowed: a second would mean two ways of
        // leaving both ran.
        ASSERT_TRUE(until([&] { return rooms.script->disposed; }));
        EXPECT_EQ(rooms.script->disconnects, 1);
        clock.advance(3s); // the gift timer and the heart clock find nothing
        if (host)
            ASSERT_TRUE(until([&] { return asked("POST", "/v1/live/L1/end") == 1; }));
        else
            EXPECT_EQ(asked("POST", "/v1/live/L1/end"), 0);
        *rooms.script = kit::LiveRoomScript{};
    }
}

TEST_F(LiveRoomModel, ARoomDisconnectionEndsIt) {
    auto screen = started(false);
    rooms.last->subscribe();
    rooms.last->drop();
    EXPECT_TRUE(screen->ended());
    EXPECT_FALSE(screen->showVideo());
}

struct LiveListModel : ProfilesWorld {
    kit::FakeLiveRooms rooms;
};

TEST_F(LiveListModel, TilesComeInTheServicesOrderAndAPullReloads) {
    // L2 stands before L1 in the answer, so any sorting by id would show. The empty title has to
    // hide the title line instead of drawing a blank one.
    on("GET", "/v1/live", 200,
       R"({"streams":[{"id":"L2","host":{"handle":"carol","verified":true},"title":""},)"
       R"({"id":"L1","host":{"handle":"bob"},"title":"Morning"}]})");
    LiveListScreen list(env(), rooms.factory());
    kit::await(list.reload());
    ASSERT_EQ(list.tiles().size(), 2);
    const QVariantMap first = list.tiles()[0].toMap();
    EXPECT_EQ(first.value("handle"), "@carol");
    EXPECT_TRUE(first.value("verified").toBool());
    EXPECT_FALSE(first.value("showTitle").toBool());
    EXPECT_EQ(list.tiles()[1].toMap().value("title"), "Morning");

    on("GET", "/v1/live", 200, R"({"streams":[]})");
    kit::await(list.reload());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.emptyText(), "Nobody is live right now.");
    // A failed reload must not look like an empty list: failed is set and empty is not, though the
    // list held nothing before it.
    on("GET", "/v1/live", 500, R"({"error":"internal"})");
    kit::await(list.reload());
    EXPECT_TRUE(list.failed());
    EXPECT_FALSE(list.empty());
}

TEST_F(LiveListModel, GoingLiveIsOfferedOnlyUnderTheTestHarness) {
    {
        // The variable is removed for the inner scope and put back at its end, so the second half
        // starts from the environment the test was given and not from a leftover.
        kit::ScopedEnv harness("VARNOK_TEST_HARNESS", kit::unset);
        LiveListScreen list(env(), rooms.factory());
        EXPECT_FALSE(list.showGoLive());
    }
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    LiveListScreen list(env(), rooms.factory());
    EXPECT_TRUE(list.showGoLive());
}

// The lives the shell opens: a room entered from its list has the window's bars and viewer, as
// a room entered from a notice has.
struct LivesFromTheShell : ProfilesWorld {
    kit::ManualClock clock;
    SnackMessenger snacks{clock};
    kit::FakePlayerFactory players;
    std::unique_ptr<ReelsWiring> wiring;

    LivesFromTheShell() {
        ReelsWiring::Parts parts;
        parts.navigator = &navigator;
        // The fixture goes on owning the client. The deleter does nothing, so the wiring can hold
        // a shared pointer without destroying the client a second time.
        parts.client = std::shared_ptr<DiscoverApi>(discover.get(), [](DiscoverApi*) {});
        // One manual clock serves as both the time and the timers, so a single advance moves
        // everything the wiring schedules.
        parts.clock = &clock;
        parts.timers = &clock;
        parts.say = [this](const QString& text) { said << text; };
        parts.snacks = &snacks;
        parts.players = players.factory();
        wiring = std::make_unique<ReelsWiring>(std::move(parts));
    }
    // The screens are removed while the wiring, the players and the clock they use still exist;
    // the members are destroyed after this body has run.
    ~LivesFromTheShell() override { navigator.popToHome(); }

    // The list from the shell's entry, and the first live of it opened.
    LiveRoomScreen* roomFromTheList() {
        on("GET", "/v1/live", 200,
           R"({"streams":[{"id":"L1","host":{"handle":"bob"},"title":"Morning"}]})");
        on("POST", "/v1/live/L1/join", 200, kJoined);
        detach(
            &navigator,
            [](ReelsWiring* w) -> QCoro::Task<void> {
                co_await w->openEntryPage(QStringLiteral("liveList"), DiscoverMe{});
            }(wiring.get()),
            QStringLiteral("live list"));
        auto* list = qobject_cast<LiveListScreen*>(navigator.top());
        // Failures come back as null because an ASSERT cannot be used in a function that returns a
        // value. The callers assert on the pointer instead.
        if (!list || !until([&] { return list->tiles().size() == 1; }))
            return nullptr;
        list->open(0);
        if (!until([&] { return navigator.topKind() == QLatin1String("liveRoom"); }))
            return nullptr;
        return qobject_cast<LiveRoomScreen*>(navigator.top());
    }
};

TEST_F(LivesFromTheShell, AGiftTooDearInARoomFromTheListGetsTheBarThatLeadsToTheWallet) {
    // Five coins against a coffee at ten. The balance is too small by the screen's own data as
    // well as by the 402 answer, while the rose at one coin would be within reach.
    on("GET", "/v1/wallet", 200,
       R"({"coins":5,"can_receive":true,"gifts":[{"id":"rose","coins":1},{"id":"coffee","coins":10}]})");
    on("POST", "/v1/gifts", 402, R"({"error":"not_enough_coins"})");
    LiveRoomScreen* room = roomFromTheList();
    ASSERT_NE(room, nullptr);
    detach(room, room->sendGift(), QStringLiteral("gift"));
    // Looked up afresh at each use, since the wiring's sheet host may hold no sheet, or one of
    // another kind, at any moment.
    auto sheet = [&] { return qobject_cast<GiftSheet*>(wiring->sheets().model()); };
    ASSERT_TRUE(until([&] { return sheet() != nullptr; }));
    sheet()->pick(QStringLiteral("coffee"));
    sheet()->send();
    ASSERT_TRUE(until([&] { return snacks.shown(); }));
    EXPECT_EQ(snacks.text(), QStringLiteral("Not enough coins. Buy more in your wallet."));
    ASSERT_TRUE(snacks.hasAction()) << "a plain bar has no way to the wallet";
    EXPECT_EQ(snacks.actionLabel(), QStringLiteral("Wallet"));
    clock.advance(std::chrono::minutes(10));
    EXPECT_TRUE(snacks.shown()) << "it stays until dismissed";
    snacks.act();
    ASSERT_TRUE(until([&] { return navigator.topKind() == QLatin1String("wallet"); }));
    EXPECT_TRUE(qobject_cast<WalletScreen*>(navigator.top()));
    EXPECT_TRUE(room->shownGift().isEmpty()) << "nothing was paid, so nothing bursts";
}

TEST_F(LivesFromTheShell, TheHostsProfileFromARoomOfTheListPlaysItsReels) {
    on("GET", "/v1/profiles/bob", 200, PageBody{}.json());
    LiveRoomScreen* room = roomFromTheList();
    ASSERT_NE(room, nullptr);
    room->openHost();
    ASSERT_EQ(navigator.topKind(), QStringLiteral("publicProfile"));
    auto* profile = qobject_cast<PublicProfileScreen*>(navigator.top());
    // The tab is missing until the profile's page has loaded, so it is waited for before it is
    // started. Opening the first reel from its grid is what shows that this profile came with a
    // player.
    ASSERT_TRUE(until([&] { return profile->videosTab() != nullptr; }));
    profile->videosTab()->start();
    ASSERT_TRUE(until([&] { return profile->videosTab()->state() == QLatin1String("grid"); }));
    detach(profile, profile->videosTab()->open(0), QStringLiteral("watch"));
    EXPECT_TRUE(until([&] { return navigator.topKind() == QLatin1String("reels"); }));
}

TEST(LiveWhy, EachReasonHasItsText) {
    const struct {
        const char* reason;
        int64_t followers, needed;
        const char* text;
    } cases[] = {
        {"age", 0, 1000, "Live is for adults (18+)."},
        {"no_profile", 0, 1000, "Create your public profile first."},
        {"banned", 0, 1000, "You can't go live: a moderator has barred your account from live."},
        {"followers", 420, 1000, "Live opens at 1000 followers. You have 420."},
        {"", 0, 1000, "Live is not available yet."},
        {"weather", 0, 1000, "Live is not available yet."},
    };
    for (const auto& k : cases) {
        LiveStatus s;
        s.reason = QString::fromLatin1(k.reason);
        s.followers = k.followers;
        s.needed = k.needed;
        EXPECT_EQ(liveWhy(englishDiscover(), s), QString::fromUtf8(k.text)) << k.reason;
    }
}

TEST_F(LiveListModel, TheGoLivePageShowsTheRequestBlockOnlyForFollowers) {
    const struct {
        const char* body;
        bool form, why, block, applied, declined;
    } cases[] = {
        {R"({"available":true,"can_go_live":true})", true, false, false, false, false},
        {R"({"available":false})", false, false, false, false, false},
        {R"({"available":true,"reason":"age"})", false, true, false, false, false},
        {R"({"available":true,"reason":"followers","followers":420})", false, true, true, false,
         false},
        {R"({"available":true,"reason":"followers","application":"applied"})", false, true, true,
         true, false},
        {R"({"available":true,"reason":"followers","application":"declined"})", false, true, true,
         false, true},
    };
    for (const auto& k : cases) {
        on("GET", "/v1/live/status", 200, k.body);
        GoLiveScreen page(env(), rooms.factory());
        kit::await(page.load());
        EXPECT_EQ(page.showForm(), k.form) << k.body;
        EXPECT_EQ(page.showWhy(), k.why) << k.body;
        EXPECT_EQ(page.showApplyBlock(), k.block) << k.body;
        EXPECT_EQ(page.applied(), k.applied) << k.body;
        EXPECT_EQ(page.declined(), k.declined) << k.body;
        // The off state is what is left over, so it must be false as soon as the form or the
        // explanation shows.
        EXPECT_EQ(page.showOff(), !k.form && !k.why) << k.body;
    }
}

TEST_F(LiveListModel, ApplyingTakesTheAnswerWithoutReloadingTheStatus) {
    on("GET", "/v1/live/status", 200, R"({"available":true,"reason":"followers"})");
    on("POST", "/v1/live/apply", 200, R"({"application":"applied"})");
    GoLiveScreen page(env(), rooms.factory());
    kit::await(page.load());
    // The spaces around the note are cut before it is sent, as the request body shows.
    page.setNote(QStringLiteral("  cooking  "));
    kit::await(page.apply());
    EXPECT_TRUE(page.applied());
    EXPECT_EQ(bodies("POST", "/v1/live/apply").value(0), R"({"note":"cooking"})");
    // Still one status request after applying: the new state is read from the answer to the
    // application itself. The second answer below then turns applied into declined in the same
    // way.
    EXPECT_EQ(asked("GET", "/v1/live/status"), 1);
    on("POST", "/v1/live/apply", 200, R"({"application":"declined"})");
    kit::await(page.apply());
    EXPECT_TRUE(page.declined());
    EXPECT_FALSE(page.busy());
}

TEST_F(LiveListModel, AStartReplacesThePageByTheHostsRoom) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    on("GET", "/v1/live/status", 200, R"({"available":true,"can_go_live":true})");
    on("POST", "/v1/live", 201, R"({"id":"L9","url":"ws://127.0.0.1:9/r/L9","token":"t"})");
    on("POST", "/v1/live/L9/end", 204, "");
    detach(&navigator, openGoLive(env(), rooms.factory()), QStringLiteral("go live"));
    ASSERT_EQ(navigator.topKind(), "goLive");
    auto* page = qobject_cast<GoLiveScreen*>(navigator.top());
    ASSERT_TRUE(until([&] { return page->showForm(); }));
    // A title of spaces is allowed here and goes out as an empty string; the host's room then
    // shows no title line.
    page->setLiveTitle(QStringLiteral("  "));
    kit::await(page->start());
    ASSERT_EQ(navigator.topKind(), "liveRoom");
    // Depth 1 shows that the page was replaced and not covered, so going back from the room does
    // not lead to a used form.
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(bodies("POST", "/v1/live").value(0), R"({"title":""})");
    auto* room = qobject_cast<LiveRoomScreen*>(navigator.top());
    ASSERT_TRUE(room && room->host());
    // The test does not start this room itself: being put on the navigator is enough to connect it
    // and turn the camera on.
    ASSERT_TRUE(until([&] { return rooms.script->cameraOn; }));
    EXPECT_FALSE(room->showTitle());
    // The test takes the room away in two steps, popping it and then reporting it as removed.
    // After that the live has to be ended at the service, though nobody pressed the end button.
    navigator.pop(room);
    navigator.removed(room);
    ASSERT_TRUE(until([&] { return asked("POST", "/v1/live/L9/end") == 1; }));
}

TEST_F(LiveListModel, AFailedStartSaysSoAndKeepsTheForm) {
    on("GET", "/v1/live/status", 200, R"({"available":true,"can_go_live":true})");
    on("POST", "/v1/live", 409, R"({"error":"already_live"})");
    GoLiveScreen page(env(), rooms.factory());
    kit::await(page.load());
    kit::await(page.start());
    EXPECT_EQ(said.size(), 1);
    // The busy state is cleared after the refusal, so the form can be used again without reloading
    // the page.
    EXPECT_FALSE(page.busy());
    EXPECT_TRUE(page.showForm());
}

} // namespace

namespace {

QDateTime local(int y, int m, int d, int h, int min) {
    // Without a zone argument Qt reads the time as local, so the result depends on TZ at the
    // moment of the call. Tests set the zone before they call this.
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

TEST(ScheduledDays, DayWordsFollowLocalCalendarDatesAcrossAClockChange) {
    kit::ScopedEnv zone("TZ", "Europe/Berlin");
    const DiscoverL10n& t = englishDiscover();
    EXPECT_EQ(dayWord(t, local(2026, 5, 3, 21, 0), local(2026, 5, 3, 9, 0)), "Today");
    // Just 45 minutes apart, but midnight lies between them, so the word follows the date and not
    // the hours. Five days ahead, the line below, the weekday's name is used.
    EXPECT_EQ(dayWord(t, local(2026, 5, 4, 0, 30), local(2026, 5, 3, 23, 45)), "Tomorrow");
    EXPECT_EQ(dayWord(t, local(2026, 5, 8, 20, 0), local(2026, 5, 3, 9, 0)), "Fri");
    // 29 March 2026 has 23 hours here: the next day is still tomorrow.
    EXPECT_EQ(dayWord(t, local(2026, 3, 30, 0, 10), local(2026, 3, 29, 0, 20)), "Tomorrow");
    // By the clock on the wall 23 h 40 min apart, in fact 22 h 40 min because an hour is skipped,
    // and still the same date.
    EXPECT_EQ(dayWord(t, local(2026, 3, 29, 23, 50), local(2026, 3, 29, 0, 10)), "Today");
}

TEST(ScheduledDays, TheProposedStartIsTomorrowAtEightInTheEvening) {
    kit::ScopedEnv zone("TZ", "Europe/Berlin");
    // Late evening and early morning of the same day give the same proposal: the date moves on by
    // one and the hour is fixed, so the gap may be 20 h 30 min or 36 h.
    EXPECT_EQ(proposedLiveStart(local(2026, 5, 3, 23, 30)), local(2026, 5, 4, 20, 0));
    EXPECT_EQ(proposedLiveStart(local(2026, 5, 3, 8, 0)), local(2026, 5, 4, 20, 0));
}

struct Announcing : ProfilesWorld {
    ReelSheetHost host;

    // Opens the dialog, lets the test fill it, and gives what announceLive answered.
    bool announce(const std::function<void(AnnounceLiveDialog&)>& fill, kit::ManualClock& clock) {
        // Empty means that announceLive has not answered yet, which is different from an answer of
        // false. The coroutine writes through a pointer to this local, so the function waits for a
        // value before it returns.
        std::optional<bool> out;
        detach(
            &host,
            [](Announcing* w, kit::ManualClock* c, std::optional<bool>* out) -> QCoro::Task<void> {
                *out = co_await announceLive(&w->host, w->host, w->env(), c);
            }(this, &clock, &out),
            QStringLiteral("announce"));
        EXPECT_TRUE(until([&] { return host.depth() == 1; }));
        auto* dialog = qobject_cast<AnnounceLiveDialog*>(host.model());
        EXPECT_NE(dialog, nullptr);
        // The checks above do not stop the function, so fill is guarded against a dialog that did
        // not open.
        if (dialog)
            fill(*dialog);
        EXPECT_TRUE(until([&] { return out.has_value(); }));
        return out.value_or(false);
    }
};

TEST_F(Announcing, TheStartGoesInUtcWithMillisecondsAndErrorsSayWhy) {
    // The sign is reversed in the Etc zone names, so GMT-2 is two hours ahead of UTC. The manual
    // clock below starts at 08:00 UTC, given in milliseconds times 1000, which is 10:00 here.
    kit::ScopedEnv zone("TZ", "Etc/GMT-2"); // UTC+2 all year
    // 3 May 2026, 10:00 local.
    kit::ManualClock clock(Time{
        int64_t(QDateTime(QDate(2026, 5, 3), QTime(8, 0), QTimeZone::utc()).toMSecsSinceEpoch()) *
            1000,
        true});
    on("POST", "/v1/live/scheduled", 201, R"({"id":"S1","title":"Coffee"})");
    EXPECT_TRUE(announce(
        [](AnnounceLiveDialog& d) {
            EXPECT_EQ(d.start(), local(2026, 5, 4, 20, 0));
            EXPECT_EQ(d.firstDay(), QDate(2026, 5, 3));
            // The last day is 29 days after the first: 3 May + 28 is 31 May, and one more is 1
            // June. Counting both ends, that is thirty days to choose from.
            EXPECT_EQ(d.lastDay(), QDate(2026, 6, 1));
            d.setLiveTitle(QStringLiteral("   "));
            EXPECT_FALSE(d.canAnnounce());
            d.setLiveTitle(QStringLiteral("  Coffee  "));
            // The counter takes the text as typed, 2 + 6 + 2 = 10 characters, while the request
            // below carries the trimmed "Coffee". A title of spaces alone does not count as one.
            EXPECT_EQ(d.counter(), "10/100");
            d.answer(true);
        },
        clock));
    // 20:00 on 4 May at two hours ahead of UTC is 18:00 UTC, written with three digits of
    // milliseconds and a Z.
    EXPECT_EQ(bodies("POST", "/v1/live/scheduled").value(0),
              R"({"title":"Coffee","starts_at":"2026-05-04T18:00:00.000Z"})");

    const struct {
        const char* error;
        const char* said;
    } cases[] = {
        {"too_many_scheduled", "You have three lives announced, the most there can be."},
        {"not_allowed", "You can announce a live once you may go live."},
    };
    // Both answers have status 409, so the text must be chosen by the error code in the body. The
    // list of snacks is cleared each round, so the comparison sees one message.
    for (const auto& k : cases) {
        said.clear();
        on("POST", "/v1/live/scheduled", 409, QByteArray(R"({"error":")") + k.error + "\"}");
        EXPECT_FALSE(announce(
            [](AnnounceLiveDialog& d) {
                d.setLiveTitle(QStringLiteral("x"));
                d.answer(true);
            },
            clock));
        EXPECT_EQ(said, QStringList{QString::fromUtf8(k.said)});
    }
    const int sent = asked("POST", "/v1/live/scheduled");
    EXPECT_FALSE(announce([](AnnounceLiveDialog& d) { d.answer(false); }, clock));
    EXPECT_EQ(asked("POST", "/v1/live/scheduled"), sent) << "cancel sends nothing";
}

TEST_F(Announcing, RemindingReplacesTheCardInPlaceAndTheOwnerTakesItDown) {
    on("GET", "/v1/profiles/bob/scheduled", 200,
       R"({"scheduled":[{"id":"S1","title":"A","starts_at":"2030-01-01T20:00:00Z","reminders":0},)"
       R"({"id":"S2","title":"B","starts_at":"2030-01-02T20:00:00Z","reminders":1},)"
       R"({"id":"S3","title":"C","starts_at":"2030-01-03T20:00:00Z","reminders":2,"mine":true}]})");
    on("POST", "/v1/live/scheduled/S1/remind", 200,
       R"({"id":"S1","title":"A","starts_at":"2030-01-01T20:00:00Z","reminders":8,"reminded":true})");
    on("DELETE", "/v1/live/scheduled/S3", 204, "");
    // Set before the cards are read, because 20:00Z is shown in local time and the expected "8:00
    // PM" holds only in UTC.
    kit::ScopedEnv zone("TZ", "UTC");
    ScheduledLivesSection section(env(), QStringLiteral("bob"));
    kit::await(section.load());
    ASSERT_EQ(section.cards().size(), 3);
    // No reminders leaves the time alone, 1 takes the singular "wants", and 2 takes "want".
    EXPECT_EQ(section.cards()[0].toMap().value("when").toString(), "8:00 PM");
    EXPECT_EQ(section.cards()[1].toMap().value("when").toString(), "8:00 PM · 1 wants a reminder");
    EXPECT_EQ(section.cards()[2].toMap().value("when").toString(), "8:00 PM · 2 want a reminder");
    EXPECT_EQ(section.cards()[0].toMap().value("remindText"), "Remind me");
    kit::await(section.remind(QStringLiteral("S1")));
    EXPECT_EQ(section.cards()[0].toMap().value("remindText"), "Reminded");
    // The card takes the count from the answer, 8, and not its own 0 + 1, so reminders set by
    // others in the meantime are included. It keeps its place in the list.
    EXPECT_EQ(section.cards()[0].toMap().value("when").toString(), "8:00 PM · 8 want a reminder");
    kit::await(section.takeDown(QStringLiteral("S3")));
    EXPECT_EQ(section.cards().size(), 2);

    on("POST", "/v1/live/scheduled/S2/remind", 500, R"({"error":"internal"})");
    kit::await(section.remind(QStringLiteral("S2")));
    EXPECT_EQ(said.size(), 1);
    // S2 is still at index 1, because the card taken down stood after it. The failed call leaves
    // its text unchanged, and the person is told once.
    EXPECT_EQ(section.cards()[1].toMap().value("remindText"), "Remind me");
}

TEST_F(Announcing, AFailedLoadLeavesTheSectionEmptyAndSilent) {
    on("GET", "/v1/profiles/bob/scheduled", 500, R"({"error":"internal"})");
    ScheduledLivesSection section(env(), QStringLiteral("bob"));
    kit::await(section.load());
    // A failure here hides the section and says nothing, unlike the live list, which marks itself
    // as failed.
    EXPECT_FALSE(section.shown());
    EXPECT_TRUE(said.isEmpty());
}

} // namespace
