#pragma once

#include <QString>

// Every per-account name on this device. Slot "0" keeps the bare names; other slots append
// "." + id (secret-store keys) or "-" + id (files and folders). The backup names carry the id
// for every slot.
struct SlotNames {
    static QString chatDir(const QString& slot);
    static QString session(const QString& slot);
    static QString vaultKey(const QString& slot);
    static QString deviceKey(const QString& slot);
    static QString pushCheck(const QString& slot);
    static QString reelDrafts(const QString& slot);
    static QString backupKey(const QString& slot);
    static QString backupState(const QString& slot);
    static QString backupWork(const QString& slot);

    // "0", or a lower-case "s" followed by one or more ASCII digits.
    static bool isSlotName(const QString& text);
};
