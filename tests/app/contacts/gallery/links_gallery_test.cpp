#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// The search, archive and request lists, the join sheet's three forms, the public search, the
// openness settings, invite links with their lifetimes, join requests and the own QR code come
// up in a 1280 x 720 window, light, dark and right to left, with something drawn and without a
// word from QML.
TEST(LinksGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    const QList<QStringList> states = {
        {"search-results", "light"},
        {"search-results", "dark"},
        {"search-results", "light", "ar"},
        {"search-nothing", "light"},
        {"archived", "light"},
        {"requests", "light"},
        {"join-sheet-open", "light"},
        {"join-sheet-approval", "light"},
        {"join-sheet-private", "dark"},
        {"public-groups", "light"},
        {"open-group-settings", "light"},
        {"invite-links", "light"},
        {"invite-lifetimes", "light"},
        {"join-requests", "light"},
        {"my-qr", "light"},
        {"my-qr", "dark"},
        {"my-qr", "light", "ar"},
        {"my-qr-needs-username", "light"},
    };
    kit::expectGalleryStatesShow(qEnvironmentVariable("LINKS_GALLERY"), states);
}

TEST(LinksGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("LINKS_GALLERY"));
}
