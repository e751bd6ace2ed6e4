// Stickers and GIFs between two real engines on the local server: made in the panel, sent,
// kept on the other side, sent back, and the lists after a restart. Each device keeps its store
// in its own chat folder under its own vault, as the chat services make it.
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "chat/conversation_model.h"
#include "chat/expression/expression_panel.h"
#include "chat/expression/expression_pickers.h"
#include "chat/expression/expression_store.h"
#include "chat/expression/sticker_editor.h"
#include "chat/expression/sticker_message_view.h"
#include "chat/frame_clock.h"
#include "crypto/mls_vault.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/gif_bytes.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"
#include "storage/local_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;

// One device's open conversation with its panel over the device's own store.
struct StickerScreen {
    StickerScreen(ChatDevice& device, ExpressionStore& store, const QString& conversationId,
                  BuildContext ctx)
        : engine(device.chat())
        , model(engine, conversationId, std::nullopt, nullptr, ctx, device.clock, device.clock,
                &frames, featuresWith(store)) {}

    // The model gets the store as a bare pointer, so the store has to outlive the screen. The test
    // closes both screens before it resets the stores.
    static ConversationFeatures featuresWith(ExpressionStore& store) {
        ConversationFeatures f;
        f.expressions = &store;
        f.composer.panelToggle = true;
        return f;
    }
    ExpressionPanelModel& panel() { return *model.expressionPanel(); }

    // Members are built in this order and destroyed in reverse. The model takes the engine and the
    // address of the frame clock, so both stand before it and outlast it.
    LiveChatScreenEngine engine;
    ManualFrameClock frames;
    ConversationModel model;
};

// The path is taken by value, so the coroutine frame owns its copy and does not depend on the
// caller's string.
QCoro::Task<std::shared_ptr<PickedFile>> pickedPath(QString path) {
    co_return PickedFile::atPath(path);
}

class ExpressionsE2E : public ::testing::Test {
protected:
    // The world is declared first so that it is destroyed last: the device pointers point into it,
    // and the stores are built from a device's folder and vault.
    std::unique_ptr<kit::ChatWorld> world;
    std::unique_ptr<LocaleScope> scope;
    ChatDevice *alice = nullptr, *bob = nullptr;
    std::unique_ptr<ExpressionStore> aliceStore, bobStore;
    QString dm;
    QTemporaryDir files;
    // The pickers are shared by the whole process. Their values are copied when the fixture is
    // built, before a test replaces them, and TearDown puts them back even when SetUp skipped.
    ExpressionPickers::Pick savedGif = ExpressionPickers::gif;
    ExpressionPickers::Pick savedPhoto = ExpressionPickers::photo;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        // The skip returns from SetUp at once and the test body does not run, so the devices and
        // stores stay null in that case.
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        scope = std::make_unique<LocaleScope>(appDelegates());
        scope->setDeviceLocales({});
        scope->setFixedLocale(Locale(QStringLiteral("en")));
        const auto full = kit::EngineKind::full;
        alice = &world->device(world->account(QStringLiteral("alice_ex")), "A", full);
        bob = &world->device(world->account(QStringLiteral("bob_ex")), "B", full);
        world->befriend(*alice, *bob);
        dm = world->direct(*alice, bob->accountId).id;
        // The chat is created on alice's side, and bob has a thread for it only after syncing.
        // Waiting here lets the test use the same id on both devices.
        until([&] { return bool(bob->chat().thread(dm)); }, "bob joins");
        aliceStore = storeOf(*alice);
        bobStore = storeOf(*bob);
    }
    void TearDown() override {
        ExpressionPickers::gif = savedGif;
        ExpressionPickers::photo = savedPhoto;
    }
    // Loads before returning, so the caller sees the lists as they are on disk. A second call for
    // the same device gives another store over the same folder, which is how the test checks what
    // was really written.
    static std::unique_ptr<ExpressionStore> storeOf(ChatDevice& d) {
        auto store =
            std::make_unique<ExpressionStore>(d.store->sub(QStringLiteral("history")), d.vault);
        kit::await(store->load());
        return store;
    }
    BuildContext ctx() const { return contextOf(*scope); }
    // Tests the condition first, then syncs both devices and runs the Qt events, for up to 30
    // seconds. Both must sync because a message needs its sender and its receiver to make
    // progress. It returns void because ASSERT_LT can only be used in such a function.
    void until(const std::function<bool()>& done, const char* what) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            ASSERT_LT(t.elapsed(), 30000) << "timed out waiting: " << what;
            world->sync({alice, bob});
            QCoreApplication::processEvents();
        }
    }
    // The newest message of that kind in the chat, from the other side or own.
    std::optional<ChatMessage> newest(ChatDevice& d, AttachmentKind kind) {
        // The walk from the back gives the newest match because the list ends with the latest
        // message.
        const QList<ChatMessage> all = d.chat().messages(dm);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->attachment && it->attachment->kind == kind)
                return *it;
        return std::nullopt;
    }
    int countOf(ChatDevice& d, AttachmentKind kind) {
        int n = 0;
        for (const ChatMessage& m : d.chat().messages(dm))
            n += m.attachment && m.attachment->kind == kind;
        return n;
    }
    // Reads the names from the device's folder and not from a store's memory, so a leftover or
    // doubled file shows up.
    QStringList itemFiles(ChatDevice& d) {
        return kit::await(
            d.store->sub(QStringLiteral("history"))->list(ExpressionStore::kItemFolder));
    }
    QString writeFile(const QString& name, const Bytes& bytes) {
        const QString path = files.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, since this function returns a value. The file is flushed and
        // closed when f goes out of scope, so the path is ready to read once the caller has it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Keeps the newest picture of that kind from the screen's own message view.
    void keepNewest(StickerScreen& s, ChatDevice& d, AttachmentKind kind) {
        const std::optional<ChatMessage> m = newest(d, kind);
        ASSERT_TRUE(m);
        auto* view = qobject_cast<StickerMessageModel*>(s.model.stickerView(m->id));
        ASSERT_TRUE(view);
        // The order matters: the picture is loaded and its state checked, then the long press
        // opens the sheet, and only then is the picture kept.
        kit::await(view->loadNow());
        ASSERT_EQ(view->state(), QStringLiteral("loaded"));
        view->longPress();
        ASSERT_TRUE(view->keepSheetOpen());
        kit::await(view->keepNow());
    }
    void tapWhenLoaded(ExpressionPanelModel& panel, const QString& id, bool gif) {
        auto* cell = qobject_cast<ExpressionCell*>(panel.cell(id));
        ASSERT_TRUE(cell);
        until([&] { return cell->ready(); }, "the cell's bytes");
        gif ? panel.tapGif(id) : panel.tapSticker(id);
    }
};

// A picture that is wider than tall, with a block in its exact middle: 200 + 240 / 2 = 320 and 100
// + 280 / 2 = 240, half of 640 and 480. The sticker made from it must still come out square.
Bytes photoPng() {
    QImage photo(QSize(640, 480), QImage::Format_RGB32);
    QPainter p(&photo);
    p.fillRect(photo.rect(), QColor(40, 120, 200));
    p.fillRect(QRect(200, 100, 240, 280), QColor(250, 200, 40));
    // Ends painting before the image is read for saving.
    p.end();
    Bytes png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    return png;
}

TEST_F(ExpressionsE2E, StickersAndGifsGoOutAreKeptComeBackAndSurviveARestart) {
    const ChatL10n& chat = L10nContext::chatL10n(ctx());
    QString stickerId;
    {
        // The screens live in this inner block so that they are gone before the stores they point
        // to are reset for the restart.
        StickerScreen a(*alice, *aliceStore, dm, ctx());
        StickerScreen b(*bob, *bobStore, dm, ctx());

        // Alice makes a sticker: at once a favourite with one sealed file.
        const QString photo = writeFile(QStringLiteral("photo.png"), photoPng());
        // The lambda is no coroutine itself: it passes its captured path to pickedPath, which
        // keeps its own copy, so the task does not lean on the lambda's captures.
        ExpressionPickers::photo = [photo] { return pickedPath(photo); };
        a.panel().setTab(ExpressionPanelModel::stickers);
        // Started but not awaited yet, because it finishes only after the editor is saved.
        // Awaiting it here would block before the test could reach the editor.
        auto creating = a.panel().createStickerNow();
        until([&] { return a.panel().editor() != nullptr; }, "the editor");
        a.panel().editor()->setSide(320);
        a.panel().editor()->setCaption(QStringLiteral("hi"));
        a.panel().editor()->save();
        kit::await(std::move(creating));
        ASSERT_EQ(aliceStore->favourites().size(), 1);
        stickerId = aliceStore->favourites().front().id;
        EXPECT_EQ(itemFiles(*alice), QStringList{stickerId + ".bin"});
        {
            // A second store reads the folder afresh, which shows that the favourite is on disk
            // and not just in aliceStore's memory.
            auto reopened = storeOf(*alice);
            EXPECT_EQ(reopened->favourites().front().id, stickerId);
        }

        // Sent from the panel: bob gets a 512-pixel PNG sticker; alice records it as sent.
        tapWhenLoaded(a.panel(), stickerId, false);
        until([&] { return newest(*bob, AttachmentKind::sticker).has_value(); }, "sticker on bob");
        const Attachment got = *newest(*bob, AttachmentKind::sticker)->attachment;
        EXPECT_EQ(got.mime, QStringLiteral("image/png"));
        EXPECT_EQ(got.name, QStringLiteral("sticker.png"));
        const Bytes png = kit::await(bob->chat().openAttachment(got));
        EXPECT_EQ(QImage::fromData(png).size(), QSize(512, 512));
        // The use may be recorded after bob already has the sticker, so this is waited for
        // separately.
        until([&] { return !aliceStore->recentStickers().isEmpty(); }, "alice's recent sticker");
        EXPECT_EQ(aliceStore->recentStickers().front().id, stickerId);

        // Bob keeps it: the same digest, so the same id. He sends it back and alice keeps it.
        keepNewest(b, *bob, AttachmentKind::sticker);
        ASSERT_EQ(bobStore->favourites().size(), 1);
        EXPECT_EQ(bobStore->favourites().front().id, stickerId);
        tapWhenLoaded(b.panel(), stickerId, false);
        // Alice's own sticker already counts as one, so waiting for any sticker would end at once.
        // The second is the one bob sent.
        until([&] { return countOf(*alice, AttachmentKind::sticker) == 2; }, "sticker back");
        keepNewest(a, *alice, AttachmentKind::sticker);
        // Lets the store finish its pending work before the checks. Keeping a sticker she already
        // has must leave one favourite and one file, not two.
        kit::await(aliceStore->settled());
        EXPECT_EQ(aliceStore->favourites().size(), 1);
        EXPECT_EQ(itemFiles(*alice), QStringList{stickerId + ".bin"});

        // A two-frame GIF from the computer goes out as an animation; bob saves it.
        const Bytes gif = kit::gifOfFrames(QSize(20, 12), {Qt::red, Qt::blue});
        const QString gifPath = writeFile(QStringLiteral("wave.gif"), gif);
        ExpressionPickers::gif = [gifPath] { return pickedPath(gifPath); };
        kit::await(a.panel().importGifNow());
        until([&] { return newest(*bob, AttachmentKind::gif).has_value(); }, "gif on bob");
        const Attachment gotGif = *newest(*bob, AttachmentKind::gif)->attachment;
        // The file on disk is wave.gif, so this also shows that the local name does not go out
        // with the message.
        EXPECT_EQ(gotGif.name, QStringLiteral("animation.gif"));
        EXPECT_EQ(gotGif.mime, QStringLiteral("image/gif"));
        Bytes gifBack = kit::await(bob->chat().openAttachment(gotGif));
        QBuffer gifBuffer(&gifBack);
        gifBuffer.open(QIODevice::ReadOnly);
        QImageReader reader(&gifBuffer, "gif");
        // Two frames on bob's side show that the animation was not flattened to a single picture.
        EXPECT_EQ(reader.imageCount(), 2);
        keepNewest(b, *bob, AttachmentKind::gif);
        ASSERT_EQ(bobStore->recentGifs().size(), 1);
        // The id is worked out from the bytes alice read from disk, so it matches only if bob kept
        // the very same GIF.
        EXPECT_EQ(bobStore->recentGifs().front().id, ExpressionItem::idOf(gif));

        // A refused upload says so, and the use is not recorded.
        const QList<ExpressionItem> sentBefore = aliceStore->recentStickers();
        // Just the next upload is answered with status 500; later ones work normally. The list is
        // copied beforehand to compare with afterwards.
        ASSERT_TRUE(
            world->server.fault(nlohmann::ordered_json{{"route", "PUT /upload/{capability}"},
                                                       {"times", 1},
                                                       {"status", 500},
                                                       {"body", {{"error", "internal"}}}}));
        tapWhenLoaded(a.panel(), stickerId, false);
        until([&] { return a.model.snack() == chat.sendStickerFailed(); }, "the failure");
        // Waiting for the store after the failure message gives a wrongly recorded use time to
        // appear before the lists are compared.
        kit::await(aliceStore->settled());
        EXPECT_EQ(aliceStore->recentStickers(), sentBefore);
    }

    // After a restart both sides find their lists as they were.
    const QList<ExpressionItem> aliceFav = aliceStore->favourites();
    const QList<ExpressionItem> aliceSent = aliceStore->recentStickers();
    const QList<ExpressionItem> bobGifs = bobStore->recentGifs();
    // The stores were built from each device's folder and vault, so they are released before the
    // devices reopen. The lists were copied above, and the new stores can get their content only
    // from disk.
    aliceStore.reset();
    bobStore.reset();
    world->reopen(*alice);
    world->reopen(*bob);
    aliceStore = storeOf(*alice);
    bobStore = storeOf(*bob);
    EXPECT_EQ(aliceStore->favourites(), aliceFav);
    EXPECT_EQ(aliceStore->recentStickers(), aliceSent);
    EXPECT_EQ(bobStore->recentGifs(), bobGifs);
    EXPECT_EQ(bobStore->favourites().front().id, stickerId);
}

} // namespace
