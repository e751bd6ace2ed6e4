// The backup service over real engines of the unit world: settings in the secret store, the due
// rule, backing up to the server or a file, and restoring into a fresh engine.
#include "backup_service_fixture.h"
#include "l10n/app_language.h"
#include "l10n/locale_scope.h"
#include "l10n/number_format.h"
#include "l10n/onboarding/onboarding_l10n.h"

using namespace backuptest;

// The copy is carried by hand from the first client to the second, so the key code and the
// uploaded bytes are all that the two devices share.
TEST_F(BackupServiceTest, BacksUpToTheServerAndRestoresIntoAFreshEngineOfTheAccount) {
    sendTexts(3);
    settings.textScale = 1.3;
    settings.wallpaper = 4;
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    EXPECT_TRUE(backup->isOn());
    EXPECT_TRUE(backup->server());
    EXPECT_TRUE(backup->isDue()); // never backed up: due at once
    EXPECT_TRUE(kit::await(backup->runIfDue()));
    ASSERT_TRUE(api->copy.has_value());
    EXPECT_EQ(backup->serverAt(), clock.now());
    EXPECT_EQ(backup->lastWhere(), BackupWhere::server);
    EXPECT_EQ(backup->lastSize(), api->copy->size());
    // The schedule is weekly unless changed, so the next run falls 168 hours after this one.
    EXPECT_EQ(backup->nextDue(), clock.now() + std::chrono::hours(24 * 7));
    EXPECT_FALSE(backup->isDue());
    EXPECT_TRUE(workEntries().isEmpty()) << "the .part file goes";

    // The state entry holds all eight keys in order; the key entry is the key's JSON.
    const QString state = values.dump().value(SlotNames::backupState(QStringLiteral("s1")));
    EXPECT_TRUE(state.startsWith(
        R"({"server":true,"attachments":false,"wifi_only":false,"schedule":"weekly","last_at":")"))
        << state.toStdString();
    EXPECT_TRUE(state.contains(R"("last_where":"server","server_at":")"));
    // The code begins with 1234, so finding that group here would mean the typed code had been
    // stored as it is.
    EXPECT_FALSE(values.dump()
                     .value(SlotNames::backupKey(QStringLiteral("s1")))
                     .contains(QStringLiteral("1234")));

    // A new device of the same account, with nothing of the first.
    Device fresh{kBackupMe, QStringLiteral("d3"), clock};
    kit::FakeSecureValues freshValues;
    AppSettings freshSettings;
    // Restoring has to work with backsUpHere off. Separate values and settings keep the first
    // service's state from leaking in and making the checks below pass by accident.
    auto restoring =
        service(*fresh.engine, false, &freshValues, &freshSettings, QStringLiteral("s2"));
    // api still points at the first service's client. The cast holds because service() always
    // builds a MemoryBackupApi.
    MemoryBackupApi* freshApi = static_cast<MemoryBackupApi*>(restoring->client());
    freshApi->copy = api->copy;
    const auto remote = kit::await(restoring->serverBackup());
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->size, api->copy->size());
    const QString file = kit::await(restoring->downloadServerBackup());
    // The kind of secret can be read from the file before any key is given.
    EXPECT_EQ(kit::await(restoring->needs(file)), BackupKdf::code);
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    const RestoreResult result = kit::await(restoring->restore(
        file, kBackupCode, [&](uint64_t d, uint64_t t) { progress.emplace_back(d, t); }));
    EXPECT_EQ(result.messages, 3);
    EXPECT_EQ(fresh.engine->messages(kBackupDm).size(), 3);
    ASSERT_FALSE(progress.empty());
    // The last report must have done equal to total, or a progress bar would stop short of its
    // end.
    EXPECT_EQ(progress.back().first, progress.back().second);
    // App settings travel in the backup along with the messages.
    EXPECT_DOUBLE_EQ(freshSettings.textScale, 1.3);
    EXPECT_EQ(freshSettings.wallpaper, 4);
    // restore() clears its own staging but leaves the file it was given. The caller may need it
    // for another try and discards it afterwards.
    EXPECT_EQ(workEntries(QStringLiteral("s2")), QStringList{QFileInfo(file).fileName()})
        << "no staging folder is left";
    restoring->discard(file);
    EXPECT_TRUE(workEntries(QStringLiteral("s2")).isEmpty());
}

// With the first try at second 0, the five wrong keys fall at seconds 0 to 4 and the loop ends at
// 5. The fifth failure starts a wait of 60 seconds, which ends at 64.
TEST_F(BackupServiceTest, WrongKeysAreThrottledAndARightKeyAfterTheWaitResets) {
    sendTexts(1);
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    kit::await(backup->backUpNow(BackupWhere::server));
    const QString file = fileWith(*api->copy, "copy.varnokbackup");

    // The first four failures cause no wait, so all five tries reach the key check.
    for (int i = 0; i < 5; ++i) {
        const auto refused = failureOf<BackupRefused>(backup->restore(file, kOtherCode));
        ASSERT_TRUE(refused.has_value()) << i;
        EXPECT_EQ(refused->problem(), BackupProblem::wrongKey);
        clock.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(backup->throttle().failures(), 5);
    clock.advance(std::chrono::seconds(30));
    // At second 35 the right key is refused as well, with 64 - 35 = 29 seconds left. The wait is
    // checked before the key.
    const auto wait = failureOf<RestoreWait>(backup->restore(file, kBackupCode));
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->left(), std::chrono::seconds(29));
    // Second 65, just past the end of the wait.
    clock.advance(std::chrono::seconds(30));
    // Messages already there stay as they are: the merge adds nothing.
    EXPECT_EQ(kit::await(backup->restore(file, kBackupCode)).messages, 0);
    // A success clears the count, so later typing errors start again from zero.
    EXPECT_EQ(backup->throttle().failures(), 0);
}

TEST_F(BackupServiceTest, EveryFailingRestoreLeavesNoStagingAndChangesNothing) {
    sendTexts(2);
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    kit::await(backup->backUpNow(BackupWhere::server));
    const QByteArray good = *api->copy;

    Device fresh{kBackupMe, QStringLiteral("d3"), clock};
    auto restoring = service(*fresh.engine, false, nullptr, nullptr, QStringLiteral("s2"));
    QByteArray flipped = good;
    // Flipping a single bit is the smallest change that the chunk's tag has to catch.
    flipped[102 + 3] = static_cast<char>(flipped[102 + 3] ^ 1); // inside chunk 0
    QByteArray tagFlipped = good;
    // A changed header tag looks the same as a wrong key, so this case is reported as wrongKey and
    // counts towards the wait.
    tagFlipped[90] = static_cast<char>(tagFlipped[90] ^ 1); // the header tag
    struct Case {
        const char* name;
        QByteArray bytes;
        BackupProblem problem;
    };
    // The file cut by ten bytes shows that a missing end is noticed and not taken for a shorter
    // backup.
    const Case cases[] = {
        {"cut", good.left(good.size() - 10), BackupProblem::damaged},
        {"chunk bit", flipped, BackupProblem::damaged},
        {"tag bit", tagFlipped, BackupProblem::wrongKey},
    };
    for (const Case& c : cases) {
        // Written beside the work folder, not into it, so whatever is found in the work folder
        // later was left by the restore.
        const QString file = fileWith(c.bytes, c.name);
        const auto refused = failureOf<BackupRefused>(restoring->restore(file, kBackupCode));
        ASSERT_TRUE(refused.has_value()) << c.name;
        EXPECT_EQ(refused->problem(), c.problem) << c.name;
        // Chunks are verified before anything reaches the engine; a half-imported backup would
        // show up here.
        EXPECT_TRUE(fresh.engine->messages(kBackupDm).isEmpty()) << c.name;
        EXPECT_TRUE(workEntries(QStringLiteral("s2")).isEmpty()) << c.name;
    }
    EXPECT_EQ(restoring->throttle().failures(), 1) << "only the wrong key counts";

    // A failed download leaves no partial file.
    static_cast<MemoryBackupApi*>(restoring->client())->copy.reset();
    // The client writes a few bytes and then answers 404, so the service has a partial file to
    // remove.
    EXPECT_TRUE(failureOf<ApiError>(restoring->downloadServerBackup()).has_value());
    EXPECT_TRUE(workEntries(QStringLiteral("s2")).isEmpty());

    // Another account's backup is refused after verification; nothing is imported.
    Device bob{kBackupPeer, QStringLiteral("d2"), clock};
    bob.ready(direct(kBackupDm, kBackupMe, kBackupPeer));
    kit::await(bob.engine->sendText(kBackupDm, QStringLiteral("from bob")));
    kit::FakeSecureValues bobValues;
    auto bobBackup = service(*bob.engine, true, &bobValues, nullptr, QStringLiteral("s3"));
    // Bob uses the same code on purpose: the key opens his backup, and only the account check is
    // left to refuse it.
    kit::await(bobBackup->turnOnWithCode(kBackupCode));
    kit::await(bobBackup->backUpNow(BackupWhere::server));
    const QString bobs =
        fileWith(*static_cast<MemoryBackupApi*>(bobBackup->client())->copy, "bob.varnokbackup");
    EXPECT_TRUE(failureOf<OtherAccountBackup>(restoring->restore(bobs, kBackupCode)).has_value());
    EXPECT_TRUE(fresh.engine->messages(kBackupDm).isEmpty());
    EXPECT_TRUE(workEntries(QStringLiteral("s2")).isEmpty());
}

// With backsUpHere off a key can still be stored and erased, but nothing is scheduled or sent.
TEST_F(BackupServiceTest, WithoutTheHarnessOnlyRestoringWorks) {
    auto backup = service(*me.engine, false);
    kit::await(backup->turnOnWithCode(kBackupCode));
    // Reads false here although the stored default is true, so callers needn't check for the
    // harness themselves.
    EXPECT_FALSE(backup->server());
    EXPECT_FALSE(backup->nextDue().has_value());
    EXPECT_FALSE(kit::await(backup->runIfDue()));
    // An explicit request raises, while the automatic run above just returns false.
    const auto off = failureOf<StateError>(backup->backUpNow(BackupWhere::file));
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->message(), "backup is off");
    kit::await(backup->turnOff());
    // Turning off erases the local entries without asking the server to delete anything.
    EXPECT_EQ(api->removes, 0);
    EXPECT_EQ(api->uploads, 0);
    EXPECT_TRUE(values.dump().isEmpty());
    EXPECT_FALSE(backup->isOn());
}

// The steps build on each other: the time of the one successful run decides what is due in all the
// later ones.
TEST_F(BackupServiceTest, TheDueRuleFollowsScheduleServerAndWifi) {
    auto backup = service(*me.engine);
    EXPECT_FALSE(backup->isDue()); // no key
    kit::await(backup->turnOnWithCode(kBackupCode));
    kit::await(backup->setWifiOnly(true));
    connectivity->wifi = false;
    // The backup is due, but the connection rule holds it back. The connection is asked about once
    // and no upload is tried.
    EXPECT_FALSE(kit::await(backup->runIfDue()));
    EXPECT_EQ(connectivity->asked, 1);
    EXPECT_EQ(api->uploads, 0);
    connectivity->wifi = true;
    EXPECT_TRUE(kit::await(backup->runIfDue()));
    // 167 hours after the run it isn't due yet; one more hour makes 168, and the limit itself
    // counts as due.
    clock.advance(std::chrono::hours(24 * 7 - 1));
    EXPECT_FALSE(backup->isDue());
    clock.advance(std::chrono::hours(1));
    EXPECT_TRUE(backup->isDue());
    kit::await(backup->setSchedule(BackupSchedule::off));
    EXPECT_FALSE(backup->nextDue().has_value());
    // The time of the last run survives the switch to off. With a daily schedule the backup is now
    // long overdue, which is why the failing run below gets as far as the upload.
    kit::await(backup->setSchedule(BackupSchedule::daily));
    EXPECT_TRUE(backup->nextDue().has_value());

    // A failing automatic run lands in lastError instead of raising.
    api->tooLarge = 1000;
    EXPECT_FALSE(kit::await(backup->runIfDue()));
    ASSERT_TRUE(backup->lastError());
    // An exception pointer can be looked into only by throwing it again.
    try {
        std::rethrow_exception(backup->lastError());
    } catch (const BackupTooLarge& e) {
        EXPECT_EQ(e.maxBytes(), 1000);
    }
    // The running flag has to be cleared on the failure path too, or no later backup could be
    // shown as finished.
    EXPECT_FALSE(backup->running());

    // Off the server with a failing delete: raised, and the server stays on.
    api->failRemove = true;
    // The remote delete comes before the setting changes. Otherwise a failure would leave a copy
    // on the server that the settings no longer mention.
    EXPECT_TRUE(failureOf<ApiError>(backup->setServer(false)).has_value());
    EXPECT_TRUE(backup->server());
    api->failRemove = false;
    kit::await(backup->setServer(false));
    EXPECT_FALSE(backup->server());
    EXPECT_FALSE(backup->serverAt().has_value());
    // The only backup made was the server copy, so its removal clears the last time as well, and
    // with the server off nothing is scheduled.
    EXPECT_FALSE(backup->lastAt().has_value());
    EXPECT_FALSE(backup->nextDue().has_value());
}

TEST_F(BackupServiceTest, ASavedFileOrACancelledDialogLeavesNoPartFile) {
    sendTexts(1);
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    // No answer from the dialog means cancelled. That is a plain false, not an error, and it must
    // not count as a backup.
    saveTarget.reset();
    EXPECT_FALSE(kit::await(backup->backUpNow(BackupWhere::file)));
    EXPECT_EQ(saveAsked, 1);
    EXPECT_FALSE(backup->lastAt().has_value());
    EXPECT_TRUE(workEntries().isEmpty());

    saveTarget = folders.path(QStringLiteral("saved.varnokbackup"));
    EXPECT_TRUE(kit::await(backup->backUpNow(BackupWhere::file)));
    EXPECT_EQ(backup->lastWhere(), BackupWhere::file);
    EXPECT_EQ(backup->lastSize(), QFileInfo(*saveTarget).size());
    // No temporary sibling may stay next to the file the user chose.
    EXPECT_FALSE(QFile::exists(*saveTarget + QStringLiteral(".tmp")));
    EXPECT_TRUE(workEntries().isEmpty());
    EXPECT_EQ(kit::await(backup->restore(*saveTarget, kBackupCode)).messages, 0);
    // The file belongs to the user, so restoring from it must not delete it.
    EXPECT_TRUE(QFile::exists(*saveTarget));
}

TEST_F(BackupServiceTest, LoadReadsWhatItCanAndClearsLeftovers) {
    const QString slot = QStringLiteral("s1");
    struct Case {
        const char* state;
        bool server;
        BackupSchedule schedule;
        bool attachments;
    };
    // Unreadable JSON gives the defaults: server on, weekly, no attachments. Otherwise each field
    // stands alone: in the second row server is honoured, while the unknown schedule and the
    // number in place of a boolean fall back. The third row lacks server and gets true.
    const Case cases[] = {
        {"not json", true, BackupSchedule::weekly, false},
        {R"({"server":false,"schedule":"hourly","attachments":1})", false, BackupSchedule::weekly,
         false},
        {R"({"schedule":"monthly","attachments":true})", true, BackupSchedule::monthly, true},
    };
    for (const Case& c : cases) {
        values.seed(SlotNames::backupState(slot), QString::fromLatin1(c.state));
        // A key entry that can't be parsed counts as no key, so backup is off whatever the state
        // says.
        values.seed(SlotNames::backupKey(slot), QStringLiteral("{broken"));
        auto backup = service(*me.engine);
        EXPECT_FALSE(backup->isOn()) << c.state;
        EXPECT_EQ(backup->server(), c.server) << c.state;
        EXPECT_EQ(backup->schedule(), c.schedule) << c.state;
        EXPECT_EQ(backup->attachments(), c.attachments) << c.state;
        // The service dies with this pass of the loop and its client with it; clearing the pointer
        // lets the next service() set it again.
        api = nullptr;
    }

    // A crash leaves these behind; the next load removes them and keeps anything else.
    QDir().mkpath(work());
    for (const char* name : {"out-1.part", "restore-2.part", "keep.txt"})
        QFile(QDir(work()).filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    // The nested folder makes sure that staging is removed with its contents, not just when empty.
    QDir().mkpath(QDir(work()).filePath(QStringLiteral("staging-3/inner")));
    auto backup = service(*me.engine);
    EXPECT_EQ(workEntries(), QStringList{QStringLiteral("keep.txt")});
}

TEST_F(BackupServiceTest, DiscardDeletesOnlyInsideTheWorkFolder) {
    auto backup = service(*me.engine, true, nullptr, nullptr, QStringLiteral("s1"));
    QDir().mkpath(work());
    // The name s10 begins with s1, so a check by bare string prefix could take this folder for
    // part of the work folder.
    const QString sibling = folders.path(SlotNames::backupWork(QStringLiteral("s10")));
    QDir().mkpath(sibling);
    const QString outside = fileWith("x", "picked.varnokbackup");
    const auto make = [](const QString& path) {
        QFile f(path);
        // Opening for writing is enough to create an empty file.
        f.open(QIODevice::WriteOnly);
        return path;
    };
    const QString inside = make(QDir(work()).filePath(QStringLiteral("restore-1.part")));
    const QString inSibling = make(QDir(sibling).filePath(QStringLiteral("x")));
    const QString link = QDir(work()).filePath(QStringLiteral("link"));
    // A link that lies inside the work folder but leads out of it.
    ASSERT_TRUE(QFile::link(outside, link));
    struct Case {
        QString path;
        QString check; // the file that must be gone (or kept)
        bool gone;
    };
    // The rows run in order on the same files. The path with .. starts in the work folder but ends
    // outside, so its target stays. Discarding the link removes the link and never its target,
    // which takes two rows to check. The work folder itself is refused as well.
    const Case cases[] = {
        {inside, inside, true},
        {outside, outside, false},
        {inSibling, inSibling, false},
        {work() + QStringLiteral("/../picked.varnokbackup"), outside, false},
        {link, outside, false},
        {link, link, true},
        {work(), work(), false},
    };
    for (const Case& c : cases) {
        backup->discard(c.path);
        // exists() follows links and is false for a link whose target is missing, so isSymLink()
        // is needed to tell that the link itself is gone.
        EXPECT_EQ(!QFileInfo(c.check).exists() && !QFileInfo(c.check).isSymLink(), c.gone)
            << c.path.toStdString();
    }
}

TEST_F(BackupServiceTest, KeysTurnOnChangeAndOffAsTheRulesSay) {
    auto backup = service(*me.engine);
    // Drops the calls made by load(), so that an empty list below proves the refused code never
    // reached the store.
    values.clearCalls();
    EXPECT_THROW(kit::await(backup->turnOnWithCode(QStringLiteral("1234"))), BackupCodeFormatError);
    EXPECT_TRUE(values.calls().empty()) << "nothing stored for a malformed code";
    // Seven characters are refused before a key is made.
    const auto shortOne = failureOf<ArgumentError>(backup->turnOnWithPassword("seven77"));
    ASSERT_TRUE(shortOne.has_value());
    EXPECT_EQ(shortOne->message(), "password too short");

    kit::await(backup->turnOnWithCode(kBackupCode));
    kit::await(backup->backUpNow(BackupWhere::server));
    const QByteArray underCode = *api->copy;
    // The old copy can't be opened with the new key, so the change uploads again: one backup
    // before and one now make two.
    kit::await(backup->changeKey(kOtherCode, std::nullopt));
    EXPECT_EQ(api->uploads, 2) << "a server copy is made again under the new key";
    const QString copy = fileWith(*api->copy, "changed.varnokbackup");
    // The old code must no longer open the new copy.
    EXPECT_TRUE(failureOf<BackupRefused>(backup->restore(copy, kBackupCode)).has_value());
    EXPECT_EQ(kit::await(backup->restore(copy, kOtherCode)).messages, 0);
    EXPECT_NE(underCode, *api->copy);

    kit::await(backup->turnOff());
    // With the server in use, turning off also deletes the remote copy, unlike in the test without
    // the harness.
    EXPECT_EQ(api->removes, 1);
    EXPECT_FALSE(api->copy.has_value());
    EXPECT_TRUE(values.dump().isEmpty());
    EXPECT_FALSE(backup->isOn());
    // server() tells the preference, not whether backups run; it stays true while isOn() is false.
    EXPECT_TRUE(backup->server());
}

TEST(BackupSizeText, DecimalUnitsOneDecimalAtLeastOneKilobyte) {
    // Units step by 1000 and halves round up: 1049 gives 1.0, shown as 1 KB, while 1050 gives 1.1
    // KB. The unit is picked before rounding, so 999950 becomes 1,000 KB and not 1 MB. Anything
    // below 1000 bytes, zero included, is shown as 1 KB.
    const std::pair<qint64, const char*> rows[] = {
        {0, "1 KB"},
        {999, "1 KB"},
        {1000, "1 KB"},
        {1050, "1.1 KB"},
        {1049, "1 KB"},
        {12345, "12.3 KB"},
        {999949, "999.9 KB"},
        {999950, "1,000 KB"},
        {999999, "1,000 KB"},
        {1000000, "1 MB"},
        {1500, "1.5 KB"},
        {1234567, "1.2 MB"},
        {2500000000, "2.5 GB"},
        {52428800, "52.4 MB"},
        {1250000000, "1.3 GB"},
        {123456789012, "123.5 GB"},
    };
    for (const auto& [bytes, text] : rows)
        EXPECT_EQ(backupSize(bytes), QString::fromLatin1(text)) << bytes;
}

// Three pages share one restoring service, so the failure count and the restored messages carry
// over from one page to the next.
TEST_F(BackupServiceTest, RestorePageWalksFromChoiceThroughTheKeyToDone) {
    sendTexts(3);
    auto backup = service(*me.engine);
    kit::await(backup->turnOnWithCode(kBackupCode));
    kit::await(backup->backUpNow(BackupWhere::server));

    Device fresh{kBackupMe, QStringLiteral("d3"), clock};
    auto restoring = service(*fresh.engine, false, nullptr, nullptr, QStringLiteral("s2"));
    int done = 0;
    RestorePage page(restoring.get(), [&] { ++done; });
    EXPECT_EQ(page.serverSubtitle(), "Looking for a backup\u2026");
    // Until the lookup has answered, the server entry can't be chosen.
    EXPECT_FALSE(page.serverEnabled());

    // No copy on the server: the entry says so and cannot be taken.
    kit::await(page.lookUpNow());
    EXPECT_EQ(page.serverSubtitle(), "No backup on Varnok's server");
    // take(true) stands for the server copy and take(false) for a picked file. Without a copy the
    // call has no effect.
    kit::await(page.take(true));
    EXPECT_EQ(page.step(), RestorePage::Step::choose);

    // Cancelling the picker goes back without an error; a file that is no backup says so.
    kit::await(page.take(false));
    EXPECT_EQ(page.step(), RestorePage::Step::choose);
    EXPECT_FALSE(page.hasError());
    pickAnswer = fileWith("not a backup at all, just text", "notes.txt");
    kit::await(page.take(false));
    EXPECT_EQ(page.step(), RestorePage::Step::choose);
    EXPECT_EQ(page.errorText(), "This file isn't a Varnok backup.");
    EXPECT_TRUE(QFile::exists(*pickAnswer)) << "a picked file is never deleted";

    // The server copy: found, taken, asks for the key.
    static_cast<MemoryBackupApi*>(restoring->client())->copy = api->copy;
    // A new page, because the first one has already looked and found nothing.
    RestorePage second(restoring.get(), [&] { ++done; });
    kit::await(second.lookUpNow());
    EXPECT_TRUE(second.serverEnabled());
    EXPECT_TRUE(second.serverSubtitle().startsWith("Backup from Jan 1, 2026"))
        << second.serverSubtitle().toStdString();
    EXPECT_TRUE(second.serverSubtitle().endsWith(" \u00b7 1.1 KB") ||
                second.serverSubtitle().contains(" KB"));
    {
        // Worded and dated in the mounted app's language.
        LocaleScope german(appDelegates());
        german.setDeviceLocales({});
        german.setFixedLocale(Locale(QStringLiteral("de")));
        // The page was built before the language changed, so its texts have to be made when asked
        // for and not kept from construction.
        AppLanguage::instance().follow(&german);
        const auto texts = lookupOnboardingL10n(Locale(QStringLiteral("de")));
        EXPECT_EQ(second.title(), texts->restoreTitle());
        EXPECT_TRUE(second.serverSubtitle().contains(
            l10n::formatMediumDate(QStringLiteral("de"), QDate(2026, 1, 1))))
            << second.serverSubtitle().toStdString();
        EXPECT_TRUE(second.serverSubtitle().endsWith(u" KB"));
        // The scope ends with this block, so the app language must let go of it first.
        AppLanguage::instance().follow(nullptr);
    }
    kit::await(second.take(true));
    ASSERT_EQ(second.step(), RestorePage::Step::secret);
    // The page learns from the downloaded file which secret to ask for.
    EXPECT_TRUE(second.secretIsCode());
    EXPECT_EQ(second.secretPrompt(), "Enter the 64-digit key you wrote down.");
    ASSERT_TRUE(second.file().has_value());
    const QString downloaded = *second.file();

    // A typo costs no attempt; a wrong key does.
    QString typo = kBackupCode;
    // The first digit goes from 1 to 9, which the format check catches before the file is tried.
    typo[0] = QLatin1Char('9');
    kit::await(second.restoreWith(typo));
    EXPECT_EQ(second.errorText(), "Check the key: a digit is wrong or missing.");
    EXPECT_EQ(restoring->throttle().failures(), 0);
    kit::await(second.restoreWith(kOtherCode));
    EXPECT_EQ(second.step(), RestorePage::Step::secret);
    EXPECT_EQ(second.errorText(), "That password or key doesn't open this backup.");
    // Four more after the one above make five failures, and the fifth starts the wait.
    for (int i = 0; i < 4; ++i)
        kit::await(second.restoreWith(kOtherCode));
    // This try was really made, so the text gives both its result and the wait that follows.
    EXPECT_EQ(second.errorText(), "That password or key doesn't open this backup. Too many "
                                  "tries. Try again in 60 s.");
    // Even the right key isn't tried during the wait, so only the wait is named. The clock hasn't
    // moved, hence the full 60 seconds.
    kit::await(second.restoreWith(kBackupCode));
    EXPECT_EQ(second.errorText(), "Too many tries. Try again in 60 s.");
    // One second past the wait.
    clock.advance(std::chrono::seconds(61));

    kit::await(second.restoreWith(kBackupCode));
    ASSERT_EQ(second.step(), RestorePage::Step::done);
    EXPECT_EQ(second.doneText(), "3 messages restored");
    EXPECT_DOUBLE_EQ(second.progress(), 1.0);
    second.finish();
    // Closing twice must call back only once.
    second.finish();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(QFile::exists(downloaded)) << "the downloaded copy goes at close";

    // Nothing new the second time.
    RestorePage third(restoring.get(), {});
    kit::await(third.lookUpNow());
    kit::await(third.take(true));
    kit::await(third.restoreWith(kBackupCode));
    EXPECT_EQ(third.doneText(), "Done. Everything was already on this phone.");
}

TEST_F(BackupServiceTest, RestorePageSendsAnotherAccountsBackupBackToTheChoice) {
    Device bob{kBackupPeer, QStringLiteral("d2"), clock};
    bob.ready(direct(kBackupDm, kBackupMe, kBackupPeer));
    kit::FakeSecureValues bobValues;
    auto bobBackup = service(*bob.engine, true, &bobValues, nullptr, QStringLiteral("s3"));
    kit::await(bobBackup->turnOnWithCode(kBackupCode));
    kit::await(bobBackup->backUpNow(BackupWhere::server));
    pickAnswer = fileWith(*static_cast<MemoryBackupApi*>(bobBackup->client())->copy, "bob.vb");

    auto restoring = service(*me.engine, false, nullptr, nullptr, QStringLiteral("s2"));
    RestorePage page(restoring.get(), {});
    kit::await(page.take(false));
    // The page can't know yet whose backup it is; the account check comes after the key has opened
    // the file.
    ASSERT_EQ(page.step(), RestorePage::Step::secret);
    // The key is right, so asking for it again would not help. The page returns to the choice of a
    // backup instead of staying at the secret.
    kit::await(page.restoreWith(kBackupCode));
    EXPECT_EQ(page.step(), RestorePage::Step::choose);
    EXPECT_EQ(page.errorText(), "This backup belongs to another account.");
    // The page was given an empty callback, so finishing must cope with having nobody to tell.
    page.finish();
    EXPECT_TRUE(QFile::exists(*pickAnswer));
}
