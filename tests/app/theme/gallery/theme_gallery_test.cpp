#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every control of the style and each of its popups come up in a real window, light and dark,
// with something drawn and without a word from QML.
TEST(ThemeGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    for (const char* shown : {"controls", "dialog", "menu", "sheet", "combo"})
        for (const char* theme : {"light", "dark"})
            states.append(QStringList{shown, theme});
    kit::expectGalleryStatesShow(qEnvironmentVariable("THEME_GALLERY"), states);
}

TEST(ThemeGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("THEME_GALLERY"));
}
