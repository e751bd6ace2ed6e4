// Discover creator services of the local server: lives and announced lives, the wallet and gifts,
// verification, shelves and ads, checked on the wire.
#include "discover_fixture.h"

#include <QDateTime>

using namespace discover_fixture;

namespace {

// Gives an ISO time in UTC, counted from the machine's real clock. The extra milliseconds move it
// just past or just short of a limit: inDays(29, -60000) is one minute less than 29 days ahead.
std::string inDays(qint64 days, qint64 extraMs = 0) {
    const QDateTime t = QDateTime::currentDateTimeUtc().addMSecs(days * 24 * 3600 * 1000 + extraMs);
    return t.toString(Qt::ISODateWithMs).toStdString();
}

// The helpers that change state use the dev routes, so tests can skip conditions such as a
// follower count or a coin purchase. Their ASSERT checks return only from the helper; after a
// failure the calling test still runs on.
struct DiscoverCreator : DiscoverServer {
    // Reads the id from the person's own view of their profile, so the person needs a handle. An
    // answer without the field gives an empty string.
    QString accountOf(const Person& p) {
        return QString::fromStdString(
            as(p, "GET", "/v1/profiles/" + QString::fromStdString(p.handle))
                .json()
                .value("account_id", ""));
    }
    void approveLive(const Person& p) {
        ASSERT_EQ(c.dev("POST", "/dev/discover/live/applications",
                        Json{{"handle", p.handle}, {"decision", "approved"}})
                      .status,
                  204);
    }
    // The wallet route names the account by id and not by handle, hence the extra profile lookup
    // first.
    void grant(const Person& p, qint64 coins) {
        ASSERT_EQ(c.dev("POST", "/dev/discover/wallet",
                        Json{{"account_id", accountOf(p).toStdString()}, {"coins", coins}})
                      .status,
                  204);
    }
};

} // namespace

TEST_F(DiscoverCreator, GoingLiveNeedsAgeAProfileFollowersOrAnApprovalAndNoBar) {
    Person teen = person("+15554200001", "teen_live", "2009-01");
    Person none = person("+15554200002", "");
    Person alice = person("+15554200003", "alice_live");
    struct Row {
        const Person* who;
        const char* reason;
    } rows[] = {{&teen, "age"}, {&none, "no_profile"}, {&alice, "followers"}};
    // Each person fails on a different condition. The service reports one reason per person, and
    // the follower target of 1000 is sent whichever reason applies.
    for (const Row& row : rows) {
        const Json status = as(*row.who, "GET", "/v1/live/status").json();
        EXPECT_TRUE(status.value("available", false));
        // The fallback is the opposite of the expected value, so a missing field fails the check
        // instead of passing unnoticed. Other checks here do the same.
        EXPECT_FALSE(status.value("can_go_live", true)) << row.reason;
        EXPECT_EQ(status.value("reason", ""), row.reason);
        EXPECT_EQ(status.value("needed", 0), 1000);
    }
    EXPECT_EQ(as(alice, "POST", "/v1/live", Json{{"title", "Hi"}}).error(), "not_allowed");
    // A note of 501 characters is refused and leaves no application behind; the short note after
    // it is still accepted as a new one.
    EXPECT_EQ(as(alice, "POST", "/v1/live/apply", Json{{"note", std::string(501, 'n')}}).status,
              400);
    EXPECT_EQ(as(alice, "POST", "/v1/live/apply", Json{{"note", "Let me"}}).body,
              R"({"application":"applied"})");
    // Alice gains no followers in this test, so the change to can_go_live comes from the approval
    // alone.
    approveLive(alice);
    const Json ready = as(alice, "GET", "/v1/live/status").json();
    EXPECT_TRUE(ready.value("can_go_live", false));
    EXPECT_EQ(ready.value("application", ""), "approved");
    // The ban is set on top of the approval and must win over it: the reason turns to "banned".
    ASSERT_EQ(c.dev("POST", "/dev/discover/live/applications",
                    Json{{"handle", "alice_live"}, {"decision", "banned"}})
                  .status,
              204);
    EXPECT_EQ(as(alice, "GET", "/v1/live/status").json().value("reason", ""), "banned");
    EXPECT_EQ(c.dev("POST", "/dev/discover/live/applications",
                    Json{{"handle", "alice_live"}, {"decision", "maybe"}})
                  .status,
              400);
}

TEST_F(DiscoverCreator, ALiveIsJoinedHeartedReportedAndEndedOnlyByItsHost) {
    Person alice = person("+15554200011", "alice_room");
    Person bob = person("+15554200012", "bob_room");
    Person carol = person("+15554200013", "carol_room");
    approveLive(alice);
    // Bob has to follow before the live starts, since the start is what produces the notice he is
    // checked for below.
    ASSERT_EQ(as(bob, "POST", "/v1/profiles/alice_room/follow").status, 200);
    Resp started = as(alice, "POST", "/v1/live", Json{{"title", "Morning coffee"}});
    ASSERT_EQ(started.status, 201) << started.body.constData();
    const Json live = started.json();
    const QString id = QString::fromStdString(live.value("id", ""));
    // The room address is the server's own base with the scheme changed from http to ws. The base
    // is wrapped in a new QString because replace edits in place and must not touch c.base.
    EXPECT_EQ(live.value("url", ""),
              QString(c.base + QStringLiteral("/discover/v1/live-room/") + id)
                  .replace(QStringLiteral("http://"), QStringLiteral("ws://"))
                  .toStdString());
    // 32 bytes are 256 bits, and at 6 bits a character unpadded base64 needs 43 characters, so a
    // shorter token would carry less.
    EXPECT_GE(live.value("token", "").size(), 43u) << "32 random bytes";
    // A host has one open live at a time; the second start is refused while the first still runs.
    EXPECT_EQ(as(alice, "POST", "/v1/live", Json{{"title", "Again"}}).error(), "already_live");

    const Json notices = as(bob, "GET", "/v1/notifications").json()["notifications"];
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].value("kind", ""), "live");
    EXPECT_EQ(notices[0].value("live_id", ""), id.toStdString());

    const Json streams = as(bob, "GET", "/v1/live").json()["streams"];
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["host"].value("handle", ""), "alice_room");
    EXPECT_FALSE(streams[0].value("mine", true));
    const Json joined = as(bob, "POST", "/v1/live/" + id + "/join").json();
    EXPECT_EQ(joined.value("title", ""), "Morning coffee");
    EXPECT_NE(joined.value("token", ""), live.value("token", "")) << "a viewer token of its own";
    // Hearts add up over the whole live and not per viewer: Bob's makes 1, Carol's makes 2.
    EXPECT_EQ(as(bob, "POST", "/v1/live/" + id + "/heart").json().value("hearts", 0), 1);
    EXPECT_EQ(as(carol, "POST", "/v1/live/" + id + "/heart").json().value("hearts", 0), 2);

    // Someone who is not the host gets 404, the same answer as for a live that is not there.
    EXPECT_EQ(as(bob, "POST", "/v1/live/" + id + "/end").status, 404) << "not the host";
    // The reason code decides the outcome: R2.3 leaves the live running, while R1.6 further down
    // ends it at once. The second report comes from the same account and still takes effect.
    EXPECT_EQ(as(bob, "POST", "/v1/live/" + id + "/report", Json{{"reason", "R2.3"}}).body,
              R"({"ended":false})");
    // Carol blocks while the live is still running. After the ending report the list would be
    // empty for everyone and her empty list would prove nothing.
    ASSERT_EQ(as(carol, "POST", "/v1/profiles/alice_room/block").status, 204);
    EXPECT_TRUE(as(carol, "GET", "/v1/live").json()["streams"].empty()) << "a blocked host";
    EXPECT_EQ(as(bob, "POST", "/v1/live/" + id + "/report", Json{{"reason", "R1.6"}}).body,
              R"({"ended":true})");
    EXPECT_TRUE(as(bob, "GET", "/v1/live").json()["streams"].empty());
    EXPECT_EQ(as(bob, "POST", "/v1/live/" + id + "/join").status, 404);

    // A live ended by a report no longer counts as open, and the host keeps the approval, so a new
    // start succeeds.
    Resp again = as(alice, "POST", "/v1/live", Json{{"title", "Second"}});
    ASSERT_EQ(again.status, 201);
    const QString second = QString::fromStdString(again.json().value("id", ""));
    EXPECT_EQ(as(alice, "POST", "/v1/live/" + second + "/end").status, 204);
}

TEST_F(DiscoverCreator, AnnouncedLivesKeepTheirWindowLimitAndReminders) {
    Person alice = person("+15554200021", "alice_sched");
    Person bob = person("+15554200022", "bob_sched");
    // The time is a valid one, so this refusal can only come from the missing approval.
    EXPECT_EQ(
        as(alice, "POST", "/v1/live/scheduled", Json{{"title", "Soon"}, {"starts_at", inDays(1)}})
            .error(),
        "not_allowed");
    approveLive(alice);
    // The rows test both edges of the window: a minute ago and 29 days plus a minute are refused,
    // 29 days less a minute is accepted. The one minute margin keeps the time the test itself
    // takes from moving a row across the edge. The two accepted rows stay and count towards the
    // limit below.
    struct Row {
        std::string startsAt;
        int status;
    } rows[] = {
        {inDays(0, -60000), 400}, {inDays(29, 60000), 400},  {"tomorrow", 400},
        {inDays(1), 201},         {inDays(29, -60000), 201},
    };
    for (const Row& row : rows)
        EXPECT_EQ(as(alice, "POST", "/v1/live/scheduled",
                     Json{{"title", "Chat"}, {"starts_at", row.startsAt}})
                      .status,
                  row.status)
            << row.startsAt;
    // Two days ahead falls between the accepted rows at 1 and 29 days, so this live must be listed
    // at index 1 although it was made last.
    Resp third =
        as(alice, "POST", "/v1/live/scheduled", Json{{"title", "Third"}, {"starts_at", inDays(2)}});
    ASSERT_EQ(third.status, 201);
    // Three announced lives are already waiting, so a fourth is refused even with a valid time.
    EXPECT_EQ(
        as(alice, "POST", "/v1/live/scheduled", Json{{"title", "Fourth"}, {"starts_at", inDays(3)}})
            .error(),
        "too_many_scheduled");
    const QString id = QString::fromStdString(third.json().value("id", ""));
    const Json reminded = as(bob, "POST", "/v1/live/scheduled/" + id + "/remind").json();
    EXPECT_TRUE(reminded.value("reminded", false));
    EXPECT_EQ(reminded.value("reminders", 0), 1);
    EXPECT_FALSE(reminded.value("mine", true));

    const Json listed = as(bob, "GET", "/v1/profiles/alice_sched/scheduled").json()["scheduled"];
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].value("id", ""), id.toStdString()) << "soonest first";
    EXPECT_EQ(listed[1].value("reminders", 0), 1);
    // The fallback is -1 because 0 is the expected count, and a missing field must not look like
    // it.
    EXPECT_EQ(
        as(bob, "DELETE", "/v1/live/scheduled/" + id + "/remind").json().value("reminders", -1), 0);
    EXPECT_EQ(as(bob, "DELETE", "/v1/live/scheduled/" + id).status, 404) << "not his";
    EXPECT_EQ(as(alice, "DELETE", "/v1/live/scheduled/" + id).status, 204);
    // Bob's refused delete changed nothing and Alice's removed one, so 3 becomes 2.
    EXPECT_EQ(as(bob, "GET", "/v1/profiles/alice_sched/scheduled").json()["scheduled"].size(), 2u);
}

TEST_F(DiscoverCreator, GiftsSpendCoinsAndEarnTheReceiverHalf) {
    Person alice = person("+15554200031", "alice_gift");
    Person bob = person("+15554200032", "bob_gift");
    Person teen = person("+15554200033", "teen_gift", "2009-01");
    const QString reelId = reel(alice);
    // 200 coins are chosen to be less than a lion at 1000 and more than a cake at 100, so one gift
    // fails on the balance and the other goes through.
    grant(bob, 200);
    const Json wallet = as(bob, "GET", "/v1/wallet").json();
    EXPECT_EQ(wallet.value("coins", 0), 200);
    EXPECT_EQ(wallet.value("share_percent", 0), 50);
    EXPECT_EQ(wallet.value("payout_minimum_usd", 0), 300);
    ASSERT_EQ(wallet["gifts"].size(), 7u);
    EXPECT_EQ(wallet["gifts"][6].dump(), R"({"coins":1000,"id":"lion"})");
    // Being able to open the wallet does not mean being able to receive: the teen gets a normal
    // answer with can_receive false.
    EXPECT_FALSE(as(teen, "GET", "/v1/wallet").json().value("can_receive", true));

    const std::string reel = reelId.toStdString();
    // Each row breaks one rule: too few coins, an unknown gift, no target, two targets at once, a
    // gift to one's own reel, the age limit, and a reel that does not exist.
    struct Row {
        const Person* who;
        Json body;
        int status;
        const char* code;
    } rows[] = {
        {&bob, Json{{"gift", "lion"}, {"reel_id", reel}}, 402, "not_enough_coins"},
        {&bob, Json{{"gift", "unicorn"}, {"reel_id", reel}}, 400, "bad_request"},
        {&bob, Json{{"gift", "rose"}}, 400, "bad_request"},
        {&bob, Json{{"gift", "rose"}, {"reel_id", reel}, {"live_id", "x"}}, 400, "bad_request"},
        {&alice, Json{{"gift", "rose"}, {"reel_id", reel}}, 400, "bad_request"},
        {&teen, Json{{"gift", "rose"}, {"reel_id", reel}}, 403, "age_restricted"},
        {&bob, Json{{"gift", "rose"}, {"reel_id", "nope"}}, 404, "not_found"},
    };
    for (const Row& row : rows) {
        Resp r = as(*row.who, "POST", "/v1/gifts", row.body);
        EXPECT_EQ(r.status, row.status) << row.body.dump();
        EXPECT_EQ(r.error(), row.code) << row.body.dump();
    }
    // 200 less the cake's 100 leaves 100. This also shows that none of the refused gifts above
    // took any coins.
    EXPECT_EQ(as(bob, "POST", "/v1/gifts", Json{{"gift", "cake"}, {"reel_id", reel}}).body,
              R"({"coins":100})");
    const Json earned = as(alice, "GET", "/v1/wallet").json();
    // The receiver earns the 50 percent share of the 100 coins spent, so 50.
    EXPECT_EQ(earned.value("earned", 0.0), 50.0);
    EXPECT_EQ(earned.value("earned_payable", 0.0), 50.0);
    EXPECT_EQ(earned.value("gifts_received", 0), 1);
    const Json gifts = as(alice, "GET", "/v1/wallet/gifts").json()["gifts"];
    ASSERT_EQ(gifts.size(), 1u);
    EXPECT_EQ(gifts[0].value("from", ""), "bob_gift");
    EXPECT_EQ(gifts[0].value("gift", ""), "cake");
    // The first notification is the newest one, which is why index 0 is enough both here and after
    // the next gift.
    const Json notice = as(alice, "GET", "/v1/notifications").json()["notifications"][0];
    EXPECT_EQ(notice.value("kind", ""), "gift");
    EXPECT_EQ(notice.value("gift", ""), "cake");
    EXPECT_EQ(notice.value("coins", 0), 100);

    ASSERT_EQ(c.dev("POST", "/dev/discover/wallet",
                    Json{{"account_id", accountOf(alice).toStdString()}, {"gift", "star"}})
                  .status,
              204);
    // A gift made through the dev route has no sending account. It carries a flag in place of the
    // "from" field, so code that reads the list cannot count on "from" being there.
    const Json fromUs = as(alice, "GET", "/v1/wallet/gifts").json()["gifts"][0];
    EXPECT_TRUE(fromUs.value("from_varnok", false));
    EXPECT_FALSE(fromUs.contains("from"));
    EXPECT_EQ(as(alice, "GET", "/v1/notifications").json()["notifications"][0].value("kind", ""),
              "varnok_gift");
}

TEST_F(DiscoverCreator, VerificationIsAppliedForOnceAndDecidedByTheDevRoute) {
    Person alice = person("+15554200041", "alice_ver");
    Person teen = person("+15554200042", "teen_ver", "2009-01");
    // The raw body is compared as text, so the order of the fields is fixed here as well as their
    // values.
    EXPECT_EQ(as(alice, "GET", "/v1/verification").body,
              R"({"status":"none","badge":false,"can_apply":true,"checks_on":true})");
    EXPECT_EQ(as(teen, "POST", "/v1/verification", Json{{"kind", "person"}}).error(),
              "age_restricted");
    // A business needs an organisation number in an accepted form. None of these refused tries may
    // open an application, or the proper one below would be turned away as a second.
    for (const Json& body :
         {Json{{"kind", "robot"}}, Json{{"kind", "business"}, {"org_number", "12"}},
          Json{{"kind", "business"}, {"org_number", "55 66 77"}}})
        EXPECT_EQ(as(alice, "POST", "/v1/verification", body).status, 400) << body.dump();
    Resp applied = as(alice, "POST", "/v1/verification",
                      Json{{"kind", "business"}, {"org_number", "556677-1234"}});
    ASSERT_EQ(applied.status, 200);
    const QString url = QString::fromStdString(applied.json().value("url", ""));
    ASSERT_TRUE(url.startsWith(c.base + "/discover/verify/")) << url.toStdString();
    // An open application blocks any other, even one of a different kind.
    EXPECT_EQ(as(alice, "POST", "/v1/verification", Json{{"kind", "person"}}).error(),
              "verification_open");
    // The page is fetched without any headers, so the address alone opens it. Opening it decides
    // nothing, as the pending status afterwards shows.
    Resp page = c.raw("GET", url, {}, {});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.headers.value("content-type").startsWith("text/html"));
    EXPECT_EQ(as(alice, "GET", "/v1/verification").json().value("status", ""), "pending")
        << "outside demo mode only the dev route decides";

    ASSERT_EQ(c.dev("POST", "/dev/discover/verification",
                    Json{{"handle", "alice_ver"}, {"status", "verified"}})
                  .status,
              204);
    const Json done = as(alice, "GET", "/v1/verification").json();
    EXPECT_EQ(done.value("status", ""), "verified");
    EXPECT_TRUE(done.value("badge", false));
    // The decision must reach the profile too, which other screens read, and not only the
    // verification answer.
    EXPECT_TRUE(as(alice, "GET", "/v1/me").json()["profile"].value("verified", false));
    EXPECT_EQ(c.raw("GET", url, {}, {}).status, 404) << "the address is used up";
    ASSERT_EQ(
        c.dev("POST", "/dev/discover/verification",
              Json{{"handle", "alice_ver"}, {"status", "revoked"}, {"reason", "Name changed"}})
            .status,
        204);
    // Revoking keeps the given reason for the applicant to read and takes the badge away again.
    const Json revoked = as(alice, "GET", "/v1/verification").json();
    EXPECT_EQ(revoked.value("reason", ""), "Name changed");
    EXPECT_FALSE(revoked.value("badge", true));
}

// A plain TEST with its own server, because the switch is part of the config that has to be set
// before the server is created.
TEST(DiscoverCreatorOff, VerificationSwitchedOffRefusesApplications) {
    devsrv::Config config;
    config.verification = false;
    InProcess s(config);
    Client& c = *s.client;
    Session alice = sessionWithProfile(c, QStringLiteral("+15554200051"), "alice_off");
    EXPECT_EQ(
        c.call("POST", "/discover/v1/verification", Json{{"kind", "person"}}, alice.access).error(),
        "verification_off");
    // Only applying is refused. Reading the status still works and reports that applying is not
    // possible.
    EXPECT_FALSE(c.call("GET", "/discover/v1/verification", std::nullopt, alice.access)
                     .json()
                     .value("can_apply", true));
}

TEST_F(DiscoverCreator, ShelvesAreCheckedOrderedAndShownByTheirVisibility) {
    Person alice = person("+15554200061", "alice_shelf");
    Person bob = person("+15554200062", "bob_shelf");
    Person carol = person("+15554200063", "carol_shelf");
    // This gives the three views that the visibility checks need: the owner, a follower (Bob) and
    // a stranger (Carol).
    ASSERT_EQ(as(bob, "POST", "/v1/profiles/alice_shelf/follow").status, 200);
    const QString shown = reel(alice);
    const QString draft = reel(alice, "");
    const QString theirs = reel(bob);
    // Besides a bad title, the rows cover a title of 41 characters, an unknown visibility, a
    // missing one, and a field the route does not know, which is refused and not ignored.
    struct Row {
        Json body;
    } refused[] = {
        {Json{{"title", ""}, {"visibility", "everyone"}}},
        {Json{{"title", std::string(41, 't')}, {"visibility", "everyone"}}},
        {Json{{"title", "Trips"}, {"visibility", "friends"}}},
        {Json{{"title", "Trips"}}},
        {Json{{"title", "Trips"}, {"visibility", "everyone"}, {"x", 1}}},
    };
    for (const Row& row : refused)
        EXPECT_EQ(as(alice, "POST", "/v1/me/shelves", row.body).status, 400) << row.body.dump();
    QStringList ids;
    // Each title repeats its visibility, so the lists of titles below show directly which shelves
    // a person can see. The ids are kept in the order of creation.
    for (const char* v : {"everyone", "followers", "only_me"}) {
        Resp made = as(alice, "POST", "/v1/me/shelves", Json{{"title", v}, {"visibility", v}});
        ASSERT_EQ(made.status, 201);
        ids << QString::fromStdString(made.json().value("id", ""));
    }
    const QString shelf = "/v1/me/shelves/" + ids[0] + "/reels";
    // A shelf takes only its owner's published reels: a draft, another person's reel and an
    // unknown id are each refused.
    for (const QString& bad : {draft, theirs, QStringLiteral("nope")})
        EXPECT_EQ(as(alice, "PUT", shelf, Json{{"reels", {bad.toStdString()}}}).status, 400);
    // The same reel twice in one list is refused as a whole and not merged into one.
    EXPECT_EQ(
        as(alice, "PUT", shelf, Json{{"reels", {shown.toStdString(), shown.toStdString()}}}).status,
        400);
    ASSERT_EQ(as(alice, "PUT", shelf, Json{{"reels", {shown.toStdString()}}}).status, 204);

    const auto titles = [&](const Person& who, const QString& path) {
        std::vector<std::string> out;
        Resp r = as(who, "GET", path);
        EXPECT_EQ(r.status, 200) << r.body.constData();
        // The body is held in a local because the loop walks a reference into it; looping straight
        // over r.json()["shelves"] could leave that reference pointing into a destroyed temporary.
        const Json body = r.json();
        for (const Json& s : body["shelves"])
            out.push_back(s.value("title", ""));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(titles(alice, "/v1/me/shelves"), (V{"everyone", "followers", "only_me"}));
    EXPECT_EQ(titles(bob, "/v1/profiles/alice_shelf/shelves"), (V{"everyone", "followers"}));
    EXPECT_EQ(titles(carol, "/v1/profiles/alice_shelf/shelves"), (V{"everyone"}));
    const Json first = as(carol, "GET", "/v1/profiles/alice_shelf/shelves").json()["shelves"][0];
    EXPECT_EQ(first.value("count", 0), 1);
    EXPECT_EQ(first["reels"][0].value("id", ""), shown.toStdString());

    // A new order must name every shelf exactly once. Refused are a list that leaves one out, one
    // that names a shelf twice, and one with an unknown id in place of a real one.
    for (const Json& order :
         {Json{{"shelves", {ids[0].toStdString(), ids[1].toStdString()}}},
          Json{{"shelves", {ids[0].toStdString(), ids[1].toStdString(), ids[1].toStdString()}}},
          Json{{"shelves", {ids[0].toStdString(), ids[1].toStdString(), "other"}}}})
        EXPECT_EQ(as(alice, "PUT", "/v1/me/shelves/order", order).status, 400) << order.dump();
    ASSERT_EQ(
        as(alice, "PUT", "/v1/me/shelves/order",
           Json{{"shelves", {ids[2].toStdString(), ids[0].toStdString(), ids[1].toStdString()}}})
            .status,
        204);
    EXPECT_EQ(titles(alice, "/v1/me/shelves"), (V{"only_me", "everyone", "followers"}));
    EXPECT_EQ(as(bob, "DELETE", "/v1/me/shelves/" + ids[0]).status, 404);
    // This was the only shelf Carol could see, so making it private leaves her list empty.
    ASSERT_EQ(as(alice, "PUT", "/v1/me/shelves/" + ids[0],
                 Json{{"title", "Best"}, {"visibility", "only_me"}})
                  .status,
              204);
    EXPECT_TRUE(titles(carol, "/v1/profiles/alice_shelf/shelves").empty());
    ASSERT_EQ(as(alice, "DELETE", "/v1/me/shelves/" + ids[0]).status, 204);
    // Two shelves remain after the delete, and the loop adds 18 (i from 2 to 19), which makes 20.
    // The next one is number 21 and is refused.
    for (int i = 2; i < 20; ++i)
        ASSERT_EQ(as(alice, "POST", "/v1/me/shelves",
                     Json{{"title", "s" + std::to_string(i)}, {"visibility", "everyone"}})
                      .status,
                  201);
    EXPECT_EQ(
        as(alice, "POST", "/v1/me/shelves", Json{{"title", "21st"}, {"visibility", "everyone"}})
            .error(),
        "too_many_shelves");
}

TEST_F(DiscoverCreator, ASponsoredReelFollowsTheFourthOrganicOneWhenAnAdFits) {
    Person ads = person("+15554200071", "demo_ads_t");
    Person alice = person("+15554200072", "alice_ad");
    Person bob = person("+15554200073", "bob_ad");
    std::vector<std::string> organic;
    // Each new reel is put at the front, so the vector has the newest first, as the feed returns
    // them.
    for (int i = 0; i < 6; ++i)
        organic.insert(organic.begin(), reel(alice).toStdString());
    const QString medium = reel(ads);
    Resp made = c.dev("POST", "/dev/discover/ads",
                      Json{{"reel_id", medium.toStdString()},
                           {"advertiser_id", "adv-1"},
                           {"advertiser_name", "Demo Advertiser"},
                           {"button", "website"},
                           {"url", "https://example.com/"},
                           {"handle", "demo_ads_t"},
                           {"countries", {"SE", "US"}},
                           {"langs", {"en"}}});
    ASSERT_EQ(made.status, 201) << made.body.constData();
    const QString adId = QString::fromStdString(made.json().value("id", ""));

    EXPECT_EQ(feedIds(bob), organic) << "without ads=1 the medium is not organic either";
    // The ad is aimed at SE and US and at English. US with "en" meets both lists, DE fails on the
    // country, and SE with "sv" fails on the language.
    struct Row {
        const char* query;
        bool sponsored;
    } rows[] = {
        {"?offset=0&ads=1&country=US&lang=en", true},
        {"?offset=0&ads=1&lang=en", false}, // an unknown country fits only untargeted ads
        {"?offset=0&ads=1&country=DE&lang=en", false},
        {"?offset=0&ads=1&country=SE&lang=sv", false},
        {"?offset=0&tab=following&ads=1&lang=en", false},
    };
    for (const Row& row : rows) {
        const Json reels = as(bob, "GET", QStringLiteral("/v1/feed") + row.query).json()["reels"];
        bool found = false;
        for (size_t i = 0; i < reels.size(); ++i)
            if (reels[i].value("sponsored", false)) {
                found = true;
                // Indexes start at 0, so four organic reels fill 0 to 3 and the sponsored one sits
                // at 4.
                EXPECT_EQ(i, 4u) << row.query;
                EXPECT_EQ(reels[i]["ad"].value("id", ""), adId.toStdString());
                EXPECT_EQ(reels[i]["ad"].value("button", ""), "website");
            }
        EXPECT_EQ(found, row.sponsored) << row.query;
    }
    // Six organic reels and one sponsored make 7. The offset counts only organic reels, so the
    // extra one must not suggest that another page follows.
    const Json page = as(bob, "GET", "/v1/feed?offset=0&ads=1&country=US&lang=en").json();
    EXPECT_EQ(page["reels"].size(), 7u);
    EXPECT_FALSE(page.contains("next_offset")) << "the sponsored reel does not count";
    const Json card = as(bob, "GET", "/v1/search?q=zzz&ads=1&country=US&lang=en").json();
    ASSERT_TRUE(card.contains("sponsored_card"));
    // The token comes from the search card, yet it is accepted by the ad's explanation route,
    // which needs it together with the ad id.
    const std::string why = card["sponsored_card"]["ad"].value("why_token", "");

    Resp explained =
        as(bob, "GET", "/v1/ads/" + adId + "/why?t=" + QString::fromStdString(why) + "&lang=en");
    ASSERT_EQ(explained.status, 200);
    EXPECT_EQ(explained.json()["advertiser"].value("name", ""), "Demo Advertiser");
    EXPECT_FALSE(explained.json().value("private_data_used", true));
    EXPECT_EQ(as(alice, "GET", "/v1/ads/" + adId + "/why?t=" + QString::fromStdString(why)).status,
              404)
        << "the token was given to another account";

    ASSERT_EQ(as(bob, "POST", "/v1/ads/" + adId + "/impression").status, 204);
    ASSERT_EQ(as(bob, "POST", "/v1/ads/" + adId + "/tap").status, 204);
    // Reasons are matched against a fixed set. These three refused reports must not be counted,
    // which the total of 1 further down confirms.
    for (const char* outside : {"nope", "offensive", "r1.1"})
        EXPECT_EQ(as(bob, "POST", "/v1/ads/" + adId + "/report", Json{{"reason", outside}}).status,
                  400)
            << outside;
    ASSERT_EQ(as(bob, "POST", "/v1/ads/" + adId + "/report", Json{{"reason", "scam"}}).status, 204);
    ASSERT_EQ(as(bob, "POST", "/v1/ads/" + adId + "/hide").status, 204);
    // Hiding removes the ad for Bob: the same request that gave 7 reels now gives the 6 organic
    // ones.
    EXPECT_EQ(as(bob, "GET", "/v1/feed?offset=0&ads=1&country=US&lang=en").json()["reels"].size(),
              6u);
    // The ad was served to Bob several times above, but impressions stand at 1: the count comes
    // from the explicit impression call and not from serving the ad.
    const Json counts = c.dev("GET", "/dev/discover/ads").json()["ads"][0];
    EXPECT_EQ(counts.dump(), R"({"id":")" + adId.toStdString() + R"(","reel_id":")" +
                                 medium.toStdString() +
                                 R"(","impressions":1,"taps":1,"hides":1,"reports":1})");

    EXPECT_EQ(as(alice, "POST", "/v1/ads/advertisers/adv-9/block").status, 404);
    // Blocking works by advertiser and not by ad, so the route takes "adv-1", and an id that no ad
    // has used gives 404.
    ASSERT_EQ(as(alice, "POST", "/v1/ads/advertisers/adv-1/block").status, 204);
    EXPECT_EQ(as(alice, "GET", "/v1/feed?offset=0&ads=1&country=US&lang=en").json()["reels"].size(),
              0u)
        << "her own reels are never in her feed, and the advertiser is blocked";
    // The blocked list also returns the name and handle, so a client can show who is blocked
    // without another lookup.
    const Json blocked = as(alice, "GET", "/v1/me/ads/blocked").json()["advertisers"];
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].value("id", ""), "adv-1");
    EXPECT_EQ(blocked[0].value("name", ""), "Demo Advertiser");
    EXPECT_EQ(blocked[0].value("handle", ""), "demo_ads_t");
    ASSERT_EQ(as(alice, "DELETE", "/v1/ads/advertisers/adv-1/block").status, 204);
    EXPECT_TRUE(as(alice, "GET", "/v1/me/ads/blocked").json()["advertisers"].empty());
    // Sent without the dev key, so even reading the counts is refused.
    EXPECT_EQ(c.raw("GET", c.base + "/dev/discover/ads", {}).status, 401);
}
