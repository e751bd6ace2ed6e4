// The chat backup page over the backup service of the unit world: which view and controls show,
// the texts of the last backup and its failures, and the flows of turning on, backing up, the
// server switch, changing the key and turning off.
#include "backup/backup_key_setup_page.h"
#include "backup/chat_backup_page.h"
#include "backup_service_fixture.h"

using namespace backuptest;

namespace {

// What the page's surroundings saw: the key setup's answers, snacks and owner checks.
struct BackupPageScene {
    // Empty means that the user left the key setup without choosing. Tests may change it after the
    // page is built, since the callback reads it on each call.
    std::optional<BackupKeyChoice> nextChoice;
    int keyAsked = 0;
    int restores = 0;
    // Whether the page must ask the owner, and below it what the owner answers. With the lock off
    // the answer is not used.
    bool appLock = false;
    bool ownerAnswer = true;
    QStringList ownerReasons;
    QStringList said;

    // The callbacks hold a pointer to this scene. Declare the scene before the page, so that it is
    // destroyed after it, and don't move or copy it in between.
    ChatBackupPage::Deps deps() {
        ChatBackupPage::Deps d;
        d.chooseKey = [this]() -> QCoro::Task<std::optional<BackupKeyChoice>> {
            ++keyAsked;
            std::optional<BackupKeyChoice> answer = nextChoice;
            co_return answer;
        };
        d.openRestore = [this] { ++restores; };
        d.appLockOn = [this] { return appLock; };
        d.deviceUnlock = [this](QString reason) -> QCoro::Task<bool> {
            ownerReasons << reason;
            const bool yes = ownerAnswer;
            co_return yes;
        };
        d.say = [this](const QString& text) { said << text; };
        return d;
    }
};

// Fills only the code half of the choice; the password half stays empty.
BackupKeyChoice codeChoice(const QString& code) {
    return BackupKeyChoice{std::nullopt, BackupKeyCode::parse(code)};
}

} // namespace

TEST_F(BackupServiceTest, BackupPageShowsTheViewTheServiceStateCallsFor) {
    // One state of the service and the view it calls for: here, on and serverOn are set up, the
    // last three are expected.
    struct Row {
        const char* name;
        bool here;
        bool on;
        bool serverOn;
        bool turnOn, controls, nowEnabled;
    };
    const Row rows[] = {
        {"off, backs up here", true, false, true, true, false, false},
        {"off, phone only", false, false, true, false, false, false},
        {"on, idle", true, true, true, false, true, true},
        {"on, server off", true, true, false, false, true, false},
        {"on, not here", false, true, true, false, false, true},
    };
    int slot = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kit::FakeSecureValues secure;
        // Every row has its own value store and slot, v0 to v4, so a key turned on for one row
        // can't make a later row start as on.
        const QString name = QStringLiteral("v%1").arg(slot++);
        if (row.on && !row.here) {
            // A key kept by an earlier run that backed up here.
            auto earlier = service(*me.engine, true, &secure, nullptr, name);
            // A service that doesn't back up here isn't turned on by the test directly. An earlier
            // service with the same store and slot keeps the key, and the one built below loads it
            // and finds itself on.
            kit::await(earlier->turnOnWithCode(kBackupCode));
        }
        auto backup = service(*me.engine, row.here, &secure, nullptr, name);
        if (row.on && row.here)
            kit::await(backup->turnOnWithCode(kBackupCode));
        // Comes after turning on, so the row ends with the server off whatever turning on did to
        // the switch.
        if (!row.serverOn)
            kit::await(backup->setServer(false));
        BackupPageScene scene;
        ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);
        EXPECT_EQ(page.on(), row.on);
        EXPECT_EQ(page.showTurnOn(), row.turnOn);
        EXPECT_EQ(page.showControls(), row.controls);
        EXPECT_EQ(page.backsUpHere(), row.here);
        // While backups are off the button isn't shown, so its state isn't compared. In the last
        // row it counts as enabled although the controls are hidden: the two are decided
        // separately.
        if (row.on) {
            EXPECT_EQ(page.nowEnabled(), row.nowEnabled);
        }
        EXPECT_EQ(page.keyKind(), "Protected with a 64-digit key");
        EXPECT_EQ(page.lastLine(), "No backup yet");
        EXPECT_FALSE(page.hasError());
        EXPECT_EQ(page.autoHint(), row.serverOn ? "To the server, when you open Varnok and a "
                                                  "backup is due"
                                                : "Automatic backups go to Varnok's server. "
                                                  "Turn it on above.");
    }
}

TEST_F(BackupServiceTest, BackupPageButtonTurnsIntoProgressWhileAnyBackupRuns) {
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    BackupPageScene scene;
    ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);
    QList<std::pair<bool, QString>> seen;
    // Records the button at each change notice, not just at the end. The state during a backup is
    // gone again by the time the await returns.
    QObject::connect(&page, &ChatBackupPage::changed, [&] {
        seen.append({page.nowEnabled(), page.nowLabel()});
    });
    // Started by another path than the page: the page still shows it.
    kit::await(backup->backUpNow(BackupWhere::server));
    ASSERT_FALSE(seen.isEmpty());
    // The first notice must already show the running state and the last the resting one. What
    // comes in between isn't fixed.
    EXPECT_EQ(seen.first(), std::make_pair(false, QStringLiteral("Backing up\u2026")));
    EXPECT_EQ(seen.last(), std::make_pair(true, QStringLiteral("Back up now")));
    EXPECT_TRUE(page.lastLine().startsWith("Last backup: ")) << page.lastLine().toStdString();
    EXPECT_TRUE(page.lastLine().endsWith(" \u00b7 1 KB")) << page.lastLine().toStdString();
}

TEST_F(BackupServiceTest, BackupPageWordsAKeptFailureByItsKind) {
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    connectivity->wifi = true;
    BackupPageScene scene;
    ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);

    api->tooLarge = 1000;
    // No time has to pass for this run: without an earlier backup one is due at once. The refusal
    // comes back as false and is kept for the page.
    EXPECT_FALSE(kit::await(backup->runIfDue()));
    EXPECT_TRUE(page.hasError());
    EXPECT_EQ(page.errorText(), "This backup is bigger than your space on Varnok (1 KB). Turn off "
                                "photos, videos and files, or save it to a file instead.");

    api->tooLarge.reset();
    api->failRemove = false;
    // Eight days make the weekly schedule due again. The limit was lifted before, so this run
    // succeeds and takes the kept error away.
    clock.advance(std::chrono::hours(24 * 8));
    EXPECT_TRUE(kit::await(backup->runIfDue()));
    EXPECT_FALSE(page.hasError()) << "cleared by the next success";

    // Passed in directly, without a backup run, to check the words for a lost connection on their
    // own.
    EXPECT_EQ(page.failureText(std::make_exception_ptr(ApiError::network())),
              "The backup didn't work. Check your connection and try again.");
}

TEST_F(BackupServiceTest, BackupPageTurnsOnWithTheChosenKeyAndMakesTheFirstBackup) {
    auto backup = service(*me.engine);
    BackupPageScene scene;
    ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);

    // Left without a choice: nothing changes.
    kit::await(page.turnOnFlow());
    // The user was asked and left. The counter tells this apart from a flow that never opened the
    // key setup.
    EXPECT_EQ(scene.keyAsked, 1);
    EXPECT_FALSE(backup->isOn());

    // A password that the service refuses: the waiting dialog closes, nothing is said.
    scene.nextChoice = BackupKeyChoice{QStringLiteral("short"), std::nullopt};
    // The flow handles the refusal itself: nothing is thrown to the caller, the waiting dialog is
    // closed and no success is said.
    kit::await(page.turnOnFlow());
    EXPECT_FALSE(backup->isOn());
    EXPECT_FALSE(page.derivingShown());
    EXPECT_TRUE(scene.said.isEmpty());

    scene.nextChoice = codeChoice(kBackupCode);
    kit::await(page.turnOnFlow());
    EXPECT_TRUE(page.on());
    EXPECT_EQ(api->uploads, 1) << "the first backup goes to the server at once";
    EXPECT_EQ(scene.said, QStringList{"Backup done"});
}

TEST_F(BackupServiceTest, BackupPageWaitingDialogStaysUntilItsStepEndsAndPassesAFailureOn) {
    auto backup = service(*me.engine);
    BackupPageScene scene;
    ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);
    // Optional, so that a step that never ran can be told apart from one that ran without the
    // dialog showing.
    std::optional<bool> shownDuring;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception then travels through the task that deriving awaits and is not thrown while the
    // task is being made. The lambda must stay alive until the await ends, as its captures live in
    // it.
    auto step = [&]() -> QCoro::Task<void> {
        shownDuring = page.derivingShown();
        throw std::runtime_error("no memory");
        co_return;
    };
    EXPECT_THROW(kit::await(page.deriving(step)), std::runtime_error);
    EXPECT_EQ(shownDuring, true);
    EXPECT_FALSE(page.derivingShown());
}

TEST_F(BackupServiceTest, BackupPageServerSwitchBacksUpWhenOnAndSaysWhenTheDeleteFails) {
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    BackupPageScene scene;
    ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);

    kit::await(page.setServerFlow(false));
    EXPECT_FALSE(page.server());
    // The service was turned on directly, not through the page, so no first backup has been
    // counted yet and the count starts at 0.
    EXPECT_EQ(api->uploads, 0) << "turning it off starts no backup";
    EXPECT_FALSE(page.nowEnabled());

    kit::await(page.setServerFlow(true));
    EXPECT_TRUE(page.server());
    EXPECT_EQ(api->uploads, 1) << "turning it on starts a server backup at once";

    api->failRemove = true;
    kit::await(page.setServerFlow(false));
    // The switch may show off only when the server copy is really gone. With the delete failing,
    // the service keeps the server on and the page follows it.
    EXPECT_TRUE(page.server()) << "the switch keeps the service's value";
    EXPECT_EQ(
        scene.said.last(),
        "Couldn't delete the backup on Varnok's server. Check your connection and try again.");
}

TEST_F(BackupServiceTest, BackupPageFileBackupSaysDoneOnlyWhenSaved) {
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    BackupPageScene scene;
    ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);

    kit::await(page.backUpFlow(BackupWhere::file)); // the dialog dismissed
    // The dialog was opened and dismissed, as saveTarget is still empty. That is neither a success
    // nor a failure, so nothing is said.
    EXPECT_EQ(saveAsked, 1);
    EXPECT_TRUE(scene.said.isEmpty());

    saveTarget = folders.path("saved.varnokbackup");
    kit::await(page.backUpFlow(BackupWhere::file));
    EXPECT_TRUE(QFile::exists(*saveTarget));
    EXPECT_EQ(scene.said, QStringList{"Backup done"});

    api->tooLarge = 2500000;
    kit::await(page.backUpFlow(BackupWhere::server));
    // First the page's own wording for this limit, then the size in it: 2,500,000 bytes are
    // written as 2.5 MB.
    EXPECT_EQ(scene.said.last(), page.tooLargeText(2500000));
    EXPECT_TRUE(scene.said.last().contains("(2.5 MB)"));
}

TEST_F(BackupServiceTest, BackupPageAsksTheOwnerOnlyWhileTheAppLockIsOn) {
    struct Row {
        const char* name;
        bool appLock;
        bool ownerAnswer;
        bool changed; // the key change and the turning off went ahead
    };
    // The owner's answer counts only while the lock is on. The first row has it as false and the
    // change still goes ahead.
    const Row rows[] = {{"app lock off", false, false, true},
                        {"app lock on, owner confirmed", true, true, true},
                        {"app lock on, refused", true, false, false}};
    int slot = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kit::FakeSecureValues secure;
        auto backup =
            service(*me.engine, true, &secure, nullptr, QStringLiteral("o%1").arg(slot++));
        kit::await(backup->turnOnWithCode(kBackupCode));
        BackupPageScene scene;
        scene.appLock = row.appLock;
        scene.ownerAnswer = row.ownerAnswer;
        scene.nextChoice = BackupKeyChoice{QStringLiteral("correct horse"), std::nullopt};
        ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);

        kit::await(page.changeKeyFlow());
        EXPECT_EQ(page.keyKind(),
                  row.changed ? "Protected with a password" : "Protected with a 64-digit key");
        EXPECT_EQ(scene.said.contains("Changed. The next backup uses it."), row.changed);
        // When the owner check is refused the key setup never opens, so the check has to come
        // before the choice of a key.
        EXPECT_EQ(scene.keyAsked, row.changed ? 1 : 0);

        // The dialog first: no keeps everything.
        auto off = page.turnOffFlow();
        EXPECT_TRUE(page.confirmingOff());
        // Answering no ends the flow before the owner is asked. The list at the end proves it:
        // three flows ran, but it holds one reason for the key change and one for the second
        // turning off.
        page.answerOff(false);
        kit::await(std::move(off));
        EXPECT_FALSE(page.confirmingOff());
        EXPECT_TRUE(page.on());

        auto offAgain = page.turnOffFlow();
        page.answerOff(true);
        kit::await(std::move(offAgain));
        // Turned off only where the row lets changes through. A refusing owner stops it even after
        // yes in the dialog.
        EXPECT_EQ(page.on(), !row.changed);
        if (row.changed) {
            EXPECT_TRUE(page.showTurnOn()) << "the off view on the service's notice";
        }
        const QStringList asked =
            row.appLock ? QStringList{"Confirm it's you to change the backup password",
                                      "Confirm it's you to turn off chat backup"}
                        : QStringList{};
        // The same two reasons are expected for a refusing owner as for a confirming one, since
        // being refused once doesn't stop the page from asking the next time.
        EXPECT_EQ(scene.ownerReasons, asked);
    }
}

TEST_F(BackupServiceTest, BackupPageSchedulesInTheirOrderAndOnlyWithTheServer) {
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    BackupPageScene scene;
    ChatBackupPage page(backup.get(), scene.deps(), nullptr, nullptr);
    QStringList labels, selected;
    // Each entry is a map with a label to show, a name to pass to setSchedule and a selected flag.
    // Weekly is the one selected when nothing was set.
    for (const QVariant& v : page.schedule()) {
        const QVariantMap m = v.toMap();
        labels << m["label"].toString();
        if (m["selected"].toBool())
            selected << m["name"].toString();
    }
    EXPECT_EQ(labels, (QStringList{"Daily", "Weekly", "Monthly", "Off"}));
    EXPECT_EQ(selected, QStringList{"weekly"});
    page.setSchedule("daily");
    // setSchedule returns before the service has stored the value, so the test waits for it and
    // doesn't read it at once.
    EXPECT_TRUE(kit::eventually([&] { return backup->schedule() == BackupSchedule::daily; }));

    kit::await(page.setServerFlow(false));
    page.setSchedule("monthly");
    page.setWifiOnly(true);
    // Lets work that the two calls may have queued run first. Without it the checks could pass
    // simply because a change had not arrived yet.
    kit::spin();
    EXPECT_EQ(backup->schedule(), BackupSchedule::daily) << "disabled without the server";
    EXPECT_FALSE(backup->wifiOnly());

    page.restore();
    EXPECT_EQ(scene.restores, 1);
}

TEST(BackupSizeText, TheLanguageGroupsAndSeparates) {
    EXPECT_EQ(backupSize(1500, "de"), "1,5 KB");
    // The unit is picked before rounding: 999,999 bytes are under a million, so they stay in KB,
    // and 999.999 then rounds up to 1000. The dot is the German grouping sign here, while the
    // comma above marks the decimals.
    EXPECT_EQ(backupSize(999999, "de"), "1.000 KB");
    EXPECT_EQ(backupSize(2500000000, "en"), "2.5 GB");
}
