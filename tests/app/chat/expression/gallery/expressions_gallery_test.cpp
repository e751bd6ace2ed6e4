#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// The panel's tabs, its remove sheet, the sticker editor and sticker messages come up in a real
// window, light, dark and right to left, with something drawn and without a word from QML.
TEST(ExpressionsGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    const QList<QStringList> states = {
        {"panel-emoji", "light"},
        {"panel-emoji", "dark"},
        {"panel-emoji", "light", "ar"},
        {"panel-gif", "light"},
        {"panel-stickers-empty", "light"},
        {"panel-stickers", "light"},
        {"remove-sheet", "light"},
        {"editor", "light"},
        {"editor", "dark"},
        {"messages", "light"},
        {"keep-sheet", "light"},
    };
    kit::expectGalleryStatesShow(qEnvironmentVariable("EXPRESSIONS_GALLERY"), states);
}

TEST(ExpressionsGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("EXPRESSIONS_GALLERY"));
}
