#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// The creator pages, the schedule tile and the pickers come up in a 1280 x 720 window, light,
// dark and right to left, with something drawn and without a word from QML.
TEST(CreatorGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    const QList<QStringList> states = {
        {"hub", "light"},
        {"hub", "dark"},
        {"hub", "light", "ar"},
        {"hub-loading", "light"},
        {"hub-failed", "light"},
        {"analytics", "light"},
        {"analytics", "dark"},
        {"analytics", "light", "ar"},
        {"analytics-empty", "light"},
        {"analytics-loading", "light"},
        {"reel-analytics", "light"},
        {"scheduled", "light"},
        {"tile", "light"},
        {"date-picker", "light"},
        {"time-picker", "light"},
        {"moderators-full", "light"},
        {"moderators-open", "light"},
        {"moderating", "light"},
        {"queue-held", "light"},
        {"queue-visible", "light"},
        {"queue-empty", "light"},
        {"confirm", "light"},
        {"moderators-full", "light", "ar"},
        {"queue-held", "light", "ar"},
    };
    kit::expectGalleryStatesShow(qEnvironmentVariable("CREATOR_GALLERY"), states);
}

TEST(CreatorGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("CREATOR_GALLERY"));
}
