/*
 * Checks the pure helpers behind the group call screen: error wording, call name, clock, initials,
 * tile order and grid size. Each test feeds plain values to a free function and compares the
 * result, so no window, network or running call is involved. The text tests share one English
 * string table, while the tile and grid tests need none. Several tests walk a table of cases and
 * print the failing input, since EXPECT lets the loop carry on after a mismatch.
 */
#include "calls/group/group_call_manager.h"
#include "calls/screens/group_call_view.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/l10n_locale.h"

#include <gtest/gtest.h>

namespace {

// The lookup runs on the first call and its result stays in a static, so later tests reuse the
// same table. The locale is fixed to English because the expected strings are spelled out here.
const CallsL10n& groupViewTexts() {
    static const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    return *texts;
}

// The last case is a made-up code: it must give the same general sentence as busy or not_ready, so
// an unrecognised code still yields readable text.
TEST(GroupCallTextsTest, RefusalCodesReadAsTheirWordsAndTheRestCannotJoin) {
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"video_full", "Video is full — you can join with audio"},
        {"full", "This call is full: 32 people are in it."},
        {"group_calls_off", "Group calls aren't available right now."},
        {"admins_only", "Only admins can start calls in this group."},
        {"calls_off", "Calls aren't allowed in this chat."},
        {"not_member", "You're no longer in this group."},
        {"retry_later", "Too many calls just now. Try again in a while."},
        {"busy", "Couldn't join the call."},
        {"not_ready", "Couldn't join the call."},
        {"unavailable", "Couldn't join the call."},
        {"not_running", "Couldn't join the call."},
        {"anything", "Couldn't join the call."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groupCallErrorText(groupViewTexts(), c.code), QString::fromUtf8(c.text))
            << c.code;
}

// Surrounding spaces are trimmed before the emptiness check, so a title of spaces alone falls back
// just as a missing one does.
TEST(GroupCallTextsTest, AGroupWithoutATitleIsCalledGroup) {
    EXPECT_EQ(groupCallName(QString("  Climbing club "), groupViewTexts()), "Climbing club");
    EXPECT_EQ(groupCallName(std::nullopt, groupViewTexts()), "Group");
    EXPECT_EQ(groupCallName(QString("   "), groupViewTexts()), "Group");
}

TEST(GroupCallTextsTest, TheClockGainsAnHourPartFromOneHourOn) {
    const Time start{1'800'000'000LL * 1'000'000, true};
    GroupCallSession call;
    // No connectedAt is set yet, so the clock shows zero whatever the current time.
    EXPECT_EQ(groupCallClock(call, start), "00:00");
    call.connectedAt = start;
    EXPECT_EQ(groupCallClock(call, start + std::chrono::seconds(5)), "00:05");
    EXPECT_EQ(groupCallClock(call, start + std::chrono::seconds(59 * 60 + 59)), "59:59");
    // 3723 seconds is 3600 + 2 * 60 + 3; the hour has no leading zero, unlike the minutes after
    // it.
    EXPECT_EQ(groupCallClock(call, start + std::chrono::seconds(3723)), "1:02:03");
}

// A single word gives one initial, not the same letter twice, and a leading @ is skipped. The last
// two cases start with a character made of several code points, which must not be cut apart.
TEST(GroupCallTextsTest, InitialsTakeWholeCharactersOfTheFirstAndLastWord) {
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        {"@bob", "B"},
        {"Anna Maria Berg", "AB"},
        {"", "?"},
        {"   ", "?"},
        {"@", "?"},
        {QString::fromUtf8("\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA Sven"),
         QString::fromUtf8("\xF0\x9F\x87\xB8\xF0\x9F\x87\xAAS")},
        {QString::fromUtf8("e\xCC\x81lise martin"), QString::fromUtf8("E\xCC\x81M")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callInitials(c.name), c.initials) << c.name.toStdString();
}

TEST(GroupCallTilesTest, TheFirstSixteenCamerasComeFirstAndTheRestFollowWithInitials) {
    // Twenty people: me with the camera on, then 19 peers of whom 17 have it on (p2 and p9 not).
    GroupTile own;
    own.id = "me:d";
    own.name = "You";
    own.camera = true;
    QList<GroupPeer> peers;
    for (int i = 0; i < 19; ++i) {
        GroupPeer p;
        p.identity = QString("p%1:d").arg(i);
        // With p2 and p9 off, 17 peers plus the own tile make 18 cameras, two more than get video.
        p.camera = i != 2 && i != 9;
        peers << p;
    }
    const QList<GroupTile> tiles =
        groupTiles(own, peers, [](const QString& account) { return account.toUpper(); });
    // ASSERT rather than EXPECT, because the checks below index up to tiles[18].
    ASSERT_EQ(tiles.size(), 20);
    QStringList order;
    int withVideo = 0;
    for (const GroupTile& t : tiles) {
        order << t.id.section(':', 0, 0);
        withVideo += t.video ? 1 : 0;
    }
    // The own tile uses one of the sixteen places, so p16 is the last peer with video. The rest
    // keep their incoming order, whether the camera is off (p2, p9) or merely over the limit (p17,
    // p18).
    EXPECT_EQ(order,
              (QStringList{"me",  "p0",  "p1",  "p3",  "p4",  "p5",  "p6", "p7", "p8",  "p10",
                           "p11", "p12", "p13", "p14", "p15", "p16", "p2", "p9", "p17", "p18"}));
    EXPECT_EQ(withVideo, 16);
    EXPECT_TRUE(tiles[0].mirror);
    EXPECT_FALSE(tiles[1].mirror);
    // The name callback receives only the part before the colon; the full identity would have
    // given P0:D.
    EXPECT_EQ(tiles[1].name, "P0");
    EXPECT_TRUE(tiles[18].camera) << "a camera beyond the sixteenth";
    EXPECT_FALSE(tiles[18].video);
}

// Cell width is the area width divided by the columns, and cell height is the row's share held
// between 0.75 and 1.6 times that width. In the last case 200 / 2 gives 100, raised to 0.75 * 500
// = 375, so the two rows together are taller than the area.
TEST(GroupCallGridTest, ColumnsRowsAndClampedCells) {
    const struct {
        int tiles;
        QSizeF area;
        GridGeometry grid;
    } cases[] = {
        {1, {300, 400}, {1, 1, {300, 400}}},
        {4, {600, 600}, {2, 2, {300, 300}}},
        {5, {900, 600}, {3, 2, {300, 300}}},
        {9, {900, 900}, {3, 3, {300, 300}}},
        {10, {800, 600}, {4, 3, {200, 200}}},
        {1, {300, 2000}, {1, 1, {300, 480}}}, // tall: at most 1.6 w
        {4, {1000, 200}, {2, 2, {500, 375}}}, // wide: at least 0.75 w
    };
    for (const auto& c : cases)
        EXPECT_EQ(gridGeometry(c.tiles, c.area), c.grid)
            << c.tiles << " in " << c.area.width() << "x" << c.area.height();
}

} // namespace
