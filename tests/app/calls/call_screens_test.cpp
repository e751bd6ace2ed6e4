/*
 * Drives the call screen models, the calls tab and the helpers that open a screen or place a call.
 * Tests put a hand-made session into an engine with setCurrent(), the model picks it up, and the
 * test reads back the texts, controls and sheets it offers. The engines here have no chat and no
 * media, so the one-to-one screen offers nothing that needs a video path. One manual clock runs
 * both the durations and the delayed closing.
 */
#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "calls/calls_scope.h"
#include "calls/screens/call_screen_model.h"
#include "calls/screens/call_screen_shared.h"
#include "calls/screens/calls_tab_model.h"
#include "calls/screens/group_call_screen_model.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"
#include "platform/detach.h"
#include "shell/app_navigator.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct CallScreensFixture : ::testing::Test {
    kit::ManualClock clock;
    CallLog log{nullptr, nullptr, &clock};
    std::unique_ptr<CallManager> calls;
    std::shared_ptr<const CallsL10n> texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    QStringList snacks;
    CallNames names;

    CallScreensFixture() {
        auto group =
            std::make_unique<GroupCallManager>(nullptr, nullptr, &log, nullptr, clock, clock);
        // The null chat and the factory that yields no media are enough because sessions are set
        // by hand; a test that really starts a call gets a failure, which one of them relies on.
        calls = std::make_unique<CallManager>(
            nullptr, [] { return std::unique_ptr<WebRtcCallMedia>(); }, std::move(group), &log,
            clock, clock);
        names.displayName = [](const QString& a) {
            return a == "bob" ? QString("Bob") : a == "carol" ? QString("Carol") : a;
        };
        // Padded with spaces so that a screen showing "Climbers" proves it trims the title.
        names.groupTitle = [](const QString&) { return std::optional<QString>("  Climbers "); };
        // Together these make the own identity "alice:dA" that the group tiles use for this
        // device.
        names.accountId = "alice";
        names.deviceId = "dA";
    }

    CallsContext context() {
        CallsContext c;
        c.showSnack = [this](const QString& t) { snacks << t; };
        c.texts = [this]() -> const CallsL10n& { return *texts; };
        return c;
    }

    std::unique_ptr<CallScreenModel> screen() {
        return std::make_unique<CallScreenModel>(calls.get(), names, context(), clock, clock);
    }

    CallSession session(CallState state, bool video = false) {
        CallSession s;
        s.callId = "c1";
        s.peer = "bob";
        s.conversationId = "dm";
        s.state = state;
        s.video = video;
        s.startedAt = clock.now();
        return s;
    }

    static QStringList keysOf(const QList<CallControl>& controls) {
        QStringList out;
        for (const CallControl& c : controls)
            out << c.key;
        return out;
    }
};

using OneToOneCallScreen = CallScreensFixture;

// Each row starts from an incoming voice call and changes only what it needs. Sharing outranks the
// clock, and one's own share outranks the peer's: the "own screen" row sets both and still says
// "You". The model is made before any session and has to follow the manager.
TEST_F(OneToOneCallScreen, StatusLineFollowsTheCallAndSharingComesFirst) {
    auto model = screen();
    const struct {
        const char* name;
        std::function<void(CallSession&)> shape;
        const char* status;
    } rows[] = {
        {"ringing out", [](CallSession& s) { s.state = CallState::ringingOut; }, "Calling…"},
        {"incoming voice", [](CallSession&) {}, "Incoming voice call"},
        {"incoming video", [](CallSession& s) { s.video = true; }, "Incoming video call"},
        {"connecting", [](CallSession& s) { s.state = CallState::connecting; }, "Connecting…"},
        {"active 75:03",
         [this](CallSession& s) {
             s.state = CallState::active;
             s.connectedAt = clock.now() - std::chrono::seconds(75 * 60 + 3);
         },
         "75:03"},
        {"reconnecting",
         [this](CallSession& s) {
             s.state = CallState::active;
             s.connectedAt = clock.now();
             s.reconnecting = true;
         },
         "Reconnecting…"},
        {"own screen",
         [](CallSession& s) {
             s.state = CallState::active;
             s.screen = true;
             s.remoteScreen = true;
         },
         "You are sharing your screen"},
        {"peer's screen",
         [](CallSession& s) {
             s.state = CallState::active;
             s.remoteScreen = true;
         },
         "Bob is sharing their screen"},
        {"ended busy",
         [](CallSession& s) {
             s.state = CallState::ended;
             s.end = CallEnd::busy;
         },
         "Busy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallSession s = session(CallState::ringingIn);
        row.shape(s);
        calls->setCurrent(s);
        EXPECT_EQ(model->status(), QString::fromUtf8(row.status));
        EXPECT_EQ(model->peerName(), "Bob");
    }
}

// An incoming call has only decline and accept, with the accept icon showing the kind of call, and
// a call ringing out has the longer row. An ended call has none and cannot be minimized, as its
// screen is about to close by itself.
TEST_F(OneToOneCallScreen, ControlsByState) {
    auto model = screen();
    calls->setCurrent(session(CallState::ringingIn, true));
    EXPECT_EQ(keysOf(model->controlList()), (QStringList{"call-decline", "call-accept"}));
    EXPECT_EQ(model->controlList()[1].icon, "video");
    EXPECT_EQ(model->controlList()[1].style, "teal");
    EXPECT_TRUE(model->minimizable());

    // No video path while ringing out (and without media at all): no camera button.
    CallSession out = session(CallState::ringingOut);
    out.muted = true;
    out.audioRoute = AudioRoute::speaker;
    calls->setCurrent(out);
    const QList<CallControl> controls = model->controlList();
    EXPECT_EQ(keysOf(controls), (QStringList{"call-mute", "call-audio", "call-more", "call-end"}));
    EXPECT_EQ(controls[0].label, "Unmute");
    EXPECT_EQ(controls[0].style, "highlight");
    EXPECT_EQ(controls[1].label, "Speaker");
    EXPECT_EQ(controls[1].style, "highlight");
    EXPECT_EQ(controls[3].style, "red");
    EXPECT_TRUE(model->minimizable());

    CallSession ended = session(CallState::ended);
    ended.end = CallEnd::hungUp;
    calls->setCurrent(ended);
    EXPECT_TRUE(model->controlList().isEmpty());
    EXPECT_FALSE(model->minimizable());
}

TEST_F(OneToOneCallScreen, AudioButtonWithoutASheetPicksTheNextRoute) {
    using R = AudioRoute;
    // Without a sheet the button toggles between the speaker and the earpiece. From the earpiece,
    // bluetooth, a headset or no route it goes to the speaker; from the speaker it goes to the
    // earpiece if there is one and otherwise stays. With speaker and bluetooth, a press on the
    // speaker therefore keeps the speaker.
    const struct {
        QList<AudioRoute> routes;
        std::optional<AudioRoute> current;
        AudioRoute chosen;
    } rows[] = {
        {{R::earpiece, R::speaker}, R::earpiece, R::speaker},
        {{R::earpiece, R::speaker}, R::speaker, R::earpiece},
        {{R::earpiece, R::speaker}, std::nullopt, R::speaker},
        {{R::speaker, R::bluetooth}, R::bluetooth, R::speaker},
        {{R::speaker, R::bluetooth}, R::speaker, R::speaker},
        {{R::speaker}, R::speaker, R::speaker},
        {{R::speaker, R::headset}, R::headset, R::speaker},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CallScreenModel::nextRoute(row.routes, row.current), row.chosen);
}

TEST_F(OneToOneCallScreen, MoreSheetItemsAndPreviewMargins) {
    auto model = screen();
    CallSession s = session(CallState::active, true);
    s.connectedAt = clock.now();
    s.camera = true;
    calls->setCurrent(s);
    model->press("call-more");
    ASSERT_EQ(model->sheet(), "more");
    QStringList keys;
    for (const QVariant& v : model->sheetItems())
        keys << v.toMap().value("key").toString();
    // No video path without media: no share item; the camera is on: flip.
    EXPECT_EQ(keys, (QStringList{"more-flip", "more-audio"}));
    model->choose({});
    EXPECT_EQ(model->sheet(), "");

    // The camera flag is not enough for the own preview: the renderers must be ready too. Once the
    // preview shows, the side margin grows by 120, from 16 to 136.
    EXPECT_FALSE(model->preview()) << "no renderers yet";
    EXPECT_EQ(model->sideMargin(), 16);
    model->setRenderersReady(true);
    EXPECT_TRUE(model->preview());
    EXPECT_EQ(model->sideMargin(), 136);
    // A shared screen counts as remote video even with the peer's camera off, is fitted whole so
    // that no edge is cut, and takes the avatar's place.
    s.remoteScreen = true;
    calls->setCurrent(s);
    EXPECT_TRUE(model->remoteVideo());
    EXPECT_TRUE(model->remoteFitWhole());
    EXPECT_FALSE(model->showAvatar());
}

// The outcome stays readable for 1500 ms, then the model dismisses the call and asks to be closed.
// The screen is counted from shown() until the model is destroyed, and the count is read after the
// loop has turned.
TEST_F(OneToOneCallScreen, AnEndedCallShowsItsOutcomeThenDismissesAndCloses) {
    calls->setCurrent(session(CallState::ringingIn));
    auto model = screen();
    int closes = 0;
    QObject::connect(model.get(), &CallScreenModel::closeRequested, [&] { ++closes; });
    model->shown();
    kit::spin();
    EXPECT_EQ(CallScreen::open(), 1);

    CallSession ended = session(CallState::ended);
    ended.end = CallEnd::hungUp;
    calls->setCurrent(ended);
    EXPECT_TRUE(model->closing());
    EXPECT_EQ(model->status(), "Call ended");
    // A second notification of the same ended call must not start another timer or push the first
    // one back: the close still comes 1499 + 1 ms after the end.
    calls->setCurrent(ended);
    clock.advance(1499ms);
    EXPECT_EQ(closes, 0);
    clock.advance(1ms);
    EXPECT_EQ(closes, 1) << "one close however often the call notified";
    EXPECT_FALSE(calls->call);
    model.reset();
    kit::spin();
    EXPECT_EQ(CallScreen::open(), 0);
}

// A screen whose call is already gone must not stay as an empty page. The model notices by itself
// and closes after the same 1500 ms.
TEST_F(OneToOneCallScreen, AScreenWithNoCallClosesItselfLater) {
    auto model = screen();
    int closes = 0;
    QObject::connect(model.get(), &CallScreenModel::closeRequested, [&] { ++closes; });
    kit::spin();
    EXPECT_TRUE(model->closing());
    EXPECT_FALSE(model->hasCall());
    clock.advance(1500ms);
    EXPECT_EQ(closes, 1);
}

TEST_F(OneToOneCallScreen, OpeningPushesOncePassesToTheGroupScreenAndPopsAtTheEnd) {
    AppNavigator navigator;
    CallScreenHost& host = CallScreenHost::instance();
    // The host is one object for the process, so the test lends it pointers to locals and has to
    // empty it again at the end, or a later test would find a navigator that no longer exists.
    host.navigator = &navigator;
    host.context = context();
    host.clock = &clock;
    host.timers = &clock;
    calls->setCurrent(session(CallState::ringingIn));
    // Detached, not awaited, so the test can go on while the screen is up. The second call finds a
    // screen already pushed and adds none.
    detach(&navigator, openCallScreen(&navigator, calls.get(), nullptr), "open");
    detach(&navigator, openCallScreen(&navigator, calls.get(), nullptr), "open again");
    ASSERT_EQ(navigator.depth(), 1) << "one screen however often it is asked";
    EXPECT_EQ(navigator.topKind(), "callScreen");
    EXPECT_TRUE(CallScreenModel::pushed());

    CallSession ended = session(CallState::ended);
    ended.end = CallEnd::declined;
    calls->setCurrent(ended);
    clock.advance(1500ms);
    EXPECT_EQ(navigator.depth(), 0);
    kit::spin();
    EXPECT_FALSE(CallScreenModel::pushed());

    // With the one-to-one call dismissed and a group call set, the same function opens the group
    // screen; the caller does not choose.
    calls->group()->setCurrent(GroupCallSession("g-call", "g1", false, "bob",
                                                GroupCallState::ringing, false, clock.now()));
    detach(&navigator, openCallScreen(&navigator, calls.get(), nullptr), "open group");
    EXPECT_EQ(navigator.topKind(), "groupCallScreen");
    navigator.popToHome();
    kit::spin();
    host = CallScreenHost();
}

TEST_F(OneToOneCallScreen, PlacingACallThatFailsDismissesItAndSaysSo) {
    // With the variable set, placeCall() tries to start the call, which fails in this fixture; the
    // user gets a short message and no ended call is left behind. Unset, the text points to the
    // phone instead. The guards nest, so the inner one restores "1" and the outer one what was
    // there before.
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    kit::await(placeCall(context(), calls.get(), nullptr, "dm", false));
    EXPECT_EQ(snacks, QStringList{"Couldn't start the call."});
    EXPECT_FALSE(calls->call);

    kit::ScopedEnv phone("VARNOK_TEST_HARNESS", kit::unset);
    snacks.clear();
    kit::await(placeCall(context(), calls.get(), nullptr, "dm", true));
    EXPECT_EQ(
        snacks,
        QStringList{"Calls from the computer are coming later. Call from your phone for now."});
}

// --- group call screen ---

struct GroupScreenFixture : CallScreensFixture {
    GroupCallManager* group() { return calls->group(); }
    std::unique_ptr<GroupCallScreenModel> screen() {
        return std::make_unique<GroupCallScreenModel>(group(), names, context(), clock, clock);
    }
    GroupCallSession call(GroupCallState state, bool video = false) {
        return GroupCallSession("g-call", "g1", false, "bob", state, video, clock.now());
    }
    // An identity is account and device joined by a colon, such as "bob:dB"; the account part is
    // what gets a name.
    static GroupPeer peer(QString identity, bool camera, bool muted, bool speaking = false) {
        GroupPeer p;
        p.identity = std::move(identity);
        p.camera = camera;
        p.muted = muted;
        p.speaking = speaking;
        return p;
    }
};

using GroupCallScreen = GroupScreenFixture;

TEST_F(GroupCallScreen, ViewsStatusesAndControlsFollowTheCall) {
    auto model = screen();
    group()->setCurrent(call(GroupCallState::ringing, true));
    EXPECT_EQ(model->view(), "ringing");
    EXPECT_EQ(model->name(), "Climbers");
    EXPECT_EQ(model->status(), "Incoming video call");
    EXPECT_EQ(model->startedBy(), "Started by Bob");
    EXPECT_EQ(keysOf(model->controlList()),
              (QStringList{"group-call-decline", "group-call-accept"}));
    EXPECT_EQ(model->controlList()[1].label, "Join");

    GroupCallSession joining = call(GroupCallState::joining);
    group()->setCurrent(joining);
    EXPECT_EQ(model->view(), "inCall");
    EXPECT_EQ(model->status(), "Connecting…");

    GroupCallSession active = call(GroupCallState::active);
    active.connectedAt = clock.now() - 5s;
    // The head count adds this device to the peers, so two peers read as "3 people". The flip
    // button is there because the camera is on.
    active.peers = {peer("bob:dB", true, false), peer("carol:dC", false, true)};
    active.camera = true;
    group()->setCurrent(active);
    EXPECT_EQ(model->status(), "3 people in the call · 00:05");
    EXPECT_FALSE(model->waiting());
    EXPECT_EQ(keysOf(model->controlList()),
              (QStringList{"group-call-mute", "group-call-camera", "group-call-flip",
                           "group-call-speaker", "group-call-leave"}));

    // Failed before it was ever connected: the ringing view with the refusal's words.
    GroupCallSession failed = call(GroupCallState::ended);
    // The missing connectedAt decides the view: the call never got past joining, so the screen
    // goes back to the ringing view and shows the text that belongs to "full".
    failed.end = CallEnd::failed;
    failed.error = "full";
    group()->setCurrent(failed);
    EXPECT_EQ(model->view(), "ringing");
    EXPECT_EQ(model->status(), "This call is full: 32 people are in it.");
    EXPECT_TRUE(model->controlList().isEmpty());
    EXPECT_TRUE(model->closing());
}

TEST_F(GroupCallScreen, TilesNameEveryoneAndThePeopleSheetCountsThem) {
    auto model = screen();
    GroupCallSession active = call(GroupCallState::active);
    active.connectedAt = clock.now();
    active.muted = true;
    active.peers = {peer("bob:dB", false, false), peer("carol:dC", true, true)};
    // Order and label are separate: a tile with a camera comes first, then this device, then the
    // rest, so Bob comes last though he is the active speaker. Only his label tells that he
    // speaks.
    active.activeSpeaker = "bob:dB";
    group()->setCurrent(active);
    QStringList labels, keys;
    for (const QVariant& v : model->tiles()) {
        labels << v.toMap().value("label").toString();
        keys << v.toMap().value("key").toString();
    }
    // Carol's camera is on but no track arrived: she still comes first among the cameras.
    EXPECT_EQ(keys, (QStringList{"tile-carol:dC", "tile-alice:dA", "tile-bob:dB"}));
    EXPECT_EQ(labels,
              (QStringList{"Carol, microphone off", "You, microphone off", "Bob, speaking"}));
    EXPECT_EQ(model->peopleTitle(), "People in the call · 3");
    model->openPeople();
    EXPECT_TRUE(model->peopleOpen());
    ASSERT_EQ(model->people().size(), 3);
    EXPECT_EQ(model->people()[0].toMap().value("name"), "You");

    active.peers.clear();
    group()->setCurrent(active);
    EXPECT_TRUE(model->waiting());
    EXPECT_EQ(model->waitingText(), "Waiting for others to join…");
    const QVariantMap one = model->grid(400, 400);
    EXPECT_EQ(one.value("columns").toInt(), 1);

    // Five tiles in a wide area: three columns, two rows, cells shrunk to fit with their gaps.
    for (int i = 0; i < 4; ++i)
        active.peers << peer(QStringLiteral("p%1:d").arg(i), false, false);
    // Four peers and this device make five. In 1200 by 600 with gaps of 6, three columns leave at
    // most (1200 - 12) / 3 = 396 a cell, and 396 * 0.75 is 297 high; two rows of that and one gap
    // fill 600 exactly. The tolerance of 1e-9 allows for rounding.
    group()->setCurrent(active);
    const QVariantMap five = model->grid(1200, 600);
    EXPECT_EQ(five.value("columns").toInt(), 3);
    EXPECT_EQ(five.value("rows").toInt(), 2);
    const double w = five.value("cellWidth").toDouble(), h = five.value("cellHeight").toDouble();
    EXPECT_LE(2 * h + 6, 600.0 + 1e-9);
    EXPECT_LE(3 * w + 12, 1200.0 + 1e-9);
    EXPECT_NEAR(w / h, 1 / 0.75, 1e-9) << "the wide area's cell keeps the height clamp's shape";
}

// --- calls tab ---

TEST(CallsTabRules, OnlyAReadyOneToOneChatWithAnUnblockedPeerCanBeCalled) {
    // The first row passes; every other row differs from it in one flag, so each flag is shown to
    // be enough to refuse a call by itself. The flags are given by position, so reordering the
    // struct's fields would change what the rows mean.
    const struct {
        const char* name;
        CallableThread thread;
        bool callable;
    } rows[] = {
        {"ready direct chat", {true, false, true, false, false}, true},
        {"unknown", {false, false, true, false, false}, false},
        {"group", {true, true, true, false, false}, false},
        {"waiting for welcome", {true, false, false, false, false}, false},
        {"message request", {true, false, true, true, false}, false},
        {"blocked peer", {true, false, true, false, true}, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(canCall(row.thread), row.callable) << row.name;
}

struct CallsTabFixture : CallScreensFixture {
    QStringList opened;
    QHash<QString, CallableThread> threads{{"dm-bob", {true, false, true, false, false}},
                                           {"dm-carol", {true, false, true, false, false}},
                                           {"dm-dave", {true, false, true, true, false}},
                                           {"g1", {true, true, true, false, false}}};

    CallsTabChat chat() {
        CallsTabChat c;
        c.thread = [this](const QString& id) { return threads.value(id); };
        // Cuts off the "dm-" in front, so "dm-bob" gives "bob"; record() does the same to fill in
        // the peer.
        c.peerOf = [](const QString& id) { return id.mid(3); };
        c.displayName = [](const QString& a) {
            return a == "bob" ? QString("Bob") : a == "carol" ? QString("@carol") : a;
        };
        c.groupTitle = [](const QString&) { return std::optional<QString>(); };
        c.threads = [this] { return QStringList(threads.keyBegin(), threads.keyEnd()); };
        c.openChat = [this](const QString& id) { opened << id; };
        return c;
    }

    std::unique_ptr<CallsTabModel> tab() {
        return std::make_unique<CallsTabModel>(&log, chat(), calls.get(), nullptr, context(),
                                               clock);
    }

    CallRecord record(QString id, QString conversation, bool outgoing, CallEnd end,
                      std::chrono::minutes ago) {
        CallRecord r;
        r.id = std::move(id);
        r.conversationId = conversation;
        r.peer = conversation.mid(3);
        r.outgoing = outgoing;
        r.end = end;
        r.at = clock.now() - ago;
        return r;
    }
};

using CallsTab = CallsTabFixture;

TEST_F(CallsTab, RowsFoldAlikeCallsAndTheSheetsActOnTheLog) {
    // Fixes the time zone so that texts made from local time do not depend on the machine.
    kit::ScopedEnv zone("TZ", "UTC");
    auto model = tab();
    EXPECT_EQ(model->emptyText(),
              "No calls yet. Call someone with the button below or from a chat.");
    EXPECT_FALSE(model->hasRecords());

    // Three missed calls in a row from Bob fold into "Bob (3)". The outgoing call before them
    // differs in kind and keeps its own row; it was hung up without a duration, so it reads
    // "Cancelled".
    log.add(record("c4", "dm-bob", true, CallEnd::hungUp, 40min));
    log.add(record("c3", "dm-bob", false, CallEnd::noAnswer, 30min));
    log.add(record("c2", "dm-bob", false, CallEnd::noAnswer, 20min));
    log.add(record("c1", "dm-bob", false, CallEnd::noAnswer, 10min));
    ASSERT_EQ(model->rows().size(), 2);
    const QVariantMap first = model->rows()[0].toMap();
    EXPECT_EQ(first.value("title"), "Bob (3)");
    EXPECT_TRUE(first.value("missed").toBool());
    EXPECT_EQ(first.value("summary"), "Missed");
    EXPECT_TRUE(first.value("canCallBack").toBool());
    EXPECT_EQ(model->rows()[1].toMap().value("summary"), "Cancelled");

    model->openRow(first.value("key").toString());
    EXPECT_EQ(opened, QStringList{"dm-bob"});

    model->setMissedOnly(true);
    EXPECT_EQ(model->rows().size(), 1);
    model->rowMenu(first.value("key").toString());
    QStringList keys;
    for (const QVariant& v : model->sheetItems())
        keys << v.toMap().value("key").toString();
    EXPECT_EQ(keys, (QStringList{"favorite-toggle", "remove-from-history"}));
    // The key stands for the whole folded row, so one removal takes three of the four records. The
    // outgoing call that is left does not pass the missed filter: the list is empty while
    // hasRecords() stays true, and the empty text speaks of missed calls only.
    model->choose("remove-from-history");
    EXPECT_EQ(log.entries().size(), 1) << "every call of the row goes";
    EXPECT_TRUE(model->rows().isEmpty());
    EXPECT_EQ(model->emptyText(), "No missed calls");
    EXPECT_TRUE(model->hasRecords());

    model->confirmClear();
    model->choose({});
    EXPECT_EQ(log.entries().size(), 1) << "a dialog closed without a choice clears nothing";
    model->confirmClear();
    model->choose("clear-history-confirm");
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(CallsTab, TheNewCallSheetListsCallableChatsByName) {
    auto model = tab();
    // By plain character order '@' comes before 'B' and "@carol" would lead, so the sign has to be
    // left out of the comparison. The chats come from a hash without a fixed order, so the sorting
    // is the model's own.
    model->newCall();
    ASSERT_EQ(model->sheet(), "newCall");
    QStringList names;
    for (const QVariant& v : model->sheetItems())
        names << v.toMap().value("name").toString();
    // Dave's chat is a request and the group takes no one-to-one call; "@carol" sorts as carol.
    EXPECT_EQ(names, (QStringList{"Bob", "@carol"}));
}

} // namespace
