/*
 * Pins the JSON form of the chat payloads in both directions. The writers are compared with exact
 * byte strings, so key order and left-out keys count. The readers get hand-built or altered JSON,
 * which shows which bad fields reject a whole payload and which are just dropped. The last test
 * feeds the writers' output to the readers and expects the input back. The tests share fixed times
 * and a sample attachment, so nothing depends on the clock or on the order they run in.
 */
#include "chat/payloads.h"
#include "platform/base64.h"
#include "platform/json.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

// The parse result is dereferenced without a check, so pass only text that parseIso accepts.
Time at(const char* text) {
    return *parseIso(QString::fromUtf8(text));
}

// The fraction is not zero, so the expected strings show that milliseconds reach the wire.
const Time kT = at("2026-01-02T03:04:05.678Z");
// Handed to the text and attachment readers as the fallback send time. It lies months after kT, so
// a result that fell back cannot be mistaken for one that read sent_at.
const Time kNow = at("2026-05-05T10:00:00.000Z");

// No length is given, so the bytes end at the first NUL of the text. Data that may hold a NUL
// needs the form with an explicit length.
Bytes b(const char* text) {
    return Bytes(text);
}

// Fills the optional fields as well, so every attachment key shows up in the output. Key and
// digest have the required 32 bytes but different contents, so swapping the two would be noticed.
Attachment sampleAttachment() {
    Attachment a;
    a.mediaId = QStringLiteral("m-1");
    a.key = Bytes(32, '\x00');
    a.sha256 = Bytes(32, '\xff');
    a.size = 7;
    a.mime = QStringLiteral("audio/ogg");
    a.name = QStringLiteral("v.ogg");
    a.kind = AttachmentKind::voice;
    a.duration = std::chrono::milliseconds(1500);
    // Three bytes make exactly four base64 characters without padding: 01 02 03 becomes AQID, the
    // text the writer test expects.
    a.waveform = Bytes("\x01\x02\x03", 3);
    return a;
}

// --- writers, byte for byte ---------------------------------------------------------------

TEST(PayloadWriters, EmitExactBytesInKeyOrder) {
    // The expected key and digest are computed here and spliced into the raw strings below; 32
    // bytes give 44 base64 characters, the last one padding.
    const QString k32a = base64Std(Bytes(32, '\x00'));
    const QString k32b = base64Std(Bytes(32, '\xff'));
    // One writer call and the exact bytes it has to give. The name is printed on a mismatch, as
    // the index of the row would be hard to match to a payload.
    struct Case {
        const char* name;
        Bytes actual;
        QByteArray expected;
    };
    // Optional values that are not set leave their key out: text_plain has no fwd, ttl, topic or
    // auto, not even as false or null. A few keys are written regardless: e and username become
    // null, video becomes false, and a timer that is off becomes 0. React and pin name the
    // target's sender in s, while edit and delete write r alone. The edit text keeps its outer
    // spaces.
    const Case cases[] = {
        {"text_every_key",
         encodeText(QStringLiteral("hi \"you\""), kT, QStringLiteral("id1"),
                    MessageRef{QStringLiteral("acc"), QStringLiteral("r1")}, true, seconds(86400),
                    QStringLiteral("t1"), true),
         R"({"v":1,"type":"text","text":"hi \"you\"","sent_at":"2026-01-02T03:04:05.678Z",)"
         R"("id":"id1","reply_to":{"s":"acc","r":"r1"},"fwd":true,"ttl":86400,"topic":"t1",)"
         R"("auto":true})"},
        {"text_plain",
         encodeText(QStringLiteral("x"), kT, QStringLiteral("id1"), std::nullopt, false,
                    std::nullopt, std::nullopt, false),
         R"({"v":1,"type":"text","text":"x","sent_at":"2026-01-02T03:04:05.678Z","id":"id1"})"},
        {"attachment_every_key",
         encodeAttachment(QStringLiteral("id2"), kT, sampleAttachment(), true, QStringLiteral("t1"),
                          seconds(604800)),
         QByteArray(R"({"v":1,"type":"attachment","id":"id2","sent_at":"2026-01-02T03:04:05.678Z",)"
                    R"("media_id":"m-1","key":")") +
             k32a.toUtf8() + R"(","sha256":")" + k32b.toUtf8() +
             R"(","size":7,"mime":"audio/ogg","name":"v.ogg","kind":"voice","duration_ms":1500,)"
             R"("waveform":"AQID","fwd":true,"ttl":604800,"topic":"t1"})"},
        {"receipt",
         encodeReceipt(QStringLiteral("read"), {QStringLiteral("a"), QStringLiteral("b")}),
         R"({"v":1,"type":"receipt","kind":"read","ids":["a","b"]})"},
        {"typing", encodeTyping(kT), R"({"v":1,"type":"typing","at":"2026-01-02T03:04:05.678Z"})"},
        {"react_null_emoji",
         encodeAction(QStringLiteral("react"), {QStringLiteral("s1"), QStringLiteral("r1")}, {}),
         R"({"v":1,"type":"react","r":"r1","s":"s1","e":null})"},
        {"react_emoji",
         encodeAction(QStringLiteral("react"), {QStringLiteral("s1"), QStringLiteral("r1")},
                      {QStringLiteral("👍"), false, std::nullopt}),
         "{\"v\":1,\"type\":\"react\",\"r\":\"r1\",\"s\":\"s1\",\"e\":\"\xf0\x9f\x91\x8d\"}"},
        {"edit",
         encodeAction(QStringLiteral("edit"), {QStringLiteral("s1"), QStringLiteral("r1")},
                      {std::nullopt, false, QStringLiteral(" new ")}),
         R"({"v":1,"type":"edit","r":"r1","text":" new "})"},
        {"delete",
         encodeAction(QStringLiteral("delete"), {QStringLiteral("s1"), QStringLiteral("r1")}, {}),
         R"({"v":1,"type":"delete","r":"r1"})"},
        {"pin",
         encodeAction(QStringLiteral("pin"), {QStringLiteral("s1"), QStringLiteral("r1")},
                      {std::nullopt, true, std::nullopt}),
         R"({"v":1,"type":"pin","r":"r1","s":"s1","on":true})"},
        {"timer_on", encodeTimer(seconds(86400)), R"({"v":1,"type":"timer","s":86400})"},
        {"timer_off", encodeTimer(std::nullopt), R"({"v":1,"type":"timer","s":0})"},
        {"settings", encodeSettingsChanged(), R"({"v":1,"type":"settings"})"},
        {"group",
         encodeGroupInfo(QStringLiteral("Team"),
                         {{QStringLiteral("a1"), QStringLiteral("General"), QString()},
                          {QStringLiteral("b2"), QStringLiteral("Fun"), QStringLiteral("🎉")}}),
         "{\"v\":1,\"type\":\"group\",\"title\":\"Team\",\"topics\":[{\"id\":\"a1\",\"title\":"
         "\"General\"},{\"id\":\"b2\",\"title\":\"Fun\",\"icon\":\"\xf0\x9f\x8e\x89\"}]}"},
        {"profile_null_username",
         encodeProfile(std::nullopt, Profile(kT, QStringLiteral("Ann"), std::nullopt),
                       std::nullopt),
         R"({"v":1,"type":"profile","username":null,"display_name":"Ann",)"
         R"("at":"2026-01-02T03:04:05.678Z"})"},
        {"profile_username_phone",
         encodeProfile(QStringLiteral("ann"), std::nullopt, QStringLiteral("+46701234567")),
         R"({"v":1,"type":"profile","username":"ann","phone":"+46701234567"})"},
        {"call_plain", encodeCall(QStringLiteral("c1"), QStringLiteral("ring"), kT, {}),
         R"({"v":1,"type":"call","call_id":"c1","kind":"ring","video":false,)"
         R"("at":"2026-01-02T03:04:05.678Z"})"},
        {"call_every_key",
         encodeCall(QStringLiteral("c1"), QStringLiteral("media"), kT,
                    {true, QStringLiteral("cand"), false, QStringLiteral("sdp"), 95, true}),
         R"({"v":1,"type":"call","call_id":"c1","kind":"media","video":true,)"
         R"("at":"2026-01-02T03:04:05.678Z","sdp":"sdp","candidate":"cand","camera":true,)"
         R"("screen":false,"dur":95})"},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so one wrong row does not hide the rows after it.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// The width of the fraction follows the value: kT has whole milliseconds and is written with three
// digits, while a time ending in .678901 keeps six.
TEST(PayloadWriters, MicrosecondTimesKeepSixDigits) {
    const Bytes out = encodeTyping(at("2026-01-02T03:04:05.678901Z"));
    EXPECT_EQ(out, b(R"({"v":1,"type":"typing","at":"2026-01-02T03:04:05.678901Z"})"));
}

// --- readers --------------------------------------------------------------------------------

TEST(PayloadReaders, EnvelopeMustBeVersionOneAsAnInteger) {
    // Each entry breaks the envelope in its own way: another version, the version as text, the
    // version as 1.0, no version, an array at the top, no JSON at all, and a byte that is not
    // valid UTF-8. 1.0 equals 1 as a number but is parsed as a floating value, so the reader has
    // to check the JSON type as well as the value.
    const char* bad[] = {
        R"({"v":2,"type":"text","text":"x"})",
        R"({"v":"1","type":"text","text":"x"})",
        R"({"v":1.0,"type":"text","text":"x"})",
        R"({"type":"text","text":"x"})",
        R"(["v",1])",
        "not json",
        "{\"v\":1,\"type\":\"text\",\"text\":\"\xff\"}",
    };
    for (const char* payload : bad) {
        const Bytes bytes = b(payload);
        EXPECT_FALSE(decodeText(bytes, kNow)) << payload;
        EXPECT_FALSE(decodeTyping(bytes)) << payload;
        EXPECT_FALSE(decodeReceipt(bytes)) << payload;
        // The timer reader gives back a struct, because an empty timer already means "turned off".
        // The matched flag is what tells that apart from a payload that is no timer.
        EXPECT_FALSE(decodeTimer(bytes).matched) << payload;
        EXPECT_FALSE(isSettingsChanged(bytes)) << payload;
        EXPECT_FALSE(isGroupInfo(bytes)) << payload;
    }
    // The same text body with an integer 1 is read, so the refusals by decodeText above come from
    // the envelope.
    EXPECT_TRUE(decodeText(b(R"({"v":1,"type":"text","text":"x"})"), kNow));
}

// Uses a payload that is valid for its own reader, so the type is the reason for the refusal. The
// typing reader needs a foreign payload of its own and gets the settings one.
TEST(PayloadReaders, ReadersRejectOtherTypes) {
    const Bytes typing = encodeTyping(kT);
    EXPECT_FALSE(decodeText(typing, kNow));
    EXPECT_FALSE(decodeAttachment(typing, kNow));
    EXPECT_FALSE(decodeAction(typing, QStringLiteral("a")));
    // An empty sync entry is enough here, since the payload is refused whatever the entry says.
    EXPECT_FALSE(decodeCall({}, typing, false));
    EXPECT_FALSE(decodeTyping(encodeSettingsChanged()));
}

// An id that is too long costs a text only its id; the message is still delivered to the caller.
// The 64 and 65 character ids sit on both sides of the limit.
TEST(PayloadReaders, TextPayloadIdLongerThan64StaysATextWithoutId) {
    const QString id64(64, QLatin1Char('a'));
    const QString id65(65, QLatin1Char('a'));
    auto text = decodeText(encodeText(QStringLiteral("x"), kT, id64, std::nullopt, false,
                                      std::nullopt, std::nullopt, false),
                           kNow);
    // Stops the test here if nothing was decoded, as the next line dereferences the optional.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->id, id64);
    text = decodeText(encodeText(QStringLiteral("x"), kT, id65, std::nullopt, false, std::nullopt,
                                 std::nullopt, false),
                      kNow);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->id);
}

// The limit is the same as for texts but the outcome is stricter: an attachment with an id of 65
// characters is refused as a whole instead of losing the id.
TEST(PayloadReaders, AttachmentIdOf64AcceptedAnd65Rejected) {
    EXPECT_TRUE(
        decodeAttachment(encodeAttachment(QString(64, QLatin1Char('a')), kT, sampleAttachment(),
                                          false, std::nullopt, std::nullopt),
                         kNow));
    EXPECT_FALSE(
        decodeAttachment(encodeAttachment(QString(65, QLatin1Char('a')), kT, sampleAttachment(),
                                          false, std::nullopt, std::nullopt),
                         kNow));
}

TEST(PayloadReaders, AttachmentKeyAndDigestChecks) {
    struct Case {
        const char* name;
        const char* key;
        // Null is a marker for the loop below: it removes the key instead of writing a JSON null.
        Json value;
    };
    // Each row spoils one field of a valid attachment. The 31 and 33 byte values lie on both sides
    // of the required 32, the next two keys break the base64 form, and the rest break a length
    // limit, a type or the presence of a key.
    const Case cases[] = {
        {"key_31_bytes", "key", base64Std(Bytes(31, 'k')).toStdString()},
        {"digest_33_bytes", "sha256", base64Std(Bytes(33, 'k')).toStdString()},
        {"key_url_alphabet", "key", "_____________________________________________w="},
        {"key_unpadded", "key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"mime_101", "mime", std::string(101, 'm')},
        {"name_256", "name", std::string(256, 'n')},
        {"size_text", "size", "7"},
        {"media_id_missing", "media_id", nullptr},
    };
    for (const auto& c : cases) {
        // Starts again from a valid payload for every row, so that a refusal can only come from
        // the one field changed below.
        Json obj = Json::parse(encodeAttachment(QStringLiteral("id"), kT, sampleAttachment(), false,
                                                std::nullopt, std::nullopt)
                                   .toStdString());
        if (c.value.is_null())
            obj.erase(c.key);
        else
            obj[c.key] = c.value;
        EXPECT_FALSE(decodeAttachment(dumpCompact(obj), kNow)) << c.name;
    }
    // A bad waveform is dropped, the attachment stays.
    Json obj = Json::parse(encodeAttachment(QStringLiteral("id"), kT, sampleAttachment(), false,
                                            std::nullopt, std::nullopt)
                               .toStdString());
    // The waveform of the sample has 3 bytes and passes; 65 bytes are too many. As it is optional,
    // the reader gives up the waveform alone.
    obj["waveform"] = base64Std(Bytes(65, 'w')).toStdString();
    const auto p = decodeAttachment(dumpCompact(obj), kNow);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->attachment.waveform);
}

TEST(PayloadReaders, TtlOnlyWholeSecondsInRange) {
    struct Case {
        Json value;
        // What the reader should give for the timer. Empty means the ttl was dropped, not that the
        // message was refused.
        std::optional<seconds> timer;
    };
    // The range is 1 to 31622400, which is 366 days of 86400 seconds, and one second more is
    // dropped. 86400.0 is a whole number but has a floating JSON type, so it is dropped too. The
    // largest unsigned 64-bit value would turn into -1 if it were cast to a signed one, so it has
    // to be caught as a number out of range.
    const Case cases[] = {
        {0, std::nullopt},
        {-5, std::nullopt},
        {31622401, std::nullopt},
        {3600.5, std::nullopt},
        {86400.0, std::nullopt},
        {"86400", std::nullopt},
        {Json(uint64_t(18446744073709551615ull)), std::nullopt},
        {1, seconds(1)},
        {31622400, seconds(31622400)},
    };
    for (const auto& c : cases) {
        // The JSON is built by hand because encodeText takes whole seconds and could not express
        // values such as 3600.5 or a string.
        Json obj = {{"v", 1}, {"type", "text"}, {"text", "x"}, {"ttl", c.value}};
        const auto p = decodeText(dumpCompact(obj), kNow);
        ASSERT_TRUE(p) << c.value.dump();
        EXPECT_EQ(p->timer, c.timer) << c.value.dump();
    }
}

TEST(PayloadReaders, TopicMustFullyMatch) {
    struct Case {
        Json value;
        // Empty means the topic is dropped while the text itself is still read.
        std::optional<QString> topic;
    };
    // Accepted topics here have 1 and 16 characters, while 0 and 17 are refused, as is a capital
    // letter. The entry with a trailing newline guards against a pattern whose end anchor also
    // matches just before a final line break.
    const Case cases[] = {
        {"Abc", std::nullopt},
        {std::string(17, 'a'), std::nullopt},
        {"ab\n", std::nullopt},
        {"", std::nullopt},
        {7, std::nullopt},
        {"a", QStringLiteral("a")},
        {"abc123def4567890", QStringLiteral("abc123def4567890")},
    };
    for (const auto& c : cases) {
        Json obj = {{"v", 1}, {"type", "text"}, {"text", "x"}, {"topic", c.value}};
        const auto p = decodeText(dumpCompact(obj), kNow);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->topic, c.topic) << c.value.dump();
    }
}

TEST(PayloadReaders, TextOptionalKeysAndSendTimeFallback) {
    // Three unusable optional values in one payload. The time does not parse, so kNow is used; fwd
    // is the number 1 and not a boolean, so it reads as false; and the reply has an empty s, so it
    // is dropped.
    auto p = decodeText(b(R"({"v":1,"type":"text","text":"x","sent_at":"yesterday",)"
                          R"("fwd":1,"reply_to":{"s":"","r":"r"}})"),
                        kNow);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sentAt, kNow);
    EXPECT_FALSE(p->forwarded);
    EXPECT_FALSE(p->replyTo);
    // The text is the one part that cannot be dropped: a number in its place refuses the payload.
    EXPECT_FALSE(decodeText(b(R"({"v":1,"type":"text","text":5})"), kNow));
    // 04:04:05 at an offset of +01:00 is 03:04:05 UTC. The check uses sameInstant, which compares
    // the moment and not how it was written.
    p = decodeText(b(R"({"v":1,"type":"text","text":"x","sent_at":"2026-01-02T04:04:05+01:00"})"),
                   kNow);
    ASSERT_TRUE(p);
    EXPECT_TRUE(sameInstant(p->sentAt, at("2026-01-02T03:04:05Z")));
}

TEST(PayloadReaders, MessageRefRules) {
    struct Case {
        const char* json;
        bool valid;
    };
    // These strings have to stay alive for the whole test, because the rows keep bare pointers
    // from c_str().
    const std::string r64(64, 'r');
    const std::string r65(65, 'r');
    const std::string long64 = R"({"s":"a","r":")" + r64 + "\"}";
    const std::string long65 = R"({"s":"a","r":")" + r65 + "\"}";
    // Valid means an object in which s and r are both strings that are not empty. For r, 64
    // characters still pass and 65 do not.
    const Case cases[] = {
        {R"({"s":"a","r":"b"})", true}, {R"({"s":"","r":"b"})", false},
        {R"({"s":"a","r":5})", false},  {R"({"s":"a"})", false},
        {R"(["a","b"])", false},        {long64.c_str(), true},
        {long65.c_str(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageRef::fromJson(Json::parse(c.json)).has_value(), c.valid) << c.json;
}

TEST(PayloadReaders, ReceiptKindAndIdLimits) {
    // Builds the ids "0" to "499", the longest list the reader takes. One more id refuses the
    // whole receipt; the list is not cut short.
    QStringList ids500;
    for (int i = 0; i < 500; ++i)
        ids500.append(QString::number(i));
    EXPECT_EQ(decodeReceipt(encodeReceipt(QStringLiteral("delivered"), ids500))->ids.size(), 500);
    QStringList ids501 = ids500;
    ids501.append(QStringLiteral("x"));
    EXPECT_FALSE(decodeReceipt(encodeReceipt(QStringLiteral("delivered"), ids501)));
    // The writer passes an unknown kind through unchecked, so it is the reader that has to refuse
    // it.
    EXPECT_FALSE(decodeReceipt(encodeReceipt(QStringLiteral("seen"), {QStringLiteral("a")})));
    // One id of the wrong type refuses the receipt as a whole, unlike the topic list of a group,
    // where bad entries are skipped one by one.
    EXPECT_FALSE(decodeReceipt(b(R"({"v":1,"type":"receipt","kind":"read","ids":["a",5]})")));
    EXPECT_FALSE(decodeReceipt(b(R"({"v":1,"type":"receipt","kind":"read"})")));
}

// There is no fallback time here, unlike sent_at in a text: without a time that parses, the typing
// payload gives nothing.
TEST(PayloadReaders, TypingNeedsAParsableTime) {
    EXPECT_EQ(decodeTyping(encodeTyping(kT)), kT);
    EXPECT_FALSE(decodeTyping(b(R"({"v":1,"type":"typing","at":"soon"})")));
    EXPECT_FALSE(decodeTyping(b(R"({"v":1,"type":"typing"})")));
}

// The returned string has a size() of twice the count, since each emoji takes a surrogate pair.
// That makes it possible to test a limit counted in UTF-16 units.
QString astralEmoji(int count) {
    QString s;
    for (int i = 0; i < count; ++i)
        s += QString::fromUtf8("\xf0\x9f\x98\x80"); // outside the BMP: two UTF-16 units
    return s;
}

// Covers the four kinds of action through one reader. A row compares the whole MessageAction, so
// fields that do not belong to a kind have to stay empty or false.
TEST(PayloadReaders, ActionRules) {
    // The account the payload is said to come from. The reader puts it into the target of an edit
    // or delete, so these reach only the sender's own messages.
    const QString sender = QStringLiteral("me");
    struct Case {
        const char* name;
        Json payload;
        std::optional<MessageAction> expected;
    };
    // Builds a reaction with e as given. A discarded value stands for "leave the key out", which
    // keeps a missing e apart from an explicit null.
    const auto react = [](Json e) {
        Json j = {{"v", 1}, {"type", "react"}, {"r", "r1"}, {"s", "s1"}};
        if (!e.is_discarded())
            j["e"] = e;
        return j;
    };
    const MessageRef s1r1{QStringLiteral("s1"), QStringLiteral("r1")};
    const MessageRef mer1{sender, QStringLiteral("r1")};
    // Reactions may have 32 UTF-16 units: 16 emoji make 32 and pass, 17 make 34 and fail, as do 33
    // plain letters. A null or missing e takes the reaction back, but an empty string is refused.
    // An s inside an edit is ignored in favour of the sender. An edit of spaces alone is refused,
    // while " hi " keeps its spaces, and 65536 characters are the most it can have. A pin whose on
    // is not a boolean counts as off.
    const Case cases[] = {
        {"react_null_takes_back", react(nullptr),
         MessageAction{QStringLiteral("react"), s1r1, std::nullopt, std::nullopt, false}},
        {"react_absent_takes_back", react(Json(Json::value_t::discarded)),
         MessageAction{QStringLiteral("react"), s1r1, std::nullopt, std::nullopt, false}},
        {"react_16_astral_accepted", react(astralEmoji(16).toStdString()),
         MessageAction{QStringLiteral("react"), s1r1, astralEmoji(16), std::nullopt, false}},
        {"react_17_astral_rejected", react(astralEmoji(17).toStdString()), std::nullopt},
        {"react_33_rejected", react(std::string(33, 'x')), std::nullopt},
        {"react_empty_rejected", react(""), std::nullopt},
        {"react_number_rejected", react(1), std::nullopt},
        {"react_without_s", {{"v", 1}, {"type", "react"}, {"r", "r1"}, {"e", "x"}}, std::nullopt},
        {"edit_targets_own_sender",
         {{"v", 1}, {"type", "edit"}, {"r", "r1"}, {"s", "other"}, {"text", " hi "}},
         MessageAction{QStringLiteral("edit"), mer1, std::nullopt, QStringLiteral(" hi "), false}},
        {"edit_only_spaces",
         {{"v", 1}, {"type", "edit"}, {"r", "r1"}, {"text", "   "}},
         std::nullopt},
        {"edit_too_long",
         {{"v", 1}, {"type", "edit"}, {"r", "r1"}, {"text", std::string(65537, 'x')}},
         std::nullopt},
        {"edit_at_limit",
         {{"v", 1}, {"type", "edit"}, {"r", "r1"}, {"text", std::string(65536, 'x')}},
         MessageAction{QStringLiteral("edit"), mer1, std::nullopt, QString(65536, QLatin1Char('x')),
                       false}},
        {"delete",
         {{"v", 1}, {"type", "delete"}, {"r", "r1"}},
         MessageAction{QStringLiteral("delete"), mer1, std::nullopt, std::nullopt, false}},
        {"delete_empty_r", {{"v", 1}, {"type", "delete"}, {"r", ""}}, std::nullopt},
        {"pin_on",
         {{"v", 1}, {"type", "pin"}, {"r", "r1"}, {"s", "s1"}, {"on", true}},
         MessageAction{QStringLiteral("pin"), s1r1, std::nullopt, std::nullopt, true}},
        {"pin_on_not_bool",
         {{"v", 1}, {"type", "pin"}, {"r", "r1"}, {"s", "s1"}, {"on", 1}},
         MessageAction{QStringLiteral("pin"), s1r1, std::nullopt, std::nullopt, false}},
        {"pin_s_65",
         {{"v", 1}, {"type", "pin"}, {"r", "r1"}, {"s", std::string(65, 's')}, {"on", true}},
         std::nullopt},
        {"version_2", {{"v", 2}, {"type", "delete"}, {"r", "r1"}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeAction(dumpCompact(c.payload), sender), c.expected) << c.name;
}

// Stricter than the ttl of a single message: apart from 0 for off, only 1, 7 and 90 days in
// seconds match.
TEST(PayloadReaders, OnlyTheThreeTimersAndOffMatch) {
    struct Case {
        Json s;
        TimerPayload expected;
    };
    // 3600 would be in range as a ttl but is no match here. {true, nullopt} is a valid "off",
    // while {false, nullopt} means the payload was not accepted.
    const Case cases[] = {
        {0, {true, std::nullopt}},         {86400, {true, seconds(86400)}},
        {604800, {true, seconds(604800)}}, {7776000, {true, seconds(7776000)}},
        {3600, {false, std::nullopt}},     {86400.0, {false, std::nullopt}},
        {"86400", {false, std::nullopt}},
    };
    for (const auto& c : cases) {
        const Json obj = {{"v", 1}, {"type", "timer"}, {"s", c.s}};
        EXPECT_EQ(decodeTimer(dumpCompact(obj)), c.expected) << c.s.dump();
    }
}

TEST(PayloadReaders, GroupTitleAndTopicRules) {
    // Makes 31 valid topics, one more than the reader keeps; the surplus is cut and the list still
    // counts.
    Json topics = Json::array();
    for (int i = 0; i < 31; ++i)
        topics.push_back({{"id", "t" + std::to_string(i)}, {"title", "T"}});
    // A title of 101 characters gives no title, yet the topics of the same payload are read, so
    // the two readers judge their parts independently.
    Json obj = {{"v", 1}, {"type", "group"}, {"title", std::string(101, 'x')}, {"topics", topics}};
    Bytes bytes = dumpCompact(obj);
    EXPECT_TRUE(isGroupInfo(bytes));
    EXPECT_FALSE(decodeGroupInfo(bytes));
    ASSERT_TRUE(decodeGroupTopics(bytes));
    EXPECT_EQ(decodeGroupTopics(bytes)->size(), 30);

    // Bad topics are skipped singly and do not spoil the list. In order: a repeated id, a capital
    // in the id, a blank title, a title of 41 characters, an icon of 9 characters, an icon that is
    // a number, and an entry that is no object.
    obj = {{"v", 1},
           {"type", "group"},
           {"title", "  Team  "},
           {"topics",
            {{{"id", "a"}, {"title", " First "}},
             {{"id", "a"}, {"title", "Dup"}},
             {{"id", "B"}, {"title", "Caps"}},
             {{"id", "c"}, {"title", "   "}},
             {{"id", "d"}, {"title", std::string(41, 'x')}},
             {{"id", "e"}, {"title", "Icon"}, {"icon", std::string(9, 'i')}},
             {{"id", "f"}, {"title", "Icon"}, {"icon", 3}},
             "not an object",
             {{"id", "g"}, {"title", "Last"}, {"icon", "*"}}}}};
    bytes = dumpCompact(obj);
    EXPECT_EQ(decodeGroupInfo(bytes), QStringLiteral("Team"));
    // Titles come back trimmed, the first of two topics with the same id wins, and the order of
    // the payload is kept.
    const QList<GroupTopic> expected = {
        {QStringLiteral("a"), QStringLiteral("First"), QString()},
        {QStringLiteral("g"), QStringLiteral("Last"), QStringLiteral("*")}};
    EXPECT_EQ(decodeGroupTopics(bytes), expected);

    // Topics that are no list give no result at all, whereas the empty list further down is a
    // valid answer with nothing in it.
    bytes = b(R"({"v":1,"type":"group","topics":"none"})");
    EXPECT_TRUE(isGroupInfo(bytes));
    EXPECT_FALSE(decodeGroupTopics(bytes));
    EXPECT_FALSE(decodeGroupInfo(bytes));
    EXPECT_EQ(decodeGroupTopics(b(R"({"v":1,"type":"group","topics":[]})")), QList<GroupTopic>{});
}

TEST(PayloadReaders, CallRules) {
    // The sender, the device and the conversation come from the sync entry; the payload made below
    // carries none of them.
    SyncEntry entry;
    entry.conversationId = QStringLiteral("conv");
    entry.senderAccountId = QStringLiteral("acc");
    entry.senderDeviceId = QStringLiteral("dev");
    const std::string uuid = "0b7a4c8e-1d2f-4a3b-9c4d-5e6f7a8b9c0d";
    // Starts from a valid ring and lays the keys of extra over it, replacing or adding. It cannot
    // remove a key, which is why the row without a time builds its own object.
    const auto call = [&](Json extra) {
        Json j = {{"v", 1},
                  {"type", "call"},
                  {"call_id", uuid},
                  {"kind", "ring"},
                  {"at", "2026-01-02T03:04:05.678Z"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            j[it.key()] = it.value();
        return dumpCompact(j);
    };
    struct Case {
        const char* name;
        Bytes payload;
        bool group;
        bool accepted;
    };
    // The same id in capitals. Group calls insist on the lower-case form, while a call between two
    // people accepts this one.
    std::string upper = uuid;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // Group ids have to be version 4 UUIDs; the not_v4 row has a 1 where the version digit
    // belongs, at the start of the third block. An sdp or candidate that is too long refuses the
    // signal, but an sdp of the wrong type is just ignored.
    const Case cases[] = {
        {"plain_group", call(Json::object()), true, true},
        {"upper_uuid_in_group", call({{"call_id", upper}}), true, false},
        {"upper_uuid_one_to_one", call({{"call_id", upper}}), false, true},
        {"not_v4_in_group", call({{"call_id", "0b7a4c8e-1d2f-1a3b-9c4d-5e6f7a8b9c0d"}}), true,
         false},
        {"missing_at",
         dumpCompact(Json{{"v", 1}, {"type", "call"}, {"call_id", "c"}, {"kind", "ring"}}), false,
         false},
        {"bad_kind", call({{"kind", "hangup"}}), false, false},
        {"sdp_too_long", call({{"sdp", std::string(65537, 's')}}), false, false},
        {"candidate_too_long", call({{"candidate", std::string(4097, 'c')}}), false, false},
        {"sdp_number_ignored", call({{"sdp", 5}}), false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeCall(entry, c.payload, c.group).has_value(), c.accepted) << c.name;

    // Wrongly typed optional fields and a duration of 604800 are dropped one by one, and the valid
    // screen value beside them survives.
    const auto s = decodeCall(
        entry,
        call({{"sdp", 5}, {"video", 1}, {"camera", "yes"}, {"screen", true}, {"dur", 604800}}),
        true);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->sdp);
    EXPECT_FALSE(s->video);
    EXPECT_FALSE(s->camera);
    EXPECT_EQ(s->screen, true);
    EXPECT_FALSE(s->seconds);
    EXPECT_TRUE(s->group);
    EXPECT_EQ(s->from, QStringLiteral("acc"));
    EXPECT_EQ(s->fromDevice, QStringLiteral("dev"));
    EXPECT_EQ(s->conversationId, QStringLiteral("conv"));
}

TEST(PayloadReaders, ProfileWithoutAtGivesUsernameAndPhoneButNoDetails) {
    // A payload without a time still gives the username and the phone, but no details. Each of the
    // three profile readers decides for itself what it needs.
    const Bytes noAt = b(R"({"v":1,"type":"profile","username":"ann","phone":"+46701234567"})");
    EXPECT_EQ(decodeProfile(noAt), (ProfileMatch{true, QStringLiteral("ann")}));
    EXPECT_EQ(decodeProfilePhone(noAt), QStringLiteral("+46701234567"));
    EXPECT_FALSE(decodeProfileDetails(noAt));
    EXPECT_FALSE(decodeProfile(b(R"({"v":1,"type":"profile","username":5})")).matched);
    // There is no v here and the phone is still read, so this reader does not insist on the
    // envelope version.
    EXPECT_EQ(decodeProfilePhone(b(R"({"type":"profile","phone":"+46701234567"})")),
              QStringLiteral("+46701234567"));
    // A number whose first digit after the plus is 0 is refused.
    EXPECT_FALSE(decodeProfilePhone(b(R"({"v":1,"type":"profile","phone":"+0701234567"})")));
    // The time is good this time, so it is the number in display_name that refuses the details.
    EXPECT_FALSE(decodeProfileDetails(
        b(R"({"v":1,"type":"profile","at":"2026-01-02T03:04:05Z","display_name":7})")));
    EXPECT_FALSE(decodeProfileDetails(
        b(R"({"v":1,"type":"profile","at":"2026-01-02T03:04:05Z","photo":"AAAA"})")));
}

// --- round trips ----------------------------------------------------------------------------

TEST(PayloadRoundTrip, ReaderOfWriterGivesTheInput) {
    // Only values the reader leaves untouched can come back equal, so the id, topic and timer stay
    // within the limits tested above.
    const TextPayload text{true,
                           QStringLiteral("id1"),
                           MessageRef{QStringLiteral("a"), QStringLiteral("b")},
                           kT,
                           QStringLiteral("hello"),
                           QStringLiteral("t1"),
                           seconds(86400)};
    // The reader gets kNow but the result must carry kT, so a silent fall back to the current time
    // would fail the comparison.
    EXPECT_EQ(decodeText(encodeText(text.text, text.sentAt, *text.id, text.replyTo, text.forwarded,
                                    text.timer, text.topic, false),
                         kNow),
              text);

    const AttachmentPayload att{sampleAttachment(),   true,           QStringLiteral("id2"), kT,
                                QStringLiteral("t2"), seconds(604800)};
    EXPECT_EQ(decodeAttachment(encodeAttachment(att.id, att.sentAt, att.attachment, att.forwarded,
                                                att.topic, att.timer),
                               kNow),
              att);

    const ReceiptPayload receipt{{QStringLiteral("x"), QStringLiteral("y")},
                                 QStringLiteral("delivered")};
    EXPECT_EQ(decodeReceipt(encodeReceipt(receipt.kind, receipt.ids)), receipt);
    EXPECT_EQ(decodeTyping(encodeTyping(kT)), kT);

    const QString me = QStringLiteral("me");
    // Edits and deletes have to target me: the writer leaves the sender out and the reader fills
    // in the one it is given, so any other account would not come back.
    const MessageAction actions[] = {
        {QStringLiteral("react"),
         {QStringLiteral("s"), QStringLiteral("r")},
         QStringLiteral("❤️"),
         std::nullopt,
         false},
        {QStringLiteral("react"),
         {QStringLiteral("s"), QStringLiteral("r")},
         std::nullopt,
         std::nullopt,
         false},
        {QStringLiteral("edit"),
         {me, QStringLiteral("r")},
         std::nullopt,
         QStringLiteral("new"),
         false},
        {QStringLiteral("delete"), {me, QStringLiteral("r")}, std::nullopt, std::nullopt, false},
        {QStringLiteral("pin"),
         {QStringLiteral("s"), QStringLiteral("r")},
         std::nullopt,
         std::nullopt,
         true},
        {QStringLiteral("pin"),
         {QStringLiteral("s"), QStringLiteral("r")},
         std::nullopt,
         std::nullopt,
         false},
    };
    for (const auto& a : actions)
        EXPECT_EQ(decodeAction(encodeAction(a.type, a.target, {a.emoji, a.on, a.text}), me), a)
            << a.type.toStdString();

    // Runs once with the timer off and once with 90 days. Off travels as 0 and must come back as a
    // match with an empty timer.
    for (const auto timer : {std::optional<seconds>{}, std::optional(seconds(7776000))})
        EXPECT_EQ(decodeTimer(encodeTimer(timer)), (TimerPayload{true, timer}));
    EXPECT_TRUE(isSettingsChanged(encodeSettingsChanged()));

    // The first topic has no icon. The writer leaves that key out, and the reader has to give an
    // empty string again.
    const QList<GroupTopic> topics = {
        {QStringLiteral("a"), QStringLiteral("A"), QString()},
        {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("x")}};
    const Bytes group = encodeGroupInfo(QStringLiteral("Name"), topics);
    EXPECT_EQ(decodeGroupInfo(group), QStringLiteral("Name"));
    EXPECT_EQ(decodeGroupTopics(group), topics);

    // The photo is given with its length, and the details must return it byte for byte after the
    // trip through JSON.
    const Profile profile(kT, QStringLiteral("Ann"), Bytes("\xff\xd8\xff\x01", 4),
                          QStringLiteral("about"));
    // One payload serves all three profile readers, so each has to find its part among keys meant
    // for the others.
    const Bytes p = encodeProfile(QStringLiteral("ann"), profile, QStringLiteral("+46701234567"));
    EXPECT_EQ(decodeProfile(p), (ProfileMatch{true, QStringLiteral("ann")}));
    EXPECT_EQ(decodeProfileDetails(p), profile);
    EXPECT_EQ(decodeProfilePhone(p), QStringLiteral("+46701234567"));

    SyncEntry entry;
    entry.conversationId = QStringLiteral("c");
    entry.senderAccountId = QStringLiteral("a");
    entry.senderDeviceId = QStringLiteral("d");
    CallSignal signal;
    // Copied from the entry, because that is where the reader takes these three fields from.
    signal.conversationId = entry.conversationId;
    signal.from = entry.senderAccountId;
    signal.fromDevice = entry.senderDeviceId;
    // Has to be a lower-case version 4 UUID, since the signal is read as a group call below.
    signal.callId = QStringLiteral("0b7a4c8e-1d2f-4a3b-9c4d-5e6f7a8b9c0d");
    signal.kind = QStringLiteral("end");
    signal.video = true;
    signal.group = true;
    signal.seconds = 95;
    signal.camera = false;
    signal.screen = true;
    signal.at = kT;
    signal.sdp = QStringLiteral("v=0");
    signal.candidate = QStringLiteral("cand");
    // The extras are given by position: camera, candidate, screen, sdp, seconds, video. This
    // differs from the order of the assignments above, and camera and screen have opposite values,
    // so mixing them up would show.
    EXPECT_EQ(decodeCall(entry,
                         encodeCall(signal.callId, signal.kind, signal.at,
                                    {signal.camera, signal.candidate, signal.screen, signal.sdp,
                                     signal.seconds, signal.video}),
                         true),
              signal);
}

} // namespace
