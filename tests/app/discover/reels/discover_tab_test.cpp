// The search page over the real client and a recording proxy: the debounce, the chips, the
// account entry, the feed page and the results, and where taps lead.
#include "discover/ads/sponsored.h"
#include "discover/discover_api.h"
#include "discover/reel_controls/reel_grid_model.h"
#include "discover/reels_tab/discover_tab.h"
#include "discover/view_reports.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "l10n/discover/discover_l10n.h"
#include "reels_support.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;

namespace {

// The offer of a next offset is there on purpose: the search page must not follow it.
const QByteArray kSearchPageFeed =
    R"({"reels":[{"id":"n1","author":{"handle":"ann"}},{"id":"n2","author":{"handle":"ben"}}],)"
    R"("next_offset":2})";

// The tab talks to the front proxy, which records and delays requests and passes them to the back
// one, which holds the answers. The back proxy is declared first because the front needs its port.
// Routes write into plain lists, so a test reads where a tap led without any real screen.
struct DiscoverTabWorld : ::testing::Test {
    kit::ManualClock clock;
    RecordingProxy back;
    RecordingProxy front{back.port()};
    std::unique_ptr<DiscoverApi> api;
    ViewReports reports{clock};
    QList<QPair<QStringList, int>> opened;
    QStringList profilesOpened;
    QList<DiscoverMe> studios;
    int creates = 0;
    std::unique_ptr<DiscoverTab> tab;

    DiscoverTabWorld() {
        // A rule added later wins, so this general answer comes first and a test can replace any
        // of the others.
        back.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        back.answer(RecordingProxy::targetStartsWith("/discover/v1/feed"),
                    ProxyAnswer{200, kSearchPageFeed, {}});
        me(R"({"can_post":true,"profile":{"handle":"alice","display_name":"Alice Smith"}})");
        api = reels_support::client(front.url());
        ReelPageContext c(*api, reels_support::english(), clock, clock, reports, QString());
        DiscoverTab::Routes routes;
        // Keeps the ids and the start index together, because a tap hands over the whole list and
        // not just the tapped reel.
        routes.openReels = [this](const std::vector<SharedReelPtr>& reels, int index) {
            QStringList ids;
            for (const auto& r : reels)
                ids << r->reel().id;
            opened.append({ids, index});
        };
        routes.openProfile = [this](const QString& handle) { profilesOpened << handle; };
        routes.openStudio = [this](DiscoverMe me) -> QCoro::Task<void> {
            studios << me;
            co_return;
        };
        routes.create = [this]() -> QCoro::Task<void> {
            ++creates;
            co_return;
        };
        tab = std::make_unique<DiscoverTab>(c, QStringLiteral("en"), std::move(routes));
    }
    // The tab goes first, while the client, the reports and the lists its routes write to still
    // stand.
    ~DiscoverTabWorld() override { tab.reset(); }

    void me(const QByteArray& body, int status = 200) {
        back.answer(RecordingProxy::targetStartsWith("/discover/v1/me"),
                    ProxyAnswer{status, body, {}});
    }
    void search(const QByteArray& query, int status, const QByteArray& body) {
        // The closing ampersand keeps the answer for one text from matching a longer one: without
        // it, the rule for bo would also answer bob.
        back.answer(RecordingProxy::targetStartsWith("/discover/v1/search?q=" + query + "&"),
                    ProxyAnswer{status, body, {}});
    }
    // Reads the front proxy, which records a request on arrival, so one that is still being
    // delayed counts already. The back proxy's record shows when it has been passed on.
    QList<QByteArray> targets(const QByteArray& prefix) const {
        QList<QByteArray> out;
        for (const auto& r : front.requests())
            if (r.target.startsWith(prefix))
                out << r.target;
        return out;
    }
    // The feed and the account record are separate requests that can end in either order, so a
    // test goes on after both have come.
    void started() {
        tab->start();
        ASSERT_TRUE(kit::eventually([&] {
            return tab->feedState() != QLatin1String("loading") && !tab->accountEntry().isEmpty();
        }));
    }
    // Past the debounce, then until the results have come.
    void settle() {
        // The wait runs on the manual clock and ends only when a test moves it on. The request
        // that follows is a real one and needs the polling below.
        clock.advance(DiscoverTab::kDebounce);
        kit::eventually(
            [&] { return !tab->showResults() || tab->resultsState() != QLatin1String("loading"); });
    }
};

} // namespace

// One request is made though the answer offers a next offset. The tile at index 1 opens both reels
// starting at the second, so the viewer can swipe back to the first.
TEST_F(DiscoverTabWorld, TheFeedPageIsOnePlainPageAndItsTileOpensTheReelsFromThere) {
    started();
    EXPECT_EQ(targets("/discover/v1/feed"), QList<QByteArray>{"/discover/v1/feed?offset=0"});
    EXPECT_EQ(tab->feedState(), QStringLiteral("grid"));
    ASSERT_EQ(tab->feedGrid()->count(), 2);
    tab->feedGrid()->open(1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, (QStringList{"n1", "n2"}));
    EXPECT_EQ(opened[0].second, 1);
}

TEST_F(DiscoverTabWorld, AFailedOrEmptyFeedPageSaysSo) {
    struct Case {
        int status;
        QByteArray body;
        const char* state;
        QString text;
    };
    // Both cases use the same tab, so the second also shows that an empty answer replaces the
    // failure.
    const Case cases[] = {
        {500, R"({"error":"x"})", "failed", reels_support::english().loadFailed()},
        {200, R"({"reels":[]})", "empty", reels_support::english().empty()},
    };
    for (const Case& c : cases) {
        back.answer(RecordingProxy::targetStartsWith("/discover/v1/feed"),
                    ProxyAnswer{c.status, c.body, {}});
        kit::await(tab->refresh());
        EXPECT_EQ(tab->feedState(), QString::fromLatin1(c.state));
        EXPECT_EQ(tab->feedText(), c.text);
        EXPECT_FALSE(tab->refreshing());
    }
}

TEST_F(DiscoverTabWorld, TheAccountEntryFollowsTheRecord) {
    struct Case {
        int status;
        QByteArray body;
        const char* entry;
        bool hasProfile;
        QString title;
        const char* initials;
    };
    const auto& t = reels_support::english();
    // Not being allowed to post wins over having a profile. The initials come from the display
    // name, AS for Alice Smith, or from the handle when there is none, K for kid.
    const Case cases[] = {
        {200, R"({"can_post":true,"profile":{"handle":"alice","display_name":"Alice Smith"}})",
         "profile", true, t.myProfile(), "AS"},
        {200, R"({"can_post":true})", "profile", false, t.createProfile(), ""},
        {200, R"({"can_post":false,"profile":{"handle":"kid"}})", "under16", true, t.myProfile(),
         "K"},
        // A failed read leaves no entry at all.
        {500, R"({"error":"x"})", "", false, t.createProfile(), ""},
    };
    for (const Case& c : cases) {
        me(c.body, c.status);
        kit::await(tab->refresh());
        // Polls for the entry so that the check doesn't depend on the record being read when the
        // refresh ends. The failed case follows one with an entry, so it also proves that the old
        // entry is cleared.
        kit::eventually([&] { return tab->accountEntry() == QLatin1String(c.entry); }, 3s);
        EXPECT_EQ(tab->accountEntry(), QString::fromLatin1(c.entry)) << c.body.constData();
        EXPECT_EQ(tab->accountHasProfile(), c.hasProfile) << c.body.constData();
        EXPECT_EQ(tab->accountTitle(), c.title) << c.body.constData();
        EXPECT_EQ(tab->accountInitials(), QString::fromLatin1(c.initials)) << c.body.constData();
    }
    EXPECT_EQ(tab->accountSubtitle(), t.publicSpace());
    EXPECT_EQ(tab->under16Text(), t.under16());
}

TEST_F(DiscoverTabWorld, TypingSearchesTheTrimmedTextOnlyAfterTheLastKeystrokesWait) {
    started();
    search("bo", 200, R"({"profiles":[{"handle":"bob","display_name":"Bob","verified":true}]})");
    search("bob", 200, R"({"profiles":[]})");

    // One letter keeps the feed page.
    tab->setSearchText(QStringLiteral("b"));
    // Even after the full wait there is no request, so it is the length that stops the search and
    // not the timer.
    settle();
    EXPECT_FALSE(tab->showResults());
    EXPECT_TRUE(targets("/discover/v1/search").isEmpty());

    // Two letters with blanks around them search the two letters alone, 350 ms later.
    tab->setSearchText(QStringLiteral("  bo "));
    // One millisecond short of the wait, at 349 ms, nothing may have been sent.
    clock.advance(DiscoverTab::kDebounce - 1ms);
    kit::spin();
    EXPECT_TRUE(targets("/discover/v1/search").isEmpty());
    settle();
    ASSERT_EQ(targets("/discover/v1/search").size(), 1);
    // The blanks are gone from the query, and the tab adds the request for ads and its language.
    EXPECT_EQ(targets("/discover/v1/search")[0],
              QByteArray("/discover/v1/search?q=bo&ads=1&lang=en"));
    EXPECT_EQ(tab->resultsState(), QStringLiteral("shown"));
    ASSERT_EQ(tab->people().size(), 1);
    const QVariantMap bob = tab->people()[0].toMap();
    EXPECT_EQ(bob["key"].toString(), QStringLiteral("result-person-bob"));
    EXPECT_EQ(bob["name"].toString(), QStringLiteral("Bob"));
    EXPECT_TRUE(bob["verified"].toBool());
    tab->openPerson(bob["handle"].toString());
    EXPECT_EQ(profilesOpened, QStringList{"bob"});

    // Each keystroke within the wait starts it again: one search for the last text.
    tab->setSearchText(QStringLiteral("bob"));
    // 400 ms pass in all, longer than the 350 ms wait, but just 200 ms of them since the last
    // keystroke. Without the restart a second search would already be out.
    clock.advance(200ms);
    tab->setSearchText(QStringLiteral("bob "));
    clock.advance(200ms);
    kit::spin();
    EXPECT_EQ(targets("/discover/v1/search").size(), 1);
    settle();
    // The first of these was the search for bo. The two keystrokes added one between them, and its
    // empty list gives the text for no results.
    EXPECT_EQ(targets("/discover/v1/search").size(), 2);
    EXPECT_EQ(tab->resultsState(), QStringLiteral("none"));
    EXPECT_EQ(tab->noResultsText(), reels_support::english().noResults());

    // Back below two letters: the feed page again.
    tab->setSearchText(QStringLiteral("b"));
    // The length is checked when the wait ends, so the results give way to the feed page then.
    settle();
    EXPECT_FALSE(tab->showResults());
}

TEST_F(DiscoverTabWorld, AChipSearchesItsWordAndCancelsTheTypedSearchStillWaiting) {
    started();
    search("music", 200, R"({"reels":[{"id":"m1","author":{"handle":"cat"}}]})");
    tab->setSearchText(QStringLiteral("bo"));
    // Leaves the typed search 250 ms short of its turn, so there is a wait for the chip to cancel.
    clock.advance(100ms);
    tab->toggleChip(QStringLiteral("music"));
    // A chip and a typed text exclude each other: choosing the chip empties the field and searches
    // without any wait.
    EXPECT_TRUE(tab->searchText().isEmpty());
    EXPECT_FALSE(tab->searchPending());
    ASSERT_TRUE(kit::eventually([&] { return tab->resultsState() == QLatin1String("shown"); }));
    // The wait the chip cancelled never clears the chip nor searches the old text.
    settle();
    // The clock has now passed the moment when the typed search was due. The chip is still chosen
    // and its own search is the only one sent.
    EXPECT_EQ(tab->category(), std::optional<QString>(QStringLiteral("music")));
    EXPECT_EQ(targets("/discover/v1/search"),
              QList<QByteArray>{"/discover/v1/search?q=music&ads=1&lang=en"});
    const QVariantList chips = tab->chips();
    ASSERT_EQ(chips.size(), 12);
    EXPECT_EQ(chips[0].toMap()["key"].toString(), QStringLiteral("discover-chip-everyday"));
    // The chosen chip is marked in the list itself, so a view needs no comparison of its own.
    EXPECT_TRUE(chips[2].toMap()["selected"].toBool());
    EXPECT_TRUE(tab->showResultReels());
    tab->resultsGrid()->open(0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, QStringList{"m1"});

    // Unselecting the chip brings the feed page back.
    tab->toggleChip(QStringLiteral("music"));
    // Takes effect at once, with no wait, as choosing the chip did.
    EXPECT_FALSE(tab->showResults());
    EXPECT_FALSE(tab->category().has_value());

    // Typing after a chip clears it once its wait is over.
    tab->toggleChip(QStringLiteral("music"));
    // One letter is too short to search, yet it is enough to drop the chip, so the feed page
    // returns instead of the chip's results.
    tab->setSearchText(QStringLiteral("x"));
    settle();
    EXPECT_FALSE(tab->category().has_value());
    EXPECT_FALSE(tab->showResults());
}

TEST_F(DiscoverTabWorld, ResultsWithOnlyASponsoredCardAreShownAndAFailedSearchFindsNothing) {
    started();
    // The answer has neither people nor reels. The card alone must count as a result, or the page
    // would say that nothing was found.
    search("ad", 200,
           R"({"sponsored_card":{"id":"s","author":{"handle":"shop"},"sponsored":true,)"
           R"("ad":{"id":"a","advertiser_name":"Shop"}}})");
    search("zz", 500, R"({"error":"x"})");
    tab->setSearchText(QStringLiteral("ad"));
    settle();
    EXPECT_EQ(tab->resultsState(), QStringLiteral("shown"));
    ASSERT_NE(tab->sponsored(), nullptr);
    EXPECT_TRUE(tab->people().isEmpty());
    EXPECT_FALSE(tab->showResultReels());
    // The card opens its own reel through the same route as a tile, as a list of one.
    tab->sponsored()->openThumbnail();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, QStringList{"s"});

    tab->setSearchText(QStringLiteral("zz"));
    settle();
    // A failed search looks like one without results, and the card from the search before must not
    // stay behind.
    EXPECT_EQ(tab->resultsState(), QStringLiteral("none"));
    EXPECT_EQ(tab->sponsored(), nullptr);
}

TEST_F(DiscoverTabWorld, OnlyTheLatestSearchIsShown) {
    started();
    search("aa", 200, R"({"profiles":[{"handle":"old"}]})");
    search("bb", 200, R"({"profiles":[{"handle":"new"}]})");
    // Holds the older search on its way, so the newer one is answered first.
    front.delay(RecordingProxy::targetStartsWith("/discover/v1/search?q=aa"), 400ms);
    tab->setSearchText(QStringLiteral("aa"));
    clock.advance(DiscoverTab::kDebounce);
    // The older request has to be out before the text changes; otherwise the debounce would drop
    // it and no late answer would ever come.
    ASSERT_TRUE(kit::eventually([&] { return targets("/discover/v1/search").size() == 1; }));
    tab->setSearchText(QStringLiteral("bb"));
    settle();
    ASSERT_TRUE(kit::eventually([&] { return targets("/discover/v1/search").size() == 2; }));
    ASSERT_TRUE(kit::eventually([&] { return tab->resultsState() == QLatin1String("shown"); }));
    // The held request reaches the server only after its delay; its answer then must never
    // replace the newer results.
    ASSERT_TRUE(kit::eventually([&] {
        // Looks at the back proxy because the front one recorded this request before its delay.
        for (const auto& r : back.requests())
            if (r.target.startsWith("/discover/v1/search?q=aa"))
                return true;
        return false;
    }));
    const auto showsOld = [&] {
        return tab->people().size() != 1 ||
               tab->people()[0].toMap()["handle"].toString() != QLatin1String("new");
    };
    // The check is reversed: the polling looks for the old results for half a second, and finding
    // none in that time is the success.
    EXPECT_FALSE(kit::eventually(showsOld, 500ms));
}

TEST_F(DiscoverTabWorld, TheRefreshIndicatorStaysUntilTheFeedPageAndResultsStay) {
    started();
    search("bo", 200, R"({"profiles":[{"handle":"bob"}]})");
    tab->setSearchText(QStringLiteral("bo"));
    settle();
    ASSERT_EQ(tab->resultsState(), QStringLiteral("shown"));

    // Slows the feed alone, so the account record comes back first and the state between the two
    // can be seen.
    front.delay(RecordingProxy::targetStartsWith("/discover/v1/feed"), 300ms);
    // The task is kept and awaited later, because awaiting it here would skip the time in which
    // the indicator shows.
    auto refreshing = tab->refresh();
    EXPECT_TRUE(tab->refreshing());
    ASSERT_TRUE(kit::eventually([&] { return targets("/discover/v1/me").size() == 2; }));
    // The account record has been asked for again but the feed is still held, so the indicator
    // must not have stopped.
    EXPECT_TRUE(tab->refreshing());
    kit::await(std::move(refreshing));
    EXPECT_FALSE(tab->refreshing());
    EXPECT_EQ(targets("/discover/v1/feed").size(), 2);
    EXPECT_EQ(tab->resultsState(), QStringLiteral("shown"));
}

// The studio and the upload can both change the account or its reels, so the tab reads again once
// either flow returns. The routes here finish at once, which makes the new request follow
// directly.
TEST_F(DiscoverTabWorld, TheAccountEntryOpensTheStudioAndReadsTheRecordAgain) {
    started();
    tab->openAccount();
    // The studio gets the record the tab has already read, profile included, and needs no request
    // of its own to start.
    ASSERT_EQ(studios.size(), 1);
    EXPECT_EQ(studios[0].profile->handle, QStringLiteral("alice"));
    ASSERT_TRUE(kit::eventually([&] { return targets("/discover/v1/me").size() == 2; }));

    // The plus button refreshes after its flow, whatever the user did.
    tab->upload();
    // The route reports no outcome, so the tab can't tell an upload from a cancelled one and
    // refreshes in both cases. This makes the feed's second request, after the one at the start.
    EXPECT_EQ(creates, 1);
    ASSERT_TRUE(kit::eventually([&] { return targets("/discover/v1/feed").size() == 2; }));

    // An account that may not post has no entry to tap.
    me(R"({"can_post":false})");
    kit::await(tab->refresh());
    // Waits for the new record to take effect, since a tap before that would still open the studio
    // for the old one.
    kit::eventually([&] { return tab->accountEntry() == QLatin1String("under16"); });
    tab->openAccount();
    // Still the one from the first tap.
    EXPECT_EQ(studios.size(), 1);
}

// What an account may do and what its feed holds both depend on the acting profile. The switch
// alone must cause one more request for each, without a refresh by the user.
TEST_F(DiscoverTabWorld, ASwitchOfTheActingProfileReadsTheEntryAndTheFeedAgain) {
    started();
    api->setProfile(QStringLiteral("p2"));
    ASSERT_TRUE(kit::eventually([&] {
        return targets("/discover/v1/me").size() == 2 && targets("/discover/v1/feed").size() == 2;
    }));
}
