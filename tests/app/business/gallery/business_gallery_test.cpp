#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// The inbox, the case panel and its sheets, a customer's marks, the settings, seats, seat code,
// joining and seat log screens come up in a 1280 x 720 window,
// with something drawn and without a word from QML; each also dark, some right to left.
TEST(BusinessGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    for (const char* state : {"settings-owner", "settings-agent",    "day-dialog",
                              "time-picker",    "seats-owner",       "seats-agent",
                              "add-seat",       "role-dialog",       "remove-confirm",
                              "seat-code",      "seat-code-expired", "join",
                              "join-busy",      "join-error",        "audit",
                              "inbox",          "inbox-banner",      "inbox-empty",
                              "case-panel",     "labels-dialog",     "notes-sheet",
                              "replies-sheet",  "send-reply",        "inbox-entry",
                              "chat-notice",    "staff-sheet",       "removed-dialog",
                              "account-badge",  "automatic-reply"}) {
        states.push_back({state, "light"});
        states.push_back({state, "dark"});
    }
    for (const char* state : {"seats-owner", "seat-code", "settings-owner", "inbox", "case-panel"})
        states.push_back({state, "light", "ar"});
    kit::expectGalleryStatesShow(qEnvironmentVariable("BUSINESS_SHOT"), states);
}

TEST(BusinessGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("BUSINESS_SHOT"));
}
