// The Discover client against the demo server: Bob's for-you page with Alice's posts and the
// sponsored reel, media addresses that load without a token, captions that read, and a seeded
// clip that plays.
#include "discover/discover_api.h"
#include "discover/media_address.h"
#include "discover/webvtt.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives the Discover client against a demo server that the fixture starts for each test.
// demoClient finds an account in the server's log, opens a session for it and gives the token to a
// DiscoverApi through a token source. One test walks Bob's feed and fetches its media with plain
// requests, the other hands a clip's address to a media player. Waiting is done in nested event
// loops, so replies and player signals still arrive while the test function blocks. The log is
// read for accounts only after server.ok() has been asserted.
DiscoverApi::TokenSource fixed(QString token) {
    return [token]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(token);
    };
}

// The status of a plain GET without any token, as the image loader and the player fetch.
int statusOf(const QUrl& url) {
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is an invalid variant and toInt() gives 0, so a failed
    // connection can't pass for a 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// Tests the condition about every 20 ms while events run, and once more after the time is up, so a
// change in the last turn still counts.
bool spinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

struct DemoFeed : ::testing::Test {
    kit::DevServerProcess server{true};

    std::unique_ptr<DiscoverApi> demoClient(const QString& name) {
        // In a log line "demo account bob: A B" the pattern skips A and captures B, which
        // phoneSession takes.
        const auto m =
            QRegularExpression("demo account " + name + ": \\S+ (\\S+)").match(server.log());
        const Json session = server.phoneSession(m.captured(1));
        return std::make_unique<DiscoverApi>(
            server.url() + "/discover",
            fixed(QString::fromStdString(session.value("access_token", ""))));
    }
};

} // namespace

TEST_F(DemoFeed, BobsForYouPageShowsAlicesPostsAndTheAdAndEveryAddressLoads) {
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    auto bob = demoClient("bob");
    const FeedPage page = kit::await(bob->feed({0, FeedTab::forYou, QStringLiteral("en")}));
    QStringList alices;
    int organic = 0;
    // No organic count can be -1, so a page without an ad fails the check after the loop.
    int sponsoredAfter = -1;
    for (const Reel& r : page.reels) {
        if (r.sponsored) {
            sponsoredAfter = organic;
            ASSERT_TRUE(r.ad);
            EXPECT_EQ(r.ad->button, QStringLiteral("website"));
        } else {
            ++organic;
        }
        if (r.author.handle == QLatin1String("alice"))
            alices << r.caption;
        QStringList addresses = r.photoUrls;
        if (!r.isPhotos())
            addresses << r.videoUrl;
        if (r.coverUrl)
            addresses << *r.coverUrl;
        for (const QString& a : addresses) {
            const auto url = loadableMediaUrl(a);
            ASSERT_TRUE(url) << a.toStdString();
            EXPECT_EQ(statusOf(*url), 200) << a.toStdString();
        }
    }
    for (const char* caption : {"First light", "Coffee art", "Three colours"})
        EXPECT_TRUE(alices.contains(QLatin1String(caption))) << caption;
    // With six organic reels the ad must follow the fourth; with only three it must come after the
    // third.
    EXPECT_EQ(sponsoredAfter, std::min(4, organic)) << "right after the fourth organic reel";

    const ProfilePage own = kit::await(bob->profile(QStringLiteral("bob")));
    int captioned = 0;
    for (const Reel& r : own.reels) {
        const CaptionsReply captions = kit::await(bob->captions(r.id));
        // Reels without ready captions are passed over, and the count below then requires exactly
        // one that has them.
        if (captions.state != CaptionsState::ready)
            continue;
        ++captioned;
        EXPECT_EQ(parseVtt(captions.vtt).size(), 2);
    }
    EXPECT_EQ(captioned, 1);
}

TEST_F(DemoFeed, ASeededClipPlaysItsSixSecondsFromItsCapabilityAddress) {
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    auto alice = demoClient("alice");
    const ProfilePage bobs = kit::await(alice->profile(QStringLiteral("bob")));
    ASSERT_FALSE(bobs.reels.isEmpty());
    const Reel clip = bobs.reels.first();
    ASSERT_FALSE(clip.isPhotos());
    const auto url = loadableMediaUrl(clip.videoUrl);
    ASSERT_TRUE(url);

    QMediaPlayer player;
    player.setSource(*url);
    // An error also ends the wait, so a broken clip fails at once instead of using up the 15
    // seconds; the next assertion tells the two endings apart.
    ASSERT_TRUE(spinUntil(
        [&] {
            return player.mediaStatus() == QMediaPlayer::LoadedMedia ||
                   player.error() != QMediaPlayer::NoError;
        },
        15000))
        << "status " << int(player.mediaStatus());
    ASSERT_EQ(player.error(), QMediaPlayer::NoError) << player.errorString().toStdString();
    EXPECT_TRUE(player.hasVideo());
    // Container durations are seldom exact, so 5960 to 6040 ms pass.
    EXPECT_NEAR(player.duration(), 6000, 40);
    player.play();
    // A position of one second shows that playback moves on, which a loaded status alone doesn't.
    EXPECT_TRUE(spinUntil([&] { return player.position() >= 1000; }, 15000))
        << "position " << player.position();
    EXPECT_EQ(player.error(), QMediaPlayer::NoError) << player.errorString().toStdString();
}
