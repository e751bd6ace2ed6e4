#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// The contact and group info screens, the safety number, the dialogs, the new-group screen and
// the shared media screens come up in a 1280 x 720 window, light, dark and right to left, with
// something drawn and without a word from QML.
TEST(InfoGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    const QList<QStringList> states = {
        {"contact", "light"},
        {"contact", "dark"},
        {"contact", "light", "ar"},
        {"contact-blocked", "light"},
        {"group-admin", "light"},
        {"group-admin", "dark"},
        {"group-admin", "light", "ar"},
        {"group-member-hidden", "light"},
        {"privacy-direct-peer", "light"},
        {"privacy-direct-starter", "light"},
        {"safety", "dark"},
        {"safety-changed", "dark"},
        {"safety-verified", "dark"},
        {"safety-unavailable", "light"},
        {"mute-dialog", "light"},
        {"block-dialog", "light"},
        {"leave-dialog", "light"},
        {"new-group-selected", "light"},
        {"shared-media", "light"},
        {"shared-media", "dark"},
        {"shared-media", "light", "ar"},
        {"shared-documents", "light"},
        {"shared-links", "dark"},
        {"shared-voice", "light"},
        {"shared-empty", "light"},
        {"media-viewer", "light"},
        {"media-viewer-gone", "dark"},
    };
    kit::expectGalleryStatesShow(qEnvironmentVariable("INFO_GALLERY"), states);
}

TEST(InfoGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("INFO_GALLERY"));
}
