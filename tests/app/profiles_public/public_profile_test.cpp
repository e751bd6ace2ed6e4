// The public profile screen over a real client and a recording proxy: which buttons show, the
// follow state and the corrected followers count, the newest follow winning, block, and the
// message and call actions through the profile messaging hook.
#include "api/api_error.h"
#include "api/messaging_records.h"
#include "discover/ui/reel_sheets.h"
#include "profile/profile_messaging.h"
#include "profiles_public/profile_header.h"
#include "profiles_public/public_profile_screen.h"
#include "profiles_public/reel_grid_tab.h"
#include "profiles_world.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QVariantMap>

using namespace std::chrono_literals;

namespace {

// Chat's side of a profile page, scripted: the reach answer, and open-chat and call operations
// that count their runs and can fail or wait for a release.
struct ScriptedMessaging {
    // Without a value the reach check throws a 500, which is how the table below scripts a failing
    // check.
    std::optional<CanMessage> reach = CanMessage{true, false};
    // Counted before the answer or the throw, so failed checks are included.
    int checks = 0;
    int opened = 0;
    int called = 0;
    // Shared with the operations still waiting, which may outlive this script.
    struct Talk {
        // Read after the wait, so an operation that is both held and failing throws only once it
        // is released.
        bool fail = false;
        bool hold = false;
        bool released = false;
    };
    // The coroutines hold their own reference to this state and touch nothing else of the script
    // after suspending, so the script can be destroyed while they still wait.
    std::shared_ptr<Talk> talk = std::make_shared<Talk>();
    ProfileMessaging ops;

    ScriptedMessaging() {
        // Each lambda raises its counter before it can suspend. QCoro tasks start running when
        // called, so a test can read the count straight after the tap that caused the call.
        ops.canMessage = [this](QString) -> QCoro::Task<CanMessage> {
            ++checks;
            if (!reach)
                throw ApiError(500, QStringLiteral("unexpected"));
            co_return *reach;
        };
        ops.openChat = [this](QObject*, QString) -> QCoro::Task<void> {
            ++opened;
            auto waiting = talkWait(talk);
            co_await std::move(waiting);
        };
        ops.call = [this](QObject*, QString) -> QCoro::Task<void> {
            ++called;
            auto waiting = talkWait(talk);
            co_await std::move(waiting);
        };
    }
    // Takes the pointer by value, which copies it into the coroutine frame and keeps the state
    // alive across suspensions. Without hold it ends at once; with hold it polls every 10 ms until
    // released is set.
    static QCoro::Task<void> talkWait(std::shared_ptr<Talk> t) {
        while (t->hold && !t->released) {
            QTimer tick;
            tick.start(10);
            co_await tick;
        }
        if (t->fail)
            throw ApiError(500, QStringLiteral("unexpected"));
    }
    // The script's address is the owner token. The destructor passes the same token, so it takes
    // out its own installation and not one made by another owner.
    void install() { profileMessagingHook().install(this, &ops); }
    ~ScriptedMessaging() {
        // Releases operations still waiting, which would otherwise keep polling after the test has
        // ended.
        talk->released = true;
        profileMessagingHook().clearIfHeldBy(this);
    }
};

// Keys come in display order, so comparisons with this list check the order as well as the set. A
// page without a header gives an empty list.
QStringList buttonKeys(const PublicProfileScreen& s) {
    QStringList keys;
    if (!s.header())
        return keys;
    for (const QVariant& b : s.header()->buttons())
        keys << b.toMap().value(QStringLiteral("key")).toString();
    return keys;
}

// Expects a header, so call it only once the page has loaded. A missing button gives an empty map,
// whose label reads as an empty string and whose enabled flag reads as false.
QVariantMap button(const PublicProfileScreen& s, const QString& key) {
    for (const QVariant& b : s.header()->buttons())
        if (b.toMap().value(QStringLiteral("key")).toString() == key)
            return b.toMap();
    return {};
}

struct PublicProfile_ : ProfilesWorld {
    // The page rule is set before the screen is built so that its first load finds it. The wait
    // ends when the state leaves loading, whether the load succeeded or failed. The navigator gets
    // a raw pointer while the test keeps ownership, which is why the looping tests pop to home
    // before the screen is destroyed.
    std::unique_ptr<PublicProfileScreen> open(const PageBody& page = {}) {
        on("GET", "/v1/profiles/bob", 200, page.json());
        auto s = std::make_unique<PublicProfileScreen>(env(), QStringLiteral("bob"));
        navigator.push(QStringLiteral("publicProfile"), s.get());
        EXPECT_TRUE(until([&] { return s->state() != QLatin1String("loading"); }));
        return s;
    }
    QString followLabel(const PublicProfileScreen& s) {
        return button(s, QStringLiteral("profile-follow"))
            .value(QStringLiteral("label"))
            .toString();
    }
};

} // namespace

// Call and message need someone else's page, an installed hook, a usable account id and a good
// reach answer; the follow button needs only that the page is not one's own. Each row after the
// first changes one of these conditions, and checks tells whether the screen should have asked
// about reach at all.
TEST_F(PublicProfile_, TheButtonsFollowMineTheReachAnswerTheHookAndTheAccountId) {
    struct Case {
        const char* name;
        bool mine;
        bool locked;
        bool hook;
        // The first flag allows messaging and the second marks it as a request: {true, true} keeps
        // the message button but drops the call button.
        std::optional<CanMessage> reach;
        // Null and the empty string must both count as having no account, with no reach check
        // sent.
        const char* accountId;
        QStringList keys;
        int checks;
    };
    const QStringList all{"profile-call", "profile-follow", "profile-message"};
    const std::vector<Case> cases{
        {"mine", true, false, true, CanMessage{true, false}, "acc-bob", {}, 0},
        {"no hook", false, false, false, CanMessage{true, false}, "acc-bob", {"profile-follow"}, 0},
        {"can message and call", false, false, true, CanMessage{true, false}, "acc-bob", all, 1},
        {"a request: no call",
         false,
         false,
         true,
         CanMessage{true, true},
         "acc-bob",
         {"profile-follow", "profile-message"},
         1},
        {"cannot message",
         false,
         false,
         true,
         CanMessage{false, false},
         "acc-bob",
         {"profile-follow"},
         1},
        {"no account id",
         false,
         false,
         true,
         CanMessage{true, false},
         nullptr,
         {"profile-follow"},
         0},
        {"empty account id",
         false,
         false,
         true,
         CanMessage{true, false},
         "",
         {"profile-follow"},
         0},
        {"locked keeps the buttons", false, true, true, CanMessage{true, false}, "acc-bob", all, 1},
        {"a failing check", false, false, true, std::nullopt, "acc-bob", {"profile-follow"}, 1},
    };
    for (const Case& c : cases) {
        // Declared before the screen, so it is destroyed after it, and installed before the page
        // opens because the screen looks for the hook while it builds its buttons.
        ScriptedMessaging chat;
        chat.reach = c.reach;
        if (c.hook)
            chat.install();
        PageBody page;
        page.mine = c.mine;
        page.locked = c.locked;
        page.accountId = c.accountId;
        auto s = open(page);
        ASSERT_EQ(s->state(), QStringLiteral("loaded")) << c.name;
        EXPECT_TRUE(until([&] { return chat.checks == c.checks; })) << c.name;
        // Where no check is expected the wait above ends at once. This turn of the event loop
        // gives an unwanted check time to appear before the count is compared again, and lets a
        // reach answer get to the buttons.
        kit::spin();
        EXPECT_EQ(buttonKeys(*s), c.keys) << c.name;
        EXPECT_EQ(chat.checks, c.checks) << c.name;
        EXPECT_EQ(s->showLockPanel(), c.locked) << c.name;
        EXPECT_EQ(s->showTabs(), !c.locked) << c.name;
        // A locked page has no videos tab object at all, so code that uses the tab must test for
        // null first.
        EXPECT_EQ(s->videosTab() != nullptr, !c.locked) << c.name;
        // One's own profile can be shared but not blocked.
        const QStringList menu = c.mine ? QStringList{"share"} : QStringList{"share", "block"};
        EXPECT_EQ(s->menuWords(), menu) << c.name;
        navigator.popToHome();
    }
}

// Every page starts with 10 followers. An accepted follow gives 11 and an unfollow gives 9, while
// sending or withdrawing a request leaves 10, because a request is not yet a follower.
TEST_F(PublicProfile_, ATapMovesTheFollowStateAtOnceAndTheAnswerSettlesItWithTheCountCorrected) {
    struct Case {
        const char* name;
        PageBody page;
        const char* method;
        QByteArray answer;
        // Chosen from the page before any answer: a locked profile shows Requested and an open one
        // shows Following.
        const char* labelAtOnce;
        const char* labelAfter;
        int64_t followersAfter;
        bool snack;
    };
    const std::vector<Case> cases{
        {"follow a public profile",
         {},
         "POST",
         R"({"requested":false})",
         "Following",
         "Following",
         11,
         false},
        {"unfollow", {.following = true}, "DELETE", "{}", "Follow", "Follow", 9, false},
        {"follow a private profile",
         {.locked = true},
         "POST",
         R"({"requested":true})",
         "Requested",
         "Requested",
         10,
         true},
        {"withdraw a request",
         {.locked = true, .requested = true},
         "DELETE",
         "{}",
         "Follow",
         "Follow",
         10,
         false},
        // The server may still turn a follow of a public profile into a request.
        {"a public follow that became a request",
         {},
         "POST",
         R"({"requested":true})",
         "Following",
         "Requested",
         10,
         true},
    };
    for (const Case& c : cases) {
        // The fixture's list of snackbars is shared by all rows, so it must be emptied for the
        // exact comparison below.
        said.clear();
        on(c.method, "/v1/profiles/bob/follow", 200, c.answer);
        // Keeps the request open for a while, so the label read after the tap is the screen's own
        // guess and not the server's answer.
        hold(c.method, "/v1/profiles/bob/follow", 150ms);
        auto s = open(c.page);
        s->header()->tap(QStringLiteral("profile-follow"));
        EXPECT_EQ(followLabel(*s), QString::fromLatin1(c.labelAtOnce)) << c.name;
        EXPECT_TRUE(until([&] { return asked(c.method, "/v1/profiles/bob/follow") == 1; }))
            << c.name;
        // For a private profile the label already matches before the answer comes, so the snackbar
        // is what shows that the answer has arrived.
        EXPECT_TRUE(until([&] {
            return followLabel(*s) == QLatin1String(c.labelAfter) && (!c.snack || !said.isEmpty());
        })) << c.name;
        kit::spin();
        EXPECT_EQ(s->followersShown(), c.followersAfter) << c.name;
        // The header holds its own copy of the count in its options, and it has to agree with the
        // screen.
        EXPECT_EQ(s->header()->options().followersCount, c.followersAfter) << c.name;
        EXPECT_EQ(said, c.snack ? QStringList{"Follow request sent"} : QStringList{}) << c.name;
        // The page is not loaded again after a follow: a private profile keeps its lock panel.
        EXPECT_EQ(asked("GET", "/v1/profiles/bob"), 1) << c.name;
        EXPECT_EQ(s->showLockPanel(), c.page.locked) << c.name;
        navigator.popToHome();
        s.reset();
        // Request counts are compared with exactly 1 in each row, and a held rule for one method
        // must not carry over into the next row.
        front.clearRequests();
        front.clearRules();
    }
}

// Starting from Follow with 10 followers, the first tap follows and the second unfollows.
// Whichever answer is delayed, the end must be Follow with 10; an older answer applied last would
// show Following or a count that is off by one.
TEST_F(PublicProfile_, TwoQuickTapsEndInTheNewestTapsStateWhicheverAnswerComesFirst) {
    for (const char* slow : {"POST", "DELETE"}) {
        on("POST", "/v1/profiles/bob/follow", 200, R"({"requested":false})");
        on("DELETE", "/v1/profiles/bob/follow", 200, "{}");
        hold(slow, "/v1/profiles/bob/follow", 400ms);
        auto s = open();
        s->header()->tap(QStringLiteral("profile-follow")); // Follow
        s->header()->tap(QStringLiteral("profile-follow")); // Following: unfollow
        EXPECT_EQ(followLabel(*s), QStringLiteral("Follow")) << slow;
        // The second tap does not swallow the first: both requests reach the server, so two
        // answers really do compete.
        EXPECT_TRUE(until([&] {
            return asked("POST", "/v1/profiles/bob/follow") == 1 &&
                   asked("DELETE", "/v1/profiles/bob/follow") == 1;
        })) << slow;
        // Both answers are in once the slow one has had its time.
        QTimer settle;
        settle.setSingleShot(true);
        // Longer than the 400 ms hold, which leaves 300 ms for the delayed answer to be handled.
        settle.start(700);
        EXPECT_TRUE(until([&] { return !settle.isActive(); }));
        EXPECT_EQ(followLabel(*s), QStringLiteral("Follow")) << slow;
        EXPECT_FALSE(s->following()) << slow;
        EXPECT_EQ(s->followersShown(), 10) << slow;
        navigator.popToHome();
        s.reset();
        front.clearRequests();
        front.clearRules();
    }
}

TEST_F(PublicProfile_, AFailedFollowPutsTheStateBeforeTheTapBackSilently) {
    on("POST", "/v1/profiles/bob/follow", 500, R"({"error":"unexpected"})");
    auto s = open();
    s->header()->tap(QStringLiteral("profile-follow"));
    EXPECT_EQ(followLabel(*s), QStringLiteral("Following"));
    // The label first moves to Following on the tap, then returns to Follow when the 500 arrives,
    // with the count back at 10 and no snackbar.
    EXPECT_TRUE(until([&] { return followLabel(*s) == QLatin1String("Follow"); }));
    EXPECT_EQ(s->followersShown(), 10);
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(PublicProfile_, AFailedLoadShowsTheFailureWithoutMenuHeaderOrButtons) {
    on("GET", "/v1/profiles/bob", 500, R"({"error":"unexpected"})");
    // Built by hand because open() would set a 200 answer for the same path and replace the
    // failure under test.
    auto s = std::make_unique<PublicProfileScreen>(env(), QStringLiteral("bob"));
    ASSERT_TRUE(until([&] { return s->state() == QLatin1String("failed"); }));
    EXPECT_FALSE(s->showMenu());
    EXPECT_EQ(s->header(), nullptr);
    EXPECT_EQ(s->failedText(), QStringLiteral("Couldn't load. Pull down to try again."));
    EXPECT_TRUE(s->menuWords().isEmpty());
}

TEST_F(PublicProfile_, BlockAsksFirstSendsOnlyOnConfirmClosesOnSuccessAndStaysOnFailure) {
    struct Case {
        const char* name;
        std::optional<bool> answer; // none: dismissed
        // Matters only for rows that confirm, as the others send no request.
        int status;
        bool sent;
        QStringList snacks;
        bool closed;
    };
    const std::vector<Case> cases{
        {"cancel", false, 200, false, {}, false},
        {"dismissed", std::nullopt, 200, false, {}, false},
        {"confirmed", true, 200, true, {"Blocked."}, true},
        {"limited", true, 429, true, {"You've reached today's limit. Try again tomorrow."}, false},
    };
    for (const Case& c : cases) {
        said.clear();
        on("POST", "/v1/profiles/bob/block", c.status,
           c.status == 200 ? "{}" : R"({"error":"rate_limited"})");
        auto s = open();
        bool done = false;
        // A named lambda, because its coroutine reaches the captures through the lambda object,
        // which must live until the coroutine ends. The flag is set only after block() has
        // finished completely, including its snackbar and any closing of the page.
        auto blocking = [&]() -> QCoro::Task<void> {
            auto b = s->block();
            co_await std::move(b);
            done = true;
        };
        // Runs up to the point where the dialog waits for an answer, so the sheet can be examined
        // without turning the event loop.
        auto task = blocking();
        ASSERT_EQ(s->sheets().kind(), QStringLiteral("confirmDialog")) << c.name;
        auto* dialog = qobject_cast<ConfirmDialogModel*>(s->sheets().model());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text(),
                  QStringLiteral("Block @bob? You won't see each other's reels or profiles."));
        EXPECT_EQ(dialog->cancelText(), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog->confirmText(), QStringLiteral("Block"));
        EXPECT_TRUE(dialog->danger());
        // Dismissing gives no answer at all, which is a different path from answering false, yet
        // both must send nothing.
        if (c.answer)
            dialog->answer(*c.answer);
        else
            dialog->dismiss();
        EXPECT_TRUE(until([&] { return done; })) << c.name;
        EXPECT_EQ(asked("POST", "/v1/profiles/bob/block"), c.sent ? 1 : 0) << c.name;
        EXPECT_EQ(said, c.snacks) << c.name;
        // Success takes the page off the navigator; a refused block leaves it there so the user
        // can try again.
        EXPECT_EQ(navigator.holds(s.get()), !c.closed) << c.name;
        navigator.popToHome();
        s.reset();
        front.clearRequests();
    }
}

// Runs message and call, each ending well and ending in an error. Either way busy must drop and
// the button must work again, and an error inside the chat brings no snackbar from this page.
TEST_F(PublicProfile_, MessageAndCallHoldBusyWhileTheChatIsOpenAndAFailureInsideClearsIt) {
    for (const bool calling : {false, true}) {
        for (const bool failing : {false, true}) {
            ScriptedMessaging chat;
            chat.talk->hold = true;
            chat.talk->fail = failing;
            chat.install();
            auto s = open();
            // The page can be loaded before the reach answer is in, so wait for all three buttons
            // before tapping one.
            ASSERT_TRUE(until([&] { return buttonKeys(*s).size() == 3; }));
            const QString key =
                calling ? QStringLiteral("profile-call") : QStringLiteral("profile-message");
            s->header()->tap(key);
            EXPECT_TRUE(s->busy());
            EXPECT_FALSE(button(*s, key).value(QStringLiteral("enabled")).toBool());
            // A second tap while the chat is open runs nothing.
            s->header()->tap(QStringLiteral("profile-message"));
            s->header()->tap(QStringLiteral("profile-call"));
            // Busy is shared by both actions, so one open chat blocks the other button too: three
            // taps give one run in total.
            EXPECT_EQ(chat.opened + chat.called, 1);
            EXPECT_EQ(calling ? chat.called : chat.opened, 1);
            chat.talk->released = true;
            EXPECT_TRUE(until([&] { return !s->busy(); })) << calling << failing;
            EXPECT_TRUE(button(*s, key).value(QStringLiteral("enabled")).toBool());
            EXPECT_TRUE(said.isEmpty());
            navigator.popToHome();
            s.reset();
        }
    }
}

TEST_F(PublicProfile_, AScreenClosedWhileTheChatIsOpenTakesTheEndQuietly) {
    ScriptedMessaging chat;
    chat.talk->hold = true;
    chat.talk->fail = true;
    chat.install();
    auto s = open();
    ASSERT_TRUE(until([&] { return buttonKeys(*s).size() == 3; }));
    s->header()->tap(QStringLiteral("profile-message"));
    navigator.popToHome();
    // The screen goes first and the release comes after, so the scripted error arrives when there
    // is no screen left to receive it.
    s.reset();
    chat.talk->released = true;
    kit::spin();
    EXPECT_EQ(chat.opened, 1);
}

TEST_F(PublicProfile_, TheTabsLoadTheirListsAndTheVideosTabAsksForThePageAgain) {
    on("GET", "/v1/profiles/bob/reposts", 200, R"({"reels":[]})");
    auto s = open();
    ASSERT_NE(s->videosTab(), nullptr);
    s->videosTab()->start();
    ASSERT_TRUE(until([&] { return s->videosTab()->state() == QLatin1String("grid"); }));
    // One request came from opening the page and the second from starting the videos tab, which
    // reads its reels from the page itself. Reposts have their own path.
    EXPECT_EQ(asked("GET", "/v1/profiles/bob"), 2);
    EXPECT_EQ(s->videosTab()->reels().size(), 1);
    s->repostsTab()->start();
    ASSERT_TRUE(until([&] { return s->repostsTab()->state() == QLatin1String("empty"); }));
    EXPECT_EQ(s->repostsTab()->stateText(), QStringLiteral("No reposts yet."));
    EXPECT_EQ(s->tabTitles(), (QStringList{"Videos", "Reposts"}));
}
