/*
 * Pins the exact storage name each listed SlotNames function returns for slots "0" and "s2", and
 * the slot strings that isSlotName accepts or refuses.
 */
#include "storage/slot_names.h"

#include <gtest/gtest.h>

namespace {

TEST(SlotNamesTest, FirstSlotKeepsBareNamesExceptBackupNames) {
    struct Case {
        QString (*member)(const QString&);
        const char* slot0;
        const char* slotS2;
    };
    // The suffix goes before a file extension, as in push_check-s2.json, and the three backup
    // names carry a 0 in the first slot.
    const Case cases[] = {
        {&SlotNames::chatDir, "mls", "mls-s2"},
        {&SlotNames::session, "quillmoor.session.v1", "quillmoor.session.v1.s2"},
        {&SlotNames::vaultKey, "quillmoor.mls_state_key.v1", "quillmoor.mls_state_key.v1.s2"},
        {&SlotNames::deviceKey, "tambrisol.device.v1", "tambrisol.device.v1.s2"},
        {&SlotNames::pushCheck, "push_check.json", "push_check-s2.json"},
        {&SlotNames::reelDrafts, "reel_drafts", "reel_drafts-s2"},
        {&SlotNames::backupKey, "varnok.backup_key.v1.0", "varnok.backup_key.v1.s2"},
        {&SlotNames::backupState, "varnok.backup_state.v1.0", "varnok.backup_state.v1.s2"},
        {&SlotNames::backupWork, "backup_work-0", "backup_work-s2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.member("0"), c.slot0);
        EXPECT_EQ(c.member("s2"), c.slotS2);
    }
}

TEST(SlotNamesTest, IsSlotNameAcceptsOnlyZeroAndLowerSWithDigits) {
    for (const char* yes : {"0", "s1", "s2", "s10", "s123"})
        EXPECT_TRUE(SlotNames::isSlotName(yes)) << yes;
    // The Arabic-Indic digit one and the trailing newline catch a pattern that takes Unicode
    // digits or whose end anchor tolerates a newline.
    for (const char* no : {"", "1", "s", "S1", "s1a", "0 ", " 0", "00", "s-1", "s\u0661", "s1\n"})
        EXPECT_FALSE(SlotNames::isSlotName(QString::fromUtf8(no))) << no;
}

} // namespace
