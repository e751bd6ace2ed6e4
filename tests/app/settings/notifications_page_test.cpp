/*
 * Drives the notifications page model with fake settings, engine and discover services. show()
 * starts loading the list of switched-off reels kinds and the full-screen check, and the answers
 * arrive later through the event loop, so tests wait with kit::eventually or idle(). A reels
 * switch changes the shown list at once, sends the whole list and puts the earlier one back if
 * sending fails. Full-screen permission is asked for again on resume, once the page has been
 * shown. The push check text is tested as a plain function of its record.
 */
#include "fake_settings_discover.h"
#include "fake_settings_engine.h"
#include "idle.h"
#include "kit/await.h"
#include "l10n/shell/shell_l10n.h"
#include "settings/app_settings.h"
#include "settings/notifications_page.h"
#include "settings/settings_blocks.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// Takes the answer by value, so the coroutine holds its own copy from the moment of the call.
QCoro::Task<bool> allowed(bool answer) {
    co_return answer;
}

// The page holds pointers to these members and callbacks that capture this, so the struct must
// stay where it was built. page comes last in order to be destroyed first.
struct Notifications {
    AppSettings settings;
    FakeSettingsEngine engine;
    FakeSettingsDiscover discover;
    QStringList said;
    bool fullScreen = true;
    int checks = 0;
    int openedSettings = 0;
    std::optional<PushCheckRecord> record;
    std::unique_ptr<NotificationsPageModel> page;

    explicit Notifications(bool withEngine = true) {
        // The callbacks read the members when called, so a test can change fullScreen after the
        // page is built. checks counts how often the page asked.
        NotificationsPageModel::Sources sources{[this] {
                                                    ++checks;
                                                    return allowed(fullScreen);
                                                },
                                                [this] { ++openedSettings; },
                                                [this] { return record; }};
        page = std::make_unique<NotificationsPageModel>(&settings, withEngine ? &engine : nullptr,
                                                        &discover, sources, "en", nullptr,
                                                        [this](const QString& t) { said << t; });
    }
    // Lists the kinds that are switched on, in the page's row order: the reverse of the off list
    // that the service stores.
    QStringList onKinds() const {
        QStringList out;
        for (const QVariant& row : page->reelsRows())
            if (row.toMap().value("on").toBool())
                out << row.toMap().value("kind").toString();
        return out;
    }
};

} // namespace

TEST(NotificationsPage, AnUnorderedOffListWithForeignKindsShowsOnlyTheSevenAndIsSentInOrder) {
    Notifications n;
    // Out of order, and "shopping" is not one of the kinds the page has rows for.
    n.discover.offAnswer = QStringList{"reviews", "shopping", "likes"};
    n.page->show();
    EXPECT_EQ(n.page->reelsState(), "loading");
    ASSERT_TRUE(kit::eventually([&] { return n.page->reelsState() == "loaded"; }));
    EXPECT_EQ(n.onKinds(), (QStringList{"live", "followers", "comments", "gifts", "reposts"}));
    n.page->setReels("live", false);
    ASSERT_TRUE(kit::eventually([&] { return n.discover.offSent.size() == 1; }));
    // The full off list is sent, not just the change. It follows the row order, so "live" goes
    // before "likes" and "reviews", and the foreign "shopping" is dropped.
    EXPECT_EQ(n.discover.offSent[0], (QStringList{"live", "likes", "reviews"}));
}

TEST(NotificationsPage, TwoQuickSwitchesBuildOnTheShownListAndAFailureRestoresIt) {
    Notifications n;
    n.page->show();
    ASSERT_TRUE(kit::eventually([&] { return n.page->off().has_value(); }));
    // Keeps the first request unanswered while the second switch is made.
    n.discover.hold = true;
    n.page->setReels("likes", false);
    n.page->setReels("gifts", false);
    EXPECT_EQ(n.page->off(), (QStringList{"likes", "gifts"})) << "shown at once";
    n.discover.hold = false;
    ASSERT_TRUE(kit::eventually([&] { return n.discover.offSent.size() == 2; }));
    // The second request has to include "likes" from the shown list. Built on the last confirmed
    // list it would be just "gifts" and would switch likes back on.
    EXPECT_EQ(n.discover.offSent[1], (QStringList{"likes", "gifts"}));
    // Gives late answers time to arrive, to show that they don't overwrite the newer list.
    idle();
    EXPECT_EQ(n.page->off(), (QStringList{"likes", "gifts"}));

    n.discover.failSetOff = true;
    n.page->setReels("likes", true);
    EXPECT_EQ(n.page->off(), QStringList{"gifts"});
    ASSERT_TRUE(kit::eventually([&] { return !n.said.isEmpty(); }));
    // The failure brings back the list from before the switch, not an empty one.
    EXPECT_EQ(n.page->off(), (QStringList{"likes", "gifts"}));
    EXPECT_EQ(n.said, QStringList{"Something went wrong. Try again."});
}

TEST(NotificationsPage, AFailedLoadShowsSomethingWrongInPlaceOfTheSwitches) {
    Notifications n;
    // No answer makes the load fail, which the page must keep apart from an empty list, where
    // every kind is on.
    n.discover.offAnswer.reset();
    n.page->show();
    ASSERT_TRUE(kit::eventually([&] { return n.page->reelsState() == "failed"; }));
    EXPECT_TRUE(n.page->reelsRows().isEmpty());
    // With no list loaded there is nothing to build the new one on, so the switch sends nothing.
    n.page->setReels("likes", false);
    EXPECT_TRUE(n.discover.offSent.isEmpty());
}

TEST(NotificationsPage, ThePreviewSwitchNeedsAnEngine) {
    for (const bool withEngine : {false, true}) {
        Notifications n(withEngine);
        EXPECT_EQ(n.page->hasEngine(), withEngine);
        n.page->setPreview(false);
        idle();
        // The fake engine exists in both rounds, but without it the page was given nullptr. Its
        // preview flag then keeps its starting value, true; with the engine it follows the switch
        // to false.
        EXPECT_EQ(n.engine.preview, !withEngine);
    }
}

TEST(NotificationsPage, FullScreenRowChecksOnShowAndResumeAndOffersTheButtonOnlyWhenRefused) {
    for (const bool allowedHere : {true, false}) {
        Notifications n;
        n.fullScreen = allowedHere;
        // A resume before the first show() must not ask for the permission.
        n.page->resumed();
        EXPECT_EQ(n.checks, 0) << "nothing before the row is shown";
        EXPECT_FALSE(n.page->fullScreenRefused());
        n.page->show();
        idle();
        EXPECT_EQ(n.page->fullScreenRefused(), !allowedHere);
        n.page->turnOnFullScreen();
        EXPECT_EQ(n.openedSettings, allowedHere ? 0 : 1);
        // Stands for a permission granted in the system settings; the page learns of it by asking
        // again on resume. That makes two checks, one from show() and one from this resume.
        n.fullScreen = true;
        n.page->resumed();
        idle();
        EXPECT_EQ(n.checks, 2);
        EXPECT_FALSE(n.page->fullScreenRefused());
    }
}

TEST(NotificationsPage, PushCheckTextsForEachRecord) {
    const ShellL10n& t = shellTextsOr(nullptr);
    const QDateTime at(QDate(2026, 3, 4), QTime(9, 5), Qt::LocalTime);
    // Built with QLocale and not written out, because the short date and time formats come from
    // locale data that can differ between Qt releases.
    const QString when = QLocale("en").toString(at.date(), QLocale::ShortFormat) + " " +
                         QLocale("en").toString(at.time(), QLocale::ShortFormat) + " · ";
    // A successful record shows "OK" and leaves out its stage, "done". A failed one names the
    // stage and adds the error in brackets if there is one; an empty stage still gives the prefix
    // with its trailing space.
    const struct {
        std::optional<PushCheckRecord> record;
        QString text;
    } rows[] = {
        {std::nullopt, t.pushCheckNever()},
        {PushCheckRecord{at, true, "done", std::nullopt}, when + "OK"},
        {PushCheckRecord{at, false, "fetch", QString("ApiError")},
         when + "Stopped at: fetch (ApiError)"},
        {PushCheckRecord{at, false, "fetch", std::nullopt}, when + "Stopped at: fetch"},
        {PushCheckRecord{at, false, "", std::nullopt}, when + "Stopped at: "},
    };
    for (const auto& r : rows)
        EXPECT_EQ(pushCheckText(t, r.record, "en"), r.text);
}

TEST(NotificationsPage, SoundSwitchesWriteTheSettings) {
    Notifications n;
    n.page->setMessageSounds(false);
    n.page->setRingtone(false);
    n.page->setVibrate(false);
    idle();
    EXPECT_FALSE(n.settings.messageSounds);
    EXPECT_FALSE(n.settings.ringtone);
    EXPECT_FALSE(n.settings.vibrate);
    // The page's own getter must agree with the setting it has just written.
    EXPECT_FALSE(n.page->vibrate());
}
