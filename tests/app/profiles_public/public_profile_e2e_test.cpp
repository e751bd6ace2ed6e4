// Another's public profile over the real local server, on screen: the header's counts, a follow
// and a follow request, the reach question and the block, the follow lists and the hearts
// dialog, a profile link taken by the shell, and the page's failures, each from a fault rule.
#include "accounts/account_actions.h"
#include "api/api_error.h"
#include "api/identity_api.h"
#include "api/messaging_records.h"
#include "discover/ui/reel_sheets.h"
#include "platform/clock.h"
#include "profile/profile_messaging.h"
#include "profiles_e2e.h"
#include "profiles_public/follow_lists.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/profile_link.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/public_profiles.h"
#include "profiles_public/reel_grid_tab.h"
#include "shell/home_shell_state.h"
#include "shell/share_targets.h"
#include "shell/shell_types.h"
#include "ui/profiles_ui_host.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QVariantMap>

namespace {

using namespace std::chrono_literals;

// Registers the shell's types in the constructor, so they are known before any test puts a page on
// screen.
struct PublicRoads : ProfileRoads {
    PublicRoads() { registerShellTypes(); }

    // The page of `handle` as the client sees it, on the navigator and on screen.
    struct Shown {
        // The screen stands before the harness because members are destroyed in reverse order: the
        // harness shows the screen through a plain pointer and must go first.
        std::unique_ptr<PublicProfileScreen> screen;
        std::unique_ptr<kit::QmlHarness> ui;
    };
    // The navigator and the harness get only a pointer, so the caller has to keep the result for
    // as long as the page is used. The wait ends as soon as the page leaves "loading", so a page
    // that failed comes back as well and each test checks the state it expects.
    Shown open(DiscoverApi& viewer, const char* handle) {
        Shown s;
        s.screen = std::make_unique<PublicProfileScreen>(env(viewer), QString::fromLatin1(handle));
        navigator.push(QStringLiteral("publicProfile"), s.screen.get());
        s.ui = showProfilesPart(s.screen.get(), QStringLiteral("PublicProfileScreen.qml"));
        PublicProfileScreen* screen = s.screen.get();
        s.ui->waitUntil([screen] { return screen->state() != QLatin1String("loading"); }, 15s);
        return s;
    }
};

// The count a header chip shows ("1", "1.2K"), by key.
QString chipCount(const PublicProfileScreen& s, const char* key) {
    // A chip that is missing gives "(none)", which no count can be mistaken for, so a failed
    // comparison tells a missing chip from a wrong number.
    for (const QVariant& chip : s.header()->chips())
        if (chip.toMap().value(QStringLiteral("key")).toString() == QLatin1String(key))
            return chip.toMap().value(QStringLiteral("count")).toString();
    return QStringLiteral("(none)");
}

QString buttonLabel(const PublicProfileScreen& s, const char* key) {
    for (const QVariant& b : s.header()->buttons())
        if (b.toMap().value(QStringLiteral("key")).toString() == QLatin1String(key))
            return b.toMap().value(QStringLiteral("label")).toString();
    return QStringLiteral("(none)");
}

// Keeps the order of the server's answer; the tests here only ask whether a handle is among them.
QStringList handlesOf(const FollowList& list) {
    QStringList out;
    for (const FollowEntry& p : list.people)
        out << p.profile.handle;
    return out;
}

// The chat side as a test answers it: every account can be messaged without a request.
struct ReachableChat {
    QStringList asked;
    QStringList opened;
    ProfileMessaging ops;

    // The three operations write to this object's lists through "this", and the hook is given the
    // address of ops. The object must therefore stay where it was built for as long as a page may
    // use the hook.
    ReachableChat() {
        ops.canMessage = [this](QString account) -> QCoro::Task<CanMessage> {
            asked << account;
            co_return CanMessage{true, false};
        };
        ops.openChat = [this](QObject*, QString account) -> QCoro::Task<void> {
            opened << account;
            co_return;
        };
        // Calls go into the same list as opened chats, marked with a prefix, so one comparison
        // checks both kinds and their order.
        ops.call = [this](QObject*, QString account) -> QCoro::Task<void> {
            opened << QStringLiteral("call ") + account;
            co_return;
        };
        profileMessagingHook().install(this, &ops);
    }
    // Clears the hook only if this object still holds it, so a holder installed later is not
    // removed by mistake.
    ~ReachableChat() { profileMessagingHook().clearIfHeldBy(this); }
};

// Whether the server answers the page with "not found".
bool hidden(DiscoverApi& viewer, const char* handle) {
    // Only a 404 counts as hidden. A page that loads, or an API error with another status, gives
    // false, so a server fault is not taken for a block.
    try {
        kit::await(viewer.profile(QString::fromLatin1(handle)));
    } catch (const ApiError& e) {
        return e.status() == 404;
    }
    return false;
}

} // namespace

// The count has to change at the tap and stay right once the server has the follow, all without
// asking for the page a second time.
TEST_F(PublicRoads, BobSeesAlicesCountsAndHisFollowAddsOneWithoutAReload) {
    auto alice = client("+15556300001", "alice_e2e", "Alice");
    auto bob = client("+15556300002", "bob_e2e", "Bob");
    auto carol = client("+15556300003", "carol_e2e", "Carol");
    const QString reel = publish(*alice, "Harbour");
    // Three separate actions give the three chips a count of 1 each before Bob looks: Carol
    // follows Alice, Alice follows Carol, and Carol likes the reel.
    kit::await(carol->follow(QStringLiteral("alice_e2e"), true));
    kit::await(alice->follow(QStringLiteral("carol_e2e"), true));
    kit::await(carol->like(reel, true));

    auto [s, ui] = open(*bob, "alice_e2e");
    ASSERT_EQ(s->state(), QStringLiteral("loaded"));
    EXPECT_EQ(chipCount(*s, "chip-followers"), QStringLiteral("1"));
    EXPECT_EQ(chipCount(*s, "chip-following"), QStringLiteral("1"));
    EXPECT_EQ(chipCount(*s, "chip-hearts"), QStringLiteral("1"));
    // The tab has a state of its own beside the page's, so the tile is looked for only once the
    // grid is there.
    ui->waitUntil([&] { return s->videosTab()->state() == QLatin1String("grid"); }, 15s);
    EXPECT_TRUE(shownByName(*ui, QStringLiteral("reel-tile-") + reel));

    // The hearts dialog names her total.
    ui->click(ui->find(QStringLiteral("chip-hearts")));
    ui->waitUntil([&] { return s->sheets().kind() == QLatin1String("infoDialog"); });
    EXPECT_EQ(ui->find(QStringLiteral("info-title"))->property("text").toString(),
              QStringLiteral("1 heart"));
    ui->click(ui->find(QStringLiteral("info-dialog-ok")));
    ui->waitUntil([&] { return s->sheets().kind().isEmpty(); });

    // Both counts are taken before the tap, so the checks below measure only what the tap itself
    // sends.
    const int pageLoads = sent("GET", "/discover/v1/profiles/alice_e2e");
    const int follows = sent("POST", "/discover/v1/profiles/alice_e2e/follow");
    ui->click(ui->find(QStringLiteral("profile-follow")));
    // Label and count are read before any wait for the server, so they show the page's own early
    // change.
    EXPECT_EQ(buttonLabel(*s, "profile-follow"), texts().following());
    EXPECT_EQ(chipCount(*s, "chip-followers"), QStringLiteral("2"));
    ASSERT_TRUE(until(
        [&] { return sent("POST", "/discover/v1/profiles/alice_e2e/follow") == follows + 1; }));
    // A request seen by the proxy is not yet a follow on record. Alice's own client asks for her
    // followers until Bob is among them.
    ASSERT_TRUE(until([&] {
        return handlesOf(kit::await(alice->followList(QStringLiteral("alice_e2e"), true)))
            .contains(QStringLiteral("bob_e2e"));
    }));
    // The count went from 1 to 2 at the tap, and the server's answer must not add the same follow
    // again.
    EXPECT_EQ(chipCount(*s, "chip-followers"), QStringLiteral("2"));
    EXPECT_EQ(sent("GET", "/discover/v1/profiles/alice_e2e"), pageLoads) << "no reload";
    EXPECT_TRUE(said.isEmpty());
}

// A follow of a private profile ends in a third state between following and not: the button says
// requested, while the page counts Bob as no follower.
TEST_F(PublicRoads, APrivateProfileTurnsBobsFollowIntoARequestTheServerHolds) {
    auto bob = client("+15556300004", "bob_e2e", "Bob");
    auto carol = client("+15556300005", "carol_e2e", "Carol");
    // Set before Bob opens the page, since the page reads this when it loads and is not loaded
    // again later.
    kit::await(carol->setPrivate(true));

    auto [s, ui] = open(*bob, "carol_e2e");
    ASSERT_EQ(s->state(), QStringLiteral("loaded"));
    EXPECT_TRUE(shownByName(*ui, QStringLiteral("profile-lock")));
    EXPECT_FALSE(shownByName(*ui, QStringLiteral("profile-tabs")));
    ui->click(ui->find(QStringLiteral("profile-follow")));
    // The snack marks the point where the server's answer has been taken in; the states below are
    // read only after it.
    ASSERT_TRUE(until([&] { return said == QStringList{texts().requestSent()}; }))
        << said.join("|").toStdString();
    EXPECT_EQ(buttonLabel(*s, "profile-follow"), texts().requested());
    EXPECT_TRUE(s->requested());
    EXPECT_FALSE(s->following());
    // A request is not a follow, so any early rise of the count has to be gone by now.
    EXPECT_EQ(chipCount(*s, "chip-followers"), QStringLiteral("0"));
    // The lock stays until she answers: the page is not loaded again.
    EXPECT_TRUE(shownByName(*ui, QStringLiteral("profile-lock")));

    // Asked through Carol's own client, so this is what the server holds and not what Bob's page
    // believes.
    const QList<FollowRequest> waiting = kit::await(carol->followRequests());
    ASSERT_EQ(waiting.size(), 1);
    ASSERT_TRUE(waiting[0].requester);
    EXPECT_EQ(waiting[0].requester->handle, QStringLiteral("bob_e2e"));

    // A second tap takes the request back.
    ui->click(ui->find(QStringLiteral("profile-follow")));
    EXPECT_EQ(buttonLabel(*s, "profile-follow"), texts().follow());
    ASSERT_TRUE(until([&] { return kit::await(carol->followRequests()).isEmpty(); }));
    EXPECT_FALSE(s->requested());
    // Taking the request back is silent: the one snack is still the one from sending it.
    EXPECT_EQ(said.size(), 1);
}

TEST_F(PublicRoads, TheReachAnswerOffersMessageAndCallAndABlockClosesThePage) {
    QString aliceAccount;
    auto alice = client("+15556300006", "alice_e2e", "Alice", &aliceAccount);
    auto bob = client("+15556300007", "bob_e2e", "Bob");
    // Has to exist before the page opens, because the page asks the hook whether Alice can be
    // messaged.
    ReachableChat chat;

    auto [s, ui] = open(*bob, "alice_e2e");
    // The reach answer comes on its own after the page has loaded, so the message and call buttons
    // need a wait of their own.
    ui->waitUntil([&] { return s->canMessage(); });
    // Asked exactly once, and by account id, not by the handle in the page's address.
    EXPECT_EQ(chat.asked, QStringList{aliceAccount});
    EXPECT_TRUE(shownByName(*ui, QStringLiteral("profile-message")));
    EXPECT_TRUE(shownByName(*ui, QStringLiteral("profile-call")));
    ui->click(ui->find(QStringLiteral("profile-message")));
    ui->click(ui->find(QStringLiteral("profile-call")));
    ui->waitUntil([&] { return chat.opened.size() == 2; });
    EXPECT_EQ(chat.opened, (QStringList{aliceAccount, QStringLiteral("call ") + aliceAccount}));

    ui->click(ui->find(QStringLiteral("profile-menu")));
    ui->waitUntil([&] { return shownByName(*ui, QStringLiteral("profile-menu-block")); });
    ui->click(ui->find(QStringLiteral("profile-menu-block")));
    ui->waitUntil([&] { return s->sheets().kind() == QLatin1String("confirmDialog"); });
    ui->click(ui->find(QStringLiteral("confirm-yes")));
    // An empty navigator shows that the page closed itself, which it does only after the server
    // has accepted the block.
    ui->waitUntil([&] { return navigator.depth() == 0; }, 15s);
    EXPECT_EQ(said, QStringList{texts().blocked()});
    // Neither sees the other any more.
    EXPECT_TRUE(hidden(*bob, "alice_e2e"));
    EXPECT_TRUE(hidden(*alice, "bob_e2e"));
}

TEST_F(PublicRoads, HerFollowListsNameWhoTheServerHolds) {
    auto alice = client("+15556300008", "alice_e2e", "Alice");
    auto bob = client("+15556300009", "bob_e2e", "Bob");
    auto carol = client("+15556300010", "carol_e2e", "Carol");
    kit::await(carol->follow(QStringLiteral("alice_e2e"), true));
    kit::await(bob->follow(QStringLiteral("alice_e2e"), true));
    kit::await(alice->follow(QStringLiteral("carol_e2e"), true));

    auto [s, ui] = open(*bob, "alice_e2e");
    ui->click(ui->find(QStringLiteral("chip-followers")));
    ASSERT_EQ(navigator.topKind(), QStringLiteral("followLists"));
    // The tap on the chip only pushes a screen onto the navigator. The test takes it from there
    // and puts it on screen in a second harness, as the first one shows nothing but the profile
    // page.
    auto* lists = qobject_cast<FollowListsScreen*>(navigator.top());
    ASSERT_NE(lists, nullptr);
    auto listsUi = showProfilesPart(lists, QStringLiteral("FollowListsScreen.qml"));
    // Only the rows of the shown tab can be looked for, and only once its list has arrived.
    listsUi->waitUntil([&] { return lists->followersList().state() == QLatin1String("list"); },
                       15s);
    EXPECT_TRUE(shownByName(*listsUi, QStringLiteral("person-carol_e2e")));
    EXPECT_TRUE(shownByName(*listsUi, QStringLiteral("person-bob_e2e")));
    // Bob's own row has no button; Carol's offers a follow.
    EXPECT_TRUE(shownByName(*listsUi, QStringLiteral("person-follow-carol_e2e")));
    EXPECT_FALSE(shownByName(*listsUi, QStringLiteral("person-follow-bob_e2e")));

    // Following Carol from the list reaches the server.
    listsUi->click(listsUi->find(QStringLiteral("person-follow-carol_e2e")));
    // The list row changes at the tap, so the server is asked as Carol until it names Bob as her
    // follower.
    ASSERT_TRUE(until([&] {
        return handlesOf(kit::await(carol->followList(QStringLiteral("carol_e2e"), true)))
            .contains(QStringLiteral("bob_e2e"));
    }));

    listsUi->click(listsUi->find(QStringLiteral("follow-lists-following")));
    listsUi->waitUntil([&] { return lists->followingList().state() == QLatin1String("list"); },
                       15s);
    QStringList following;
    for (const QVariant& row : lists->followingList().rows())
        following << row.toMap().value(QStringLiteral("handle")).toString();
    // The whole list is compared, so a name that belongs only to the followers tab would fail
    // here.
    EXPECT_EQ(following, QStringList{"carol_e2e"});
}

// Runs the real shell state on Bob's account and hands it the same link twice. The second time
// must open a page again, which works only if the shell clears the pending handle when it takes
// it.
TEST_F(PublicRoads, AProfileLinkTakenOnceTheShellIsShownOpensHerProfileEachTimeItComes) {
    QString bobAccount;
    auto alice = client("+15556300011", "alice_e2e", "Alice");
    auto bob = client("+15556300012", "bob_e2e", "Bob", &bobAccount);
    // A session for the account that Bob's client already uses, so the shell opened below acts as
    // Bob.
    const QString token =
        QString::fromStdString(server.phoneSession(bobAccount).value("access_token", ""));
    // Clock, timers, identity and account are handed to the shell by reference or pointer. They
    // are declared before it, so they outlive it.
    SystemClock clock;
    SystemTimers timers;
    IdentityApi identity(proxy->url(), clock, timers);
    AccountActions account(
        identity,
        [token]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(token);
        },
        []() -> QCoro::Task<void> { co_return; }, std::nullopt, QStringLiteral("0"), {});
    HomeShellState::Parts parts;
    parts.slot = QStringLiteral("0");
    parts.account = &account;
    parts.mediaBase = proxy->url();
    // The shell gets the fixture's navigator, so the pages it opens can be found and counted
    // there.
    parts.navigator = &navigator;
    parts.clock = &clock;
    parts.timers = &timers;
    parts.say = [this](const QString& text) { said << text; };
    const QString web = QStringLiteral("https://web.varnok.invalid");
    parts.webBase = web;
    HomeShellState shell(std::move(parts));
    shell.start();
    // Lets events that start() may have posted run before the first link comes.
    QCoreApplication::processEvents();

    // The link her share page sends, as the app's link handler reads it.
    const std::optional<QString> handle =
        profileLinkHandle(profileLink(QStringLiteral("alice_e2e"), web), web);
    ASSERT_EQ(handle, std::optional<QString>(QStringLiteral("alice_e2e")));
    for (int time = 1; time <= 2; ++time) {
        profileLinkRequests().setPending(*handle);
        // Checked without a wait: setting the handle opens the page at once. The depth is 1 after
        // the first link and 2 after the second, so the second page lies on top of the first.
        ASSERT_EQ(navigator.depth(), time);
        auto* page = qobject_cast<PublicProfileScreen*>(navigator.top());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->handle(), QStringLiteral("alice_e2e"));
        // The page has to use the shell's own client, not one made just for the link.
        EXPECT_EQ(&page->discover(), shell.discover());
        ASSERT_TRUE(until([&] { return page->state() == QLatin1String("loaded"); }));
        EXPECT_EQ(page->page()->profile.displayName, QStringLiteral("Alice"));
        EXPECT_EQ(profileLinkRequests().pending(), QString());
    }
    // One load for each of the two pages: the second link is neither ignored nor answered from the
    // first page.
    EXPECT_EQ(sent("GET", "/discover/v1/profiles/alice_e2e"), 2);
    // The pages work with the shell's client, so they are taken down before the shell is disposed.
    navigator.popToHome();
    shell.dispose();
}

// ---- failures, one fault rule each

TEST_F(PublicRoads, APageTheServerFailsShowsLoadFailedAndNoMenu) {
    auto alice = client("+15556300013", "alice_e2e", "Alice");
    auto bob = client("+15556300014", "bob_e2e", "Bob");
    // The rule is used up by one request, so it is set after both profiles exist and just before
    // the page loads. "{h}" stands for the handle in the route, so the rule does not name a
    // particular profile.
    failNext("GET /discover/v1/profiles/{h}", 500, "internal");
    auto [s, ui] = open(*bob, "alice_e2e");
    EXPECT_EQ(s->state(), QStringLiteral("failed"));
    EXPECT_TRUE(shownByName(*ui, QStringLiteral("profile-failed")));
    EXPECT_EQ(s->failedText(), texts().loadFailed());
    // With no page loaded there is nobody to act on, so the menu is gone both from the model and
    // from the screen.
    EXPECT_FALSE(s->showMenu());
    EXPECT_FALSE(shownByName(*ui, QStringLiteral("profile-menu")));
    EXPECT_FALSE(shownByName(*ui, QStringLiteral("profile-card")));
}

TEST_F(PublicRoads, AFollowTheServerFailsPutsTheButtonAndTheCountBack) {
    auto alice = client("+15556300015", "alice_e2e", "Alice");
    auto bob = client("+15556300016", "bob_e2e", "Bob");
    auto [s, ui] = open(*bob, "alice_e2e");
    // Set only after the page has opened, so the page itself loads normally and just the follow
    // fails.
    failNext("POST /discover/v1/profiles/{h}/follow", 500, "internal");
    ui->click(ui->find(QStringLiteral("profile-follow")));
    // The follower is counted at the tap, before the failure comes back. Without this check the
    // test would also pass if the tap did nothing.
    EXPECT_EQ(chipCount(*s, "chip-followers"), QStringLiteral("1"));
    ASSERT_TRUE(until([&] { return !s->following(); }));
    EXPECT_EQ(buttonLabel(*s, "profile-follow"), texts().follow());
    EXPECT_EQ(chipCount(*s, "chip-followers"), QStringLiteral("0"));
    // Button and count agree with the server, which holds no follow from Bob.
    EXPECT_TRUE(kit::await(alice->followList(QStringLiteral("alice_e2e"), true)).people.isEmpty());
}

TEST_F(PublicRoads, ABlockRefusedForTooManyRequestsSaysRetryLaterAndKeepsThePage) {
    auto alice = client("+15556300017", "alice_e2e", "Alice");
    auto bob = client("+15556300018", "bob_e2e", "Bob");
    auto [s, ui] = open(*bob, "alice_e2e");
    failNext("POST /discover/v1/profiles/{h}/block", 429, "retry_later");
    // The block is started but not awaited yet, because it waits for an answer to its dialog.
    // Awaiting it here would hold the test before the click that gives that answer.
    auto blocking = s->block();
    ui->waitUntil([&] { return s->sheets().kind() == QLatin1String("confirmDialog"); });
    ui->click(ui->find(QStringLiteral("confirm-yes")));
    // Once this returns the refusal has been handled, so the snack and the page can be checked
    // without further waits.
    kit::await(std::move(blocking));
    EXPECT_EQ(said, QStringList{texts().retryLater()});
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(s->state(), QStringLiteral("loaded"));
    // The server still shows Alice to Bob, so the refused block left nothing behind.
    EXPECT_FALSE(hidden(*bob, "alice_e2e"));
}
