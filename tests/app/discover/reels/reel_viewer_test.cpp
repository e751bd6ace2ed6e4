// The reels viewer and its pages over fake players and a manual clock: when players open, play
// and go back to the pool, when views count, taps, optimistic toggles and the shared captions.
#include "discover/ads/ads_memory.h"
#include "discover/ads/sponsored.h"
#include "discover/discover_api.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "discover/viewer/reels_viewer.h"
#include "kit/await.h"
#include "kit/fake_video_player.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "l10n/discover/discover_l10n.h"
#include "reels_support.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QVideoSink>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using kit::FakeVideoPlayer;
using kit::OpenOutcome;
using kit::ProxyAnswer;
using kit::RecordingProxy;

namespace {

// The tests lean on these defaults: the dock shows a count of 5, the toggle tests start from 5
// likes, and the handle is part of the follow address that the follow test answers.
Reel videoReel(const QString& id) {
    Reel r;
    r.id = id;
    r.author.handle = QStringLiteral("bob");
    r.videoUrl = QStringLiteral("http://127.0.0.1:9/v/") + id + QStringLiteral(".mp4");
    r.coverUrl = QStringLiteral("http://127.0.0.1:9/c/") + id + QStringLiteral(".jpg");
    r.likes = 5;
    return r;
}

// Starts from videoReel and clears the video address, so the page has photos to show and no player
// to open.
Reel photoReel(const QString& id) {
    Reel r = videoReel(id);
    r.videoUrl.clear();
    r.photoUrls = {QStringLiteral("http://127.0.0.1:9/p/1.jpg"),
                   QStringLiteral("http://127.0.0.1:9/p/2.jpg")};
    return r;
}

// The ad's id is derived from the reel's, so tests hide reel y's ad as ad-of-y. The advertiser is
// the same for each ad, so one block reaches them all. With withAd false the reel is still marked
// sponsored but carries no ad.
Reel viewerSponsoredReel(const QString& id, bool withAd = true) {
    Reel r = videoReel(id);
    r.sponsored = true;
    if (withAd) {
        Ad ad;
        ad.id = QStringLiteral("ad-of-") + id;
        ad.advertiserId = QStringLiteral("adv");
        ad.media = QStringLiteral("image");
        r.ad = ad;
    }
    return r;
}

// Matches the end of the target, so "/v/like" finds the like address of reel v whatever comes
// before it. The count covers all requests the proxy still holds, not just those since the last
// check.
int requestsTo(const RecordingProxy& proxy, const QByteArray& method, const QByteArray& suffix) {
    int n = 0;
    for (const auto& r : proxy.requests())
        if (r.method == method && r.target.endsWith(suffix))
            ++n;
    return n;
}

// The viewer is declared after the API client, clock, reports, players and list it works on, so
// those are still alive whenever it is destroyed. Keep that order when adding members.
struct ViewerWorld : ::testing::Test {
    kit::ManualClock clock;
    RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    ViewReports reports{clock};
    kit::FakePlayerFactory players;
    QStringList said;
    ReelList list;
    std::unique_ptr<ReelsViewer> viewer;
    int loadMoreCalls = 0;

    ViewerWorld() {
        proxy.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        // The catch-all goes in first and the reel rule second. Tests add their own rules after
        // these, one of them for the very same prefix, and count on the later rule being the one
        // that answers.
        proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/reels/"),
                     ProxyAnswer{200, R"({"likes": 6, "saves": 1})", {}});
        api = reels_support::client(proxy.url());
    }
    ~ViewerWorld() override {
        // Destroyed first, while everything it was given still exists and before the captions
        // switch changes.
        viewer.reset();
        // The switch is one instance shared by the whole process. Left on, it would carry over
        // into the next test, and the captions test expects to start with no caption line.
        CaptionsSwitch::instance().setOn(false);
    }

    // One manual clock fills both clock parameters, so a single advance moves everything timed in
    // a page. The say callback captures the fixture and collects messages in said, so the context
    // must not outlive it.
    ReelPageContext context() {
        ReelPageContext c(*api, reels_support::english(), clock, clock, reports,
                          QStringLiteral("foryou"));
        c.say = [this](const QString& text) { said << text; };
        return c;
    }
    // Refills the shared list, then builds a new viewer over it. A viewer left from an earlier
    // call is still there during the refill and goes only once its successor is built; loops over
    // cases therefore reset it themselves.
    void show(const QList<Reel>& reels, int start = 0, bool withLoadMore = false,
              bool preload = true) {
        list.reset(reels);
        ReelsViewer::LoadMore more;
        if (withLoadMore) {
            // Stays in flight until the test moves the manual clock by a second, which leaves time
            // to look at loadingMore and to try a second page change meanwhile.
            more = [this]() -> QCoro::Task<bool> {
                ++loadMoreCalls;
                auto waiting = clock.sleep(1s);
                co_await waiting;
                co_return false;
            };
        }
        viewer =
            std::make_unique<ReelsViewer>(context(), &list, start, 0.0, more, players.factory());
        // The pool belongs to the viewer, so this can be set only once the viewer exists. It comes
        // before the pages are made and the event loop runs.
        viewer->pool().setPreload(preload);
        // The pager makes the pages it shows.
        for (int i = 0; i < viewer->count(); ++i)
            viewer->pageAt(i);
        // Runs the queued work, so that the start page has begun opening its player before the
        // test looks at it.
        kit::spin();
    }
    // For ordinary reels only: pageAt gives null for a sponsored slot, and this would dereference
    // it. Sponsored slots go through adPageAt.
    ReelPage& page(int i) { return *viewer->pageAt(i); }
    // Waits for the whole page change to finish. A change that starts a load has to use onPage
    // instead, as that load sleeps on the manual clock and nobody would advance it during the
    // wait.
    void go(int i) { kit::await(viewer->pageChanged(i)); }
    // Null when the page holds no player, as for a veiled reel or a page that was left, so tests
    // check it before use where that may happen.
    FakeVideoPlayer* playerOf(int i) { return dynamic_cast<FakeVideoPlayer*>(page(i).player()); }
    // Goes through all players the factory recorded, not just the active page's, so one still
    // playing after its page was left is counted too.
    int playingCount() const {
        int n = 0;
        for (auto* p : players.made)
            n += p->playing() ? 1 : 0;
        return n;
    }
    // Plain views: no body. A watch report goes to the same address with one.
    int views(const QString& id, bool reportsInstead = false) {
        int n = 0;
        // The body test splits the requests in two: with reportsInstead false an empty body gives
        // true != false and counts, with true a filled body gives false != true and counts. No
        // request falls into both.
        for (const auto& r : proxy.requests())
            if (r.method == "POST" && r.target.endsWith("/v1/reels/" + id.toUtf8() + "/view") &&
                r.body.isEmpty() != reportsInstead)
                ++n;
        return n;
    }
};

} // namespace

TEST_F(ViewerWorld, APageClosedWhileItsPlayerOpensNeverStartsIt) {
    // Opening stays pending until finishOpening is called, which lets the page be left in between.
    players.next = OpenOutcome::hang;
    show({videoReel(QStringLiteral("a")), videoReel(QStringLiteral("b"))}, 0, false, false);
    // Taken before the page change, because the page gives up its player on leaving and
    // playerOf(0) would then be null.
    FakeVideoPlayer* first = playerOf(0);
    ASSERT_NE(first, nullptr);
    go(1);
    EXPECT_EQ(page(0).player(), nullptr);
    // The opening succeeds after its page was left. The late success must neither play the player
    // nor start the view timer.
    first->finishOpening(true);
    kit::spin();
    EXPECT_EQ(first->plays, 0);
    EXPECT_EQ(players.playsWhileFree(), 0);
    EXPECT_FALSE(page(0).viewTimerRunning());
}

TEST_F(ViewerWorld, ThePoolKeepsThreePlayersAtMostAndOnlyTheActiveOnePlays) {
    for (const bool preload : {true, false}) {
        // The factory keeps raw pointers to the players it made. Those of the previous round's
        // viewer are dropped here so that playingCount does not go through them.
        players.made.clear();
        QList<Reel> reels;
        for (int i = 0; i < 7; ++i)
            reels << videoReel(QStringLiteral("r%1").arg(i));
        show(reels, 0, false, preload);
        // Single steps forward, a turn back at 4, then jumps from 2 to 5 and from 6 to 0. The
        // jumps land on reels that were not next to the current one.
        const std::vector<int> walk{1, 2, 3, 4, 3, 2, 5, 6, 0};
        for (int to : walk) {
            go(to);
            kit::spin();
            SCOPED_TRACE(testing::Message() << "preload " << preload << " at " << to);
            // Up to three players may exist, but one is leased to a page; the rest are prerolled
            // or idle and must be silent.
            EXPECT_LE(viewer->pool().alive(), 3);
            EXPECT_EQ(viewer->pool().leasedCount(), 1);
            EXPECT_EQ(playingCount(), 1);
            ASSERT_NE(playerOf(to), nullptr);
            EXPECT_TRUE(playerOf(to)->playing());
            if (!preload) {
                EXPECT_EQ(viewer->pool().prerolled(), nullptr);
            }
        }
        EXPECT_EQ(players.playsWhileFree(), 0);
        viewer.reset();
    }
}

TEST_F(ViewerWorld, NothingIsPrerolledForPhotosImageAdsOrVeiledReels) {
    Reel veiled = videoReel(QStringLiteral("s"));
    veiled.sensitive = true;
    struct Case {
        const char* name;
        Reel next;
        bool prerolled;
    };
    // The image ad and the veiled reel still have the video address videoReel gave them, so having
    // an address must not be enough for a preroll. Only the photo reel has none.
    const std::vector<Case> cases{
        {"video", videoReel(QStringLiteral("v")), true},
        {"photos", photoReel(QStringLiteral("p")), false},
        {"image ad", viewerSponsoredReel(QStringLiteral("ad")), false},
        {"veiled", veiled, false},
    };
    for (const Case& c : cases) {
        players.made.clear();
        show({videoReel(QStringLiteral("first")), c.next});
        VideoPlayer* pre = viewer->pool().prerolled();
        EXPECT_EQ(pre != nullptr, c.prerolled) << c.name;
        if (pre) {
            EXPECT_EQ(pre->source().toString(), c.next.videoUrl) << c.name;
        }
        // The swipe then takes the prerolled player itself.
        if (c.prerolled) {
            // Two players in total, the first reel's and the prerolled one: a third would mean the
            // swipe opened the video again instead of taking over the waiting player.
            go(1);
            EXPECT_EQ(page(1).player(), pre) << c.name;
            EXPECT_EQ(players.made.size(), 2u) << c.name;
        }
        viewer.reset();
    }
}

TEST_F(ViewerWorld, ViewsCountAfterTwoSecondsOnScreenOnceAndNotWhenLeftEarlier) {
    show({photoReel(QStringLiteral("p")), videoReel(QStringLiteral("v")),
          videoReel(QStringLiteral("w"))});
    // Checks both sides of the limit: at 1999 ms nothing may be sent, and one more millisecond
    // sends the view. A photo reel has no playback to wait for, so its time runs from being shown.
    clock.advance(1999ms);
    kit::spin();
    EXPECT_EQ(views(QStringLiteral("p")), 0);
    clock.advance(1ms);
    ASSERT_TRUE(kit::eventually([&] { return views(QStringLiteral("p")) == 1; }));

    // Left before 2 s: the timer is cancelled and the watch report not queued.
    go(1);
    clock.advance(1500ms);
    go(2);
    // Time passing on the next page must not complete the 1500 ms that v had collected before it
    // was left.
    clock.advance(5s);
    kit::spin();
    EXPECT_EQ(views(QStringLiteral("v")), 0);
    // The sum catches a watch report for v whether it still waits in the queue or has already gone
    // out.
    EXPECT_EQ(reports.queued() + views(QStringLiteral("v"), true), 0);

    // Opened, closed and opened again: one view however often.
    go(1);
    clock.advance(2s);
    go(2);
    go(1);
    clock.advance(2s);
    // Waits for one or more, so that a second view sent by mistake is not hidden by the wait; the
    // exact count is checked after the next spin.
    ASSERT_TRUE(kit::eventually([&] { return views(QStringLiteral("v")) >= 1; }));
    kit::spin();
    EXPECT_EQ(views(QStringLiteral("v")), 1);
    // The counted view made the first leaving queue one watch report, and only that one.
    ASSERT_TRUE(kit::eventually([&] { return views(QStringLiteral("v"), true) == 1; }));
    // This second leaving of a page whose view was already counted must not send another report.
    go(2);
    kit::spin();
    EXPECT_EQ(views(QStringLiteral("v"), true), 1);
}

TEST_F(ViewerWorld, AVideoCountsItsViewFromPlaybackAndAFailedOneNeverCounts) {
    players.next = OpenOutcome::hang;
    // With preload off, reel x gets no player until go(1). Otherwise its player could be opened
    // early under the hang outcome, and the change to fail below would come too late.
    show({videoReel(QStringLiteral("v")), videoReel(QStringLiteral("x"))}, 0, false, false);
    // Three seconds of waiting for the video count for nothing: the timer starts when opening
    // succeeds, and the full two seconds run from there.
    clock.advance(3s);
    EXPECT_FALSE(page(0).viewTimerRunning());
    playerOf(0)->finishOpening(true);
    kit::spin();
    EXPECT_TRUE(page(0).viewTimerRunning());
    EXPECT_TRUE(page(0).showVideo());
    clock.advance(2s);
    ASSERT_TRUE(kit::eventually([&] { return views(QStringLiteral("v")) == 1; }));

    players.next = OpenOutcome::fail;
    go(1);
    clock.advance(5s);
    kit::spin();
    EXPECT_EQ(views(QStringLiteral("x")), 0);
    EXPECT_TRUE(page(1).showSpinner());
    EXPECT_FALSE(page(1).showVideo());
    // A tap before the video opened does nothing.
    page(1).tap();
    // Longer than the 400 ms a single tap waits, so a pause that was merely delayed would show by
    // now.
    clock.advance(1s);
    EXPECT_FALSE(page(1).paused());
}

TEST_F(ViewerWorld, ThePlayerDrawsIntoTheNewestCardOutputAndLetsGoOfOneThatGoes) {
    show({videoReel(QStringLiteral("v"))});
    ASSERT_TRUE(page(0).showVideo());
    // These sinks are locals and go before the fixture's viewer does, so the player must have let
    // go of both by the end.
    QVideoSink first, second;
    page(0).attachVideo(&first);
    EXPECT_EQ(playerOf(0)->sink, &first);
    // A new card took over before the old one went: the old one's going changes nothing.
    page(0).attachVideo(&second);
    page(0).detachVideo(&first);
    EXPECT_EQ(playerOf(0)->sink, &second);
    // Detaching counts only for the output in use. The second one is, so the player's sink becomes
    // null.
    page(0).detachVideo(&second);
    EXPECT_EQ(playerOf(0)->sink, nullptr);
}

TEST_F(ViewerWorld, ACoveredViewerPausesHoldsTheViewTimerAndResumes) {
    show({videoReel(QStringLiteral("v"))});
    FakeVideoPlayer* p = playerOf(0);
    ASSERT_TRUE(p->playing());
    // Leaves 500 ms of the two seconds to go. The ten seconds under cover add nothing, and after
    // resuming 499 ms are still too few: 1500 + 499 + 1 = 2000.
    clock.advance(1500ms);
    viewer->setSuspended(true);
    EXPECT_FALSE(p->playing());
    EXPECT_FALSE(page(0).paused()); // the user's own pause is untouched
    clock.advance(10s);
    kit::spin();
    EXPECT_EQ(views(QStringLiteral("v")), 0);
    viewer->setSuspended(false);
    EXPECT_TRUE(p->playing());
    clock.advance(499ms);
    kit::spin();
    EXPECT_EQ(views(QStringLiteral("v")), 0);
    clock.advance(1ms);
    ASSERT_TRUE(kit::eventually([&] { return views(QStringLiteral("v")) == 1; }));
}

TEST_F(ViewerWorld, OneTapPausesAfterTheIntervalAndTwoTapsLikeWithoutPausing) {
    show({videoReel(QStringLiteral("v"))});
    ReelPage& pg = page(0);
    FakeVideoPlayer* p = playerOf(0);
    // A tap cannot act at once, since a second one may turn it into a like. The pause comes when
    // 400 ms have passed alone, and the next single tap resumes in the same way.
    pg.tap();
    clock.advance(399ms);
    EXPECT_FALSE(pg.paused());
    clock.advance(1ms);
    EXPECT_TRUE(pg.paused());
    EXPECT_FALSE(p->playing());
    pg.tap();
    clock.advance(400ms);
    EXPECT_FALSE(pg.paused());
    EXPECT_TRUE(p->playing());

    // The second tap comes 100 ms later, inside the interval, so the pair likes the reel. The
    // following second shows that no pause was still waiting.
    pg.tap();
    clock.advance(100ms);
    pg.tap();
    clock.advance(1s);
    EXPECT_FALSE(pg.paused());
    EXPECT_TRUE(pg.reel().liked);
    ASSERT_TRUE(kit::eventually([&] { return requestsTo(proxy, "POST", "/v/like") == 1; }));
    // A second double tap never removes the like.
    pg.tap();
    pg.tap();
    clock.advance(1s);
    kit::spin();
    EXPECT_TRUE(pg.reel().liked);
    EXPECT_EQ(requestsTo(proxy, "DELETE", "/v/like"), 0);
}

TEST_F(ViewerWorld, OnlyTheNewestToggleAppliesWhicheverAnswerComesFirst) {
    struct Case {
        const char* name;
        QByteArray slowMethod;
    };
    for (const Case& c :
         {Case{"like answered last", "POST"}, Case{"unlike answered last", "DELETE"}}) {
        // The back proxy gives the two methods different counts, 6 and 4, so the final number
        // tells which answer was applied. The front one passes requests on and holds back the
        // chosen method for 300 ms.
        RecordingProxy back;
        back.answer(RecordingProxy::methodAndTarget("POST", "/discover/v1/reels/v/like"),
                    ProxyAnswer{200, R"({"likes": 6})", {}});
        back.answer(RecordingProxy::methodAndTarget("DELETE", "/discover/v1/reels/v/like"),
                    ProxyAnswer{200, R"({"likes": 4})", {}});
        RecordingProxy front(back.port());
        const QByteArray slow = c.slowMethod;
        front.delay([slow](const kit::RecordedRequest& r) { return r.method == slow; }, 300ms);
        // Replaces the client that earlier pages were built on, so no viewer may be left at this
        // point; the reset at the end of each case sees to that.
        api = reels_support::client(front.url());
        show({videoReel(QStringLiteral("v"))});
        ReelPage& pg = page(0);
        // Both toggles start before either is awaited. The reel changes at once, from 5 to 6 likes
        // and back to 5, and ends at 4 from the unlike's answer even when the like's answer comes
        // later.
        auto like = pg.toggleLike();
        auto unlike = pg.toggleLike();
        EXPECT_FALSE(pg.reel().liked) << c.name;
        EXPECT_EQ(pg.reel().likes, 5) << c.name;
        kit::await(std::move(like));
        kit::await(std::move(unlike));
        EXPECT_FALSE(pg.reel().liked) << c.name;
        EXPECT_EQ(pg.reel().likes, 4) << c.name;
        viewer.reset();
    }
}

TEST_F(ViewerWorld, TheNewestFailurePutsBackTheStateAndNoCountGoesBelowZero) {
    proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/reels/v/like"),
                 ProxyAnswer{429, R"({"error": "rate_limited"})", {}});
    Reel odd = videoReel(QStringLiteral("v"));
    odd.likes = 0;
    // Liked with a count of 0: taking the like away would give -1, so the shown count stops at 0.
    // The refusal then restores the state as it was, liked with 0, and not 0 + 1.
    odd.liked = true; // a count the server got wrong
    show({odd});
    ReelPage& pg = page(0);
    auto unlike = pg.toggleLike();
    EXPECT_EQ(pg.reel().likes, 0);
    EXPECT_FALSE(pg.reel().liked);
    kit::await(std::move(unlike));
    EXPECT_TRUE(pg.reel().liked);
    EXPECT_EQ(pg.reel().likes, 0);
    // A rate-limited like is undone without a message.
    EXPECT_TRUE(said.isEmpty());
}

TEST_F(ViewerWorld, AFollowThatBecameARequestOrFailedBringsTheButtonBack) {
    struct Case {
        const char* name;
        ProxyAnswer answer;
        bool following;
        bool saysRequest;
    };
    // A 200 alone does not mean following: with requested true the button comes back and the user
    // is told a request was sent. A failure also brings it back, but without that message.
    const std::vector<Case> cases{
        {"followed", {200, R"({"requested": false})", {}}, true, false},
        {"requested", {200, R"({"requested": true})", {}}, false, true},
        {"failed", {500, R"({"error": "x"})", {}}, false, false},
    };
    for (const Case& c : cases) {
        proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/profiles/bob/follow"),
                     c.answer);
        said.clear();
        show({videoReel(QStringLiteral("v"))});
        ReelPage& pg = page(0);
        EXPECT_TRUE(pg.showFollow()) << c.name;
        // The task is held unawaited so that the button can be checked before the answer: it hides
        // as soon as the follow starts.
        auto following = pg.follow();
        EXPECT_FALSE(pg.showFollow()) << c.name;
        kit::await(std::move(following));
        EXPECT_EQ(pg.reel().following, c.following) << c.name;
        EXPECT_EQ(said.contains(reels_support::english().requestSent()), c.saysRequest) << c.name;
        viewer.reset();
    }
    // The last recorded request is the follow of the failed case. Its body names the reel the
    // follow came from.
    const auto last = proxy.requests().last();
    EXPECT_EQ(last.body, QByteArray(R"({"from_reel":"v"})"));
}

TEST_F(ViewerWorld, APagesTextLayerShowsItsTimedTextsAndCaptionAtThePlayersPosition) {
    proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/reels/"),
                 ProxyAnswer{200,
                             "WEBVTT\n\n00:00:00.500 --> 00:00:02.000\nHello there\n",
                             {{"Content-Type", "text/vtt"}}});
    Reel a = videoReel(QStringLiteral("a"));
    a.captionsReady = true;
    ReelOverlay hello;
    hello.text = QStringLiteral("Hello");
    // The text ends at 2000 ms, as does the caption cue, which starts at 500. Position 1000
    // therefore shows both and 2500 neither.
    hello.endMs = 2000;
    a.overlays = {hello};
    show({a});
    // The toggle appears once the captions have been fetched and hold cues, so this doubles as the
    // wait for them.
    ASSERT_TRUE(kit::eventually([&] { return page(0).showCaptionsToggle(); }));
    // The setting is shared, so it is read first; toggling blindly could turn captions off.
    if (!page(0).captionsOn())
        page(0).toggleCaptions();
    const ReelTextLayerModel& layer = page(0).textLayer();
    EXPECT_EQ(layer.overlays(), QList<ReelOverlay>{hello});
    playerOf(0)->emitPosition(1000, 6000);
    EXPECT_EQ(layer.shown(), QList<int>{0});
    EXPECT_EQ(layer.captionText(), QStringLiteral("Hello there"));
    playerOf(0)->emitPosition(2500, 6000);
    EXPECT_TRUE(layer.shown().isEmpty());
    EXPECT_FALSE(layer.captionShown());
    page(0).toggleCaptions();
    playerOf(0)->emitPosition(1000, 6000);
    EXPECT_EQ(layer.shown(), QList<int>{0}) << "texts show with captions off";
    EXPECT_FALSE(layer.captionShown());
}

TEST_F(ViewerWorld, CaptionsTurnedOnInOnePageShowInEveryPageWithCues) {
    proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/reels/"),
                 ProxyAnswer{200,
                             "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello there\n",
                             {{"Content-Type", "text/vtt"}}});
    Reel a = videoReel(QStringLiteral("a"));
    a.captionsReady = true;
    Reel b = videoReel(QStringLiteral("b"));
    b.captionsReady = true;
    Reel c = videoReel(QStringLiteral("c")); // no captions: never asked
    show({a, b, c});
    ASSERT_TRUE(kit::eventually([&] { return page(0).showCaptionsToggle(); }));
    EXPECT_EQ(page(0).captionsTooltip(), reels_support::english().captionsShow());
    // Inside the cue, yet no line shows while captions are off. The toggle below then brings it up
    // with no new position, so the page has to remember the last one.
    playerOf(0)->emitPosition(1500, 6000);
    EXPECT_EQ(page(0).captionLine(), QString());
    page(0).toggleCaptions();
    EXPECT_EQ(page(0).captionLine(), QStringLiteral("Hello there"));
    EXPECT_EQ(page(0).captionsTooltip(), reels_support::english().captionsHide());

    go(1);
    ASSERT_TRUE(kit::eventually([&] { return page(1).showCaptionsToggle(); }));
    // Nobody toggled this page: it follows the shared switch that page 0 turned on.
    EXPECT_TRUE(page(1).captionsOn());
    // A cue includes its start and excludes its end: at 2000 ms the line is gone, at 1000 ms it
    // shows.
    playerOf(1)->emitPosition(2000, 6000);
    EXPECT_EQ(page(1).captionLine(), QString()); // the cue has ended
    playerOf(1)->emitPosition(1000, 6000);
    EXPECT_EQ(page(1).captionLine(), QStringLiteral("Hello there"));
    go(2);
    kit::spin();
    EXPECT_FALSE(page(2).showCaptionsToggle());
    EXPECT_EQ(requestsTo(proxy, "GET", "/c/captions"), 0);
}

TEST_F(ViewerWorld, TheDockShowsItsEntriesForMineLikesOffCommentsAndReposts) {
    struct Case {
        bool mine, likesOff;
        std::optional<int64_t> comments;
        int64_t reposts;
        QStringList keys;
        bool likeEnabled;
        QString repostCount;
    };
    const QStringList all{"dock-like",   "dock-comments", "dock-gift",
                          "dock-repost", "dock-share",    "dock-more"};
    // No comment count drops the comments entry, while a known one keeps it. One's own reel loses
    // gift and repost. Likes off removes the like entry for others but leaves the author a
    // disabled one. A repost count of 0 is shown as empty and 1200 as 1.2K.
    const std::vector<Case> cases{
        {false, false, 3, 0, all, true, ""},
        {false,
         false,
         std::nullopt,
         2,
         {"dock-like", "dock-gift", "dock-repost", "dock-share", "dock-more"},
         true,
         "2"},
        {false,
         true,
         3,
         1200,
         {"dock-comments", "dock-gift", "dock-repost", "dock-share", "dock-more"},
         true,
         "1.2K"},
        {true, true, 3, 5, {"dock-like", "dock-comments", "dock-share", "dock-more"}, false, ""},
        {true, false, std::nullopt, 0, {"dock-like", "dock-share", "dock-more"}, true, ""},
    };
    for (const Case& c : cases) {
        Reel r = videoReel(QStringLiteral("v"));
        r.mine = c.mine;
        r.likesOff = c.likesOff;
        r.comments = c.comments;
        r.reposts = c.reposts;
        show({r});
        const auto entries = page(0).dockEntries();
        QStringList keys;
        for (const DockEntry& e : entries) {
            keys << e.key;
            if (e.key == QLatin1String("dock-like")) {
                EXPECT_EQ(e.enabled, c.likeEnabled);
                EXPECT_EQ(e.count, QStringLiteral("5"));
            }
            if (e.key == QLatin1String("dock-repost")) {
                EXPECT_EQ(e.count, c.repostCount);
            }
            if (e.key == QLatin1String("dock-share")) {
                EXPECT_TRUE(e.mirrored);
            }
            if (e.key == QLatin1String("dock-gift")) {
                EXPECT_TRUE(e.highlighted);
            }
        }
        EXPECT_EQ(keys, c.keys) << c.mine << c.likesOff;
        // Another's reel with likes off takes no double-tap like either.
        page(0).tap();
        page(0).tap();
        clock.advance(1s);
        // With likes off, another's reel stays unliked, while one's own still takes the double tap
        // though its dock button is disabled: for the fourth case !true || true gives true.
        EXPECT_EQ(page(0).reel().liked, !c.likesOff || c.mine);
        viewer.reset();
    }
}

TEST_F(ViewerWorld, LoadMoreRunsOnlyFromAPageChangeNearTheEndAndOnceAtATime) {
    // The single reel is already the last one, yet staying on it asks for nothing: nearness to the
    // end is looked at on a page change.
    show({videoReel(QStringLiteral("only"))}, 0, true);
    clock.advance(2s);
    EXPECT_EQ(loadMoreCalls, 0);

    QList<Reel> five;
    for (int i = 0; i < 5; ++i)
        five << videoReel(QStringLiteral("f%1").arg(i));
    show(five, 0, true);
    // Page 1 of five has three reels after it, which is not near enough; page 2, with two left,
    // starts the load.
    go(1);
    EXPECT_EQ(loadMoreCalls, 0);
    // Returns while the load is still running, so the change to page 3 falls into the middle of it
    // and must not start a second one.
    viewer->onPage(2);
    kit::spin();
    EXPECT_EQ(loadMoreCalls, 1);
    EXPECT_TRUE(viewer->loadingMore());
    viewer->onPage(3);
    kit::spin();
    EXPECT_EQ(loadMoreCalls, 1);
    clock.advance(1s);
    kit::spin();
    EXPECT_FALSE(viewer->loadingMore());
    // The first load ended with false, and that does not keep a later page change from asking
    // again.
    viewer->onPage(4);
    kit::spin();
    EXPECT_EQ(loadMoreCalls, 2);
    // Wakes the second load so that it is not left sleeping on the clock when the test ends.
    clock.advance(1s);
}

TEST_F(ViewerWorld, HiddenAndAdlessSponsoredReelsAreLeftOutAndTheIndexClamps) {
    show({videoReel(QStringLiteral("a")), viewerSponsoredReel(QStringLiteral("x"), false),
          videoReel(QStringLiteral("b")), viewerSponsoredReel(QStringLiteral("y"))},
         0);
    // Four reels were given, but x is sponsored without an ad and gets no slot. The slots are a, b
    // and y, so y is at index 2.
    ASSERT_EQ(viewer->count(), 3);
    EXPECT_EQ(viewer->data(viewer->index(2), ReelsViewer::KeyRole).toString(),
              QStringLiteral("ad-y"));
    EXPECT_EQ(viewer->pageAt(2), nullptr);
    go(2);
    // Hiding goes by the ad's id, not the reel's. The viewer stood on index 2 of three, so with
    // two left it moves to 1 and b's page becomes active.
    adsMemory(*api).hide(QStringLiteral("ad-of-y"));
    EXPECT_EQ(viewer->count(), 2);
    EXPECT_EQ(viewer->current(), 1);
    EXPECT_TRUE(page(1).active());
    adsMemory(*api).hide(QStringLiteral("nothing-shown"));
    EXPECT_EQ(viewer->current(), 1);

    // A block of the advertiser, and its undoing, reach the list too.
    list.append(QList<Reel>{viewerSponsoredReel(QStringLiteral("z"))});
    EXPECT_EQ(viewer->count(), 3);
    adsMemory(*api).block(QStringLiteral("adv"), true);
    EXPECT_EQ(viewer->count(), 2);
    adsMemory(*api).block(QStringLiteral("adv"), false);
    // Three and not four: lifting the block brings z back, but y was hidden by its own id and
    // stays out.
    EXPECT_EQ(viewer->count(), 3);
}

TEST_F(ViewerWorld, AVeiledReelStaysClosedUntilShowThenOpensWhenActive) {
    Reel veiled = videoReel(QStringLiteral("s"));
    veiled.sensitive = true;
    show({veiled, videoReel(QStringLiteral("n"))}, 0, false, false);
    EXPECT_TRUE(page(0).veiled());
    EXPECT_EQ(page(0).player(), nullptr);
    EXPECT_TRUE(players.made.empty());
    clock.advance(3s);
    EXPECT_EQ(views(QStringLiteral("s")), 0);
    // A double tap on the veil likes nothing.
    page(0).tap();
    page(0).tap();
    clock.advance(1s);
    EXPECT_FALSE(page(0).reel().liked);
    // Opens the player at once because the page is the active one. The two seconds for the view
    // start here; the three spent behind the veil do not count.
    page(0).showSensitive();
    ASSERT_NE(playerOf(0), nullptr);
    EXPECT_TRUE(playerOf(0)->playing());
    clock.advance(2s);
    ASSERT_TRUE(kit::eventually([&] { return views(QStringLiteral("s")) == 1; }));
}

TEST_F(ViewerWorld, ASponsoredPageIsCurrentOnlyOnItsSlotHeldWhenCoveredAndGoesWithItsAd) {
    show({videoReel(QStringLiteral("a")), viewerSponsoredReel(QStringLiteral("y"))}, 0);
    EXPECT_EQ(viewer->adPageAt(0), nullptr);
    SponsoredReelPage* ad = viewer->adPageAt(1);
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(viewer->adPageAt(1), ad) << "made once";
    EXPECT_EQ(viewer->data(viewer->index(1), ReelsViewer::AdPageRole).value<QObject*>(), ad);
    EXPECT_FALSE(ad->current());

    go(1);
    EXPECT_TRUE(ad->current());
    EXPECT_FALSE(page(0).active());
    viewer->setSuspended(true);
    clock.advance(2s);
    // A condition that is never true makes this a plain wait of 100 ms, long enough for an
    // impression sent by mistake to reach the proxy before the count is checked.
    kit::eventually([] { return false; }, 100ms);
    EXPECT_EQ(requestsTo(proxy, "POST", "/impression"), 0) << "a covered ad counts no second";
    viewer->setSuspended(false);
    clock.advance(1s);
    // Only a wait. The exact count on the next line is the check, and it also fails if a second
    // impression was sent.
    kit::eventually([&] { return requestsTo(proxy, "POST", "/impression") == 1; }, 2s);
    EXPECT_EQ(requestsTo(proxy, "POST", "/impression"), 1);
    go(0);
    EXPECT_FALSE(ad->current());
    EXPECT_TRUE(page(0).active());

    // Becomes null when the page is deleted, which the raw pointer would not show.
    QPointer<SponsoredReelPage> gone(ad);
    adsMemory(*api).hide(QStringLiteral("ad-of-y"));
    // The page stops being current as soon as its ad is hidden, though the object itself lives on
    // until its deferred deletion is delivered.
    EXPECT_FALSE(gone->current());
    // Qt holds back deferred deletions until control returns to the right event loop, so the test
    // delivers them by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()) << "a hidden ad's page goes";
    EXPECT_EQ(viewer->adPageAt(1), nullptr);
}

TEST_F(ViewerWorld, TheAdButtonAndOptionsRaiseTheirSheetsOnlyWithAHost) {
    ReelSheetHost sheets;
    list.reset({viewerSponsoredReel(QStringLiteral("y"))});
    ReelPageContext withHost = context();
    withHost.sheets = &sheets;
    // Built by hand because show() takes its context without a sheet host.
    viewer = std::make_unique<ReelsViewer>(withHost, &list, 0, 0.0, ReelsViewer::LoadMore{},
                                           players.factory());
    SponsoredReelPage* ad = viewer->adPageAt(0);
    ASSERT_NE(ad, nullptr);
    // Raises the page's signal directly, with no QML on screen to press the button.
    emit ad->optionsPressed();
    kit::spin();
    EXPECT_EQ(sheets.kind(), QStringLiteral("choiceSheet"));
    qobject_cast<SheetModel*>(sheets.model())->dismiss();
    kit::spin();
    EXPECT_EQ(sheets.depth(), 0);

    // A second viewer over the same list, without a sheet host: both signals must pass without
    // raising anything.
    ReelsViewer bare(context(), &list, 0, 0.0, ReelsViewer::LoadMore{}, players.factory());
    emit bare.adPageAt(0)->optionsPressed();
    emit bare.adPageAt(0)->buttonPressed();
    kit::spin();
    EXPECT_EQ(sheets.depth(), 0);
}
