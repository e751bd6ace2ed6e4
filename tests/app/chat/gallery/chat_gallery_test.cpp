#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// The list (alone and under the window's snack bar), the conversations and one conversation's
// sheets, dialogs and gestures come up in a 1280 x 720
// window, light, dark and right to left, with something drawn and without a word from QML.
TEST(ChatGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    const QList<QStringList> states = {
        {"list", "light"},           {"list", "dark"},
        {"list", "light", "ar"},     {"snack", "light"},
        {"snack", "dark"},           {"conversation", "light"},
        {"conversation", "dark"},    {"conversation", "light", "ar"},
        {"actions", "light"},        {"actions", "dark"},
        {"actions", "light", "ar"},  {"delete", "light"},
        {"forward", "light"},        {"report", "light"},
        {"request", "light"},        {"timer", "light"},
        {"swipe", "light"},          {"emoji", "light"},
        {"protected", "light"},      {"attachments", "light"},
        {"attachments", "dark"},     {"attachments", "light", "ar"},
        {"recording", "light"},      {"sending", "light"},
        {"note-ready", "light"},     {"note-recorded", "light"},
        {"protected-file", "light"},
    };
    kit::expectGalleryStatesShow(qEnvironmentVariable("CHAT_GALLERY"), states);
}

TEST(ChatGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("CHAT_GALLERY"));
}
