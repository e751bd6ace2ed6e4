/*
 * Drives a separate gallery program, whose path comes from the REEL_PUBLISHING_GALLERY environment
 * variable, through the kit's shared checks. The first test builds a list of argument lists, each
 * holding a state name and sometimes a second word for dark or Arabic, and hands over the whole
 * list at once. The second test checks how the same program treats a state it does not know.
 */
#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every publishing state comes up in a real window with something drawn and without a word from
// QML, and the editors also dark and in Arabic.
TEST(ReelPublishingGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    // These names are repeated in the gallery program's own list, which refuses others, so a state
    // added or renamed here has to change there too.
    for (const char* state : {"cover",
                              "overlays",
                              "captions-waiting",
                              "captions-reviewing",
                              "drafts",
                              "drafts-empty",
                              "settings-adult",
                              "settings-minor",
                              "new-reel",
                              "new-reel-photos",
                              "new-reel-publishing",
                              "new-reel-error",
                              "studio",
                              "studio-menu",
                              "studio-appeal",
                              "profile-create",
                              "profile-edit-error",
                              "follow-requests",
                              "saved",
                              "saved-empty"})
        states.append(QStringList{QString::fromLatin1(state)});
    // Second words are flags to the program, so these runs repeat states already listed above.
    states.append(QStringList{"overlays", "dark"});
    states.append(QStringList{"cover", "dark"});
    states.append(QStringList{"overlays", "ar"});
    states.append(QStringList{"captions-reviewing", "ar"});
    states.append(QStringList{"drafts", "dark"});
    states.append(QStringList{"new-reel", "dark"});
    states.append(QStringList{"new-reel", "ar"});
    states.append(QStringList{"studio", "dark"});
    states.append(QStringList{"studio", "ar"});
    kit::expectGalleryStatesShow(qEnvironmentVariable("REEL_PUBLISHING_GALLERY"), states);
}

TEST(ReelPublishingGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("REEL_PUBLISHING_GALLERY"));
}
