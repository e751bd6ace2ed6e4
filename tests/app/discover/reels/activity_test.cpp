// The activity list and notice targets: relative times, leading pictures, paging by fifty, the
// seen report, profile switches during a load, failures, and what each target opens.
#include "discover/activity/activity_screen.h"
#include "discover/activity/open_reels_target.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/reels_notices.h"
#include "reels_support.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;

namespace {

// The table is built once and lives until the program ends, so a screen may keep the plain pointer
// it gets in its inputs.
const ShellL10n& shellEnglish() {
    static const auto texts = lookupShellL10n(Locale(QStringLiteral("en")));
    return *texts;
}
const ChatL10n& chatEnglish() {
    static const auto texts = lookupChatL10n(Locale(QStringLiteral("en")));
    return *texts;
}

// `n` notices with ids from `top` down; the first `unseen` of them not seen.
QByteArray noticesJson(int n, int top, int unseen = 0, int unseenCount = 0) {
    // The per-notice flags and the total are set apart, so a test can make them disagree.
    // noticesJson(50, 100, 1, 1) lists ids 100 down to 51 with 100 alone unseen; noticesJson(3, 9,
    // 0, 2) lists no unseen notice yet counts two.
    QByteArray out = R"({"notifications":[)";
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(top - i) +
               R"(,"kind":"like","reel_id":"r1","actor":{"handle":"bob"},"seen":)" +
               (i < unseen ? "false" : "true") + "}";
    return out + "],\"unseen\":" + QByteArray::number(unseenCount) + "}";
}

// Holds what a screen borrows: the clock, the client and the counter. The order of the members
// matters, since the client needs the proxy's address and the counter is built over the client. A
// screen made in a test is a local there and so is gone before any of these.
struct ActivityWorld : ::testing::Test {
    kit::ManualClock clock;
    RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api = reels_support::client(proxy.url());
    std::unique_ptr<ReelsActivity> counter = std::make_unique<ReelsActivity>(
        *api, [] { return nullptr; }, [] { return nullptr; }, QStringLiteral("0"));
    QList<ReelsTarget> opened;

    // The catch-all goes in first because a rule added later wins over an earlier one. A request
    // without its own answer, such as the seen report, thus gets an empty success.
    ActivityWorld() { proxy.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}}); }

    // Sets the answer for the list without a cursor. Calling it again replaces the answer for the
    // next load, which is how a test turns success into failure and back.
    void onFirst(ProxyAnswer answer) {
        proxy.answer(RecordingProxy::methodAndTarget("GET", "/discover/v1/notifications"),
                     std::move(answer));
    }
    // Each call gives a new screen over the fixture's current client and counter, so a test that
    // replaces those must do it before calling this. Opened targets are recorded instead of shown.
    std::unique_ptr<ActivityScreen> screen() {
        ActivityScreen::Inputs in;
        in.client = api.get();
        in.counter = counter.get();
        in.clock = &clock;
        in.texts = &reels_support::english();
        in.shell = &shellEnglish();
        in.chat = &chatEnglish();
        in.open = [this](ReelsTarget target) -> QCoro::Task<void> {
            opened << target;
            co_return;
        };
        return std::make_unique<ActivityScreen>(std::move(in));
    }
    // True as soon as the state is no longer loading, so a failed or empty list counts as loaded
    // too. Check the state itself to tell them apart.
    static bool loaded(const ActivityScreen& s) {
        return kit::eventually([&] { return s.state() != QLatin1String("loading"); }, 5s);
    }
    // Gives the bodies of the seen reports in the order they arrived, so a comparison covers both
    // their number and their content.
    QStringList seenBodies() const {
        QStringList out;
        for (const kit::RecordedRequest& r : proxy.requests())
            if (r.target == "/discover/v1/notifications/seen")
                out << QString::fromUtf8(r.body);
        return out;
    }
    // Compares the whole target with its query, so the first page and a page with a cursor are
    // counted apart.
    int asked(const QByteArray& target) const {
        int n = 0;
        for (const kit::RecordedRequest& r : proxy.requests())
            n += r.target == target;
        return n;
    }
};

} // namespace

TEST(ActivityAgo, WholeUnitsUpToSixDaysThenTheShortDate) {
    // Ten days past the clock's start, in local time, because the short date is a local one. The
    // start falls on 1 January, so this is the 11th and a week earlier is the 4th.
    const Time now = kit::ManualClock::kStart.toLocal() + 10 * 24h;
    struct Case {
        std::chrono::seconds ago;
        const char* text;
    };
    // A time in the future, here by a minute, reads as now and not as a negative age. Units are
    // cut and not rounded: 6 days and 23 hours is still 6 days.
    const std::vector<Case> cases{
        {-60s, "Just now"},
        {0s, "Just now"},
        {59s, "Just now"},
        {60s, "1 minute ago"},
        {59min, "59 minutes ago"},
        {23h, "23 hours ago"},
        {6 * 24h + 23h, "6 days ago"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(activityAgo(reels_support::english(), chatEnglish(), now - c.ago, now),
                  QString::fromLatin1(c.text))
            << c.ago.count();
    // Exactly seven days is the first age that gives a date.
    const Time weekAgo = now - 7 * 24h;
    EXPECT_EQ(activityAgo(reels_support::english(), chatEnglish(), weekAgo, now),
              QStringLiteral("4 Jan"));
}

TEST(ActivityLeading, AnActorShowsItsAvatarAndEveryOtherKindItsIcon) {
    struct Case {
        const char* kind;
        bool actor;
        ActivityLeading leading;
    };
    // An actor leads to the avatar with no icon or colour set. Without one the kind decides, and a
    // kind the app does not know gets the same muted profile icon as a follower, so a new server
    // kind still has a picture.
    const std::vector<Case> cases{
        {"like", true, {true, {}, {}}},
        {"reel_approved", false, {false, "check", "success"}},
        {"reel_rejected", false, {false, "warning", "error"}},
        {"gift", false, {false, "gift", "accent"}},
        {"varnok_gift", false, {false, "gift", "accent"}},
        {"coins_granted", false, {false, "coin", "accent"}},
        {"verified", false, {false, "person-check", "accent"}},
        {"follower", false, {false, "profile", "muted"}},
        {"something_new", false, {false, "profile", "muted"}},
    };
    for (const Case& c : cases) {
        ReelsNotice n;
        n.kind = QString::fromLatin1(c.kind);
        if (c.actor)
            n.actor = PublicProfile{QStringLiteral("bob"), {}, {}, {}, false};
        EXPECT_EQ(activityLeading(n), c.leading) << c.kind;
    }
}

TEST_F(ActivityWorld, PagesOfFiftyGoOnUntilAShorterOneAndOlderPagesAreNeverReportedSeen) {
    // A full page of 50 means there may be more. The ids run from 100 to 51, so the next request
    // asks for those before 51.
    onFirst({200, noticesJson(50, 100, 1, 1), {}});
    // All 49 older notices are marked unseen, so a report wrongly sent for this page would show up
    // in the final count.
    proxy.answer(RecordingProxy::methodAndTarget("GET", "/discover/v1/notifications?before=51"),
                 ProxyAnswer{200, noticesJson(49, 50, 49), {}});
    auto s = screen();
    ASSERT_TRUE(loaded(*s));
    EXPECT_TRUE(s->hasMore());
    EXPECT_EQ(s->rowCount(), 51) << "the trailing progress row";
    // The progress row sits after the 50 notices, at index 50, with a key of its own.
    EXPECT_EQ(s->index(50).data(ActivityScreen::KeyRole), QStringLiteral("activity-more"));
    ASSERT_TRUE(kit::eventually([&] { return seenBodies().size() == 1; }, 5s));
    EXPECT_EQ(seenBodies(), QStringList{R"({"up_to":100})"});

    // A view asks this before it fetches, so it must be true while older pages remain.
    ASSERT_TRUE(s->canFetchMore({}));
    s->fetchMore({});
    s->fetchMore({}); // one older page at a time
    ASSERT_TRUE(kit::eventually([&] { return !s->hasMore(); }, 5s));
    // 50 and 49 notices; the progress row has gone because the second page was shorter than fifty.
    EXPECT_EQ(s->rowCount(), 99);
    EXPECT_EQ(asked("/discover/v1/notifications?before=51"), 1);
    EXPECT_FALSE(s->canFetchMore({}));
    // Gives a wrong second report a chance to go out before the count is checked.
    kit::spin();
    EXPECT_EQ(seenBodies().size(), 1);
    EXPECT_EQ(s->index(0).data(ActivityScreen::TitleRole), QStringLiteral("@bob liked your reel"));
    EXPECT_EQ(s->index(0).data(ActivityScreen::KeyRole), QStringLiteral("notice-100"));
    EXPECT_TRUE(s->index(0).data(ActivityScreen::UnseenRole).toBool());
    EXPECT_FALSE(s->index(1).data(ActivityScreen::UnseenRole).toBool());
}

// The report names the newest listed id and is due when either a listed notice or the server's
// total says something is unseen. An empty list has no id to name, so even a total of 4 sends
// nothing.
TEST_F(ActivityWorld, TheNewestIsReportedSeenOnlyWhenSomethingIsUnseen) {
    struct Case {
        const char* name;
        QByteArray body;
        QStringList seen;
        const char* state;
    };
    const std::vector<Case> cases{
        {"all seen, none counted", noticesJson(3, 9), {}, "list"},
        {"one listed unseen", noticesJson(3, 9, 1), {R"({"up_to":9})"}, "list"},
        {"counted unseen", noticesJson(3, 9, 0, 2), {R"({"up_to":9})"}, "list"},
        {"empty", noticesJson(0, 0, 0, 4), {}, "empty"},
    };
    for (const Case& c : cases) {
        // The proxy's record is shared by all cases, so reports from the case before would
        // otherwise be counted here.
        proxy.clearRequests();
        onFirst({200, c.body, {}});
        auto s = screen();
        ASSERT_TRUE(loaded(*s)) << c.name;
        // Where no report is expected, the wait below is met at once, so this is the time in which
        // an unwanted one could appear.
        kit::spin();
        // The report reaches the proxy over a socket; under load it can come after the load ends.
        kit::eventually([&] { return seenBodies().size() >= c.seen.size(); }, 5s);
        EXPECT_EQ(seenBodies(), c.seen) << c.name;
        EXPECT_EQ(s->state(), QString::fromLatin1(c.state)) << c.name;
    }
}

TEST_F(ActivityWorld, AProfileSwitchDuringALoadDropsTheOldAnswerAndItsSeenReport) {
    // Tells the two profiles apart by the request header, whose name is compared without regard to
    // case.
    const auto asP2 = [](const kit::RecordedRequest& r) {
        for (const auto& h : r.headers)
            if (h.first.compare("X-Varnok-Profile", Qt::CaseInsensitive) == 0 && h.second == "p2")
                return true;
        return false;
    };
    const auto list = RecordingProxy::methodAndTarget("GET", "/discover/v1/notifications");
    // The old profile's answer is slow and would report notice 7 seen; the new one's is quick.
    onFirst({200, noticesJson(2, 7, 2), {}});
    // Added after the general answer, so it wins for the new profile's requests while the old
    // profile still gets its two notices.
    proxy.answer([=](const kit::RecordedRequest& r) { return list(r) && asP2(r); },
                 ProxyAnswer{200, noticesJson(0, 0), {}});
    // A second proxy passes requests on to the first. The answers stay in the one behind, while
    // this one delays and records, so the old request can be held without slowing the new one.
    RecordingProxy front(proxy.port());
    front.delay([=](const kit::RecordedRequest& r) { return list(r) && !asP2(r); }, 400ms);
    api = reels_support::client(front.url());
    // The counter was built over the client just replaced and has to be rebuilt before a screen
    // uses it.
    counter = std::make_unique<ReelsActivity>(
        *api, [] { return nullptr; }, [] { return nullptr; }, QStringLiteral("0"));
    auto s = screen();
    // The switch must come while the old request is under way. Switching sooner would test a plain
    // first load.
    ASSERT_TRUE(kit::eventually([&] { return front.requests().size() == 1; }, 5s));
    api->restoreProfile(QStringLiteral("p2"));
    // The switch starts a new load at once, without waiting for the old request to end.
    EXPECT_EQ(s->state(), QStringLiteral("loading"));
    EXPECT_EQ(s->rowCount(), 0);
    ASSERT_TRUE(kit::eventually([&] { return s->state() == QLatin1String("empty"); }, 5s));
    // Long enough for the old answer to arrive, which changes nothing.
    kit::eventually([] { return false; }, 700ms);
    EXPECT_EQ(s->state(), QStringLiteral("empty"));
    for (const kit::RecordedRequest& r : front.requests())
        EXPECT_NE(r.target, "/discover/v1/notifications/seen");
}

// A failure takes the place of an empty list but leaves loaded rows alone. The three loads run in
// turn: fail, then two rows, then fail again with both rows still there.
TEST_F(ActivityWorld, AFailedFirstPageShowsTheFailureOnlyOverAnEmptyList) {
    onFirst({500, R"({"error":"x"})", {}});
    auto s = screen();
    ASSERT_TRUE(loaded(*s));
    EXPECT_EQ(s->state(), QStringLiteral("failed"));
    EXPECT_EQ(s->stateText(), QStringLiteral("Couldn't load. Pull down to try again."));

    onFirst({200, noticesJson(2, 5), {}});
    s->refresh();
    // Set before refresh returns, so waiting for it to turn false cannot succeed before the load
    // has begun.
    EXPECT_TRUE(s->refreshing());
    ASSERT_TRUE(kit::eventually([&] { return !s->refreshing(); }, 5s));
    EXPECT_EQ(s->state(), QStringLiteral("list"));
    onFirst({500, R"({"error":"x"})", {}});
    s->refresh();
    ASSERT_TRUE(kit::eventually([&] { return !s->refreshing(); }, 5s));
    EXPECT_EQ(s->state(), QStringLiteral("list"));
    EXPECT_EQ(s->rowCount(), 2);
}

TEST_F(ActivityWorld, ARowOpensItsTargetUnlessItLeadsBackToTheList) {
    // The first row has a reel to open. The follower has an empty handle and the last like names
    // no reel, so both would lead to the activity list, which is already open.
    onFirst(
        {200,
         R"({"notifications":[{"id":3,"kind":"like","reel_id":"r9","actor":{"handle":"bob"}},)"
         R"({"id":2,"kind":"follower","actor":{"handle":""}},{"id":1,"kind":"like"}],"unseen":0})",
         {}});
    auto s = screen();
    ASSERT_TRUE(loaded(*s));
    EXPECT_TRUE(s->index(0).data(ActivityScreen::TappableRole).toBool());
    EXPECT_FALSE(s->index(1).data(ActivityScreen::TappableRole).toBool());
    EXPECT_FALSE(s->index(2).data(ActivityScreen::TappableRole).toBool());
    // Without an actor the title falls back to a general word instead of an empty handle.
    EXPECT_EQ(s->index(2).data(ActivityScreen::TitleRole),
              QStringLiteral("Someone liked your reel"));
    // Rows that can't be tapped are opened as well: the call itself must do nothing for them,
    // whatever the view allows.
    for (int row : {0, 1, 2})
        kit::await(s->openRow(row));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], (ReelsTarget{QStringLiteral("reel"), QStringLiteral("r9"), {}, {}}));
}

TEST_F(ActivityWorld, EachTargetOpensItsScreenAndNothingEverRaises) {
    // The id holds a slash and a question mark, which would change the path if sent as they are.
    // They must be encoded as %2F and %3F, and the screen still gets the plain id.
    proxy.answer(RecordingProxy::methodAndTarget("GET", "/discover/v1/reels/a%2Fb%3Fc"),
                 ProxyAnswer{200, R"({"id":"a/b?c","author":{"handle":"bob"}})", {}});
    proxy.answer(RecordingProxy::methodAndTarget("GET", "/discover/v1/reels/gone"),
                 ProxyAnswer{404, R"({"error":"not_found"})", {}});
    QStringList shown, said;
    QObject caller;
    bool studioFails = false;
    // Builds a new set of recording screens for each call. The context stands for the caller, and
    // null stands for one that has gone.
    auto screens = [&](QObject* context) {
        ReelsTargetScreens s;
        s.context = context;
        s.texts = &reels_support::english();
        s.say = [&](const QString& text) { said << text; };
        s.live = [&](QString id, QString host) -> QCoro::Task<void> {
            shown << "live " + id + " " + host;
            co_return;
        };
        s.reel = [&](SharedReelPtr reel) -> QCoro::Task<void> {
            shown << "reel " + reel->reel().id;
            co_return;
        };
        s.profile = [&](QString handle) -> QCoro::Task<void> {
            shown << "profile " + handle;
            co_return;
        };
        s.requests = [&]() -> QCoro::Task<void> {
            shown << "requests";
            co_return;
        };
        s.studio = [&]() -> QCoro::Task<void> {
            if (studioFails)
                throw std::runtime_error("studio");
            shown << "studio";
            co_return;
        };
        s.wallet = [&]() -> QCoro::Task<void> {
            shown << "wallet";
            co_return;
        };
        // Also checks the pointer, since the activity screen must get the very counter that was
        // passed in.
        s.activity = [&](ReelsActivity* a) -> QCoro::Task<void> {
            shown << (a == counter.get() ? "activity" : "activity without its counter");
            co_return;
        };
        return s;
    };
    struct Case {
        ReelsTarget target;
        const char* opens; // nullptr: nothing
        const char* says = nullptr;
    };
    // A target without the id or handle it needs, or of an unknown kind, goes to the activity
    // list. A reel the server doesn't have opens nothing and says the load failure instead.
    const std::vector<Case> cases{
        {{"live", "L1", "host1", ""}, "live L1 host1"},
        {{"live", "", "host1", ""}, "activity"},
        {{"reel", "a/b?c", "", ""}, "reel a/b?c"},
        {{"reel", "", "", ""}, "activity"},
        {{"reel", "gone", "", ""}, nullptr, "Couldn't load. Pull down to try again."},
        {{"profile", "bob", "", ""}, "profile bob"},
        {{"profile", "", "", ""}, "activity"},
        {{"requests", "", "", ""}, "requests"},
        {{"studio", "", "", ""}, "studio"},
        {{"wallet", "", "", ""}, "wallet"},
        {{"activity", "", "", ""}, "activity"},
        {{"anything", "", "", ""}, "activity"},
    };
    for (const Case& c : cases) {
        shown.clear();
        said.clear();
        // Waits for the whole flow, including the reel's request, so both lists are final when
        // they are compared. An exception that escaped would end the test here.
        kit::await(openReelsTarget(screens(&caller), *api, c.target, counter.get()));
        EXPECT_EQ(shown, c.opens ? QStringList{QString::fromUtf8(c.opens)} : QStringList{})
            << c.target.encode().toStdString();
        EXPECT_EQ(said, c.says ? QStringList{QString::fromUtf8(c.says)} : QStringList{})
            << c.target.encode().toStdString();
    }
    // Two cases name a reel, but this id was asked for once, in its encoded form.
    EXPECT_EQ(asked("/discover/v1/reels/a%2Fb%3Fc"), 1);

    // A failing studio says the load failure; a caller that has gone opens no studio.
    studioFails = true;
    said.clear();
    kit::await(openReelsTarget(screens(&caller), *api, {"studio", "", "", ""}, counter.get()));
    EXPECT_EQ(said, QStringList{"Couldn't load. Pull down to try again."});
    studioFails = false;
    shown.clear();
    // The studio would succeed now, so the missing context alone keeps it shut.
    kit::await(openReelsTarget(screens(nullptr), *api, {"studio", "", "", ""}, counter.get()));
    EXPECT_TRUE(shown.isEmpty());
}
