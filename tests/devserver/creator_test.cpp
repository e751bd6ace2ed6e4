// The creator routes: settings, analytics under the privacy rule, the CSV, scheduled posts,
// moderators, moderating and the comment queue, each speaking only for its own profile.
#include "discover_fixture.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

using namespace discover_fixture;

// Adds the steps the tests below repeat: making people, reporting a viewing and asking for today's
// figures. GoogleTest builds a new fixture object for each test, so the numbering of people starts
// again each time.
struct CreatorServer : DiscoverServer {
    // Numbers both the handle and the phone of the next person, which keeps them distinct within a
    // test.
    int nextPhone = 0;

    // The handle is built before the counter moves, so both parts carry the same number: the first
    // person is viewer_0 with a phone ending in 1000. Adding 1000 keeps the last part at four
    // digits. The default birth month makes an adult.
    Person viewer(const char* birth = "1990-03") {
        const std::string handle = "viewer_" + std::to_string(nextPhone);
        const std::string phone = "+1555710" + std::to_string(1000 + nextPhone++);
        return person(phone.c_str(), handle.c_str(), birth);
    }
    static QString todayUtc() {
        return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    }
    // Without a tail the range is today in UTC for both ends, a period of one day. A given tail
    // replaces the whole query and must bring its own question mark.
    Resp analytics(const Person& p, const QString& tail = {}) {
        const QString day = todayUtc();
        return as(p, "GET",
                  "/v1/creator/analytics" +
                      (tail.isEmpty() ? "?from=" + day + "&to=" + day : tail));
    }
    // A viewing takes two posts to the same path: one without a body, then one with the report.
    // The method returns void because ASSERT_EQ needs that, and a failure leaves only this method,
    // not the test that called it.
    void watch(const Person& who, const QString& reelId, Json report) {
        const QString path = "/v1/reels/" + reelId + "/view";
        ASSERT_EQ(as(who, "POST", path).status, 204);
        ASSERT_EQ(as(who, "POST", path, report).status, 204);
    }
    // A viewer who stopped in the given bucket and came from "foryou". toTheEnd differs in source
    // as well as in completion, so a test can tell the two groups apart in the sources and in the
    // drop-off.
    static Json leftAt(int bucket, int watchMs = 1000) {
        return {{"watch_ms", watchMs},
                {"furthest_bucket", bucket},
                {"completed", false},
                {"source", "foryou"}};
    }
    // Carries no furthest_bucket, so these reports stand for completion only.
    static Json toTheEnd(int watchMs = 6000) {
        return {{"watch_ms", watchMs}, {"completed", true}, {"source", "search"}};
    }
    // Searches a list of dotted names such as "totals.views", the form in which the answers name
    // withheld and partial figures. An empty list gives false.
    static bool listed(const Json& list, const std::string& key) {
        for (const Json& k : list)
            if (k == key)
                return true;
        return false;
    }
};

TEST_F(CreatorServer, SettingsTakeExactlyTheHoldSwitch) {
    Person alice = viewer();
    Resp got = as(alice, "GET", "/v1/creator/settings");
    ASSERT_EQ(got.status, 200);
    // The whole object is compared, so an extra key in the answer fails as well as a wrong value.
    EXPECT_EQ(got.json(), (Json{{"hold_comments", false}, {"max_moderators", 5}}));
    struct Row {
        Json body;
        int status;
    } rows[] = {
        {{{"hold_comments", true}}, 200},
        {{{"hold_comments", "true"}}, 400},
        {{{"hold_comments", true}, {"x", 1}}, 400},
        {Json::object(), 400},
    };
    // The rows run in order for the same person and only the first is accepted. The text "true" is
    // not taken for the boolean, and a body must have the one key, no more and no fewer.
    for (const Row& row : rows)
        EXPECT_EQ(as(alice, "PUT", "/v1/creator/settings", row.body).status, row.status)
            << row.body.dump();
    // Still true after the three refused bodies, so a refusal writes nothing.
    EXPECT_EQ(as(alice, "GET", "/v1/creator/settings").json()["hold_comments"], true);

    // The empty handle gives an account without a profile, which the creator routes refuse by
    // name.
    Person nobody = person("+15557109999", "");
    Resp refused = as(nobody, "GET", "/v1/creator/settings");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json()["error"], "no_profile");
}

// Two reels sit on either side of the limit: one with five viewers from "foryou" who leave in
// bucket 4, the other with four from "search" who watch to the end. Each group has its own source
// and outcome, so every split of the figures can be checked.
TEST_F(CreatorServer, FiguresBehindFewerThanFiveViewersAreWithheld) {
    Person alice = viewer();
    const QString seen = reel(alice);
    const QString barely = reel(alice);
    for (int i = 0; i < 5; ++i) {
        Person v = viewer();
        watch(v, seen, leftAt(4));
        // Dividing by 100 accepts any 2xx status. The five viewers of the first reel are also the
        // five new followers expected later.
        ASSERT_EQ(as(v, "POST", "/v1/profiles/" + QString::fromStdString(alice.handle) + "/follow")
                          .status /
                      100,
                  2);
    }
    // Each round makes a new person, so the day has nine different viewers and not five with
    // repeats.
    for (int i = 0; i < 4; ++i)
        watch(viewer(), barely, toTheEnd());

    Resp r = analytics(alice);
    ASSERT_EQ(r.status, 200) << r.body.constData();
    const Json j = r.json();
    const std::string seenKey = "reels." + seen.toStdString() + ".views";
    const std::string barelyKey = "reels." + barely.toStdString() + ".views";
    EXPECT_EQ(j["reels"][0]["metrics"]["views"], 5) << "five viewers are shown";
    EXPECT_FALSE(j["reels"][1]["metrics"].contains("views")) << "four are withheld";
    EXPECT_TRUE(listed(j["under_5"], barelyKey));
    EXPECT_FALSE(listed(j["under_5"], seenKey));
    // The total adds up only the reel figures that are shown: 5 from the first reel and nothing
    // for the withheld 4 of the second. Its key goes into partial, not under_5, to say that the
    // sum leaves something out.
    EXPECT_EQ(j["totals"]["views"], 5) << "the sum of the shown reel views";
    EXPECT_TRUE(listed(j["partial"], "totals.views"));
    // The position in dropoff is the bucket number. A withheld position holds null so that the
    // later ones keep their places, whereas a withheld key in an object is left out; either way
    // its name is listed in under_5.
    EXPECT_EQ(j["totals"]["dropoff"][4], 5);
    EXPECT_TRUE(j["totals"]["dropoff"][0].is_null());
    EXPECT_TRUE(listed(j["under_5"], "totals.dropoff.0"));
    EXPECT_EQ(j["totals"]["sources"]["foryou"], 5);
    EXPECT_FALSE(j["totals"]["sources"].contains("search")) << "four came from search";
    EXPECT_TRUE(listed(j["under_5"], "totals.sources.search"));
    EXPECT_EQ(j["totals"]["new_followers"], 5);
    // Completions show 4 although that is below five, because the limit applies to the viewers
    // behind a figure and not to its size.
    EXPECT_EQ(j["totals"]["completions"], 4) << "nine reports stand behind it";
    EXPECT_EQ(j["days"].size(), 1u);

    // The CSV writes the same day, withheld figures as <5, with CRLF line ends.
    const QString day = todayUtc();
    Resp csv = as(alice, "GET", "/v1/creator/analytics.csv?from=" + day + "&to=" + day);
    ASSERT_EQ(csv.status, 200);
    // The day row is worked out from both groups: 5 + 4 = 9 views, 5 x 1000 + 4 x 6000 = 29000 ms
    // watched, and 29000 / 9 = 3222 with the fraction dropped. No field shows as <5, since nine
    // viewers and five followers reach the limit.
    const QByteArray expected = "day,views,watch_ms,avg_watch_ms,completions,new_followers\r\n" +
                                day.toUtf8() + ",9,29000,3222,4,5\r\n";
    EXPECT_EQ(csv.body, expected);

    // For this reel alone there are four viewers, so here the total itself is withheld and its key
    // stands in under_5, not in partial.
    Resp one =
        as(alice, "GET", "/v1/creator/reels/" + barely + "/analytics?from=" + day + "&to=" + day);
    ASSERT_EQ(one.status, 200);
    EXPECT_FALSE(one.json()["totals"].contains("views"));
    EXPECT_TRUE(listed(one.json()["under_5"], "totals.views"));
    EXPECT_EQ(one.json()["reel"]["id"], barely.toStdString());

    Person bob = viewer();
    Resp foreign =
        as(bob, "GET", "/v1/creator/reels/" + seen + "/analytics?from=" + day + "&to=" + day);
    EXPECT_EQ(foreign.status, 404) << "another's reel is no reel";
    // This person has no reels and therefore no viewers. Zero falls under the limit like one to
    // four do, so the figure is withheld and not shown as 0.
    Resp few = analytics(bob);
    EXPECT_FALSE(few.json()["totals"].contains("views")) << "a period under five is withheld";
    EXPECT_TRUE(listed(few.json()["under_5"], "totals.views"));
}

TEST_F(CreatorServer, ARangeIsTwoUtcDaysInOrderAndAtMost366Long) {
    Person alice = viewer();
    // Both ends count. From 2025-01-01 to 2026-01-01 is 365 days plus one, exactly 366, and one
    // day more is refused. The other refused rows are a reversed range, a day that does not exist,
    // a date without leading zeros and a missing start.
    struct Row {
        const char* tail;
        int status;
    } rows[] = {
        {"?from=2025-01-01&to=2025-01-07", 200},
        {"?from=2025-01-01&to=2026-01-01", 200},
        {"?from=2025-01-01&to=2026-01-02", 400},
        {"?from=2025-01-07&to=2025-01-01", 400},
        {"?from=2025-02-30&to=2025-03-01", 400},
        {"?from=2025-1-1&to=2025-01-02", 400},
        {"?to=2025-01-02", 400},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(analytics(alice, row.tail).status, row.status) << row.tail;
        // The CSV route must accept and refuse the same ranges as the JSON one.
        EXPECT_EQ(as(alice, "GET", QStringLiteral("/v1/creator/analytics.csv") + row.tail).status,
                  row.status)
            << row.tail;
    }
    // Days without any viewing still get an entry: 1 to 7 January gives seven although nothing was
    // posted.
    EXPECT_EQ(analytics(alice, "?from=2025-01-01&to=2025-01-07").json()["days"].size(), 7u);
}

TEST_F(CreatorServer, ScheduledPostsMoveAndGoOnlyForTheirOwner) {
    Person alice = viewer();
    Person bob = viewer();
    // Gives the time s seconds after the call as UTC text with milliseconds. It is worked out anew
    // at each call, so the rows stay in the future whenever the test runs.
    const auto at = [](qint64 s) {
        return QDateTime::currentDateTimeUtc().addSecs(s).toString(Qt::ISODateWithMs).toStdString();
    };
    // Three posts cover the three states: waiting for its time, stopped by a rejection while
    // scheduled, and posted without a schedule.
    const QString later =
        reel(alice, "approved", Json{{"publish_at", at(2 * 86400)}, {"time_zone", "UTC"}});
    const QString refused =
        reel(alice, "rejected", Json{{"publish_at", at(3 * 86400)}, {"time_zone", "UTC"}});
    const QString now = reel(alice);

    Resp list = as(alice, "GET", "/v1/creator/scheduled");
    ASSERT_EQ(list.status, 200);
    // The post without a schedule is missing from the list, while the rejected one stays in it, a
    // day behind the approved one.
    const Json reels = list.json()["reels"];
    ASSERT_EQ(reels.size(), 2u);
    EXPECT_EQ(reels[0]["id"], later.toStdString()) << "soonest first";
    EXPECT_EQ(reels[0]["status"], "scheduled");
    EXPECT_EQ(reels[1]["status"], "rejected");
    EXPECT_TRUE(reels[0].contains("category") && reels[0].contains("expires_at"));

    // The first three rows fail on their values: 30 seconds is too near, 91 days too far, and CET
    // is not taken as a zone name. The last two have valid bodies and fail on the state of the
    // post, hence 409 and not 400.
    struct Row {
        QString id;
        Json body;
        int status;
        const char* code;
    } rows[] = {
        {later, {{"publish_at", at(30)}, {"time_zone", "UTC"}}, 400, "bad_schedule"},
        {later, {{"publish_at", at(91 * 86400)}, {"time_zone", "UTC"}}, 400, "bad_schedule"},
        {later, {{"publish_at", at(86400)}, {"time_zone", "CET"}}, 400, "bad_request"},
        {refused, {{"publish_at", at(86400)}, {"time_zone", "UTC"}}, 409, "stopped"},
        {now, {{"publish_at", at(86400)}, {"time_zone", "UTC"}}, 409, "not_scheduled"},
    };
    for (const Row& row : rows) {
        Resp r = as(alice, "PUT", "/v1/creator/scheduled/" + row.id, row.body);
        EXPECT_EQ(r.status, row.status) << row.body.dump();
        EXPECT_EQ(r.json()["error"], row.code) << row.body.dump();
    }
    const std::string moved = at(3 * 86400);
    // This only works if the refused rows above left the post scheduled.
    Resp put = as(alice, "PUT", "/v1/creator/scheduled/" + later,
                  Json{{"publish_at", moved}, {"time_zone", "Europe/Stockholm"}});
    ASSERT_EQ(put.status, 200) << put.body.constData();
    EXPECT_EQ(put.json()["time_zone"], "Europe/Stockholm");

    // Someone else's post answers 404 for both moving and deleting, so the answer does not tell
    // that it exists.
    EXPECT_EQ(as(bob, "PUT", "/v1/creator/scheduled/" + later,
                 Json{{"publish_at", at(86400)}, {"time_zone", "UTC"}})
                  .status,
              404);
    EXPECT_EQ(as(bob, "DELETE", "/v1/creator/scheduled/" + later).status, 404);
    EXPECT_TRUE(as(bob, "GET", "/v1/creator/scheduled").json()["reels"].empty());
    EXPECT_EQ(as(alice, "DELETE", "/v1/creator/scheduled/" + now).json()["error"], "not_scheduled");
    EXPECT_EQ(as(alice, "DELETE", "/v1/creator/scheduled/" + later).status, 204);
    // What remains is the rejected post.
    EXPECT_EQ(as(alice, "GET", "/v1/creator/scheduled").json()["reels"].size(), 1u);
}

// The rows depend on their order: the invitation for bob must go through before the next row can
// meet "already_asked". That accepted row has blanks around the handle, so it also shows that they
// are trimmed.
TEST_F(CreatorServer, InvitationsAreRefusedForTheWrongPeople) {
    Person alice = viewer();
    Person bob = viewer();
    Person young = viewer("2012-01");
    struct Row {
        std::string handle;
        int status;
        const char* code;
    } rows[] = {
        {"nobody_here", 404, "not_found"},      {alice.handle, 409, "own_account"},
        {" " + bob.handle + " ", 200, nullptr}, {bob.handle, 409, "already_asked"},
        {young.handle, 403, "age_restricted"},
    };
    for (const Row& row : rows) {
        Resp r = as(alice, "POST", "/v1/creator/moderators", Json{{"handle", row.handle}});
        EXPECT_EQ(r.status, row.status) << row.handle;
        // A null code marks the row that succeeds, where there is no error to compare.
        if (row.code) {
            EXPECT_EQ(r.json()["error"], row.code) << row.handle;
        }
    }
    // With bob these four reach the limit of five. None of them has accepted, so open invitations
    // count against the limit, while the refused attempts above took no place.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(
            as(alice, "POST", "/v1/creator/moderators", Json{{"handle", viewer().handle}}).status,
            200);
    EXPECT_EQ(as(alice, "POST", "/v1/creator/moderators", Json{{"handle", viewer().handle}})
                  .json()["error"],
              "too_many_moderators");

    const Json list = as(alice, "GET", "/v1/creator/moderators").json();
    EXPECT_EQ(list["max"], 5);
    ASSERT_EQ(list["moderators"].size(), 5u);
    EXPECT_EQ(list["moderators"][0]["handle"], bob.handle);
    EXPECT_EQ(list["moderators"][0]["status"], "invited");
    // Removal goes by account id and not by handle. The second removal finds nothing and gives
    // 404.
    const QString bobAccount =
        QString::fromStdString(list["moderators"][0]["account_id"].get<std::string>());
    EXPECT_EQ(as(alice, "DELETE", "/v1/creator/moderators/" + bobAccount).status, 204);
    EXPECT_EQ(as(alice, "DELETE", "/v1/creator/moderators/" + bobAccount).status, 404);
}

TEST_F(CreatorServer, ModeratorsWorkTheQueueAndHoldingSparesOwnerAndModerators) {
    Person alice = viewer();
    Person bob = viewer();
    Person carol = viewer();
    // Is invited below but never accepts, which separates a person who was asked from one who
    // moderates.
    Person dora = viewer();
    const QString reelId = reel(alice);
    const QString aliceHandle = QString::fromStdString(alice.handle);
    ASSERT_EQ(as(alice, "POST", "/v1/creator/moderators", Json{{"handle", bob.handle}}).status,
              200);
    ASSERT_EQ(as(alice, "POST", "/v1/creator/moderators", Json{{"handle", dora.handle}}).status,
              200);

    const Json invited = as(bob, "GET", "/v1/me/moderating").json()["profiles"];
    ASSERT_EQ(invited.size(), 1u);
    EXPECT_EQ(invited[0]["handle"], alice.handle);
    EXPECT_EQ(invited[0]["status"], "invited");
    EXPECT_EQ(
        as(bob, "GET", "/v1/creator/" + aliceHandle + "/comments/queue?state=held").json()["error"],
        "not_a_moderator")
        << "an invitation alone gives no queue";
    EXPECT_EQ(as(bob, "POST", "/v1/me/moderating/" + aliceHandle + "/accept").status, 204);
    // The profile id works in the path as well as the handle does.
    EXPECT_EQ(as(bob, "POST", "/v1/me/moderating/" + alice.profile + "/accept").status, 204)
        << "accepting again changes nothing";
    // Nobody invited carol, so there is nothing for her to accept.
    EXPECT_EQ(as(carol, "POST", "/v1/me/moderating/" + aliceHandle + "/accept").status, 404);

    // The switch must be on before the comments are posted, because the rows below check what
    // happens to a comment as it arrives.
    ASSERT_EQ(as(alice, "PUT", "/v1/creator/settings", Json{{"hold_comments", true}}).status, 200);
    // The owner and the moderator who accepted are spared. An open invitation, as dora has, gives
    // no such right, so her comment is held like that of a stranger.
    struct Row {
        const Person* who;
        bool held;
    } rows[] = {{&alice, false}, {&bob, false}, {&dora, true}, {&carol, true}};
    for (const Row& row : rows) {
        Resp posted = as(*row.who, "POST", "/v1/reels/" + reelId + "/comments",
                         Json{{"text", "hello " + row.who->handle}});
        ASSERT_EQ(posted.status, 201) << posted.body.constData();
    }
    Resp held = as(bob, "GET", "/v1/creator/" + aliceHandle + "/comments/queue?state=held");
    ASSERT_EQ(held.status, 200) << held.body.constData();
    EXPECT_EQ(held.json()["role"], "moderator");
    const Json comments = held.json()["comments"];
    ASSERT_EQ(comments.size(), 2u);
    // The rows were posted in the order alice, bob, dora, carol, so the held ones come back as
    // carol, then dora.
    EXPECT_EQ(comments[0]["text"], "hello " + carol.handle) << "newest first";
    EXPECT_EQ(comments[1]["text"], "hello " + dora.handle);
    EXPECT_FALSE(held.json().contains("next_offset"));
    // The same route serves the owner, who is told apart by the role in the answer.
    EXPECT_EQ(as(alice, "GET", "/v1/creator/" + alice.profile + "/comments/queue?state=visible")
                  .json()["role"],
              "owner");

    // These steps follow one comment, the one by carol, and each needs the state the step before
    // left: approved once, refused a second time as no longer held, held again by the owner, then
    // deleted while held. Having written it gives carol no right to approve it.
    const QString first = QString::fromStdString(comments[0]["id"].get<std::string>());
    const QString base = "/v1/creator/" + aliceHandle + "/comments/" + first;
    EXPECT_EQ(as(bob, "POST", base + "/approve").status, 204);
    EXPECT_EQ(as(alice, "POST", base + "/approve").json()["error"], "wrong_state");
    EXPECT_EQ(as(alice, "POST", base + "/hold").status, 204);
    EXPECT_EQ(as(carol, "POST", base + "/approve").json()["error"], "not_a_moderator");
    EXPECT_EQ(as(bob, "DELETE", base).status, 204);
    EXPECT_EQ(as(bob, "DELETE", base).status, 404);
    EXPECT_EQ(as(bob, "GET", "/v1/creator/nobody_here/comments/queue?state=held").status, 404);
    // Only a known state is accepted; "all" is a bad request and does not fall back to a default.
    EXPECT_EQ(as(bob, "GET", "/v1/creator/" + aliceHandle + "/comments/queue?state=all").status,
              400);

    // The moderator steps down himself, and the queue is closed to him from the next request on.
    EXPECT_EQ(as(bob, "DELETE", "/v1/me/moderating/" + aliceHandle).status, 204);
    EXPECT_EQ(
        as(bob, "GET", "/v1/creator/" + aliceHandle + "/comments/queue?state=held").json()["error"],
        "not_a_moderator");
    // Of the two held comments one was deleted above, so the one left is by dora.
    EXPECT_EQ(as(alice, "GET", "/v1/creator/" + aliceHandle + "/comments/queue?state=held")
                  .json()["comments"]
                  .size(),
              1u)
        << "her data stays as it was";
}

TEST(CreatorServerSchema, APreviousVersionFileGainsTheCreatorTables) {
    // Declared first so that it is destroyed last: the folder is removed only after the database
    // handle inside it has closed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.db"));
    {
        devsrv::Db db(path);
        devsrv::lowerSchema(db, 7);
        EXPECT_FALSE(
            db.exists(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'd_moderators'")));
        // Written while the schema is lowered, so this row stands for data that existed before the
        // upgrade.
        db.run(QStringLiteral("INSERT INTO d_views (reel_id, viewer, source, day, at) VALUES "
                              "('r', 'v', '', '2025-01-01', 0)"));
    }
    devsrv::Db db(path);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), devsrv::schemaVersion());
    EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM d_views WHERE reel_id = 'r'")));
    // The upgrade must also add this entry, which belongs to neither the old row nor the new
    // moderators table. sqlite_master lists every schema object by name, so a plain lookup is
    // enough.
    EXPECT_TRUE(
        db.exists(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'd_views_reel_day'")));
    db.run(QStringLiteral("INSERT INTO d_moderators (profile_id, account_id, status, at) VALUES "
                          "('p', 'a', 'invited', 0)"));
}

} // namespace

// The demo's creator data: figures with a withheld reel and a partial total, Bob moderating for
// Alice while her own invitation from Bob waits, held comments with one of Bob's, and two posts
// waiting for their time; the same after a second start over the same file.
TEST(CreatorServerDemo, TheSeedGivesFiguresModeratorsAHeldCommentAndScheduledPosts) {
    QTemporaryDir dir;
    devsrv::Config config;
    config.demo = true;
    config.db = dir.filePath(QStringLiteral("server.db"));
    // The second round opens the file the first one filled. Seeding again would raise the exact
    // counts checked below, such as one profile or two scheduled posts.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Lives for one round only, so the first server is gone before the second one opens the
        // file.
        InProcess s(config);
        Client& c = *s.client;
        const QStringList lines = s.server->demoLines();
        // The lines are indexed right below, so the test must stop if there are fewer than two.
        ASSERT_GE(lines.size(), 2);
        // The phone number is the last word of a demo line; the first line belongs to alice and
        // the second to bob.
        Session alice = c.phoneSession(lines[0].split(QLatin1Char(' ')).last());
        Session bob = c.phoneSession(lines[1].split(QLatin1Char(' ')).last());
        const QString to =
            QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), QTimeZone::utc())
                .date()
                .toString(Qt::ISODate);
        // Both ends count, so going back 89 days gives a period of 90.
        const QString from = QDate::fromString(to, Qt::ISODate).addDays(-89).toString(Qt::ISODate);
        // These calls go straight through the client and spell out the /discover prefix, which the
        // paths given to as() in the tests above do not carry.
        const Json report =
            c.call("GET",
                   QStringLiteral("/discover/v1/creator/analytics?from=%1&to=%2").arg(from, to),
                   std::nullopt, alice.access)
                .json();
        // The fallback of 0 makes a missing total fail the comparison.
        EXPECT_GE(report["totals"].value("views", 0), 40);
        EXPECT_FALSE(report["under_5"].empty());
        bool partialViews = false;
        for (const Json& key : report["partial"])
            partialViews |= key == "totals.views";
        EXPECT_TRUE(partialViews);

        EXPECT_TRUE(c.call("GET", "/discover/v1/creator/settings", std::nullopt, alice.access)
                        .json()
                        .value("hold_comments", false));
        const Json bobFor =
            c.call("GET", "/discover/v1/me/moderating", std::nullopt, bob.access).json();
        // Asserted before indexing; a count of exactly one also shows that the second start added
        // no second entry.
        ASSERT_EQ(bobFor["profiles"].size(), 1u);
        EXPECT_EQ(bobFor["profiles"][0].value("handle", ""), "alice");
        EXPECT_EQ(bobFor["profiles"][0].value("status", ""), "active");
        const Json aliceFor =
            c.call("GET", "/discover/v1/me/moderating", std::nullopt, alice.access).json();
        ASSERT_EQ(aliceFor["profiles"].size(), 1u);
        EXPECT_EQ(aliceFor["profiles"][0].value("status", ""), "invited");

        const Json held = c.call("GET", "/discover/v1/creator/alice/comments/queue?state=held",
                                 std::nullopt, bob.access)
                              .json();
        EXPECT_EQ(held.value("role", ""), "moderator");
        // Bob's comment on the second post, and his "no spoiler please" held by Alice's
        // blocked word on the first.
        ASSERT_EQ(held["comments"].size(), 2u);
        for (const auto& comment : held["comments"])
            EXPECT_EQ(comment["author"].value("handle", ""), "bob");

        const Json scheduled =
            c.call("GET", "/discover/v1/creator/scheduled", std::nullopt, alice.access).json();
        // The order is by time, so the post still scheduled comes before the rejected one.
        ASSERT_EQ(scheduled["reels"].size(), 2u);
        EXPECT_EQ(scheduled["reels"][0].value("status", ""), "scheduled");
        EXPECT_EQ(scheduled["reels"][0].value("time_zone", ""), "UTC");
        EXPECT_EQ(scheduled["reels"][1].value("status", ""), "rejected");
    }
}
