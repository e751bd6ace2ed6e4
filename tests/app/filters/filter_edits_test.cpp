/*
 * Checks the value type behind the filter editor: how edits are read from JSON and written back,
 * and which rules decide what they amount to. Reading has two levels of strictness: numbers out of
 * range and unknown names are corrected quietly, while most values of the wrong kind make the
 * whole reading throw. The remaining tests build edits directly and ask whether they change
 * colour, count as empty or need a face, and what is left of them for an age band. The name lists
 * come last, because their order fixes the positions in the choosers.
 */
#include "filters/filter_edits.h"
#include "kit/scoped_env.h"
#include "platform/json.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Goes through the real parser, so a test's text must be valid JSON for its outcome to say
// something about fromJson.
FilterEdits editsFrom(const char* text) {
    return FilterEdits::fromJson(Json::parse(text));
}

// Strength defaults to 1, not 0, and still counts as empty because there is no look for it to act
// on.
TEST(FilterEditsJson, EmptyObjectReadsAsTheDefaultsAndIsEmpty) {
    const FilterEdits e = editsFrom("{}");
    EXPECT_FALSE(e.look);
    EXPECT_EQ(e.strength, 1);
    EXPECT_TRUE(e.adjust.isNone());
    EXPECT_EQ(e.smooth, 0);
    EXPECT_FALSE(e.frame);
    EXPECT_TRUE(e.items.empty());
    EXPECT_TRUE(e.face.isEmpty());
    EXPECT_TRUE(e.isEmpty());
}

TEST(FilterEditsJson, OutOfRangeValuesAreClampedAndUnknownNamesDropped) {
    // The frame here is a number, not just an unlisted name, and is dropped in the same way
    // without failing the reading.
    const FilterEdits e = editsFrom(R"({"look": "sunset", "strength": 1.7, "smooth": -2,
        "adjust": {"light": 5, "contrast": -3, "warmth": 0.25}, "frame": 3,
        "face": {"sticker": "moustache", "eyes": 2, "slim": -1}})");
    EXPECT_FALSE(e.look);
    EXPECT_EQ(e.strength, 1);
    EXPECT_EQ(e.smooth, 0);
    // Adjustments reach to both sides of zero, from -1 to 1, whereas strength, smooth, eyes and
    // slim stop at 0 below. That is why -3 becomes -1 here but -2 became 0 for smooth.
    EXPECT_EQ(e.adjust.light, 1);
    EXPECT_EQ(e.adjust.contrast, -1);
    EXPECT_EQ(e.adjust.warmth, 0.25);
    EXPECT_FALSE(e.frame);
    EXPECT_FALSE(e.face.sticker);
    EXPECT_EQ(e.face.eyes, 1);
    EXPECT_EQ(e.face.slim, 0);

    const FilterEdits named = editsFrom(R"({"look": "noir", "frame": "film", "strength": 0,
        "adjust": 7, "face": {"sticker": "cat_ears"}})");
    EXPECT_EQ(named.look, QString("noir"));
    EXPECT_EQ(named.frame, QString("film"));
    // A written 0 is kept; the default of 1 applies only when the key is absent.
    EXPECT_EQ(named.strength, 0);
    EXPECT_TRUE(named.adjust.isNone()) << "an adjustment that is not an object is none";
    EXPECT_EQ(named.face.sticker, QString("cat_ears"));
}

// An item ends up as either a sticker or a text. A listed sticker is taken first, otherwise a
// non-empty text, and an entry with neither is left out without disturbing the others.
TEST(FilterEditsJson, ItemsKeepOnlyDrawableObjectsWithAListedStickerWinning) {
    struct Case {
        const char* what;
        const char* items;
        // What should remain, as sticker and text for each surviving item in order.
        std::vector<std::pair<std::optional<QString>, std::optional<QString>>> read;
    };
    const Case cases[] = {
        {"listed sticker drops the text",
         R"([{"sticker": "star", "text": "hi"}])",
         {{QString("star"), std::nullopt}}},
        {"unlisted sticker with text is a text",
         R"([{"sticker": "unicorn", "text": " hi "}])",
         {{std::nullopt, QString(" hi ")}}},
        {"unlisted sticker alone is dropped", R"([{"sticker": "unicorn"}])", {}},
        {"empty text alone is dropped", R"([{"text": ""}])", {}},
        {"other kinds are skipped",
         R"([3, "heart", {"text": "ok"}, null])",
         {{std::nullopt, QString("ok")}}},
        {"order kept",
         R"([{"sticker": "sun"}, {"text": "a"}, {"sticker": "bolt"}])",
         {{QString("sun"), std::nullopt},
          {std::nullopt, QString("a")},
          {QString("bolt"), std::nullopt}}},
        {"null items", "null", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FilterEdits e = editsFrom((std::string(R"({"items": )") + c.items + "}").c_str());
        // Stops the case on a wrong count, since the loop indexes both lists by the same number.
        ASSERT_EQ(e.items.size(), c.read.size());
        for (size_t i = 0; i < e.items.size(); ++i) {
            EXPECT_EQ(e.items[i].sticker, c.read[i].first);
            EXPECT_EQ(e.items[i].text, c.read[i].second);
        }
    }
}

TEST(FilterEditsJson, ItemNumbersDefaultAndClamp) {
    const FilterEdits e = editsFrom(R"({"items": [{"text": "a", "size": 0},
        {"sticker": "heart", "x": -1, "y": 3, "size": 9, "rotation": 12.5, "color": 7},
        {"text": "b", "x": null}]})");
    ASSERT_EQ(e.items.size(), 3u);
    // A size of 0 would leave nothing to see or grab, so it is raised to 0.02; the 9 further down
    // is cut to 2.
    EXPECT_EQ(e.items[0].size, 0.02);
    EXPECT_EQ(e.items[0].color, 0xFFFFFFFF);
    EXPECT_EQ(e.items[1].x, 0);
    EXPECT_EQ(e.items[1].y, 1);
    EXPECT_EQ(e.items[1].size, 2);
    EXPECT_EQ(e.items[1].rotation, 12.5) << "rotation is not limited";
    EXPECT_EQ(e.items[1].color, 7);
    // A null reads like a missing key, so x gets the same middle default as the absent y.
    EXPECT_EQ(e.items[2].x, 0.5);
    EXPECT_EQ(e.items[2].y, 0.5);
    EXPECT_EQ(e.items[2].size, 0.25);
}

// Colours are stored as 64-bit integers but may arrive as any JSON number. Converting a double
// beyond that range is undefined in C++, so the reader has to stop at the limits, and fractions
// are cut toward zero.
TEST(FilterEditsJson, HugeColoursSaturateInsteadOfOverflowing) {
    struct Case {
        const char* color;
        int64_t stored;
        // The low 32 bits of the stored number. Both -1 and the largest value have them all set
        // and paint opaque white; the smallest value has them all clear.
        uint32_t painted;
    };
    const Case cases[] = {
        {"4294967295.9", 4294967295, 0xFFFFFFFF},
        {"-1.5", -1, 0xFFFFFFFF},
        {"1e30", std::numeric_limits<int64_t>::max(), 0xFFFFFFFF},
        {"-1e30", std::numeric_limits<int64_t>::min(), 0x00000000},
        {"18446744073709551615", std::numeric_limits<int64_t>::max(), 0xFFFFFFFF},
        {"4278190335", 4278190335, 0xFF0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        const FilterEdits e = editsFrom(
            (std::string(R"({"items": [{"text": "x", "color": )") + c.color + "}]}").c_str());
        ASSERT_EQ(e.items.size(), 1u);
        EXPECT_EQ(e.items[0].color, c.stored);
        EXPECT_EQ(e.items[0].argb(), c.painted);
    }
}

// Marks the strict side of reading: an adjust that is no object counts as none, but a wrong kind
// inside one throws. The same goes for items, where a number in the list is skipped but a number
// as an item's sticker is not.
TEST(FilterEditsJson, AWrongKindFailsTheWholeReading) {
    const char* cases[] = {
        R"({"strength": "full"})",
        R"({"smooth": true})",
        R"({"adjust": {"light": "x"}})",
        R"({"face": {"eyes": []}})",
        R"({"items": {"text": "a"}})",
        R"({"items": [{"sticker": 4}]})",
        R"({"items": [{"text": ["a"]}]})",
        R"({"items": [{"text": "a", "color": "red"}]})",
        R"({"items": [{"text": "a", "rotation": {}}]})",
    };
    for (const char* c : cases)
        EXPECT_THROW(editsFrom(c), JsonFormatError) << c;
    // Integers stand in for reals.
    EXPECT_EQ(editsFrom(R"({"strength": 0})").strength, 0);
}

TEST(FilterEditsJson, WritesKeysInOrderWithRealsAndLeavesOutEmptyFaceEffects) {
    FilterEdits e;
    e.look = QStringLiteral("warm");
    e.strength = 1;
    e.adjust = {0.5, 0, -0.25};
    e.frame = QStringLiteral("glow");
    // The values follow the order of the fields: sticker, text, colour, x, y, size, rotation. One
    // of the first two is left empty, and its key is then missing from the output.
    e.items.push_back({QStringLiteral("heart"), std::nullopt, 0xFFFFFFFF, 0.25, 0.75, 0.3, 1});
    e.items.push_back({std::nullopt, QStringLiteral("hé"), 0xFF112233, 0.5, 0.5, 0.1, 0});
    // Compared as text because key order and number form matter here: reals keep their ".0" even
    // when whole, while colours are plain integers, 0xFF112233 being 4279312947.
    EXPECT_EQ(e.toJson().dump(),
              R"({"look":"warm","strength":1.0,"adjust":{"light":0.5,"contrast":0.0,)"
              R"("warmth":-0.25},"smooth":0.0,"frame":"glow","items":[{"sticker":"heart",)"
              R"("color":4294967295,"x":0.25,"y":0.75,"size":0.3,"rotation":1.0},{"text":"hé",)"
              R"("color":4279312947,"x":0.5,"y":0.5,"size":0.1,"rotation":0.0}]})");
    const FilterEdits back = FilterEdits::fromJson(Json::parse(e.toJson().dump()));
    // Reading the output and writing it again gives the same JSON, so saving and loading
    // repeatedly does not drift.
    EXPECT_EQ(back.toJson(), e.toJson());
    EXPECT_TRUE(back.face.isEmpty());

    e.face = {QStringLiteral("shades"), 0.5, 0};
    const Json withFace = e.toJson();
    ASSERT_TRUE(withFace.contains("face"));
    EXPECT_EQ(withFace["face"].dump(), R"({"sticker":"shades","eyes":0.5,"slim":0.0})");
    EXPECT_EQ(FilterEdits::fromJson(withFace).toJson(), withFace);
}

TEST(FilterEditsRules, WhatCountsAsAChangeAndAsEmpty) {
    struct Case {
        const char* what;
        FilterEdits edits;
        bool colour;
        bool empty;
    };
    // A look at strength 0 leaves the picture as it is, so it has to count as empty although a
    // name is set.
    FilterEdits lookAtZero;
    lookAtZero.look = QStringLiteral("mono");
    lookAtZero.strength = 0;
    FilterEdits smoothOnly;
    smoothOnly.smooth = 0.3;
    FilterEdits frameOnly;
    frameOnly.frame = QStringLiteral("border");
    FilterEdits faceOnly;
    faceOnly.face.sticker = QStringLiteral("glasses");
    FilterEdits warmthOnly;
    warmthOnly.adjust.warmth = -0.1;
    // The two answers are separate: a frame or a face sticker leaves the colours alone, yet the
    // edits are not empty.
    const Case cases[] = {
        {"nothing", {}, false, true},
        {"look at strength 0", lookAtZero, false, true},
        {"smoothing only", smoothOnly, true, false},
        {"frame only", frameOnly, false, false},
        {"face sticker only", faceOnly, false, false},
        {"warmth only", warmthOnly, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.edits.changesColour(), c.colour) << c.what;
        EXPECT_EQ(c.edits.isEmpty(), c.empty) << c.what;
    }
    EXPECT_TRUE(frameOnly.hasOverlay());
    EXPECT_FALSE(faceOnly.hasOverlay()) << "face stickers depend on faces being found";
    EXPECT_TRUE(faceOnly.hasFace());
}

// Takes edits with every field filled through allowedFor, expecting them unchanged for "adult" and
// without smoothing, eyes and slim for the rest.
TEST(FilterEditsRules, BeautyOnlyForAdultsAndTheCopySharesNothing) {
    FilterEdits e;
    e.look = QStringLiteral("lush");
    e.smooth = 0.6;
    e.adjust = {0.1, 0.2, 0.3};
    e.frame = QStringLiteral("film");
    e.items.push_back({std::nullopt, QStringLiteral("hi"), 0xFF000000, 0.4, 0.6, 0.1, 0});
    e.face = {QStringLiteral("party_hat"), 0.8, 0.4};

    const FilterEdits adult = e.allowedFor(QStringLiteral("adult"));
    EXPECT_EQ(adult.toJson(), e.toJson());

    // The last band differs from the allowed one only in its capital letter, so the comparison
    // must be exact.
    for (const std::optional<QString>& band :
         {std::optional<QString>(QStringLiteral("teen")), std::optional<QString>(),
          std::optional<QString>(QStringLiteral("Adult"))}) {
        FilterEdits young = e.allowedFor(band);
        EXPECT_EQ(young.smooth, 0);
        EXPECT_EQ(young.face.eyes, 0);
        EXPECT_EQ(young.face.slim, 0);
        EXPECT_EQ(young.face.sticker, QString("party_hat"));
        EXPECT_EQ(young.look, e.look);
        EXPECT_EQ(young.adjust.contrast, 0.2);
        EXPECT_EQ(young.frame, e.frame);
        ASSERT_EQ(young.items.size(), 1u);
        // Writes into the copy's item and then looks at the source: a shared list would show the
        // change there too.
        young.items[0].text = QStringLiteral("changed");
        young.items[0].x = 0.9;
        EXPECT_EQ(e.items[0].text, QString("hi"));
        EXPECT_EQ(e.items[0].x, 0.4);
    }
    EXPECT_TRUE(beautyAllowed(QStringLiteral("adult")));
    EXPECT_FALSE(beautyAllowed(std::nullopt));
}

TEST(FilterEditsRules, CopyWithKeepsAbsentFieldsAndNoStickerWins) {
    const FaceEffects face{QStringLiteral("shades"), 0.3, 0.4};
    // The flag for no sticker beats the name passed along with it, because an absent name already
    // means to keep the old one and could not clear it.
    const FaceEffects none = face.copyWith(QStringLiteral("glasses"), true);
    EXPECT_FALSE(none.sticker);
    EXPECT_EQ(none.eyes, 0.3);
    const FaceEffects swapped = face.copyWith(QStringLiteral("glasses"), false, std::nullopt, 0.9);
    EXPECT_EQ(swapped.sticker, QString("glasses"));
    EXPECT_EQ(swapped.eyes, 0.3);
    EXPECT_EQ(swapped.slim, 0.9);
    EXPECT_EQ(face.copyWith(std::nullopt).sticker, QString("shades"));
    // Only contrast is given, and 5 passes through unchanged, so limiting the value is up to the
    // caller.
    const ColorAdjust adjust = ColorAdjust{0.1, 0.2, 0.3}.copyWith(std::nullopt, 5);
    EXPECT_EQ(adjust.light, 0.1);
    EXPECT_EQ(adjust.contrast, 5) << "copyWith does not clamp";
    EXPECT_EQ(adjust.warmth, 0.3);
}

TEST(FilterEditsRules, FaceEffectsFollowTheHarnessFlag) {
    {
        // The inner block ends this override before the next one begins, so the two settings of
        // the same variable do not overlap.
        kit::ScopedEnv off("VARNOK_TEST_HARNESS", kit::unset);
        EXPECT_FALSE(faceEffectsHere());
    }
    kit::ScopedEnv on("VARNOK_TEST_HARNESS", "");
    EXPECT_TRUE(faceEffectsHere());
}

// The choosers address entries by position, with 0 for none, so a new name in the middle would
// shift the chips after it.
TEST(FilterNamesLists, HoldTheNamesInChooserOrder) {
    EXPECT_EQ(FilterNames::looks().size(), 12);
    EXPECT_EQ(FilterNames::looks().first(), QString("warm"));
    EXPECT_EQ(FilterNames::looks().last(), QString("lush"));
    EXPECT_EQ(FilterNames::frames(),
              QStringList({"border", "film", "rounded", "confetti", "glow"}));
    EXPECT_EQ(FilterNames::stickers().size(), 10);
    EXPECT_EQ(FilterNames::faceStickers().size(), 6);
}

} // namespace
