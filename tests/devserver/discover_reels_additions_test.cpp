// The following feed's reposts, the download address and the notices dev route.
#include "discover_fixture.h"

#include <QDateTime>

using namespace discover_fixture;

namespace {

struct DiscoverFeedAdditions : DiscoverServer {
    void follow(const Person& who, const Person& whom) {
        ASSERT_EQ(
            as(who, "POST",
               QStringLiteral("/v1/profiles/%1/follow").arg(QString::fromStdString(whom.handle)))
                .status,
            200);
    }
    void repost(const Person& who, const QString& reel) {
        ASSERT_EQ(as(who, "POST", "/v1/reels/" + reel + "/repost").status, 200);
    }
};

// Carol follows Bob and Dana. Alice's reel, reposted by both, enters Carol's following feed once,
// at Bob's first repost: after Dana's reel published before it and before Dana's reel published
// after it. Carol's own reel, reposted by Bob, stays out.
TEST_F(DiscoverFeedAdditions, AReelRepostedByFollowedProfilesEntersOnceAtTheFirstRepost) {
    Person alice = person("+15554300101", "alice_rp");
    Person bob = person("+15554300102", "bob_rp");
    Person carol = person("+15554300103", "carol_rp");
    Person dana = person("+15554300104", "dana_rp");
    follow(carol, bob);
    follow(carol, dana);

    const QString alices = reel(alice);
    c.advance(5);
    const QString danasEarly = reel(dana);
    c.advance(5);
    repost(bob, alices);
    c.advance(10);
    const QString danasLate = reel(dana);
    c.advance(10);
    repost(dana, alices);
    const QString carols = reel(carol);
    repost(bob, carols);

    const std::vector<std::string> want{danasLate.toStdString(), alices.toStdString(),
                                        danasEarly.toStdString()};
    EXPECT_EQ(feedIds(carol, "?offset=0&tab=following"), want);
    // The for-you feed is as before: newest published first, Carol's own left out.
    EXPECT_EQ(feedIds(carol, "?offset=0"),
              (std::vector<std::string>{danasLate.toStdString(), danasEarly.toStdString(),
                                        alices.toStdString()}));
    // A reel nobody Carol follows reposted does not reach her.
    ASSERT_EQ(as(bob, "DELETE", "/v1/reels/" + alices + "/repost").status, 200);
    ASSERT_EQ(as(dana, "DELETE", "/v1/reels/" + alices + "/repost").status, 200);
    EXPECT_EQ(feedIds(carol, "?offset=0&tab=following"),
              (std::vector<std::string>{danasLate.toStdString(), danasEarly.toStdString()}));
}

// The download address saves the clip under its reel's name; the playback address plays it
// without one, and neither address opens the other's route.
TEST_F(DiscoverFeedAdditions, TheDownloadAddressIsAnAttachmentAndPlaybackIsNot) {
    Person alice = person("+15554300111", "alice_dd");
    const QString id = reel(alice);
    const Json shown = as(alice, "GET", "/v1/reels/" + id).json();
    const QString playback = QString::fromStdString(shown.value("video_url", ""));
    Resp asked = as(alice, "GET", "/v1/reels/" + id + "/download");
    ASSERT_EQ(asked.status, 200) << asked.body.constData();
    const QString download = QString::fromStdString(asked.json().value("url", ""));
    ASSERT_NE(download, playback);

    Resp saved = c.raw("GET", download, {});
    ASSERT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, fakeMp4());
    EXPECT_EQ(saved.headers.value("content-disposition"),
              "attachment; filename=\"varnok-" + id.toLatin1() + ".mp4\"");
    Resp played = c.raw("GET", playback, {});
    ASSERT_EQ(played.status, 200);
    EXPECT_FALSE(played.headers.contains("content-disposition"));

    QString crossed = download;
    crossed.replace(QStringLiteral("/discover/download/"), QStringLiteral("/discover/media/"));
    EXPECT_EQ(c.raw("GET", crossed, {}).status, 403);
    crossed = playback;
    crossed.replace(QStringLiteral("/discover/media/"), QStringLiteral("/discover/download/"));
    EXPECT_EQ(c.raw("GET", crossed, {}).status, 403);
}

// Notices made through the dev route: refused without the key and for what it does not know,
// newest last in its answer and newest first in the list, paged 50 at a time.
TEST_F(DiscoverFeedAdditions, TheNoticesDevRouteAddsWhatItIsAskedFor) {
    Person alice = person("+15554300121", "alice_nt");
    Person bob = person("+15554300122", "bob_nt");
    const QString id = reel(alice);
    const Json like = {{"handle", "alice_nt"},
                       {"kind", "like"},
                       {"count", 2},
                       {"actor", "bob_nt"},
                       {"reel_id", id.toStdString()}};
    EXPECT_EQ(c.call("POST", "/dev/discover/notices", like).status, 401);

    struct Refused {
        const char* what;
        Json body;
        int status;
    };
    const Refused refused[] = {
        {"unknown kind", {{"handle", "alice_nt"}, {"kind", "poke"}, {"count", 1}}, 400},
        {"no count", {{"handle", "alice_nt"}, {"kind", "like"}, {"count", 0}}, 400},
        {"too many", {{"handle", "alice_nt"}, {"kind", "like"}, {"count", 501}}, 400},
        {"unknown profile", {{"handle", "nobody_nt"}, {"kind", "like"}, {"count", 1}}, 404},
        {"unknown actor",
         {{"handle", "alice_nt"}, {"kind", "like"}, {"count", 1}, {"actor", "nobody_nt"}},
         404},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(c.dev("POST", "/dev/discover/notices", r.body).status, r.status) << r.what;

    Resp made = c.dev("POST", "/dev/discover/notices", like);
    ASSERT_EQ(made.status, 201) << made.body.constData();
    const Json ids = made.json()["ids"];
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_LT(ids[0].get<qint64>(), ids[1].get<qint64>());
    Resp gift = c.dev("POST", "/dev/discover/notices",
                      Json{{"handle", "alice_nt"},
                           {"kind", "gift"},
                           {"count", 1},
                           {"actor", "bob_nt"},
                           {"gift", "rose"},
                           {"coins", 5}});
    ASSERT_EQ(gift.status, 201);

    // After the reel's approval notice.
    const Json list = as(alice, "GET", "/v1/notifications").json()["notifications"];
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].value("kind", ""), "reel_approved");
    EXPECT_EQ(list[0].value("kind", ""), "gift");
    EXPECT_EQ(list[0].value("gift", ""), "rose");
    EXPECT_EQ(list[0].value("coins", 0), 5);
    EXPECT_EQ(list[1]["id"], ids[1]);
    EXPECT_EQ(list[1].value("reel_id", ""), id.toStdString());
    EXPECT_EQ(list[1]["actor"].value("handle", ""), "bob_nt");

    ASSERT_EQ(c.dev("POST", "/dev/discover/notices",
                    Json{{"handle", "bob_nt"}, {"kind", "follower"}, {"count", 60}})
                  .status,
              201);
    const Json first = as(bob, "GET", "/v1/notifications").json()["notifications"];
    ASSERT_EQ(first.size(), 50u);
    const Json rest =
        as(bob, "GET",
           QStringLiteral("/v1/notifications?before=%1").arg(first.back()["id"].get<qint64>()))
            .json()["notifications"];
    EXPECT_EQ(rest.size(), 10u);
}

// The demo's activity and library: each account's oldest notice is the other's follow, Alice has
// a gift and Bob a repost, Alice's library holds one saved, two liked and one reposted reel of
// Bob's, and Bob has a veiled clip and one that disappears.
TEST(DiscoverDemoActivity, BothActivityListsAndAlicesLibraryAreFilled) {
    devsrv::Config config;
    config.demo = true;
    InProcess s(config);
    Client& c = *s.client;
    const QStringList lines = s.server->demoLines();
    ASSERT_GE(lines.size(), 2);
    Session alice = c.phoneSession(lines[0].split(QLatin1Char(' ')).last());
    Session bob = c.phoneSession(lines[1].split(QLatin1Char(' ')).last());
    const auto kinds = [&c](const Session& who) {
        std::vector<std::string> out;
        const Json answer =
            c.call("GET", "/discover/v1/notifications", std::nullopt, who.access).json();
        for (const Json& n : answer["notifications"])
            out.push_back(n.value("kind", ""));
        return out;
    };
    EXPECT_EQ(kinds(bob),
              (std::vector<std::string>{"repost", "like", "like", "reply", "follower"}));

    const auto authors = [&c, &alice](const QString& path) {
        std::vector<std::string> out;
        const Json answer = c.call("GET", "/discover" + path, std::nullopt, alice.access).json();
        for (const Json& r : answer["reels"])
            out.push_back(r["author"].value("handle", ""));
        return out;
    };
    EXPECT_EQ(authors("/v1/me/saved"), std::vector<std::string>{"bob"});
    EXPECT_EQ(authors("/v1/me/liked"), (std::vector<std::string>{"bob", "bob"}));
    EXPECT_EQ(authors("/v1/profiles/alice/reposts"), std::vector<std::string>{"bob"});

    // Alice sees one of Bob's clips veiled; his own list shows one for his contacts that goes
    // within a day.
    const Json seen = c.call("GET", "/discover/v1/profiles/bob", std::nullopt, alice.access).json();
    int veiled = 0, passing = 0;
    for (const Json& r : seen["reels"])
        veiled += r.value("sensitive", false) ? 1 : 0;
    const Json own = c.call("GET", "/discover/v1/me/reels", std::nullopt, bob.access).json();
    for (const Json& r : own["reels"]) {
        if (r.value("audience", "") == "contacts") {
            ++passing;
            const QDateTime ends = QDateTime::fromString(
                QString::fromStdString(r.value("expires_at", "")), Qt::ISODateWithMs);
            const qint64 left = QDateTime::currentDateTimeUtc().secsTo(ends);
            EXPECT_GT(left, 23 * 3600);
            EXPECT_LE(left, 24 * 3600);
        }
    }
    EXPECT_EQ(veiled, 1);
    EXPECT_EQ(passing, 1);
}

} // namespace
