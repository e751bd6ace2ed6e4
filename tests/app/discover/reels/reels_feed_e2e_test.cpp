// The feed's roads over the real local server in demo mode, played by Qt's players in real
// time: Bob's reels tab plays, counts a view after two seconds, likes on a double tap and
// reports the watch once he moves on; it switches to the following feed, drops a reel he is not
// interested in and reports another. Alice turns captions on and searches for Bob. Then the
// server's failures, one at a time: the first and the second feed page, a like, a pin and the
// activity list.
#include "discover/activity/activity_screen.h"
#include "discover/reel_controls/reel_labels.h"
#include "discover/reels_tab/discover_tab.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "notices/reels_notices.h"
#include "reels_road.h"

#include <QElapsedTimer>
#include <QJSValue>
#include <QQuickWindow>
#include <QVideoFrame>
#include <QVideoSink>

using namespace std::chrono_literals;
using reels_e2e::ReelsRoad;
using reels_support::descendant;

namespace {

// Playing a clip for real: opening a pipeline and decoding take their own time here.
constexpr auto kPlay = 30s;

// The fixture the tests of this file share. A test either calls open(), or fills tab and ui itself
// when it expects the first load to fail.
struct FeedRoad : ReelsRoad {
    std::unique_ptr<ReelsTab> tab;
    std::unique_ptr<kit::QmlHarness> ui;
    int frames = 0;

    // The harness shows the tab as its model, so it has to go first; the tab goes before the base
    // takes down what it was built on.
    void TearDown() override {
        ui.reset();
        tab.reset();
        ReelsRoad::TearDown();
    }

    // Returns once the tab has reached the "viewer" state, so viewer() and current() can be used
    // straight after it. A test whose first feed page fails can't use it, as the wait would run
    // its full 20 seconds.
    void open(DiscoverApi& client) {
        tab = reelsTab(client);
        ui = show(*tab);
        tab->start();
        ui->waitUntil([&] { return tab->state() == QLatin1String("viewer"); }, 20s);
    }
    // Dereferences without a check: valid only while the tab has a viewer.
    ReelsViewer& viewer() const { return *tab->viewer(); }
    // Gives the page that is current at the moment of the call. A pointer taken earlier keeps
    // naming the old page after a swipe, so tests fetch it again.
    ReelPage* current() const { return viewer().pageAt(viewer().current()); }

    // Gives the first match in feed order. A miss is recorded as a non-fatal failure and returns
    // -1, so a caller must stop on a negative index before it swipes there.
    int indexOf(const std::function<bool(const Reel&)>& pick) const {
        for (int i = 0; i < viewer().count(); ++i)
            if (pick(viewer().shown()[static_cast<size_t>(i)]->reel()))
                return i;
        ADD_FAILURE() << "no such reel in the feed";
        return -1;
    }
    // Sponsored reels are passed over, so an ad with the same caption can't be picked by mistake.
    int indexOfCaption(const QString& caption) const {
        return indexOf([&](const Reel& r) { return !r.sponsored && r.caption == caption; });
    }

    QQuickItem* swipeTo(int index) { return reels_support::swipeTo(*ui, viewer(), index); }
    QQuickItem* slotOf(int index) { return reels_support::slotOf(*ui, viewer(), index); }
    // Counts the frames that reach the video output of the page's card.
    void countFrames(QQuickItem* slot) {
        // The count starts again at zero, so frames of an earlier card don't help the next wait.
        // The slot must already be on screen with its video item made.
        frames = 0;
        auto* sink = descendant(slot, QStringLiteral("reel-video"))
                         ->property("videoSink")
                         .value<QVideoSink*>();
        // A fatal assertion leaves only this helper; the test that called it goes on.
        ASSERT_NE(sink, nullptr);
        // The window is the context object, so the connection ends when the window is destroyed.
        // An invalid frame adds nothing, so clearing the output isn't taken for a picture.
        QObject::connect(sink, &QVideoSink::videoFrameChanged, ui->window(),
                         [this](const QVideoFrame& f) { frames += f.isValid() ? 1 : 0; });
    }

    // What a dock entry on screen shows.
    static QVariantMap entryOf(QQuickItem* action) {
        QVariant entry = action->property("entry");
        // A value set from JavaScript can arrive wrapped in a QJSValue; it is unwrapped first so
        // that toMap() sees the plain map.
        if (entry.canConvert<QJSValue>())
            entry = entry.value<QJSValue>().toVariant();
        return entry.toMap();
    }
    // The stored views of the reel by that viewer, in arrival order.
    QList<Json> viewsBy(const QString& reelId, const QString& viewer) const {
        const Json all =
            server.dev("GET", QStringLiteral("/dev/discover/reels/%1/views").arg(reelId));
        QList<Json> out;
        // An answer without "views" gives an empty list, the same as a reel nobody has viewed.
        if (all.contains("views"))
            for (const Json& v : all["views"])
                if (v.value("viewer", "") == viewer.toStdString())
                    out << v;
        return out;
    }
    // Gives the id under which the server files the client's views. Without an acting profile it
    // records a failure and returns an empty id.
    static QString actingProfile(DiscoverApi& client) {
        for (const ReelsProfile& p : kit::await(client.myProfiles()).profiles)
            if (p.acting)
                return p.id;
        ADD_FAILURE() << "no acting profile";
        return {};
    }
    // Keys come out in the order the object holds them. The expected lists start with "watch_ms"
    // and aren't alphabetical, so this relies on Json keeping insertion order.
    static std::vector<std::string> keysOf(const Json& object) {
        std::vector<std::string> out;
        for (const auto& [k, v] : object.items())
            out.push_back(k);
        return out;
    }
    // The journal's statuses for the route, oldest first.
    std::vector<int> journalled(const std::string& route) const {
        // An entry without a status is listed as 0 rather than dropped, so the length still equals
        // the number of requests on that route.
        std::vector<int> out;
        for (const Json& e : server.journal())
            if (e.value("route", "") == route)
                out.push_back(e.value("status", 0));
        return out;
    }
    // The row exists only after the menu has opened, so it is polled for before it is looked up
    // and clicked.
    void tapMore(QQuickItem* slot, const QString& row) {
        ui->click(descendant(slot, QStringLiteral("dock-more")));
        ui->waitUntil([&] { return !ui->findAll(row).isEmpty(); });
        ui->click(ui->find(row));
    }
};

} // namespace

TEST_F(FeedRoad, BobsFeedPlaysCountsAViewLikesOnADoubleTapAndReportsTheWatchOnTheNextPage) {
    auto bob = demoClient(QStringLiteral("bob"));
    const QString bobId = actingProfile(*bob);
    // Cleared after the profile lookup and before the tab opens, so the requests checked below
    // belong to the feed.
    proxy->clearRequests();
    open(*bob);
    // value(0) gives an empty string when nothing was asked; the pattern then fails with a message
    // instead of reading past the end of the list.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/discover/v1/feed\\?offset=0&tab=foryou&ads=1"
                                                  "&country=[A-Z]{2}&lang=en$"))
                    .match(asked("GET", "/discover/v1/feed").value(0))
                    .hasMatch())
        << asked("GET", "/discover/v1/feed").join(' ').toStdString();
    ASSERT_EQ(asked("GET", "/discover/v1/feed").size(), 1);

    // The first video page plays: frames come, the position moves, and two seconds after it
    // started the server holds one plain view by Bob.
    const int first = indexOf([](const Reel& r) {
        // Only an ordinary video will do: an ad, a photo reel, a sensitive reel or one without a
        // video address is skipped.
        return !r.sponsored && !r.isPhotos() && !r.sensitive && !r.videoUrl.isEmpty();
    });
    ASSERT_GE(first, 0);
    ReelPage* page = viewer().pageAt(first);
    // Bob may already have views of this reel, so later checks are relative: with 2 before,
    // exactly 3 are expected after.
    const int viewsBefore = static_cast<int>(viewsBy(page->reelId(), bobId).size());
    // The clock of the view starts when the clip can play.
    const bool playingAlready = page->showVideo();
    QElapsedTimer playing;
    // Declared after the timer, so it is destroyed before it and cuts the connection while the
    // timer still exists. The lambda holds its own copy of the page pointer, so reassigning page
    // later doesn't affect it.
    QObject scope;
    QObject::connect(page, &ReelPage::changed, &scope, [&playing, page] {
        if (!playing.isValid() && page->showVideo())
            playing.start();
    });
    QQuickItem* slot = swipeTo(first);
    countFrames(slot);
    ui->waitUntil([&] { return page->showVideo(); }, kPlay);
    // Both are needed: the position alone could move without a picture, and frames alone wouldn't
    // show that playback advances.
    ui->waitUntil([&] { return frames >= 3 && page->positionMs() >= 500; }, kPlay);
    ui->waitUntil([&] { return viewsBy(page->reelId(), bobId).size() > viewsBefore; }, kPlay);
    // Allows 100 ms below the two seconds, because the timer starts on a signal and not at the
    // exact moment the view's clock does. Only a lower bound is checked, since polling adds time
    // of its own.
    if (!playingAlready)
        EXPECT_GE(playing.elapsed(), 1900);
    const QList<Json> views = viewsBy(page->reelId(), bobId);
    // The wait above accepts any growth; this rejects a view counted twice.
    ASSERT_EQ(views.size(), viewsBefore + 1);
    // A plain view carries neither a watch report nor a source; those come with the entry made on
    // leaving the page.
    EXPECT_TRUE(views.last()["report"].is_null());
    EXPECT_EQ(views.last()["source"], "");

    // A double tap on Alice's reel that Bob has not liked yet likes it once; another changes
    // nothing, and neither pauses it.
    const int coffee = indexOfCaption(QStringLiteral("Coffee art"));
    // Since first is not negative, this also stops on the -1 of a missing caption.
    ASSERT_GE(coffee, first);
    slot = swipeTo(coffee);
    page = current();
    ASSERT_FALSE(page->reel().liked);
    ui->waitUntil([&] { return page->showVideo(); }, kPlay);
    const QString coffeeId = page->reelId();
    // The starting count is read from the server, so the page's own number and the stored one are
    // both checked against the same base.
    const int64_t likes = kit::await(bob->reel(coffeeId)).likes;
    QQuickItem* card = descendant(slot, QStringLiteral("reel-card"));
    // Two clicks in direct succession make the double tap.
    ui->click(card);
    ui->click(card);
    // The request is awaited first and the stored count after it, so the page is compared once the
    // server has taken the like.
    ui->waitUntil([&] {
        return asked("POST", "/discover/v1/reels/" + coffeeId.toUtf8() + "/like").size() == 1;
    });
    ui->waitUntil([&] { return kit::await(bob->reel(coffeeId)).likes == likes + 1; }, 20s);
    EXPECT_TRUE(page->reel().liked);
    EXPECT_EQ(page->reel().likes, likes + 1);
    // The dock's buttons are remade when an entry changes: looked up afresh.
    EXPECT_EQ(entryOf(descendant(slot, QStringLiteral("dock-like")))
                  .value(QStringLiteral("count"))
                  .toString(),
              shortCount(likes + 1));
    ui->click(card);
    ui->click(card);
    EXPECT_EQ(kit::await(bob->reel(coffeeId)).likes, likes + 1);
    // Still one request in total after four taps. The entry is the bare path, which also shows
    // that the like is sent without a body.
    EXPECT_EQ(asked("POST", "/discover/v1/reels/" + coffeeId.toUtf8() + "/like"),
              QStringList{QStringLiteral("/discover/v1/reels/%1/like").arg(coffeeId)});
    EXPECT_FALSE(page->paused());

    // Once the reel counted as viewed, the next page hands in Bob's watch of it.
    ui->waitUntil([&] { return !viewsBy(coffeeId, bobId).isEmpty(); }, kPlay);
    swipeTo(coffee + 1);
    Json report;
    ui->waitUntil(
        [&] {
            // Bob's plain view has a null report and is passed over; the poll goes on until an
            // entry with a filled one arrives.
            for (const Json& v : viewsBy(coffeeId, bobId))
                if (!v["report"].is_null())
                    report = v["report"];
            return !report.is_null();
        },
        20s);
    // Whether the clip reached its end depends on real playing time, so both shapes are accepted:
    // "furthest_bucket" is expected only when the watch was not completed.
    const std::vector<std::string> keys =
        report.value("completed", false)
            ? std::vector<std::string>{"watch_ms", "completed", "source"}
            : std::vector<std::string>{"watch_ms", "furthest_bucket", "completed", "source"};
    EXPECT_EQ(keysOf(report), keys) << report.dump();
    EXPECT_GE(report.value("watch_ms", 0), 2000);
    EXPECT_EQ(report["source"], "foryou");
    // The plain view and the reported watch are stored as two entries; the report doesn't
    // overwrite the view.
    EXPECT_EQ(viewsBy(coffeeId, bobId).size(), 2);
}

TEST_F(FeedRoad, TheFollowingFeedAsksWithoutAdsAndShowsAlicesReelsFromTheFirst) {
    auto bob = demoClient(QStringLiteral("bob"));
    open(*bob);
    // Moves off the first page, so that finding index 0 after the switch proves the pager was
    // reset.
    swipeTo(1);
    proxy->clearRequests();
    ui->click(ui->find(QStringLiteral("feed-following")));
    ui->waitUntil([&] { return tab->following() && tab->state() == QLatin1String("viewer"); }, 20s);
    // The whole target is compared, so a stray ads, country or lang parameter would fail here.
    EXPECT_EQ(asked("GET", "/discover/v1/feed"),
              QStringList{QStringLiteral("/discover/v1/feed?offset=0&tab=following")});
    EXPECT_EQ(viewer().current(), 0);
    // An empty feed would pass the author check below, as zero would equal zero.
    ASSERT_GT(viewer().count(), 0);
    QStringList authors;
    for (const SharedReelPtr& r : viewer().shown())
        authors << r->reel().author.handle;
    EXPECT_EQ(authors.count(QStringLiteral("alice")), authors.size())
        << authors.join(' ').toStdString();
    slotOf(0);
    EXPECT_EQ(current()->handle(), QStringLiteral("@alice"));
}

TEST_F(FeedRoad, NotInterestedLeavesTheNextFirstPageAndAReportIsStored) {
    auto bob = demoClient(QStringLiteral("bob"));
    open(*bob);
    const DiscoverL10n& t = reels_support::english();
    const int at = indexOfCaption(QStringLiteral("First light"));
    ASSERT_GE(at, 0);
    QQuickItem* slot = swipeTo(at);
    const QString dropped = current()->reelId();
    tapMore(slot, QStringLiteral("more-not_interested"));
    ui->waitUntil([&] { return !said.isEmpty(); }, 20s);
    EXPECT_EQ(said, QStringList{t.notInterestedDone()});
    // Asked through the client and not the tab, so it shows what the server now leaves out rather
    // than what the pager has hidden.
    const FeedPage next =
        kit::await(bob->feed({0, FeedTab::forYou, std::optional<QString>(QStringLiteral("en"))}));
    // Without any reels the loop below would check nothing.
    ASSERT_FALSE(next.reels.isEmpty());
    for (const Reel& r : next.reels)
        EXPECT_NE(r.id, dropped);

    // The messages are compared as a whole list, so the one from the first half must not remain.
    said.clear();
    slot = swipeTo(at + 1);
    // Read from the page after the swipe, so the checks name the reel actually on screen, whatever
    // the drop did to the order.
    const QString reported = current()->reelId();
    tapMore(slot, QStringLiteral("more-report"));
    ui->waitUntil([&] { return !ui->findAll(QStringLiteral("report-reason-R2.3")).isEmpty(); });
    ui->click(ui->find(QStringLiteral("report-reason-R2.3")));
    ui->waitUntil([&] { return !said.isEmpty(); }, 20s);
    EXPECT_EQ(said, QStringList{t.reported()});
    // A recorded request with a body is its path, a space and the compact JSON.
    EXPECT_EQ(
        asked("POST", "/discover/v1/reels/" + reported.toUtf8() + "/report"),
        QStringList{
            QStringLiteral("/discover/v1/reels/%1/report {\"reason\":\"R2.3\"}").arg(reported)});
    EXPECT_EQ(journalled("POST /discover/v1/reels/{id}/report"), std::vector<int>{204});
}

TEST_F(FeedRoad, AliceTurnsCaptionsOnForBobsClipAndTheyStayOnForTheNextPage) {
    auto alice = demoClient(QStringLiteral("alice"));
    open(*alice);
    const int at = indexOfCaption(QStringLiteral("Sunrise over the harbour"));
    ASSERT_GE(at, 0);
    QQuickItem* slot = swipeTo(at);
    ReelPage* page = current();
    QQuickItem* toggle = descendant(slot, QStringLiteral("captions-toggle"));
    // The toggle may exist before it is shown, and a click needs it on screen.
    ui->waitUntil([&] { return toggle->isVisible(); }, 20s);
    ui->waitUntil([&] { return page->showVideo(); }, kPlay);
    EXPECT_FALSE(page->captionsOn());
    ui->click(toggle);
    EXPECT_TRUE(page->captionsOn());

    // Each cue shows while the clip is inside its time.
    struct Cue {
        const char* text;
        int64_t from, to;
    };
    // The ranges are half open: at 2500 ms only the second cue counts.
    for (const Cue& cue : {Cue{"Good morning!", 0, 2500}, Cue{"Look at that light.", 2500, 5000}}) {
        SCOPED_TRACE(cue.text);
        ui->waitUntil(
            [&] {
                // Text, visibility and position are read in one poll, so a line left over from the
                // other cue can't pass. The item is looked up each time and may be null.
                QQuickItem* line = descendant(slot, QStringLiteral("caption-line"));
                const int64_t at = page->positionMs();
                return line && line->isVisible() &&
                       line->property("text").toString() == QString::fromUtf8(cue.text) &&
                       at >= cue.from && at < cue.to;
            },
            kPlay);
    }

    swipeTo(at + 1);
    // This page's toggle was never tapped, so the setting must have carried over from the page
    // before.
    EXPECT_TRUE(current()->captionsOn());
}

TEST_F(FeedRoad, AliceSearchesBoAfterTheWaitAndOpensBobsProfile) {
    auto alice = demoClient(QStringLiteral("alice"));
    // The route writes to this list by reference, so it is declared before the tab and outlives
    // it.
    QStringList profiles;
    DiscoverTab::Routes routes;
    routes.openProfile = [&](const QString& handle) { profiles << handle; };
    auto ctx = contextOf(*alice);
    DiscoverTab search(*ctx, QStringLiteral("en"), routes);
    // Declared after its model, so the page is destroyed first.
    kit::QmlHarness page(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/DiscoverSearchPage.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&search)}},
        QSize(420, 760));
    search.start();
    page.waitUntil([&] { return search.feedState() == QLatin1String("grid"); }, 20s);

    page.type(page.find(QStringLiteral("discover-field")), QStringLiteral("bo"));
    // One millisecond short of the wait nothing may be asked; spinning the event loop gives a
    // timer that fires too early the chance to show itself.
    clock.advance(DiscoverTab::kDebounce - 1ms);
    kit::spin();
    EXPECT_TRUE(asked("GET", "/discover/v1/search").isEmpty());
    clock.advance(1ms);
    page.waitUntil([&] { return !asked("GET", "/discover/v1/search").isEmpty(); });
    // The ampersand closes the query, so a longer one such as "bob" wouldn't match.
    EXPECT_TRUE(asked("GET", "/discover/v1/search")
                    .first()
                    .startsWith(QStringLiteral("/discover/v1/search?q=bo&")));
    page.waitUntil(
        [&] {
            return search.resultsState() == QLatin1String("shown") &&
                   !page.findAll(QStringLiteral("result-person-bob")).isEmpty() &&
                   page.find(QStringLiteral("discover-results"))->isVisible();
        },
        20s);
    // The sponsored card above the people loads its picture and may push the rows down: the
    // row is tapped once it stays where it is.
    QQuickItem* bob = page.find(QStringLiteral("result-person-bob"));
    qreal lastY = -1;
    int still = 0;
    page.waitUntil(
        [&] {
            const qreal y = bob->mapToScene(QPointF()).y();
            // Counts equal readings in a row and falls to zero on a move: 300, 300, 340, 340 gives
            // 1, 0, 1 after the first reading. Twenty are needed before the tap.
            still = y == lastY ? still + 1 : 0;
            lastY = y;
            return still >= 20;
        },
        10s);
    page.click(bob);
    EXPECT_EQ(profiles, QStringList{QStringLiteral("bob")});
}

// The server's failures, one rule each.

TEST_F(FeedRoad, AFailedFirstPageSaysSoAndTheRetryShowsTheFeed) {
    auto bob = demoClient(QStringLiteral("bob"));
    // Set before start(), which sends the first feed request. open() isn't used because it waits
    // for the viewer.
    failOnce("GET /discover/v1/feed", 500, "internal");
    tab = reelsTab(*bob);
    ui = show(*tab);
    tab->start();
    ui->waitUntil([&] { return ui->find(QStringLiteral("reels-failed"))->isVisible(); }, 20s);
    EXPECT_EQ(ui->find(QStringLiteral("reels-failed"))->property("text").toString(),
              reels_support::english().loadFailed());
    // The failure line is itself the retry button.
    ui->click(ui->find(QStringLiteral("reels-failed")));
    ui->waitUntil([&] { return tab->state() == QLatin1String("viewer"); }, 20s);
    EXPECT_FALSE(ui->find(QStringLiteral("reels-failed"))->isVisible());
    slotOf(0);
    // One failure and one success: the tab doesn't ask again by itself, and one tap sends one
    // request.
    EXPECT_EQ(journalled("GET /discover/v1/feed"), (std::vector<int>{500, 200}));
}

TEST_F(FeedRoad, AFailedSecondPageKeepsThePagerAndTheSameOffsetIsAskedAgain) {
    auto bob = demoClient(QStringLiteral("bob"));
    // The demo feed fits one page; the first answer says there is a second, where the server
    // then has nothing more.
    proxy->rewrite(
        [](const kit::RecordedRequest& r) {
            // Only the first page's answer is altered; the one for offset 10 goes through as the
            // server gave it.
            return r.target.startsWith("/discover/v1/feed?offset=0&");
        },
        [](QByteArray body) {
            Json page = Json::parse(body.toStdString());
            page["next_offset"] = 10;
            return QByteArray::fromStdString(page.dump());
        });
    open(*bob);
    const int shown = viewer().count();
    // With at least 4 reels, index shown - 3 is 1 or more, so going there is a real move away from
    // the first page.
    ASSERT_GE(shown, 4);
    // Set after open(), or it would hit the first page instead of the second.
    failOnce("GET /discover/v1/feed", 500, "internal");
    swipeTo(shown - 3);
    // Both conditions matter: loadingMore() is also false before the request goes out, and a count
    // of 2 alone could be met while the answer is still on its way.
    ui->waitUntil(
        [&] { return !viewer().loadingMore() && asked("GET", "/discover/v1/feed").size() == 2; },
        20s);
    EXPECT_EQ(tab->state(), QLatin1String("viewer"));
    EXPECT_EQ(viewer().count(), shown);
    EXPECT_EQ(viewer().current(), shown - 3);
    EXPECT_TRUE(ui->find(QStringLiteral("reels-pager"))->isVisible());

    // Moving one page further is what triggers the retry; nothing is tapped.
    swipeTo(shown - 2);
    ui->waitUntil([&] { return asked("GET", "/discover/v1/feed").size() == 3; }, 20s);
    const QStringList feeds = asked("GET", "/discover/v1/feed");
    EXPECT_TRUE(feeds[1].startsWith(QStringLiteral("/discover/v1/feed?offset=10&")));
    // The failed load must not advance the offset or change the other parameters.
    EXPECT_EQ(feeds[2], feeds[1]);
    EXPECT_EQ(journalled("GET /discover/v1/feed"), (std::vector<int>{200, 500, 200}));
}

TEST_F(FeedRoad, ARefusedLikeRevertsSilentlyAndAPinOverTheLimitSaysSo) {
    auto bob = demoClient(QStringLiteral("bob"));
    const DiscoverL10n& t = reels_support::english();
    kit::QmlHarness sheetsUi(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelSheetLayer.qml")),
        QVariantMap{{QStringLiteral("host"), QVariant::fromValue<QObject*>(&sheets)}},
        QSize(420, 760));
    auto ctx = contextOf(*bob);

    const Reel reel = inFeed(*bob, QStringLiteral("Coffee art"));
    ASSERT_FALSE(reel.liked);
    // The page stands on its own here, without a tab or pager, so the like is called directly
    // instead of tapped.
    ReelPage page(*ctx, std::make_shared<SharedReel>(reel));
    failOnce("POST /discover/v1/reels/{id}/like", 429, "retry_later");
    kit::await(page.toggleLike(), 20s);
    EXPECT_FALSE(page.reel().liked);
    // The count has to come back together with the flag, and the server's number below must agree
    // with it.
    EXPECT_EQ(page.reel().likes, reel.likes);
    EXPECT_TRUE(said.isEmpty());
    EXPECT_EQ(kit::await(bob->reel(reel.id)).likes, reel.likes);
    // A single entry shows that the refused like isn't sent again.
    EXPECT_EQ(journalled("POST /discover/v1/reels/{id}/like"), std::vector<int>{429});

    const QList<MyReel> mine = kit::await(bob->myReels());
    ASSERT_FALSE(mine.isEmpty());
    ReelPage own(*ctx, std::make_shared<SharedReel>(kit::await(bob->reel(mine.first().id))));
    const bool pinned = own.reel().pinned;
    // The menu row has to set a pin, not lift one, for the limit to come into play.
    ASSERT_FALSE(pinned);
    ASSERT_TRUE(server.fault({{"route", "POST /discover/v1/reels/{id}/pin"},
                              {"times", 1},
                              {"status", 409},
                              {"body", {{"error", "pin_limit"}}}}));
    choose(sheetsUi, moreOnReel(&own), QStringLiteral("more-pin"));
    // This is the whole list of messages, so the refused like before it has added none.
    EXPECT_EQ(said, QStringList{t.pinLimit()});
    EXPECT_FALSE(own.reel().pinned);
}

TEST_F(FeedRoad, AFailedActivityLoadSaysSoOnlyWhileTheListIsEmpty) {
    auto alice = demoClient(QStringLiteral("alice"));
    ReelsActivity counter(*alice, {}, {}, QStringLiteral("0"));
    ActivityScreen::Inputs in = englishActivity(*alice, counter);
    // Nothing below starts the first load explicitly, so the fault must be in place before the
    // screen and its page are built.
    failOnce("GET /discover/v1/notifications", 500, "internal");
    ActivityScreen screen(std::move(in));
    kit::QmlHarness list(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ActivityScreen.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&screen)}},
        QSize(420, 760));
    // The one state line takes the failed key while it says so.
    const auto failedShown = [&] {
        // Searching with findAll() lets the answer be "not shown" when no item carries the key, as
        // is the case once the list is up.
        const QList<QQuickItem*> items = list.findAll(QStringLiteral("activity-failed"));
        return !items.isEmpty() && items.first()->isVisible();
    };
    list.waitUntil(failedShown, 20s);
    EXPECT_EQ(screen.state(), QLatin1String("failed"));
    EXPECT_EQ(list.find(QStringLiteral("activity-failed"))->property("text").toString(),
              reels_support::english().loadFailed());

    // The same call serves as the retry after a failure and, further down, as the pull on a filled
    // list.
    screen.refresh();
    list.waitUntil([&] { return screen.state() == QLatin1String("list"); }, 20s);
    EXPECT_FALSE(failedShown());
    const int shown = static_cast<int>(screen.notices().size());
    // The second half needs entries on screen, because the failure is hidden only when there is
    // something to keep.
    ASSERT_GT(shown, 0);

    // With the list shown, a failed pull keeps it and says nothing more.
    failOnce("GET /discover/v1/notifications", 500, "internal");
    screen.refresh();
    list.waitUntil([&] { return !screen.refreshing(); }, 20s);
    EXPECT_EQ(screen.state(), QLatin1String("list"));
    EXPECT_EQ(static_cast<int>(screen.notices().size()), shown);
    EXPECT_FALSE(failedShown());
    // First load, retry and pull, in that order, with no further requests between them.
    EXPECT_EQ(journalled("GET /discover/v1/notifications"), (std::vector<int>{500, 200, 500}));
}
