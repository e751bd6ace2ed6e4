// The Discover records of lives, wallets, gifts, verification, shelves and ads, read by their
// rules: defaults, the keys checked but not kept, and the values that fail an answer.
#include "discover/discover_ads.h"
#include "discover/live_records.h"
#include "platform/json.h"

#include <gtest/gtest.h>

namespace {

// The record read from the text, or "fails" for a format failure.
template <typename F> std::string readOr(const char* text, F read) {
    // Parsing and reading both sit inside the try, so a JsonFormatError from either comes out as
    // "fails". An exception of another type escapes and fails the test.
    try {
        return read(Json::parse(text));
    } catch (const JsonFormatError&) {
        return "fails";
    }
}

// Microseconds since 1970, marked UTC. The flag matters below: an unparsable start keeps these
// micros but must come out with isUtc false.
const Time kNow{1'700'000'000'000'000, true};

} // namespace

TEST(LiveRecords, StreamsStatusAndAnnouncedLivesReadTheirDefaults) {
    // Joins the kept fields with bars so that one string compares them all. An absent url or token
    // prints "-", which tells it apart from an empty one.
    const auto stream = [](const Json& j) {
        const LiveStream s = LiveStream::fromJson(j);
        return (s.id + "|" + s.host.handle + "|" + s.title + "|" + QString::number(s.hearts) + "|" +
                s.url.value_or("-") + "|" + s.token.value_or("-"))
            .toStdString();
    };
    // The id is the one key required here: both a missing and a null id fail. A missing host reads
    // as an empty handle, while a host of the wrong type fails. "mine" is not part of the joined
    // text, yet a string in it still fails the record.
    struct Row {
        const char* json;
        std::string want;
    } rows[] = {
        {R"({"id":"l1"})", "l1|||0|-|-"},
        {R"({"id":"l1","host":{"handle":"bob"},"title":"Hi","hearts":3,"url":"u","token":"t"})",
         "l1|bob|Hi|3|u|t"},
        {R"({"id":"l1","host":5})", "fails"},
        {R"({"id":"l1","mine":"yes"})", "fails"},
        {R"({"host":{}})", "fails"},
        {R"({"id":null})", "fails"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(readOr(row.json, stream), row.want) << row.json;

    const LiveStatus status = LiveStatus::fromJson(Json::parse(R"({"can_go_live":true})"));
    EXPECT_TRUE(status.canGoLive);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.needed, 1000) << "a status without needed asks 1000 followers";

    // "soon" has the right type but is no date, so the record survives and falls back to the
    // passed time. A number in the same key, tried at the end of this test, is a format failure
    // instead.
    const ScheduledLive unparsable =
        ScheduledLive::fromJson(Json::parse(R"({"id":"s","starts_at":"soon"})"), kNow);
    EXPECT_EQ(unparsable.startsAt.micros, kNow.micros) << "it starts at the moment of reading";
    EXPECT_FALSE(unparsable.startsAt.isUtc);
    // Unlike a stream, a scheduled live reads without an id.
    const ScheduledLive parsed = ScheduledLive::fromJson(
        Json::parse(R"({"starts_at":"2026-01-02T03:04:05.678Z","reminded":true})"), kNow);
    // 2026-01-02T03:04:05Z is 1767323045 s after 1970; the .678 adds 678000 µs, so the
    // milliseconds must survive the parse.
    EXPECT_EQ(parsed.startsAt.micros, 1767323045678000);
    EXPECT_TRUE(parsed.reminded);
    EXPECT_EQ(
        readOr(R"({"starts_at":5})",
               [](const Json& j) { return ScheduledLive::fromJson(j, kNow).id.toStdString(); }),
        "fails");
}

TEST(LiveRecords, WalletsAndGiftsReadPayableEarningsAndCheckTheirItems) {
    // std::to_string prints a double with six decimals, which is why 12.5 is expected as
    // "12.500000", while the coins and the payout minimum print as whole numbers.
    const auto wallet = [](const Json& j) {
        const WalletInfo w = WalletInfo::fromJson(j);
        return std::to_string(w.coins) + "|" + std::to_string(w.earned) + "|" +
               std::to_string(w.earnedPayable) + "|" + std::to_string(w.gifts.size()) + "|" +
               std::to_string(w.payoutMinimumUsd);
    };
    // Without "earned_payable" the payable sum copies "earned" (12.5 gives 12.5); when both are
    // given, the payable one stands by itself (2). A gift needs its id and its coins, and one bad
    // gift fails the whole wallet. The text "3" is not converted to a number.
    struct Row {
        const char* json;
        std::string want;
    } rows[] = {
        {R"({})", "0|0.000000|0.000000|0|300"},
        {R"({"coins":5,"earned":12.5})", "5|12.500000|12.500000|0|300"},
        {R"({"earned":12.5,"earned_payable":2})", "0|12.500000|2.000000|0|300"},
        {R"({"gifts":[{"id":"rose","coins":1}]})", "0|0.000000|0.000000|1|300"},
        {R"({"gifts":[{"id":"rose"}]})", "fails"},
        {R"({"gifts":[{"coins":1}]})", "fails"},
        {R"({"earned":"3"})", "fails"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(readOr(row.json, wallet), row.want) << row.json;

    // Leaves out coins and at on purpose: the rows below show that they are still checked. A
    // fractional 2.5 coins fails and so does a numeric at, while the text "x" passes because at is
    // never parsed as a date.
    const auto gift = [](const Json& j) {
        const GiftReceived g = GiftReceived::fromJson(j);
        return (g.gift + "|" + g.from.value_or("-") + "|" + (g.fromVarnok ? "us" : "them"))
            .toStdString();
    };
    EXPECT_EQ(readOr(R"({"gift":"star","from":"bob","coins":50,"at":"x"})", gift), "star|bob|them");
    EXPECT_EQ(readOr(R"({"gift":"star","from_varnok":true})", gift), "star|-|us");
    EXPECT_EQ(readOr(R"({"coins":2.5})", gift), "fails");
    EXPECT_EQ(readOr(R"({"at":5})", gift), "fails");
}

TEST(LiveRecords, VerificationAndShelvesReadTheirRules) {
    const VerificationStatus none = VerificationStatus::fromJson(Json::parse(R"({"reason":""})"));
    EXPECT_EQ(none.status, "none");
    EXPECT_FALSE(none.reason) << "an empty reason is no reason";
    EXPECT_EQ(VerificationStatus::fromJson(Json::parse(R"({"reason":"Name"})")).reason, "Name");

    // Only the two exact words narrow the visibility. An unknown word, an empty string, a number
    // and null read as everyone instead of failing the record.
    struct Vis {
        const char* json;
        ShelfVisibility want;
    } visibilities[] = {
        {R"("only_me")", ShelfVisibility::onlyMe},   {R"("followers")", ShelfVisibility::followers},
        {R"("private")", ShelfVisibility::everyone}, {R"("")", ShelfVisibility::everyone},
        {R"(3)", ShelfVisibility::everyone},         {R"(null)", ShelfVisibility::everyone},
    };
    // The parser takes a pointer so that an absent key can be passed as nullptr, which reads as
    // everyone too.
    for (const Vis& v : visibilities) {
        const Json value = Json::parse(v.json);
        EXPECT_EQ(ShelfVisibilities::parse(&value), v.want) << v.json;
    }
    EXPECT_EQ(ShelfVisibilities::parse(nullptr), ShelfVisibility::everyone);
    // Each value must survive being written and read back. A wire word that the parser did not
    // know would silently turn into everyone.
    for (const ShelfVisibility v :
         {ShelfVisibility::everyone, ShelfVisibility::followers, ShelfVisibility::onlyMe}) {
        const Json wire = ShelfVisibilities::wire(v);
        EXPECT_EQ(ShelfVisibilities::parse(&wire), v);
    }

    // Two embedded reels and no count give 2. "friends" is not a known word, so it reads as
    // everyone, and without "reel_ids" the list stays unset rather than empty.
    const Shelf counted = Shelf::fromJson(Json::parse(
        R"({"id":"s","visibility":"friends","reels":[{"id":"r1","author":{}},{"id":"r2","author":{}}]})"));
    EXPECT_EQ(counted.count, 2) << "a shelf without count counts its reels";
    EXPECT_EQ(counted.visibility, ShelfVisibility::everyone);
    EXPECT_FALSE(counted.reelIds);
    // A given count wins over the length of the list: two ids, but 7.
    const Shelf ids = Shelf::fromJson(Json::parse(R"({"reel_ids":["a","b"],"count":7})"));
    EXPECT_EQ(ids.reelIds, QStringList({"a", "b"}));
    EXPECT_EQ(ids.count, 7);
    EXPECT_EQ(readOr(R"({"reel_ids":"a"})",
                     [](const Json& j) { return Shelf::fromJson(j).id.toStdString(); }),
              "fails");
}

TEST(AdRecords, WhyAndBlockedAdvertisersReadTheirTextForms) {
    const auto why = [](const Json& j) {
        const AdWhy w = AdWhy::fromJson(j);
        return (w.advertiser + "|" + w.paidBy + "|" + w.matched.join(',') + "|" +
                (w.privateDataUsed ? "private" : "public"))
            .toStdString();
    };
    // The advertiser may be an object with a name or a bare value, so 7 reads as "7", and the
    // number 3 among the matches becomes text as well. Only a real boolean true marks private data
    // as used; the string "true" does not.
    struct Row {
        const char* json;
        std::string want;
    } rows[] = {
        {R"({})", "|||public"},
        {R"({"advertiser":{"name":"Acme"},"paid_by":"Acme AB","matched":["country",3]})",
         "Acme|Acme AB|country,3|public"},
        {R"({"advertiser":7,"private_data_used":"true"})", "7|||public"},
        {R"({"private_data_used":true})", "|||private"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(readOr(row.json, why), row.want) << row.json;

    const auto blocked = [](const Json& j) {
        const BlockedAdvertiser b = BlockedAdvertiser::fromJson(j);
        return (b.id + "|" + b.name + "|" + b.handle.value_or("-")).toStdString();
    };
    EXPECT_EQ(readOr(R"({"name":"Acme"})", blocked), "null|Acme|-") << "a missing id reads null";
    // A numeric id becomes text and a missing name stays empty. The blocking time is not kept, but
    // the next check shows that a number there fails the record.
    EXPECT_EQ(readOr(R"({"id":12,"handle":"acme","blocked_at":"2026-01-01T00:00:00Z"})", blocked),
              "12||acme");
    EXPECT_EQ(readOr(R"({"id":"a","blocked_at":5})", blocked), "fails");
}
