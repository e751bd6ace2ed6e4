// The caption maker: a submitted video reel's captions wait on the server clock, then come from
// the transcript as evenly spread cues; without one, or for photos, there are none. The dev
// routes set the transcript or one reel's captions, and only with the dev key.
#include "discover_fixture.h"

using namespace discover_fixture;

namespace {

// Both helpers go through the real HTTP routes, so each test sees captions as a client would: 202
// while they wait, 200 with the text, 404 when there are none.
struct CaptionMaker : DiscoverServer {
    Resp captionsOf(const Person& p, const QString& id) {
        return as(p, "GET", "/v1/reels/" + id + "/captions");
    }
    void transcript(const std::vector<std::string>& lines) {
        // Starting from an explicit array makes an empty list go out as [], which is how a test
        // clears the transcript; a default Json would be sent as null.
        Json list = Json::array();
        for (const auto& l : lines)
            list.push_back(l);
        EXPECT_EQ(c.dev("POST", "/dev/discover/captions", Json{{"lines", list}}).status, 204);
    }
};

} // namespace

TEST_F(CaptionMaker, AVideoReelsCaptionsWaitForTheirDueTimeThenSpreadTheLinesEvenly) {
    const Person alice = person("+15550200001", "alice_cap");
    transcript({"hello from the camera", "and the second clip", "a third"});
    // Three lines over 4500 ms get 1500 ms each, which gives the cue borders at 1.5, 3.0 and 4.5
    // seconds checked below.
    const QString id = reel(alice, "", Json{{"duration_ms", 4500}});
    EXPECT_EQ(captionsOf(alice, id).status, 202);
    // The two steps pin the due time from both sides: at 5 the captions still wait, at 6 they are
    // ready.
    c.advance(5);
    EXPECT_EQ(captionsOf(alice, id).status, 202);
    c.advance(1);
    const Resp ready = captionsOf(alice, id);
    ASSERT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body.toStdString(), "WEBVTT\n\n"
                                        "00:00:00.000 --> 00:00:01.500\nhello from the camera\n\n"
                                        "00:00:01.500 --> 00:00:03.000\nand the second clip\n\n"
                                        "00:00:03.000 --> 00:00:04.500\na third\n");
    EXPECT_EQ(as(alice, "GET", "/v1/reels/" + id).json().value("captions_status", ""), "ready");
}

TEST_F(CaptionMaker, LinesThatWouldMakeCuesShorterThanHalfASecondAreDropped) {
    const Person alice = person("+15550200002", "alice_cap2");
    transcript({"one", "two", "three", "four"});
    // Four lines over 1200 ms would get 300 ms each, and three would get 400. Only two reach the
    // half second, so the first two stay with 600 ms each and the rest are dropped.
    const QString id = reel(alice, "", Json{{"duration_ms", 1200}});
    c.advance(6);
    const Resp ready = captionsOf(alice, id);
    ASSERT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body.toStdString(), "WEBVTT\n\n00:00:00.000 --> 00:00:00.600\none\n\n"
                                        "00:00:00.600 --> 00:00:01.200\ntwo\n");
}

TEST_F(CaptionMaker, WithoutATranscriptOrForPhotosThereAreNoCaptions) {
    const Person alice = person("+15550200003", "alice_cap3");
    const QString plain = reel(alice, "");
    transcript({"said after the first submit"});
    transcript({}); // an empty list clears it
    const QString cleared = reel(alice, "");
    c.advance(6);
    EXPECT_EQ(captionsOf(alice, plain).status, 404);
    EXPECT_EQ(captionsOf(alice, cleared).status, 404);

    transcript({"never for photos"});
    const QString photos = photoPost(alice, "");
    // Asked both before and after the due time, because a photo post must not even pass through
    // the waiting answer 202.
    EXPECT_EQ(captionsOf(alice, photos).status, 404);
    c.advance(6);
    EXPECT_EQ(captionsOf(alice, photos).status, 404);
}

TEST_F(CaptionMaker, TheDirectDevRouteSetsEachStateAndRefusesWithoutTheKeyOrAVtt) {
    const Person alice = person("+15550200004", "alice_cap4");
    const QString id = reel(alice, "");
    const QString route = "/dev/discover/reels/" + id + "/captions";
    const std::string vtt = "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nset directly\n";
    // The rows share one reel and run in order. The two refused rows expect 404 because the "none"
    // row before them still holds: a refused request leaves the state as it was.
    const struct {
        Json body;
        int status;
        int get;
    } cases[] = {
        {Json{{"state", "ready"}, {"vtt", vtt}}, 204, 200},
        {Json{{"state", "pending"}}, 204, 202},
        {Json{{"state", "none"}}, 204, 404},
        {Json{{"state", "ready"}}, 400, 404},
        {Json{{"state", "later"}}, 400, 404},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.dev("POST", route, k.body).status, k.status) << k.body.dump();
        EXPECT_EQ(captionsOf(alice, id).status, k.get) << k.body.dump();
    }
    // A set state is not overwritten by the maker later.
    EXPECT_EQ(c.dev("POST", route, Json{{"state", "ready"}, {"vtt", vtt}}).status, 204);
    // Well past the 6 that a transcript needs, so a late write by the maker would show up here.
    c.advance(10);
    EXPECT_EQ(captionsOf(alice, id).body.toStdString(), vtt);

    for (const QString& path : {QStringLiteral("/dev/discover/captions"), route}) {
        // One body carries the fields of both routes, and the only header sent is the content
        // type, so the 401 comes from the missing key.
        Resp refused = c.raw("POST", c.base + path, R"({"lines":[],"state":"none"})",
                             {{"Content-Type", "application/json"}});
        EXPECT_EQ(refused.status, 401) << path.toStdString();
    }
}

TEST_F(CaptionMaker, AnotherAccountsUnpublishedReelAnswersNotFound) {
    const Person alice = person("+15550200005", "alice_cap5");
    const Person bob = person("+15550200006", "bob_cap5");
    transcript({"only for alice"});
    const QString id = reel(alice, "");
    c.advance(6);
    EXPECT_EQ(captionsOf(bob, id).status, 404);
    // Alice's 200 shows that the captions exist, so Bob's 404 is about who asks and not about
    // timing.
    EXPECT_EQ(captionsOf(alice, id).status, 200);
}
