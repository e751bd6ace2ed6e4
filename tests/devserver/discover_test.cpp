// Discover service of the local server: profiles, publishing and review, visibility, feeds,
// notices and media capabilities, checked on the wire.
#include "discover_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

using namespace discover_fixture;

// Bob is created with an empty handle and so has an account but no profile, which makes him the
// caller for each refusal below. Alice has a handle from the start and serves both as the owner of
// the taken name and as the one who collects further profiles.
TEST_F(DiscoverServer, AProfileIsMadeOnceAndItsHandleFollowsTheRules) {
    Person alice = person("+15554000001", "alice_d");
    Person bob = person("+15554000002", "");
    // Each row breaks one rule: two characters, a capital letter, a space, a name somebody holds,
    // and 31 characters. Only the taken name gets 409, because it is well formed and fails against
    // stored data, while the others fail on the text itself.
    struct Row {
        const char* handle;
        int status;
        const char* code;
    } rows[] = {
        {"ab", 400, "invalid_handle"},
        {"Bob", 400, "invalid_handle"},
        {"bob b", 400, "invalid_handle"},
        {"alice_d", 409, "handle_taken"},
        {"a234567890123456789012345678901", 400, "invalid_handle"},
    };
    for (const Row& row : rows) {
        // The display name and bio stay the same and are acceptable in every row, so the handle
        // alone decides the answer.
        Resp r = as(bob, "PUT", "/v1/me/profile",
                    Json{{"handle", row.handle}, {"display_name", "Bob"}, {"bio", ""}});
        EXPECT_EQ(r.status, row.status) << row.handle;
        EXPECT_EQ(r.error(), row.code) << row.handle;
    }
    // After five refused attempts the profile key must be absent, not merely empty. A refused PUT
    // that had stored part of a profile would show up here, and it would also spoil the two
    // no_profile checks that follow.
    Resp none = as(bob, "GET", "/v1/me");
    EXPECT_EQ(none.json().contains("profile"), false);
    // Further profiles go through a different route from the first one. A valid, free handle is
    // sent, so the error can only concern the missing first profile and not the name.
    EXPECT_EQ(as(bob, "POST", "/v1/me/profiles", Json{{"handle", "bob_two"}, {"display_name", "B"}})
                  .error(),
              "no_profile");
    EXPECT_EQ(as(bob, "POST", "/v1/reels", description(fakeMp4())).error(), "no_profile");

    Resp me = as(alice, "GET", "/v1/me");
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["profile"].value("handle", ""), "alice_d");
    EXPECT_EQ(me.json().value("age_band", ""), "adult");
    EXPECT_TRUE(me.json().value("can_post", false));

    // These two join the profile Alice already has, which makes three. That is the limit reported
    // as max below, so the limit counts the first profile too, and the fourth request is refused
    // although its handle is free.
    for (const char* h : {"alice_two", "alice_three"})
        EXPECT_EQ(
            as(alice, "POST", "/v1/me/profiles", Json{{"handle", h}, {"display_name", h}}).status,
            201);
    EXPECT_EQ(
        as(alice, "POST", "/v1/me/profiles", Json{{"handle", "alice_four"}, {"display_name", "x"}})
            .error(),
        "too_many_profiles");
    Resp listed = as(alice, "GET", "/v1/me/profiles");
    ASSERT_EQ(listed.json()["profiles"].size(), 3u);
    EXPECT_EQ(listed.json()["profiles"][0].value("handle", ""), "alice_d") << "the first made";
    EXPECT_TRUE(listed.json()["profiles"][0].value("acting", false));
    EXPECT_EQ(listed.json().value("max", 0), 3);

    // The teen gets a first profile like anyone else. What the age band closes is a second profile
    // and posting, and both are refused with age_restricted instead of an error about the profile
    // or the video.
    Person teen = person("+15554000003", "teen_d", "2012-01");
    EXPECT_EQ(
        as(teen, "POST", "/v1/me/profiles", Json{{"handle", "teen_two"}, {"display_name", "T"}})
            .error(),
        "age_restricted");
    EXPECT_EQ(as(teen, "POST", "/v1/reels", description(fakeMp4())).error(), "age_restricted");
}

TEST_F(DiscoverServer, AHeaderNamingAnotherAccountsProfileIsRefusedOnEveryMethod) {
    Person alice = person("+15554000011", "alice_h");
    Person bob = person("+15554000012", "bob_h");
    // The header picks the profile a request acts as. Bob sends Alice's profile id together with
    // his own valid token, so each request is authenticated but names a profile outside his
    // account.
    const Headers hers = {{"X-Varnok-Profile", alice.profile.toUtf8()}};
    // The first pair spells out its type so that the compiler can deduce the list's element type.
    // The bare braces after it convert to that same type.
    for (const auto& [method, path] : {std::pair<QByteArray, QString>{"GET", "/v1/me"},
                                       {"POST", "/v1/reels"},
                                       {"PUT", "/v1/me/profile"}}) {
        // An empty object is not a usable reel description, yet the expected answer is 403 and not
        // 400. The profile header has to be judged before the body is looked at.
        Resp r = as(bob, method, path, Json::object(), hers);
        EXPECT_EQ(r.status, 403) << method.constData();
        EXPECT_EQ(r.error(), "not_your_profile");
    }
    // This is the counterpart to the loop: the same header value with its owner's token is
    // accepted. Without it, a server that refused every request carrying the header would pass the
    // test.
    Resp mine = as(alice, "GET", "/v1/me", std::nullopt, hers);
    EXPECT_EQ(mine.status, 200) << "her own profile named explicitly";
}

// The order of calls matters here. Refused descriptions come first, then one accepted reel is
// taken through upload, submission and approval. Each refusal on the way must leave the reel able
// to take the correct step after it.
TEST_F(DiscoverServer, PublishingChecksEachStepAndMovesThroughReview) {
    Person alice = person("+15554000021", "alice_p");
    const QByteArray video = fakeMp4();
    // Each row lays one change over a description that is otherwise accepted. The two schedule
    // rows send the same far date: without a zone the answer is bad_request, with one it is
    // bad_schedule, so the shape of the request is checked before the date. The comments_off row
    // shows that false may not be spelled out; the key is left out instead.
    struct Row {
        const char* name;
        Json extra;
        int status;
        const char* code;
    } rows[] = {
        {"unknown key", Json{{"colour", 1}}, 400, "bad_request"},
        {"unknown category", Json{{"category", "cats"}}, 400, "bad_request"},
        {"expiry of 48 h", Json{{"expires_in_h", 48}}, 400, "bad_request"},
        {"comments_off false", Json{{"comments_off", false}}, 400, "bad_request"},
        {"short digest", Json{{"sha256", "AAAA"}}, 400, "bad_request"},
        {"too long", Json{{"duration_ms", 60001}}, 400, "bad_request"},
        {"schedule without zone", Json{{"publish_at", "2099-01-01T00:00:00Z"}}, 400, "bad_request"},
        {"schedule too far", Json{{"publish_at", "2099-01-01T00:00:00Z"}, {"time_zone", "UTC"}},
         400, "bad_schedule"},
        {"six overlays", Json{{"overlays", Json::array({1, 2, 3, 4, 5, 6})}}, 400, "bad_request"},
    };
    for (const Row& row : rows) {
        Resp r = as(alice, "POST", "/v1/reels", description(video, row.extra));
        EXPECT_EQ(r.status, row.status) << row.name;
        EXPECT_EQ(r.error(), row.code) << row.name;
    }

    Resp made = as(alice, "POST", "/v1/reels", description(video));
    ASSERT_EQ(made.status, 201);
    const QString id = QString::fromStdString(made.json().value("id", ""));
    const QString path = "/v1/reels/" + id;
    // Submitting straight after creation is refused because neither the video nor the cover has
    // arrived. The reel stays a draft, so the uploads below are still accepted.
    EXPECT_EQ(as(alice, "POST", path + "/submit").error(), "media_missing");
    // The description fixed the size and digest of the video, and the upload is held to both. One
    // extra byte fails on size. Other content that passes the size check fails on the digest. The
    // right bytes under the wrong content type are refused as bad_media.
    EXPECT_EQ(put(alice, path + "/video", video + "x", "video/mp4").error(), "size_mismatch");
    EXPECT_EQ(put(alice, path + "/video", fakeMp4('y'), "video/mp4").error(), "digest_mismatch");
    EXPECT_EQ(put(alice, path + "/video", video, "video/webm").error(), "bad_media");
    EXPECT_EQ(put(alice, path + "/video", video, "video/mp4").status, 204);
    EXPECT_EQ(put(alice, path + "/cover", "not a jpeg", "image/jpeg").error(), "bad_media");
    EXPECT_EQ(put(alice, path + "/cover", fakeJpeg(), "image/jpeg").status, 204);
    EXPECT_EQ(as(alice, "POST", path + "/submit").status, 204);
    EXPECT_EQ(as(alice, "POST", path + "/submit").error(), "already_submitted");
    // Submission freezes the media. The cover is valid and was accepted a moment ago, but
    // replacing it now could change what is being reviewed, so it gets the same error as a second
    // submission.
    EXPECT_EQ(put(alice, path + "/cover", fakeJpeg(), "image/jpeg").error(), "already_submitted");

    Resp mine = as(alice, "GET", "/v1/me/reels");
    // A single entry also proves that none of the refused descriptions above left a reel behind.
    ASSERT_EQ(mine.json()["reels"].size(), 1u);
    EXPECT_EQ(mine.json()["reels"][0].value("status", ""), "screening");

    Person bob = person("+15554000022", "bob_p");
    // Bob is asked before and after the decision, so the change in what he sees can be put down to
    // the approval alone.
    EXPECT_FALSE(sees(bob, id)) << "screening";
    EXPECT_EQ(decide(id, "approved").status, 204);
    EXPECT_TRUE(sees(bob, id));
    Resp notices = as(alice, "GET", "/v1/notifications");
    // Exactly one notice is expected. Creating, uploading and submitting tell the owner nothing;
    // the decision does.
    ASSERT_EQ(notices.json()["notifications"].size(), 1u);
    EXPECT_EQ(notices.json()["notifications"][0].value("kind", ""), "reel_approved");
}

// This test builds its own server instead of using the fixture because the review delay has to be
// in the configuration before the server starts. The account, profile, upload and submission are
// therefore done step by step here.
TEST(DiscoverServerReview, ScreeningReelsAreApprovedAfterTheReviewTimeOnTheServerClock) {
    devsrv::Config config;
    config.discoverReviewAfterS = 3;
    InProcess s(config);
    Client& c = *s.client;
    Resp a = c.dev("POST", "/dev/accounts",
                   Json{{"phone", "+15554000031"}, {"country", "US"}, {"birth_month", "1990-01"}});
    Session alice = c.phoneSession(QString::fromStdString(a.json().value("account_id", "")));
    ASSERT_EQ(c.call("PUT", "/discover/v1/me/profile",
                     Json{{"handle", "alice_r"}, {"display_name", "A"}, {"bio", ""}}, alice.access)
                  .status,
              204);
    const QByteArray video = fakeMp4();
    Resp made = c.call("POST", "/discover/v1/reels",
                       Json{{"caption", ""},
                            {"category", "art"},
                            {"duration_ms", 1000},
                            {"size", video.size()},
                            {"sha256", digestOf(video)},
                            {"audience", "everyone"},
                            {"expires_in_h", 0}},
                       alice.access);
    const QString id = QString::fromStdString(made.json().value("id", ""));
    const Headers auth = {{"Authorization", "Bearer " + alice.access.toUtf8()}};
    // The raw uploads take a full address and get the bearer token through the header list. Both
    // lists start as copies of the token header, and each then gains the content type that its
    // upload must declare.
    Headers mp4 = auth, jpeg = auth;
    mp4.append(qMakePair(QByteArray("Content-Type"), QByteArray("video/mp4")));
    jpeg.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
    const QString base = c.base + "/discover/v1/reels/" + id;
    ASSERT_EQ(c.raw("PUT", base + "/video", video, mp4).status, 204);
    ASSERT_EQ(c.raw("PUT", base + "/cover", fakeJpeg(), jpeg).status, 204);
    ASSERT_EQ(
        c.call("POST", "/discover/v1/reels/" + id + "/submit", std::nullopt, alice.access).status,
        204);
    // The list is fetched anew on every call, so the lambda reports the state at that moment.
    // Index 0 is enough because Alice has a single reel.
    const auto status = [&] {
        return c.call("GET", "/discover/v1/me/reels", std::nullopt, alice.access)
            .json()["reels"][0]
            .value("status", "");
    };
    // Moving the server's clock stands in for waiting. With a delay of 3 s the reel must still be
    // screening after 2 s and approved after one more, which pins the boundary from both sides.
    c.advance(2);
    EXPECT_EQ(status(), "screening");
    c.advance(1);
    EXPECT_EQ(status(), "approved");
    // The decision records who made it. Approval by timeout says "auto", which keeps it apart from
    // a decision by a person.
    EXPECT_EQ(c.call("GET", "/discover/v1/me/reels", std::nullopt, alice.access)
                  .json()["reels"][0]["decision"]
                  .value("decided_by", ""),
              "auto");
}

// Bob is the adult viewer, and the two younger viewers fall into different bands: a plainly
// approved reel is shown to the older one but not to the teen. With only one young viewer, that
// difference could not be tested.
TEST_F(DiscoverServer, RuleVDecidesWhoSeesAReel) {
    Person alice = person("+15554000041", "alice_v");
    Person bob = person("+15554000042", "bob_v");
    Person teen = person("+15554000043", "teen_v", "2012-01");
    Person older = person("+15554000044", "older_v", "2009-06");

    // An empty status leaves the submitted reel undecided. The draft that follows is one step
    // earlier still: it has a description but no media and was not submitted.
    EXPECT_FALSE(sees(bob, reel(alice, ""))) << "screening";
    const QString draft = QString::fromStdString(
        as(alice, "POST", "/v1/reels", description(fakeMp4())).json().value("id", ""));
    EXPECT_FALSE(sees(bob, draft)) << "draft";
    EXPECT_TRUE(sees(alice, draft)) << "owners see every state";

    // The reel is approved first, so the only-me switch is the one thing that can hide it from
    // Bob.
    const QString onlyMe = reel(alice);
    ASSERT_EQ(as(alice, "PUT", "/v1/reels/" + onlyMe + "/only-me", Json{{"only_me", true}}).status,
              204);
    EXPECT_FALSE(sees(bob, onlyMe));

    // Status against age band.
    struct Row {
        // Read each row as what the adult, the older and the teen viewer see. For example,
        // "approved" gives yes, yes, no, while "approved_all_ages" adds the teen. "approved_adult"
        // and "sensitive" leave the adult alone, and "rejected" hides the reel from all three.
        const char* status;
        bool adult, older, teen;
    } rows[] = {
        {"approved", true, true, false},        {"approved_all_ages", true, true, true},
        {"approved_adult", true, false, false}, {"sensitive", true, false, false},
        {"rejected", false, false, false},
    };
    for (const Row& row : rows) {
        const QString id = reel(alice, row.status);
        EXPECT_EQ(sees(bob, id), row.adult) << row.status;
        EXPECT_EQ(sees(older, id), row.older) << row.status;
        EXPECT_EQ(sees(teen, id), row.teen) << row.status;
    }

    const QString contacts = reel(alice, "approved", Json{{"audience", "contacts"}});
    EXPECT_FALSE(sees(bob, contacts));
    // The direction matters: Alice adds Bob, using her own token. The audience is the author's
    // contact list, so it is her list that opens the reel to him, without him adding her. The reel
    // itself is not touched between the two checks.
    ASSERT_EQ(c.call("POST", "/v1/contacts",
                     Json{{"account_id", bob.session.account.toStdString()}}, alice.session.access)
                  .status,
              204);
    EXPECT_TRUE(sees(bob, contacts)) << "a contact of the author";

    // A scheduled reel, approved at once, is seen from its time on, in the feed too.
    const std::string at =
        QDateTime::currentDateTimeUtc().addSecs(2 * 3600).toString(Qt::ISODateWithMs).toStdString();
    // The time is taken from the real clock in UTC, so it has to be computed before the test moves
    // the server's clock. It then lies two hours ahead for both.
    const QString scheduled =
        reel(alice, "approved", Json{{"publish_at", at}, {"time_zone", "Europe/Stockholm"}});
    EXPECT_FALSE(sees(bob, scheduled)) << "before its time";
    EXPECT_TRUE(sees(alice, scheduled)) << "its owner sees it waiting";
    // Bob is captured by reference, so the call made after the clock jump uses the session he has
    // by then. The feed is fetched on each call, because a list kept from before the jump would
    // prove nothing.
    const auto inFeed = [&] {
        const auto ids = feedIds(bob);
        return std::find(ids.begin(), ids.end(), scheduled.toStdString()) != ids.end();
    };
    EXPECT_FALSE(inFeed());
    // 7201 s is one second past the scheduled two hours. No further decision is made on the reel:
    // the approval was given earlier, and the passing of time alone makes it visible.
    c.advance(2 * 3600 + 1);
    bob.session = c.phoneSession(bob.session.account); // tokens live 15 minutes
    alice.session = c.phoneSession(alice.session.account);
    EXPECT_TRUE(sees(bob, scheduled)) << "after its time";
    EXPECT_TRUE(inFeed());

    const QString expiring = reel(alice, "approved", Json{{"expires_in_h", 24}});
    EXPECT_TRUE(sees(bob, expiring));
    // The clock moves by 24 times 3600 s, the reel's whole lifetime and not a second more, so the
    // reel must count as expired once that span has passed.
    c.advance(24 * 3600);
    // Without a new session the next request would carry an expired token and fail on that, before
    // the reel's own state could decide the answer.
    bob.session = c.phoneSession(bob.session.account);
    Resp gone = as(bob, "GET", "/v1/reels/" + expiring);
    EXPECT_EQ(gone.status, 404) << "expired";
    // An expired reel answers like one that does not exist, so the viewer cannot tell the two
    // apart.
    EXPECT_EQ(gone.error(), "not_found");
}

TEST_F(DiscoverServer, PrivateProfilesAndBlocksHideContentBothWays) {
    Person alice = person("+15554000051", "alice_b");
    Person bob = person("+15554000052", "bob_b");
    const QString id = reel(alice);
    // Dividing by 100 accepts any 2xx answer, for example 200 or 204. The reel was made before the
    // switch, so the checks show that going private also covers what was already published.
    ASSERT_EQ(as(alice, "PUT", "/v1/me/settings", Json{{"private", true}}).status / 100, 2);
    EXPECT_FALSE(sees(bob, id)) << "private author, no follow";
    Resp follow = as(bob, "POST", "/v1/profiles/alice_b/follow");
    // Following a private profile creates a request instead of a follow. Until it is accepted, the
    // page answers but is locked, lists no reels and reminds the viewer that the request is
    // pending.
    EXPECT_TRUE(follow.json().value("requested", false));
    Resp page = as(bob, "GET", "/v1/profiles/alice_b");
    EXPECT_TRUE(page.json().value("locked", false));
    EXPECT_TRUE(page.json()["reels"].empty());
    EXPECT_TRUE(page.json().value("requested", false));

    Person carol = person("+15554000053", "carol_b");
    const QString carols = reel(carol);
    // Seeing the reel first makes the later refusal meaningful, since the block is the only thing
    // that changes in between.
    EXPECT_TRUE(sees(bob, carols));
    ASSERT_EQ(as(carol, "POST", "/v1/profiles/bob_b/block").status, 204);
    EXPECT_FALSE(sees(bob, carols)) << "blocked by the author";
    // A block hides the profile pages in both directions with 404. This is stricter than a private
    // profile, whose page still opens in locked form, and it applies to Carol, who set the block,
    // as well as to Bob.
    EXPECT_EQ(as(bob, "GET", "/v1/profiles/carol_b").status, 404);
    EXPECT_EQ(as(carol, "GET", "/v1/profiles/bob_b").status, 404);
}

TEST_F(DiscoverServer, TheFeedPagesByTenNewestFirstAndFollowingListsOnlyFollowedProfiles) {
    Person alice = person("+15554000061", "alice_f");
    Person bob = person("+15554000062", "bob_f");
    Person carol = person("+15554000063", "carol_f");
    std::vector<std::string> made;
    for (int i = 0; i < 12; ++i) {
        // Even numbers go to Carol and odd ones to Alice, six reels each, so the last one made is
        // Alice's. The clock moves a second after each reel, which gives every one its own time
        // and makes newest first a definite order.
        made.push_back(reel(i % 2 ? alice : carol).toStdString());
        c.advance(1);
    }
    const std::vector<std::string> first = feedIds(bob);
    // Bob owns none of the twelve, so all are candidates for him. The first page holds number 11
    // down to 2 and the second holds 1 and 0, which is why the last entry there equals the first
    // reel made.
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first.front(), made.back()) << "newest first";
    Resp r = as(bob, "GET", "/v1/feed?offset=0");
    EXPECT_EQ(r.json().value("next_offset", 0), 10);
    const std::vector<std::string> second = feedIds(bob, "?offset=10");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second.back(), made.front());
    // The key is missing on the last page instead of holding a number, and that is how a client
    // learns to stop asking.
    EXPECT_FALSE(as(bob, "GET", "/v1/feed?offset=10").json().contains("next_offset"));
    EXPECT_EQ(as(bob, "GET", "/v1/feed?offset=x").error(), "bad_request");
    // Of the twelve reels Alice gets Carol's six. Her own six are left out.
    EXPECT_TRUE(feedIds(alice, "?offset=0&tab=foryou").size() == 6u) << "never one's own";

    EXPECT_TRUE(feedIds(bob, "?offset=0&tab=following").empty());
    // Alice's profile is public, so the follow takes effect at once and needs no request. Her six
    // reels then fill the tab that was empty just before.
    ASSERT_EQ(as(bob, "POST", "/v1/profiles/alice_f/follow").status, 200);
    const auto following = feedIds(bob, "?offset=0&tab=following");
    EXPECT_EQ(following.size(), 6u);

    ASSERT_EQ(as(bob, "POST",
                 QString("/v1/reels/%1/not-interested").arg(QString::fromStdString(made.back())))
                  .status,
              204);
    // The reel dismissed was the first in the feed. If it were still there it would be at the
    // front again, because no newer reel has been made since.
    EXPECT_NE(feedIds(bob).front(), made.back()) << "not interested leaves for-you";
}

TEST_F(DiscoverServer, LikesAndCommentsNotifyTheOwnerOnceAndNeverOneself) {
    Person alice = person("+15554000071", "alice_n");
    Person bob = person("+15554000072", "bob_n");
    const QString id = reel(alice);
    // Liking and taking it back is done twice to show that the count returns to zero each time.
    // The default of -1 makes a missing field fail instead of passing for a count of 0.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(as(bob, "POST", "/v1/reels/" + id + "/like").json().value("likes", -1), 1);
        EXPECT_EQ(as(bob, "DELETE", "/v1/reels/" + id + "/like").json().value("likes", -1), 0);
    }
    EXPECT_EQ(as(bob, "POST", "/v1/reels/" + id + "/like").json().value("likes", -1), 1);
    // The owner's own like raises the count to 2 like any other. What sets it apart is that it
    // produces no notice, as the list below shows.
    EXPECT_EQ(as(alice, "POST", "/v1/reels/" + id + "/like").json().value("likes", -1), 2);
    // Spaces around the text are removed before it is stored. A text of spaces alone therefore has
    // nothing left and is refused, as is a reply to a comment that does not exist.
    Resp comment = as(bob, "POST", "/v1/reels/" + id + "/comments", Json{{"text", "  Nice  "}});
    ASSERT_EQ(comment.status, 201) << comment.body.constData();
    EXPECT_EQ(comment.json().value("text", ""), "Nice");
    EXPECT_EQ(as(bob, "POST", "/v1/reels/" + id + "/comments", Json{{"text", "   "}}).status, 400);
    EXPECT_EQ(
        as(bob, "POST", "/v1/reels/" + id + "/comments", Json{{"text", "x"}, {"reply_to", "nope"}})
            .status,
        400);

    Resp notices = as(alice, "GET", "/v1/notifications");
    // The parsed answer is kept in a named variable because list is a reference into it. The
    // reference would dangle if it pointed into a temporary.
    const Json answer = notices.json();
    const Json& list = answer["notifications"];
    // Newest first, the three are Bob's comment, one like and the approval of the reel. Bob liked
    // the reel three times in all, yet there is one like notice, and neither Alice's own like nor
    // the refused comments added any.
    ASSERT_EQ(list.size(), 3u) << notices.body.constData();
    EXPECT_EQ(list[0].value("kind", ""), "comment");
    EXPECT_EQ(list[0]["actor"].value("handle", ""), "bob_n");
    EXPECT_EQ(list[0].value("reel_id", ""), id.toStdString());
    EXPECT_EQ(list[1].value("kind", ""), "like");
    EXPECT_EQ(list[2].value("kind", ""), "reel_approved");
    EXPECT_EQ(notices.json().value("unseen", -1), 3);
    // Naming the newest notice marks it and everything older as seen, so one call takes the count
    // from 3 to 0.
    ASSERT_EQ(as(alice, "POST", "/v1/notifications/seen", Json{{"up_to", list[0]["id"]}}).status,
              204);
    EXPECT_EQ(as(alice, "GET", "/v1/notifications").json().value("unseen", -1), 0);

    // The setting is called "comments", while the notices themselves have the kind "comment". An
    // unknown name is refused instead of being ignored, so a misspelled setting cannot look as if
    // it had been saved.
    ASSERT_EQ(as(alice, "PUT", "/v1/notification-settings", Json{{"off", {"comments"}}}).status,
              200);
    EXPECT_EQ(as(alice, "PUT", "/v1/notification-settings", Json{{"off", {"pokes"}}}).status, 400);
    as(bob, "POST", "/v1/reels/" + id + "/comments", Json{{"text", "again"}});
    EXPECT_EQ(as(alice, "GET", "/v1/notifications").json().value("unseen", -1), 0)
        << "a kind switched off makes no notice";

    Resp comments = as(bob, "GET", "/v1/reels/" + id + "/comments?offset=0");
    // Both accepted comments are listed. Switching the notice off silenced the message to the
    // owner but did not stop the comment from being stored.
    ASSERT_EQ(comments.json()["comments"].size(), 2u);
    EXPECT_EQ(comments.json()["comments"][0].value("text", ""), "again") << "newest first";
    EXPECT_TRUE(comments.json().value("can_comment", false));
}

// The owner's desktop, in the background with no push socket, is woken for each new notice.
TEST_F(DiscoverServer, EachNewNoticeWakesTheOwnersInstallWithD) {
    Person alice = person("+15554000073", "alice_w");
    Person bob = person("+15554000074", "bob_w");
    // The reel is made and approved before any push token is registered, so the notice of its
    // approval cannot arrive as the first message read below.
    const QString id = reel(alice);
    const Session desk = c.messagingDevice(alice.session.account);
    QString url = s.wsUrl();
    // The push service lives on the same server as the ordinary socket, so its address is obtained
    // by swapping the path.
    url.replace(QStringLiteral("/v1/ws"), QStringLiteral("/v1/push-service"));
    Socket install(url);
    ASSERT_TRUE(install.open());
    install.sendJson({{"type", "hello"}});
    const std::optional<Json> issued = install.next();
    ASSERT_TRUE(issued && issued->value("type", "") == "token");
    // The order is fixed: the install says hello, receives a token, and that token is then
    // registered under the desktop's own session. The registration is what ties the notices for
    // Alice's account to this socket.
    ASSERT_EQ(c.call("PUT", "/v1/push-token",
                     Json{{"platform", "fcm"}, {"token", issued->value("token", "")}}, desk.access)
                  .status,
              204);

    // The whole message is compared, so the wake-up may carry nothing beyond this marker. It does
    // not name the reel, the person or the kind of notice; the install has to fetch those itself.
    const Json wake{{"type", "push"}, {"data", {{"t", "d"}}}};
    ASSERT_EQ(as(bob, "POST", "/v1/reels/" + id + "/like").status, 200);
    EXPECT_EQ(install.next(), wake);
    // A like taken back and given again adds no notice, so it wakes nobody.
    as(bob, "DELETE", "/v1/reels/" + id + "/like");
    as(bob, "POST", "/v1/reels/" + id + "/like");
    EXPECT_TRUE(install.quiet());
    // One's own like is no notice either.
    as(alice, "POST", "/v1/reels/" + id + "/like");
    EXPECT_TRUE(install.quiet());
    // A wake-up after two silent stretches also shows that the socket was still working, so the
    // silence came from there being no notice and not from a lost connection.
    ASSERT_EQ(as(bob, "POST", "/v1/reels/" + id + "/comments", Json{{"text", "Nice"}}).status, 201);
    EXPECT_EQ(install.next(), wake);
}

TEST_F(DiscoverServer, OwnRoutesOnSomeoneElsesReelLookLikeAMissingOne) {
    Person alice = person("+15554000081", "alice_o");
    Person bob = person("+15554000082", "bob_o");
    const QString id = reel(alice);
    const QString path = "/v1/reels/" + id;
    // These routes belong to the owner. Bob can see the reel, yet he gets 404 and not 403, the
    // same answer as for an id that does not exist.
    EXPECT_EQ(as(bob, "DELETE", path).status, 404);
    EXPECT_EQ(as(bob, "PUT", path + "/choices", Json{{"likes_off", true}}).status, 404);
    EXPECT_EQ(as(bob, "POST", path + "/pin").status, 404);
    EXPECT_EQ(as(bob, "GET", path + "/comments?held=1").status, 404);
    EXPECT_TRUE(sees(bob, id)) << "still there";
    Resp choices = as(alice, "PUT", path + "/choices", Json{{"likes_off", true}});
    // The exact body is compared. Both choices come back although only one was sent, so the answer
    // describes the reel's full state and leaves the other choice at its previous value.
    EXPECT_EQ(choices.body, R"({"comments_off":false,"likes_off":true})");
    EXPECT_EQ(as(bob, "POST", path + "/like").error(), "likes_off");
    EXPECT_EQ(as(alice, "DELETE", path).status, 204);
    // After deletion even the owner gets 404, although she can see her reels in every other state.
    EXPECT_EQ(as(alice, "GET", path).status, 404);
}

TEST_F(DiscoverServer, MediaAddressesAreCapabilitiesThatNeedNoTokenAndExpire) {
    Person alice = person("+15554000091", "alice_m");
    const QString id = reel(alice);
    Resp r = as(alice, "GET", "/v1/reels/" + id);
    const QString url = QString::fromStdString(r.json().value("video_url", ""));
    ASSERT_TRUE(url.startsWith(c.base + "/discover/media/")) << url.toStdString();
    // Reading the reel twice must give the identical address. A new one on each read would make a
    // client's cached copy useless, since caches go by address; the max-age of 3600 s below is
    // that same hour.
    EXPECT_EQ(
        QString::fromStdString(as(alice, "GET", "/v1/reels/" + id).json().value("video_url", "")),
        url)
        << "the same address within the hour";

    // No headers are passed, so the address alone has to open the file.
    Resp whole = c.raw("GET", url, {});
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, fakeMp4());
    EXPECT_EQ(whole.headers.value("content-type"), "video/mp4");
    EXPECT_EQ(whole.headers.value("cache-control"), "private, max-age=3600");
    // Byte ranges include both ends, so 4-7 is four bytes. In an MP4 file the first four bytes
    // give the size of the first box and the next four its name, which is "ftyp".
    Resp part = c.raw("GET", url, {}, {{"Range", "bytes=4-7"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "ftyp");
    EXPECT_EQ(c.raw("GET", url, {}, {{"Range", "bytes=999-"}}).status, 416);

    QUrl changed(url);
    QUrlQuery q(changed);
    QString t = q.queryItemValue("t");
    // The first character becomes A, or B if it was A already, so the value is certain to differ
    // from the real one. The rest of the address stays as it was, and the refusal must come from
    // this parameter alone.
    t[0] = t[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    q.removeQueryItem("t");
    q.addQueryItem("t", t);
    changed.setQuery(q);
    EXPECT_EQ(c.raw("GET", changed.toString(), {}).error(), "forbidden");

    c.advance(25 * 3600);
    // The address is untouched here, so the error is "expired" and not "forbidden". A client can
    // tell an address that needs fetching again from one that was altered.
    EXPECT_EQ(c.raw("GET", url, {}).error(), "expired");
    alice.session = c.phoneSession(alice.session.account); // the old token expired too
    const QString fresh =
        QString::fromStdString(as(alice, "GET", "/v1/reels/" + id).json().value("video_url", ""));
    EXPECT_EQ(c.raw("GET", fresh, {}).status, 200);
    ASSERT_EQ(as(alice, "DELETE", "/v1/reels/" + id).status, 204);
    // This address had worked just before and had plenty of time left. Deleting the reel ends it
    // anyway, so holding an address does not keep the media reachable.
    EXPECT_EQ(c.raw("GET", fresh, {}).status, 404);
}

TEST_F(DiscoverServer, APlainViewAndAWatchReportAreKeptInArrivalOrder) {
    Person alice = person("+15554000101", "alice_w");
    Person bob = person("+15554000102", "bob_w");
    const QString id = reel(alice);
    const QString path = "/v1/reels/" + id + "/view";
    // A view without a body is a plain view and is stored with a null report. The owner gets the
    // same 204 as Bob, and the absence of her view shows only in the stored list further down.
    EXPECT_EQ(as(bob, "POST", path).status, 204);
    EXPECT_EQ(as(alice, "POST", path).status, 204) << "the owner's own view is not counted";
    // Only the first row is acceptable. In the others a finished watch also names a furthest
    // bucket, the source is unknown, there is an extra key, or the bucket is 10, just past the
    // permitted range.
    struct Row {
        const char* name;
        Json body;
        int status;
    } rows[] = {
        {"report",
         {{"watch_ms", 1200}, {"furthest_bucket", 3}, {"completed", false}, {"source", "foryou"}},
         204},
        {"completed with a bucket",
         {{"watch_ms", 1}, {"furthest_bucket", 3}, {"completed", true}, {"source", "foryou"}},
         400},
        {"unknown source", {{"watch_ms", 1}, {"completed", true}, {"source", "tv"}}, 400},
        {"extra key", {{"watch_ms", 1}, {"completed", true}, {"source", "link"}, {"x", 1}}, 400},
        {"bucket 10",
         {{"watch_ms", 1}, {"furthest_bucket", 10}, {"completed", false}, {"source", "link"}},
         400},
    };
    for (const Row& row : rows)
        EXPECT_EQ(as(bob, "POST", path, row.body).status, row.status) << row.name;
    Resp views = c.dev("GET", "/dev/discover/reels/" + id + "/views");
    // Of seven requests two were kept: Bob's plain view and his valid report, in that order. The
    // four refused reports and Alice's own view left nothing behind.
    ASSERT_EQ(views.json()["views"].size(), 2u);
    EXPECT_TRUE(views.json()["views"][0]["report"].is_null());
    EXPECT_EQ(views.json()["views"][1]["report"].value("watch_ms", 0), 1200);
    // The same address without the developer key is refused, so the list of who watched is not
    // open to ordinary callers.
    EXPECT_EQ(c.raw("GET", c.base + "/dev/discover/reels/" + id + "/views", {}).status, 401);
}

// A file of the previous version gains the Discover tables at start and keeps what it held.
TEST(DiscoverServerSchema, AVersion3FileMovesOverWithItsChatsKept) {
    // The directory is declared first and therefore destroyed last, after everything that holds
    // the database file open has let go of it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.db"));
    {
        // Opening the path creates a database with the current schema, which is then taken back to
        // version 3 and given a conversation to keep. The version number is written last, and the
        // block closes the file before the server opens it.
        devsrv::Db db(path);
        devsrv::lowerSchema(db, 3);
        db.run(QStringLiteral("INSERT INTO conversations (id, kind, settings, created_at) VALUES "
                              "('c-1', 'group', '{}', 0)"));
        db.run(QStringLiteral("PRAGMA user_version=3"));
    }
    devsrv::Config config;
    config.db = path;
    InProcess s(config);
    Client& c = *s.client;
    Session alice = c.phoneSession(c.account(QStringLiteral("+15554000201")));
    EXPECT_EQ(c.call("PUT", "/discover/v1/me/profile",
                     Json{{"handle", "alice_s"}, {"display_name", "A"}, {"bio", ""}}, alice.access)
                  .status,
              204);
    // The server is shut down so that the file can be inspected on its own. From here on the
    // client has nothing to talk to, and only the database may be used.
    s.server.reset();
    devsrv::Db db(path);
    // The expected version comes from the code and not from a fixed number, so the test still
    // holds when a later version adds another step.
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), devsrv::schemaVersion());
    EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM conversations WHERE id = 'c-1'")));
    // The profile was made over the wire after the start, so finding it here shows that the new
    // table is in this very file and in use.
    EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM d_profiles WHERE handle = 'alice_s'")));
}

// A file of version 4 gains the business and creator tables at start and keeps its profiles and
// reels.
TEST(DiscoverServerSchema, AVersion4FileGainsTheCreatorTablesWithItsProfilesKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.db"));
    const QStringList creator = {
        "d_lives",     "d_live_apps",         "d_scheduled", "d_reminders",   "d_wallets",
        "d_gifts",     "d_verification",      "d_shelves",   "d_shelf_reels", "d_ads",
        "d_ad_hidden", "d_advertiser_blocks", "d_ad_tokens"};
    {
        // The file is prepared as for version 3, but with a profile, since version 4 already has
        // that table. No server is needed in this test: opening the file again below is enough to
        // bring it up to date.
        devsrv::Db db(path);
        devsrv::lowerSchema(db, 4);
        db.run(QStringLiteral("INSERT INTO d_profiles (id, account_id, handle, display_name, "
                              "created_at) VALUES ('p-1', 'a-1', 'kept_p', 'Kept', 0)"));
        db.run(QStringLiteral("PRAGMA user_version=4"));
    }
    devsrv::Db db(path);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), devsrv::schemaVersion());
    EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM d_profiles WHERE handle = 'kept_p'")));
    // SQLite lists its tables in sqlite_master, so each name can be looked up without knowing the
    // table's columns. The failing table is named in the message.
    for (const QString& table : creator)
        EXPECT_TRUE(
            db.exists(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"), {table}))
            << table.toStdString();
}

// The demo's Alice and Bob have public profiles that follow each other, seeded once however
// often the server starts over the same file.
TEST(DiscoverServerDemo, AliceAndBobFollowEachOtherAfterEveryStart) {
    QTemporaryDir dir;
    devsrv::Config config;
    config.demo = true;
    config.db = dir.filePath(QStringLiteral("server.db"));
    // The server is created inside the loop and destroyed at the end of each pass. The second pass
    // is therefore a real start over the file the first one filled.
    for (int start = 0; start < 2; ++start) {
        InProcess s(config);
        Client& c = *s.client;
        const QStringList lines = s.server->demoLines();
        ASSERT_GE(lines.size(), 2);
        ASSERT_TRUE(lines[0].startsWith(QStringLiteral("demo account alice: ")));
        // A line reads "demo account alice: " followed by the account id, so the last word is what
        // the sign-in needs.
        const QString alice = lines[0].split(QLatin1Char(' ')).last();
        Session session = c.phoneSession(alice);
        Resp listed = c.call("GET", "/discover/v1/me/profiles", std::nullopt, session.access);
        // Seeding a second time would show up as more than two profiles on the second pass. The
        // follower counts of exactly 1 guard the follows in the same way.
        ASSERT_EQ(listed.json()["profiles"].size(), 2u) << "start " << start;
        EXPECT_EQ(listed.json()["profiles"][0].value("handle", ""), "alice");
        EXPECT_EQ(listed.json()["profiles"][1].value("handle", ""), "alice.art");
        Resp bob = c.call("GET", "/discover/v1/profiles/bob", std::nullopt, session.access);
        // Asked as Alice, one answer proves both directions: she follows Bob, and his own count of
        // followed profiles shows that he follows one back.
        EXPECT_TRUE(bob.json().value("following", false));
        EXPECT_EQ(bob.json().value("followers", 0), 1);
        EXPECT_EQ(bob.json().value("following_count", 0), 1);
    }
}

namespace {

// A demo server over a fresh database, with sessions of its Alice and Bob.
struct DiscoverDemoSeed : ::testing::Test {
    // The server needs its finished configuration when it is constructed, so a lambda called on
    // the spot prepares it. The client reference below must come after this member, because
    // members are initialised in the order they are declared.
    InProcess s{[] {
        devsrv::Config config;
        config.demo = true;
        return config;
    }()};
    Client& c = *s.client;
    Session alice, bob;

    void SetUp() override {
        const QStringList lines = s.server->demoLines();
        // A fatal failure during set-up keeps the test body from running, so no test starts with
        // empty sessions.
        ASSERT_GE(lines.size(), 2);
        alice = c.phoneSession(lines[0].split(QLatin1Char(' ')).last());
        bob = c.phoneSession(lines[1].split(QLatin1Char(' ')).last());
    }
};

} // namespace

// The demo's content: posts of both profiles with pictures that decode, talk, likes, a live,
// coins and a sponsored reel early in Bob's for-you page.
TEST_F(DiscoverDemoSeed, TheSeedShowsPostsTalkALiveCoinsAndAnAd) {

    const Json page =
        c.call("GET", "/discover/v1/feed?offset=0&ads=1&lang=en", std::nullopt, bob.access).json();
    const Json& reels = page["reels"];
    int fromAlice = 0;
    // The value -1 means that no sponsored reel was met, which the lower bound checked after the
    // loop turns into a failure.
    int sponsoredAt = -1;
    for (size_t i = 0; i < reels.size(); ++i) {
        // The sponsored reel is sorted out first, so it does not enter Alice's count whoever its
        // author is.
        if (reels[i].value("sponsored", false))
            sponsoredAt = static_cast<int>(i);
        else if (reels[i]["author"].value("handle", "") == "alice")
            ++fromAlice;
        const QString cover = QString::fromStdString(reels[i].value("cover_url", ""));
        Resp image = c.raw("GET", cover, {}, {});
        ASSERT_EQ(image.status, 200) << cover.toStdString();
        QImage decoded;
        EXPECT_TRUE(decoded.loadFromData(image.body, "JPEG")) << "a picture that decodes";
        EXPECT_EQ(decoded.size(), QSize(360, 640));
    }
    // Her three posts and three of her studio's reels: the pinned, the adult-only and the
    // sensitive one (Bob is an adult); only-me, refused and screening ones stay hers.
    EXPECT_EQ(fromAlice, 6);
    EXPECT_GE(sponsoredAt, 0);
    // Positions start at 0, so 4 is the fifth place: the ad has to be among the first five reels.
    EXPECT_LE(sponsoredAt, 4);
    const Json& ad = reels[static_cast<size_t>(sponsoredAt)]["ad"];
    EXPECT_EQ(ad.value("button", ""), "website");
    // Aimed at English, which the why answer names.
    const Json why = c.call("GET",
                            QStringLiteral("/discover/v1/ads/%1/why?t=%2")
                                .arg(QString::fromStdString(ad.value("id", "")),
                                     QString::fromStdString(ad.value("why_token", ""))),
                            std::nullopt, bob.access)
                         .json();
    EXPECT_EQ(why["matched"], Json::parse(R"(["language"])"));
    EXPECT_FALSE(why.value("note", "").empty());

    const Json bobs = c.call("GET", "/discover/v1/profiles/bob", std::nullopt, alice.access).json();
    // His three posts, the sensitive clip and the one for his contacts, which Alice is.
    ASSERT_EQ(bobs["reels"].size(), 5u);
    int captioned = 0;
    // Every reel is asked for captions, and any answer other than 200 counts as having none. A
    // WebVTT file has one "-->" per cue, between its start and end time, so counting the arrows
    // counts the cues.
    for (const Json& r : bobs["reels"]) {
        Resp vtt = c.call("GET",
                          QStringLiteral("/discover/v1/reels/%1/captions")
                              .arg(QString::fromStdString(r.value("id", ""))),
                          std::nullopt, alice.access);
        if (vtt.status == 200) {
            ++captioned;
            EXPECT_EQ(vtt.body.count("-->"), 2) << "two cues";
        }
    }
    EXPECT_EQ(captioned, 1);

    const Json notices =
        c.call("GET", "/discover/v1/notifications", std::nullopt, alice.access).json();
    std::vector<std::string> kinds;
    for (const Json& n : notices["notifications"])
        kinds.push_back(n.value("kind", ""));
    // The whole list is compared, newest first, so the order of the seeded events matters as well
    // as their number. It also shows that the decisions on Alice's seeded reels leave no review
    // notices here.
    EXPECT_EQ(kinds, (std::vector<std::string>{"gift", "like", "like", "comment", "follower"}));
    EXPECT_EQ(notices["notifications"][0].value("gift", ""), "rose");
    EXPECT_EQ(notices["notifications"][4]["actor"].value("handle", ""), "bob");
    const Json talk =
        c.call("GET",
               QStringLiteral("/discover/v1/reels/%1/comments")
                   .arg(QString::fromStdString(notices["notifications"][3].value("reel_id", ""))),
               std::nullopt, bob.access)
            .json();
    // Bob sees his own held comment in its place, newest first; Alice sees it only as held.
    ASSERT_EQ(talk["comments"].size(), 3u);
    EXPECT_EQ(talk["comments"][0].value("text", ""), "no spoiler please");
    EXPECT_TRUE(talk["comments"][0].value("held", false));
    EXPECT_EQ(talk["comments"][2].value("text", ""), "Love this colour!");
    const QString talkPath =
        QStringLiteral("/discover/v1/reels/%1/comments")
            .arg(QString::fromStdString(notices["notifications"][3].value("reel_id", "")));
    const Json held = c.call("GET", talkPath + "?held=1", std::nullopt, alice.access).json();
    ASSERT_EQ(held["comments"].size(), 1u);
    EXPECT_EQ(held["comments"][0].value("text", ""), "no spoiler please");
    // The plain list is one shorter for Alice than for Bob, 2 against 3, because the held comment
    // is kept apart for her. The word in her filter, "spoiler", occurs in its text.
    EXPECT_EQ(c.call("GET", talkPath, std::nullopt, alice.access).json()["comments"].size(), 2u);
    EXPECT_EQ(
        c.call("GET", "/discover/v1/me/comment-filter", std::nullopt, alice.access).json()["words"],
        Json::parse(R"(["spoiler"])"));

    const Json live = c.call("GET", "/discover/v1/live", std::nullopt, alice.access).json();
    ASSERT_EQ(live["streams"].size(), 1u);
    EXPECT_EQ(live["streams"][0].value("title", ""), "Morning coffee");
    EXPECT_EQ(
        c.call("GET", "/discover/v1/wallet", std::nullopt, alice.access).json().value("coins", 0),
        500);
    EXPECT_EQ(
        c.call("GET", "/discover/v1/wallet", std::nullopt, bob.access).json().value("coins", 0),
        200);
    // Alice's wallet lists a rose from Bob, and its half coin is in her earnings.
    const Json gifts =
        c.call("GET", "/discover/v1/wallet/gifts", std::nullopt, alice.access).json()["gifts"];
    ASSERT_EQ(gifts.size(), 1u);
    EXPECT_EQ(gifts[0].value("gift", ""), "rose");
    EXPECT_EQ(gifts[0].value("from", ""), "bob");
    // One half is exact in binary floating point, so comparing for equality works. The wallet's
    // total equals this amount because it is the single gift received.
    EXPECT_EQ(gifts[0].value("earned", 0.0), 0.5);
    const Json wallet = c.call("GET", "/discover/v1/wallet", std::nullopt, alice.access).json();
    EXPECT_EQ(wallet.value("earned", 0.0), 0.5);
    EXPECT_EQ(wallet.value("gifts_received", 0), 1);
}

// The demo's profiles: Bob verified, with call hours and two shelves, the followers' one shown to
// Alice, who follows him; Alice with a second profile, and her views naming Bob's visit.
TEST_F(DiscoverDemoSeed, BobShowsABadgeCallHoursAndShelvesAndAliceSeesHisVisit) {

    const Json bobs = c.call("GET", "/discover/v1/profiles/bob", std::nullopt, alice.access).json();
    EXPECT_TRUE(bobs.value("verified", false));
    ASSERT_TRUE(bobs.contains("call_hours"));
    EXPECT_EQ(bobs["call_hours"].value("from", 0), 540);
    EXPECT_EQ(bobs["call_hours"].value("to", 0), 1050);
    // The badge on the public page and Bob's own verification status are read through different
    // routes and have to agree.
    EXPECT_EQ(c.call("GET", "/discover/v1/verification", std::nullopt, bob.access)
                  .json()
                  .value("status", ""),
              "verified");

    const Json shelves =
        c.call("GET", "/discover/v1/profiles/bob/shelves", std::nullopt, alice.access).json();
    ASSERT_EQ(shelves["shelves"].size(), 2u);
    EXPECT_EQ(shelves["shelves"][0].value("visibility", ""), "everyone");
    EXPECT_EQ(shelves["shelves"][0]["reel_ids"].size(), 2u);
    EXPECT_EQ(shelves["shelves"][1].value("visibility", ""), "followers");
    EXPECT_EQ(shelves["shelves"][1]["reel_ids"].size(), 1u);

    const Json profiles =
        c.call("GET", "/discover/v1/me/profiles", std::nullopt, alice.access).json()["profiles"];
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].value("handle", ""), "alice");
    // The request names no profile in a header, so this shows which one is used when the caller
    // does not choose.
    EXPECT_TRUE(profiles[0].value("acting", false)) << "the first profile acts by default";
    EXPECT_EQ(profiles[1].value("handle", ""), "alice.art");

    const Json views =
        c.call("GET", "/discover/v1/me/profile-views", std::nullopt, alice.access).json();
    EXPECT_TRUE(views.value("on", false));
    ASSERT_EQ(views["visitors"].size(), 1u);
    EXPECT_EQ(views["visitors"][0]["profile"].value("handle", ""), "bob");
}

namespace {

// The names of a file's top-level ISO-BMFF boxes, in order.
std::vector<std::string> topBoxes(const QByteArray& file) {
    std::vector<std::string> names;
    qsizetype at = 0;
    // A box starts with four bytes of size, highest byte first, and four bytes of name. The size
    // includes these eight, so bytes 00 00 00 18 mean 24 and the next box starts 24 further on.
    // Fewer than eight remaining bytes cannot hold a header and end the walk.
    while (at + 8 <= file.size()) {
        // The bytes are read as unsigned, because a plain char of 0x80 or more could be negative
        // and would spill ones into the upper bits when widened.
        const auto* p = reinterpret_cast<const unsigned char*>(file.constData() + at);
        const quint32 size =
            (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        names.push_back(file.mid(at + 4, 4).toStdString());
        // In this format a size of 0 means up to the end of the file and 1 means a longer size
        // follows. Neither can be added as a step, so the walk stops after recording the name.
        // Adding 0 would repeat the same box without end.
        if (size < 8)
            break;
        at += size;
    }
    return names;
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The demo's clips are made once into their folder: a second start over the same database seeds
// nothing again, and a start over a new database reuses the files as they are.
TEST(DiscoverServerDemo, TheClipsAreMadeOnceAndTheReelsPlayThem) {
    QTemporaryDir dir;
    devsrv::Config config;
    config.demo = true;
    config.db = dir.filePath(QStringLiteral("server.db"));
    config.mediaDir = dir.filePath(QStringLiteral("media"));
    config.demoClips = dir.filePath(QStringLiteral("clips"));
    // A clip of an older pipeline goes when the clips are made.
    ASSERT_TRUE(QDir().mkpath(config.demoClips));
    QFile stale(config.demoClips + QStringLiteral("/clip-v0-1.mp4"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Opening for writing is enough to create the file, so an empty one is left in the folder for
    // the first start to clear away.
    stale.close();
    // File times by name from the first start, against which the later starts are compared.
    QMap<QString, QDateTime> made;
    for (int start = 0; start < 3; ++start) {
        // Starts 0 and 1 share a database, and start 2 gets a new one with the same clip folder.
        // This has to be set before the server is constructed, because it opens the database at
        // that point.
        if (start == 2)
            config.db = dir.filePath(QStringLiteral("other.db"));
        InProcess s(config);
        Client& c = *s.client;
        const QStringList lines = s.server->demoLines();
        ASSERT_GE(lines.size(), 2);
        Session alice = c.phoneSession(lines[0].split(QLatin1Char(' ')).last());
        const QFileInfoList files = QDir(config.demoClips).entryInfoList(QDir::Files, QDir::Name);
        // Seven clips with one cover each make 14. The old file planted above would be a
        // fifteenth, and so would any unfinished file left over from making the clips.
        ASSERT_EQ(files.size(), 14) << "seven clips and their covers, no part or stale files";
        for (const QFileInfo& f : files) {
            if (start == 0)
                made[f.fileName()] = f.lastModified();
            else
                EXPECT_EQ(f.lastModified(), made.value(f.fileName()))
                    << "made again: " << f.fileName().toStdString();
        }
        const Json bobs =
            c.call("GET", "/discover/v1/profiles/bob", std::nullopt, alice.access).json();
        // The count must be 5 on all three passes: after the first seeding, after a restart that
        // seeds nothing, and in the new database, which is seeded afresh from the existing files.
        ASSERT_EQ(bobs["reels"].size(), 5u) << "seeded once, start " << start;
        for (const Json& reel : bobs["reels"]) {
            EXPECT_TRUE(reel["photo_urls"].empty());
            Resp video = c.raw("GET", QString::fromStdString(reel.value("video_url", "")), {});
            ASSERT_EQ(video.status, 200) << "start " << start;
            EXPECT_EQ(video.headers.value("content-type"), "video/mp4");
            const std::vector<std::string> boxes = topBoxes(video.body);
            ASSERT_GE(boxes.size(), 3u);
            EXPECT_EQ(boxes[0], "ftyp");
            // If moov were missing, the first search would give the end of the list, which is not
            // before anything, and the check would fail.
            EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"),
                      std::find(boxes.begin(), boxes.end(), "mdat"))
                << "moov before mdat, so playing starts before the whole file came";
            // These are the codes under which an MP4 file declares H.264 video and AAC audio.
            // Looking for the bytes shows that both kinds of track are there without decoding
            // anything.
            EXPECT_TRUE(video.body.contains("avc1"));
            EXPECT_TRUE(video.body.contains("mp4a"));
            Resp cover = c.raw("GET", QString::fromStdString(reel.value("cover_url", "")), {});
            QImage picture;
            ASSERT_TRUE(picture.loadFromData(cover.body, "JPEG"));
            EXPECT_EQ(picture.size(), QSize(360, 640));
        }
    }
    // Each clip is a different picture.
    QSet<QByteArray> covers;
    // The set compares whole files, so two identical covers would fall together and leave fewer
    // than seven entries. The names carry v2, and the planted file with v0 is the kind that must
    // be gone.
    for (int i = 1; i <= 7; ++i)
        covers.insert(readAll(config.demoClips + QStringLiteral("/clip-v2-%1.jpg").arg(i)));
    EXPECT_EQ(covers.size(), 7);
}

// The demo's studio: Alice's own reels in every review state, Bob's pending request, one of
// Bob's reels saved by Alice, and ready captions on her pinned approved reel.
TEST(DiscoverServerDemo, AlicesStudioHasAReelInEveryReviewState) {
    devsrv::Config config;
    config.demo = true;
    InProcess s(config);
    Client& c = *s.client;
    const QStringList lines = s.server->demoLines();
    ASSERT_GE(lines.size(), 2);
    Session alice = c.phoneSession(lines[0].split(QLatin1Char(' ')).last());

    const Json mine = c.call("GET", "/discover/v1/me/reels", std::nullopt, alice.access).json();
    // The captions of the seeded reels differ, so they can serve as keys and the checks do not
    // depend on the order of the list.
    std::map<std::string, Json> byCaption;
    for (const Json& r : mine["reels"])
        byCaption[r.value("caption", "")] = r;
    // This reference stays usable while other captions are looked up, because a std::map does not
    // move its entries when new ones are added.
    const Json& adult = byCaption["Lantern street"];
    EXPECT_EQ(adult.value("status", ""), "approved_adult");
    EXPECT_EQ(adult["decision"]["rules"], Json::parse(R"(["R1.2","R2.1"])"));
    EXPECT_EQ(adult["decision"].value("decided_by", ""), "person");
    EXPECT_EQ(adult["decision"].value("appeal", ""), "open");
    EXPECT_EQ(byCaption["The fight scene"].value("status", ""), "rejected");
    EXPECT_EQ(byCaption["The fight scene"].value("reason", ""), "R2.3");
    // This rejection can still be appealed, whereas the adult-only decision above already has an
    // appeal open, so both stages of an appeal are represented.
    EXPECT_TRUE(byCaption["The fight scene"]["decision"].value("appealable", false));
    EXPECT_TRUE(byCaption["Just for me"].value("only_me", false));
    EXPECT_EQ(byCaption["Storm over the bay"].value("status", ""), "sensitive");
    EXPECT_EQ(byCaption["Still being checked"].value("status", ""), "screening");

    const Json page =
        c.call("GET", "/discover/v1/profiles/alice", std::nullopt, alice.access).json();
    QString pinned;
    // The pinned reel is found through the profile page by its flag, and its id is then used to
    // ask for the captions. The check for an empty id comes first, since without it the request
    // would go to a meaningless path.
    for (const Json& r : page["reels"])
        if (r.value("pinned", false))
            pinned = QString::fromStdString(r.value("id", ""));
    ASSERT_FALSE(pinned.isEmpty());
    EXPECT_EQ(c.call("GET", QStringLiteral("/discover/v1/reels/%1/captions").arg(pinned),
                     std::nullopt, alice.access)
                  .status,
              200);

    const Json requests =
        c.call("GET", "/discover/v1/me/follow-requests", std::nullopt, alice.access).json();
    ASSERT_EQ(requests["requests"].size(), 1u);
    EXPECT_EQ(requests["requests"][0]["requester"].value("handle", ""), "bob");
    const Json saved =
        c.call("GET", "/discover/v1/me/saved?offset=0", std::nullopt, alice.access).json();
    ASSERT_EQ(saved["reels"].size(), 1u);
    EXPECT_EQ(saved["reels"][0]["author"].value("handle", ""), "bob");
}

TEST_F(DiscoverServer, EveryDiscoverDevRouteRefusesWithoutTheDevKey) {
    Person alice = person("+15554000301", "alice_k");
    // The reel is left undecided on purpose. If the decision route let a request through, the
    // status would change, and the last check of this test would see it.
    const QString id = reel(alice, "");
    const std::pair<QByteArray, QString> routes[] = {
        {"POST", "/dev/discover/reels/" + id + "/decision"},
        {"GET", "/dev/discover/reels/" + id + "/views"},
        {"POST", "/dev/discover/verification"},
        {"POST", "/dev/discover/live/applications"},
        {"POST", "/dev/discover/wallet"},
        {"POST", "/dev/discover/ads"},
        {"GET", "/dev/discover/ads"},
        {"POST", "/dev/discover/captions"},
        {"POST", "/dev/discover/reels/" + id + "/captions"},
    };
    for (const auto& [method, path] : routes) {
        // Not even a user's bearer token will do.
        Resp r = c.call(method, path, Json{{"status", "approved"}}, alice.session.access);
        EXPECT_EQ(r.status, 401) << method.constData() << " " << path.toStdString();
    }
    // The answers alone would not reveal a route that acted first and refused afterwards. The reel
    // still being in screening shows that nothing was decided.
    EXPECT_EQ(as(alice, "GET", "/v1/me/reels").json()["reels"][0].value("status", ""), "screening");
}
