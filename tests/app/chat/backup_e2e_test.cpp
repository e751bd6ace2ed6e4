// Chat backup end to end: full engines, the real backup client and the local server. Alice backs
// up on one desktop and restores on a new one; the error roads change nothing there.
#include "accounts/device_account_host.h"
#include "api/http_backup_api.h"
#include "backup/backup_format.h"
#include "backup/backup_key_setup_page.h"
#include "backup/backup_keys.h"
#include "backup/backup_service.h"
#include "backup/chat_backup_page.h"
#include "backup/device_backup_files.h"
#include "backup/restore_page.h"
#include "chat/chat_engine.h"
#include "device/device_key.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "settings/app_settings.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;

// Sixteen groups of four digits, the 64-digit form that the pages call a key. The tests pass the
// spaced text to the service and also through BackupKeyCode::parse, so both roads have to read it
// as the same code.
const QString kE2eCode = QStringLiteral(
    "1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1269");
// A code with the same shape as the right one. It has to be refused as the wrong key for a file,
// with BackupProblem::wrongKey, and not because its text can't be read as a code.
const QString kE2eWrongCode = QStringLiteral(
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0098");

// Each test gets a new world, so accounts, server copies and device stores don't carry over from
// one test to the next. The helpers below build services that point into the world and into this
// fixture, so a service must not outlive the test that made it.
class BackupE2E : public ::testing::Test {
protected:
    // Declared first, so it is destroyed last among the fixture's members. Services are locals of
    // the test bodies and are gone before it.
    std::unique_ptr<kit::ChatWorld> world;
    QString alice, bob;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        // A skip in SetUp also keeps the test body from running, so the bodies may use the world
        // without asking again. The accounts are made only after this check.
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        alice = world->account();
        bob = world->account();
    }

    // What the save and open dialogs answer.
    std::optional<QString> saveAnswer;
    // Both answers start empty and are read when a dialog would open, not when the service is
    // built. A test can therefore set them after calling serviceFor, as the file test does.
    std::optional<QString> openAnswer;

    // Alice's full desktop, its account befriended with Bob's.
    ChatDevice& aliceDesktop() {
        // Alice's device runs the full engine because her chats are what gets backed up; Bob's
        // takes the default kind, since here he only has to be there as a friend.
        ChatDevice& a = world->device(alice, QStringLiteral("A"), kit::EngineKind::full);
        ChatDevice& b = world->device(bob, QStringLiteral("B"));
        world->befriend(a, b);
        return a;
    }
    // A direct chat of Alice's with Bob holding `n` of her texts "<text> <i>".
    Conversation chatWithBob(ChatDevice& a, int n, const QString& text) {
        // Needs the friendship made by aliceDesktop, so call that first.
        const Conversation dm = world->direct(a, bob);
        for (int i = 0; i < n; ++i) {
            auto sending = a.chat().sendText(dm.id, text + QStringLiteral(" %1").arg(i));
            // Each text is awaited before the next is sent. This keeps the order fixed and makes
            // sure that the chat holds all n texts before a caller starts a backup.
            kit::await(std::move(sending));
        }
        return dm;
    }

    // Builds a loaded service for one device. The slot picks the names of its stored key and state
    // and its work folder, so two services with the same slot on one device would share them. The
    // service keeps pointers to the device's chat, clock and values and to the settings: declare
    // the device and the settings before the service, so that they are destroyed after it.
    std::unique_ptr<BackupService> serviceFor(ChatDevice& d, AppSettings& settings,
                                              const QString& slot, bool backsUpHere = true) {
        // Copied once and captured by value. The client goes on sending this token even if the
        // device's session gets another one later.
        const QString token = d.session.accessToken;
        // Requests go through the world's proxy, which records them; the phone-only test reads
        // that record. The client's time is the device's own clock, the same one the service gets
        // below, so advancing it moves both together.
        auto client = std::make_unique<HttpBackupApi>(
            world->proxy.url(),
            [token]() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(token);
            },
            world->systemTimers, [&d] { return d.clock.now(); });
        BackupServiceParts parts;
        parts.clock = &d.clock;
        // False makes a service that can restore but makes no backups of its own.
        parts.backsUpHere = backsUpHere;
        // These two callbacks stand where the save and open dialogs would be. An empty optional
        // means that the user picked nothing.
        parts.files = std::make_shared<DeviceBackupFiles>(
            [this](QString) -> QCoro::Task<std::optional<QString>> {
                std::optional<QString> answer = saveAnswer;
                co_return answer;
            },
            [this]() -> QCoro::Task<std::optional<QString>> {
                std::optional<QString> answer = openAnswer;
                co_return answer;
            });
        auto s = std::make_unique<BackupService>(std::move(client), &d.chat(), &settings, slot,
                                                 &d.values, d.dir.path(SlotNames::backupWork(slot)),
                                                 parts);
        // The kept key and state are read here, before a caller sees the service. A test can then
        // ask isOn or start a backup straight away.
        kit::await(s->load());
        return s;
    }

    // Alice's service in slot "s1", turned on with the code, with a first copy on the server.
    std::unique_ptr<BackupService> backedUp(ChatDevice& a, AppSettings& settings) {
        auto backup = serviceFor(a, settings, QStringLiteral("s1"));
        kit::await(backup->turnOnWithCode(kE2eCode));
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so can't be used in
        // a function that returns the service.
        EXPECT_TRUE(kit::await(backup->backUpNow(BackupWhere::server)));
        return backup;
    }
};

// The order matters. The refusals run first, while the new desktop is still empty, so an empty
// chat proves that they wrote nothing. The good restore comes after them, with the same service
// and the same downloaded file, and turning off comes last because it removes the copy that the
// earlier steps read.
TEST_F(BackupE2E, ABackupOnTheServerRestoresOnANewDesktopAndTheErrorRoadsChangeNothing) {
    ChatDevice& a = world->device(alice, QStringLiteral("A"), kit::EngineKind::full);
    ChatDevice& b = world->device(bob, QStringLiteral("B"));
    world->befriend(a, b);
    const Conversation dm = world->direct(a, bob);
    QList<ChatMessage> sent;
    for (int i = 0; i < 12; ++i) {
        auto sending = a.chat().sendText(dm.id, QStringLiteral("message %1").arg(i));
        // The sent messages are kept as the engine returned them, so that the restored ones can be
        // compared by id and sender and not by text alone.
        sent.append(kit::await(std::move(sending)));
    }
    AppSettings settings;
    // Alice's settings are part of the backup. The restore has to write these two values into the
    // other AppSettings object, freshSettings, which the test itself never sets.
    settings.textScale = 1.3;
    settings.wallpaper = 4;
    auto backup = serviceFor(a, settings, QStringLiteral("s1"));
    kit::await(backup->turnOnWithCode(kE2eCode));
    kit::await(backup->setAttachments(true));
    EXPECT_TRUE(kit::await(backup->backUpNow(BackupWhere::server)));
    const auto onServer = kit::await(backup->serverBackup());
    ASSERT_TRUE(onServer.has_value());
    // The size the server reports and the size the service remembers must agree. The cut below is
    // also worked out from it.
    EXPECT_EQ(onServer->size, backup->lastSize());

    // Bob's token sees no copy of Alice's.
    AppSettings bobSettings;
    auto bobBackup = serviceFor(b, bobSettings, QStringLiteral("s9"));
    EXPECT_FALSE(kit::await(bobBackup->serverBackup()).has_value());

    // A second device of the same account with its own folder, values and clock. It shares only
    // the account with the first desktop, so what it gets back must come through the backup.
    auto fresh = world->enrol(alice, QStringLiteral("A2"), true, kit::EngineKind::full);
    AppSettings freshSettings;
    auto restoring = serviceFor(*fresh, freshSettings, QStringLiteral("s2"));
    const QString work = fresh->dir.path(SlotNames::backupWork(QStringLiteral("s2")));
    // Lists hidden entries too, leaving out only the dot and dot-dot ones. A work folder that was
    // never created also gives an empty list, so the check holds whether the service removes the
    // folder or just empties it.
    const auto leftInWork = [&work] {
        return QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };

    // A download cut at half fails and leaves no partial file.
    ASSERT_TRUE(world->server.fault(
        {{"route", "GET /v1/backup"}, {"times", 1}, {"cut_after_bytes", onServer->size / 2}}));
    // The fault is set for one request and cuts the body at half the size reported above. It is
    // used up here, so the next download gets the whole copy.
    EXPECT_THROW(kit::await(restoring->downloadServerBackup()), ApiError);
    EXPECT_TRUE(leftInWork().isEmpty());

    const QString file = kit::await(restoring->downloadServerBackup());
    // A try block and not EXPECT_THROW, because the kind of refusal has to be checked as well. If
    // restore returns normally, ADD_FAILURE marks the test as failed.
    try {
        kit::await(restoring->restore(file, kE2eWrongCode));
        ADD_FAILURE() << "a wrong code restored";
    } catch (const BackupRefused& e) {
        EXPECT_EQ(e.problem(), BackupProblem::wrongKey);
    }
    EXPECT_TRUE(fresh->chat().messages(dm.id).isEmpty());
    // A wrong code costs one attempt. The cut download before it cost none, or the count would be
    // 2 here.
    EXPECT_EQ(restoring->throttle().failures(), 1);

    // Bob's backup is not Alice's.
    kit::await(bobBackup->turnOnWithCode(kE2eCode));
    // Bob uses the same code as Alice on purpose. The key text is then no reason for a refusal,
    // and what remains is that the file belongs to another account.
    kit::await(bobBackup->backUpNow(BackupWhere::server));
    // Saved in the device's folder but outside the work folder, so it doesn't show up in
    // leftInWork at the end. It is fetched with Bob's client, as Alice's token would get her own
    // copy.
    const QString bobs = fresh->dir.path(QStringLiteral("bob.varnokbackup"));
    kit::await(bobBackup->client()->download(bobs));
    EXPECT_THROW(kit::await(restoring->restore(bobs, kE2eCode)), OtherAccountBackup);
    EXPECT_TRUE(fresh->chat().messages(dm.id).isEmpty());

    // The file that was refused with the wrong code is still there and opens with the right one,
    // so a failed attempt must not delete the download.
    const RestoreResult result = kit::await(restoring->restore(file, kE2eCode));
    EXPECT_EQ(result.messages, 12);
    const QList<ChatMessage> restored = fresh->chat().messages(dm.id);
    ASSERT_EQ(restored.size(), sent.size());
    // Compared position by position, so the messages must also come back in the order they were
    // sent.
    for (qsizetype i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(restored[i].id, sent[i].id);
        EXPECT_EQ(restored[i].text, sent[i].text);
        EXPECT_EQ(restored[i].sender, sent[i].sender);
    }
    EXPECT_DOUBLE_EQ(freshSettings.textScale, 1.3);
    EXPECT_EQ(freshSettings.wallpaper, 4);
    // The service leaves a downloaded file in place after a restore; the caller has to discard it.
    // Only then is the work folder empty.
    restoring->discard(file);
    EXPECT_TRUE(leftInWork().isEmpty());

    // Turning off deletes the server copy and both entries.
    kit::await(backup->turnOff());
    // Asked through the new desktop's service, which is a separate client of the same account. It
    // shows that the copy is gone from the server and not just forgotten by the service that was
    // turned off.
    EXPECT_FALSE(kit::await(restoring->serverBackup()).has_value());
    EXPECT_FALSE(a.values.dump().contains(SlotNames::backupKey(QStringLiteral("s1"))));
    EXPECT_FALSE(a.values.dump().contains(SlotNames::backupState(QStringLiteral("s1"))));
}

// The file road through the pages: the backup page saves a file where the save dialog says, and
// the restore page of a third desktop takes it through the open dialog.
TEST_F(BackupE2E, AFileSavedFromTheBackupPageRestoresOnAThirdDesktopThroughTheRestorePage) {
    ChatDevice& a = world->device(alice, QStringLiteral("A"), kit::EngineKind::full);
    ChatDevice& b = world->device(bob, QStringLiteral("B"));
    world->befriend(a, b);
    const Conversation dm = world->direct(a, bob);
    for (int i = 0; i < 5; ++i) {
        auto sending = a.chat().sendText(dm.id, QStringLiteral("filed %1").arg(i));
        kit::await(std::move(sending));
    }
    AppSettings settings;
    auto backup = serviceFor(a, settings, QStringLiteral("s1"));
    QStringList said;
    ChatBackupPage::Deps deps;
    // Stands in for the key setup page. A choice holds a password first and a code second, with
    // the unused one empty; here the user picks the code.
    deps.chooseKey = []() -> QCoro::Task<std::optional<BackupKeyChoice>> {
        co_return BackupKeyChoice{std::nullopt, BackupKeyCode::parse(kE2eCode)};
    };
    deps.say = [&said](const QString& text) { said << text; };
    ChatBackupPage page(backup.get(), std::move(deps), nullptr, nullptr);
    // Turning on makes the first backup on the server; switching the server off deletes it.
    kit::await(page.turnOnFlow());
    ASSERT_TRUE(page.on());
    EXPECT_EQ(said, QStringList{"Backup done"});
    EXPECT_TRUE(kit::await(backup->serverBackup()).has_value());
    // Removing the server copy leaves the file as the only source, so the restore below can't
    // succeed by quietly reading from the server.
    kit::await(page.setServerFlow(false));
    EXPECT_FALSE(kit::await(backup->serverBackup()).has_value());
    // Set only now, although the service was built earlier: the save callback reads the fixture's
    // answer at the moment it is called.
    saveAnswer = a.dir.path(QStringLiteral("chats.varnokbackup"));
    kit::await(page.backUpFlow(BackupWhere::file));
    EXPECT_EQ(said, (QStringList{"Backup done", "Backup done"}));
    // The path is used again as the open dialog's answer, so the test stops here if the page wrote
    // no file.
    ASSERT_TRUE(QFile::exists(*saveAnswer));

    auto third = world->enrol(alice, QStringLiteral("A3"), true, kit::EngineKind::full);
    AppSettings thirdSettings;
    auto restoring = serviceFor(*third, thirdSettings, QStringLiteral("s3"));
    openAnswer = saveAnswer;
    int finished = 0;
    RestorePage restore(restoring.get(), [&finished] { ++finished; });
    kit::await(restore.lookUpNow());
    // With no copy on the server the page must not offer that road. The lookup has to finish
    // first, since it is what finds this out.
    EXPECT_FALSE(restore.serverEnabled());
    // The argument chooses the source: false takes a file through the open dialog, true takes the
    // server's copy. Either way the page moves on to the secret step once it has the file.
    kit::await(restore.take(false));
    ASSERT_EQ(restore.step(), RestorePage::Step::secret);
    // The page learns from the backup itself which kind of secret to ask for. This one was made
    // with a code, so it doesn't ask for a password.
    EXPECT_TRUE(restore.secretIsCode());
    kit::await(restore.restoreWith(kE2eCode));
    ASSERT_EQ(restore.step(), RestorePage::Step::done);
    EXPECT_EQ(restore.doneText(), "5 messages restored");
    EXPECT_EQ(third->chat().messages(dm.id).size(), 5);
    restore.finish();
    EXPECT_EQ(finished, 1);
    // finish() clears up downloads in the work folder, as the damaged copies test shows, but it
    // must leave a file that came from the open dialog where the user put it.
    EXPECT_TRUE(QFile::exists(*saveAnswer)) << "a picked file is the user's own";
}

// A copy on the server that was cut short or had a bit flipped is refused by the new desktop's
// restore page with the page's own text; nothing lands, nothing is left in the work folder, and
// only the wrong key costs an attempt.
TEST_F(BackupE2E, DamagedServerCopiesShowThePagesTextAndChangeNothing) {
    ChatDevice& a = aliceDesktop();
    const Conversation dm = chatWithBob(a, 4, QStringLiteral("kept"));
    AppSettings settings;
    auto backup = backedUp(a, settings);
    const QString good = a.dir.path(QStringLiteral("good.varnokbackup"));
    kit::await(backup->client()->download(good));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();
    // Keeps the cases below inside the file. With more than header + 40 bytes, cutting 10 still
    // leaves the whole header and over 30 bytes after it, and the flipped byte at header + 20
    // exists.
    ASSERT_GT(bytes.size(), kBackupHeaderSize + 40);

    auto fresh = world->enrol(alice, QStringLiteral("A2"), true, kit::EngineKind::full);
    AppSettings freshSettings;
    auto restoring = serviceFor(*fresh, freshSettings, QStringLiteral("s2"));
    const QString work = fresh->dir.path(SlotNames::backupWork(QStringLiteral("s2")));

    // Works on its own copy, so each case has exactly one fault and the good bytes stay whole. XOR
    // with 1 changes the lowest bit; the result is an int, hence the cast back to char.
    const auto flipped = [&bytes](qsizetype at) {
        QByteArray b = bytes;
        b[at] = char(b[at] ^ 0x01);
        return b;
    };
    // The failure counts are running totals, because the cases share one service and its throttle.
    // The two damaged bodies leave it at 0 and the header case raises it to 1, so that case must
    // stay last: put first, it would make the others count 1 as well.
    struct Case {
        const char* what;
        QByteArray file;
        const char* text;
        int failures; // the throttle's count after the case
    } cases[] = {
        {"cut 10 bytes short", bytes.left(bytes.size() - 10),
         "This backup is damaged or incomplete. Nothing was restored.", 0},
        {"a bit of chunk 0", flipped(kBackupHeaderSize + 20),
         "This backup is damaged or incomplete. Nothing was restored.", 0},
        {"a bit of the header tag", flipped(kBackupHeaderSize - 3),
         "That password or key doesn't open this backup.", 1},
    };
    for (const auto& c : cases) {
        const QString path = a.dir.path(QStringLiteral("bad.varnokbackup"));
        {
            // The inner block closes the file before the upload. Without it, bytes still in
            // QFile's buffer could be missing from what is read back from the path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.file);
        }
        // Replaces the account's server copy with the damaged one. The client is used directly
        // because the service would write a new, good backup instead.
        kit::await(backup->client()->upload(path, c.file.size()));
        int finished = 0;
        RestorePage page(restoring.get(), [&finished] { ++finished; });
        kit::await(page.lookUpNow());
        // The lookup doesn't open the copy, so a damaged one is still offered. The damage shows
        // only after the download, when the secret is tried.
        ASSERT_TRUE(page.serverEnabled()) << c.what;
        kit::await(page.take(true));
        ASSERT_EQ(page.step(), RestorePage::Step::secret) << c.what;
        kit::await(page.restoreWith(kE2eCode));
        // The page stays on the secret step with its error, so the user can try again. A changed
        // header tag looks just like a wrong key, which is why the third case gets that text and
        // counts as an attempt.
        EXPECT_EQ(page.step(), RestorePage::Step::secret) << c.what;
        EXPECT_EQ(page.errorText(), QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(restoring->throttle().failures(), c.failures) << c.what;
        page.finish();
        EXPECT_TRUE(fresh->chat().messages(dm.id).isEmpty()) << c.what;
        // Checked after finish(), which drops the page's download. A file left over from one case
        // would otherwise be seen in the next.
        EXPECT_TRUE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << c.what;
    }

    // Putting the whole copy back makes it restorable again.
    kit::await(backup->client()->upload(good, bytes.size()));
    // Uses the same service as the damaged cases, so it also shows that their one counted failure
    // doesn't block a correct restore.
    RestorePage page(restoring.get(), [] {});
    kit::await(page.lookUpNow());
    kit::await(page.take(true));
    kit::await(page.restoreWith(kE2eCode));
    ASSERT_EQ(page.step(), RestorePage::Step::done);
    EXPECT_EQ(page.doneText(), "4 messages restored");
}

// The server refusing a copy larger than the account's space: "Back up now" says so with the
// space as the page writes sizes, and an automatic run leaves the same text on the page.
TEST_F(BackupE2E, ACopyAboveTheServersSpaceIsNamedByThePageBothWays) {
    ChatDevice& a = aliceDesktop();
    chatWithBob(a, 1, QStringLiteral("too much"));
    AppSettings settings;
    auto backup = backedUp(a, settings);
    const auto first = kit::await(backup->serverBackup());
    ASSERT_TRUE(first.has_value());

    QStringList said;
    ChatBackupPage::Deps deps;
    deps.say = [&said](const QString& text) { said << text; };
    ChatBackupPage page(backup.get(), std::move(deps), nullptr, nullptr);
    // The 1 KB comes from max_bytes in the refusal below: sizes are written in steps of 1000, so
    // 1000 bytes give 1 KB.
    const QString tooLarge = QStringLiteral(
        "This backup is bigger than your space on Varnok (1 KB). Turn off photos, videos and "
        "files, or save it to a file instead.");
    // Answers a single upload with status 413. Since it is used up by one request, it has to be
    // set again before the automatic run.
    const nlohmann::ordered_json refusal = {
        {"route", "PUT /v1/backup"},
        {"times", 1},
        {"status", 413},
        {"body", {{"error", "too_large"}, {"max_bytes", 1000}}}};
    ASSERT_TRUE(world->server.fault(refusal));
    kit::await(page.backUpFlow(BackupWhere::server));
    EXPECT_EQ(said, QStringList{tooLarge});

    ASSERT_TRUE(world->server.fault(refusal));
    a.clock.advance(std::chrono::hours(24 * 8)); // weekly: due again
    // A refused automatic run returns false and doesn't throw. The page gets the text from the
    // failure the service keeps, as nobody is there to be told at that moment.
    EXPECT_FALSE(kit::await(backup->runIfDue()));
    EXPECT_TRUE(page.hasError());
    EXPECT_EQ(page.errorText(), tooLarge);
    // The refused uploads left the first copy as it was.
    const auto kept = kit::await(backup->serverBackup());
    ASSERT_TRUE(kept.has_value());
    // An upload that is refused must not have removed or cut the older copy, which is still the
    // user's only backup on the server.
    EXPECT_EQ(kept->size, first->size);
}

// Changing the key to a password uploads the copy again under it; turning off with the app lock
// on asks the owner, then deletes the server copy and both entries.
TEST_F(BackupE2E, ANewPasswordReplacesTheCodeAndTurningOffAsksTheOwner) {
    ChatDevice& a = aliceDesktop();
    const Conversation dm = chatWithBob(a, 3, QStringLiteral("rekeyed"));
    AppSettings settings;
    auto backup = backedUp(a, settings);

    QStringList reasons;
    QStringList said;
    ChatBackupPage::Deps deps;
    deps.chooseKey = []() -> QCoro::Task<std::optional<BackupKeyChoice>> {
        co_return BackupKeyChoice{QStringLiteral("correct horse battery"), std::nullopt};
    };
    // With the lock on, the page has to call deviceUnlock before it changes the key or turns off.
    // The reasons are collected to check that it asked, and with which words.
    deps.appLockOn = [] { return true; };
    deps.deviceUnlock = [&reasons](QString reason) -> QCoro::Task<bool> {
        reasons << reason;
        co_return true;
    };
    deps.say = [&said](const QString& text) { said << text; };
    ChatBackupPage page(backup.get(), std::move(deps), nullptr, nullptr);
    kit::await(page.changeKeyFlow());
    EXPECT_EQ(reasons, QStringList{"Confirm it's you to change the backup password"});
    EXPECT_EQ(said, QStringList{"Changed. The next backup uses it."});

    auto fresh = world->enrol(alice, QStringLiteral("A2"), true, kit::EngineKind::full);
    AppSettings freshSettings;
    auto restoring = serviceFor(*fresh, freshSettings, QStringLiteral("s2"));
    // No backup is started between the key change and this download. That the old code fails and
    // the password works shows that the change itself put a new copy on the server.
    const QString file = kit::await(restoring->downloadServerBackup());
    try {
        kit::await(restoring->restore(file, kE2eCode));
        ADD_FAILURE() << "the old code still opens the copy";
    } catch (const BackupRefused& e) {
        EXPECT_EQ(e.problem(), BackupProblem::wrongKey);
    }
    EXPECT_EQ(
        kit::await(restoring->restore(file, QStringLiteral("correct horse battery"))).messages, 3);
    restoring->discard(file);

    // The flow is started but not awaited yet: it runs until it needs the answer to the dialog.
    // Awaiting it here would wait forever, because answerOff is what lets it go on.
    auto turningOff = page.turnOffFlow();
    ASSERT_TRUE(page.confirmingOff());
    page.answerOff(true);
    kit::await(std::move(turningOff));
    // The owner is asked again for turning off; the confirmation given for the key change doesn't
    // carry over.
    EXPECT_EQ(reasons.last(), "Confirm it's you to turn off chat backup");
    EXPECT_FALSE(page.on());
    EXPECT_FALSE(kit::await(restoring->serverBackup()).has_value());
    EXPECT_FALSE(a.values.dump().contains(SlotNames::backupKey(QStringLiteral("s1"))));
    EXPECT_FALSE(a.values.dump().contains(SlotNames::backupState(QStringLiteral("s1"))));
}

// The copy the demo server wrote with its own writer restores with the demo key.
TEST_F(BackupE2E, TheDemoServersOwnCopyRestoresWithTheDemoKey) {
    // Replaces the world from SetUp with a demo one. The accounts in alice and bob belong to the
    // old world, so this test must not use them; serviceFor reads the member when called and gets
    // the new one.
    world = std::make_unique<kit::ChatWorld>(true);
    ASSERT_TRUE(world->ready()) << world->skipReason().toStdString();
    // The server names its demo accounts in its log. The pattern skips the first word after the
    // name and captures the second, which is the account handed to enrol.
    const QRegularExpression line(QStringLiteral("demo account alice: \\S+ (\\S+)"));
    const QRegularExpressionMatch found = line.match(world->server.log());
    ASSERT_TRUE(found.hasMatch()) << world->server.log().toStdString();
    auto demo = world->enrol(found.captured(1), QStringLiteral("A"), true, kit::EngineKind::full);
    AppSettings settings;
    auto restoring = serviceFor(*demo, settings, QStringLiteral("s1"));
    RestorePage page(restoring.get(), [] {});
    kit::await(page.lookUpNow());
    ASSERT_TRUE(page.serverEnabled());
    kit::await(page.take(true));
    ASSERT_EQ(page.step(), RestorePage::Step::secret);
    kit::await(page.restoreWith(kE2eCode));
    ASSERT_EQ(page.step(), RestorePage::Step::done) << page.errorText().toStdString();
    // The expected count and the two settings are what the demo server wrote by itself. They
    // change only together with its demo data.
    EXPECT_EQ(page.doneText(), "12 messages restored");
    EXPECT_DOUBLE_EQ(settings.textScale, 1.15);
    EXPECT_EQ(settings.wallpaper, 2);
}

// A desktop outside the test harness makes no backups: the page shows the phone-only note, an
// automatic run asks the server nothing, and restoring still works.
TEST_F(BackupE2E, WithoutTheHarnessOnlyRestoringWorks) {
    ChatDevice& a = aliceDesktop();
    const Conversation dm = chatWithBob(a, 2, QStringLiteral("phone made"));
    AppSettings settings;
    auto phone = backedUp(a, settings);

    auto desktop = world->enrol(alice, QStringLiteral("A2"), true, kit::EngineKind::full);
    AppSettings desktopSettings;
    // The last argument is false, so this service makes no backups, while the one called phone was
    // built with the default and did.
    auto here = serviceFor(*desktop, desktopSettings, QStringLiteral("s2"), false);
    ChatBackupPage page(here.get(), ChatBackupPage::Deps{}, nullptr, nullptr);
    EXPECT_FALSE(page.backsUpHere());
    EXPECT_FALSE(page.showTurnOn());
    EXPECT_FALSE(page.showControls());
    EXPECT_EQ(page.labels().value("phoneOnly").toString(),
              "Backups are made on your phone. You can restore one here.");
    // Forgets the requests that made the first copy. Those do go to the backup route and would
    // fail the check below.
    world->proxy.clearRequests();
    // Forty days is longer than the weekly schedule, so the run isn't skipped for being too early;
    // it has to stop because backups aren't made here.
    desktop->clock.advance(std::chrono::hours(24 * 40));
    EXPECT_FALSE(kit::await(here->runIfDue()));
    for (const auto& r : world->proxy.requests())
        EXPECT_FALSE(r.target.startsWith("/v1/backup")) << r.method.toStdString();

    const QString file = kit::await(here->downloadServerBackup());
    EXPECT_EQ(kit::await(here->restore(file, kE2eCode)).messages, 2);
    EXPECT_EQ(desktop->chat().messages(dm.id).size(), 2);
    here->discard(file);
}

// The main road through the pages: a thousand messages in a direct chat and a group, one chat
// muted and one pinned, backed up from the backup page and restored on a new desktop by the
// restore page's own steps.
TEST_F(BackupE2E, AThousandMessagesComeBackThroughThePagesWithMutePinAndSettings) {
    const QString carol = world->account();
    ChatDevice& a = world->device(alice, QStringLiteral("A"), kit::EngineKind::full);
    ChatDevice& b = world->device(bob, QStringLiteral("B"));
    ChatDevice& c = world->device(carol, QStringLiteral("C"));
    world->befriend(a, b);
    world->befriend(a, c);
    const Conversation dm = world->direct(a, bob);
    const Conversation group = world->group(a, {bob, carol});
    kit::await(a.chat().renameGroup(group.id, QStringLiteral("Weekend plans")));
    // Even numbers go to the direct chat and odd ones to the group. From 0 to 998 that is 500 and
    // 499 texts, and the photo brings the group to 500, a thousand in total.
    for (int i = 0; i < 999; ++i) { // 999 texts and one photo
        auto sending =
            a.chat().sendText(i % 2 ? group.id : dm.id, QStringLiteral("road %1").arg(i));
        kit::await(std::move(sending));
    }
    // The space after the last hex escape matters: without it the following letter a would be read
    // as one more hex digit. The 25 bytes repeated 400 times make a photo of 10,000 bytes.
    const Bytes photo = QByteArray("\xff\xd8\xff\xe0 a photo of the lake ").repeated(400);
    auto sendingPhoto = a.chat().sendAttachment(
        group.id, photo, std::nullopt, QStringLiteral("image/jpeg"), QStringLiteral("lake.jpg"));
    const ChatMessage photoMessage = kit::await(std::move(sendingPhoto));
    ASSERT_TRUE(photoMessage.attachment.has_value());
    kit::await(a.chat().mute(dm.id));
    ASSERT_TRUE(kit::await(a.chat().pinChat(group.id, 10)));
    // Taken now as the reference for the comparison at the end, before the slot is wiped.
    const QList<ChatMessage> sentDm = a.chat().messages(dm.id);
    const QList<ChatMessage> sentGroup = a.chat().messages(group.id);
    ASSERT_EQ(sentDm.size(), 500);

    AppSettings settings;
    settings.textScale = 1.3;
    settings.wallpaper = 4;
    auto backup = serviceFor(a, settings, QStringLiteral("s1"));
    QStringList said;
    ChatBackupPage::Deps deps;
    deps.chooseKey = []() -> QCoro::Task<std::optional<BackupKeyChoice>> {
        co_return BackupKeyChoice{std::nullopt, BackupKeyCode::parse(kE2eCode)};
    };
    deps.say = [&said](const QString& text) { said << text; };
    ChatBackupPage page(backup.get(), std::move(deps), nullptr, nullptr);
    kit::await(page.turnOnFlow());
    ASSERT_TRUE(page.on());
    kit::await(backup->setAttachments(true));
    // The second backup replaces the one made by turnOnFlow. It is made after attachments were
    // switched on, and it is the copy the photo has to come back from.
    kit::await(page.backUpFlow(BackupWhere::server));
    EXPECT_EQ(said, (QStringList{"Backup done", "Backup done"}));
    EXPECT_TRUE(kit::await(backup->client()->info()).has_value()); // HEAD /v1/backup

    // Her slot is wiped as the app wipes it; the restore below needs nothing that stayed.
    {
        // The host gets the same value store, engine store and key names that Alice's device uses,
        // so the wipe acts on her real slot and not on a copy of it.
        DeviceAccountHost::Parts parts;
        parts.secure = &a.values;
        parts.store = a.store;
        parts.keys = [&a](const QString& slot) {
            return std::make_shared<StoredDeviceKey>(SlotNames::deviceKey(slot), a.values);
        };
        DeviceAccountHost host(std::move(parts));
        kit::await(host.wipe(QStringLiteral("s1")));
    }
    EXPECT_FALSE(a.values.dump().contains(SlotNames::backupKey(QStringLiteral("s1"))));
    EXPECT_FALSE(a.values.dump().contains(SlotNames::backupState(QStringLiteral("s1"))));
    EXPECT_FALSE(QFileInfo::exists(a.dir.path(SlotNames::backupWork(QStringLiteral("s1")))));

    auto fresh = world->enrol(alice, QStringLiteral("A2"), true, kit::EngineKind::full);
    AppSettings freshSettings;
    auto restoring = serviceFor(*fresh, freshSettings, QStringLiteral("s2"));
    RestorePage restore(restoring.get(), [] {});
    kit::await(restore.lookUpNow());
    ASSERT_TRUE(restore.serverEnabled());
    // The old service object still has the size in memory after its slot was wiped. With no size,
    // value_or gives 0 and the comparison fails without an exception.
    EXPECT_TRUE(restore.serverSubtitle().endsWith(backupSize(backup->lastSize().value_or(0))))
        << restore.serverSubtitle().toStdString();
    kit::await(restore.take(true));
    ASSERT_EQ(restore.step(), RestorePage::Step::secret);
    kit::await(restore.restoreWith(kE2eCode));
    ASSERT_EQ(restore.step(), RestorePage::Step::done) << restore.errorText().toStdString();
    // Counts are plain digits in every catalogue text.
    EXPECT_EQ(restore.doneText(), "1000 messages restored");
    restore.finish();

    const auto restoredGroup = fresh->chat().thread(group.id);
    ASSERT_TRUE(restoredGroup.has_value());
    EXPECT_EQ(restoredGroup->title, std::optional<QString>(QStringLiteral("Weekend plans")));
    ASSERT_TRUE(fresh->chat().thread(dm.id).has_value());
    // System messages are left out on both sides, so only what people sent is compared. The done
    // text counts the same way: 1000 is the texts and the photo, without lines such as the one a
    // group change may add.
    for (const auto& [id, sent] : {std::pair{dm.id, sentDm}, std::pair{group.id, sentGroup}}) {
        QList<ChatMessage> back;
        for (const ChatMessage& m : fresh->chat().messages(id))
            if (!m.system)
                back << m;
        QList<ChatMessage> own;
        for (const ChatMessage& m : sent)
            if (!m.system)
                own << m;
        ASSERT_EQ(back.size(), own.size());
        for (qsizetype i = 0; i < own.size(); ++i) {
            EXPECT_EQ(back[i].id, own[i].id);
            EXPECT_EQ(back[i].sender, own[i].sender);
            EXPECT_EQ(back[i].text, own[i].text);
            EXPECT_EQ(back[i].sentAt, own[i].sentAt);
        }
    }
    // The photo is back on this desktop, not fetched from the server again.
    const QString mediaId = photoMessage.attachment->mediaId;
    const auto kept = fresh->chat().keptAttachment(mediaId);
    ASSERT_TRUE(kept.has_value());
    // Opened from what this device keeps and compared byte for byte, so a restored entry without
    // its content would not pass.
    EXPECT_EQ(kit::await(fresh->chat().openKeptAttachment(mediaId, kept->file)), photo);
    EXPECT_TRUE(fresh->chat().isMuted(dm.id));
    EXPECT_TRUE(fresh->chat().isPinnedChat(group.id));
    EXPECT_DOUBLE_EQ(freshSettings.textScale, 1.3);
    EXPECT_EQ(freshSettings.wallpaper, 4);
}

} // namespace
