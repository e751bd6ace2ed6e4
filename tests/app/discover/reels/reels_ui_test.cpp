// The reel viewer's screens offscreen: what the card, the dock and the veil show by their keys,
// and that outside text stays plain text that fetches nothing.
#include "discover/activity/activity_screen.h"
#include "discover/discover_api.h"
#include "discover/library/library_screen.h"
#include "discover/reel_actions/reel_actions.h"
#include "discover/reels_qml.h"
#include "discover/reels_tab/discover_tab.h"
#include "discover/reels_tab/reels_tab.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "discover/viewer/reels_screen.h"
#include "discover/viewer/reels_viewer.h"
#include "kit/await.h"
#include "kit/fake_video_player.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/recording_proxy.h"
#include "kit/temp_dir.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "profiles_public/profiles_qml.h"
#include "reels_support.h"
#include "theme/theme_types.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Builds the reel the tests start from: it has a video, is not sensitive, and leaves the liked and
// following flags at their defaults. A test changes just the fields it is about. The id also goes
// into the video address, so "v" gives a path ending in /v/v.mp4; the players come from a fake
// factory.
Reel screenReel(const QString& id) {
    Reel r;
    r.id = id;
    r.author.handle = QStringLiteral("bob");
    r.caption = QStringLiteral("A walk by the sea");
    r.category = QStringLiteral("travel");
    r.videoUrl = QStringLiteral("http://127.0.0.1:9/v/") + id + QStringLiteral(".mp4");
    r.likes = 1250;
    r.comments = 3;
    return r;
}

// Holds what a reel page borrows: the clock, the client, the report sink, the players and the
// list. Members are destroyed in reverse order, so the viewer, declared last, must stay below the
// things it uses.
struct ReelScreens : ::testing::Test {
    kit::ManualClock clock;
    kit::RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    ViewReports reports{clock};
    kit::FakePlayerFactory players;
    ReelList list;
    std::unique_ptr<ReelsViewer> viewer;

    // The QML types are registered here because that has to happen before a harness loads a screen
    // that names them. The catch-all answer of 200 with an empty object is a fallback; a test adds
    // answers for narrower targets afterwards, and those win for their own requests.
    ReelScreens() {
        registerThemeTypes();
        registerReelsQml();
        registerProfilesQml();
        proxy.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
        api = reels_support::client(proxy.url());
    }
    // The viewer goes while the list, the clock and the client are still whole. A harness is a
    // local of its test, so it has already been destroyed by then.
    ~ReelScreens() override { viewer.reset(); }

    // Fills the list, builds the viewer at index start and loads the viewer's QML on top of it.
    // The harness gets only a raw pointer to the viewer, which stays owned by the fixture. A
    // second call replaces the viewer, so an earlier harness must be destroyed before it.
    std::unique_ptr<kit::QmlHarness> show(const QList<Reel>& reels, int start = 0) {
        // The list has to be filled before the viewer is made, since start is an index into it.
        list.reset(reels);
        ReelPageContext c(*api, reels_support::english(), clock, clock, reports,
                          QStringLiteral("foryou"));
        // The empty LoadMore means that this viewer has no source of further reels: the list is
        // all there is.
        viewer = std::make_unique<ReelsViewer>(c, &list, start, 0.0, ReelsViewer::LoadMore{},
                                               players.factory());
        return std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelsViewer.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(viewer.get())}},
            QSize(420, 760));
    }
};

// Reads the property by name, so it works for any item type. An item without a text property gives
// an empty string, not an error.
QString shownText(QQuickItem* item) {
    return item->property("text").toString();
}

// Walks depth first, the item itself before its children, and appends to out without clearing it.
// It follows the visual tree, not QObject ownership, and takes hidden items too, so callers filter
// for themselves.
void collectReelItems(QQuickItem* item, QList<QQuickItem*>& out) {
    out << item;
    for (QQuickItem* child : item->childItems())
        collectReelItems(child, out);
}

} // namespace

TEST_F(ReelScreens, AVideoPageShowsTheCardTheDockAndTheCreatorByTheirKeys) {
    auto ui = show({screenReel(QStringLiteral("v"))});
    // The search takes part of a key, so one call counts all the dock's buttons. Six are expected:
    // like, comments, gift, repost, share and more.
    ui->waitUntil([&] { return ui->findAll(QStringLiteral("dock-")).size() >= 6; });
    for (const char* key :
         {"reel-card", "next-card", "action-dock", "dock-like", "dock-comments", "dock-gift",
          "dock-repost", "dock-share", "dock-more", "creator-chip", "reel-follow"})
        EXPECT_TRUE(ui->find(QString::fromLatin1(key))->isVisible()) << key;
    // The accessible name tells the state of the button: "like" while the reel is not liked,
    // "unlike" after the tap below.
    EXPECT_EQ(kit::accessibleName(ui->find(QStringLiteral("dock-like"))),
              reels_support::english().like());
    // The reel is neither sensitive nor made of photos, so the veil and the counter exist as items
    // but stay hidden.
    EXPECT_FALSE(ui->find(QStringLiteral("reel-veil"))->isVisible());
    EXPECT_FALSE(ui->find(QStringLiteral("photo-counter"))->isVisible());

    // A tap on the dock's like sends the like and the count follows the record.
    ui->click(ui->find(QStringLiteral("dock-like")));
    ui->waitUntil([&] { return viewer->pageAt(0)->reel().liked; });
    EXPECT_EQ(kit::accessibleName(ui->find(QStringLiteral("dock-like"))),
              reels_support::english().unlike());
}

// A single tap pauses only after the wait for a possible second tap has run out. The test
// therefore moves the clock past that wait after each tap, and only then looks at the paused
// state.
TEST_F(ReelScreens, ATapOnTheCardsOwnControlsDoesNotAlsoPauseTheReel) {
    // A small but valid WebVTT file with one cue, which the captions need before their toggle has
    // something to switch.
    proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/reels/v/captions"),
                 kit::ProxyAnswer{200, "WEBVTT\n\n00:00.000 --> 00:02.000\nHello\n", {}});
    Reel reel = screenReel(QStringLiteral("v"));
    reel.captionsReady = true;
    auto ui = show({reel});
    ReelPage* page = viewer->pageAt(0);
    // The taps below need the video and the captions toggle on screen; before the captions are in,
    // there is no toggle to hit.
    ui->waitUntil([&] { return page->showVideo() && page->showCaptionsToggle(); });
    // Each control does its own work; the reel keeps playing once the double-tap wait is over.
    QStringList authors;
    // The page's own context is changed after the viewer was built. The lambda writes to a local
    // list, so it must not be called after this test ends.
    page->context().openProfile = [&](const QString& handle) { authors << handle; };
    // The handle is reached as the creator chip's first child, so the order of the chip's children
    // matters to this test.
    QQuickItem* handle = ui->find(QStringLiteral("creator-chip"))->childItems().value(0);
    for (QQuickItem* control : {ui->find(QStringLiteral("captions-toggle")),
                                ui->find(QStringLiteral("reel-follow")), handle}) {
        SCOPED_TRACE(control->objectName().toStdString());
        ui->click(control);
        // One millisecond past the interval. Checked at once, the reel would still be playing even
        // if the tap had also reached the card, because the pause would be waiting.
        clock.advance(page->context().doubleTapInterval + 1ms);
        EXPECT_FALSE(page->paused());
    }
    // These three checks prove that each tap landed on its control. Without them, taps that hit
    // nothing would also leave the reel playing.
    EXPECT_EQ(authors, QStringList{QStringLiteral("bob")});
    EXPECT_TRUE(page->captionsOn());
    EXPECT_TRUE(page->reel().following);
    // The switch is one instance for the whole process, and the tap above turned it on. It is
    // turned off again so that later tests in the same run do not begin with captions.
    CaptionsSwitch::instance().setOn(false);
    // A tap anywhere else on the card pauses.
    ui->click(ui->find(QStringLiteral("reel-card")));
    clock.advance(page->context().doubleTapInterval + 1ms);
    EXPECT_TRUE(page->paused());
}

TEST_F(ReelScreens, RightToLeftTheCreatorAndTheCategoryStartAtTheCardsRightEdge) {
    // The viewer is built by hand here, as show() would load its QML directly, with no mirrored
    // parent around it.
    list.reset({screenReel(QStringLiteral("v"))});
    ReelPageContext c(*api, reels_support::english(), clock, clock, reports,
                      QStringLiteral("foryou"));
    viewer =
        std::make_unique<ReelsViewer>(c, &list, 0, 0.0, ReelsViewer::LoadMore{}, players.factory());
    // The app's root mirrors the layout for right-to-left languages; this stands in for it.
    kit::TempDir dir;
    // childrenInherit carries the mirroring down into the viewer; enabled alone would affect only
    // the outer item. The model is passed on from the root, whose required property the harness
    // fills.
    dir.write(QStringLiteral("Mirrored.qml"),
              "import QtQuick\nimport \"qrc:/varnok/discover\"\n"
              "Item {\n  id: root\n  required property QtObject model\n"
              "  LayoutMirroring.enabled: true\n  LayoutMirroring.childrenInherit: true\n"
              "  ReelsViewer { anchors.fill: parent; model: root.model }\n}\n");
    kit::QmlHarness ui(
        kit::QmlSource::file(dir.path(QStringLiteral("Mirrored.qml"))),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(viewer.get())}},
        QSize(420, 760));
    QQuickItem* card = ui.find(QStringLiteral("reel-card"));
    QQuickItem* chip = ui.find(QStringLiteral("creator-chip"));
    // Edges are compared in scene coordinates, because the items have different parents. For an
    // item 100 wide that starts at scene x 300 this gives 400.
    const auto rightOf = [](QQuickItem* item) {
        return item->mapToScene(QPointF(item->width(), 0)).x();
    };
    const auto leftOf = [](QQuickItem* item) { return item->mapToScene(QPointF()).x(); };
    // The handle comes first, at the right, the follow button after it, to its left.
    QQuickItem* handle = chip->childItems().value(0);
    QQuickItem* follow = ui.find(QStringLiteral("reel-follow"));
    // The handle ends 16 pixels inside the card's right edge, with one pixel allowed for rounding.
    // If the card ended at 420, the handle would have to end between 403 and 405.
    EXPECT_NEAR(rightOf(handle), rightOf(card) - 16, 1);
    // Strictly less, so the button may neither overlap the handle nor touch it.
    EXPECT_LT(rightOf(follow), leftOf(handle));
    QQuickItem* category = nullptr;
    // The category label is found among the chip's siblings by its translated text. The reel
    // carries the key "travel"; the screen shows the catalogue's word for it.
    for (QQuickItem* item : chip->parentItem()->childItems())
        if (item->property("text").toString() == reels_support::english().catTravel())
            category = item;
    ASSERT_NE(category, nullptr);
    // The catalogue's label follows the layout, whatever the language of its text.
    EXPECT_NEAR(rightOf(category), rightOf(card) - 16, 1);
    // The position alone does not settle this: a text item as wide as its row has the same right
    // edge however its text is aligned. Under mirroring Qt leaves horizontalAlignment as it was
    // set and reports the outcome in the effective property.
    EXPECT_EQ(category->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
}

TEST_F(ReelScreens, APhotoPageCountsItsPhotosAndAVeiledPageOpensOnShow) {
    Reel photos = screenReel(QStringLiteral("p"));
    // With no video address and a list of photo addresses, the reel is shown as a photo page.
    photos.videoUrl.clear();
    // Real pictures from the test's own server: a refused address would warn in the page
    // whenever the refusal comes before the test's end.
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(Qt::darkCyan);
    QByteArray png;
    // The buffer writes into png, so the picture is encoded in memory and no file is needed.
    QBuffer sink(&png);
    sink.open(QIODevice::WriteOnly);
    tile.save(&sink, "PNG");
    // One answer serves all five photos, since each of their paths starts with /p/. The content
    // type is sent along to mark the bytes as a picture.
    proxy.answer(kit::RecordingProxy::targetStartsWith("/p/"),
                 kit::ProxyAnswer{200, png, {{"Content-Type", "image/png"}}});
    for (int i = 0; i < 5; ++i)
        photos.photoUrls << proxy.url() + QStringLiteral("/p/%1.png").arg(i);
    Reel veiled = screenReel(QStringLiteral("s"));
    veiled.sensitive = true;
    {
        auto ui = show({photos});
        ReelPage* page = viewer->pageAt(0);
        // The index counts from zero and the counter from one, so index 1 of five photos reads "2
        // of 5".
        page->setPhotoIndex(1);
        ui->waitUntil(
            [&] { return shownText(ui->find(QStringLiteral("photo-counter"))) == "2 of 5"; });
        EXPECT_TRUE(ui->find(QStringLiteral("photo-dots"))->isVisible());
        // The harness goes first, because its QML still points at the viewer. Left to the end of
        // the block, it would outlive the viewer reset on the next line.
        ui.reset();
        viewer.reset();
    }
    auto ui = show({veiled});
    EXPECT_TRUE(ui->find(QStringLiteral("reel-veil"))->isVisible());
    // No player may exist while the veil is up, so nothing of the reel has started behind it. The
    // factory is shared by both halves of the test, so this covers the photo page as well.
    EXPECT_TRUE(players.made.empty());
    ui->click(ui->find(QStringLiteral("reel-veil-show")));
    ui->waitUntil([&] { return !ui->find(QStringLiteral("reel-veil"))->isVisible(); });
    // Lifting the veil is what creates the player and starts it, with no further tap.
    ui->waitUntil([&] { return !players.made.empty() && players.made[0]->playing(); });
}

// The markup names an image on a local server. Text read as rich text would try to load that
// image, and the server would count the connection.
TEST_F(ReelScreens, OutsideTextIsShownAsPlainTextAndFetchesNothing) {
    QTcpServer trap;
    // No port is given, so the system picks a free one, which is then written into the markup
    // below.
    ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&trap, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* s = trap.nextPendingConnection()) {
            ++connections;
            s->deleteLater();
        }
    });
    const QString hostile =
        QStringLiteral("<b>x</b><img src='http://127.0.0.1:%1/x'>").arg(trap.serverPort());
    Reel r = screenReel(QStringLiteral("v"));
    // The same text goes into all three fields that come from outside, so each of them has to be
    // shown as plain text. A category the catalogue does not know is shown as it came.
    r.caption = hostile;
    r.author.handle = hostile;
    r.category = hostile;
    auto ui = show({r});
    ui->waitUntil([&] { return ui->findAll(QStringLiteral("creator-chip")).size() == 1; });
    int shown = 0;
    QList<QQuickItem*> items;
    collectReelItems(ui->window()->contentItem(), items);
    for (QQuickItem* item : items) {
        // Only items with a textFormat property draw text in a chosen format. The test looks for
        // the markup inside the text rather than for equality, so that a label which adds
        // something around it still counts.
        if (!item->property("textFormat").isValid() || !shownText(item).contains(hostile))
            continue;
        ++shown;
        EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText));
    }
    // The count keeps the loop from passing for nothing: if no item showed the text, no format
    // would have been checked.
    EXPECT_EQ(shown, 3); // the caption, the handle and the category
    // A fetch would arrive through the event loop or after a timer, so both get a chance to run
    // before the connections are counted.
    kit::spin();
    clock.advance(100ms);
    EXPECT_EQ(connections, 0);
}

// One tab is led through its states in turn: the first load fails, a tap on the failure loads
// again, and a switch of feed ends in an empty list.
TEST_F(ReelScreens, TheReelsTabShowsLoadingFailedEmptyAndTheFeedAndSwitchesFeeds) {
    kit::RecordingProxy back;
    back.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{500, R"({"error":"x"})", {}});
    // Two proxies in a row: front forwards to back and holds each answer for 200 ms. The delay
    // keeps the loading state up long enough to be seen, while the answers themselves are changed
    // on back.
    kit::RecordingProxy front(back.port());
    front.delay(kit::RecordingProxy::any(), 200ms);
    auto tabClient = reels_support::client(front.url());
    ReelPageContext c(*tabClient, reels_support::english(), clock, clock, reports, QString());
    // Declared before the harness, so that it is destroyed after the QML that points at it. The
    // harnesses below follow the same order with their models.
    ReelsTab tab(c, QStringLiteral("en"), players.factory());
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelsTab.qml")),
                       QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&tab)}},
                       QSize(420, 760));
    tab.start();
    // Checked without waiting: the spinner must be there as soon as start() returns, while the
    // answer is still held.
    EXPECT_TRUE(ui.find(QStringLiteral("reels-spinner"))->isVisible());
    EXPECT_TRUE(ui.find(QStringLiteral("feed-switch"))->isVisible());
    ui.waitUntil([&] { return ui.find(QStringLiteral("reels-failed"))->isVisible(); });
    EXPECT_FALSE(ui.find(QStringLiteral("reels-spinner"))->isVisible());

    // The answer is replaced only after the failure was seen, so it is the tap that brings the
    // feed. The match includes the query, so the order of offset and tab in the address matters. A
    // null next_offset says there is no further page.
    back.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/feed?offset=0&tab=foryou"),
                kit::ProxyAnswer{200,
                                 R"({"reels":[{"id":"a","author":{"handle":"bob"},)"
                                 R"("video_url":"http://127.0.0.1:9/a.mp4"}],"next_offset":null})",
                                 {}});
    back.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/feed?offset=0&tab=following"),
                kit::ProxyAnswer{200, R"({"reels":[],"next_offset":null})", {}});
    ui.click(ui.find(QStringLiteral("reels-failed")));
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("reel-card")).size() == 1; });
    EXPECT_TRUE(ui.find(QStringLiteral("action-dock"))->isVisible());

    ui.click(ui.find(QStringLiteral("feed-following")));
    ui.waitUntil([&] { return ui.find(QStringLiteral("reels-empty"))->isVisible(); });
    EXPECT_EQ(shownText(ui.find(QStringLiteral("reels-empty"))),
              reels_support::english().followingEmpty());
    // The first feed's cards must be gone, not merely covered by the empty text.
    EXPECT_TRUE(ui.findAll(QStringLiteral("reel-card")).isEmpty());
    // Shows that the switch asked the server for the other feed, and that nothing follows the
    // tab's name in the address.
    EXPECT_TRUE(front.requests().last().target.endsWith("tab=following"));
}

// The tab is never started here: the header's buttons have to work without a loaded feed.
TEST_F(ReelScreens, TheReelsHeaderLeadsToTheLivesSearchAndCreating) {
    kit::RecordingProxy back;
    back.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, R"({"reels":[]})", {}});
    auto tabClient = reels_support::client(back.url());
    ReelPageContext c(*tabClient, reels_support::english(), clock, clock, reports, QString());
    ReelsTab tab(c, QStringLiteral("en"), players.factory());
    QStringList led;
    // The routes are given by position: lives, search, create. Each writes its own word, so two
    // swapped routes would change the order compared below.
    tab.setHeaderRoutes({[&] { led << QStringLiteral("live"); },
                         [&] { led << QStringLiteral("search"); },
                         [&] { led << QStringLiteral("create"); }});
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelsTab.qml")),
                       QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&tab)}},
                       QSize(420, 760));
    const auto& t = reels_support::english();
    for (const char* key : {"reels-live", "reels-search", "reels-upload"})
        ui.click(ui.find(QString::fromLatin1(key)));
    EXPECT_EQ(led, (QStringList{"live", "search", "create"}));
    EXPECT_EQ(ui.find(QStringLiteral("reels-live"))->property("tip").toString(), t.liveNow());
    EXPECT_EQ(ui.find(QStringLiteral("reels-search"))->property("tip").toString(), t.search());
    EXPECT_EQ(ui.find(QStringLiteral("reels-upload"))->property("tip").toString(), t.upload());
    // Start to end: the lives before the feed switch, search and upload after it.
    const auto xOf = [&](const char* key) {
        QQuickItem* item = ui.find(QString::fromLatin1(key));
        return item->mapToScene(QPointF(0, 0)).x();
    };
    EXPECT_LT(xOf("reels-live"), xOf("feed-switch"));
    EXPECT_LT(xOf("feed-switch"), xOf("reels-search"));
    EXPECT_LT(xOf("reels-search"), xOf("reels-upload"));
}

TEST_F(ReelScreens, TheSearchPageShowsTheEntryTheFeedAndTheResultsByTheirKeys) {
    kit::RecordingProxy back;
    back.answer(kit::RecordingProxy::any(), kit::ProxyAnswer{200, "{}", {}});
    back.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me"),
                kit::ProxyAnswer{200, R"({"can_post":true})", {}});
    back.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/feed"),
                kit::ProxyAnswer{200, R"({"reels":[{"id":"n1","author":{"handle":"ann"}}]})", {}});
    // The ampersand closes the query's value: "bo" is matched, but a longer word such as "bob"
    // would fall to the catch-all answer.
    back.answer(
        kit::RecordingProxy::targetStartsWith("/discover/v1/search?q=bo&"),
        kit::ProxyAnswer{200, R"({"profiles":[{"handle":"bob","display_name":"Bob"}]})", {}});
    back.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/search?q=zz&"),
                kit::ProxyAnswer{200, R"({"profiles":[]})", {}});
    auto tabClient = reels_support::client(back.url());
    ReelPageContext c(*tabClient, reels_support::english(), clock, clock, reports, QString());
    QStringList profiles;
    DiscoverTab::Routes routes;
    // Only this route is set, as opening a profile is the only way out of the page that the test
    // takes.
    routes.openProfile = [&](const QString& handle) { profiles << handle; };
    DiscoverTab tab(c, QStringLiteral("en"), routes);
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/DiscoverSearchPage.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&tab)}},
        QSize(420, 760));
    tab.start();
    ui.waitUntil([&] { return ui.find(QStringLiteral("discover-account"))->isVisible(); });
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("reel-tile-n1")).size() == 1; });
    EXPECT_TRUE(ui.find(QStringLiteral("discover-feed"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("discover-under16"))->isVisible());
    EXPECT_TRUE(ui.find(QStringLiteral("discover-chip-music"))->isVisible());
    EXPECT_TRUE(ui.find(QStringLiteral("upload-button"))->isVisible());

    ui.type(ui.find(QStringLiteral("discover-field")), QStringLiteral("bo"));
    // The typed text reaches the model at once; only the search waits.
    EXPECT_EQ(tab.searchText(), QStringLiteral("bo"));
    // The search is sent once the text has rested for the debounce time, which is measured on the
    // manual clock. Without this step the results would never come.
    clock.advance(DiscoverTab::kDebounce);
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("result-person-bob")).size() == 1; });
    EXPECT_TRUE(ui.find(QStringLiteral("discover-results"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("discover-feed"))->isVisible());
    ui.click(ui.find(QStringLiteral("result-person-bob")));
    EXPECT_EQ(profiles, QStringList{"bob"});

    // This time the text is set on the model, without the field, and it takes the place of the
    // first search.
    tab.setSearchText(QStringLiteral("zz"));
    clock.advance(DiscoverTab::kDebounce);
    ui.waitUntil([&] { return ui.find(QStringLiteral("discover-no-results"))->isVisible(); });
    EXPECT_EQ(shownText(ui.find(QStringLiteral("discover-no-results"))),
              reels_support::english().noResults());

    // The same account now may not post. The refresh asks again, and the account part gives way to
    // the notice.
    back.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me"),
                kit::ProxyAnswer{200, R"({"can_post":false})", {}});
    kit::await(tab.refresh());
    ui.waitUntil([&] { return ui.find(QStringLiteral("discover-under16"))->isVisible(); });
    EXPECT_FALSE(ui.find(QStringLiteral("discover-account"))->isVisible());

    // A pull down past the top refreshes; the indicator stays until the feed page has come.
    back.delay(kit::RecordingProxy::targetStartsWith("/discover/v1/feed"), 400ms);
    QQuickWindow* window = qobject_cast<QQuickItem*>(ui.root())->window();
    QPoint at(210, 300);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    // Many small moves make a drag; a single jump might not be taken as one. Sixteen steps of 20
    // pixels lead from y 300 to y 620, still inside the window's 760.
    for (int i = 0; i < 16; ++i) {
        at.ry() += 20;
        QTest::mouseMove(window, at, 16);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, at, 16);
    ui.waitUntil([&] { return tab.refreshing(); });
    EXPECT_TRUE(ui.find(QStringLiteral("pull-indicator"))->isVisible());
    ui.waitUntil([&] { return !tab.refreshing(); });
    EXPECT_FALSE(ui.find(QStringLiteral("pull-indicator"))->isVisible());
}

TEST_F(ReelScreens, ReelsFullScreenStartsAtTheTappedReelAndItsBarLeadsBack) {
    ReelPageContext c(*api, reels_support::english(), clock, clock, reports,
                      QStringLiteral("search"));
    // Index 1 of the three reels is "b", and the page carries the reel's id as its key. The
    // fixture's own list and viewer are not used.
    ReelsScreen screen(c, ReelList::wrap({screenReel("a"), screenReel("b"), screenReel("c")}), 1,
                       players.factory());
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelsScreen.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&screen)}},
        QSize(420, 760));
    EXPECT_EQ(screen.viewer()->current(), 1);
    ui.waitUntil([&] { return ui.find(QStringLiteral("b"))->isVisible(); });
    EXPECT_EQ(screen.backText(), reels_support::english().back());
    // The signal is declared in QML, so there is no C++ member to point at and the spy takes it by
    // its text. It must be listening before the click.
    QSignalSpy backs(ui.root(), SIGNAL(back()));
    ui.click(ui.find(QStringLiteral("page-back")));
    EXPECT_EQ(backs.size(), 1);
}

TEST_F(ReelScreens, AnInfoDialogShowsItsTextAndClosesOnOk) {
    ReelSheetHost host;
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelSheetLayer.qml")),
        QVariantMap{{QStringLiteral("host"), QVariant::fromValue<QObject*>(&host)}},
        QSize(420, 760));
    // The dialog model is a local that the host is given by pointer, so the showing has to be
    // awaited before the test returns.
    InfoDialogModel why(QStringLiteral("Why you see this"),
                        QStringLiteral("<b>x</b> You follow @bob."), QStringLiteral("OK"));
    // The task stays open while the dialog is up and ends when it closes. Meanwhile waitUntil runs
    // the event loop that puts the dialog on screen.
    auto showing = host.show(QStringLiteral("infoDialog"), &why);
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("info-dialog-ok")).size() == 1; });
    // Starts as false, so a dialog that never shows the text fails just like one that shows it as
    // markup.
    bool plain = false;
    QList<QQuickItem*> items;
    collectReelItems(ui.find(QStringLiteral("info-dialog")), items);
    for (QQuickItem* item : items)
        if (item->property("text").toString() == why.text())
            plain = item->property("textFormat").toInt() == Qt::PlainText;
    EXPECT_TRUE(plain);
    ui.click(ui.find(QStringLiteral("info-dialog-ok")));
    kit::await(std::move(showing));
    EXPECT_TRUE(why.isClosed());
    EXPECT_EQ(host.depth(), 0);
}

TEST_F(ReelScreens, TheShareSheetAndMoreMenuShowTheirRowsAndATapCarriesTheWordOut) {
    ReelSheetHost host;
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelSheetLayer.qml")),
        QVariantMap{{QStringLiteral("host"), QVariant::fromValue<QObject*>(&host)}},
        QSize(420, 760));
    ReelPageContext c(*api, reels_support::english(), clock, clock, reports,
                      QStringLiteral("foryou"));
    // The share and more actions open their sheets through the context, so the host must be in it
    // before the page is made.
    c.sheets = &host;
    Reel reel = screenReel(QStringLiteral("s"));
    reel.caption = QStringLiteral("<b>x</b>");
    ReelPage page(c, std::make_shared<SharedReel>(reel));

    // Without the shell's chat there is no chat row.
    auto sharing = shareReel(&page);
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("share-sheet")).isEmpty(); });
    for (const char* key : {"share-repost", "share-external", "share-link", "share-save",
                            "share-not_interested", "share-why", "share-report"})
        EXPECT_TRUE(ui.find(QString::fromLatin1(key))->isVisible()) << key;
    // The chat row is present but hidden, whereas the pin entry of the more menu further down must
    // not exist at all.
    EXPECT_FALSE(ui.find(QStringLiteral("share-chats"))->isVisible());
    ui.click(ui.find(QStringLiteral("share-why")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("why-dialog")).isEmpty(); });
    ui.click(ui.find(QStringLiteral("info-dialog-ok")));
    kit::await(std::move(sharing));
    // Neither the sheet nor the dialog may be left on the host, or the more menu would open on top
    // of it.
    EXPECT_EQ(host.depth(), 0);

    auto more = moreOnReel(&page);
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("more-why")).isEmpty(); });
    for (const char* key : {"more-link", "more-saved", "more-not_interested", "more-why",
                            "more-rules", "more-report"})
        EXPECT_TRUE(ui.find(QString::fromLatin1(key))->isVisible()) << key;
    EXPECT_TRUE(ui.findAll(QStringLiteral("more-pin")).isEmpty());
    // The menu is closed through its model, with no row chosen. The awaited task then ends before
    // the page and the host it uses go away.
    qobject_cast<SheetModel*>(host.model())->dismiss();
    kit::await(std::move(more));
}

TEST_F(ReelScreens, TheLibraryShowsItsBoxesWithSubtitlesAndThumbnails) {
    proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me/saved"),
                 kit::ProxyAnswer{200,
                                  R"({"reels":[{"id":"a","author":{"handle":"bob"}}],)"
                                  R"("next_offset":null})",
                                  {}});
    proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me/shelves"),
                 kit::ProxyAnswer{200, R"({"shelves":[]})", {}});
    // The liked list fails on purpose, to show that one failed box does not take the library down.
    proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/me/liked"),
                 kit::ProxyAnswer{500, R"({"error":"x"})", {}});
    ProfilesEnv env;
    env.discover = api.get();
    LibraryScreen library(env, QStringLiteral("alice"), {});
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/LibraryScreen.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&library)}},
        QSize(420, 760));
    ui.waitUntil([&] {
        // The count comes from the answer's single entry, so this text also tells that the saved
        // list has arrived.
        return shownText(ui.find(QStringLiteral("library-subtitle-saved"))) ==
               QStringLiteral("1 reel · Only you");
    });
    for (const char* key : {"library-saved", "library-reposts", "library-liked", "library-private",
                            "library-thumb-saved-0"})
        EXPECT_TRUE(ui.find(QString::fromLatin1(key))->isVisible()) << key;
    // With no list there is no number to show, so only the words about who can see the box remain.
    EXPECT_EQ(shownText(ui.find(QStringLiteral("library-subtitle-liked"))),
              QStringLiteral("Only you"));
}

TEST_F(ReelScreens, TheActivityShowsItsRowsOrItsEmptyOrFailedText) {
    struct Case {
        const char* name;
        kit::ProxyAnswer answer;
        // The key of the item that must become visible for this answer. "notice-4" is the row of
        // the notification with id 4.
        const char* shows;
    };
    const std::vector<Case> cases{
        {"full",
         {200,
          R"({"unseen":0,"notifications":[{"id":4,"kind":"follower","seen":true,)"
          R"("actor":{"handle":"<b>x</b>"}},{"id":3,"kind":"reel_approved","seen":true}]})",
          {}},
         "notice-4"},
        {"empty", {200, R"({"unseen":0,"notifications":[]})", {}}, "activity-empty"},
        {"failed", {500, R"({"error":"x"})", {}}, "activity-failed"},
    };
    for (const Case& c : cases) {
        proxy.answer(kit::RecordingProxy::targetStartsWith("/discover/v1/notifications"), c.answer);
        // Static, so the texts are looked up once and outlive every screen, which holds only raw
        // pointers to them.
        static const auto shell = lookupShellL10n(Locale(QStringLiteral("en")));
        static const auto chat = lookupChatL10n(Locale(QStringLiteral("en")));
        ActivityScreen::Inputs in;
        in.client = api.get();
        in.clock = &clock;
        in.texts = &reels_support::english();
        in.shell = shell.get();
        in.chat = chat.get();
        ActivityScreen screen(std::move(in));
        kit::QmlHarness ui(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ActivityScreen.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&screen)}},
            QSize(420, 760));
        // findAll is used because the item may not exist before the answer is in; an empty result
        // just means waiting on.
        ui.waitUntil([&] {
            const QList<QQuickItem*> found = ui.findAll(QString::fromLatin1(c.shows));
            return !found.isEmpty() && found.first()->isVisible();
        });
        // The list may be visible only in the "full" case; the empty and failed texts stand in its
        // place. The case's name is printed on failure, as all three share this line.
        EXPECT_EQ(ui.find(QStringLiteral("activity-list"))->isVisible(),
                  QLatin1String(c.name) == QLatin1String("full"))
            << c.name;
    }
}
