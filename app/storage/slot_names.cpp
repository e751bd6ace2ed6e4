/*
 * Builds the names under which one account slot's files and secrets are kept, by joining a fixed
 * stem with the slot id. The ids are joined unchecked; isSlotName() is the test for them.
 */
#include "storage/slot_names.h"

#include <algorithm>

namespace {

const QString kFirstSlot = QStringLiteral("0");

QString secretKey(const char* bare, const QString& slot) {
    const QString name = QString::fromLatin1(bare);
    return slot == kFirstSlot ? name : name + u'.' + slot;
}

// Slot "s2" turns "mls" into "mls-s2".
QString fileName(const char* bare, const QString& slot) {
    const QString name = QString::fromLatin1(bare);
    return slot == kFirstSlot ? name : name + u'-' + slot;
}

} // namespace

QString SlotNames::chatDir(const QString& slot) {
    return fileName("mls", slot);
}

QString SlotNames::session(const QString& slot) {
    return secretKey("quillmoor.session.v1", slot);
}

QString SlotNames::vaultKey(const QString& slot) {
    return secretKey("quillmoor.mls_state_key.v1", slot);
}

QString SlotNames::deviceKey(const QString& slot) {
    return secretKey("tambrisol.device.v1", slot);
}

// Not built with fileName(), because the id goes before the extension: slot "s2" gives
// "push_check-s2.json".
QString SlotNames::pushCheck(const QString& slot) {
    return slot == kFirstSlot ? QStringLiteral("push_check.json")
                              : QStringLiteral("push_check-") + slot + QStringLiteral(".json");
}

QString SlotNames::reelDrafts(const QString& slot) {
    return fileName("reel_drafts", slot);
}

QString SlotNames::backupKey(const QString& slot) {
    return QStringLiteral("varnok.backup_key.v1.") + slot;
}

QString SlotNames::backupState(const QString& slot) {
    return QStringLiteral("varnok.backup_state.v1.") + slot;
}

QString SlotNames::backupWork(const QString& slot) {
    return QStringLiteral("backup_work-") + slot;
}

bool SlotNames::isSlotName(const QString& text) {
    if (text == kFirstSlot)
        return true;
    // A lone "s" is too short. Leading zeros pass, so "s07" and "s7" are two different slots.
    if (text.size() < 2 || text.front() != u's')
        return false;
    // Compared by range because QChar::isDigit() also accepts the digits of other scripts.
    return std::all_of(text.begin() + 1, text.end(),
                       [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; });
}
