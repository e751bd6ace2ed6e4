// The panel, the sticker editor and sticker messages on screen, offscreen through the harness,
// over a real store (sealed by the native library) in a temporary folder.
#include "app/bridge/native_test_support.h"
#include "app/chat/expression/expression_fixture.h"
#include "chat/chat_qml.h"
#include "chat/expression/expression_panel.h"
#include "chat/expression/expression_store.h"
#include "chat/expression/sticker_editor.h"
#include "chat/expression/sticker_message_view.h"
#include "crypto/mls_vault.h"
#include "kit/await.h"
#include "kit/qml_harness.h"
#include "kit/temp_dir.h"
#include "l10n/l10n_qml_register.h"
#include "storage/local_store.h"
#include "theme/theme_types.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

Bytes redPng() {
    return exprtest::pngOf(QSize(32, 32), Qt::red);
}

// Takes the bytes by value, so the coroutine's frame has its own copy whatever becomes of the
// caller's.
QCoro::Task<Bytes> servedPicture(Bytes bytes) {
    co_return bytes;
}

class ExpressionsUi : public ::testing::Test {
protected:
    // The skip returns from here before anything is made, and the test body is then not run. Past
    // it, the order counts: the native library starts before the store that seals with it, and the
    // QML types are registered before any harness loads a file that uses them.
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        nativetest::startHere();
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        root = FileLocalStore::create(dir.path());
        vault = std::make_shared<MlsVault>(nullptr, root, Bytes(32, 'u'));
        store = std::make_unique<ExpressionStore>(root->sub(QStringLiteral("history")), vault);
        kit::await(store->load());
        ExpressionPanelModel::Actions actions;
        // Only the emoji action is set; it records what the panel hands out, so a test can compare
        // it.
        actions.emoji = [this](const QString& e) { inserted << e; };
        panel = std::make_unique<ExpressionPanelModel>(*store, actions);
    }
    // Loads one of the test's own window files from the source tree, with the fixture's panel as a
    // property. The harness gets a bare pointer, so it must go before the fixture does, as a local
    // in the test body will.
    std::unique_ptr<kit::QmlHarness> show(const char* file) {
        return std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(
                QStringLiteral(VARNOK_SOURCE_DIR "/tests/app/chat/expression/ui/") +
                QLatin1String(file)),
            QVariantMap{{QStringLiteral("panel"), QVariant::fromValue<QObject*>(panel.get())}});
    }
    // Loads a component from the application's resources, with no test window file around it.
    static kit::QmlSource view(const char* file) {
        return kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/") + QLatin1String(file));
    }

    // Members are destroyed from the bottom up: the panel goes before the store it refers to, and
    // the folder goes after everything that uses it.
    kit::TempDir dir;
    std::shared_ptr<FileLocalStore> root;
    std::shared_ptr<MlsVault> vault;
    std::unique_ptr<ExpressionStore> store;
    std::unique_ptr<ExpressionPanelModel> panel;
    QStringList inserted;
};

TEST_F(ExpressionsUi, ThreeTabsAndATappedEmojiGoesToTheAction) {
    auto ui = show("PanelAtBottom.qml");
    ui->find(QStringLiteral("expression-panel"));
    for (const char* key :
         {"expression-tab-emoji", "expression-tab-gif", "expression-tab-stickers"})
        EXPECT_TRUE(ui->find(QString::fromLatin1(key))->isVisible()) << key;
    ui->click(ui->find(QStringLiteral("emoji-smileys-0")));
    EXPECT_EQ(inserted, QStringList{QStringLiteral("😀")});
    // The header is not there until an emoji has been used, and may come only after the click has
    // returned. An empty findAll means not yet, so it is polled.
    ui->waitUntil([&] { return !ui->findAll(QStringLiteral("emoji-recent-header")).isEmpty(); });
}

TEST_F(ExpressionsUi, TheStickersTabShowsTheHintOnlyWithoutLists) {
    auto ui = show("PanelAtBottom.qml");
    ui->click(ui->find(QStringLiteral("expression-tab-stickers")));
    EXPECT_TRUE(ui->find(QStringLiteral("sticker-create"))->isVisible());
    EXPECT_TRUE(ui->find(QStringLiteral("sticker-empty-hint"))->isVisible());
    // Added straight to the store and not through the panel, so the hint can only go away if the
    // panel follows the store's changes.
    const ExpressionItem fav = kit::await(store->addFavourite(redPng(), "image/png"));
    // The hint is hidden and not removed, which is why find can still be asked for it here.
    ui->waitUntil([&] { return !ui->find(QStringLiteral("sticker-empty-hint"))->isVisible(); });
    EXPECT_TRUE(ui->find(QStringLiteral("sticker-fav-") + fav.id)->isVisible());
}

TEST_F(ExpressionsUi, OnlyAFavouriteOpensTheRemoveSheet) {
    const ExpressionItem fav = kit::await(store->addFavourite(redPng(), "image/png"));
    // Differs from the favourite in size and colour, so the two get different ids and each has a
    // cell of its own.
    const Bytes otherPng = exprtest::pngOf(QSize(8, 8), Qt::blue);
    const ExpressionItem sent = kit::await(store->usedSticker(otherPng, "image/png"));
    auto ui = show("PanelAtBottom.qml");
    ui->click(ui->find(QStringLiteral("expression-tab-stickers")));
    auto* favCell = qobject_cast<ExpressionCell*>(panel->cell(fav.id));
    auto* sentCell = qobject_cast<ExpressionCell*>(panel->cell(sent.id));
    // Both pictures have to be ready before the press, so that the test acts on finished cells.
    ui->waitUntil([&] { return favCell->ready() && sentCell->ready(); });

    // The recent grid sits below the fold; its cells answer no long press (the model's test).
    EXPECT_FALSE(panel->removeSheetOpen());
    ui->longPress(ui->find(QStringLiteral("sticker-fav-") + fav.id));
    ui->waitUntil([&] { return !ui->findAll(QStringLiteral("sticker-remove-sheet")).isEmpty(); });
    ui->click(ui->find(QStringLiteral("sticker-remove")));
    // Polled, because the favourite may leave the store only after the click has returned.
    ui->waitUntil([&] { return store->favourites().isEmpty(); });
}

// Comparing the two emoji shows that the row runs from right to left. The second check, beyond 640
// of 1280, also catches a row that is mirrored but still sits at the left edge.
TEST_F(ExpressionsUi, RightToLeftTheEmojiRunFromTheRight) {
    auto ui = show("RightToLeftPanel.qml");
    const qreal first = ui->find(QStringLiteral("emoji-smileys-0"))->mapToScene({0, 0}).x();
    const qreal second = ui->find(QStringLiteral("emoji-smileys-1"))->mapToScene({0, 0}).x();
    EXPECT_GT(first, second);
    EXPECT_GT(first, 1280 / 2);
}

TEST_F(ExpressionsUi, SaveIsDisabledWhileTheEditorSaves) {
    QImage photo(QSize(400, 300), QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    // Declared before the harness, so the editor outlives the window that shows it.
    StickerEditorModel editor(photo, {});
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral(
                           VARNOK_SOURCE_DIR "/tests/app/chat/expression/ui/EditorWindow.qml")),
                       {{QStringLiteral("editor"), QVariant::fromValue<QObject*>(&editor)}});
    QQuickItem* save = ui.find(QStringLiteral("sticker-editor-save"));
    EXPECT_TRUE(save->isEnabled());
    // The square has no size until the window is laid out, and rendering with a side of 0 throws,
    // so saving has to wait for it.
    ui.waitUntil([&] { return editor.side() > 0; });
    ui.click(save);
    // Checked right after the click and without polling, since the button is only meant to be
    // disabled while the save runs.
    EXPECT_FALSE(save->isEnabled());
    const std::optional<Bytes> png = kit::await(editor.result());
    EXPECT_TRUE(png.has_value());
}

TEST_F(ExpressionsUi, ALongPressOnAReceivedStickerOpensTheKeepSheet) {
    Attachment a;
    a.mediaId = QStringLiteral("m1");
    a.kind = AttachmentKind::sticker;
    a.mime = QStringLiteral("image/png");
    const Bytes png = redPng();
    ExpressionStore* s = store.get();
    StickerMessageModel model([png](Attachment) { return servedPicture(png); }, a,
                              [s] { return s; }, {});
    kit::QmlHarness ui(view("StickerMessageView.qml"),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                        {QStringLiteral("messageId"), QStringLiteral("m1")}});
    // A picture can be kept only once it has loaded; a long press before that would open no sheet.
    ui.waitUntil([&] { return model.state() == QStringLiteral("loaded"); });
    ui.longPress(ui.find(QStringLiteral("sticker-message-m1")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("keep-sheet")).isEmpty(); });
    ui.click(ui.find(QStringLiteral("keep-row")));
    // The tap only starts the keeping, so the store is polled until the sticker is listed.
    ui.waitUntil([&] { return store->favourites().size() == 1; });
}

} // namespace
