#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// The backup page, the key setup page and the restore page come up in a real window in every
// state with something drawn and without a word from QML; the backup page on, the code view and
// the restore choice also dark and in Arabic.
TEST(BackupGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    for (const char* state :
         {"page-off",         "page-phone-only",  "page-on",         "page-running",
          "page-too-large",   "page-on-not-here", "page-off-dialog", "page-deriving",
          "key-too-short",    "key-weak",         "key-mismatch",    "key-code",
          "key-code-ticked",  "restore-copy",     "restore-none",    "restore-fetching",
          "restore-typo",     "restore-wait",     "restore-working", "restore-done-0",
          "restore-done-1000"})
        states << QStringList{state};
    for (const char* state : {"page-on", "key-code", "restore-copy"}) {
        states << QStringList{state, "en", "dark"};
        states << QStringList{state, "ar"};
    }
    kit::expectGalleryStatesShow(qEnvironmentVariable("BACKUP_GALLERY"), states);
}

TEST(BackupGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("BACKUP_GALLERY"));
}
