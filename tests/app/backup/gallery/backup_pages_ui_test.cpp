// The backup pages' QML driven by their keys: the key setup's errors, code and continue button,
// and the backup page's views and turn-off dialog over the unit world's backup service.
#include "backup/backup_key_setup_page.h"
#include "backup/chat_backup_page.h"
#include "backup_service_fixture.h"
#include "kit/qml_harness.h"
#include "shell/shell_types.h"

#include <QQuickItem>

using namespace backuptest;

namespace {

// Types are registered first, because the pages' QML uses them as it loads. The model stays the
// caller's and has to outlive the harness, which is why each test declares its page before `ui`.
std::unique_ptr<kit::QmlHarness> loadBackupPage(const char* file, QObject* model) {
    registerShellTypes();
    return std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/backup/") + QString::fromLatin1(file)),
        QVariantMap{{"model", QVariant::fromValue(model)}}, QSize(720, 1280));
}

// An item can be visible and still disabled, as a button waiting for a tick may be; only one that
// is both counts as usable.
bool shown(QQuickItem* item) {
    return item->isVisible() && item->isEnabled();
}

} // namespace

TEST(BackupPagesUi, KeySetupShowsItsErrorsAndReturnsTheCodeOnceWrittenDown) {
    std::optional<BackupKeyChoice> choice;
    BackupKeySetupPage page([&](std::optional<BackupKeyChoice> c) { choice = std::move(c); },
                            nullptr);
    auto ui = loadBackupPage("BackupKeySetupPage.qml", &page);
    // Seven characters, one short of the minimum of eight.
    ui->type(ui->find("backup-password"), "seven77");
    EXPECT_TRUE(ui->find("backup-strength")->isVisible());
    ui->click(ui->find("backup-password-continue"));
    EXPECT_TRUE(ui->find("backup-password-error")->isVisible());
    EXPECT_EQ(ui->find("backup-password-error")->property("text").toString(),
              "At least 8 characters");
    // Only the first field complains: the length is judged before the repeat matters.
    EXPECT_FALSE(ui->find("backup-password-again-error")->isVisible());
    // Echo mode 2 is TextInput.Password, which draws dots.
    EXPECT_EQ(ui->find("backup-password")->property("echoMode").toInt(), 2) << "hidden";

    ui->click(ui->find("backup-use-key"));
    EXPECT_TRUE(ui->find("backup-code")->isVisible());
    EXPECT_FALSE(ui->find("backup-password")->isVisible());
    // Holds whether the button is hidden or merely disabled; the tick below has to make it usable.
    EXPECT_FALSE(shown(ui->find("backup-code-continue")));
    ui->click(ui->find("backup-written"));
    EXPECT_TRUE(shown(ui->find("backup-code-continue")));
    ui->click(ui->find("backup-code-continue"));
    ASSERT_TRUE(choice.has_value());
    // The code comes back as 64 digits without the spaces of a grouped display.
    EXPECT_EQ(choice->code->size(), 64);
}

TEST_F(BackupServiceTest, BackupPageUiTurnsOffThroughItsDialogAndShowsTheOffView) {
    auto backup = service(*me.engine);
    // Turned on before the page exists, so the page opens in its on view.
    kit::await(backup->turnOnWithCode(kBackupCode));
    ChatBackupPage page(backup.get(), {}, nullptr, nullptr);
    auto ui = loadBackupPage("ChatBackupPage.qml", &page);
    EXPECT_TRUE(shown(ui->find("backup-now")));
    EXPECT_TRUE(ui->find("backup-change-key")->isVisible());
    EXPECT_FALSE(ui->find("backup-turn-on")->isVisible());

    ui->click(ui->find("backup-off"));
    // The dialog is a popup, not an item: its buttons show it.
    ui->waitUntil([&] { return ui->find("backup-off-confirm")->isVisible(); });
    EXPECT_TRUE(page.confirmingOff());
    ui->click(ui->find("backup-off-confirm"));
    // Turning off finishes after the click returns, so the test waits for the off view before it
    // looks at the service.
    ui->waitUntil([&] { return ui->find("backup-turn-on")->isVisible(); });
    EXPECT_FALSE(backup->isOn());
    EXPECT_FALSE(ui->find("backup-now")->isVisible());
    EXPECT_TRUE(ui->find("backup-restore")->isVisible());
}

TEST_F(BackupServiceTest, BackupPageUiOnAComputerOffersOnlyRestoring) {
    auto backup = service(*me.engine, false);
    ChatBackupPage page(backup.get(), {}, nullptr, nullptr);
    auto ui = loadBackupPage("ChatBackupPage.qml", &page);
    // Backup is off here too, yet turning it on is not offered, unlike in the off view above.
    EXPECT_FALSE(ui->find("backup-turn-on")->isVisible());
    EXPECT_TRUE(ui->find("backup-restore")->isVisible());
    EXPECT_FALSE(ui->find("backup-off")->isVisible());
}
