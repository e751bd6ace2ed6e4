/*
 * Runs a home shell against fakes and checks which pages, tabs, badges, sheets and messages
 * result. The shared fixture builds the shell from a parts record: a local recording server stands
 * in for the Discover service, a manual clock supplies the time, and callbacks report back into
 * fixture fields. A typical case sets its fields, starts the shell, feeds it an event such as a
 * link, a chat, a window show or a click, lets the event loop run, and then reads the shell, the
 * navigator or the loaded QML. Profile links, group links and the reels inbox are process-wide, so
 * the fixture empties them after each case. The navigator has its own cases without a shell, which
 * fix the order in which pages close and who deletes their models.
 */
#include "accounts/account_actions.h"
#include "api/http_messaging_api.h"
#include "business/business_hub.h"
#include "business/business_runner.h"
#include "calls/call_log.h"
#include "contacts/group_links.h"
#include "contacts/open_groups.h"
#include "discover/activity/activity_screen.h"
#include "discover/discover_api.h"
#include "discover/reel_controls/reel_grid_model.h"
#include "discover/reels_tab/discover_tab.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/studio.h"
#include "discover/viewer/reel_page.h"
#include "discover/viewer/reels_screen.h"
#include "discover/viewer/reels_viewer.h"
#include "fake_chat_screen_engine.h"
#include "fake_identity_api.h"
#include "kit/await.h"
#include "kit/fake_video_player.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/recording_proxy.h"
#include "kit/scoped_env.h"
#include "l10n/discover/discover_l10n.h"
#include "notices/reels_notices.h"
#include "platform/detach.h"
#include "platform/native_channels.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/public_profiles.h"
#include "profiles_public/reel_grid_tab.h"
#include "settings/app_settings.h"
#include "settings/devices_page.h"
#include "settings/linked_device_watch.h"
#include "settings/profile_tab.h"
#include "settings/settings_home.h"
#include "shell/app_environment.h"
#include "shell/app_lifecycle.h"
#include "shell/app_navigator.h"
#include "shell/home_shell_state.h"
#include "shell/shell_types.h"
#include "shell/update_source.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A running chat that only has to exist, with its call log.
struct IdleChat final : ChatRun {
    void background() override {}
    void foreground() override {}
    QCoro::Task<void> stop(bool, bool) override { co_return; }
    std::optional<QString> ownName() const override { return std::nullopt; }
    // The method is const but hands out a writable pointer, which is why log is mutable. Tests add
    // records straight to chat.log, and the shell counts and lists that same object.
    CallLog* callLog() const override { return &log; }
    mutable CallLog log{nullptr, nullptr};
};

// The fixed token makes calls traceable: the fake identity service records a lookup as "me
// at-alice", which proves that the request went through this account.
QCoro::Task<std::optional<QString>> aliceToken() {
    co_return QStringLiteral("at-alice");
}

// Members are built in the order written, so clock has to come before api, and api before account,
// because each is passed to the next. The shell takes raw pointers to several of these members and
// must be gone before they are.
class HomeShellTest : public ::testing::Test {
protected:
    kit::ManualClock clock;
    FakeIdentityApi api{clock, clock};
    AccountActions account{
        api,          aliceToken,           []() -> QCoro::Task<void> { co_return; },
        std::nullopt, QStringLiteral("s1"), {}};
    AppSettings settings;
    AppNavigator navigator;
    AppLifecycle lifecycle;
    IdleChat chat;
    // Empty until make() runs. Cases that need a second shell either call make() again or reset
    // this one first.
    std::unique_ptr<HomeShellState> shell;
    // The messaging client the chat start-up published; none until set.
    std::shared_ptr<HttpMessagingApi> messaging;
    // What the join sheet answers, and the tokens it was opened for.
    bool joins = true;
    // One entry per opening, in order, so a token handled twice shows up as a duplicate and fails
    // the list comparison.
    QStringList joinsAsked;
    // When false, make() leaves the joinGroup part empty and the shell falls back to its own way
    // of opening a join sheet.
    bool fakeJoinSheet = true;
    // Whether the platform lets calls ring full screen without asking.
    bool canRing = true;
    // How often the activity counter checked, and what it counts.
    int checks = 0;
    int unseen = 0;
    // The media server: the Discover client's requests land here.
    kit::RecordingProxy media;
    // Whether the shell is given the identity and messaging servers of the business client.
    bool businessServers = false;
    // The update source the shell asks; none unless a test sets it.
    DesktopUpdateSource* updates = nullptr;
    // The reels feed's players.
    kit::FakePlayerFactory reelPlayers;
    // What the shell said on the window's snack bar.
    QStringList said;

    // Some fields are read once here: businessServers, fakeJoinSheet and updates have to be set
    // before this call. Others are read through callbacks whenever the shell asks, namely
    // messaging, joins, canRing and unseen, so a test can change those while the shell runs.
    void make(bool withAccount = true) {
        HomeShellState::Parts parts;
        parts.slot = QStringLiteral("s1");
        parts.label = QStringLiteral("Alice");
        parts.account = withAccount ? &account : nullptr;
        // The catch-all reply is an empty JSON object, so a request nobody prepared for still gets
        // a well-formed answer. Cases register their specific replies after the shell has been
        // made.
        media.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
        parts.mediaBase = media.url();
        parts.settings = &settings;
        parts.navigator = &navigator;
        parts.lifecycle = &lifecycle;
        parts.clock = &clock;
        if (businessServers) {
            parts.identityBase = media.url();
            parts.messagingBase = media.url();
            parts.timers = &clock;
        }
        parts.messagingClient = [this] { return messaging; };
        if (fakeJoinSheet)
            parts.joinGroup = [this](QString token) -> QCoro::Task<bool> {
                // The answer decides what the shell does next: true means the group was joined and
                // the shell goes back to the chats, false means the user merely asked to join and
                // the selected tab stays.
                joinsAsked << token;
                co_return joins;
            };
        parts.canRingFullScreen = [this] { return canRing; };
        parts.updateSource = updates;
        parts.timers = &clock;
        parts.reelPlayers = reelPlayers.factory();
        parts.say = [this](const QString& text) { said << text; };
        // When a shell already exists, the new one is constructed before the assignment destroys
        // the old one, so for a moment both are alive. Cases that need a clean break call
        // shell.reset() first.
        shell = std::make_unique<HomeShellState>(std::move(parts));
        // There is no activity counter without an account, hence the test. The counting check is
        // installed before start(), so checks caused by starting are counted too.
        if (ReelsActivity* reels = shell->reelsActivity())
            reels->setCheck([this]() -> QCoro::Task<int> {
                ++checks;
                co_return unseen;
            });
    }
    void startShell(bool withAccount = true) {
        make(withAccount);
        shell->start();
        settle();
    }
    // Runs a fixed ten passes of the event loop, enough for work that queues further work, without
    // waiting for real time. Results that depend on an answer from the local server are awaited
    // with kit::eventually or waitUntil instead.
    static void settle() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    // For cases where a client merely has to be present. Nothing in them waits for a reply from
    // this address; the case that loads a real group preview builds its own client.
    std::shared_ptr<HttpMessagingApi> aClient() {
        return std::make_shared<HttpMessagingApi>(QStringLiteral("http://127.0.0.1:9"), aliceToken,
                                                  clock);
    }
    // The shell has to go first, for two reasons. Fields declared after it, such as media, said
    // and messaging, would otherwise be destroyed while its callbacks still refer to them, and a
    // live shell would still be listening while the process-wide requests are being reset.
    ~HomeShellTest() override {
        shell.reset();
        // The requests and the inbox are process-wide: the next case starts empty.
        profileLinkRequests().setPending(QString());
        groupLinkRequests().setPending(std::nullopt);
        joinSheetsAsked().clear();
        // Attaching replays what is queued, so an empty handler drains the inbox. Detaching
        // straight away puts it back into queueing mode for the next shell.
        const int drain = reelsInbox().attach([](const NoticeAction&) {});
        reelsInbox().detach(drain);
    }
};

// Sets the job and nothing else, so an "open_reels" action made here carries no target to open.
NoticeAction reelsAction(const char* job) {
    NoticeAction action;
    action.job = QString::fromLatin1(job);
    return action;
}

} // namespace

// A country counts only when the account record holds a string. Null, a missing key and the number
// 46 must each come out as no country rather than as an error or as text.
TEST_F(HomeShellTest, TheDiscoverClientSitsUnderTheMediaServerAndTakesTheCountryFromTheAccount) {
    struct Row {
        const char* record;
        std::optional<QString> country;
    } rows[] = {
        {R"({"country":"SE"})", QStringLiteral("SE")},
        {R"({"country":null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"country":46})", std::nullopt},
    };
    // The client is available from a shell that has been made but not started.
    make();
    DiscoverApi* discover = shell->discover();
    ASSERT_NE(discover, nullptr);
    EXPECT_EQ(shell->discover(), discover) << "made once";
    EXPECT_EQ(discover->baseAddress(), media.url() + "/discover");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        // The record is replaced while the client stays the same, so a country remembered from the
        // first row would make the later rows fail.
        api.meRecord = Json::parse(row.record);
        EXPECT_EQ(kit::await(discover->countryLookup()), row.country);
    }
    // Shows that the lookup used the account's own token and did not come from some other source.
    EXPECT_TRUE(api.calls.contains("me at-alice"));

    // Without an account, the parts that need one are null, and callers have to test for that.
    make(false);
    EXPECT_EQ(shell->discover(), nullptr);
    EXPECT_EQ(shell->reelsActivity(), nullptr);
    EXPECT_EQ(shell->linked(), nullptr);
}

// Covers a link in three situations: waiting before the shell exists, arriving while it runs, and
// arriving after it has left.
TEST_F(HomeShellTest, APendingProfileLinkOpensThatPublicProfileOverTheShellsDiscoverClient) {
    // One link came before the shell existed, one while it runs.
    profileLinkRequests().setPending(QStringLiteral("early"));
    startShell();
    ASSERT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.topKind(), "publicProfile");
    auto* first = qobject_cast<PublicProfileScreen*>(navigator.top());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->handle(), "early");
    // Comparing addresses proves that the page shares the shell's client, and with it the acting
    // profile, instead of making a second one.
    EXPECT_EQ(&first->discover(), shell->discover());
    EXPECT_EQ(profileLinkRequests().pending(), "") << "taken out";

    profileLinkRequests().setPending(QStringLiteral("later"));
    ASSERT_EQ(navigator.depth(), 2);
    EXPECT_EQ(qobject_cast<PublicProfileScreen*>(navigator.top())->handle(), "later");
    // The same link again opens the profile again.
    profileLinkRequests().setPending(QStringLiteral("later"));
    ASSERT_EQ(navigator.depth(), 3);
    EXPECT_EQ(qobject_cast<PublicProfileScreen*>(navigator.top())->handle(), "later");

    // A shell that has left takes no link; the next one will.
    navigator.popToHome();
    // Disposing must end the subscription, not just hide the shell. If it kept listening, it would
    // take the link out of the queue and the next shell would find nothing.
    shell->dispose();
    profileLinkRequests().setPending(QStringLiteral("for the next shell"));
    settle();
    EXPECT_EQ(navigator.depth(), 0);
    EXPECT_EQ(profileLinkRequests().pending(), "for the next shell");
}

// The inbox queues while nobody is attached and delivers directly while a shell is. Two actions
// are waiting at the start and both are taken, but just one check follows, because the open
// without a target opens nothing and so refreshes nothing.
TEST_F(HomeShellTest, TheReelsInboxReplaysWhatCameBeforeTheShellAndQueuesAgainAfterIt) {
    reelsInbox().add(reelsAction("wake_reels"));
    reelsInbox().add(reelsAction("open_reels")); // no target this build reads: nothing opens
    startShell();
    EXPECT_TRUE(shell->attachedToReels());
    EXPECT_EQ(reelsInbox().queued(), 0);
    EXPECT_EQ(checks, 1) << "only the wake refreshes: without chat services no check runs";

    reelsInbox().add(reelsAction("wake_reels"));
    settle();
    EXPECT_EQ(checks, 2);

    shell->dispose();
    EXPECT_FALSE(shell->attachedToReels());
    reelsInbox().add(reelsAction("wake_reels"));
    settle();
    EXPECT_EQ(checks, 2);
    // The count of one is the wake added after the shell left: it was neither lost nor delivered
    // to the old shell.
    EXPECT_EQ(reelsInbox().queued(), 1);
}

// A refresh at a window show needs chat services, and the arrival of services is itself a reason
// to check. The counter therefore runs 0, 0 after a show without a chat, 1 when the chat arrives,
// 1 when the same chat is set again, and 2 after the next show.
TEST_F(HomeShellTest, TheActivityIsCheckedOnceTheChatRunsAndAtEveryShowOfTheWindow) {
    startShell();
    EXPECT_EQ(checks, 0);
    // Minimizing first matters: going from hidden to visible is what counts as a show.
    lifecycle.setWindowVisibility(QWindow::Minimized);
    lifecycle.setWindowVisibility(QWindow::Windowed);
    settle();
    EXPECT_EQ(checks, 0) << "nothing is refreshed without chat services";

    shell->setServices(&chat);
    settle();
    EXPECT_EQ(checks, 1);
    shell->setServices(&chat); // the same services again are no arrival
    settle();
    EXPECT_EQ(checks, 1);
    lifecycle.setWindowVisibility(QWindow::Minimized);
    lifecycle.setWindowVisibility(QWindow::Windowed);
    settle();
    EXPECT_EQ(checks, 2);
}

// With no profile acting and p2 as the target, openReels switches to p2, which checks once, and
// then refreshes after opening, which makes two. When p2 is already acting, or the target names
// nobody, the refresh alone remains.
TEST_F(HomeShellTest, AReelsTargetSwitchesTheActingProfileFirstOnlyWhenItNamesAnother) {
    struct Row {
        const char* name;
        std::optional<QString> actingNow;
        QString target;
        QStringList switches;
        int checks; // a switch of acting profile checks again, and the open refreshes
    } rows[] = {
        {"another profile", std::nullopt, QStringLiteral("p2"), {QStringLiteral("p2")}, 2},
        {"the acting one", QStringLiteral("p2"), QStringLiteral("p2"), {}, 1},
        {"none named", QStringLiteral("p2"), QString(), {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        checks = 0;
        startShell();
        DiscoverApi& discover = *shell->discover();
        // This runs before the signal is connected below, so the list of switches holds just those
        // that openReels makes.
        if (row.actingNow)
            kit::await(discover.actAs(*row.actingNow));
        // Lets the check started by the setup's own switch finish, so that it cannot land after
        // the counter has been set back to zero.
        kit::spin();
        checks = 0; // the setup's own switch checked already
        QStringList switches;
        QObject::connect(&discover, &DiscoverApi::actingProfileChanged,
                         [&] { switches << discover.profileId().value_or(QString()); });
        // Drops the setup's traffic so that index 0 below is the first request openReels itself
        // caused.
        media.clearRequests();
        ReelsTarget target{QStringLiteral("reel"), QStringLiteral("r1"), QString(), row.target};
        kit::await(shell->openReels(target));
        EXPECT_EQ(switches, row.switches);
        if (!row.actingNow) {
            // The switch first learns the main profile: the client's first real request.
            ASSERT_FALSE(media.requests().isEmpty());
            EXPECT_EQ(media.requests()[0].target, "/discover/v1/me/profiles");
            EXPECT_TRUE(media.requests()[0].header("authorization"));
        }
        // A target that names no profile must leave the acting one as it was; it does not mean a
        // return to the main profile.
        EXPECT_EQ(discover.profileId(), row.target.isEmpty() ? row.actingNow : row.target);
        EXPECT_EQ(checks, row.checks) << "the activity is refreshed after the target opened";
        // The shell goes inside the loop body, while this row's list, which the connected lambda
        // holds by reference, is still alive.
        shell.reset();
    }
}

// Follows the whole path from the profile tab: openActivity() pushes the list page, the list loads
// from the server, and a tap on its first row leads to the reels page on top of it.
TEST_F(HomeShellTest, TheProfileTabOpensTheActivityListWhoseRowOpensTheReelItIsAbout) {
    startShell();
    media.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/notifications"),
                 kit::ProxyAnswer{200,
                                  R"({"unseen":0,"notifications":[{"id":5,"kind":"like",)"
                                  R"("reel_id":"r1","seen":true,"actor":{"handle":"bob"}}]})",
                                  {}});
    // The activity row carries just the id of its reel, so the reel needs a prepared answer of its
    // own.
    media.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/reels/r1"),
                 kit::ProxyAnswer{200, R"({"id":"r1","author":{"handle":"bob"}})", {}});
    auto* tab = qobject_cast<ProfileTabModel*>(shell->profileTab());
    ASSERT_NE(tab, nullptr);
    tab->openActivity();
    settle();
    ASSERT_EQ(navigator.topKind(), QStringLiteral("activity"));
    auto* activity = qobject_cast<ActivityScreen*>(navigator.top());
    ASSERT_NE(activity, nullptr);
    ASSERT_TRUE(kit::eventually([&] { return activity->state() == QLatin1String("list"); },
                                std::chrono::seconds(5)));
    activity->tap(0);
    ASSERT_TRUE(kit::eventually([&] { return navigator.topKind() == QLatin1String("reels"); },
                                std::chrono::seconds(5)));
    auto* viewer = qobject_cast<ReelsScreen*>(navigator.top());
    ASSERT_NE(viewer, nullptr);
    navigator.popToHome();
}

// The limit lies between 99, which is still shown as a number, and 100, which becomes "99+". Zero
// gives an empty text, which means no badge.
TEST_F(HomeShellTest, TheProfileTabCarriesTheUnseenActivityCountCappedAt99Plus) {
    struct Row {
        int unseen;
        const char* badge;
    } rows[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    startShell();
    shell->setServices(&chat);
    settle();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unseen);
        unseen = row.unseen;
        // refresh() runs the check installed by make(), which returns whatever unseen holds now,
        // so each row needs no new shell.
        kit::await(shell->reelsActivity()->refresh());
        const QStringList badges = shell->tabBadges();
        // Stops the case here because the lines below index into the list.
        ASSERT_EQ(badges.size(), 4);
        EXPECT_EQ(badges[HomeShellState::profile], row.badge);
        EXPECT_EQ(badges[HomeShellState::chats], "");
        EXPECT_EQ(badges[HomeShellState::reels], "");
    }
}

// Two things must be present before a token is taken: chat services and a messaging client. Until
// then it stays pending, so it is not lost if the link is opened during start-up.
TEST_F(HomeShellTest, AGroupLinkWaitsForTheChatAndItsClientThenOpensTheJoinSheetOnce) {
    struct Row {
        const char* name;
        bool client;
        bool joins;
        bool taken;
        int tabAfter;
    } rows[] = {
        {"joined: back to the chats", true, true, true, HomeShellState::chats},
        {"only asked to join", true, false, true, HomeShellState::reels},
        {"no messaging client yet", false, true, false, HomeShellState::reels},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        joinsAsked.clear();
        joins = row.joins;
        messaging = row.client ? aClient() : nullptr;
        groupLinkRequests().setPending(QStringLiteral("tok-1"));
        startShell();
        // Starting from the reels tab makes the outcome visible. After a join the index moves to
        // the chats; in the other rows it stays where it was.
        shell->setIndex(HomeShellState::reels);
        settle();
        EXPECT_TRUE(joinsAsked.isEmpty()) << "without chat services the token waits";
        EXPECT_EQ(groupLinkRequests().pending(), QStringLiteral("tok-1"));

        shell->setServices(&chat);
        settle();
        EXPECT_EQ(joinsAsked, row.taken ? QStringList{"tok-1"} : QStringList{});
        // Taking a token clears it at the source, whether or not the user ends up joining.
        EXPECT_EQ(groupLinkRequests().pending().has_value(), !row.taken);
        EXPECT_EQ(shell->index(), row.tabAfter);

        // The services went and came back: still one listener, one sheet per token.
        shell->setServices(nullptr);
        shell->setServices(&chat);
        groupLinkRequests().setPending(QStringLiteral("tok-2"));
        settle();
        if (row.taken) {
            // Exactly two entries: a listener left over from the first arrival of the services
            // would have asked for tok-2 twice.
            EXPECT_EQ(joinsAsked, (QStringList{"tok-1", "tok-2"}));
        }
        // Once the services have gone a token waits again.
        shell->setServices(nullptr);
        groupLinkRequests().setPending(QStringLiteral("tok-3"));
        settle();
        EXPECT_FALSE(joinsAsked.contains("tok-3"));
        EXPECT_EQ(groupLinkRequests().pending(), QStringLiteral("tok-3"));
        // The shell goes before the token is cleared, so the next row starts with no listener and
        // no leftover link.
        shell.reset();
        groupLinkRequests().setPending(std::nullopt);
    }
}

TEST_F(HomeShellTest, WithoutAJoinSheetOfItsOwnTheShellOpensTheAppsOne) {
    fakeJoinSheet = false;
    messaging = aClient();
    startShell();
    shell->setServices(&chat);
    // No chat has been bound to the shell here, so the request is noted in joinSheetsAsked. The
    // next case binds one and gets a real sheet above the window instead.
    groupLinkRequests().setPending(QStringLiteral("tok-9"));
    settle();
    EXPECT_EQ(joinSheetsAsked(), QStringList{"tok-9"});
    EXPECT_FALSE(groupLinkRequests().pending());
}

TEST_F(HomeShellTest, AGroupLinkShowsTheJoinSheetOverTheWindowUntilItIsClosed) {
    fakeJoinSheet = false;
    // A server separate from media, so its request count covers the group traffic alone.
    kit::RecordingProxy groups;
    groups.answer(kit::RecordingProxy::any(),
                  kit::ProxyAnswer{200,
                                   R"({"id":"g1","visibility":"public","members":3,)"
                                   R"("name":"Book club","join_approval":false})",
                                   {}});
    messaging = std::make_shared<HttpMessagingApi>(groups.url(), aliceToken, clock);
    startShell();
    shell->setServices(&chat);
    FakeChatScreenEngine screen(QStringLiteral("me"), clock);
    shell->bindChat(&screen);
    groupLinkRequests().setPending(QStringLiteral("tok-5"));
    ASSERT_TRUE(kit::eventually([this] { return !navigator.overlays().isEmpty(); }));
    // Each overlay is a map with a kind, which says what to draw, and a model, which QML binds to.
    // The map is copied out because the list changes when the sheet closes.
    const QVariantMap shown = navigator.overlays().first().toMap();
    EXPECT_EQ(shown.value(QStringLiteral("kind")).toString(), QStringLiteral("joinSheet"));
    auto* sheet =
        qobject_cast<JoinGroupSheetModel*>(shown.value(QStringLiteral("model")).value<QObject*>());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(kit::eventually([sheet] { return !sheet->loading(); }));
    EXPECT_EQ(sheet->title(), QStringLiteral("Book club"));
    EXPECT_TRUE(joinSheetsAsked().isEmpty()) << "the window's sheet, not the stand-in";

    sheet->close();
    ASSERT_TRUE(kit::eventually([this] { return navigator.overlays().isEmpty(); }));
    // The one request is the preview that supplied the title. Joining would have needed another.
    EXPECT_EQ(groups.requests().size(), 1) << "closed, it joined nothing";
    EXPECT_FALSE(groupLinkRequests().pending());
    // The fake screen is a local and dies before the fixture's shell does, so the shell has to let
    // go of it here.
    shell->bindChat(nullptr);
}

// make() and start() are called separately, without settle(), so that the state before any event
// has run can be observed.
TEST_F(HomeShellTest, NewlyLinkedComputersAreCheckedAfterTheFirstFrameAndAtEveryShow) {
    make();
    shell->start();
    ASSERT_NE(shell->linked(), nullptr);
    EXPECT_EQ(shell->linked()->checks(), 0) << "not before the first frame";
    settle();
    EXPECT_EQ(shell->linked()->checks(), 1);
    // Here the application state, not the window's visibility, goes away and comes back; that too
    // counts as a show.
    lifecycle.setApplicationState(Qt::ApplicationSuspended);
    lifecycle.setApplicationState(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(shell->linked()->checks(), 2);

    // Asking to see the devices opens the devices page for this account.
    ASSERT_TRUE(shell->linked()->openDevices());
    // The first call fetches the stored callback and the second pair of parentheses runs it.
    shell->linked()->openDevices()();
    EXPECT_EQ(navigator.topKind(), "devices");
    EXPECT_NE(qobject_cast<DevicesPage*>(navigator.top()), nullptr);

    shell->dispose();
    lifecycle.setApplicationState(Qt::ApplicationSuspended);
    lifecycle.setApplicationState(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(shell->linked()->checks(), 2) << "a shell that left checks nothing";
}

// Pages form a stack identified by their model. Popping one that is not on top takes everything
// above it along: with a, b and c pushed, pop(&b) closes c, then b, and leaves a.
TEST(AppNavigatorTest, PagesLeaveFromTheTopAndWaitersHearWhenTheirPageHasGone) {
    AppNavigator navigator;
    QObject a, b, c;
    QStringList closed;
    QObject::connect(&navigator, &AppNavigator::closed, [&](QObject* model) {
        closed << (model == &a ? "a" : model == &b ? "b" : "c");
    });
    navigator.push("restore", &a);
    navigator.push("publicProfile", &b);
    navigator.push("devices", &c);
    navigator.push("devices", &c); // the same page twice stays once
    EXPECT_EQ(navigator.depth(), 3);
    // The wait begins while the page is still open and is awaited after the pop, so it shows that
    // closing wakes a waiter that was already there.
    auto waiting = navigator.untilClosed(&b);
    navigator.pop(&b);
    EXPECT_EQ(closed, (QStringList{"c", "b"})) << "the pages above it go with it, top first";
    kit::await(std::move(waiting));
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.topKind(), "restore");

    // The stack dropping a page on its own closes it here too.
    navigator.removed(&a);
    EXPECT_EQ(navigator.depth(), 0);
    EXPECT_EQ(closed.last(), "a");
    kit::await(navigator.untilClosed(&a)); // not on the stack: at once
}

// Destroying the navigator has to finish its waiters, because a coroutine left suspended would
// hold on to a navigator that no longer exists.
TEST(AppNavigatorTest, WaitersHearTheirPageHasClosedWhenTheNavigatorGoes) {
    auto navigator = std::make_unique<AppNavigator>();
    QPointer<QObject> page = new QObject;
    QPointer<QObject> pushedLate;
    QStringList steps;
    navigator->push("publicProfile", page, true);
    // The lambda captures nothing and gets everything as parameters, which are copied into the
    // coroutine's frame. The pointers among them lead to locals that are declared earlier and
    // outlive the wait.
    auto wait = [](AppNavigator* nav, QObject* shown, QPointer<QObject>* late,
                   QStringList* log) -> QCoro::Task<void> {
        co_await nav->untilClosed(shown);
        *log << "closed";
        // A page pushed on the way out is not shown and its wait ends at once.
        auto* next = new QObject;
        *late = next;
        // This runs while the navigator is being destroyed. Passing true still hands the object
        // over, so it must be deleted even though it was never shown; pushedLate checks that
        // below.
        nav->push("devices", next, true);
        co_await nav->untilClosed(next);
        *log << "late closed";
    };
    auto waiting = wait(navigator.get(), page, &pushedLate, &steps);
    // The coroutine ran up to its first wait and stopped there, so nothing is logged yet.
    EXPECT_TRUE(steps.isEmpty());
    navigator.reset();
    // No event loop runs between the reset and this line, so both waits ended inside the
    // destruction itself.
    EXPECT_EQ(steps, (QStringList{"closed", "late closed"}));
    EXPECT_FALSE(page) << "an owned page goes with the navigator";
    EXPECT_FALSE(pushedLate);
    kit::await(std::move(waiting));
}

// Closing a page and deleting its model are separate steps. pop and popToHome take the page off
// the stack, while removed() says that its view has gone and the model may be deleted; deleting
// earlier would pull the model out from under a page that is still moving.
TEST(AppNavigatorTest, AnOwnedModelGoesOnlyOnceItsPageHasLeftTheScreen) {
    AppNavigator navigator;
    QPointer<QObject> model = new QObject;
    navigator.push("publicProfile", model, true);
    EXPECT_EQ(model->parent(), &navigator);
    navigator.popToHome();
    // Deletions requested with deleteLater are not carried out by a plain processEvents, so they
    // are delivered explicitly. Without this line the check below would pass even if a deletion
    // were already pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(model) << "the page still slides out";
    navigator.removed(model);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(model);

    // Pushed without ownership and living on the stack. If the navigator deleted it as well, it
    // would be destroyed twice.
    QObject mine;
    navigator.push("addAccount", &mine);
    navigator.pop(&mine);
    navigator.removed(&mine);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(navigator.depth(), 0); // and `mine` is still here to be destroyed by its owner
}

// The calls destination shows the running chat's history in place of the stand-in, and goes
// with the chat.
TEST_F(HomeShellTest, TheCallsTabShowsTheRunningChatsHistory) {
    // The types have to be registered with QML before a document that uses them is loaded.
    registerShellTypes();
    startShell();
    shell->setIndex(HomeShellState::calls);
    EXPECT_FALSE(shell->showCallsTab()) << "no chat, no history";
    EXPECT_TRUE(shell->showEmpty());

    CallRecord record;
    record.id = QStringLiteral("missed-1");
    record.conversationId = QStringLiteral("dm");
    record.peer = QStringLiteral("bob");
    record.end = CallEnd::noAnswer;
    record.at = clock.now();
    // Added before the services arrive, so the tab has to show calls already in the log and not
    // just new ones.
    chat.log.add(record);
    shell->setServices(&chat);
    ASSERT_NE(shell->callsTab(), nullptr);
    EXPECT_TRUE(shell->showCallsTab());
    EXPECT_FALSE(shell->showEmpty());
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/shell/HomeShell.qml"),
                       {{"state", QVariant::fromValue(static_cast<QObject*>(shell.get()))}},
                       QSize(420, 800));
    EXPECT_TRUE(ui.find("calls-screen")->isVisible());
    EXPECT_TRUE(ui.find("call-row-missed-1")->isVisible());

    // The QML view is still loaded at this point, so its bindings also go through the moment when
    // callsTab() turns null.
    shell->setServices(nullptr);
    EXPECT_EQ(shell->callsTab(), nullptr);
    EXPECT_TRUE(shell->showEmpty());
}

// Follows the missed-call badge from no chat, through counting, to being seen, and then to a new
// call. Selecting the tab hides the badge at once, whereas the log marks the calls as seen later.
TEST_F(HomeShellTest, TheCallsTabCountsUnseenMissedCallsUntilItIsSelectedAndShown) {
    auto call = [&](int at, bool incoming, bool answered, bool busy) {
        CallRecord record;
        record.id = QString::number(at);
        record.outgoing = !incoming;
        // Busy takes precedence over answered, so the row that sets both flags is recorded as
        // busy.
        record.end = busy ? CallEnd::busy : answered ? CallEnd::hungUp : CallEnd::noAnswer;
        // Far in the future: seeing moves the mark to the present time at least.
        record.at = Time{(int64_t(4'000'000'000) + at) * 1000000};
        chat.log.add(record);
    };
    auto callsBadge = [&] { return shell->tabBadges()[HomeShellState::calls]; };
    auto callsTip = [&] { return shell->tabTooltips()[HomeShellState::calls]; };
    startShell();
    call(1, true, false, false);
    EXPECT_EQ(callsBadge(), "") << "without chat services there is no log to count";

    // Call 1 is already in the log and becomes countable now. The badge therefore starts at 1,
    // stays there for the outgoing and the answered call, and rises to 2 with the busy one and 3
    // with the last.
    shell->setServices(&chat);
    struct Row {
        int at;
        bool incoming, answered, busy;
        const char* badge;
    } rows[] = {
        {2, false, false, false, "1"}, // an outgoing call is never missed
        {3, true, true, false, "1"},   // nor an answered one
        {4, true, true, true, "2"},    // refused as busy is
        {5, true, false, false, "3"},
    };
    for (const Row& row : rows) {
        call(row.at, row.incoming, row.answered, row.busy);
        EXPECT_EQ(callsBadge(), row.badge) << row.at;
    }
    EXPECT_EQ(callsTip(), "Calls, 3 missed");
    // An area with nothing to count uses its plain label as the tooltip.
    EXPECT_EQ(shell->tabTooltips()[HomeShellState::chats], shell->tabLabels()[0]);

    shell->setIndex(HomeShellState::calls);
    EXPECT_EQ(callsBadge(), "") << "gone as soon as the tab is selected";
    EXPECT_EQ(callsTip(), "Calls");
    EXPECT_EQ(chat.log.unseenMissed(), 3) << "seen only after a frame has shown them";
    settle();
    // Seeing the calls moved the mark past all five, so leaving the tab below does not bring the
    // old count back.
    EXPECT_EQ(chat.log.unseenMissed(), 0);

    shell->setIndex(HomeShellState::chats);
    EXPECT_EQ(callsBadge(), "");
    // Later than the mark, so it counts alone: the badge restarts at 1 and not at 4.
    call(6, true, false, false);
    EXPECT_EQ(callsBadge(), "1");
}

// Exactly one thing fills the area above the bars: the chats tab once a chat runs, the profile
// on its tab, the stand-in everywhere else.
TEST_F(HomeShellTest, OneOfTheChatTabTheStandInAndTheProfileFillsTheArea) {
    make();
    // A bare object is enough, because the shell's choice depends on whether a chat tab is set and
    // not on what it contains.
    QObject tab;
    struct Row {
        HomeShellState::Area area;
        bool withTab;
        bool chatTab;
        bool empty;
        bool profile;
        bool reels;
    } rows[] = {
        {HomeShellState::chats, false, false, true, false, false},
        {HomeShellState::chats, true, true, false, false, false},
        {HomeShellState::calls, true, false, true, false, false},
        {HomeShellState::reels, false, false, false, false, true},
        {HomeShellState::profile, true, false, false, true, false},
        {HomeShellState::profile, false, false, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.area) << (row.withTab ? " with" : " without"));
        // Set anew for each row, since the same shell serves them all and would otherwise keep the
        // previous row's tab.
        shell->setChatTab(row.withTab ? &tab : nullptr);
        shell->setIndex(row.area);
        EXPECT_EQ(shell->showChatTab(), row.chatTab);
        EXPECT_EQ(shell->showEmpty(), row.empty);
        EXPECT_EQ(shell->showProfile(), row.profile);
        EXPECT_EQ(shell->showReels(), row.reels);
    }
    // The tab is a local that goes before the shell, so the pointer is taken back first.
    shell->setChatTab(nullptr);
}

// Hiding the feed must pause it without discarding it. The case checks that the tab is made
// lazily, that three kinds of cover hold it, that the same viewer returns each time, and that the
// feed is released when the shell leaves.
TEST_F(HomeShellTest,
       TheReelsAreaShowsTheFeedAndHoldsItWhileAnotherAreaAPageOrAHiddenWindowCoversIt) {
    registerShellTypes();
    startShell();
    media.answer(
        kit::RecordingProxy::targetStartsWith("/discover/v1/feed?offset=0&tab=foryou"),
        kit::ProxyAnswer{200,
                         R"({"reels":[{"id":"r1","author":{"handle":"bob"},)"
                         R"("video_url":"http://127.0.0.1:9/r1.mp4"}],"next_offset":null})",
                         {}});
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/shell/HomeShell.qml"),
                       {{"state", QVariant::fromValue(static_cast<QObject*>(shell.get()))}},
                       QSize(420, 800));
    EXPECT_EQ(shell->reelsTab(), nullptr); // nothing is asked before the area is first shown
    ui.click(ui.find("tab-reels"));
    ASSERT_NE(shell->reelsTab(), nullptr);
    EXPECT_TRUE(shell->showReels());
    EXPECT_FALSE(shell->showEmpty());
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("reel-card")).size() == 1; });
    EXPECT_TRUE(ui.find("reels-area")->isVisible());
    EXPECT_TRUE(ui.find("nav-bar")->isVisible());
    // Kept so that its address can be compared after each uncovering; a rebuilt feed would have a
    // different viewer.
    ReelsViewer* viewer = shell->reelsTab()->viewer();
    ASSERT_NE(viewer, nullptr);
    ReelPage* page = viewer->pageAt(0);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->suspended());

    QObject covering;
    struct Row {
        const char* what;
        std::function<void()> cover;
        std::function<void()> uncover;
    } rows[] = {
        {"another area", [&] { ui.click(ui.find("tab-chats")); },
         [&] { ui.click(ui.find("tab-reels")); }},
        {"a page above the shell", [&] { navigator.push(QStringLiteral("devices"), &covering); },
         [&] {
             // Both calls are made by hand, as no page stack is loaded in this view to report that
             // the page has left.
             navigator.pop(&covering);
             navigator.removed(&covering);
         }},
        {"a hidden window", [&] { lifecycle.setWindowVisibility(QWindow::Minimized); },
         [&] { lifecycle.setWindowVisibility(QWindow::Windowed); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.cover();
        // The hold is checked on the tab and on the page, because the page is what plays the video
        // and it has to receive the state from the tab.
        EXPECT_TRUE(shell->reelsTab()->suspended());
        EXPECT_TRUE(page->suspended());
        row.uncover();
        EXPECT_FALSE(page->suspended());
        // The same feed and page come back: nothing was asked again.
        EXPECT_EQ(shell->reelsTab()->viewer(), viewer);
        EXPECT_TRUE(ui.find("reels-area")->isVisible());
    }
    // A new feed made while the area is covered starts held.
    media.answer(
        kit::RecordingProxy::targetStartsWith("/discover/v1/feed?offset=0&tab=following"),
        kit::ProxyAnswer{200,
                         R"({"reels":[{"id":"r2","author":{"handle":"eve"},)"
                         R"("video_url":"http://127.0.0.1:9/r2.mp4"}],"next_offset":null})",
                         {}});
    ui.click(ui.find("tab-chats"));
    // Switched from code while the chats are in front. The new viewer appears once the answer is
    // in, and it must take on the held state instead of starting to play unseen.
    shell->reelsTab()->switchTo(FeedTab::following);
    ui.waitUntil([&] { return shell->reelsTab()->viewer() != nullptr; });
    EXPECT_TRUE(shell->reelsTab()->viewer()->suspended());

    // The shell leaves: the screen lets go of the feed first.
    QPointer<QObject> tab = shell->reelsTab();
    // The QML view is still alive. The tab pointer becomes null first and the object is deleted
    // later, when deferred deletions run, so bindings do not touch a deleted object in between.
    shell->dispose();
    EXPECT_EQ(shell->reelsTab(), nullptr);
    EXPECT_FALSE(shell->showReels());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tab.isNull());
}

TEST_F(HomeShellTest, TheReelsHeaderOpensSearchReelsFullScreenAndTheOtherAreasScreensByKind) {
    // Pinned so that the result does not depend on the environment the tests are started in. With
    // the variable removed, upload() below ends in a snack bar message; the next case sets it and
    // gets the create sheet.
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", kit::unset};
    startShell();
    media.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/feed"),
                 kit::ProxyAnswer{200,
                                  R"({"reels":[{"id":"r1","author":{"handle":"bob"}},)"
                                  R"({"id":"r2","author":{"handle":"eve"}}],"next_offset":null})",
                                  {}});
    shell->setIndex(HomeShellState::reels);
    ReelsTab* tab = shell->reelsTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(shell->sheetsObject(), nullptr);
    // The window shows the feed's sheets, so the tab shows none of its own.
    EXPECT_EQ(tab->sheetsObject(), nullptr);

    // Search is a page on the navigator, so it covers the reels area and the tab behind it must
    // pause.
    tab->search();
    ASSERT_EQ(navigator.topKind(), QStringLiteral("discoverSearch"));
    auto* search = qobject_cast<DiscoverTab*>(navigator.top());
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(tab->suspended());
    ASSERT_TRUE(kit::eventually([&] { return search->feedState() == QLatin1String("grid"); }));

    // A tile opens the reels full screen from that reel; it plays only while on top and shown.
    search->feedGrid()->open(1);
    ASSERT_EQ(navigator.topKind(), QStringLiteral("reels"));
    auto* screen = qobject_cast<ReelsScreen*>(navigator.top());
    ASSERT_NE(screen, nullptr);
    // Tile 1 is the second reel, r2. The viewer receives the whole feed together with a starting
    // position, not just the tapped reel.
    EXPECT_EQ(screen->viewer()->current(), 1);
    ReelPage* page = screen->viewer()->pageAt(1);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->suspended());
    QObject covering;
    // The full-screen viewer follows the same rule as the tab: a page above it or a minimized
    // window pauses it, and it resumes when that has gone.
    navigator.push(QStringLiteral("devices"), &covering);
    EXPECT_TRUE(page->suspended());
    navigator.pop(&covering);
    navigator.removed(&covering);
    EXPECT_FALSE(page->suspended());
    lifecycle.setWindowVisibility(QWindow::Minimized);
    EXPECT_TRUE(page->suspended());
    lifecycle.setWindowVisibility(QWindow::Windowed);
    EXPECT_FALSE(page->suspended());

    // The lives open by their kind, a stand-in until that screen exists; creating says where.
    tab->openLive();
    EXPECT_EQ(navigator.topKind(), QStringLiteral("liveList"));
    EXPECT_EQ(navigator.top()->property("title").toString(),
              lookupDiscoverL10n(Locale(QStringLiteral("en")))->liveNow());
    tab->upload();
    ASSERT_TRUE(kit::eventually([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, QStringList{lookupDiscoverL10n(Locale(QStringLiteral("en")))->postFromPhone()});
    navigator.popToHome();
}

TEST_F(HomeShellTest, TheWindowsSheetHostShowsTheCreateSheetAndItsRowsLeadOn) {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", ""};
    registerShellTypes();
    startShell();
    shell->setIndex(HomeShellState::reels);
    ASSERT_NE(shell->reelsTab(), nullptr);
    // Loads the overlay host alone, without the tabs, and gives it the shell as its home object.
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/shell/OverlayHost.qml"),
                       {{"home", QVariant::fromValue(static_cast<QObject*>(shell.get()))}},
                       QSize(420, 800));
    shell->reelsTab()->upload();
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("create-upload")).size() == 1; });
    EXPECT_TRUE(ui.find(QStringLiteral("create-record"))->isVisible());
    EXPECT_TRUE(ui.find(QStringLiteral("create-live"))->isVisible());
    // An account that may not post is told so, and nothing opens.
    media.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me"),
                 kit::ProxyAnswer{200, R"({"can_post":false})", {}});
    // The account is asked whether it may post after the click, which is why this answer can be
    // registered once the sheet is already open.
    ui.click(ui.find(QStringLiteral("create-upload")));
    ui.waitUntil([&] { return !said.isEmpty(); });
    EXPECT_EQ(said, QStringList{lookupDiscoverL10n(Locale(QStringLiteral("en")))->under16()});
    EXPECT_EQ(navigator.depth(), 0);
    // The refusal also closes the sheet, so it has to be opened again for the next row.
    EXPECT_TRUE(ui.findAll(QStringLiteral("create-upload")).isEmpty());

    // "Go live" opens the lives' screen by its kind.
    shell->reelsTab()->upload();
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("create-live")).size() == 1; });
    ui.click(ui.find(QStringLiteral("create-live")));
    ui.waitUntil([&] { return navigator.depth() == 1; });
    EXPECT_EQ(navigator.topKind(), QStringLiteral("goLive"));
    navigator.popToHome();
}

TEST_F(HomeShellTest, TheNavigationBarDrawsEachAreasIconAndShowsItsBadge) {
    registerShellTypes();
    startShell();
    CallRecord missed;
    // Direction is left at its default, and the record counts as a missed incoming call, as the
    // badge of 1 below shows.
    missed.id = QStringLiteral("m");
    missed.end = CallEnd::noAnswer;
    missed.at = Time{1000000};
    chat.log.add(missed);
    shell->setServices(&chat);
    // Above the limit on purpose, so the bar has to draw the capped text "99+".
    unseen = 120;
    kit::await(shell->reelsActivity()->refresh());
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/shell/HomeShell.qml"),
                       {{"state", QVariant::fromValue(static_cast<QObject*>(shell.get()))}});
    struct Row {
        const char* tab;
        const char* icon;
        const char* badge;
    } rows[] = {
        {"tab-chats", "chats", ""},
        {"tab-calls", "calls", "1"},
        {"tab-reels", "reels", ""},
        {"tab-profile", "profile", "99+"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tab);
        // Names are put together from the tab's own name, so "tab-calls" gives
        // "nav-icon-tab-calls" and "nav-badge-tab-calls".
        QQuickItem* icon = ui.find(QStringLiteral("nav-icon-") + row.tab);
        EXPECT_TRUE(icon->isVisible());
        EXPECT_EQ(icon->property("name").toString(), row.icon);
        QQuickItem* badge = ui.find(QStringLiteral("nav-badge-") + row.tab);
        // Looks at the first character: an empty text begins with the terminating zero, so the
        // badge is expected to be hidden.
        EXPECT_EQ(badge->isVisible(), *row.badge != 0);
        EXPECT_EQ(badge->property("count").toString(), row.badge);
    }
    ui.click(ui.find("tab-calls"));
    EXPECT_EQ(shell->index(), HomeShellState::calls);
    EXPECT_FALSE(ui.find("nav-badge-tab-calls")->isVisible());
}

TEST_F(HomeShellTest, TheFullScreenQuestionIsAskedOncePerSettingsFileAndOnlyWhereNeeded) {
    int settingsOpened = 0;
    // Opening the system's settings goes through this channel, so counting its calls shows whether
    // "turn on" really led there.
    NativeChannels::instance().registerHandler(
        "tambrisol/lockscreen", [&](QString, ChannelValue) -> QCoro::Task<ChannelValue> {
            ++settingsOpened;
            co_return ChannelValue{};
        });
    struct Row {
        const char* name;
        bool askedBefore;
        bool canRing;
        bool asks;
        std::optional<bool> answer; // none: the dialog is dismissed
        bool opensSettings;
    } rows[] = {
        {"asked before", true, false, false, false, false},
        {"this desktop: ringing needs no permission", false, true, false, false, false},
        {"later", false, false, true, false, false},
        {"dismissed", false, false, true, std::nullopt, false},
        {"turn on", false, false, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both values have to be in place before the shell starts, as the decision to ask is
        // checked right after the start.
        settings.fullScreenAsked = row.askedBefore;
        canRing = row.canRing;
        settingsOpened = 0;
        startShell();
        EXPECT_EQ(shell->fullScreenPrompt(), row.asks);
        if (row.asks) {
            EXPECT_FALSE(settings.fullScreenAsked) << "not before an answer";
            // A dismissed dialog is passed on as false, the same as "later": the question counts
            // as answered, but no settings open.
            shell->answerFullScreen(row.answer.value_or(false));
            settle();
            EXPECT_FALSE(shell->fullScreenPrompt());
        }
        // Where ringing needs no permission the flag stays false, because nothing was asked. It is
        // set by an answer, not by the shell having looked.
        EXPECT_EQ(settings.fullScreenAsked, row.askedBefore || row.asks);
        EXPECT_EQ(settingsOpened, row.opensSettings ? 1 : 0);
        // The next shell over the same settings does not ask again.
        if (row.asks) {
            startShell();
            EXPECT_FALSE(shell->fullScreenPrompt());
        }
        shell.reset();
    }
}

TEST_F(HomeShellTest, TheFullScreenQuestionShowsItsTextsAndItsLaterButtonAnswersIt) {
    registerShellTypes();
    canRing = false;
    startShell();
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/shell/HomeShell.qml"),
                       {{"state", QVariant::fromValue(static_cast<QObject*>(shell.get()))}});
    ui.waitUntil([&] { return !ui.findAll("full-screen-later").isEmpty(); });
    QQuickItem* later = ui.find("full-screen-later");
    EXPECT_EQ(later->property("text").toString(), "Later");
    EXPECT_EQ(ui.find("full-screen-turn-on")->property("text").toString(), "Turn on");
    // The dialog opens with a transition; it takes input once it has arrived.
    ui.waitUntil([&] { return later->isVisible() && later->opacity() == 1.0; });
    QTest::qWait(300);
    ui.click(later);
    // The click is handled through the view's event processing, so the stored flag is awaited and
    // not read at once.
    ui.waitUntil([&] { return settings.fullScreenAsked; });
    EXPECT_FALSE(shell->fullScreenPrompt());
    ui.waitUntil([&] { return ui.findAll("full-screen-later").isEmpty(); });
}

// Without a public profile the profile area is the settings view: its search finds the privacy
// entry, which opens the privacy page on the navigator.
TEST_F(HomeShellTest, TheProfileAreaShowsTheSettingsHomeWhoseEntriesOpenTheirPages) {
    registerShellTypes();
    startShell();
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/shell/HomeShell.qml"),
                       {{"state", QVariant::fromValue(static_cast<QObject*>(shell.get()))}});
    shell->setIndex(HomeShellState::profile);
    ui.waitUntil([&] { return !ui.findAll("settings-entry-privacy").isEmpty(); });
    EXPECT_EQ(ui.find("profile-title")->property("text").toString(), "Me");
    EXPECT_FALSE(ui.find("profile-accounts")->isVisible()) << "no accounts scope here";
    // Typing filters the entries; the click waits until the list of matches is visible so that it
    // lands on the found entry.
    ui.type(ui.find("settings-search"), "privacy");
    ui.waitUntil([&] { return ui.find("settings-found")->isVisible(); });
    ui.click(ui.find("settings-entry-privacy"));
    ui.waitUntil([&] { return navigator.topKind() == QStringLiteral("privacy"); });
    navigator.popToHome();
    settle();
}

// One business runner per shell, only where the business client has its servers and an account;
// it follows the shell's services and goes with the shell. A chat without an engine runs no
// controller, so nothing is published.
TEST_F(HomeShellTest, TheShellMakesOneBusinessRunnerThatFollowsItsServicesAndGoesWithIt) {
    startShell();
    EXPECT_EQ(shell->business(), nullptr) << "no servers, no runner";
    shell.reset();
    // Has to be set before startShell(), since make() copies the server addresses into the parts
    // at that moment.
    businessServers = true;
    startShell(false);
    EXPECT_EQ(shell->business(), nullptr) << "no account, no runner";
    shell.reset();

    startShell();
    // A guarded pointer turns null when the object is deleted, which is how the last part of the
    // case sees the runner go.
    QPointer<BusinessRunner> runner = shell->business();
    ASSERT_TRUE(runner);
    // QML reads the runner through this property, so it has to match the C++ accessor, including
    // the null after the shell has left.
    EXPECT_EQ(shell->property("business").value<QObject*>(), runner.data());
    EXPECT_FALSE(runner->removedShowing());
    shell->setServices(&chat);
    settle();
    EXPECT_EQ(runner->controller(), nullptr);
    EXPECT_EQ(BusinessHub::instance().current(), nullptr);
    shell->dispose();
    // No events run between dispose() and this check, so the runner must be deleted directly and
    // not by a deferred deletion.
    EXPECT_FALSE(runner) << "the runner outlived its shell";
    EXPECT_EQ(shell->property("business").value<QObject*>(), nullptr);
}

namespace {

// A download site that counts its manifest fetches and always names a newer build.
class CountingFetch final : public ManifestFetch {
public:
    // Counts the checks that really reached the download site, as opposed to those the shell
    // skipped.
    int asked = 0;
    QCoro::Task<ManifestReply> get(QUrl) override {
        ++asked;
        co_return ManifestReply{200, R"({"windows": {"build": 30}})"};
    }
};

} // namespace

TEST_F(HomeShellTest, TheUpdateDialogShowsOnceAndItsButtonsAnswer) {
    registerShellTypes();
    auto fetch = std::make_shared<CountingFetch>();
    DesktopUpdateSource source(QStringLiteral("https://download.example.invalid"), fetch, clock);
    // Has to precede startShell(), because the source is handed over when the shell is made.
    updates = &source;
    startShell();
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/shell/HomeShell.qml"),
                       {{"state", QVariant::fromValue(static_cast<QObject*>(shell.get()))}});
    ui.waitUntil([&] { return !ui.findAll("update-now").isEmpty(); });
    EXPECT_NE(ui.root()->findChild<QObject*>("update-dialog"), nullptr);
    EXPECT_EQ(fetch->asked, 1) << "after the first frame";
    // A show of the window while the dialog is open asks nothing more.
    emit lifecycle.show();
    settle();
    EXPECT_EQ(fetch->asked, 1);
    EXPECT_EQ(ui.findAll("update-now").size(), 1);
    QQuickItem* later = ui.find("update-cancel");
    EXPECT_EQ(later->property("text").toString(), "Cancel");
    EXPECT_EQ(ui.find("update-now")->property("text").toString(), "Update");
    ui.waitUntil([&] { return later->isVisible() && later->opacity() == 1.0; });
    QTest::qWait(300);
    ui.click(later);
    ui.waitUntil([&] { return ui.findAll("update-now").isEmpty(); });
    // Quiet for six hours; the periodic check at six hours asks again.
    emit lifecycle.show();
    settle();
    EXPECT_EQ(fetch->asked, 1);
    // The shell's timers come from the same manual clock, so the periodic check falls due at once,
    // without any waiting.
    clock.advance(std::chrono::seconds(HomeShellState::kUpdateEvery));
    settle();
    EXPECT_EQ(fetch->asked, 2);
    ui.waitUntil([&] { return !ui.findAll("update-now").isEmpty(); });
}

TEST_F(HomeShellTest, WithoutAnUpdateSourceNothingIsAsked) {
    startShell();
    EXPECT_EQ(shell->updatePrompt(), nullptr);
    // Moves past the time of a periodic check to show that having no source is handled there too,
    // and not just at start-up.
    clock.advance(std::chrono::seconds(HomeShellState::kUpdateEvery));
    settle();
}

TEST_F(HomeShellTest, AProfileOpenedByTheShellWatchesItsReelsFullScreenAndReloadsAfter) {
    startShell();
    media.answer(
        kit::RecordingProxy::targetStartsWith("/discover/v1/profiles/alice"),
        kit::ProxyAnswer{200,
                         R"({"handle":"alice","reels":[{"id":"r1","author":)"
                         R"({"handle":"alice"}},{"id":"r2","author":{"handle":"alice"}}]})",
                         {}});
    // The running shell reacts within this call, so the page is already on top at the next line.
    profileLinkRequests().setPending(QStringLiteral("alice"));
    ASSERT_EQ(navigator.topKind(), "publicProfile");
    auto* profile = qobject_cast<PublicProfileScreen*>(navigator.top());
    ASSERT_TRUE(kit::eventually([&] { return profile->videosTab() != nullptr; }));
    profile->videosTab()->start();
    ASSERT_TRUE(
        kit::eventually([&] { return profile->videosTab()->state() == QLatin1String("grid"); }));
    // The task stays unfinished while the viewer is open and is kept in a variable, so that the
    // test can close the viewer and await the rest afterwards.
    QCoro::Task<void> watching = profile->videosTab()->open(1);
    ASSERT_EQ(navigator.topKind(), QStringLiteral("reels"));
    auto* viewer = qobject_cast<ReelsScreen*>(navigator.top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->viewer()->current(), 1);
    // Taken while the viewer is open, so the comparison below counts exactly one reload caused by
    // closing it.
    const int loads = profile->videosTab()->loads();
    navigator.pop(viewer);
    navigator.removed(viewer);
    ASSERT_TRUE(kit::eventually([&] { return profile->videosTab()->loads() == loads + 1; }));
    // The reload's answer comes before the case ends, so no request outlives the server.
    kit::await(std::move(watching));
}

TEST_F(HomeShellTest, ACreatorsProfileTabEmbedsTheStudioAndTheSettingsOpenSavedReels) {
    startShell();
    // An account that may post and has a profile gets the studio. With the catch-all empty reply,
    // as in the settings case above, the same area shows the settings view.
    media.answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/me"),
                 kit::ProxyAnswer{200, R"({"can_post":true,"profile":{"handle":"alice"}})", {}});
    auto* tab = qobject_cast<ProfileTabModel*>(shell->profileTab());
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(kit::eventually([&] { return tab->studio() != nullptr; }));
    EXPECT_EQ(tab->view(), "studio");
    auto* studio = qobject_cast<StudioScreen*>(tab->studio());
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->profile().handle, "alice");

    auto* home = qobject_cast<SettingsHomeModel*>(tab->home());
    ASSERT_NE(home, nullptr);
    // Activates the entry by its name through the model, so no view has to be loaded.
    home->activate(QStringLiteral("settings-entry-saved"));
    ASSERT_TRUE(kit::eventually([&] { return navigator.topKind() == "savedReels"; }));
    EXPECT_NE(qobject_cast<SavedReelsScreen*>(navigator.top()), nullptr) << "no stand-in";
    navigator.popToHome();
    settle();
}
