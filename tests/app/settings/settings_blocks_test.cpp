/*
 * Checks the small parts the settings pages are built from: the badge text, the icon glyph and the
 * model behind the searchable switch. The two functions are checked from tables of inputs and
 * results. The switch runs against a fake Discover service whose answers can be held back, so a
 * test sees the row before, during and after a call.
 */
#include "fake_settings_discover.h"
#include "idle.h"
#include "kit/await.h"
#include "settings/settings_blocks.h"

#include <gtest/gtest.h>

TEST(SettingsBlocks, BadgeCountReadsEmptyDigitsOrCapped) {
    // The rows sit on the edges: 0 and below give no badge, 99 is the last number shown and 100
    // the first that is capped.
    const std::pair<int, const char*> rows[] = {{-1, ""},   {0, ""},      {1, "1"},
                                                {99, "99"}, {100, "99+"}, {1000, "99+"}};
    for (const auto& [count, text] : rows)
        EXPECT_EQ(badgeCount(count), QString::fromUtf8(text)) << count;
}

TEST(SettingsBlocks, IconGlyphMirrorsOnlyDirectionalIconsAndIsEmptyWithoutTheFont) {
    struct Row {
        const char* name;
        bool rtl;
        bool font;
        const char* glyph;
    } rows[] = {
        {"chevron_right", false, true, "chevron_right"},
        {"chevron_right", true, true, "chevron_left"},
        {"arrow_back", true, true, "arrow_forward"},
        {"lock", true, true, "lock"},
        {"chevron_right", false, false, ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(settingsIconGlyph(r.name, r.rtl, r.font), QString::fromUtf8(r.glyph))
            << r.name << " rtl " << r.rtl << " font " << r.font;
}

namespace {

// The tile takes the fake's address as it is made, so api stays declared first; it is then
// destroyed last.
struct TileRun {
    FakeSettingsDiscover api;
    SearchableTileModel tile{&api, nullptr};
};

// Returns nothing because ASSERT_TRUE can only leave a void function.
void settle(SearchableTileModel& tile, FakeSettingsDiscover& api) {
    api.hold = false;
    ASSERT_TRUE(kit::eventually([&] { return tile.loaded(); }));
}

} // namespace

TEST(SearchableTile, IsOnAndDisabledUntilTheRecordLoadsThenFollowsIt) {
    struct Row {
        bool hasProfile;
        bool searchable;
        bool enabled;
        const char* hint;
    } rows[] = {
        {true, false, true, "Off: people can still see your reels, but can't find you by name."},
        {true, true, true, "Off: people can still see your reels, but can't find you by name."},
        {false, false, false, "You don't have a public profile."},
    };
    for (const auto& r : rows) {
        TileRun run;
        run.api.hold = true;
        run.api.meAnswer = discoverMe(false, r.hasProfile, r.searchable);
        run.tile.show();
        // Shown again while the first load is still held, when a second call would be easiest to
        // start by mistake.
        run.tile.show();
        EXPECT_TRUE(run.tile.on());
        EXPECT_FALSE(run.tile.enabled());
        EXPECT_EQ(run.tile.hint(),
                  "Off: people can still see your reels, but can't find you by name.");
        settle(run.tile, run.api);
        EXPECT_EQ(run.api.meCalls, 1) << "loaded once however often shown";
        EXPECT_EQ(run.tile.on(), r.searchable);
        EXPECT_EQ(run.tile.enabled(), r.enabled);
        EXPECT_EQ(run.tile.hint(), r.hint);
    }
}

TEST(SearchableTile, AFailedLoadLeavesTheStartingRow) {
    TileRun run;
    run.api.meAnswer.reset();
    run.tile.show();
    // A failed load changes nothing that could be waited for, so the test just gives it time to
    // land.
    idle(30);
    EXPECT_TRUE(run.tile.on());
    EXPECT_FALSE(run.tile.enabled());
    run.tile.toggle(false);
    EXPECT_TRUE(run.api.searchableSent.isEmpty()) << "a disabled switch sends nothing";
}

TEST(SearchableTile, SwitchingShowsAtOnceAndFlipsBackSilentlyOnFailure) {
    for (const bool fails : {false, true}) {
        TileRun run;
        run.api.meAnswer = discoverMe(false, true, true);
        run.tile.show();
        settle(run.tile, run.api);
        run.api.failSearchable = fails;
        // Held again only after the load, so the new position is seen before the service has
        // answered.
        run.api.hold = true;
        run.tile.toggle(false);
        EXPECT_FALSE(run.tile.on()) << "shown at once";
        run.api.hold = false;
        ASSERT_TRUE(kit::eventually([&] { return run.api.searchableDone == 1; }));
        // searchableDone is counted in the fake, so the tile gets a moment to take the answer in.
        idle(5);
        // The switch was turned off: a success leaves it off, and a failure brings it back on, so
        // its position equals fails.
        EXPECT_EQ(run.tile.on(), fails) << "fails " << fails;
        EXPECT_EQ(run.api.searchableSent, QList<bool>{false});
    }
}

TEST(SearchableTile, AnAnswerAfterTheRowWentIsDropped) {
    FakeSettingsDiscover api;
    api.hold = true;
    {
        // The tile is destroyed with its load still held, while the fake outlives it and answers
        // later.
        SearchableTileModel tile(&api, nullptr);
        tile.show();
    }
    api.hold = false;
    // Nothing to observe but the absence of a crash once the answer lands.
    idle();
    EXPECT_EQ(api.meCalls, 1);
}
