/*
 * Follows FilterEdits through videoEffectsFor into a VideoEffects record and then through
 * toChannel into the map of named entries. The work is asynchronous, so kit::await runs each task
 * to its end before anything is checked. Edits that change nothing give no record, and otherwise
 * the map names only the parts in use. Looks has a loader shared by the whole process, which the
 * fixture puts back after each test.
 */
#include "filters/filter_edits.h"
#include "filters/looks.h"
#include "filters/video_effects.h"
#include "kit/await.h"
#include "kit/look_loaders.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QImage>
#include <QPromise>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

QStringList videoMapKeys(const ChannelMap& map) {
    QStringList keys;
    for (const auto& [key, value] : map)
        keys.append(key);
    return keys;
}

TEST(VideoOverlayCanvas, SevenHundredTwentyOnTheShortSideAndHostileAspectsAsPortrait) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double aspect;
        QSize size;
    };
    // The short side is 720 and the long side follows: 720 / 0.5625 = 1280, or 720 × 16 / 9 =
    // 1280. Ratios from 1/16 to 16 are taken as they are, both ends included. Zero, negative,
    // infinite, NaN or more extreme ones fall back to 720 × 1280.
    const Case cases[] = {
        {0.5625, {720, 1280}},
        {16.0 / 9, {1280, 720}},
        {1, {720, 720}},
        {0.75, {720, 960}},
        {0, {720, 1280}},
        {-1, {720, 1280}},
        {nan, {720, 1280}},
        {inf, {720, 1280}},
        {16, {11520, 720}},
        {1.0 / 16, {720, 11520}},
        {16.01, {720, 1280}},
        {1.0 / 16.01, {720, 1280}},
        {47000, {720, 1280}},
        // Halves round away from zero: 720 × 1.0006944… is 720.5.
        {720.5 / 720, {721, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        EXPECT_EQ(videoOverlaySize(c.aspect), c.size);
    }
}

class VideoEffectsOfEdits : public ::testing::Test {
protected:
    // A loader set by one test would otherwise still serve the next one.
    void TearDown() override { Looks::resetLoader(); }
};

TEST_F(VideoEffectsOfEdits, EachEditPartBecomesItsOwnEntry) {
    EXPECT_FALSE(kit::await(videoEffectsFor(FilterEdits{}, 1)));

    FilterEdits halfWarm;
    halfWarm.look = QStringLiteral("warm");
    halfWarm.strength = 0.5;
    const std::optional<VideoEffects> warm = kit::await(videoEffectsFor(halfWarm, 1));
    ASSERT_TRUE(warm && warm->lut);
    QFuture<Lut> loading = Looks::lut(QStringLiteral("warm"));
    // The small coroutine turns the QFuture into a task that kit::await can run. It takes the
    // future by value, so its frame owns a copy while it is suspended.
    const Lut full =
        kit::await([](QFuture<Lut> f) -> QCoro::Task<Lut> { co_return co_await f; }(loading));
    // The strength is already mixed into the table that is sent, and the map holds no separate
    // strength entry.
    EXPECT_EQ(warm->lut->data(), full.blended(0.5).data());
    const ChannelMap warmMap = warm->toChannel();
    EXPECT_EQ(videoMapKeys(warmMap), QStringList{"lut"});
    const ChannelMap* table = warmMap.find("lut")->get<ChannelMap>();
    EXPECT_EQ(*table->find("size"), ChannelValue(17));
    // 17 levels per channel make 17 × 17 × 17 = 4913 entries, and 19652 bytes are four for each.
    EXPECT_EQ(table->find("data")->get<QByteArray>()->size(), 19652);

    FilterEdits smoothNoLook;
    smoothNoLook.look = QStringLiteral("warm");
    smoothNoLook.strength = 0;
    smoothNoLook.smooth = 0.4;
    const std::optional<VideoEffects> smooth = kit::await(videoEffectsFor(smoothNoLook, 1));
    ASSERT_TRUE(smooth);
    EXPECT_FALSE(smooth->lut) << "a look at strength 0 sends no table";
    EXPECT_EQ(videoMapKeys(smooth->toChannel()), QStringList{"smooth"});
    EXPECT_EQ(*smooth->toChannel().find("smooth"), ChannelValue(0.4));

    FilterEdits lit;
    lit.adjust.light = 0.3;
    const std::optional<VideoEffects> light = kit::await(videoEffectsFor(lit, 1));
    ASSERT_TRUE(light && light->matrix);
    EXPECT_EQ(*light->matrix, lit.adjust.matrix());
    EXPECT_EQ(videoMapKeys(light->toChannel()), QStringList{"matrix"}) << "smoothing 0 stays out";

    FilterEdits framed;
    framed.frame = QStringLiteral("film");
    const std::optional<VideoEffects> film = kit::await(videoEffectsFor(framed, 0.5625));
    ASSERT_TRUE(film && film->overlay);
    EXPECT_EQ(videoMapKeys(film->toChannel()), QStringList{"overlay"});
    // The overlay travels as PNG bytes, so it is decoded to prove its size for the aspect 0.5625.
    EXPECT_EQ(QImage::fromData(*film->overlay, "PNG").size(), QSize(720, 1280));
}

TEST_F(VideoEffectsOfEdits, AFaceStickerAloneSendsNoOverlayButTheFaceMap) {
    FilterEdits edits;
    edits.face.sticker = QStringLiteral("glasses");
    const std::optional<VideoEffects> effects = kit::await(videoEffectsFor(edits, 1));
    ASSERT_TRUE(effects);
    EXPECT_FALSE(effects->overlay);
    const ChannelMap map = effects->toChannel();
    EXPECT_EQ(videoMapKeys(map), QStringList{"face"});
    const ChannelMap* face = map.find("face")->get<ChannelMap>();
    // The lists compare in order, so the sequence of the keys counts too. The warp amounts are
    // sent even when they are 0.
    EXPECT_EQ(videoMapKeys(*face), QStringList({"eyes", "slim", "sticker"}));
    EXPECT_EQ(*face->find("eyes"), ChannelValue(0.0));
    EXPECT_EQ(videoMapKeys(*face->find("sticker")->get<ChannelMap>()),
              QStringList({"png", "dx", "dy", "width"}));
}

TEST_F(VideoEffectsOfEdits, ALookThatCannotLoadFailsTheWholeRecord) {
    // The failure has to come out of the awaited task as an exception; a record without its table
    // would look like a valid edit.
    Looks::setLoader(kit::brokenLookLoader());
    FilterEdits edits;
    edits.look = QStringLiteral("warm");
    EXPECT_ANY_THROW(kit::await(videoEffectsFor(edits, 1)));
}

} // namespace
