/*
 * Checks how an Attachment is written to JSON, read back and shown to the user. Reading is strict
 * about the required keys, where one bad value rejects the whole object, and lenient about the
 * optional ones, where a bad value just leaves that field empty. Most cases start from one valid
 * object and change a single key, so a failure points at that key. The label tests build
 * attachments directly, without JSON.
 */
#include "chat/attachment.h"
#include "platform/base64.h"
#include "platform/json.h"

#include <gtest/gtest.h>

namespace {

// Holds the six required keys and none of the optional ones, so duration, waveform and kind stay
// empty unless a test adds them.
Json baseObject() {
    return Json::parse(R"({"media_id":"m1","key":"AAEC","sha256":"AwQF","size":12,)"
                       R"("mime":"audio/ogg","name":"a.ogg"})");
}

TEST(AttachmentJson, RoundTripKeepsEveryField) {
    Attachment a;
    a.mediaId = QStringLiteral("4b0d7b3e-5b1a-4c2e-9f00-0123456789ab");
    a.key = Bytes(32, '\x01');
    a.sha256 = Bytes(32, '\x02');
    a.size = 12345;
    a.mime = QStringLiteral("audio/ogg");
    a.name = QStringLiteral("voice.ogg");
    a.kind = AttachmentKind::voice;
    a.duration = std::chrono::milliseconds(4200);
    // The length is given explicitly because the first byte is zero and would otherwise end the
    // string at once.
    a.waveform = Bytes("\x00\x10\xff", 3);
    EXPECT_EQ(Attachment::fromJson(a.toJson()), a);
}

// One optional key with the value to try, and the three optional fields expected after parsing.
// The fields that the key does not concern are expected to be empty, which also shows that one key
// does not spill into another.
struct OptionalCase {
    const char* name;
    const char* key;
    Json value;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<QByteArray> waveform;
    std::optional<AttachmentKind> kind;
};

class AttachmentOptionalKeys : public testing::TestWithParam<OptionalCase> {};

TEST_P(AttachmentOptionalKeys, BadOptionalValuesAreDroppedNotFatal) {
    const auto& c = GetParam();
    Json obj = baseObject();
    obj[c.key] = c.value;
    const auto a = Attachment::fromJson(obj);
    // The object must still parse. The ASSERT also protects the dereferences below.
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->duration, c.duration);
    EXPECT_EQ(a->waveform, c.waveform);
    EXPECT_EQ(a->kind, c.kind);
}

using std::chrono::milliseconds;
// A duration that is too long is cut to one day, 24 × 3600 × 1000 = 86,400,000 ms, while a
// negative or fractional one is dropped, and zero is a real value. A waveform may have up to 64
// decoded bytes: 65 are dropped rather than shortened, and empty counts as none. Kinds match by
// exact spelling and case. The row names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AttachmentOptionalKeys,
    testing::Values(OptionalCase{"duration_over_a_day_clamps", "duration_ms", 90000000,
                                 milliseconds(86400000), std::nullopt, std::nullopt},
                    OptionalCase{"negative_duration_none", "duration_ms", -1, std::nullopt,
                                 std::nullopt, std::nullopt},
                    OptionalCase{"real_duration_none", "duration_ms", 1500.5, std::nullopt,
                                 std::nullopt, std::nullopt},
                    OptionalCase{"zero_duration_kept", "duration_ms", 0, milliseconds(0),
                                 std::nullopt, std::nullopt},
                    OptionalCase{"waveform_65_bytes_none", "waveform",
                                 base64Std(Bytes(65, 'a')).toStdString(), std::nullopt,
                                 std::nullopt, std::nullopt},
                    OptionalCase{"waveform_64_bytes_kept", "waveform",
                                 base64Std(Bytes(64, 'a')).toStdString(), std::nullopt,
                                 Bytes(64, 'a'), std::nullopt},
                    OptionalCase{"waveform_not_base64_none", "waveform", "not base64!",
                                 std::nullopt, std::nullopt, std::nullopt},
                    OptionalCase{"waveform_empty_none", "waveform", "", std::nullopt, std::nullopt,
                                 std::nullopt},
                    OptionalCase{"waveform_number_none", "waveform", 5, std::nullopt, std::nullopt,
                                 std::nullopt},
                    OptionalCase{"kind_video_note", "kind", "video_note", std::nullopt,
                                 std::nullopt, AttachmentKind::videoNote},
                    OptionalCase{"kind_unknown_none", "kind", "photo", std::nullopt, std::nullopt,
                                 std::nullopt},
                    OptionalCase{"kind_wrong_case_none", "kind", "GIF", std::nullopt, std::nullopt,
                                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttachmentJson, MissingOrMistypedRequiredKeyGivesNone) {
    for (const char* key : {"media_id", "key", "sha256", "size", "mime", "name"}) {
        Json missing = baseObject();
        missing.erase(key);
        EXPECT_FALSE(Attachment::fromJson(missing)) << key;
        Json mistyped = baseObject();
        // An array is the wrong type for the text keys and for the number alike, so one value
        // serves all six.
        mistyped[key] = Json::array();
        EXPECT_FALSE(Attachment::fromJson(mistyped)) << key;
    }
    Json urlSafe = baseObject();
    // Four characters are a proper base64 length, so it is the URL-safe alphabet that gets this
    // key refused, not its size.
    urlSafe["key"] = "-_-_";
    EXPECT_FALSE(Attachment::fromJson(urlSafe));
    EXPECT_FALSE(Attachment::fromJson(Json::array()));
}

TEST(AttachmentLabel, KindsThenImagesThenFileName) {
    struct Case {
        std::optional<AttachmentKind> kind;
        const char* mime;
        const char* label;
        bool image;
    };
    // The kind decides before the MIME type does: a sticker with image/webp is labelled "Sticker"
    // and does not count as an image. Without a kind, an image type gives "Photo", and other types
    // fall back to the file name, even for video/mp4.
    const Case cases[] = {
        {AttachmentKind::voice, "audio/ogg", "Voice message", false},
        {AttachmentKind::videoNote, "video/mp4", "Video message", false},
        {AttachmentKind::sticker, "image/webp", "Sticker", false},
        {AttachmentKind::gif, "image/gif", "GIF", false},
        {std::nullopt, "image/jpeg", "Photo", true},
        {std::nullopt, "video/mp4", "clip.bin", false},
        {std::nullopt, "application/pdf", "clip.bin", false},
    };
    for (const auto& c : cases) {
        Attachment a;
        a.kind = c.kind;
        a.mime = QString::fromUtf8(c.mime);
        a.name = QStringLiteral("clip.bin");
        EXPECT_EQ(a.label(), QString::fromUtf8(c.label)) << c.mime;
        EXPECT_EQ(a.isImage(), c.image) << c.mime;
    }
}

} // namespace
