// The reels tab over the real client and a recording proxy: the requests it makes, the states
// it shows, and the generation that drops late answers.
#include "discover/comments/comments_panel.h"
#include "discover/discover_api.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "discover/viewer/reels_viewer.h"
#include "kit/await.h"
#include "kit/fake_video_player.h"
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

// Drives the reels tab through a real client and local proxies, with fake players and a manual
// clock, and checks the requests sent against the state shown. A test scripts feed pages by the
// start of their query, asks the tab to load, switch or retry, and then reads its state, list and
// next offset. Calls that return a task are awaited; for switchTo, retry and start the tests poll
// until the state arrives. The last test follows a tap in a page's dock to the comments sheet and
// its request.
QByteArray feedBody(const QStringList& ids, std::optional<int> next) {
    QByteArray reels;
    for (const QString& id : ids) {
        if (!reels.isEmpty())
            reels += ',';
        // All reels share one video address, which is enough with fake players; the id is what
        // tells them apart.
        reels += R"({"id":")" + id.toUtf8() +
                 R"(","author":{"handle":"bob"},"video_url":"http://127.0.0.1:9/v.mp4","likes":1})";
    }
    // feedBody({"a", "b"}, 2) ends in "next_offset":2, while an empty optional writes null, which
    // the tab takes as the end of the feed.
    return "{\"reels\":[" + reels +
           "],\"next_offset\":" + (next ? QByteArray::number(*next) : QByteArray("null")) + "}";
}

// Two proxies in a row: back holds the scripted answers, and front, which the client talks to,
// passes requests on to it, records them and can delay them. The order of the members matters,
// since front needs back's port and the tab uses everything above it.
struct TabWorld : ::testing::Test {
    kit::ManualClock clock;
    RecordingProxy back;
    RecordingProxy front{back.port()};
    std::unique_ptr<DiscoverApi> api;
    ViewReports reports{clock};
    kit::FakePlayerFactory players;
    std::unique_ptr<ReelsTab> tab;

    TabWorld() {
        // Given first so that the answers a test adds later win; requests a test does not script,
        // such as those for comments, get an empty object.
        back.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        api = reels_support::client(front.url());
        // The manual clock serves as both the clock and the timers.
        ReelPageContext c(*api, reels_support::english(), clock, clock, reports, QString());
        tab = std::make_unique<ReelsTab>(c, QStringLiteral("sv"), players.factory());
    }
    // The tab goes while the client, the reports and the players it works with are still there.
    ~TabWorld() override { tab.reset(); }

    // The query is matched by its beginning: "offset=0" covers both tabs, "offset=0&tab=foryou"
    // only one. Scripting the same beginning again replaces the earlier answer, which is how a
    // failure is turned into a success for a retry.
    void feed(const QByteArray& query, int status, const QByteArray& body) {
        back.answer(RecordingProxy::targetStartsWith("/discover/v1/feed?" + query),
                    ProxyAnswer{status, body, {}});
    }
    // In the order the requests came, so last() is the newest one.
    QList<QByteArray> feedTargets() const {
        QList<QByteArray> out;
        for (const auto& r : front.requests())
            if (r.target.startsWith("/discover/v1/feed"))
                out << r.target;
        return out;
    }
};

} // namespace

TEST_F(TabWorld, TheFirstPageAsksForYouWithAdsAndFollowingWithout) {
    feed("offset=0&tab=foryou", 200, feedBody({"a", "b"}, 2));
    feed("offset=0&tab=following", 200, feedBody({"f"}, std::nullopt));
    EXPECT_EQ(tab->state(), QStringLiteral("loading"));
    EXPECT_TRUE(kit::await(tab->more()));
    EXPECT_EQ(tab->state(), QStringLiteral("viewer"));
    ASSERT_EQ(feedTargets().size(), 1);
    // The whole target is compared, so an extra or missing parameter fails the test; the following
    // feed below must have neither ads nor lang.
    EXPECT_EQ(feedTargets()[0], QByteArray("/discover/v1/feed?offset=0&tab=foryou&ads=1&lang=sv"));
    ASSERT_NE(tab->viewer(), nullptr);
    EXPECT_EQ(tab->viewer()->count(), 2);
    EXPECT_EQ(tab->nextOffset(), std::optional<int64_t>(2));

    // The old viewer goes at once, before the new feed has answered, so reels of the other tab do
    // not linger.
    tab->switchTo(FeedTab::following);
    EXPECT_EQ(tab->state(), QStringLiteral("loading"));
    EXPECT_EQ(tab->viewer(), nullptr);
    ASSERT_TRUE(kit::eventually([&] { return tab->state() == QLatin1String("viewer"); }));
    EXPECT_EQ(feedTargets().last(), QByteArray("/discover/v1/feed?offset=0&tab=following"));
    EXPECT_EQ(tab->viewer()->current(), 0);
    // No next offset ends the paging: no more requests.
    EXPECT_FALSE(kit::await(tab->more()));
    EXPECT_EQ(feedTargets().size(), 2);
}

TEST_F(TabWorld, ALateAnswerOfAnOlderGenerationIsDropped) {
    feed("offset=0&tab=foryou", 200, feedBody({"old"}, 1));
    feed("offset=0&tab=following", 200, feedBody({"new"}, std::nullopt));
    // Holds back only the first tab's answer by 300 ms, so the one asked for second arrives first.
    front.delay(RecordingProxy::targetStartsWith("/discover/v1/feed?offset=0&tab=foryou"), 300ms);
    auto late = tab->more();
    tab->switchTo(FeedTab::following);
    ASSERT_TRUE(kit::eventually([&] { return tab->state() == QLatin1String("viewer"); }));
    // The load began in generation 0 and switchTo made it 1, so its answer is out of date: more()
    // reports false and "old" does not join the list.
    EXPECT_FALSE(kit::await(std::move(late)));
    ASSERT_EQ(tab->reels().size(), 1);
    EXPECT_EQ(tab->reels().at(0)->reel().id, QStringLiteral("new"));
    EXPECT_EQ(tab->generation(), 1);
}

TEST_F(TabWorld, AFailureShowsRetryWhenEmptyAndKeepsTheOffsetWhenNot) {
    feed("offset=0&tab=foryou", 500, R"({"error":"x"})");
    // True although the server answered 500: the result says that the load ran and was still
    // current, not that it brought reels.
    EXPECT_TRUE(kit::await(tab->more()));
    EXPECT_EQ(tab->state(), QStringLiteral("failed"));
    EXPECT_EQ(tab->failedText(), reels_support::english().loadFailed());

    feed("offset=0&tab=foryou", 200, feedBody({"a", "b", "c"}, 3));
    const int generation = tab->generation();
    tab->retry();
    EXPECT_EQ(tab->state(), QStringLiteral("loading"));
    ASSERT_TRUE(kit::eventually([&] { return tab->state() == QLatin1String("viewer"); }));
    // A retry stays in the same generation; it is not a switch of feeds.
    EXPECT_EQ(tab->generation(), generation);

    // A failed second page leaves what is shown and asks the same offset next time.
    feed("offset=3&tab=foryou", 500, R"({"error":"x"})");
    // The page at offset 3 fails, so the offset stays 3 and the second call below asks for it
    // again.
    EXPECT_TRUE(kit::await(tab->more()));
    EXPECT_EQ(tab->state(), QStringLiteral("viewer"));
    EXPECT_EQ(tab->nextOffset(), std::optional<int64_t>(3));
    EXPECT_TRUE(kit::await(tab->more()));
    // 31 is the length of the expected text up to and including "tab=", which leaves the rest of
    // the query out of the comparison.
    EXPECT_EQ(feedTargets().last().left(31), QByteArray("/discover/v1/feed?offset=3&tab="));
}

TEST_F(TabWorld, EmptyFeedsSayTheirOwnTexts) {
    feed("offset=0&tab=foryou", 200, feedBody({}, std::nullopt));
    feed("offset=0&tab=following", 200, feedBody({}, std::nullopt));
    kit::await(tab->more());
    EXPECT_EQ(tab->state(), QStringLiteral("empty"));
    EXPECT_EQ(tab->emptyText(), reels_support::english().empty());
    // The overload taking a bool: true selects the following feed, as the text expected below
    // shows.
    tab->switchTo(true);
    ASSERT_TRUE(kit::eventually([&] { return tab->state() == QLatin1String("empty"); }));
    EXPECT_EQ(tab->emptyText(), reels_support::english().followingEmpty());
    EXPECT_EQ(tab->viewer(), nullptr);
}

TEST_F(TabWorld, TheDockOfAFeedPageOpensTheCommentsSheetInTheTabsHost) {
    feed("offset=0", 200, feedBody({"r1"}, std::nullopt));
    tab->start();
    kit::eventually([&] { return tab->state() == QStringLiteral("viewer"); });
    ASSERT_NE(tab->viewer(), nullptr);
    // A feed of one reel, r1, puts its page at index 0; the comments request below must carry the
    // same id.
    ReelPage* page = tab->viewer()->pageAt(0);
    ASSERT_NE(page, nullptr);
    page->act(QStringLiteral("dock-comments"));
    kit::eventually([&] { return tab->sheets().depth() == 1; });
    EXPECT_EQ(tab->sheets().kind(), QStringLiteral("commentsSheet"));
    // The cast gives null if the sheet's model is of another type, so this checks what the sheet
    // was opened with as well as its kind.
    auto* panel = qobject_cast<CommentsPanel*>(tab->sheets().model());
    ASSERT_NE(panel, nullptr);
    // The request goes out some time after the sheet opens, so the recorded ones are searched
    // until it turns up.
    EXPECT_TRUE(kit::eventually([&] {
        for (const auto& r : front.requests())
            if (r.target.startsWith("/discover/v1/reels/r1/comments"))
                return true;
        return false;
    })) << "the sheet loads the reel's comments";
    // Dismissing the panel must also take the sheet off the host, back to depth 0.
    panel->dismiss();
    kit::eventually([&] { return tab->sheets().depth() == 0; });
    EXPECT_EQ(tab->sheets().depth(), 0);
}
