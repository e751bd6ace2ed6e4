#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every comments and ads state comes up in a real window with something drawn and without a word
// from QML, light and dark, and the screens most shaped by direction in Arabic.
TEST(CommentsAdsGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    for (const char* state :
         {"comments",       "comments-owner",  "comments-loading", "comments-failed",
          "comments-empty", "comments-reply",  "comments-error",   "comments-off",
          "blocked",        "blocked-loading", "blocked-failed",   "blocked-full",
          "rules",          "ad-video",        "ad-image",         "ad-paused",
          "search-card",    "ad-menu",         "ad-reasons",       "why-running",
          "why-failed",     "why-answered",    "leave-notice",     "ads-list",
          "ads-empty",      "ads-failed"})
        states.append(QStringList{QString::fromLatin1(state)});
    states.append(QStringList{"comments-owner", "dark"});
    states.append(QStringList{"ad-video", "dark"});
    states.append(QStringList{"ads-list", "dark"});
    states.append(QStringList{"comments-owner", "ar"});
    states.append(QStringList{"ads-list", "ar"});
    states.append(QStringList{"why-answered", "ar"});
    states.append(QStringList{"rules", "ar"});
    kit::expectGalleryStatesShow(qEnvironmentVariable("COMMENTS_ADS_GALLERY"), states);
}

TEST(CommentsAdsGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("COMMENTS_ADS_GALLERY"));
}
