#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every capture state comes up in a real window with something drawn and without a word from
// QML; the preview plays real video, which the software scene graph leaves black.
TEST(ReelCaptureGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    for (const char* state : {"camera-ready", "camera-recording", "camera-denied", "camera-failed",
                              "camera-looks", "camera-filtered", "clips-editing", "clips-filtered",
                              "clips-empty", "clips-too-long", "clips-busy", "preview"})
        states.append(QStringList{QString::fromLatin1(state)});
    states.append(QStringList{"camera-ready", "ar"});
    states.append(QStringList{"camera-recording", "dark"});
    states.append(QStringList{"clips-editing", "dark"});
    states.append(QStringList{"clips-editing", "ar"});
    kit::expectGalleryStatesShow(qEnvironmentVariable("REEL_CAPTURE_GALLERY"), states);
}

TEST(ReelCaptureGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("REEL_CAPTURE_GALLERY"));
}
