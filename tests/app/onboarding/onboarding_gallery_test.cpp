#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every screen of the gallery comes up in a 1280 x 720 window with something drawn and without a
// word from QML: a broken binding or a missing file shows up here before anyone looks.
TEST(OnboardingGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    const QList<QStringList> states = {
        {"splash"},
        {"welcome"},
        {"birth"},
        {"terms"},
        {"phone"},
        {"code"},
        {"code-help"},
        {"existing-account"},
        {"recovery-pending"},
        {"setup-busy"},
        {"setup-failed"},
        {"phone", "ar"},
    };
    kit::expectGalleryStatesShow(qEnvironmentVariable("ONBOARDING_GALLERY"), states);
}

TEST(OnboardingGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("ONBOARDING_GALLERY"));
}
