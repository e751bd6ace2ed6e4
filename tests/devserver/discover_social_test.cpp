// Discover service of the local server: search, marked lists, appeals, profile photo and call
// hours, follow lists and requests, profile views, comment moderation and the rules.
#include "discover_fixture.h"

#include <set>

using namespace discover_fixture;

namespace {

// Keeps the order of the list, so a comparison checks order and content together. An entry without
// a handle becomes an empty string and shows up as a mismatch instead of being skipped.
std::vector<std::string> handlesOf(const Json& list) {
    std::vector<std::string> out;
    for (const Json& p : list)
        out.push_back(p.value("handle", ""));
    return out;
}

// The same for reels: order is kept, and a missing id becomes an empty string.
std::vector<std::string> idsOf(const Json& list) {
    std::vector<std::string> out;
    for (const Json& r : list)
        out.push_back(r.value("id", ""));
    return out;
}

} // namespace

// Sets up one match for each way of being found (handle, display name, caption, category) beside a
// profile and a reel that must stay out, then runs the queries as bob, who owns none of them.
TEST_F(DiscoverServer, SearchFindsSearchableProfilesAndVisibleReelsIgnoringCase) {
    Person alice = person("+15554100001", "alice_s");
    Person bob = person("+15554100002", "bob_s");
    Person hidden = person("+15554100003", "alice_hidden");
    // Its handle contains "alice" too, so the "ALICE" query would return two profiles if this
    // setting were ignored.
    ASSERT_EQ(as(hidden, "PUT", "/v1/me/settings", Json{{"searchable", false}}).status, 204);
    // person() used the handle as the display name. The new name makes "sunny" a match by display
    // name alone.
    ASSERT_EQ(as(alice, "PUT", "/v1/me/profile",
                 Json{{"handle", "alice_s"}, {"display_name", "Alice Sunny"}, {"bio", ""}})
                  .status,
              204);
    const QString shown = reel(alice, "approved", Json{{"caption", "Morning Coffee run"}});
    // Contains "coffee" but is never decided, so only the approved reel may answer that query.
    const QString draft = reel(alice, "", Json{{"caption", "coffee draft"}});
    // The caption stays "A clip", so "FOOD" can match this reel only by its category.
    const QString food = reel(alice, "approved", Json{{"category", "food"}});

    // Each row gives a query as it stands in the URL and the exact answer. "alice+sun" is decoded
    // to "alice sun", which is part of "Alice Sunny" in any case, while "alice%2Bsun" keeps its
    // plus and matches nothing. An empty query finds nothing rather than everything, and a handle
    // that matches does not bring in its owner's reels.
    struct Row {
        const char* query;
        std::vector<std::string> profiles;
        std::vector<std::string> reels;
    } rows[] = {
        {"ALICE", {"alice_s"}, {}},
        {"sunny", {"alice_s"}, {}},
        {"alice+sun", {"alice_s"}, {}}, // "+" is a space
        {"alice%2Bsun", {}, {}},        // an encoded "+" is a plus
        {"coffee", {}, {shown.toStdString()}},
        {"FOOD", {}, {food.toStdString()}},
        {"", {}, {}},
    };
    for (const Row& row : rows) {
        // The query is pasted in without further encoding; escaping it here would destroy the
        // difference between the two plus rows.
        Resp r = as(bob, "GET", QStringLiteral("/v1/search?q=") + row.query + "&lang=en");
        ASSERT_EQ(r.status, 200) << row.query;
        const Json answer = r.json();
        EXPECT_EQ(handlesOf(answer["profiles"]), row.profiles) << row.query;
        EXPECT_EQ(idsOf(answer["reels"]), row.reels) << row.query;
        EXPECT_FALSE(answer.contains("sponsored_card")) << row.query;
    }
    (void)draft;
    // Comes after the rows, because the block takes alice out of what bob can find. The other
    // handle with "alice" in it is not searchable, so the list must now be empty.
    ASSERT_EQ(as(bob, "POST", "/v1/profiles/alice_s/block").status, 204);
    EXPECT_TRUE(as(bob, "GET", "/v1/search?q=alice").json()["profiles"].empty())
        << "a blocked profile is not found";
}

// Puts more matches than the limit on both sides, with some that bob may not see among them, to
// show that the limit is applied after the hidden ones are dropped and not before.
TEST_F(DiscoverServer, SearchGivesAtMostTwentyProfilesAndReelsCountingOnlyThoseShown) {
    Person bob = person("+15554100090", "bob_many");
    // 22 profiles match; bob blocks the first, which must not take one of the twenty places.
    std::vector<Person> crowd;
    // Handles run from crowd_10 to crowd_31. Starting at 10 gives every number two digits, so the
    // order by name and the order of creation are the same.
    for (int i = 0; i < 22; ++i) {
        const std::string handle = "crowd_" + std::to_string(10 + i);
        // The temporary strings live until the end of this statement, and person() copies the
        // handle into the Person, so no pointer is left dangling.
        crowd.push_back(person(("+155541002" + std::to_string(10 + i)).c_str(), handle.c_str()));
    }
    ASSERT_EQ(as(bob, "POST", "/v1/profiles/crowd_10/block").status, 204);
    // 21 approved reels match, and a draft that nobody may see.
    std::set<std::string> approved;
    // One more than the limit, and owned by crowd_11, whom bob has not blocked.
    for (int i = 0; i < 21; ++i)
        approved.insert(
            reel(crowd[1], "approved", Json{{"caption", "crowded beach"}}).toStdString());
    // The newest match of all. If it were counted it would take a place from an approved reel, and
    // if it were returned the last loop would fail on its id.
    reel(crowd[1], "", Json{{"caption", "crowded draft"}});

    const Json answer = as(bob, "GET", "/v1/search?q=crowd&lang=en").json();
    std::vector<std::string> expected;
    // Index 0 is the blocked crowd_10, so the twenty are crowd_11 to crowd_30 and crowd_31 falls
    // off the end. Had the limit been applied first, crowd_30 would be missing.
    for (int i = 1; i <= 20; ++i)
        expected.push_back(crowd[i].handle);
    EXPECT_EQ(handlesOf(answer["profiles"]), expected) << "the first twenty bob may see";
    const std::vector<std::string> reels = idsOf(answer["reels"]);
    // Which of the 21 is left out is not fixed; the test asks for twenty different ids, all from
    // the approved set.
    EXPECT_EQ(reels.size(), 20u);
    EXPECT_EQ(std::set<std::string>(reels.begin(), reels.end()).size(), 20u) << "no repeats";
    for (const std::string& id : reels)
        EXPECT_TRUE(approved.count(id)) << id << " is not one of the approved reels";
}

// Marks the reels in another order than they were made in, so that a list sorted by publication
// cannot pass for one sorted by mark.
TEST_F(DiscoverServer, LikedSavedAndRepostedListsHoldVisibleReelsNewestMarkFirst) {
    Person alice = person("+15554100011", "alice_l");
    Person bob = person("+15554100012", "bob_l");
    const QString first = reel(alice);
    const QString second = reel(alice);
    const QString later = reel(alice);
    for (const char* mark : {"like", "save", "repost"}) {
        // Made as first, second, later but marked second, first, later. Newest mark first
        // therefore gives later, first, second, where newest reel first would give later, second,
        // first.
        for (const QString& id : {second, first, later})
            ASSERT_EQ(as(bob, "POST", "/v1/reels/" + id + "/" + mark).status, 200) << mark;
    }
    // A reel that stops being visible leaves the lists.
    ASSERT_EQ(decide(later, "hidden").status, 204);
    // What remains once the hidden reel has gone: first was marked after second, so it leads.
    const std::vector<std::string> expected = {first.toStdString(), second.toStdString()};
    EXPECT_EQ(idsOf(as(bob, "GET", "/v1/me/liked?offset=0").json()["reels"]), expected);
    EXPECT_EQ(idsOf(as(bob, "GET", "/v1/me/saved?offset=0").json()["reels"]), expected);
    // Reposts are read by alice through bob's profile, while likes and saves are read by bob
    // through his own "me" routes.
    EXPECT_EQ(idsOf(as(alice, "GET", "/v1/profiles/bob_l/reposts").json()["reels"]), expected);
    EXPECT_TRUE(as(alice, "GET", "/v1/me/liked?offset=0").json()["reels"].empty())
        << "the lists are the actor's";
    EXPECT_EQ(as(bob, "GET", "/v1/me/saved?offset=-1").status, 400);

    // carol does not follow bob, so she gets an empty list, whereas an unknown handle answers 404.
    ASSERT_EQ(as(bob, "PUT", "/v1/me/settings", Json{{"private", true}}).status, 204);
    Person carol = person("+15554100013", "carol_l");
    EXPECT_TRUE(as(carol, "GET", "/v1/profiles/bob_l/reposts").json()["reels"].empty())
        << "a locked profile shows no reposts";
    EXPECT_EQ(as(carol, "GET", "/v1/profiles/nobody_l/reposts").status, 404);
}

// Follows one reel through its states: undecided, rejected as appealable, then appealed. The
// refused bodies come before the accepted one, which shows that a refusal does not use up the
// single appeal.
TEST_F(DiscoverServer, AnAppealIsTakenOnceAndOnlyForAnAppealableDecision) {
    Person alice = person("+15554100021", "alice_a");
    Person bob = person("+15554100022", "bob_a");
    // Submitted but not decided, so there is nothing to appeal against yet.
    const QString id = reel(alice, "");
    const QString path = "/v1/reels/" + id + "/appeal";
    EXPECT_EQ(as(alice, "POST", path, Json{{"text", "Please look again"}}).error(),
              "not_appealable");
    // Calls the dev route directly, because decide() sends only the status and this decision also
    // needs its rules and the appealable flag.
    ASSERT_EQ(c.dev("POST", "/dev/discover/reels/" + id + "/decision",
                    Json{{"status", "rejected"}, {"rules", {"R2.3"}}, {"appealable", true}})
                  .status,
              204);
    // The text must be a string with something other than spaces in it and at most 1000
    // characters, and no other key may stand beside it.
    struct Row {
        Json body;
        int status;
    } refused[] = {
        {Json{{"text", ""}}, 400},
        {Json{{"text", "   "}}, 400},
        {Json{{"text", std::string(1001, 'x')}}, 400},
        {Json{{"text", 5}}, 400},
        {Json{{"text", "ok"}, {"extra", 1}}, 400},
    };
    for (const Row& row : refused)
        EXPECT_EQ(as(alice, "POST", path, row.body).status, row.status) << row.body.dump();
    // Someone else's reel answers 404 and not 403, even for a well-formed appeal.
    EXPECT_EQ(as(bob, "POST", path, Json{{"text", "mine?"}}).status, 404);
    // Exactly at the limit; 1001 characters were refused above.
    EXPECT_EQ(as(alice, "POST", path, Json{{"text", std::string(1000, 'x')}}).status, 204);
    EXPECT_EQ(as(alice, "POST", path, Json{{"text", "again"}}).error(), "appeal_exists");
    const Json mine = as(alice, "GET", "/v1/me/reels").json();
    ASSERT_EQ(mine["reels"].size(), 1u);
    // The owner's own list carries the state of the appeal inside the decision.
    EXPECT_EQ(mine["reels"][0]["decision"].value("appeal", ""), "open");
}

// Tries the refusals first, then stores two photos in turn and fetches the one that is left. The
// fills 'p' and 'q' tell the two apart.
TEST_F(DiscoverServer, TheProfilePhotoIsAJpegServedThroughACapability) {
    Person alice = person("+15554100031", "alice_ph");
    // The empty handle gives an account with no profile to hang a photo on, which leads to the 403
    // below.
    Person none = person("+15554100032", "");
    const QByteArray photo = fakeJpeg('p');
    // The bytes and the declared type must both be JPEG: here the type is right and the bytes are
    // wrong, and on the next line it is the other way round.
    EXPECT_EQ(put(alice, "/v1/me/photo", "not a jpeg", "image/jpeg").status, 415);
    EXPECT_EQ(put(alice, "/v1/me/photo", photo, "image/png").status, 415);
    // One byte over 5 MiB. These bytes do not start like a JPEG either, yet the answer is 413 and
    // not 415, so the size decides first.
    EXPECT_EQ(
        put(alice, "/v1/me/photo", QByteArray(5 * 1024 * 1024 + 1, '\xFF'), "image/jpeg").status,
        413);
    EXPECT_EQ(put(none, "/v1/me/photo", photo, "image/jpeg").status, 403) << "no profile";
    ASSERT_EQ(put(alice, "/v1/me/photo", photo, "image/jpeg").status, 204);
    ASSERT_EQ(put(alice, "/v1/me/photo", fakeJpeg('q'), "image/jpeg").status, 204)
        << "a new photo replaces the old one";
    const Json me = as(alice, "GET", "/v1/me").json();
    const QString url = QString::fromStdString(me["profile"].value("photo_url", ""));
    ASSERT_FALSE(url.isEmpty());
    // Sent without an Authorization header: the URL from the profile is enough to read the photo.
    Resp fetched = c.raw("GET", url, {}, {});
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, fakeJpeg('q'));
}

// Sends edge values for each field, then stores one setting and follows it through another
// person's view until it is cleared.
TEST_F(DiscoverServer, CallHoursAreCheckedStoredAndCleared) {
    Person alice = person("+15554100041", "alice_c");
    Person bob = person("+15554100042", "bob_c");
    // from and to run from 0 to 1439, as minutes of a day do, and an offset of 840 is taken while
    // 841 is not. All three must be present as numbers. "off" works only as true and only alone,
    // so false, or true beside hours, is refused.
    struct Row {
        Json body;
        int status;
    } rows[] = {
        {Json{{"from", 0}, {"to", 1439}, {"utc_offset", -840}}, 200},
        {Json{{"from", 540}, {"to", 1020}, {"utc_offset", 840}}, 200},
        {Json{{"from", -1}, {"to", 60}, {"utc_offset", 0}}, 400},
        {Json{{"from", 0}, {"to", 1440}, {"utc_offset", 0}}, 400},
        {Json{{"from", 0}, {"to", 60}, {"utc_offset", 841}}, 400},
        {Json{{"from", 0}, {"to", 60}}, 400},
        {Json{{"from", "0"}, {"to", 60}, {"utc_offset", 0}}, 400},
        {Json{{"off", false}}, 400},
        {Json{{"from", 0}, {"to", 60}, {"utc_offset", 0}, {"off", true}}, 400},
    };
    for (const Row& row : rows)
        EXPECT_EQ(as(alice, "PUT", "/v1/me/call-hours", row.body).status, row.status)
            << row.body.dump();
    // Equal ends are accepted. All three values are 0, which is why the reads below use -1 as the
    // default: a missing key must not look like a stored zero.
    Resp set =
        as(alice, "PUT", "/v1/me/call-hours", Json{{"from", 0}, {"to", 0}, {"utc_offset", 0}});
    ASSERT_EQ(set.status, 200);
    const Json hours = set.json()["call_hours"];
    EXPECT_EQ(hours.value("from", -1), 0);
    EXPECT_EQ(hours.value("utc_offset", -1), 0);
    EXPECT_TRUE(hours.contains("now"));
    EXPECT_TRUE(as(bob, "GET", "/v1/profiles/alice_c").json().contains("call_hours"));
    Resp off = as(alice, "PUT", "/v1/me/call-hours", Json{{"off", true}});
    EXPECT_EQ(off.body, "{}");
    // Clearing removes the key from the profile altogether instead of leaving an empty object
    // there.
    EXPECT_FALSE(as(bob, "GET", "/v1/profiles/alice_c").json().contains("call_hours"));
}

// Two people ask to follow a private profile; one is approved and the other declined. The rest of
// the test compares what each of them may then see.
TEST_F(DiscoverServer, APrivateProfileApprovesOrDeclinesRequestsAndLocksItsLists) {
    Person alice = person("+15554100051", "alice_r");
    Person bob = person("+15554100052", "bob_r");
    Person carol = person("+15554100053", "carol_r");
    ASSERT_EQ(as(alice, "PUT", "/v1/me/settings", Json{{"private", true}}).status, 204);
    EXPECT_EQ(as(bob, "POST", "/v1/profiles/alice_r/follow").json().value("requested", false),
              true);
    EXPECT_EQ(as(carol, "POST", "/v1/profiles/alice_r/follow").json().value("requested", false),
              true);

    // bob has only asked so far, and a waiting request opens nothing: the list is marked as locked
    // and names nobody.
    Resp locked = as(bob, "GET", "/v1/profiles/alice_r/followers");
    EXPECT_EQ(locked.body, R"({"locked":true,"people":[]})");

    const Json requests = as(alice, "GET", "/v1/me/follow-requests").json()["requests"];
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["requester"].value("handle", ""), "carol_r") << "newest first";
    // carol asked last, so she is at index 0 and bob at index 1; the ids are taken apart here for
    // the answers below.
    const QString carols = QString::fromStdString(requests[0].value("id", ""));
    const QString bobs = QString::fromStdString(requests[1].value("id", ""));
    // The id is real and the request is bob's own, but the one who asked cannot approve it.
    EXPECT_EQ(as(bob, "POST", "/v1/me/follow-requests/" + bobs + "/approve").status, 404)
        << "only the target answers";
    ASSERT_EQ(as(alice, "POST", "/v1/me/follow-requests/" + bobs + "/approve").status, 204);
    ASSERT_EQ(as(alice, "POST", "/v1/me/follow-requests/" + carols + "/decline").status, 204);
    EXPECT_EQ(as(alice, "POST", "/v1/me/follow-requests/" + carols + "/approve").status, 404)
        << "an answered request is gone";
    EXPECT_TRUE(as(alice, "GET", "/v1/me/follow-requests").json()["requests"].empty());

    // Approval sends one notice to bob. The decline leaves carol's list empty, so she is not told
    // of it.
    const Json bobNotices = as(bob, "GET", "/v1/notifications").json()["notifications"];
    ASSERT_EQ(bobNotices.size(), 1u);
    EXPECT_EQ(bobNotices[0].value("kind", ""), "follow_accepted");
    EXPECT_TRUE(as(carol, "GET", "/v1/notifications").json()["notifications"].empty());

    const Json followers = as(bob, "GET", "/v1/profiles/alice_r/followers").json();
    EXPECT_FALSE(followers.value("locked", true));
    ASSERT_EQ(followers["people"].size(), 1u);
    // "mine" marks the entry of the person who is asking. The default given to each read is the
    // wrong answer, so a missing key fails the test.
    const Json& entry = followers["people"][0];
    EXPECT_EQ(entry.value("handle", ""), "bob_r");
    EXPECT_TRUE(entry.value("mine", false));
    EXPECT_FALSE(entry.value("following", true));
    const auto keys = entry.items().begin();
    EXPECT_EQ(keys.key(), "following") << "the entry's own keys come before the card";
    EXPECT_EQ(handlesOf(as(alice, "GET", "/v1/profiles/bob_r/following").json()["people"]),
              std::vector<std::string>{"alice_r"});
    // A declined request leaves carol where she was: locked out of the lists.
    EXPECT_TRUE(as(carol, "GET", "/v1/profiles/alice_r/following").json().value("locked", false));

    // The owner's own page lists her reels while private; one who does not follow sees none.
    const QString hers = reel(alice);
    EXPECT_EQ(as(alice, "GET", "/v1/profiles/alice_r").json()["reels"].size(), 1u);
    EXPECT_EQ(as(bob, "GET", "/v1/profiles/alice_r").json()["reels"].size(), 1u);
    EXPECT_TRUE(as(carol, "GET", "/v1/profiles/alice_r").json()["reels"].empty());
    Q_UNUSED(hers);
}

// Checks in turn who may switch the counter on, what is counted while it is on, who is named, and
// what switching it off does to the numbers.
TEST_F(DiscoverServer, ProfileViewsCountOtherVisitorsAndNameOnlyThoseWhoShareTheirOwn) {
    Person alice = person("+15554100061", "alice_v");
    Person bob = person("+15554100062", "bob_v");
    Person carol = person("+15554100063", "carol_v");
    // The birth month makes this a young account. It may not turn views on, yet turning them off
    // is accepted.
    Person teen = person("+15554100064", "teen_pv", "2012-01");
    EXPECT_EQ(as(teen, "PUT", "/v1/me/profile-views", Json{{"on", true}}).error(),
              "age_restricted");
    EXPECT_EQ(as(teen, "PUT", "/v1/me/profile-views", Json{{"on", false}}).status, 200);

    // Made before alice switches views on. It is not added later either, or the total below would
    // be 4.
    as(bob, "GET", "/v1/profiles/alice_v");
    Resp off = as(alice, "GET", "/v1/me/profile-views");
    EXPECT_EQ(off.json().value("last_30_days", -1), 0) << "nothing counts while off";
    ASSERT_EQ(as(alice, "PUT", "/v1/me/profile-views", Json{{"on", true}}).status, 200);
    // bob shares his own views and carol does not, which alone decides whether they are named;
    // both are counted.
    ASSERT_EQ(as(bob, "PUT", "/v1/me/profile-views", Json{{"on", true}}).status, 200);
    as(bob, "GET", "/v1/profiles/alice_v");
    as(bob, "GET", "/v1/profiles/alice_v");
    as(carol, "GET", "/v1/profiles/alice_v");
    // Two visits by bob and one by carol make 3, and alice's own adds nothing. Visits are counted,
    // not visitors, yet bob appears only once in the list of visitors.
    as(alice, "GET", "/v1/profiles/alice_v");

    const Json views = as(alice, "GET", "/v1/me/profile-views").json();
    EXPECT_TRUE(views.value("on", false));
    EXPECT_EQ(views.value("today", -1), 3) << "her own visit does not count";
    EXPECT_EQ(views.value("last_30_days", -1), 3);
    // Seven days with the oldest first, so index 6 is today and holds all three.
    ASSERT_EQ(views["week"].size(), 7u);
    EXPECT_EQ(views["week"][6], 3) << "today is last";
    EXPECT_EQ(views["week"][0], 0);
    ASSERT_EQ(views["visitors"].size(), 1u) << "carol keeps her own views off";
    EXPECT_EQ(views["visitors"][0]["profile"].value("handle", ""), "bob_v");

    // The flag has to be a JSON boolean; the number 1 is not taken as true.
    EXPECT_EQ(as(alice, "PUT", "/v1/me/profile-views", Json{{"on", 1}}).status, 400);
    ASSERT_EQ(as(alice, "PUT", "/v1/me/profile-views", Json{{"on", false}}).status, 200);
    ASSERT_EQ(as(alice, "PUT", "/v1/me/profile-views", Json{{"on", true}}).status, 200);
    EXPECT_EQ(as(alice, "GET", "/v1/me/profile-views").json().value("last_30_days", -1), 0)
        << "off deletes the visits";
}

// Takes one comment from being held to being approved, reported, answered and deleted, and checks
// at each stage who may see it or act on it.
TEST_F(DiscoverServer, HeldCommentsAreApprovedByTheOwnerAndDeletesTakeTheirReplies) {
    Person alice = person("+15554100071", "alice_m");
    Person bob = person("+15554100072", "bob_m");
    Person carol = person("+15554100073", "carol_m");
    const QString id = reel(alice);
    const QString comments = "/v1/reels/" + id + "/comments";
    ASSERT_EQ(as(alice, "PUT", "/v1/me/comment-filter", Json{{"words", {"Spoiler"}}}).status, 200);
    // "SPOILER" matches the filter word "Spoiler" whatever the case. The post still succeeds with
    // 201, and only the held flag tells the writer that it waits.
    Resp held = as(bob, "POST", comments, Json{{"text", "big SPOILER here"}});
    ASSERT_EQ(held.status, 201);
    EXPECT_TRUE(held.json().value("held", false));
    const QString heldId = QString::fromStdString(held.json().value("id", ""));
    EXPECT_TRUE(as(carol, "GET", comments).json()["comments"].empty());
    EXPECT_TRUE(as(alice, "GET", "/v1/notifications").json()["notifications"].size() == 1u)
        << "only the approval notice; the held comment waits";

    // bob wrote the comment, but writing it does not let him release it.
    EXPECT_EQ(as(bob, "POST", "/v1/comments/" + heldId + "/approve").status, 404)
        << "only the reel's owner approves";
    EXPECT_EQ(
        as(carol, "POST", "/v1/comments/" + heldId + "/report", Json{{"reason", "spam"}}).status,
        404)
        << "a held comment is hidden from others";
    ASSERT_EQ(as(alice, "POST", "/v1/comments/" + heldId + "/approve").status, 204);
    EXPECT_EQ(as(carol, "GET", comments).json()["comments"].size(), 1u);
    // The owner's notice for the comment appears only now, after the approval, and is the newest
    // in her list.
    EXPECT_EQ(as(alice, "GET", "/v1/notifications").json()["notifications"][0].value("kind", ""),
              "comment");

    // A reason is a rule code such as "R2.3" or a known word such as "other". The rows run against
    // the same comment, so reporting it again is accepted too.
    struct Row {
        Json body;
        int status;
    } reports[] = {
        {Json{{"reason", "R2.3"}}, 204}, {Json{{"reason", "other"}}, 204},
        {Json{{"reason", "rude"}}, 400}, {Json{{"reason", 3}}, 400},
        {Json::object(), 400},
    };
    for (const Row& row : reports)
        EXPECT_EQ(as(carol, "POST", "/v1/comments/" + heldId + "/report", row.body).status,
                  row.status)
            << row.body.dump();
    EXPECT_EQ(as(carol, "POST", "/v1/comments/nope/report", Json{{"reason", "spam"}}).status, 404);

    Resp reply =
        as(carol, "POST", comments, Json{{"text", "agreed"}, {"reply_to", heldId.toStdString()}});
    ASSERT_EQ(reply.status, 201);
    const QString replyId = QString::fromStdString(reply.json().value("id", ""));
    // carol has a reply under this comment, but that gives her no right over the comment itself.
    EXPECT_EQ(as(carol, "DELETE", "/v1/comments/" + heldId).status, 404)
        << "neither its author nor the reel's owner";
    ASSERT_EQ(as(bob, "DELETE", "/v1/comments/" + heldId).status, 204);
    EXPECT_TRUE(as(carol, "GET", comments).json()["comments"].empty()) << "the reply went too";
    // carol wrote the reply and could have deleted it, so 404 shows that it is really gone and not
    // just missing from the list.
    EXPECT_EQ(as(carol, "DELETE", "/v1/comments/" + replyId).status, 404);

    Resp own = as(carol, "POST", comments, Json{{"text", "hello"}});
    ASSERT_EQ(
        as(alice, "DELETE", "/v1/comments/" + QString::fromStdString(own.json().value("id", "")))
            .status,
        204)
        << "the reel's owner deletes any comment";
}

// Stores one list that needs every kind of tidying, then sends lists that must be refused and
// checks that the stored one is untouched.
TEST_F(DiscoverServer, TheCommentFilterKeepsTrimmedLowerCasedWordsOnceInOrder) {
    Person alice = person("+15554100081", "alice_w");
    EXPECT_EQ(as(alice, "GET", "/v1/me/comment-filter").body, R"({"words":[]})");
    // " Rude " is trimmed and lowered to "rude", so "RUDE" is a repeat and is dropped while the
    // first keeps its place. The lower-casing also covers letters outside ASCII, as "Åsa" shows.
    Resp set = as(alice, "PUT", "/v1/me/comment-filter",
                  Json{{"words", {" Rude ", "spam", "RUDE", "Åsa"}}});
    EXPECT_EQ(set.body, R"({"words":["rude","spam","åsa"]})");
    EXPECT_EQ(as(alice, "GET", "/v1/me/comment-filter").body, set.body);
    std::vector<std::string> tooMany(101, "w");
    // Gives w0 to w100, all different. Equal words would be merged into one and the list would no
    // longer be too long.
    for (size_t i = 0; i < tooMany.size(); ++i)
        tooMany[i] += std::to_string(i);
    // One bad word refuses the whole list: an empty one, one of spaces, one of 51 letters or one
    // that is a number. So do 101 words, a bare string in place of a list, and an extra key.
    struct Row {
        Json body;
    } refused[] = {
        {Json{{"words", {""}}}},
        {Json{{"words", {"   "}}}},
        {Json{{"words", {std::string(51, 'a')}}}},
        {Json{{"words", tooMany}}},
        {Json{{"words", {1}}}},
        {Json{{"words", "rude"}}},
        {Json{{"words", Json::array()}, {"more", 1}}},
    };
    // The message is cut to 60 characters because one row holds 101 words.
    for (const Row& row : refused)
        EXPECT_EQ(as(alice, "PUT", "/v1/me/comment-filter", row.body).status, 400)
            << row.body.dump().substr(0, 60);
    EXPECT_EQ(as(alice, "GET", "/v1/me/comment-filter").body, set.body) << "a refusal keeps them";
}

// Read by an account with no profile, so the rules are open before one is made.
TEST_F(DiscoverServer, TheRulesNameTenCodesInTwoLanguagesAndThreeGreyZones) {
    Person alice = person("+15554100091", "");
    Resp r = as(alice, "GET", "/v1/rules");
    ASSERT_EQ(r.status, 200);
    const Json rules = r.json();
    EXPECT_TRUE(rules["version"].is_string());
    std::vector<std::string> codes;
    for (const Json& rule : rules["rules"]) {
        codes.push_back(rule.value("code", ""));
        // Each rule needs a title and a text in both languages. value() gives an empty string for
        // a missing language, so an absent text fails in the same way as an empty one.
        for (const char* field : {"title", "text"})
            for (const char* lang : {"en", "sv"})
                EXPECT_FALSE(rule[field].value(lang, "").empty()) << rule.dump();
    }
    const std::vector<std::string> expected = {"R1.1", "R1.2", "R1.3", "R1.4", "R1.5",
                                               "R1.6", "R2.1", "R2.2", "R2.3", "R2.4"};
    EXPECT_EQ(codes, expected);
    // Index 8 is R2.3: six R1 codes take 0 to 5, then R2.1 and R2.2 take 6 and 7.
    EXPECT_EQ(rules["rules"][8]["title"].value("en", ""), "Bullying or harassment");
    EXPECT_EQ(rules["grey_zones"].size(), 3u);
}

// Mixes held and open comments so that the three views of one thread differ: the owner's open
// list, the writer's own view, and the owner's held list.
TEST_F(DiscoverServer, BothCommentListsAnswerNewestFirst) {
    Person alice = person("+15554100081", "alice_o");
    Person bob = person("+15554100082", "bob_o");
    const QString id = reel(alice);
    const QString comments = "/v1/reels/" + id + "/comments";
    ASSERT_EQ(as(alice, "PUT", "/v1/me/comment-filter", Json{{"words", {"held"}}}).status, 200);
    // The filter word is "held", so the second and fourth of these wait for approval while the
    // other three are shown at once.
    for (const char* text : {"one", "held a", "two", "held b", "three"})
        ASSERT_EQ(as(bob, "POST", comments, Json{{"text", text}}).status, 201) << text;
    auto texts = [](const Json& list) {
        std::vector<std::string> out;
        for (const Json& c : list)
            out.push_back(c.value("text", ""));
        return out;
    };
    // Even the owner does not see held comments here; she has to ask for them with held=1.
    EXPECT_EQ(texts(as(alice, "GET", comments + "?offset=0").json()["comments"]),
              (std::vector<std::string>{"three", "two", "one"}));
    // The writer sees their own held comments at their place.
    EXPECT_EQ(texts(as(bob, "GET", comments + "?offset=0").json()["comments"]),
              (std::vector<std::string>{"three", "held b", "two", "held a", "one"}));
    EXPECT_EQ(texts(as(alice, "GET", comments + "?held=1").json()["comments"]),
              (std::vector<std::string>{"held b", "held a"}));
}

// Starts with shares, then covers downloads before and after the owner allows them. The settings
// rows in between must change nothing until the last one.
TEST_F(DiscoverServer, SharesLinkTheAuthorOnTheWebHostAndDownloadsFollowTheOwnersChoice) {
    Person alice = person("+15554100101", "alice_dl");
    Person bob = person("+15554100102", "bob_dl");
    const QString id = reel(alice);
    const QString path = "/v1/reels/" + id;

    Resp shared = as(bob, "POST", path + "/share", Json{{"to", "chat"}});
    ASSERT_EQ(shared.status, 200) << shared.body.constData();
    // The link names alice as the author, not bob who shared it, and carries the reel's id.
    EXPECT_EQ(shared.json().value("link", ""),
              "https://web.varnok.invalid/r/alice_dl?reel=" + id.toStdString());
    EXPECT_EQ(as(bob, "POST", path + "/share", Json{{"to", "mail"}}).status, 400);
    EXPECT_EQ(as(bob, "POST", path + "/share", Json{{"to", "external"}}).status, 200);
    // One share to "chat" and one to "external"; the refused "mail" is not counted.
    EXPECT_EQ(as(bob, "GET", path).json().value("shares", 0), 2);

    // Downloads are off until the owner allows them; the owner may always.
    EXPECT_EQ(as(bob, "GET", path).json().value("can_download", true), false);
    EXPECT_EQ(as(bob, "GET", path + "/download").error(), "not_allowed");
    Resp own = as(alice, "GET", path + "/download");
    ASSERT_EQ(own.status, 200);
    // No Authorization header is sent: the URL that alice was given opens the file by itself.
    Resp bytes = c.raw("GET", QString::fromStdString(own.json().value("url", "")), {});
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.body, fakeMp4()) << "the video through a capability, no token";

    // "searchable" has to be sent alone. A body is taken whole or not at all: in the fifth row
    // "comments" is valid but the flag beside it is not, and the check on can_comment below shows
    // that comments were not switched off.
    struct Row {
        const char* name;
        Json body;
        int status;
    } settings[] = {
        {"searchable with another key", {{"searchable", true}, {"private", false}}, 400},
        {"empty", Json::object(), 400},
        {"unknown comments word", {{"comments", "friends"}}, 400},
        {"download not a flag", {{"allow_download", "yes"}}, 400},
        {"a good word beside a bad flag", {{"comments", "off"}, {"allow_download", "yes"}}, 400},
        {"downloads on", {{"allow_download", true}}, 204},
    };
    // The rows run in order, and the last one leaves downloads on for the checks that follow.
    for (const Row& row : settings)
        EXPECT_EQ(as(alice, "PUT", "/v1/me/settings", row.body).status, row.status) << row.name;
    EXPECT_EQ(as(bob, "GET", path).json().value("can_download", false), true);
    EXPECT_EQ(as(bob, "GET", path + "/download").status, 200);
    EXPECT_TRUE(as(bob, "GET", path + "/comments").json().value("can_comment", false))
        << "the refused body left comments open";

    // alice allows downloads by now, so the refusal comes from the kind of post and not from her
    // setting.
    const QString photos = photoPost(alice);
    EXPECT_EQ(as(bob, "GET", "/v1/reels/" + photos + "/download").error(), "not_allowed")
        << "a photo post has no video to download";
    EXPECT_EQ(as(bob, "GET", "/v1/reels/unknown/download").status, 404);
}

// Goes through pinning and its limit, then hiding a reel with only-me, then dropping one from the
// for-you feed. The parts share the same four reels, so their order matters.
TEST_F(DiscoverServer, PinsOnlyMeChoicesAndNotInterestedKeepTheirRules) {
    Person alice = person("+15554100201", "alice_pin");
    Person bob = person("+15554100202", "bob_pin");
    // Puts alice's reels in bob's following feed, which the last check needs.
    ASSERT_EQ(as(bob, "POST", "/v1/profiles/alice_pin/follow").status, 200);
    QStringList reels;
    // One more than can be pinned at a time.
    for (int i = 0; i < 4; ++i)
        reels << reel(alice);
    const auto path = [](const QString& id) { return "/v1/reels/" + id; };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(as(alice, "POST", path(reels[i]) + "/pin").status, 204);
    // All three places are taken here, yet pinning a reel that already has one succeeds; the limit
    // applies only to a new pin.
    EXPECT_EQ(as(alice, "POST", path(reels[0]) + "/pin").status, 204) << "again: no change";
    EXPECT_EQ(as(alice, "POST", path(reels[3]) + "/pin").error(), "pin_limit");
    // Not decided yet. The three places are still full, so the answer also shows that
    // not_published comes before pin_limit.
    const QString screening = reel(alice, "");
    EXPECT_EQ(as(alice, "POST", path(screening) + "/pin").error(), "not_published");
    // Unpinning frees a place, and the reel refused above now fits.
    EXPECT_EQ(as(alice, "DELETE", path(reels[0]) + "/pin").status, 204);
    EXPECT_EQ(as(alice, "POST", path(reels[3]) + "/pin").status, 204);
    const Json page = as(bob, "GET", "/v1/profiles/alice_pin").json();
    // The undecided reel is not on the page. Reels 1, 2 and 3 are pinned, which leaves reels[0]
    // for the last place.
    ASSERT_EQ(page["reels"].size(), 4u);
    EXPECT_EQ(page["reels"][3].value("id", ""), reels[0].toStdString()) << "unpinned last";
    EXPECT_TRUE(page["reels"][0].value("pinned", false));

    // An empty body is a valid request to change nothing for the choices, but only-me must have
    // its key. Flags must be booleans, not the number 1.
    struct Row {
        const char* name;
        const char* route;
        Json body;
        int status;
    } rows[] = {
        {"choices of another key", "/choices", {{"pinned", true}}, 400},
        {"a choice that is no flag", "/choices", {{"likes_off", 1}}, 400},
        {"no choices", "/choices", Json::object(), 200},
        {"only-me without its key", "/only-me", Json::object(), 400},
        {"only-me as a number", "/only-me", {{"only_me", 1}}, 400},
        {"only-me", "/only-me", {{"only_me", true}}, 204},
    };
    for (const Row& row : rows)
        EXPECT_EQ(as(alice, "PUT", path(reels[1]) + row.route, row.body).status, row.status)
            << row.name;
    EXPECT_FALSE(sees(bob, reels[1])) << "only-me";
    EXPECT_TRUE(sees(alice, reels[1])) << "the owner still sees it";
    // This reel was pinned earlier, but one that only its owner can see does not count as
    // published.
    EXPECT_EQ(as(alice, "POST", path(reels[1]) + "/pin").error(), "not_published");
    const Json mine = as(alice, "GET", "/v1/me/reels").json();
    bool onlyMe = false;
    for (const Json& r : mine["reels"])
        if (r.value("id", "") == reels[1].toStdString())
            onlyMe = r.value("only_me", false);
    EXPECT_TRUE(onlyMe);

    const auto has = [](const std::vector<std::string>& ids, const QString& id) {
        return std::find(ids.begin(), ids.end(), id.toStdString()) != ids.end();
    };
    // Checked first, so that its absence after the request is known to come from the request.
    ASSERT_TRUE(has(feedIds(bob, "?offset=0&tab=foryou"), reels[2]));
    EXPECT_EQ(as(bob, "POST", path(reels[2]) + "/not-interested").status, 204);
    EXPECT_FALSE(has(feedIds(bob, "?offset=0&tab=foryou"), reels[2]));
    EXPECT_FALSE(has(feedIds(bob), reels[2])) << "no tab is for-you";
    EXPECT_TRUE(has(feedIds(bob, "?offset=0&tab=following"), reels[2])) << "following keeps it";
}

// Sends a post of two photos through every refusal, then completes it one file at a time to show
// when it can be submitted.
TEST_F(DiscoverServer, UploadsKeepTheirSizeLimitsAndPhotoPlaces) {
    Person alice = person("+15554100301", "alice_up");
    Resp made = as(alice, "POST", "/v1/reels",
                   Json{{"kind", "photos"},
                        {"caption", ""},
                        {"category", "art"},
                        {"photos", 2},
                        {"audience", "everyone"},
                        {"expires_in_h", 24}});
    ASSERT_EQ(made.status, 201);
    const QString path = "/v1/reels/" + QString::fromStdString(made.json().value("id", ""));
    // 10 MiB plus the 38 bytes of the small picture. It begins like a real JPEG, so the size is
    // the reason for the refusal.
    const QByteArray big = fakeJpeg() + QByteArray(10 * 1024 * 1024, 'x');
    // Places count from 0, so a post of two has 0 and 1 and refuses 2. "1x" is refused and not
    // read as 1. The cover has a lower limit, 5 MiB, than a photo, and a post of photos takes no
    // video. Only the last row stores anything.
    struct Row {
        const char* name;
        QString route;
        QByteArray body;
        const char* type;
        int status;
    } rows[] = {
        {"a place past the count", "/photos/2", fakeJpeg(), "image/jpeg", 400},
        {"a place that is no number", "/photos/1x", fakeJpeg(), "image/jpeg", 400},
        {"a photo over 10 MiB", "/photos/0", big, "image/jpeg", 413},
        {"a cover over 5 MiB", "/cover", big.left(5 * 1024 * 1024 + 1), "image/jpeg", 413},
        {"a photo as PNG", "/photos/0", fakeJpeg(), "image/png", 415},
        {"a video for photos", "/video", fakeMp4(), "video/mp4", 400},
        {"the first photo", "/photos/0", fakeJpeg(), "image/jpeg", 204},
    };
    for (const Row& row : rows)
        EXPECT_EQ(put(alice, path + row.route, row.body, row.type).status, row.status) << row.name;
    EXPECT_EQ(put(alice, path + "/cover", fakeJpeg(), "image/jpeg").status, 204);
    // The cover and photo 0 are there, but submitting needs every announced place filled. The
    // refusal leaves the post open, so it can be completed and submitted below.
    EXPECT_EQ(as(alice, "POST", path + "/submit").error(), "media_missing") << "photo 1 missing";
    EXPECT_EQ(put(alice, path + "/photos/1", fakeJpeg(), "image/jpeg").status, 204);
    EXPECT_EQ(as(alice, "POST", path + "/submit").status, 204);
    const Json mine = as(alice, "GET", "/v1/me/reels").json()["reels"][0];
    EXPECT_FALSE(mine.value("expires_at", "").empty()) << "24 hours after it was made";
}

// A plain TEST with a server of its own, because the DiscoverServer fixture builds its server
// before a test could set the limit.
TEST(DiscoverServerLimits, AVideoOverTheReelLimitIsTooLarge) {
    devsrv::Config config;
    config.maxReelBytes = 48; // the size of fakeMp4()
    InProcess s(config);
    Client& c = *s.client;
    Session alice = sessionWithProfile(c, QStringLiteral("+15554100401"), "alice_big");
    const QByteArray video = fakeMp4();
    Json d = {{"caption", ""},
              {"category", "music"},
              {"duration_ms", 6000},
              {"size", video.size() + 1},
              {"sha256", digestOf(video)},
              {"audience", "everyone"},
              {"expires_in_h", 0}};
    Resp announced = c.call("POST", "/discover/v1/reels", d, alice.access);
    EXPECT_EQ(announced.status, 413) << "a size above the limit is refused before any upload";
    EXPECT_EQ(announced.error(), "too_large");
    // Exactly at the limit, which is still allowed.
    d["size"] = video.size();
    Resp made = c.call("POST", "/discover/v1/reels", d, alice.access);
    ASSERT_EQ(made.status, 201);
    const QString url = c.base + "/discover/v1/reels/" +
                        QString::fromStdString(made.json().value("id", "")) + "/video";
    const Headers h = {{"Authorization", "Bearer " + alice.access.toUtf8()},
                       {"Content-Type", "video/mp4"}};
    // 68 bytes in the body although 48 were announced, so the limit is enforced on what arrives as
    // well as on what was promised.
    Resp over = c.raw("PUT", url, video + QByteArray(20, 'x'), h);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.error(), "too_large");
    // The refused upload does not spoil the reel: the right bytes are still taken afterwards.
    EXPECT_EQ(c.raw("PUT", url, video, h).status, 204);
}

// Builds just over one page of notices, walks to the second page, moves the seen mark forward and
// back, and then switches a kind off.
TEST_F(DiscoverServer, NoticesPageByFiftyNewestFirstAndCountWhatIsUnseen) {
    Person alice = person("+15554100501", "alice_n");
    Person bob = person("+15554100502", "bob_n");
    QStringList reels;
    for (int i = 0; i < 26; ++i) {
        reels << reel(alice);
        ASSERT_EQ(as(bob, "POST", "/v1/reels/" + reels.last() + "/like").status, 200);
    }
    // 26 approvals and 26 likes.
    const Json first = as(alice, "GET", "/v1/notifications").json();
    ASSERT_EQ(first["notifications"].size(), 50u);
    EXPECT_EQ(first.value("unseen", 0), 52);
    EXPECT_EQ(first["notifications"][0].value("kind", ""), "like");
    EXPECT_EQ(first["notifications"][0].value("reel_id", ""), reels.last().toStdString());
    // The last entry of the first page. Its id is the cursor for the next page, and "before"
    // leaves out the notice it names, so 52 - 50 = 2 remain.
    const qint64 oldest = first["notifications"][49].value("id", 0);
    const Json rest =
        as(alice, "GET", QStringLiteral("/v1/notifications?before=%1").arg(oldest)).json();
    ASSERT_EQ(rest["notifications"].size(), 2u);
    EXPECT_LT(rest["notifications"][0].value("id", 0), oldest);
    EXPECT_EQ(as(alice, "GET", "/v1/notifications?before=x").status, 400);

    const qint64 newest = first["notifications"][0].value("id", 0);
    // Two notices are older than this one, so marking up to and including it leaves 52 - 3 = 49
    // unseen.
    EXPECT_EQ(as(alice, "POST", "/v1/notifications/seen", Json{{"up_to", oldest}}).status, 204);
    EXPECT_EQ(as(alice, "GET", "/v1/notifications").json().value("unseen", 0), 49);
    EXPECT_EQ(as(alice, "POST", "/v1/notifications/seen", Json{{"up_to", newest}}).status, 204);
    // An older id is accepted with 204 but changes nothing: the count below stays at 0 instead of
    // rising to 49 again.
    EXPECT_EQ(as(alice, "POST", "/v1/notifications/seen", Json{{"up_to", oldest}}).status, 204)
        << "the mark never goes back";
    EXPECT_EQ(as(alice, "GET", "/v1/notifications").json().value("unseen", -1), 0);

    // Switches have names of their own: "likes" is one, while "like" is the kind written in a
    // notice. A repeated switch is accepted and stored once.
    struct Row {
        const char* name;
        Json body;
        int status;
    } settings[] = {
        {"a kind the server does not make", {{"off", {"likes", "birthdays"}}}, 400},
        {"a notice kind, not a switch", {{"off", {"like"}}}, 400},
        {"another key", {{"off", Json::array()}, {"on", Json::array()}}, 400},
        {"likes off", {{"off", {"likes", "likes"}}}, 200},
    };
    for (const Row& row : settings)
        EXPECT_EQ(as(alice, "PUT", "/v1/notification-settings", row.body).status, row.status)
            << row.name;
    EXPECT_EQ(as(alice, "GET", "/v1/notification-settings").json()["off"],
              Json::parse(R"(["likes"])"));
    // The approval still makes a notice. The like comes after it, so if it made one it would be at
    // index 0.
    const QString another = reel(alice);
    ASSERT_EQ(as(bob, "POST", "/v1/reels/" + another + "/like").status, 200);
    const Json after = as(alice, "GET", "/v1/notifications").json();
    EXPECT_EQ(after["notifications"][0].value("kind", ""), "reel_approved")
        << "a like switched off makes no notice";
}

// Someone else's token on every route that acts on Alice's own objects answers as if they did
// not exist, and her objects stay as they were.
TEST_F(DiscoverServer, AnotherAccountsTokenFindsNoneOfAlicesOwnObjects) {
    Person alice = person("+15554100601", "alice_iso");
    Person bob = person("+15554100602", "bob_iso");
    Person carol = person("+15554100603", "carol_iso");
    const QString published = reel(alice);
    // Rejected without the appealable flag, which is why alice's own appeal at the end answers
    // not_appealable.
    ASSERT_EQ(decide(published, "rejected").status, 204);
    const QByteArray video = fakeMp4();
    // Announced only, with no video sent, so the upload and submit routes still have something to
    // act on.
    const QString draft = QString::fromStdString(
        as(alice, "POST", "/v1/reels", description(video)).json().value("id", ""));
    const QString shelf = QString::fromStdString(
        as(alice, "POST", "/v1/me/shelves", Json{{"title", "Mine"}, {"visibility", "everyone"}})
            .json()
            .value("id", ""));
    ASSERT_FALSE(shelf.isEmpty());
    // Turns carol's follow into a waiting request, which gives the approve and decline rows a real
    // id.
    ASSERT_EQ(as(alice, "PUT", "/v1/me/settings", Json{{"private", true}}).status, 204);
    ASSERT_EQ(as(carol, "POST", "/v1/profiles/alice_iso/follow").status, 200);
    const QString waiting = QString::fromStdString(
        as(alice, "GET", "/v1/me/follow-requests").json()["requests"][0].value("id", ""));
    ASSERT_FALSE(waiting.isEmpty());

    // Each id is real and belongs to alice or waits for her answer, and the bodies have the right
    // shape, so the token is the only thing wrong with a row.
    struct Row {
        const char* name;
        QByteArray method;
        QString path;
        std::optional<Json> body;
    } rows[] = {
        {"delete", "DELETE", "/v1/reels/" + published, std::nullopt},
        {"appeal", "POST", "/v1/reels/" + published + "/appeal", Json{{"text", "Please"}}},
        {"only-me", "PUT", "/v1/reels/" + published + "/only-me", Json{{"only_me", true}}},
        {"held comments", "GET", "/v1/reels/" + published + "/comments?held=1", std::nullopt},
        {"submit", "POST", "/v1/reels/" + draft + "/submit", std::nullopt},
        {"shelf edit", "PUT", "/v1/me/shelves/" + shelf,
         Json{{"title", "Ours"}, {"visibility", "everyone"}}},
        {"shelf delete", "DELETE", "/v1/me/shelves/" + shelf, std::nullopt},
        {"shelf reels", "PUT", "/v1/me/shelves/" + shelf + "/reels",
         Json{{"reels", Json::array()}}},
        {"request approve", "POST", "/v1/me/follow-requests/" + waiting + "/approve", std::nullopt},
        {"request decline", "POST", "/v1/me/follow-requests/" + waiting + "/decline", std::nullopt},
    };
    for (const Row& row : rows) {
        Resp r = as(bob, row.method, row.path, row.body);
        EXPECT_EQ(r.status, 404) << row.name << ": " << r.body.constData();
        EXPECT_EQ(r.error(), "not_found") << row.name;
    }
    // The bytes match the size and digest that alice announced; they are refused only because bob
    // sends them.
    EXPECT_EQ(put(bob, "/v1/reels/" + draft + "/video", video, "video/mp4").status, 404);
    EXPECT_EQ(put(bob, "/v1/reels/" + published + "/captions", "WEBVTT\n", "text/vtt").status, 404);

    // All of it is still hers, as it was.
    const Json mine = as(alice, "GET", "/v1/me/reels").json();
    ASSERT_EQ(mine["reels"].size(), 2u);
    for (const Json& r : mine["reels"]) {
        // The default is true, so a list without the key would fail as well.
        EXPECT_FALSE(r.value("only_me", true));
        EXPECT_FALSE(r["decision"].contains("appeal"));
    }
    const Json shelves = as(alice, "GET", "/v1/me/shelves").json();
    ASSERT_EQ(shelves["shelves"].size(), 1u);
    // Still "Mine": neither the edit to "Ours" nor the delete had an effect.
    EXPECT_EQ(shelves["shelves"][0].value("title", ""), "Mine");
    EXPECT_EQ(as(alice, "GET", "/v1/me/follow-requests").json()["requests"].size(), 1u);
    // For alice the same call gives a reason instead of not_found, so the 404 for bob depends on
    // who asks.
    EXPECT_EQ(
        as(alice, "POST", "/v1/reels/" + published + "/appeal", Json{{"text", "Please"}}).error(),
        "not_appealable")
        << "her own route still answers her";
}

// Checks the text and the reply target first, then who may comment: by age, by whether the owner
// follows them, and not at all.
TEST_F(DiscoverServer, CommentTextsRepliesAndWhoMayCommentKeepTheirBounds) {
    Person alice = person("+15554100701", "alice_ct");
    Person bob = person("+15554100702", "bob_ct");
    Person carol = person("+15554100703", "carol_ct");
    Person teen = person("+15554100704", "teen_ct", "2012-01");
    const QString id = reel(alice);
    const QString other = reel(alice);
    const QString comments = "/v1/reels/" + id + "/comments";
    const std::string top =
        as(bob, "POST", comments, Json{{"text", "first"}}).json().value("id", "");
    // A real comment under another reel, to be used as a parent that does not belong here.
    const std::string elsewhere =
        as(bob, "POST", "/v1/reels/" + other + "/comments", Json{{"text", "over there"}})
            .json()
            .value("id", "");
    const std::string reply =
        as(carol, "POST", comments, Json{{"text", "a reply"}, {"reply_to", top}})
            .json()
            .value("id", "");
    ASSERT_FALSE(reply.empty());

    // Length is measured after trimming: 2 + 300 + 2 = 304 characters are accepted because 300
    // remain, while 301 letters are not. Replies go one level deep, and the parent has to be under
    // the same reel. For the accepted rows the error code is empty.
    struct Row {
        const char* name;
        const Person* who;
        Json body;
        int status;
        const char* code;
    } rows[] = {
        {"300 characters", &bob, {{"text", std::string(300, 'a')}}, 201, ""},
        {"301 characters", &bob, {{"text", std::string(301, 'a')}}, 400, "bad_request"},
        {"300 inside spaces", &bob, {{"text", "  " + std::string(300, 'b') + "  "}}, 201, ""},
        {"a reply to a reply", &bob, {{"text", "deeper"}, {"reply_to", reply}}, 400, "bad_request"},
        {"a reply to another reel's comment",
         &bob,
         {{"text", "lost"}, {"reply_to", elsewhere}},
         400,
         "bad_request"},
        {"another key", &bob, {{"text", "hi"}, {"mood", "happy"}}, 400, "bad_request"},
    };
    for (const Row& row : rows) {
        Resp r = as(*row.who, "POST", comments, row.body);
        EXPECT_EQ(r.status, row.status) << row.name << ": " << r.body.constData();
        EXPECT_EQ(r.error(), row.code) << row.name;
    }
    // An under-16 account sees reels for all ages only, and may not comment on them.
    const QString allAges = "/v1/reels/" + reel(alice, "approved_all_ages") + "/comments";
    Resp young = as(teen, "POST", allAges, Json{{"text", "hi"}});
    EXPECT_EQ(young.status, 403);
    EXPECT_EQ(young.error(), "age_restricted");
    // can_comment tells each reader in advance what a post would answer: false for the young
    // account and true for bob on the same reel.
    EXPECT_FALSE(as(teen, "GET", allAges).json().value("can_comment", true));
    EXPECT_TRUE(as(bob, "GET", allAges).json().value("can_comment", false));

    // "following": only profiles the owner follows; "off": nobody.
    ASSERT_EQ(as(alice, "PUT", "/v1/me/settings", Json{{"comments", "following"}}).status, 204);
    // The direction matters: alice follows carol. bob is not followed by her, so he is shut out
    // while carol may write.
    ASSERT_EQ(as(alice, "POST", "/v1/profiles/carol_ct/follow").status, 200);
    EXPECT_EQ(as(bob, "POST", comments, Json{{"text", "hi"}}).error(), "comments_off");
    EXPECT_FALSE(as(bob, "GET", comments).json().value("can_comment", true));
    EXPECT_EQ(as(carol, "POST", comments, Json{{"text", "hi"}}).status, 201);
    EXPECT_TRUE(as(carol, "GET", comments).json().value("can_comment", false));
    // "off" is stricter than "following": carol, whose comment was just accepted, is refused now
    // too.
    ASSERT_EQ(as(alice, "PUT", "/v1/me/settings", Json{{"comments", "off"}}).status, 204);
    EXPECT_EQ(as(carol, "POST", comments, Json{{"text", "hi"}}).error(), "comments_off");
}
