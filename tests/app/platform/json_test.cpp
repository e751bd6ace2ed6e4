/*
 * Pins the JSON helpers: three parsers, typed getters and a compact dump. The parsers differ in
 * how they refuse bad input: the lenient one answers with an empty object, the strict one throws
 * JsonFormatError, and parseValue() gives an empty result. The getters split the same way, into an
 * empty optional or null pointer on one side and an exception that carries the key on the other.
 * Many tests parse a literal through obj() and compare the values read, or the dumped bytes,
 * exactly.
 */
#include "kit/printers.h"
#include "platform/json.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Uses the strict parser so that a mistyped literal ends the test with an exception instead of
// going on with an empty object.
Json obj(const char* text) {
    return parseObjectStrict(QByteArray(text));
}

TEST(JsonParse, LenientGivesEmptyObjectForAnythingButAnObject) {
    for (const char* body : {"", "not json", "[1,2]", "42", "\"text\"", "{\"a\":", "null"})
        EXPECT_EQ(parseObjectLenient(body), Json::object()) << body;
    EXPECT_EQ(parseObjectLenient("{\"a\":1}"), obj("{\"a\":1}"));
}

TEST(JsonParse, StrictThrowsAFormatErrorForAnythingButAnObject) {
    // The last body contains the byte 0xff, which cannot occur in UTF-8, so text with sound
    // brackets and quotes is still refused. The one before it is a complete object with something
    // after it.
    for (const char* body : {"", "not json", "[1,2]", "42", "{\"a\":1} x", "{\"a\":\"\xff\"}"})
        EXPECT_THROW(parseObjectStrict(body), JsonFormatError) << body;
}

TEST(JsonParse, ValueAcceptsAnyJsonAndNothingElse) {
    EXPECT_EQ(parseValue("[1,\"a\"]"), Json::parse("[1,\"a\"]"));
    // A parsed null is a value and must differ from the empty result that the next two lines
    // expect for a refusal.
    EXPECT_EQ(parseValue("null"), Json(nullptr));
    EXPECT_FALSE(parseValue(""));
    EXPECT_FALSE(parseValue("[1,"));
}

TEST(JsonParse, RefusesNestingDeepEnoughToExhaustTheStack) {
    // The arrays sit inside an object, so the nesting is one deeper than the argument: 201 levels
    // for the text accepted below.
    const auto nested = [](int depth) {
        return "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    };
    EXPECT_TRUE(parseObjectStrict(nested(200)).contains("a"));
    const QByteArray deep = nested(100000);
    EXPECT_EQ(parseObjectLenient(deep), Json::object());
    EXPECT_THROW(parseObjectStrict(deep), JsonFormatError);
    EXPECT_FALSE(parseValue(deep));
    // With only 300 levels the refusal has to come from a depth limit, not from the size of the
    // text. The exact limit is left open between this and the accepted case.
    EXPECT_FALSE(parseValue(QByteArray(300, '[') + QByteArray(300, ']')));
}

TEST(JsonOrder, KeysKeepTheirOrderThroughParseAndDump) {
    // The keys are out of alphabetical order at each level (z, a, m; y, b; k2, k1), so a map that
    // sorts them would change the dump.
    const QByteArray text = R"({"z":1,"a":{"y":true,"b":[3,{"k2":null,"k1":"v"}]},"m":"x"})";
    EXPECT_EQ(dumpCompact(parseObjectStrict(text)), text);
    Json built = Json::object();
    built["type"] = "text";
    built["v"] = 1;
    built["at"] = "2026-03-01T10:00:00.000Z";
    EXPECT_EQ(dumpCompact(built), R"({"type":"text","v":1,"at":"2026-03-01T10:00:00.000Z"})");
}

TEST(JsonOrder, DuplicateKeyTakesTheLastValueInTheFirstPosition) {
    EXPECT_EQ(dumpCompact(obj(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    EXPECT_EQ(requireInt64(obj(R"({"a":1,"a":2})"), "a"), 2);
}

TEST(JsonNumbers, GettersTellIntegersFromReals) {
    // "big" is INT64_MAX and "over" is one more. As doubles both are 2^63, so the seconds of "big"
    // can only come from the integer itself; going through a double would make the two rows alike.
    const Json j = obj(R"({"i":3600,"half":3600.5,"real":3600.0,"neg":-5,"big":9223372036854775807,
        "over":9223372036854775808,"min":-9223372036854775808,"exp":1e3,"s":"3600","t":true,
        "n":null,"frac":90.7,"negfrac":-90.7,"huge":1e300})");
    // A number's spelling decides its kind: 3600.0 and 1e3 are reals, so getInt64() gives nothing,
    // yet both have whole seconds. Truncation goes toward zero, so -90.7 gives -90 and not -91.
    // Values outside the int64 range, such as 1e300, have no seconds at all.
    struct Case {
        const char* key;
        std::optional<int64_t> int64;
        std::optional<double> number;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"i", 3600, 3600.0, 3600},
        {"half", std::nullopt, 3600.5, 3600},
        {"real", std::nullopt, 3600.0, 3600},
        {"neg", -5, -5.0, -5},
        {"big", INT64_MAX, 9223372036854775807.0, INT64_MAX},
        {"over", std::nullopt, 9223372036854775808.0, std::nullopt},
        {"min", INT64_MIN, -9223372036854775808.0, INT64_MIN},
        {"exp", std::nullopt, 1000.0, 1000},
        {"s", std::nullopt, std::nullopt, std::nullopt},
        {"t", std::nullopt, std::nullopt, std::nullopt},
        {"n", std::nullopt, std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
        {"frac", std::nullopt, 90.7, 90},
        {"negfrac", std::nullopt, -90.7, -90},
        {"huge", std::nullopt, 1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getInt64(j, c.key), c.int64) << c.key;
        EXPECT_EQ(getNumber(j, c.key), c.number) << c.key;
        const auto s = getSecondsTruncated(j, c.key);
        EXPECT_EQ(s ? std::optional<int64_t>(s->count()) : std::nullopt, c.seconds) << c.key;
        // The throwing getter must succeed for exactly the rows in which the optional one has a
        // value.
        if (c.int64)
            EXPECT_EQ(requireInt64(j, c.key), *c.int64);
        else
            EXPECT_THROW(requireInt64(j, c.key), JsonFormatError) << c.key;
    }
}

TEST(JsonNumbers, SixtyFourBitCursorSurvivesExactly) {
    // The cursor is 2^53 + 1, the first positive integer a double cannot hold; a detour through
    // double would turn it into 9007199254740992.
    const Json j = obj(R"({"cursor":9007199254740993})");
    EXPECT_EQ(getInt64(j, "cursor"), 9007199254740993LL);
    EXPECT_EQ(dumpCompact(j), R"({"cursor":9007199254740993})");
}

TEST(JsonNumbers, RealsRoundTripAndKeepTheirPoint) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{1.0, "1.0"},     {0.85, "0.85"}, {-0.5, "-0.5"},
                 {100.0, "100.0"}, {0.1, "0.1"},   {1e300, "1e+300"}};
    for (const auto& c : cases) {
        // Whole reals have to keep their ".0": if 1.0 were written as 1, it would be read back as
        // an integer and the last check would fail.
        EXPECT_EQ(dumpCompact(Json(c.value)), c.text);
        EXPECT_EQ(parseValue(c.text)->get<double>(), c.value);
        EXPECT_TRUE(parseValue(c.text)->is_number_float()) << c.text;
    }
}

TEST(JsonTypes, StringBoolArrayObjectGettersCheckTheType) {
    const Json j =
        obj(R"({"s":"h\u00e9","e":"","b":true,"f":false,"one":1,"a":[1],"o":{"k":1},"n":null})");
    EXPECT_EQ(getString(j, "s"), QStringLiteral("h\u00e9"));
    // A present but empty string is a value, not the nullopt given for a wrong type.
    EXPECT_EQ(getString(j, "e"), QString(""));
    EXPECT_EQ(getString(j, "one"), std::nullopt);
    EXPECT_EQ(getString(j, "n"), std::nullopt);
    EXPECT_EQ(getBool(j, "b"), true);
    EXPECT_EQ(getBool(j, "f"), false);
    EXPECT_EQ(getBool(j, "one"), std::nullopt); // 1 is not true
    EXPECT_EQ(getBool(j, "s"), std::nullopt);
    // The pointer leads into j, so it is of use only while j lives.
    ASSERT_NE(getArray(j, "a"), nullptr);
    EXPECT_EQ(getArray(j, "a"), &j["a"]); // the member itself, no copy
    EXPECT_EQ(getArray(j, "o"), nullptr);
    ASSERT_NE(getObject(j, "o"), nullptr);
    EXPECT_EQ(getObject(j, "a"), nullptr);
    EXPECT_EQ(getObject(j, "n"), nullptr);
    // Not an object at all.
    EXPECT_EQ(getString(Json::array({"s"}), "s"), std::nullopt);
    EXPECT_THROW(requireString(Json("s"), "s"), JsonFormatError);
}

TEST(JsonTypes, RequiredGettersNameTheKey) {
    const Json j = obj(R"({"expires_in":900.5,"name":7,"label":"x"})");
    // Runs one getter and returns the key carried by its exception, after checking that the
    // message mentions that key. If nothing is thrown, the text returned equals none of the keys,
    // so the comparison fails.
    const auto keyOf = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const JsonFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(e.key()), std::string::npos);
            return e.key();
        }
        return "no error";
    };
    EXPECT_EQ(keyOf([&] { requireInt64(j, "expires_in"); }), "expires_in");
    EXPECT_EQ(keyOf([&] { requireString(j, "name"); }), "name");
    EXPECT_EQ(keyOf([&] { requireBool(j, "absent"); }), "absent");
    EXPECT_EQ(keyOf([&] { requireArray(j, "name"); }), "name");
    EXPECT_EQ(keyOf([&] { requireObject(j, "name"); }), "name");
    EXPECT_EQ(keyOf([&] { requireNumber(j, "absent"); }), "absent");
    EXPECT_EQ(keyOf([&] { requireSecondsTruncated(j, "label"); }), "label");
    EXPECT_EQ(requireSecondsTruncated(j, "expires_in"), 900s);
}

TEST(JsonText, WritesUtf8WithoutEscapesAndReplacesInvalidBytes) {
    Json j = Json::object();
    j["t"] = QStringLiteral("h\u00e9 \U0001F600");
    EXPECT_EQ(dumpCompact(j), QByteArray("{\"t\":\"h\xc3\xa9 \xf0\x9f\x98\x80\"}"));
    EXPECT_EQ(requireString(j, "t"), QStringLiteral("h\u00e9 \U0001F600"));
    Json bad = Json::object();
    // The literal is split because a hex escape takes in all hex digits that follow, and "b" is
    // one of them.
    bad["t"] = std::string("a\xff"
                           "b");
    QByteArray out;
    EXPECT_NO_THROW(out = dumpCompact(bad));
    // Only the bad byte is replaced, by U+FFFD, which is ef bf bd in UTF-8; its neighbours stay.
    EXPECT_EQ(out, QByteArray("{\"t\":\"a\xef\xbf\xbd"
                              "b\"}"));
    EXPECT_EQ(dumpCompact(Json("a\"\\\n\x01")), QByteArray(R"("a\"\\\n\u0001")"));
}

TEST(JsonText, QStringConvertsBothWays) {
    const QString s = QStringLiteral("\u00e5\u00e4\u00f6");
    const Json j = s;
    EXPECT_EQ(j.get<QString>(), s);
    EXPECT_EQ(j.get<std::string>(), "\xc3\xa5\xc3\xa4\xc3\xb6");
}

} // namespace
