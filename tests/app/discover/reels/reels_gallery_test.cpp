#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every reels state comes up in a real window with something drawn and without a word from QML,
// and the reels tab (also playing a clip of the local server), a reel page, the sheets, the
// library and the activity also dark and in Arabic.
TEST(ReelsGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    for (const char* state : {"video",           "paused",         "photos",
                              "veiled",          "mine",           "tab",
                              "search",          "search-results", "search-under16",
                              "screen",          "share",          "share-no-chats",
                              "share-saved",     "more",           "more-mine",
                              "library",         "activity",       "activity-empty",
                              "activity-failed", "playing"})
        states.append(QStringList{QString::fromLatin1(state)});
    for (const char* state : {"tab", "playing", "video", "share", "more", "library", "activity"}) {
        states.append(QStringList{QString::fromLatin1(state), "dark"});
        states.append(QStringList{QString::fromLatin1(state), "ar"});
    }
    kit::expectGalleryStatesShow(qEnvironmentVariable("REELS_GALLERY"), states);
}

TEST(ReelsGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("REELS_GALLERY"));
}
