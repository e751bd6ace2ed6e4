// Chat backup end to end: full engines, the real backup client and the local server. Alice backs
// up on one desktop and restores on a new one; the error roads change nothing there.
#include "api/http_backup_api.h"
#include "backup/backup_format.h"
#include "backup/backup_key_setup_page.h"
#include "backup/backup_keys.h"
#include "backup/backup_service.h"
#include "backup/chat_backup_page.h"
#include "backup/device_backup_files.h"
#include "backup/restore_page.h"
#include "chat/chat_engine.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "settings/app_settings.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;

const QString kE2eCode = QStringLiteral(
    "1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1269");
const QString kE2eWrongCode = QStringLiteral(
    "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0098");

class BackupE2E : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    QString alice, bob;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        alice = world->account();
        bob = world->account();
    }

    // What the save and open dialogs answer.
    std::optional<QString> saveAnswer;
    std::optional<QString> openAnswer;

    std::unique_ptr<BackupService> serviceFor(ChatDevice& d, AppSettings& settings,
                                              const QString& slot) {
        const QString token = d.session.accessToken;
        auto client = std::make_unique<HttpBackupApi>(
            world->proxy.url(),
            [token]() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(token);
            },
            world->systemTimers, [&d] { return d.clock.now(); });
        BackupServiceParts parts;
        parts.clock = &d.clock;
        parts.backsUpHere = true;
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
        kit::await(s->load());
        return s;
    }
};

TEST_F(BackupE2E, ABackupOnTheServerRestoresOnANewDesktopAndTheErrorRoadsChangeNothing) {
    ChatDevice& a = world->device(alice, QStringLiteral("A"), kit::EngineKind::full);
    ChatDevice& b = world->device(bob, QStringLiteral("B"));
    world->befriend(a, b);
    const Conversation dm = world->direct(a, bob);
    QList<ChatMessage> sent;
    for (int i = 0; i < 12; ++i) {
        auto sending = a.chat().sendText(dm.id, QStringLiteral("message %1").arg(i));
        sent.append(kit::await(std::move(sending)));
    }
    AppSettings settings;
    settings.textScale = 1.3;
    settings.wallpaper = 4;
    auto backup = serviceFor(a, settings, QStringLiteral("s1"));
    kit::await(backup->turnOnWithCode(kE2eCode));
    kit::await(backup->setAttachments(true));
    EXPECT_TRUE(kit::await(backup->backUpNow(BackupWhere::server)));
    const auto onServer = kit::await(backup->serverBackup());
    ASSERT_TRUE(onServer.has_value());
    EXPECT_EQ(onServer->size, backup->lastSize());

    // Bob's token sees no copy of Alice's.
    AppSettings bobSettings;
    auto bobBackup = serviceFor(b, bobSettings, QStringLiteral("s9"));
    EXPECT_FALSE(kit::await(bobBackup->serverBackup()).has_value());

    auto fresh = world->enrol(alice, QStringLiteral("A2"), true, kit::EngineKind::full);
    AppSettings freshSettings;
    auto restoring = serviceFor(*fresh, freshSettings, QStringLiteral("s2"));
    const QString work = fresh->dir.path(SlotNames::backupWork(QStringLiteral("s2")));
    const auto leftInWork = [&work] {
        return QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };

    // A download cut at half fails and leaves no partial file.
    ASSERT_TRUE(world->server.fault(
        {{"route", "GET /v1/backup"}, {"times", 1}, {"cut_after_bytes", onServer->size / 2}}));
    EXPECT_THROW(kit::await(restoring->downloadServerBackup()), ApiError);
    EXPECT_TRUE(leftInWork().isEmpty());

    const QString file = kit::await(restoring->downloadServerBackup());
    try {
        kit::await(restoring->restore(file, kE2eWrongCode));
        ADD_FAILURE() << "a wrong code restored";
    } catch (const BackupRefused& e) {
        EXPECT_EQ(e.problem(), BackupProblem::wrongKey);
    }
    EXPECT_TRUE(fresh->chat().messages(dm.id).isEmpty());
    EXPECT_EQ(restoring->throttle().failures(), 1);

    // Bob's backup is not Alice's.
    kit::await(bobBackup->turnOnWithCode(kE2eCode));
    kit::await(bobBackup->backUpNow(BackupWhere::server));
    const QString bobs = fresh->dir.path(QStringLiteral("bob.varnokbackup"));
    kit::await(bobBackup->client()->download(bobs));
    EXPECT_THROW(kit::await(restoring->restore(bobs, kE2eCode)), OtherAccountBackup);
    EXPECT_TRUE(fresh->chat().messages(dm.id).isEmpty());

    const RestoreResult result = kit::await(restoring->restore(file, kE2eCode));
    EXPECT_EQ(result.messages, 12);
    const QList<ChatMessage> restored = fresh->chat().messages(dm.id);
    ASSERT_EQ(restored.size(), sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(restored[i].id, sent[i].id);
        EXPECT_EQ(restored[i].text, sent[i].text);
        EXPECT_EQ(restored[i].sender, sent[i].sender);
    }
    EXPECT_DOUBLE_EQ(freshSettings.textScale, 1.3);
    EXPECT_EQ(freshSettings.wallpaper, 4);
    restoring->discard(file);
    EXPECT_TRUE(leftInWork().isEmpty());

    // Turning off deletes the server copy and both entries.
    kit::await(backup->turnOff());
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
    kit::await(page.setServerFlow(false));
    EXPECT_FALSE(kit::await(backup->serverBackup()).has_value());
    saveAnswer = a.dir.path(QStringLiteral("chats.varnokbackup"));
    kit::await(page.backUpFlow(BackupWhere::file));
    EXPECT_EQ(said, (QStringList{"Backup done", "Backup done"}));
    ASSERT_TRUE(QFile::exists(*saveAnswer));

    auto third = world->enrol(alice, QStringLiteral("A3"), true, kit::EngineKind::full);
    AppSettings thirdSettings;
    auto restoring = serviceFor(*third, thirdSettings, QStringLiteral("s3"));
    openAnswer = saveAnswer;
    int finished = 0;
    RestorePage restore(restoring.get(), [&finished] { ++finished; });
    kit::await(restore.lookUpNow());
    EXPECT_FALSE(restore.serverEnabled());
    kit::await(restore.take(false));
    ASSERT_EQ(restore.step(), RestorePage::Step::secret);
    EXPECT_TRUE(restore.secretIsCode());
    kit::await(restore.restoreWith(kE2eCode));
    ASSERT_EQ(restore.step(), RestorePage::Step::done);
    EXPECT_EQ(restore.doneText(), "5 messages restored");
    EXPECT_EQ(third->chat().messages(dm.id).size(), 5);
    restore.finish();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(QFile::exists(*saveAnswer)) << "a picked file is the user's own";
}

} // namespace
