/*
 * Checks the path of a profile from raw input to disk: text is cleaned and cut, pictures become
 * small square JPEGs, and the result is turned into JSON and sealed into one file. Small helpers
 * build JSON, encoded pictures and segment bytes, and table tests run one rule per row. The
 * picture tests end by feeding a prepared photo back through the profile reader, which ties the
 * two size limits together. The store tests run over a temporary directory with a readable fake
 * seal, so file contents can be compared byte for byte. There a failed load sets a flag under
 * which saves leave the file alone, and a later readable load clears it.
 */
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "platform/base64.h"
#include "platform/json.h"
#include "platform/text.h"
#include "profile/photo.h"
#include "profile/profile.h"
#include "profile/profile_store.h"
#include "storage/local_store.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The value counts microseconds, so the added 123000 is 123 ms and the JSON form ends in ".123Z".
const Time kAt{1767225600LL * 1000000LL + 123000, true};

QString repeat(const char* s, int n) {
    return QString::fromUtf8(s).repeated(n);
}

TEST(CleanTextTest, ControlsMarksAndWhiteSpace) {
    struct Case {
        QString in;
        std::optional<QString> out;
    };
    const Case cases[] = {
        {QString::fromUtf8(" \t\x01\n  \x7f"), std::nullopt},
        {QString::fromUtf8("a\t\n  b"), QString("a b")},
        {QString::fromUtf8("Al\u200Fi\u2066ce\u2069\u202E!"), QString("Alice!")},
        {QString::fromUtf8("x\u00A0\u3000\uFEFF y"), QString("x y")},
        {QString::fromUtf8("a\u0085b"), QString("ab")},
        {QString::fromUtf8("  padded  "), QString("padded")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanText(c.in, 40), c.out) << c.in.toStdString();
    EXPECT_EQ(cleanText(std::nullopt, 40), std::nullopt);
}

TEST(CleanTextTest, CutsAtTheLimitInCodePointsAndTrimsTheEnd) {
    // The limit counts code points, so 40 emoji stay although they take 80 UTF-16 units. Counting
    // units would keep only 20.
    const QString name41 = repeat("\xF0\x9F\x98\x80", 41); // 41 emoji, 82 UTF-16 units
    const auto cut = cleanText(name41, 40);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(codePointLength(*cut), 40);
    EXPECT_EQ(*cut, repeat("\xF0\x9F\x98\x80", 40));
    const auto trailing = cleanText(repeat("a", 40) + " more text", 40);
    EXPECT_EQ(trailing, repeat("a", 40));
    // Trimming has to follow the cut: 39 letters, a space and "b" make 41 characters, the cut to
    // 40 leaves the space last, and trimming it gives 39.
    const auto space40 = cleanText(repeat("a", 39) + " b", 40);
    EXPECT_EQ(space40, repeat("a", 39));
}

TEST(ProfileTest, MakingCleansAndCutsNameAndAbout) {
    // Each text is one character over its limit, and making a profile shortens it instead of
    // failing.
    const Profile p(kAt, repeat("n", 41), std::nullopt, repeat("a", 141));
    EXPECT_EQ(p.displayName(), repeat("n", 40));
    EXPECT_EQ(p.about(), repeat("a", 140));
}

Json jsonWith(const char* key, Json value) {
    Json j = Json::object();
    // A valid time is always filled in, since a profile without one is refused and the row would
    // then say nothing about its own key.
    j["at"] = "2026-01-01T00:00:00.000Z";
    j[key] = std::move(value);
    return j;
}

TEST(ProfileTest, ReadingRulesDropTheWholeProfile) {
    // 3 signature bytes and 36861 filler bytes make exactly 36864, the largest photo accepted; the
    // next row adds one byte to cross the limit.
    const Bytes jpeg = Bytes("\xFF\xD8\xFF", 3) + Bytes(36861, 'x');
    struct Case {
        const char* name;
        Json json;
        bool valid;
    };
    // Limits on reading are wider than on making: a name may have 160 units here, yet is cut to 40
    // afterwards. A null name counts as absent, but a wrong type drops the whole profile. The
    // signature alone is refused as a photo, and 49160 characters exceed the 49152 that base64
    // needs for 36864 bytes.
    const Case cases[] = {
        {"name of 160 units", jsonWith("display_name", repeat("a", 160)), true},
        {"name of 161 units", jsonWith("display_name", repeat("a", 161)), false},
        {"about of 561 units", jsonWith("about", repeat("a", 561)), false},
        {"name not a text", jsonWith("display_name", 12), false},
        {"null name", jsonWith("display_name", nullptr), true},
        {"photo of 36864 bytes", jsonWith("photo", base64Std(jpeg)), true},
        {"photo of 36865 bytes", jsonWith("photo", base64Std(jpeg + "x")), false},
        {"photo of 3 bytes", jsonWith("photo", base64Std(Bytes("\xFF\xD8\xFF", 3))), false},
        {"png photo", jsonWith("photo", base64Std(Bytes("\x89PNG\r\n\x1a\n", 8))), false},
        {"photo not base64", jsonWith("photo", "////$$$$"), false},
        {"photo text too long", jsonWith("photo", QString(49160, u'A')), false},
        {"no at", Json::parse(R"({"display_name":"x"})"), false},
        {"at does not parse", Json::parse(R"({"at":"yesterday"})"), false},
        {"not an object", Json::array(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Profile::fromJson(c.json).has_value(), c.valid) << c.name;
    // Read, then cut: a long name in JSON still comes out within the making limit.
    const auto long40 = Profile::fromJson(jsonWith("display_name", repeat("a", 100)));
    ASSERT_TRUE(long40.has_value());
    EXPECT_EQ(long40->displayName(), repeat("a", 40));
}

TEST(ProfileTest, JsonFormAndTheTimeZoneFlagInEquality) {
    const Profile bare(kAt, std::nullopt, std::nullopt);
    EXPECT_EQ(dumpCompact(bare.toJson()), R"({"at":"2026-01-01T00:00:00.123Z"})");
    EXPECT_EQ(Profile::fromJson(bare.toJson()), bare);
    // JSON holds the time in UTC, so a local time comes back as the same instant with another
    // flag. Equality includes the flag, hence unequal profiles with equal instants.
    const Profile local(kAt.toLocal(), std::nullopt, std::nullopt);
    const auto back = Profile::fromJson(local.toJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_NE(*back, local);
    EXPECT_TRUE(sameInstant(back->at(), local.at()));

    // The extra 7 microseconds force six decimals, ".123007Z", where whole milliseconds print
    // three. The photo needs its explicit length 4 because its last byte is zero and would
    // otherwise end the string early.
    const Profile full(Time{kAt.micros + 7, true}, QString("Ann"), Bytes("\xFF\xD8\xFF\x00", 4),
                       QString("Hi"));
    EXPECT_EQ(
        dumpCompact(full.toJson()),
        R"({"display_name":"Ann","about":"Hi","photo":"/9j/AA==","at":"2026-01-01T00:00:00.123007Z"})");
    EXPECT_EQ(Profile::fromJson(full.toJson()), full);
    // Only the last photo byte differs, so this fails if equality compares photos by length or by
    // their beginning.
    EXPECT_NE(full,
              Profile(full.at(), QString("Ann"), Bytes("\xFF\xD8\xFF\x01", 4), QString("Hi")));
}

// --- photos

Bytes encode(const QImage& image, const char* format = "jpeg", int quality = 90) {
    Bytes out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return out;
}

QImage decode(const Bytes& bytes) {
    return QImage::fromData(bytes);
}

// A JPEG whose EXIF orientation is 6 (shown turned 90 degrees clockwise).
Bytes withOrientation6(const Bytes& jpeg) {
    const Bytes tiff = Bytes("MM\x00\x2A\x00\x00\x00\x08", 8) + Bytes("\x00\x01", 2) +
                       Bytes("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12) +
                       Bytes("\x00\x00\x00\x00", 4);
    const Bytes payload = Bytes("Exif\x00\x00", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker. Here the payload is 6 +
    // 26 = 32 bytes, so 34 is stored, high byte first, as 0x00 0x22.
    const int length = payload.size() + 2;
    Bytes app1 = Bytes("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += payload;
    // The new segment goes right behind the two-byte start marker, which must stay first for the
    // data to be read as a JPEG.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

bool hasSegment(const Bytes& jpeg, unsigned char marker) {
    // Walk the segments up to the start of the scan.
    qsizetype i = 2;
    // Four bytes must remain because the marker and the length are read together. The casts matter
    // where char is signed: a raw 0xFF byte would compare as -1.
    while (i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xFF) {
        const uchar m = uchar(jpeg[i + 1]);
        if (m == marker)
            return true;
        // Picture data follows this marker without segment lengths, so walking on would read
        // pixels as headers.
        if (m == 0xDA)
            return false;
        i += 2 + ((uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]));
    }
    return false;
}

TEST(PreparePhotoTest, StoredOrientationIsApplied) {
    // Turned, the 40 x 20 picture is 20 x 40, and its middle square takes rows 10 to 29: ten red
    // rows above ten blue ones. Without the turn, the pixel at (10, 3) would come from the blue
    // half. The colour checks use thresholds since JPEG changes values slightly.
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            wide.setPixelColor(x, y, Qt::red);
    const auto out = preparePhoto(withOrientation6(encode(wide)));
    ASSERT_TRUE(out.has_value());
    const QImage image = decode(*out);
    ASSERT_EQ(image.size(), QSize(20, 20));
    // Turned upright, the left (red) half is on top.
    EXPECT_GT(image.pixelColor(10, 3).red(), 200);
    EXPECT_GT(image.pixelColor(10, 16).blue(), 200);
}

TEST(PreparePhotoTest, LargePictureBecomesTheMiddleSquareAt256) {
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::green);
    // Marks outside the middle 3000 x 3000 square must be cut away.
    for (int y = 0; y < 3000; ++y)
        for (int x = 0; x < 500; ++x) {
            // The middle square spans columns 500 to 3499, so the marks fill 0 to 499 and,
            // mirrored, 3500 to 3999. Red showing near an output edge means the crop is shifted.
            big.setPixelColor(x, y, Qt::red);
            big.setPixelColor(3999 - x, y, Qt::red);
        }
    const auto out = preparePhoto(encode(big));
    ASSERT_TRUE(out.has_value());
    EXPECT_LE(out->size(), 36864);
    const QImage image = decode(*out);
    ASSERT_EQ(image.size(), QSize(256, 256));
    EXPECT_LT(image.pixelColor(1, 128).red(), 80);
    EXPECT_LT(image.pixelColor(254, 128).red(), 80);
}

TEST(PreparePhotoTest, SmallPictureIsCroppedWithoutScaling) {
    // The shorter side, 100, is below 256, so the result stays 100 x 100 and is not enlarged. The
    // input is a PNG, which shows that other formats are taken too.
    QImage tall(100, 300, QImage::Format_RGB32);
    tall.fill(Qt::white);
    const auto out = preparePhoto(encode(tall, "png"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(decode(*out).size(), QSize(100, 100));
}

TEST(PreparePhotoTest, NoisyPictureNeedsALowerQualityAndStillFits) {
    QImage noise(256, 256, QImage::Format_RGB32);
    // The fixed seed gives the same noise on each run. At 256 x 256 no scaling smooths it, and the
    // PNG input below hands it over without loss.
    QRandomGenerator random(7);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noise.setPixel(x, y, random.generate() | 0xFF000000u);
    // The fixture is only useful when the first quality is too large.
    ASSERT_GT(encode(noise, "jpeg", 85).size(), 36864);
    const auto out = preparePhoto(encode(noise, "png"));
    ASSERT_TRUE(out.has_value());
    EXPECT_LE(out->size(), 36864);
    EXPECT_FALSE(decode(*out).isNull());
}

TEST(PreparePhotoTest, NoPictureGivesNone) {
    EXPECT_EQ(preparePhoto(Bytes("not a picture")), std::nullopt);
    EXPECT_EQ(preparePhoto(Bytes()), std::nullopt);
}

TEST(PreparePhotoTest, OutputCarriesNoMetadata) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::gray);
    image.setText("Description", "secret place");
    const Bytes in = withOrientation6(encode(image));
    // These two checks prove that the input really holds both kinds of segment; otherwise their
    // absence from the output would mean nothing.
    ASSERT_TRUE(hasSegment(in, 0xE1));
    ASSERT_TRUE(hasSegment(in, 0xFE));
    const auto out = preparePhoto(in);
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(hasSegment(*out, 0xE1));
    EXPECT_FALSE(hasSegment(*out, 0xFE));
    EXPECT_FALSE(out->contains("secret place"));
    EXPECT_TRUE(Profile::fromJson(Profile(kAt, std::nullopt, out).toJson()).has_value());
}

TEST(PreparePhotoTest, RunsOnAWorker) {
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    auto future = preparePhotoInBackground(encode(image));
    // This blocks the test thread, so the work has to finish without that thread's event loop.
    future.waitForFinished();
    ASSERT_TRUE(future.result().has_value());
    EXPECT_EQ(decode(*future.result()).size(), QSize(256, 256));
}

// --- the store

// Sealing stand-in: "key|label|data"; opening under another key or label fails.
struct FakeSeal {
    QByteArray key;
    int seals = 0;
    ProfileStore::Seal seal() {
        return [this](QString label, Bytes data) -> QCoro::Task<Bytes> {
            ++seals;
            co_return key + '|' + label.toUtf8() + '|' + data;
        };
    }
    ProfileStore::Seal open() {
        return [this](QString label, Bytes sealed) -> QCoro::Task<Bytes> {
            const Bytes prefix = key + '|' + label.toUtf8() + '|';
            // Thrown inside the coroutine, the error reaches whoever awaits the task, not the
            // plain call.
            if (!sealed.startsWith(prefix))
                throw std::runtime_error("saved state unreadable");
            co_return sealed.mid(prefix.size());
        };
    }
};

struct StoreFixture : ::testing::Test {
    kit::TempDir dir;
    std::shared_ptr<LocalStore> store = FileLocalStore::create(dir.path());
    // Member order matters: the store below is built from the file store and this seal, and is
    // destroyed before them.
    FakeSeal vault{"k1"};
    ProfileStore profiles{store, vault.seal(), vault.open()};
};

using ProfileStoreTest = StoreFixture;

TEST_F(ProfileStoreTest, MissingFileLoadsEmptyAndSaveCreatesIt) {
    const StoredProfiles empty = kit::await(profiles.load());
    EXPECT_FALSE(empty.mine.has_value());
    EXPECT_TRUE(empty.others.isEmpty());
    const Profile mine(kAt, QString("Me"), std::nullopt);
    QMap<QString, Profile> others;
    others.insert("b", Profile(kAt, QString("Bee"), std::nullopt));
    kit::await(profiles.save(mine, others));
    const Bytes file = dir.read("profiles.bin");
    EXPECT_EQ(
        file,
        R"(k1|varnok-vault-profiles|{"v":1,"mine":{"display_name":"Me","at":"2026-01-01T00:00:00.123Z"},"others":{"b":{"display_name":"Bee","at":"2026-01-01T00:00:00.123Z"}}})");
    const StoredProfiles back = kit::await(profiles.load());
    EXPECT_EQ(back.mine, mine);
    // The fallback is a different profile, so a missing entry "b" fails the comparison instead of
    // passing by default.
    EXPECT_EQ(back.others.value("b", mine), others.value("b", mine));
    kit::await(profiles.save(std::nullopt, {}));
    EXPECT_EQ(dir.read("profiles.bin"), R"(k1|varnok-vault-profiles|{"v":1,"others":{}})");
}

TEST_F(ProfileStoreTest, UnreadableFileLoadsEmptyAndIsNeverOverwritten) {
    FakeSeal other{"k2"};
    ProfileStore foreign(store, other.seal(), other.open());
    // Written under key k2, the file does not start with the k1 prefix, so opening it throws; load
    // turns that into an empty result and the broken flag.
    kit::await(foreign.save(Profile(kAt, QString("X"), std::nullopt), {}));
    const Bytes before = dir.read("profiles.bin");

    const StoredProfiles loaded = kit::await(profiles.load());
    EXPECT_FALSE(loaded.mine.has_value());
    EXPECT_TRUE(profiles.broken());
    kit::await(profiles.save(Profile(kAt, QString("Me"), std::nullopt), {}));
    kit::await(profiles.save(std::nullopt, {}));
    EXPECT_EQ(dir.read("profiles.bin"), before);
    // The refused saves return before sealing, so not even a discarded seal is made.
    EXPECT_EQ(vault.seals, 0);
}

TEST_F(ProfileStoreTest, BrokenContentsAreTreatedAsUnreadable) {
    struct Case {
        const char* name;
        Bytes plain;
    };
    const Case cases[] = {
        {"not json", "{{"},
        {"not an object", "[1]"},
        {"mine not an object", R"({"v":1,"mine":3,"others":{}})"},
        {"others not an object", R"({"v":1,"others":[]})"},
        {"an other not an object", R"({"v":1,"others":{"b":"x"}})"},
        {"not utf-8", "{\"v\":1,\"others\":{\"\xff\":{}}}"},
    };
    for (const auto& c : cases) {
        // The right prefix lets opening succeed, so each row fails on its contents alone.
        dir.write("profiles.bin", "k1|varnok-vault-profiles|" + c.plain);
        kit::await(profiles.load());
        EXPECT_TRUE(profiles.broken()) << c.name;
    }
}

TEST_F(ProfileStoreTest, InvalidReceivedProfilesAreSkippedAndLoadClearsBroken) {
    dir.write("profiles.bin", "garbage");
    kit::await(profiles.load());
    ASSERT_TRUE(profiles.broken());
    // A wrong shape breaks the file, but a well-shaped object with bad values costs only that
    // profile: "mine" has an unreadable time and "b" has none, while "a" is kept.
    dir.write(
        "profiles.bin",
        R"(k1|varnok-vault-profiles|{"v":1,"mine":{"at":"bad"},"others":{"a":{"at":"2026-01-01T00:00:00Z","display_name":"A"},"b":{"display_name":"no time"}}})");
    const StoredProfiles loaded = kit::await(profiles.load());
    EXPECT_FALSE(profiles.broken());
    EXPECT_FALSE(loaded.mine.has_value());
    EXPECT_EQ(loaded.others.keys(), QStringList({"a"}));
}

} // namespace
