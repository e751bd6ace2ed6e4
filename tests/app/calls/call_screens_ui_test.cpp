/*
 * Drives the call QML pages from a real CallManager and reads back what their items show, where
 * they sit and how they respond to clicks. A test sets a session on the manager, or a record in
 * the log, puts a model or scope over it, and loads a page with that object as a property. Later
 * changes go through the same manager or log, and the test waits until the page has caught up.
 * Manager, log and models share one manual clock, so call time moves only when a test advances it.
 */
#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "calls/calls_scope.h"
#include "calls/screens/call_screen_model.h"
#include "calls/screens/calls_tab_model.h"
#include "calls/screens/group_call_screen_model.h"
#include "calls/screens/video_renderer.h"
#include "chat/chat_qml.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_qml_register.h"
#include "theme/theme_types.h"

#include <QQuickItem>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace std::chrono_literals;

// The call pages and the bar as QML shows them, over a call manager whose call the test sets.
struct CallPagesUi : ::testing::Test {
    // Declared first, so the variable is set before the members below are built and is restored
    // only after they are gone.
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", "1"};
    kit::ManualClock clock;
    // Keeps the address of the clock, so it must stay declared after it; the manager below is in
    // turn given the address of this log.
    CallLog log{nullptr, nullptr, &clock};
    std::unique_ptr<CallManager> calls;
    // Tests may swap this for another language. The lambdas that hand it out dereference it on
    // each call, so they give whichever texts are set at that moment.
    std::shared_ptr<const CallsL10n> texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    CallNames names;
    int screensOpened = 0;

    CallPagesUi() {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        registerCallsQml();
        // Built first because the call manager takes ownership of it; afterwards tests reach it
        // through calls->group().
        auto group =
            std::make_unique<GroupCallManager>(nullptr, nullptr, &log, nullptr, clock, clock);
        // The media factory yields a null pointer, so no WebRTC media exists here and a call's
        // state is whatever setCurrent was given.
        calls = std::make_unique<CallManager>(
            nullptr, [] { return std::unique_ptr<WebRtcCallMedia>(); }, std::move(group), &log,
            clock, clock);
        // Only bob has a name of his own; any other id, such as carol, is shown as the id itself.
        names.displayName = [](const QString& a) { return a == "bob" ? QString("Bob") : a; };
        names.groupTitle = [](const QString&) { return std::optional<QString>(); };
        names.accountId = "alice";
        names.deviceId = "dA";
    }
    CallsContext context() {
        CallsContext c;
        c.showSnack = [](const QString&) {};
        // Captures the fixture, so a model that keeps this context must not outlive the test.
        c.texts = [this]() -> const CallsL10n& { return *texts; };
        return c;
    }
    // Each session has the same call id, so setting a second one moves the same call on to a new
    // state. Connect time, camera and end reason are left for the caller to fill in.
    CallSession session(CallState state, bool video = false) {
        CallSession s;
        s.callId = "c1";
        s.peer = "bob";
        s.conversationId = "dm-bob";
        s.state = state;
        s.video = video;
        s.startedAt = clock.now();
        return s;
    }
    // A missing item counts as not shown, so this can wait for an item that the page has yet to
    // create. isVisible also turns false when a parent is hidden.
    static bool shown(QQuickItem* item) { return item && item->isVisible(); }
    static QRectF sceneBox(QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    // Shown and placed by its layout (a layout places what turned visible at its next polish).
    static bool laidOut(QQuickItem* item) {
        // An item not yet placed sits at the top edge with y 0, so this fits only items whose
        // final place is below that edge.
        return shown(item) && item->width() > 0 && sceneBox(item).top() > 0;
    }
    // The round buttons the screen shows, by key.
    static QStringList buttons(const kit::QmlHarness& ui) {
        QStringList keys;
        // The prefix also matches labels such as call-peer; having a "control" property is what
        // tells a button from them.
        for (QQuickItem* item : ui.findAll(QStringLiteral("call-")))
            if (item->isVisible() && item->property("control").isValid())
                keys << item->objectName();
        return keys;
    }
};

TEST_F(CallPagesUi, TheOneToOneScreenShowsTheControlsOfItsStateAndThePreviewInItsCorner) {
    calls->setCurrent(session(CallState::ringingIn, true));
    CallScreenModel model(calls.get(), names, context(), clock, clock);
    model.setRenderersReady(true);
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/calls/CallScreen.qml"),
                       {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(1280, 720));
    // Compares the whole list, so an extra button or another order fails as well.
    EXPECT_EQ(buttons(ui), (QStringList{"call-decline", "call-accept"}));

    CallSession active = session(CallState::active, true);
    active.connectedAt = clock.now();
    active.camera = true;
    calls->setCurrent(active);
    ui.waitUntil([&] { return shown(ui.find("call-preview")); });
    QQuickItem* preview = ui.find("call-preview");
    // Maps the preview's top right corner, which should be 16 from the right and top edges: x =
    // 1280 - 16 = 1264, y = 16.
    const QPointF corner = preview->mapToScene(QPointF(preview->width(), 0));
    EXPECT_EQ(preview->size(), QSizeF(110, 160));
    EXPECT_EQ(corner, QPointF(1280 - 16, 16));
    for (const char* line : {"call-peer", "call-status"}) {
        QQuickItem* item = ui.find(line);
        // The preview takes 110 plus its 16 margin, and 10 more as a gap makes 136. The same inset
        // on the right keeps the text box centred, from 136 to 1144.
        ui.waitUntil([&] { return sceneBox(item).left() == 136; });
        EXPECT_EQ(sceneBox(item).right(), 1280 - 136) << line;
    }
    EXPECT_TRUE(buttons(ui).contains("call-end"));
    EXPECT_FALSE(buttons(ui).contains("call-accept"));
    EXPECT_TRUE(shown(ui.find("call-minimize")));

    CallSession ended = session(CallState::ended, true);
    ended.end = CallEnd::hungUp;
    calls->setCurrent(ended);
    // The buttons go once the page has reacted to the ended state, so the checks below come after
    // this wait.
    ui.waitUntil([&] { return buttons(ui).isEmpty(); });
    EXPECT_FALSE(shown(ui.find("call-minimize")));
    EXPECT_EQ(ui.find("call-status")->property("text").toString(), "Call ended");
}

TEST_F(CallPagesUi, TheBarIsALiveButtonThenAGreyEndedLineThatGoes) {
    CallsScope::Hooks hooks;
    hooks.texts = [this]() -> const CallsL10n& { return *texts; };
    hooks.peerName = names.displayName;
    hooks.openCallScreen = [this] { ++screensOpened; };
    CallsScope scope(calls.get(), nullptr, nullptr, clock, clock, hooks);
    // The call is active before the page loads, so the bar can be asserted visible at once without
    // a wait.
    CallSession active = session(CallState::active);
    active.connectedAt = clock.now();
    calls->setCurrent(active);
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/calls/OngoingCallBar.qml"),
                       {{"scope", QVariant::fromValue<QObject*>(&scope)}, {"width", 480}},
                       QSize(480, 44));
    QQuickItem* bar = ui.find("call-bar");
    ASSERT_TRUE(shown(bar));
    // A point near the corner samples the background, not the text. The colour is only compared
    // with a later one, so the test doesn't depend on its exact value.
    const QColor live = ui.pixel(bar, 4, 4);
    ui.click(bar);
    EXPECT_EQ(screensOpened, 1);

    CallSession ended = session(CallState::ended);
    ended.end = CallEnd::hungUp;
    calls->setCurrent(ended);
    // Waits for the repaint first; an earlier click could still land on the live bar and open the
    // screen.
    ui.waitUntil([&] { return ui.pixel(bar, 4, 4) != live; });
    ui.click(bar);
    EXPECT_EQ(screensOpened, 1) << "an ended bar is no button";
    // The manual clock stands still on its own, so the bar would stay up without this step.
    clock.advance(CallsScope::dismissDelay);
    ui.waitUntil([&] { return !bar->isVisible(); });
}

TEST_F(CallPagesUi, TheCallsTabSaysWhatIsMissingAndKeepsItsFilter) {
    CallsTabChat chat;
    chat.thread = [](const QString&) { return CallableThread{true, false, true, false, false}; };
    // Drops the "dm-" prefix: "dm-bob" gives "bob".
    chat.peerOf = [](const QString& id) { return id.mid(3); };
    chat.displayName = names.displayName;
    chat.photo = [](const QString&) { return QString(); };
    chat.groupTitle = [](const QString&) { return std::optional<QString>(); };
    chat.threads = [] { return QStringList{"dm-bob"}; };
    chat.openChat = [](const QString&) {};
    CallsTabModel model(&log, chat, calls.get(), nullptr, context(), clock);
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/calls/CallsScreen.qml"),
                       {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(480, 800));
    EXPECT_TRUE(shown(ui.find("calls-empty")));
    EXPECT_FALSE(shown(ui.find("calls-clear")));

    // An outgoing call that lasted 12 seconds isn't a missed one, so it fills the full list and
    // leaves the missed filter empty.
    CallRecord answered;
    answered.id = "c1";
    answered.conversationId = "dm-bob";
    answered.peer = "bob";
    answered.outgoing = true;
    answered.end = CallEnd::hungUp;
    answered.duration = 12s;
    answered.at = clock.now() - 5min;
    log.add(answered);
    ui.waitUntil([&] { return !shown(ui.find("calls-empty")); });
    EXPECT_TRUE(shown(ui.find("calls-clear")));
    EXPECT_EQ(ui.findAll("call-row-").size(), 1);

    // The click is aimed at the item's place, so the layout must have put it there first.
    ui.waitUntil([&] { return laidOut(ui.find("calls-filter-missed")); });
    ui.click(ui.find("calls-filter-missed"));
    ui.waitUntil([&] { return shown(ui.find("calls-empty")); });
    EXPECT_EQ(ui.find("calls-empty")->property("text").toString(), "No missed calls");
    // The filter has to stay visible over an empty result, or there would be no way back to the
    // full list.
    EXPECT_TRUE(shown(ui.find("calls-filter-missed")));
    EXPECT_TRUE(shown(ui.find("calls-clear"))) << "the history still has calls";
}

TEST_F(CallPagesUi, TheGroupScreenRingsThenGridsItsTilesWithTheirBannersAndPeople) {
    // Replaced before the model below receives the names.
    names.groupTitle = [](const QString&) { return std::optional<QString>("Climbers"); };
    GroupCallManager* group = calls->group();
    group->setCurrent(
        GroupCallSession("g-call", "g1", false, "bob", GroupCallState::ringing, true, clock.now()));
    GroupCallScreenModel model(group, names, context(), clock, clock);
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/calls/GroupCallScreen.qml"),
                       {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(1280, 720));
    // The same test for buttons as in buttons(), for the prefix of the group page.
    QStringList ringing;
    for (QQuickItem* item : ui.findAll(QStringLiteral("group-call-")))
        if (item->isVisible() && item->property("control").isValid())
            ringing << item->objectName();
    EXPECT_EQ(ringing, (QStringList{"group-call-decline", "group-call-accept"}));

    // Active but without peers yet, which is what brings up the waiting line.
    GroupCallSession active("g-call", "g1", false, "bob", GroupCallState::active, true,
                            clock.now());
    active.connectedAt = clock.now();
    group->setCurrent(active);
    ui.waitUntil([&] { return laidOut(ui.find("group-call-waiting")); });
    EXPECT_EQ(ui.find("group-call-waiting")->property("text").toString(),
              "Waiting for others to join…");

    // Four others plus the user's own tile make the five tiles and five people expected below.
    for (const char* id : {"bob:dB", "carol:dC", "dana:dD", "eve:dE"}) {
        GroupPeer p;
        p.identity = id;
        p.muted = false;
        active.peers << p;
    }
    active.videoFull = true;
    group->setCurrent(active);
    ui.waitUntil([&] { return ui.findAll("tile-").size() == 5 && laidOut(ui.find("video-full")); });
    EXPECT_FALSE(shown(ui.find("group-call-waiting")));
    // Equal edges collapse in the sets, so five tiles in rows of three and two give 3 lefts and 2
    // tops. A centred second row would add lefts of its own and fail the count.
    std::set<qreal> columns, rows;
    for (QQuickItem* tile : ui.findAll("tile-")) {
        ui.waitUntil([&] { return laidOut(tile); });
        columns.insert(sceneBox(tile).left());
        rows.insert(sceneBox(tile).top());
    }
    EXPECT_EQ(columns.size(), 3u);
    EXPECT_EQ(rows.size(), 2u);

    ui.click(ui.find("group-call-people"));
    ui.waitUntil([&] { return laidOut(ui.find("people-sheet")); });
    EXPECT_EQ(ui.find("people-title")->property("text").toString(), "People in the call · 5");
    EXPECT_EQ(ui.findAll("person-").size(), 5);
}

// In Arabic the pages mirror: the preview and the new call button move to the left, and the
// call's clock still reads from left to right.
TEST_F(CallPagesUi, ArabicMirrorsTheCallScreenAndTheCallsTabButNotTheClock) {
    // Must come before the models are built, so that they read Arabic texts from the start.
    texts = lookupCallsL10n(Locale::parse(QStringLiteral("ar")));
    const QString page = QStringLiteral(CALLS_UI_DIR "/RightToLeftCallPage.qml");

    CallSession active = session(CallState::active, true);
    // 65 seconds of talk should read as 01:05.
    active.connectedAt = clock.now() - 65s;
    active.camera = true;
    calls->setCurrent(active);
    CallScreenModel screen(calls.get(), names, context(), clock, clock);
    screen.setRenderersReady(true);
    {
        // Lives in its own block, so this page is gone before the tab page is loaded.
        kit::QmlHarness ui(kit::QmlSource::file(page),
                           {{"model", QVariant::fromValue<QObject*>(&screen)}, {"page", "call"}});
        ui.waitUntil([&] { return laidOut(ui.find("call-preview")); });
        // The 16 margin that the left-to-right page keeps on the right is now on the left.
        EXPECT_EQ(sceneBox(ui.find("call-preview")).left(), 16);
        EXPECT_GT(sceneBox(ui.find("call-minimize")).left(), 640);
        const QString status = ui.find("call-status")->property("text").toString();
        // Looks for the digits inside the status, since other characters may stand around them.
        EXPECT_TRUE(status.contains(QStringLiteral("01:05"))) << status.toStdString();
    }

    CallsTabChat chat;
    chat.thread = [](const QString&) { return CallableThread{true, false, true, false, false}; };
    chat.peerOf = [](const QString& id) { return id.mid(3); };
    chat.displayName = names.displayName;
    chat.photo = [](const QString&) { return QString(); };
    chat.groupTitle = [](const QString&) { return std::optional<QString>(); };
    chat.threads = [] { return QStringList{"dm-bob"}; };
    chat.openChat = [](const QString&) {};
    CallsTabModel tab(&log, chat, calls.get(), nullptr, context(), clock);
    kit::QmlHarness ui(kit::QmlSource::file(page),
                       {{"model", QVariant::fromValue<QObject*>(&tab)}, {"page", "tab"}},
                       QSize(480, 800));
    ui.waitUntil([&] { return laidOut(ui.find("calls-new-call")); });
    EXPECT_EQ(sceneBox(ui.find("calls-new-call")).left(), 20);
}

} // namespace
