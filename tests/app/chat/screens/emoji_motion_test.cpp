/*
 * Checks the animated emoji feature at three levels: the reader that turns motion JSON into poses,
 * the motion files on disk, and the model that plays them. The reader tests feed bytes built by
 * one helper, each bad input differing from a good one, so a refusal can be tied to its cause. The
 * model tests share a fixture that hands the model class its assets folder, settings and
 * reduce-motion wish before each case, and takes them back afterwards. Those three are set on the
 * class, not on an instance, so they must be in place before a model gets its code.
 */
#include "chat/animated_emoji_model.h"
#include "chat/big_emoji.h"
#include "chat/emoji_motion.h"
#include "platform/reduce_motion.h"
#include "settings/app_settings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const QString kAssets = QStringLiteral(VARNOK_ASSETS_DIR);

// Builds a motion of 500 ms. A given `keys` replaces the whole key array, while `extra` is pasted
// between that array and the closing brace, so it has to start with its own comma to leave the
// JSON well formed.
QByteArray valid(const char* keys = nullptr, const char* extra = "") {
    const char* twoKeys = R"([{"t": 0, "scale": 1, "rotate": 0, "dx": 0, "dy": 0, "opacity": 1,
         "ease": "linear"},
        {"t": 500, "scale": 2, "rotate": 90, "dx": 0.5, "dy": -0.5, "opacity": 0,
         "ease": "linear"}])";
    return QByteArray(R"({"v": 1, "duration_ms": 500, "pivot": [0.5, 1], "keys": )") +
           (keys ? keys : twoKeys) + extra + "}";
}

TEST(EmojiMotionTest, AWellFormedMotionReadsAndItsPosesRunFromTheRestingOne) {
    const auto m = readEmojiMotion(valid());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->durationMs, 500);
    EXPECT_DOUBLE_EQ(m->pivotY, 1.0);
    EXPECT_EQ(m->at(0), (EmojiMotion::Pose{1, 0, 0, 0, 1}));
    // Times outside the motion are held at its ends: -5 gives the first pose, and 900 gives the
    // one at 500.
    EXPECT_EQ(m->at(-5), m->at(0));
    // Halfway through a linear ease each value is the mean of its two keys: scale (1 + 2) / 2 =
    // 1.5, rotation 90 / 2 = 45, opacity 0.5.
    EXPECT_EQ(m->at(250), (EmojiMotion::Pose{1.5, 45, 0.25, -0.25, 0.5}));
    EXPECT_EQ(m->at(500), (EmojiMotion::Pose{2, 90, 0.5, -0.5, 0}));
    EXPECT_EQ(m->at(900), m->at(500));
}

TEST(EmojiMotionTest, AnythingOutsideTheFormatCannotBeLoaded) {
    const char* oneKey =
        R"([{"t": 0, "scale": 1, "rotate": 0, "dx": 0, "dy": 0, "opacity": 1, "ease": "in"}])";
    const char* notRising = R"([{"t": 0, "scale": 1, "rotate": 0, "dx": 0, "dy": 0,
        "opacity": 1, "ease": "in"}, {"t": 0, "scale": 1, "rotate": 0, "dx": 0, "dy": 0,
        "opacity": 1, "ease": "in"}, {"t": 500, "scale": 1, "rotate": 0, "dx": 0, "dy": 0,
        "opacity": 1, "ease": "in"}])";
    const char* scale4 = R"([{"t": 0, "scale": 1, "rotate": 0, "dx": 0, "dy": 0, "opacity": 1,
        "ease": "in"}, {"t": 500, "scale": 4, "rotate": 0, "dx": 0, "dy": 0, "opacity": 1,
        "ease": "in"}])";
    const char* badEase = R"([{"t": 0, "scale": 1, "rotate": 0, "dx": 0, "dy": 0, "opacity": 1,
        "ease": "bounce"}, {"t": 500, "scale": 1, "rotate": 0, "dx": 0, "dy": 0, "opacity": 1,
        "ease": "in"}])";
    const char* endsEarly = R"([{"t": 0, "scale": 1, "rotate": 0, "dx": 0, "dy": 0,
        "opacity": 1, "ease": "in"}, {"t": 400, "scale": 1, "rotate": 0, "dx": 0, "dy": 0,
        "opacity": 1, "ease": "in"}])";
    QByteArray duration200 = valid();
    // The search text must match the spacing in valid() exactly. Otherwise nothing is replaced and
    // the bytes stay a good motion.
    duration200.replace("\"duration_ms\": 500", "\"duration_ms\": 200");
    QByteArray tooLarge = valid();
    // The spaces go in right after the opening brace, where JSON permits them, so these 17408
    // extra bytes leave size as the sole reason to refuse.
    tooLarge.insert(1, QByteArray(17 * 1024, ' '));
    const std::pair<const char*, QByteArray> cases[] = {
        {"too large", tooLarge},
        {"one key", valid(oneKey)},
        {"t not increasing", valid(notRising)},
        {"last key before the end", valid(endsEarly)},
        {"duration 200", duration200},
        {"scale 4", valid(scale4)},
        {"unknown ease", valid(badEase)},
        {"an unknown member", valid(nullptr, R"(, "loop": true)")},
        {"not JSON", QByteArray("{\"v\": 1,")},
        {"not an object", QByteArray("[1, 2]")},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(readEmojiMotion(bytes)) << name;
}

TEST(EmojiMotionTest, EachAnimatedCodeHasAMotionThatLoadsAndNothingElseIsThere) {
    const QDir dir(QDir(kAssets).filePath(QStringLiteral("emoji/animated")));
    QStringList expected;
    for (const QString& code : animatedEmojiCodes()) {
        expected.append(code + QStringLiteral(".json"));
        QFile file(emojiMotionPath(kAssets, code));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << code.toStdString();
        EXPECT_TRUE(readEmojiMotion(file.readAll())) << code.toStdString();
    }
    // The listing has to match exactly, so a leftover motion without a code fails just as a
    // missing one does. Both sides are sorted by name before they are compared.
    expected.append(QStringLiteral("NOTICE.md"));
    expected.sort();
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name), expected);
}

// A desktop wish for fewer animations the case sets.
class EmojiMotionWish final : public ReduceMotion {
public:
    bool on = false;
    bool asked() const override { return on; }
    void set(bool asks) {
        // Stored before the signal goes out, so a slot that calls asked() reads the new answer.
        on = asks;
        emit changed();
    }
};

class AnimatedEmoji : public testing::Test {
protected:
    AppSettings settings;
    EmojiMotionWish wish;
    AnimatedEmoji() {
        AnimatedEmojiModel::useAssets(kAssets);
        AnimatedEmojiModel::useSettings(&settings);
        AnimatedEmojiModel::useReduceMotion(&wish);
    }
    // The model class holds pointers to members of this fixture. They are cleared here, while
    // settings and wish still exist, so that no later test reaches destroyed objects.
    ~AnimatedEmoji() override {
        AnimatedEmojiModel::useAssets(QString());
        AnimatedEmojiModel::useSettings(nullptr);
        AnimatedEmojiModel::useReduceMotion(nullptr);
    }
};

TEST_F(AnimatedEmoji, PlaysOnceUnlessAnimationsAreOffWhenItShowsTheFirstFrame) {
    AnimatedEmojiModel fire;
    fire.setEmoji(QStringLiteral("🔥"));
    fire.setCode(QStringLiteral("1f525"));
    ASSERT_TRUE(fire.loaded());
    QSignalSpy plays(&fire, &AnimatedEmojiModel::playRequested);
    fire.start();
    EXPECT_TRUE(fire.playing());
    // The test sets the time itself instead of waiting for a running animation.
    fire.setTime(300);
    EXPECT_NE(fire.scale(), 1.0);
    fire.finish();
    EXPECT_FALSE(fire.playing());
    fire.start(); // a tap plays it again
    // One request from the first start() and one from the replay; the spy was attached before
    // both.
    EXPECT_EQ(plays.size(), 2);
    EXPECT_DOUBLE_EQ(fire.time(), 0);

    struct Case {
        const char* name;
        bool animated, powerSaving, lessMotion;
    };
    // The first case finds the motion still running from the replay above, so it also proves that
    // a change of settings stops it. Each case switches on just one reason to be still.
    for (const Case c :
         {Case{"power saving", true, true, false}, Case{"animated emoji off", false, false, false},
          Case{"the desktop asks for less motion", true, false, true}}) {
        settings.animatedEmoji = c.animated;
        settings.powerSaving = c.powerSaving;
        emit settings.changed();
        wish.set(c.lessMotion);
        EXPECT_TRUE(fire.still()) << c.name;
        EXPECT_FALSE(fire.playing()) << c.name << ": a running motion stops at its first frame";
        fire.start();
        EXPECT_FALSE(fire.playing()) << c.name << ": a tap does not play it";
        EXPECT_EQ(fire.scale(), 1.0) << c.name;
        EXPECT_EQ(fire.opacity(), 1.0) << c.name;
    }
    settings.animatedEmoji = true;
    settings.powerSaving = false;
    emit settings.changed();
    wish.set(false);
    EXPECT_FALSE(fire.still());
}

TEST_F(AnimatedEmoji, AMotionThatCannotBeLoadedShowsTheEmojiAsText) {
    AnimatedEmojiModel missing;
    missing.setCode(QStringLiteral("1f680"));
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.fallbackSize(), 66);
    // With no motion loaded, start() must leave the model stopped.
    missing.start();
    EXPECT_FALSE(missing.playing());
}

} // namespace
