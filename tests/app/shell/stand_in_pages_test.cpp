/*
 * Loads two QML pages over their real C++ models and checks that a tap on each page's button leads
 * out again: through the callback handed to RestorePage, and through the root item's back signal
 * on the public profile. Each test registers the shell types, then builds the model, then the
 * harness, so the QML is torn down before the model it holds a plain pointer to.
 */
#include "backup/backup_service.h"
#include "backup/restore_page.h"
#include "discover/discover_api.h"
#include "kit/qml_harness.h"
#include "profiles_public/public_profile_screen.h"
#include "shell/shell_types.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(StandInPages, TheRestorePagesSkipButtonHandsBackOnceEvenWhenPressedAgain) {
    registerShellTypes();
    BackupService backup;
    int done = 0;
    RestorePage page(&backup, [&] { ++done; });
    EXPECT_EQ(page.backup(), &backup);
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/backup/RestorePage.qml"),
                       {{"model", QVariant::fromValue(static_cast<QObject*>(&page))}});
    EXPECT_EQ(ui.find("restore-skip")->property("text").toString(), "Not now");
    ui.click(ui.find("restore-skip"));
    // The button still takes taps after the first one, so the count of 1 shows that finishing is
    // guarded, not the button.
    ui.click(ui.find("restore-skip"));
    EXPECT_EQ(done, 1);

    RestorePage withoutCallback(nullptr, nullptr);
    withoutCallback.finish(); // nothing to call, nothing breaks
}

TEST(StandInPages, APublicProfileShowsItsHandleAndItsBackButtonAsksToGoBack) {
    registerShellTypes();
    DiscoverApi discover("https://media.example/discover",
                         []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    PublicProfileScreen screen(discover, "alice");
    EXPECT_EQ(&screen.discover(), &discover);
    kit::QmlHarness ui(kit::QmlSource::file("qrc:/varnok/profiles_public/PublicProfileScreen.qml"),
                       {{"model", QVariant::fromValue(static_cast<QObject*>(&screen))}});
    EXPECT_EQ(ui.find("public-profile-handle")->property("text").toString(), "@alice");
    EXPECT_EQ(ui.find("public-profile-back")->property("text").toString(), "Back");
    // The spy counts only what is emitted after it is attached, so it comes before the tap.
    QSignalSpy back(ui.root(), SIGNAL(back()));
    ui.click(ui.find("public-profile-back"));
    EXPECT_EQ(back.count(), 1);
}
