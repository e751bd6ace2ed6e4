#include "kit/gallery_shots.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

// Every settings screen comes up in a real window with something drawn and without a word from
// QML; the home, privacy and chat settings also dark and in Arabic.
TEST(SettingsGallery, EveryStateShowsInARealWindowWithoutQmlWarnings) {
    VARNOK_SKIP_WITHOUT_DISPLAY();
    QList<QStringList> states;
    for (const char* state : {"home",
                              "home-recovery",
                              "home-search",
                              "home-none",
                              "home-theme",
                              "tab-settings",
                              "tab-studio",
                              "privacy",
                              "privacy-minor",
                              "privacy-picker",
                              "contacts",
                              "contacts-empty",
                              "blocked",
                              "blocked-empty",
                              "notifications",
                              "notifications-failed",
                              "notifications-refused",
                              "data",
                              "data-clear",
                              "appearance",
                              "chat",
                              "power",
                              "language",
                              "licences",
                              "lock-cover",
                              "lock-prompt",
                              "lock-prompt-error",
                              "new-computer",
                              "link-no-camera",
                              "link-confirm",
                              "link-error",
                              "protection",
                              "protection-loading",
                              "protection-failed",
                              "code-dialog",
                              "authenticator-setup",
                              "account",
                              "account-failed",
                              "account-linked",
                              "username-dialog",
                              "delete-dialog",
                              "devices",
                              "devices-failed",
                              "devices-signout"})
        states << QStringList{state};
    for (const char* state : {"home", "privacy", "chat", "lock-cover", "protection", "devices"}) {
        states << QStringList{state, "en", "dark"};
        states << QStringList{state, "ar"};
    }
    kit::expectGalleryStatesShow(qEnvironmentVariable("SETTINGS_GALLERY"), states);
}

TEST(SettingsGallery, AnUnknownStateIsRefused) {
    kit::expectUnknownGalleryStateRefused(qEnvironmentVariable("SETTINGS_GALLERY"));
}
