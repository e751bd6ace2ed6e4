// The reels roads over the real local server in demo mode, with the sheets, the library and the
// activity list on screen: Bob shares one of Alice's reels by its link, to a chat and to other
// apps, and Alice downloads her own; what Bob saves, likes and reposts shows in his library
// beside Alice's seeded one; Bob's like reaches Alice's activity, which marks it seen, opens the
// reel on a tap and pages through older notices. A download address of a local file and a reel
// that cannot be read are refused and said.
#include "discover/activity/activity_screen.h"
#include "discover/activity/open_reels_target.h"
#include "discover/discover_api.h"
#include "discover/library/library_screen.h"
#include "discover/reel_actions/reel_actions.h"
#include "discover/reels_qml.h"
#include "discover/ui/reel_sheets.h"
#include "discover/view_reports.h"
#include "discover/viewer/reel_page.h"
#include "fake_chat_screen_engine.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/fake_share_sheet.h"
#include "kit/manual_clock.h"
#include "kit/qml_harness.h"
#include "kit/recording_proxy.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "media/video_player.h"
#include "notices/reels_notices.h"
#include "platform/json.h"
#include "profiles_public/profiles_env.h"
#include "profiles_public/profiles_qml.h"
#include "reels_road.h"
#include "reels_support.h"
#include "shell/share_chat_picker.h"
#include "shell/share_targets.h"
#include "theme/theme_types.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using reels_e2e::ReelsRoad;

namespace {

struct Fetched {
    int status = 0;
    QByteArray disposition;
    QByteArray body;
};

// A plain GET without any token, as the browser opens a download.
Fetched fetch(const QUrl& url) {
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->rawHeader("Content-Disposition"), reply->readAll()};
    reply->deleteLater();
    return out;
}

TEST_F(ReelsRoad, BobSharesAlicesReelByLinkToAChatAndOutsideAndAliceDownloadsHerOwn) {
    auto bob = demoClient(QStringLiteral("bob"));
    auto alice = demoClient(QStringLiteral("alice"));
    const Reel reel = inFeed(*bob, QStringLiteral("First light"));
    ASSERT_FALSE(reel.id.isEmpty());
    const int64_t sharesBefore = reel.shares;

    // The shell's chat, with one chat to share into and the picker behind its search tile.
    FakeChatScreenEngine engine(QStringLiteral("me"), clock);
    engine.addThread(fakeDirect(QStringLiteral("c1"), QStringLiteral("me"), QStringLiteral("ann")));
    ShareTargets targets(engine);
    int owner = 0;
    shareTargetsHook().install(&owner, &targets);
    shareToChatHook().install(&owner, [this, &targets](QString text) -> QCoro::Task<bool> {
        co_return co_await pickChatAndShare(sheets, targets, reels_support::english(), text);
    });
    kit::RecordingShareSheet systemSheet;

    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelSheetLayer.qml")),
        QVariantMap{{QStringLiteral("host"), QVariant::fromValue<QObject*>(&sheets)}},
        QSize(420, 760));
    auto ctx = contextOf(*bob);
    ReelPage page(*ctx, std::make_shared<SharedReel>(reel));
    const DiscoverL10n& t = reels_support::english();

    // The link: the server's address of the reel on the clipboard; the shares shown stay.
    choose(ui, shareReel(&page), QStringLiteral("share-link"));
    ASSERT_EQ(copied.size(), 1);
    const QString link = copied.first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^https://[^/]+/r/alice\\?reel=") +
                                   QRegularExpression::escape(reel.id) + QStringLiteral("$"))
                    .match(link)
                    .hasMatch())
        << link.toStdString();
    EXPECT_EQ(said, QStringList{t.reelLinkCopied()});
    EXPECT_EQ(page.reel().shares, sharesBefore);
    // Alice does not let others download: Bob's sheet has no download row.
    auto peeking = shareReel(&page);
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("share-why")).isEmpty(); });
    EXPECT_TRUE(ui.findAll(QStringLiteral("share-download")).isEmpty());
    qobject_cast<SheetModel*>(sheets.model())->dismiss();
    kit::await(std::move(peeking));

    // A listed chat, then the same chat through the picker: the share text in the chat, said
    // as sent, one more share shown each time.
    const QString text = QStringLiteral("@alice on Varnok: ") + link;
    said.clear();
    choose(ui, shareReel(&page), QStringLiteral("share-to-c1"));
    EXPECT_EQ(engine.calls.count(QStringLiteral("send c1 ") + text), 1);
    EXPECT_EQ(page.reel().shares, sharesBefore + 1);
    auto picking = shareReel(&page);
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("share-chat-search")).isEmpty(); });
    ui.click(ui.find(QStringLiteral("share-chat-search")));
    choose(ui, std::move(picking), QStringLiteral("picker-chat-c1"));
    EXPECT_EQ(engine.calls.count(QStringLiteral("send c1 ") + text), 2);
    EXPECT_EQ(said, (QStringList{t.sentToChat(), t.sentToChat()}));
    EXPECT_EQ(page.reel().shares, sharesBefore + 2);

    // Other apps get the same text.
    choose(ui, shareReel(&page), QStringLiteral("share-external"));
    EXPECT_EQ(systemSheet.texts, QStringList{text});
    EXPECT_EQ(page.reel().shares, sharesBefore + 3);
    // The server counted every share it was asked for, the link's too.
    QStringList shares;
    for (const char* to : {"external", "chat", "chat", "external"})
        shares << QStringLiteral("/discover/v1/reels/%1/share {\"to\":\"%2\"}")
                      .arg(reel.id, QString::fromLatin1(to));
    EXPECT_EQ(asked("POST", "/discover/v1/reels/" + reel.id.toUtf8() + "/share"), shares);
    EXPECT_EQ(kit::await(bob->reel(reel.id)).shares, sharesBefore + 4);

    // Alice downloads her own reel from the more menu: the browser gets the download address,
    // which saves the clip without a token.
    auto aliceCtx = contextOf(*alice);
    ReelPage own(*aliceCtx, std::make_shared<SharedReel>(kit::await(alice->reel(reel.id))));
    ASSERT_TRUE(own.reel().canDownload);
    choose(ui, moreOnReel(&own), QStringLiteral("more-download"));
    ASSERT_EQ(opened.size(), 1);
    const Fetched clip = fetch(opened.first());
    EXPECT_EQ(clip.status, 200);
    EXPECT_EQ(clip.disposition, "attachment; filename=\"varnok-" + reel.id.toLatin1() + ".mp4\"");
    EXPECT_EQ(clip.body.mid(4, 4), "ftyp");
    // An address of a local file is never opened, and the user is told.
    proxy->answer(kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/reels/" +
                                                                  reel.id.toUtf8() + "/download"),
                  kit::ProxyAnswer{200, R"({"url":"file:///etc/passwd"})", {}});
    said.clear();
    choose(ui, moreOnReel(&own), QStringLiteral("more-download"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(said, QStringList{t.downloadFailed()});

    shareToChatHook().clearIfHeldBy(&owner);
    shareTargetsHook().clearIfHeldBy(&owner);
}

TEST_F(ReelsRoad, WhatBobSavesLikesAndRepostsShowsInHisLibraryBesideAlicesSeededOne) {
    auto bob = demoClient(QStringLiteral("bob"));
    const Reel reel = inFeed(*bob, QStringLiteral("Coffee art"));
    ASSERT_FALSE(reel.id.isEmpty());
    ASSERT_FALSE(reel.liked) << "the seed leaves it for Bob to like";

    kit::QmlHarness sheetsUi(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ReelSheetLayer.qml")),
        QVariantMap{{QStringLiteral("host"), QVariant::fromValue<QObject*>(&sheets)}},
        QSize(420, 760));
    auto ctx = contextOf(*bob);
    ReelPage page(*ctx, std::make_shared<SharedReel>(reel));
    choose(sheetsUi, shareReel(&page), QStringLiteral("share-save"));
    kit::await(page.toggleLike());
    kit::await(actOnReel(&page, QStringLiteral("repost")));
    EXPECT_TRUE(page.reel().saved);
    EXPECT_TRUE(page.reel().liked);
    EXPECT_TRUE(page.reel().reposted);
    EXPECT_EQ(said, QStringList{reels_support::english().reposted()});

    struct Box {
        const char* box;
        int count;
    };
    const auto showLibrary = [this](DiscoverApi& client, const char* handle,
                                    const std::vector<Box>& want) {
        ProfilesEnv env;
        env.discover = &client;
        LibraryScreen library(env, QString::fromLatin1(handle), {});
        kit::QmlHarness ui(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/LibraryScreen.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&library)}},
            QSize(420, 760));
        ui.waitUntil(
            [&] {
                for (const Box& b : want)
                    if (!library.peek(QString::fromLatin1(b.box)))
                        return false;
                return true;
            },
            20s);
        for (const Box& b : want) {
            const QString box = QString::fromLatin1(b.box);
            SCOPED_TRACE(std::string(handle) + " " + b.box);
            EXPECT_EQ(library.peek(box)->count, b.count);
            QQuickItem* subtitle = ui.find(QStringLiteral("library-subtitle-") + box);
            EXPECT_EQ(subtitle->property("text").toString(), library.subtitle(box));
            EXPECT_TRUE(subtitle->property("text").toString().startsWith(
                reels_support::english().shelfReels(b.count)));
            EXPECT_EQ(ui.findAll(QStringLiteral("library-thumb-") + box + "-").size(),
                      std::min(b.count, 3));
        }
    };
    // Bob's: the reel he saved and reposted, and with it the two Alice's seed has him like.
    showLibrary(*bob, "bob", {{"saved", 1}, {"liked", 3}, {"reposts", 1}});
    const QList<Reel> saved = kit::await(bob->saved()).reels;
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().id, reel.id);
    ASSERT_EQ(kit::await(bob->reposts(QStringLiteral("bob"))).size(), 1);

    // Alice's, as seeded: one of Bob's saved, two liked, one reposted, and her private reels.
    auto alice = demoClient(QStringLiteral("alice"));
    const int privateCount = static_cast<int>(privateReels(kit::await(alice->myReels())).size());
    EXPECT_GE(privateCount, 1);
    showLibrary(*alice, "alice",
                {{"saved", 1}, {"liked", 2}, {"reposts", 1}, {"private", privateCount}});
}

TEST_F(ReelsRoad, BobsLikeReachesAlicesActivityWhichMarksItSeenOpensTheReelAndPages) {
    auto bob = demoClient(QStringLiteral("bob"));
    auto alice = demoClient(QStringLiteral("alice"));
    const Reel reel = inFeed(*bob, QStringLiteral("Coffee art"));
    ASSERT_FALSE(reel.id.isEmpty());
    auto ctx = contextOf(*bob);
    ReelPage page(*ctx, std::make_shared<SharedReel>(reel));
    kit::await(page.toggleLike());
    ASSERT_TRUE(page.reel().liked);

    ReelsActivity counter(*alice, {}, {}, QStringLiteral("0"));
    ActivityScreen::Inputs in = englishActivity(*alice, counter);
    SharedReelPtr openedReel;
    in.open = [&](ReelsTarget target) -> QCoro::Task<void> {
        ReelsTargetScreens screens;
        screens.texts = &reels_support::english();
        screens.say = [this](const QString& text) { said << text; };
        screens.reel = [&openedReel](SharedReelPtr r) -> QCoro::Task<void> {
            openedReel = std::move(r);
            co_return;
        };
        co_await openReelsTarget(screens, *alice, std::move(target), &counter);
    };
    ActivityScreen screen(std::move(in));
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/ActivityScreen.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(&screen)}},
        QSize(420, 760));
    ui.waitUntil([&] { return screen.state() == QLatin1String("list"); }, 20s);

    // Bob's like comes first and, unseen, is reported as seen up to its id.
    ASSERT_FALSE(screen.notices().isEmpty());
    const ReelsNotice like = screen.notices().first();
    EXPECT_EQ(like.kind, "like");
    ASSERT_TRUE(like.actor);
    EXPECT_EQ(like.actor->handle, "bob");
    EXPECT_EQ(like.reelId, std::optional<QString>(reel.id));
    const QString row = QStringLiteral("notice-%1").arg(like.id);
    ui.waitUntil([&] { return !ui.findAll(row).isEmpty(); });
    kit::eventually([&] { return !asked("POST", "/discover/v1/notifications/seen").isEmpty(); });
    EXPECT_EQ(
        asked("POST", "/discover/v1/notifications/seen"),
        QStringList{QStringLiteral("/discover/v1/notifications/seen {\"up_to\":%1}").arg(like.id)});
    const NoticesPage after = kit::await(alice->notifications());
    EXPECT_EQ(after.unseen, 0);
    EXPECT_TRUE(after.notices.first().seen);

    // A tap reads the reel and opens it.
    proxy->clearRequests();
    ui.click(ui.find(row));
    ui.waitUntil([&] { return openedReel != nullptr; }, 20s);
    EXPECT_EQ(openedReel->reel().id, reel.id);
    EXPECT_EQ(asked("GET", "/discover/v1/reels/"),
              QStringList{QStringLiteral("/discover/v1/reels/") + reel.id});
    EXPECT_TRUE(said.isEmpty());
    // Once the reel cannot be read, the tap says so and opens nothing.
    proxy->answer(
        kit::RecordingProxy::methodAndTarget("GET", "/discover/v1/reels/" + reel.id.toUtf8()),
        kit::ProxyAnswer{404, R"({"error":"not_found"})", {}});
    openedReel.reset();
    ui.click(ui.find(row));
    ui.waitUntil([&] { return !said.isEmpty(); }, 20s);
    EXPECT_EQ(said, QStringList{reels_support::english().loadFailed()});
    EXPECT_EQ(openedReel, nullptr);

    // Sixty more: the first page holds 50, the next is asked before the last shown id and
    // brings the rest, and paging then stops.
    const int before = static_cast<int>(screen.notices().size());
    const Json many = {{"handle", "alice"}, {"kind", "follower"}, {"count", 60}, {"actor", "bob"}};
    int status = 0;
    server.dev("POST", "/dev/discover/notices", &many, &status);
    ASSERT_EQ(status, 201);
    proxy->clearRequests();
    screen.refresh();
    ui.waitUntil([&] { return screen.notices().size() >= ActivityScreen::kPage; }, 20s);
    // The list asks for the older page itself once its trailing row comes near.
    kit::await(screen.loadOlder());
    ui.waitUntil([&] { return screen.notices().size() == before + 60; }, 20s);
    const int64_t lastOfFirst = screen.notices().at(ActivityScreen::kPage - 1).id;
    EXPECT_EQ(
        asked("GET", "/discover/v1/notifications"),
        (QStringList{QStringLiteral("/discover/v1/notifications"),
                     QStringLiteral("/discover/v1/notifications?before=%1").arg(lastOfFirst)}));
    EXPECT_FALSE(screen.hasMore());
    kit::await(screen.loadOlder());
    EXPECT_EQ(asked("GET", "/discover/v1/notifications").size(), 2);
}

} // namespace
