/*
 * Feeds a table of screen states, together with the value of the PROFILES_GALLERY environment
 * variable, to shared helpers in kit that do the checking. The two tests cover opposite sides: one
 * passes states that must come up, the other expects a state outside the known ones to be refused.
 * Neither test keeps state for the other, so they can run alone or in any order.
 */
#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// The public profile screens come up in a 1280 x 720 window, light, dark and right to left, with
// something drawn and without a word from QML.
TEST(ProfilesGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    // Each row is a state name, then the theme, then optionally a language: {"wallet", "dark",
    // "ar"} asks for the wallet in dark and Arabic, which gives the right-to-left layout. A row
    // without a third entry names no language.
    const QList<QStringList> states = {
        {"profile", "light"},
        {"profile", "dark"},
        {"profile", "light", "ar"},
        {"profile-own", "light"},
        {"profile-locked", "light"},
        {"profile-failed", "light"},
        {"profile-block", "light"},
        {"hearts", "dark"},
        {"header-studio", "light"},
        {"header-studio", "dark", "ar"},
        {"follow-lists", "light"},
        {"follow-lists-locked", "light"},
        {"follow-lists-empty", "dark"},
        {"shelves", "light"},
        {"my-shelves", "light"},
        {"shelf-editor", "dark"},
        {"switcher", "light"},
        {"add-profile", "light", "ar"},
        {"views-off", "light"},
        {"views-on", "dark"},
        {"views-card", "light"},
        {"call-hours", "light"},
        {"verified-none", "light"},
        {"verified-pending", "dark"},
        {"verified-rejected", "light", "ar"},
        {"verified-done", "light"},
        {"share", "light"},
        {"gift-sheet", "light"},
        {"gift-sheet-poor", "dark"},
        {"gift-sheet-empty", "light"},
        {"wallet", "light"},
        {"wallet", "dark", "ar"},
        {"wallet-plain", "dark"},
        {"wallet-minor", "light"},
        {"live-list", "light"},
        {"live-room", "dark"},
        {"live-room", "light", "ar"},
        {"live-host", "dark"},
        {"live-ended", "light"},
        {"go-live", "light"},
        {"go-live-followers", "dark"},
        {"scheduled", "light"},
        {"announce", "light"},
    };
    kit::expectGalleryStatesShow(qEnvironmentVariable("PROFILES_GALLERY"), states);
}

TEST(ProfilesGallery, AnUnknownStateIsRefused) {
    // This one has no display check before it, unlike the test above.
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("PROFILES_GALLERY"));
}
