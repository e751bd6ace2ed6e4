// The Discover wire records: each reading rule with present, missing, null and wrong-type values,
// and the records built on them.
#include "discover/comment_records.h"
#include "discover/discover_read.h"
#include "discover/media_address.h"
#include "discover/notice_records.h"
#include "discover/profile_records.h"
#include "discover/reel_records.h"
#include "platform/json.h"

#include <gtest/gtest.h>

namespace {

// Checks how JSON from the server becomes the client's records, without a server or a network. The
// first tests take the reader's rules one at a time: outcome wraps a value under the key "k" and
// turns the result, or a JsonFormatError, into text that a table row can state. The later tests
// feed whole objects to the records and show which mistakes fail the record, which fall back to a
// default and which drop a single part. Between them the rows set down where reading is strict and
// where it is lenient, so a changed expectation here means a changed reading rule.
Json parse(const char* text) {
    return Json::parse(text);
}

// What a rule gave for one value: the result's text, or "fails".
template <typename F> std::string outcome(const char* value, F read) {
    // The value is raw JSON, so a string brings its own quotes: "3" with quotes becomes {"k":"3"},
    // and 3 without them {"k":3}.
    const std::string text = std::string(R"({"k":)") + value + "}";
    // Parsed outside the try, so a row that isn't valid JSON breaks the test instead of counting
    // as "fails".
    const Json object = Json::parse(text);
    try {
        return read(DiscoverReader(object));
    } catch (const JsonFormatError&) {
        return "fails";
    }
}

// Reads "k" from an empty object. Nothing is caught here, so a rule that throws on a missing key
// fails the test.
std::string missing(auto read) {
    const Json object = Json::object();
    return read(DiscoverReader(object));
}

} // namespace

TEST(DiscoverReading, IntegersAreExactWithinInt64AndNumbersAsIntegersTruncate) {
    // The fallback 7 is the value of no row, so a 7 in the results can only mean that the default
    // was used.
    const auto integer = [](const DiscoverReader& r) { return std::to_string(r.integer("k", 7)); };
    const auto truncated = [](const DiscoverReader& r) {
        return std::to_string(r.numberAsInteger("k", 7));
    };
    // The exact rule refuses any number written with a fraction or an exponent, even a whole one
    // such as 3.0. The other rule cuts toward zero, so -2.9 gives -2 and not -3.
    // 9223372036854775807 is the largest int64; one more fails under both rules, as does 1e300,
    // instead of wrapping round.
    struct Row {
        const char* value;
        const char* integer;
        const char* truncated;
    } rows[] = {
        {"3", "3", "3"},
        {"3.0", "fails", "3"},
        {"2.5", "fails", "2"},
        {"1e2", "fails", "100"},
        {"9223372036854775808", "fails", "fails"},
        {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
        {"2.9", "fails", "2"},
        {"-2.9", "fails", "-2"},
        {"1e300", "fails", "fails"},
        {"null", "7", "7"},
        {"\"3\"", "fails", "fails"},
        {"true", "fails", "fails"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.value, integer), row.integer) << row.value;
        EXPECT_EQ(outcome(row.value, truncated), row.truncated) << row.value;
    }
    EXPECT_EQ(missing(integer), "7");
    EXPECT_EQ(missing(truncated), "7");
}

TEST(DiscoverReading, TextFlagAndTrueOnlyRulesTellTypesApart) {
    const auto text = [](const DiscoverReader& r) { return r.text("k", "D").toStdString(); };
    const auto any = [](const DiscoverReader& r) { return r.anyText("k", "D").toStdString(); };
    // The default is true, so a T for null or a missing key can't be mistaken for a flag that was
    // read as false.
    const auto flag = [](const DiscoverReader& r) { return r.flag("k", true) ? "T" : "F"; };
    const auto trueOnly = [](const DiscoverReader& r) { return r.trueOnly("k") ? "T" : "F"; };
    // anyText keeps the JSON spelling of what isn't a string, so 3.0 stays "3.0" and an object
    // becomes its compact text. flag throws on anything but a boolean or null. trueOnly gives F
    // for every value here except true itself, so the string "true" doesn't count.
    struct Row {
        const char* value;
        const char* text;
        const char* any;
        const char* flag;
        const char* trueOnly;
    } rows[] = {
        {"\"x\"", "x", "x", "fails", "F"},
        {"3.0", "fails", "3.0", "fails", "F"},
        {"true", "fails", "true", "T", "T"},
        {"false", "fails", "false", "F", "F"},
        {"\"true\"", "true", "true", "fails", "F"},
        {"1", "fails", "1", "fails", "F"},
        {"null", "D", "D", "T", "F"},
        {"{\"a\":1}", "fails", "{\"a\":1}", "fails", "F"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.value, text), row.text) << row.value;
        EXPECT_EQ(outcome(row.value, any), row.any) << row.value;
        EXPECT_EQ(outcome(row.value, flag), row.flag) << row.value;
        EXPECT_EQ(outcome(row.value, trueOnly), row.trueOnly) << row.value;
    }
    EXPECT_EQ(missing(text), "D");
    EXPECT_EQ(missing(flag), "T");
    EXPECT_EQ(missing(trueOnly), "F");
}

TEST(DiscoverReading, TimesParseWithAnOffsetIntoLocalTimeAndUnparsableTextIsNone) {
    const auto time = [](const DiscoverReader& r) {
        const auto t = r.time("k");
        // The suffix shows the time's kind: Z for UTC, L for local.
        return t ? std::to_string(t->micros) + (t->isUtc ? "Z" : "L") : std::string("none");
    };
    // 03:04:05 at +01:00 is 02:04:05 UTC, or 1767319445 seconds. The next row is half a second
    // later and is also local, although it was written with a Z.
    EXPECT_EQ(outcome("\"2026-01-02T03:04:05+01:00\"", time), "1767319445000000L");
    EXPECT_EQ(outcome("\"2026-01-02T02:04:05.5Z\"", time), "1767319445500000L");
    EXPECT_EQ(outcome("\"yesterday\"", time), "none");
    EXPECT_EQ(outcome("null", time), "none");
    // A value of the wrong type is an error, while a string that isn't a date is merely no time.
    EXPECT_EQ(outcome("12", time), "fails");
    EXPECT_EQ(missing(time), "none");
}

TEST(DiscoverReading, ListsFailOnAWrongItemOrAWrongContainer) {
    const auto objects = [](const DiscoverReader& r) {
        return std::to_string(r.objects("k").size());
    };
    const auto texts = [](const DiscoverReader& r) { return r.texts("k").join('|').toStdString(); };
    const auto strict = [](const DiscoverReader& r) {
        return r.strictTexts("k").join('|').toStdString();
    };
    const auto ints = [](const DiscoverReader& r) {
        return std::to_string(r.integers("k").size());
    };
    // The objects and ints columns are counts, the two text columns the items joined with a bar.
    // texts converts each item, so {} and 3 become text; the other rules fail the whole list for
    // one wrong item. ints also refuses 2.5 instead of cutting it. null reads as an empty list,
    // but an object in its place fails.
    struct Row {
        const char* value;
        const char* objects;
        const char* texts;
        const char* strict;
        const char* ints;
    } rows[] = {
        {"[{}, {}]", "2", "{}|{}", "fails", "fails"},
        {"[{}, 1]", "fails", "{}|1", "fails", "fails"},
        {"[\"a\", 3]", "fails", "a|3", "fails", "fails"},
        {"[1, 2.5]", "fails", "1|2.5", "fails", "fails"},
        {"[1, 2]", "fails", "1|2", "fails", "2"},
        {"{}", "fails", "fails", "fails", "fails"},
        {"null", "0", "", "", "0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.value, objects), row.objects) << row.value;
        EXPECT_EQ(outcome(row.value, texts), row.texts) << row.value;
        EXPECT_EQ(outcome(row.value, strict), row.strict) << row.value;
        EXPECT_EQ(outcome(row.value, ints), row.ints) << row.value;
    }
    EXPECT_THROW(DiscoverReader(parse("[1]")), JsonFormatError) << "an answer is an object";
}

TEST(DiscoverRecords, AReelNeedsItsIdAndAuthorAndReadsTheRestLeniently) {
    // The id and the author are both required and the author must be an object, though an empty
    // one will do.
    EXPECT_THROW(Reel::fromJson(parse(R"({"author":{}})")), JsonFormatError);
    EXPECT_THROW(Reel::fromJson(parse(R"({"id":"r"})")), JsonFormatError);
    EXPECT_THROW(Reel::fromJson(parse(R"({"id":"r","author":[]})")), JsonFormatError);
    EXPECT_THROW(FeedPage::fromJson(parse(R"({"reels":[{"id":"a","author":{}},{"id":"b"}]})")),
                 JsonFormatError)
        << "one bad reel fails the page";

    const Reel plain = Reel::fromJson(parse(R"({"id":"r","author":{"handle":"al"}})"));
    // A missing count stays missing, so it can be told from a real 0.
    EXPECT_FALSE(plain.comments.has_value()) << "no default count";
    EXPECT_EQ(plain.audience, "everyone");
    EXPECT_FALSE(plain.isPhotos());
    EXPECT_EQ(plain.author.handle, "al");

    const Reel photos = Reel::fromJson(parse(R"({"id":"r","author":{},"photo_urls":[1,"b"]})"));
    // The addresses are read as lenient texts, so the number 1 becomes "1". Having photo addresses
    // is enough to make this a photo reel.
    EXPECT_EQ(photos.photoUrls, QStringList({"1", "b"}));
    EXPECT_TRUE(photos.isPhotos());

    const Reel overlays =
        Reel::fromJson(parse(R"({"id":"r","author":{},"overlays":[3,{"text":"hi"}]})"));
    // The item 3 is dropped and the good overlay kept, unlike the reader's objects(), which fails
    // for a wrong item. What is left shows the defaults: the centre, size 28 and opaque white.
    ASSERT_EQ(overlays.overlays.size(), 1);
    EXPECT_EQ(overlays.overlays[0], (ReelOverlay{"hi", 0.5, 0.5, 28, 0xFFFFFFFF, 0, 0}));

    // sponsored must be a real true: with the text "true" the reel is organic and its ad is
    // ignored, id and all. A sponsored reel whose ad is missing or has a null id stays sponsored,
    // only without an ad, so callers have to check ad separately.
    struct Row {
        const char* json;
        bool sponsored;
        bool ad;
    } rows[] = {
        {R"({"id":"r","author":{},"sponsored":true})", true, false},
        {R"({"id":"r","author":{},"sponsored":"true","ad":{"id":1}})", false, false},
        {R"({"id":"r","author":{},"sponsored":true,"ad":{"id":null}})", true, false},
        {R"({"id":"r","author":{},"sponsored":true,"ad":{"id":1}})", true, true},
        {R"({"id":"r","author":{},"captions_status":"pending"})", false, false},
    };
    for (const Row& row : rows) {
        const Reel reel = Reel::fromJson(parse(row.json));
        EXPECT_EQ(reel.sponsored, row.sponsored) << row.json;
        EXPECT_EQ(reel.ad.has_value(), row.ad) << row.json;
        EXPECT_FALSE(reel.captionsReady);
    }
    EXPECT_TRUE(
        Reel::fromJson(parse(R"({"id":"r","author":{},"captions_status":"ready"})")).captionsReady);
}

TEST(DiscoverRecords, AdsReadButtonsMediaAndEmptyTextsAsTheyAreMeant) {
    // tryParse takes a pointer, and the cast makes the temporary addressable. The temporary ends
    // with this statement, so the ad must not point into it.
    const auto ad = Ad::tryParse(&static_cast<const Json&>(
        parse(R"({"id":7,"url":"","button":"call","media":"IMAGE","handle":"h"})")));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->id, "7");
    EXPECT_FALSE(ad->url.has_value());
    // A button word that isn't known falls back to "profile". Media words are matched by case, so
    // "IMAGE" reads as "video" and only "image" is kept.
    EXPECT_EQ(ad->button, "profile");
    EXPECT_EQ(ad->media, "video");
    EXPECT_EQ(ad->handle, QString("h"));
    EXPECT_FALSE(ad->impressionSent);
    const Json image = parse(R"({"id":"a","button":"website","media":"image"})");
    EXPECT_EQ(Ad::tryParse(&image)->button, "website");
    EXPECT_EQ(Ad::tryParse(&image)->media, "image");
    const Json list = parse("[1]");
    // Something that isn't an object gives no ad, where the required parts of a reel would throw.
    EXPECT_FALSE(Ad::tryParse(&list));
}

TEST(DiscoverRecords, OverlaysAreWrittenClampedRoundedAndInTheirWords) {
    // x is held within 0 and 1 and rounded to four places, so 0.123456 gives 0.1235 and 1.7 gives
    // 1.0. Sizes become words: 23.9 is small, 24 and 34 are medium, 34.5 is large. The alpha byte
    // is left out of the colour, so 0x80FF8800 is written as #FF8800.
    struct Row {
        double x;
        double size;
        uint32_t color;
        const char* json;
    } rows[] = {
        {0.123456, 23.9, 0x80FF8800,
         R"({"text":"t","x":0.1235,"y":0.5,"size":"small","color":"#FF8800","start_ms":1,"end_ms":2})"},
        {-0.2, 34.0, 0xFF000000,
         R"({"text":"t","x":0.0,"y":0.5,"size":"medium","color":"#000000","start_ms":1,"end_ms":2})"},
        {1.7, 34.5, 0xFF0A0B0C,
         R"({"text":"t","x":1.0,"y":0.5,"size":"large","color":"#0A0B0C","start_ms":1,"end_ms":2})"},
        {0.5, 24, 0xFFFFFFFF,
         R"({"text":"t","x":0.5,"y":0.5,"size":"medium","color":"#FFFFFF","start_ms":1,"end_ms":2})"},
    };
    for (const Row& row : rows) {
        const ReelOverlay o{"t", row.x, 0.5, row.size, row.color, 1, 2};
        // Compared as text, so the order of the keys and the form of the numbers count too.
        EXPECT_EQ(dumpCompact(o.toJson()).toStdString(), row.json);
    }
    const ReelOverlay orange =
        ReelOverlay::fromJson(parse(R"({"color":"#ff8800","size":"large"})"));
    // Hex digits in lower case are accepted, and full alpha is added because the wire form has
    // none.
    EXPECT_EQ(orange.color, 0xFFFF8800u);
    EXPECT_EQ(orange.size, 40);
    // Text that isn't a colour gives opaque white and doesn't fail the overlay.
    EXPECT_EQ(ReelOverlay::fromJson(parse(R"({"color":"zz","size":"huge"})")).color, 0xFFFFFFFFu);
    // A plain number is taken as RGB: 255 is 0x0000FF, and full alpha makes it 0xFF0000FF.
    EXPECT_EQ(ReelOverlay::fromJson(parse(R"({"color":255})")).color, 0xFF0000FFu);
    EXPECT_EQ(ReelOverlay::fromJson(parse(R"({"x":7,"y":-1})")).x, 1.0);
}

TEST(DiscoverRecords, OwnReelsAndDecisionsReadTheirDefaults) {
    EXPECT_THROW(MyReel::fromJson(parse("{}")), JsonFormatError);
    // A decision that isn't an object is treated as none. Inside a real one the rules are strict,
    // and a number among them, as in the last check, fails the whole reel.
    const MyReel bare = MyReel::fromJson(parse(R"({"id":"m","decision":"yes"})"));
    EXPECT_EQ(bare.status, "draft");
    EXPECT_FALSE(bare.decision.has_value());
    const MyReel decided = MyReel::fromJson(
        parse(R"({"id":"m","decision":{"decided_by":"auto","rules":["R1"],"appealable":true}})"));
    ASSERT_TRUE(decided.decision);
    EXPECT_FALSE(decided.decision->byPerson);
    EXPECT_EQ(decided.decision->rules, QStringList{"R1"});
    EXPECT_TRUE(MyReel::fromJson(parse(R"({"id":"m","decision":{"decided_by":"person"}})"))
                    .decision->byPerson);
    EXPECT_THROW(MyReel::fromJson(parse(R"({"id":"m","decision":{"rules":[1]}})")),
                 JsonFormatError);
}

TEST(DiscoverRecords, SearchKeepsASponsoredCardOnlyWhenItCarriesAnAd) {
    // A card needs both a true sponsored flag and an ad. One that lacks either, or isn't an
    // object, is dropped without failing the search result.
    struct Row {
        const char* card;
        bool kept;
    } rows[] = {
        {R"({"id":"s","author":{},"sponsored":true,"ad":{"id":"a"}})", true},
        {R"({"id":"s","author":{},"sponsored":false,"ad":{"id":"a"}})", false},
        {R"({"id":"s","author":{},"sponsored":true})", false},
        {R"("card")", false},
    };
    for (const Row& row : rows) {
        const std::string text = std::string(R"({"sponsored_card":)") + row.card + "}";
        EXPECT_EQ(SearchResult::fromJson(Json::parse(text)).sponsored.has_value(), row.kept)
            << row.card;
    }
}

TEST(DiscoverRecords, ProfilesMeAndViewsReadTheirRules) {
    // An empty object is a valid answer, and an account that reports nothing counts as searchable
    // and open to comments from everyone.
    const DiscoverMe me = DiscoverMe::fromJson(parse("{}"));
    EXPECT_TRUE(me.searchable);
    EXPECT_EQ(me.comments, "everyone");
    EXPECT_FALSE(me.profile);

    const ProfilePage empty = ProfilePage::fromJson(parse(R"({"account_id":""})"));
    // An empty string or a number is read as no account id, so callers have one case to test for.
    EXPECT_FALSE(empty.accountId);
    EXPECT_FALSE(ProfilePage::fromJson(parse(R"({"account_id":5})")).accountId);
    EXPECT_EQ(ProfilePage::fromJson(parse(R"({"account_id":"a1","handle":"h"})")).accountId,
              QString("a1"));
    EXPECT_THROW(ProfilePage::fromJson(parse(R"({"reel_count":1.5})")), JsonFormatError);

    // Minutes of the day become hours, with minutes added only when there are some: 1050 is 17 *
    // 60 + 30, so 17:30, while 1200 is just 20. Hours take no leading zero.
    struct Hours {
        int from, to;
        const char* label;
    } hours[] = {{540, 1050, "9\u201317:30"}, {0, 1439, "0\u201323:59"}, {480, 1200, "8\u201320"}};
    for (const Hours& h : hours)
        EXPECT_EQ((CallHours{h.from, h.to, 0, false}.label()), QString::fromUtf8(h.label));
    const Json notObject = parse("[1]");
    EXPECT_FALSE(CallHours::parse(&notObject));

    EXPECT_THROW(ProfileViews::fromJson(parse(R"({"week":[1,2.5]})")), JsonFormatError);
    EXPECT_THROW(ProfileViews::fromJson(parse(R"({"visitors":[{"at":"2026-01-01T00:00:00Z"}]})")),
                 JsonFormatError)
        << "a visitor needs a profile";
    const ProfileViews views =
        ProfileViews::fromJson(parse(R"({"week":[1,2],"visitors":[{"profile":{"handle":"v"}}]})"));
    ASSERT_EQ(views.visitors.size(), 1);
    // A visit without a date gets time 0, unlike comments and notices, which take the moment
    // passed in.
    EXPECT_EQ(views.visitors[0].at.micros, 0) << "the start of the epoch";
    EXPECT_THROW(FollowRequest::fromJson(parse("{}")), JsonFormatError);
    EXPECT_THROW(ReelsProfile::fromJson(parse(R"({"private":"yes"})")), JsonFormatError);
}

TEST(DiscoverRecords, CommentsNoticesAndRulesDateAndLocalizeAsTheyRead) {
    const Time now{1'700'000'000'000'000, true};
    // The moment is passed in, so the fallback for a missing date can be checked exactly. An
    // author that isn't an object is left out, but a missing id still fails.
    const ReelComment c = ReelComment::fromJson(parse(R"({"id":"c","author":"x"})"), now);
    EXPECT_EQ(c.createdAt.micros, now.micros);
    EXPECT_FALSE(c.author);
    EXPECT_THROW(ReelComment::fromJson(parse(R"({"text":"x"})"), now), JsonFormatError);

    const NoticesPage page =
        NoticesPage::fromJson(parse(R"({"notifications":[{"id":2.7},{"kind":"like"}]})"), now);
    ASSERT_EQ(page.notices.size(), 2);
    // The id goes by the truncating rule, so 2.7 becomes 2. The second notice has no id at all and
    // is kept.
    EXPECT_EQ(page.notices[0].id, 2);
    EXPECT_EQ(page.notices[0].kind, "");
    EXPECT_EQ(page.notices[0].at.micros, now.micros);
    EXPECT_EQ(page.unseen, 0);

    const Json rule = parse(R"({"code":"R1","title":{"en":"Be kind","sv":"Var snäll"},
                                "text":{"de":"x"}})");
    // A text is looked up in the language asked for, then in English, and is empty if neither
    // exists: the German "x" isn't used for "fi".
    EXPECT_EQ(CommunityRule::read(rule, "sv").title, QString::fromUtf8("Var snäll"));
    EXPECT_EQ(CommunityRule::read(rule, "fi").title, "Be kind");
    EXPECT_EQ(CommunityRule::read(rule, "fi").text, "");
    // The title must be an object of languages with strings in it; a bare string or a number under
    // "en" fails.
    EXPECT_THROW(CommunityRule::read(parse(R"({"title":"Be kind"})"), "en"), JsonFormatError);
    EXPECT_THROW(CommunityRule::read(parse(R"({"title":{"en":1}})"), "en"), JsonFormatError);
}

TEST(DiscoverRecords, OnlySafeServerAddressesAreLoadable) {
    struct Row {
        const char* text;
        bool loadable;
    } rows[] = {
        {"https://media.example/discover/media/m?e=1&t=x", true},
        {"http://127.0.0.1:8080/discover/media/m", true},
        {"http://localhost/a", true},
        {"http://[::1]:9/a", true},
        {"http://media.example/a", false},
        {"https:///nohost", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://user:pw@media.example/a", false},
        {"", false},
        {"not a url", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(loadableMediaUrl(QString::fromUtf8(row.text)).has_value(), row.loadable)
            << row.text;
}
