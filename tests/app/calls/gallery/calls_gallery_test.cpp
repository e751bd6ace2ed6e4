/*
 * Starts the gallery program named by the CALLS_GALLERY environment variable and leaves the
 * watching and judging to the shared kit helpers. One test collects argument lists and passes them
 * on together, and the other checks that a state outside the list is turned down.
 */
#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every call screen, bar and calls tab state comes up in a 1280 x 720 window, with something
// drawn and without a word from QML; some also dark and right to left.
TEST(CallsGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    // Repeats the gallery's own list by hand, so a state added there is tested only once it is
    // added here too.
    for (const char* state : {"call-incoming",
                              "call-calling",
                              "call-active-video",
                              "call-sharing",
                              "call-reconnecting",
                              "call-ended",
                              "call-more",
                              "call-audio",
                              "group-ringing",
                              "group-grid-4",
                              "group-grid-20",
                              "group-people",
                              "group-failed",
                              "bar-call",
                              "bar-group",
                              "bar-ended",
                              "calls-tab",
                              "calls-tab-empty",
                              "calls-tab-missed-empty",
                              "new-call-sheet",
                              "clear-dialog"})
        states.push_back({state, "light"});
    // One screen of each large kind gets two more runs, in dark and in Arabic for right to left,
    // which makes 21 + 3 * 2 = 27 in all.
    for (const char* state : {"call-active-video", "group-grid-20", "calls-tab"}) {
        states.push_back({state, "dark"});
        states.push_back({state, "light", "ar"});
    }
    kit::expectGalleryStatesShow(qEnvironmentVariable("CALLS_GALLERY"), states);
}

TEST(CallsGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("CALLS_GALLERY"));
}
