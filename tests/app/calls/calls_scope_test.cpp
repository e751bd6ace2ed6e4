/*
 * Runs a CallsScope over real one-to-one and group call managers and checks what the user would
 * notice: snacks, opened call screens and the call bar. A test puts a session on a manager, the
 * scope reacts to the change by calling its hooks, and the fixture's hooks record this in a list
 * and two counters. The managers and the scope share one hand-moved clock, so durations and the
 * delayed dismissal are exact. VARNOK_TEST_HARNESS chooses between telling the user to answer on
 * the phone and opening a screen, so it is set before a session is.
 */
#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "calls/calls_scope.h"
#include "calls/screens/call_screen_shared.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct ScopeFixture : ::testing::Test {
    kit::ManualClock clock;
    CallLog log{nullptr, nullptr, &clock};
    // Members are destroyed in reverse order: the scope goes before the manager it points to, and
    // both go before the log and the clock.
    std::unique_ptr<CallManager> calls;
    std::unique_ptr<CallsScope> scope;
    std::shared_ptr<const CallsL10n> texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    QStringList snacks;
    int opened = 0;
    int groupOpened = 0;

    ScopeFixture() {
        // The group manager is moved into the one-to-one manager below, so tests reach it
        // afterwards through calls->group().
        auto group =
            std::make_unique<GroupCallManager>(nullptr, nullptr, &log, nullptr, clock, clock);
        calls = std::make_unique<CallManager>(
            nullptr, [] { return std::unique_ptr<WebRtcCallMedia>(); }, std::move(group), &log,
            clock, clock);
        CallsScope::Hooks hooks;
        hooks.showSnack = [this](const QString& t) { snacks << t; };
        hooks.texts = [this]() -> const CallsL10n& { return *texts; };
        hooks.openCallScreen = [this] { ++opened; };
        hooks.openGroupCallScreen = [this] { ++groupOpened; };
        // Only "bob" has a display name and other ids come back unchanged, so "Bob" in an expected
        // text shows that this hook was asked.
        hooks.peerName = [](const QString& a) { return a == "bob" ? QString("Bob") : a; };
        hooks.groupName = [](const QString&) { return QString("Climbers"); };
        scope = std::make_unique<CallsScope>(calls.get(), nullptr, nullptr, clock, clock, hooks);
    }

    CallSession oneToOne(CallState state) {
        CallSession s;
        s.callId = "c1";
        s.peer = "bob";
        s.conversationId = "dm";
        s.state = state;
        s.startedAt = clock.now();
        return s;
    }

    GroupCallSession groupCall(GroupCallState state) {
        return GroupCallSession("g1-call", "g1", false, "bob", state, false, clock.now());
    }
};

using CallsScopeWatch = ScopeFixture;

TEST_F(CallsScopeWatch, OnThePhoneARingIsToldOnceAndItsEndIsDismissedLater) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", kit::unset);
    calls->setCurrent(oneToOne(CallState::ringingIn));
    // The same ringing session set again must not add a second snack, which is why the whole list
    // is compared next.
    calls->setCurrent(oneToOne(CallState::ringingIn));
    EXPECT_EQ(snacks, QStringList{"Incoming call from Bob. Answer on your phone."});
    EXPECT_FALSE(scope->barShown());
    EXPECT_EQ(opened, 0);

    CallSession ended = oneToOne(CallState::ended);
    ended.end = CallEnd::answeredElsewhere;
    calls->setCurrent(ended);
    // The dismissal delay is 1500 ms: the ended call is still there after 1499 ms and gone one
    // millisecond later.
    clock.advance(1499ms);
    EXPECT_TRUE(calls->call);
    clock.advance(1ms);
    EXPECT_FALSE(calls->call);

    // The session also carries "bob", yet the snack must name the group.
    calls->group()->setCurrent(groupCall(GroupCallState::ringing));
    EXPECT_EQ(snacks.last(), "Incoming call from Climbers. Answer on your phone.");
    EXPECT_EQ(groupOpened, 0);
}

TEST_F(CallsScopeWatch, OnACallingComputerARingOpensItsScreenOnce) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    calls->setCurrent(oneToOne(CallState::ringingIn));
    // Further change signals while the same call rings must not open its screen again.
    emit calls->changed();
    emit calls->changed();
    EXPECT_EQ(opened, 1);
    calls->setCurrent(std::nullopt);
    calls->group()->setCurrent(groupCall(GroupCallState::ringing));
    emit calls->changed();
    EXPECT_EQ(groupOpened, 1);
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(CallsScopeWatch, BarTextsFollowTheState) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    const struct {
        CallState state;
        bool reconnecting;
        const char* text;
    } single[] = {
        {CallState::ringingOut, false, "Calling Bob…"},
        {CallState::ringingIn, false, "Bob is calling · tap to answer"},
        {CallState::connecting, false, "Connecting to Bob…"},
        {CallState::active, false, "Bob · 75:03"},
        {CallState::active, true, "Bob · reconnecting…"},
        {CallState::ended, false, "Call ended"},
    };
    for (const auto& c : single) {
        CallSession s = oneToOne(c.state);
        // Minutes do not roll over into hours here: 75 min and 3 s read 75:03. The other rows get
        // the same time but show no duration.
        s.connectedAt = clock.now() - (75min + 3s);
        s.reconnecting = c.reconnecting;
        calls->setCurrent(s);
        EXPECT_EQ(scope->barText(), QString::fromUtf8(c.text));
        EXPECT_FALSE(scope->barGroup());
    }
    // The one-to-one call takes the bar before a group call, so it has to go before the group
    // rows.
    calls->setCurrent(std::nullopt);
    const struct {
        GroupCallState state;
        const char* text;
    } group[] = {
        {GroupCallState::ringing, "Climbers is calling · tap to answer"},
        {GroupCallState::joining, "Connecting to Climbers…"},
        {GroupCallState::active, "Climbers · 1:02:03"},
        {GroupCallState::ended, "Call ended"},
    };
    for (const auto& c : group) {
        GroupCallSession g = groupCall(c.state);
        // 3723 s is 1 h, 2 min and 3 s, shown with an hour part as 1:02:03.
        g.connectedAt = clock.now() - 3723s;
        calls->group()->setCurrent(g);
        EXPECT_EQ(scope->barText(), QString::fromUtf8(c.text));
        EXPECT_TRUE(scope->barGroup());
    }
}

TEST_F(CallsScopeWatch, ALiveBarIsOneButtonAndAnEndedOneGoesAfterTheDelay) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    CallSession active = oneToOne(CallState::active);
    active.connectedAt = clock.now();
    calls->setCurrent(active);
    calls->group()->setCurrent(groupCall(GroupCallState::active));
    EXPECT_TRUE(scope->barShown());
    EXPECT_FALSE(scope->barGroup()) << "the one-to-one bar wins";
    EXPECT_TRUE(scope->barLive());
    EXPECT_EQ(scope->barAccessibleName(), "Bob · 00:00. Return to the call");
    // No session is set again here, so the new text comes from the clock alone.
    clock.advance(5s);
    EXPECT_EQ(scope->barText(), "Bob · 00:05");
    scope->tapBar();
    EXPECT_EQ(opened, 1);

    // Without the group call, nothing else can keep the bar up once the ended call is dismissed.
    calls->group()->setCurrent(std::nullopt);
    CallSession ended = oneToOne(CallState::ended);
    calls->setCurrent(ended);
    EXPECT_EQ(scope->barText(), "Call ended");
    EXPECT_FALSE(scope->barLive());
    EXPECT_EQ(scope->barAccessibleName(), "Call ended");
    scope->tapBar();
    EXPECT_EQ(opened, 1) << "an ended bar is not tappable";
    clock.advance(1500ms);
    EXPECT_FALSE(scope->barShown());
}

TEST_F(CallsScopeWatch, AnOpenCallScreenHidesTheBarAndSkipsTheDismissal) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    // The count of mounted screens is shared through one instance, so the unmount below must match
    // this or later tests would see an open screen.
    CallScreenCount::instance().mounted();
    calls->setCurrent(oneToOne(CallState::ended));
    EXPECT_FALSE(scope->barShown());
    // This is past the 1500 ms after which an ended call is dismissed when no screen is open.
    clock.advance(2s);
    EXPECT_TRUE(calls->call) << "the screen dismisses the call itself";
    CallScreenCount::instance().unmounted();
    EXPECT_TRUE(scope->barShown());
}

// With a null manager, of() gives null for the scope itself just as it does for a null argument,
// so callers have one case to handle.
TEST(CallsScopeWithoutChat, WatchesNothingAndHandsDownNoManager) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "1");
    kit::ManualClock clock;
    CallsScope scope(nullptr, nullptr, nullptr, clock, clock, {});
    EXPECT_FALSE(scope.barShown());
    EXPECT_EQ(CallsScope::of(&scope), nullptr);
    EXPECT_EQ(CallsScope::of(nullptr), nullptr);
}

} // namespace
