// The conversation's message actions on screen: the sheets and dialogs found by their keys,
// swipes by mouse, taps, big emoji and the capture protection.
#include "../screens/screen_fixture.h"
#include "chat/animated_emoji_model.h"
#include "chat/chat_qml.h"
#include "chat/conversation_model.h"
#include "chat/expression/expression_store.h"
#include "chat/expression/sticker_message_view.h"
#include "chat/frame_clock.h"
#include "kit/qml_harness.h"
#include "kit/temp_dir.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_qml.h"
#include "l10n/l10n_qml_register.h"
#include "media/secure_screen.h"
#include "platform/native_channels.h"
#include "settings/app_settings.h"
#include "storage/local_store.h"
#include "theme/theme_types.h"

#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

using kit::accessibleName;

// Drives the conversation screen in a QML window over the fixture's engine and checks each action
// twice where it can: in the items on screen and in the model or engine behind them. A test seeds
// threads and messages first, then calls load() to build the model and the window, then sends
// pointer or accessibility input. Results arrive through the event loop, so waitUntil polls for
// them before the plain expectations run. The screen protection channel is replaced by a recorder
// for the length of each test.
class ActionsUi : public ScreenFixture {
protected:
    // Declared before the model, which keeps its address, so it is destroyed after it.
    ManualFrameClock frames;
    std::unique_ptr<ConversationModel> model;
    std::unique_ptr<kit::QmlHarness> ui;
    NativeChannels channels;
    // Values sent to the protection channel, in order of arrival. An argument that holds no bool
    // is recorded as false.
    QList<bool> protection;

    // The QML types must be registered before load() opens a screen that imports them.
    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        channels.registerHandler(QStringLiteral("tambrisol/secure"),
                                 [this](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                                     protection.append(args.get<bool>() && *args.get<bool>());
                                     co_return ChannelValue();
                                 });
        // This pointer is static and outlives the fixture, so TearDown has to clear it before
        // channels is destroyed.
        SecureScreen::useChannels(&channels);
    }
    // The window goes first because its QML holds a bare pointer to the model. The channels are
    // detached last, since closing a protected screen still gives up its protection. Leaving this
    // to the member destructors would destroy channels and protection before the window.
    void TearDown() override {
        ui.reset();
        model.reset();
        SecureScreen::useChannels(nullptr);
    }
    // Seed the engine before calling this, and call it once per test: a second call would destroy
    // the old model while the old window still points to it. An empty qml selects the packaged
    // screen; a test can pass a wrapper file instead.
    void load(const QString& id, const QString& qml = {}, ConversationFeatures features = {}) {
        engine.mismatches = QStringList{};
        model = std::make_unique<ConversationModel>(engine, id, std::nullopt, nullptr, ctx, clock,
                                                    clock, &frames, features);
        // The model is handed over as a plain QObject pointer and stays owned by the fixture.
        ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(
                qml.isEmpty() ? QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml") : qml),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}},
            QSize(720, 900));
        // The locale scope is installed on the harness's own QML engine, so the harness has to
        // exist first.
        installLocaleScope(*ui->engine(), *scope);
    }
    // A horizontal mouse drag over the item's centre, in steps, then a release.
    void drag(QQuickItem* item, int dx) {
        // Mouse events take window positions, so the item's centre is mapped to the scene first.
        const QPoint from = item->mapToScene(item->boundingRect().center()).toPoint();
        QTest::mousePress(ui->window(), Qt::LeftButton, {}, from);
        const int steps = 8;
        // Integer division rounds the steps between towards zero, but the last one is exactly dx.
        // For 63 the offsets are 7, 15, 23, 31, 39, 47, 55 and 63, so a drag never overshoots the
        // distance under test.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(ui->window(), from + QPoint(dx * i / steps, 0), 16);
        QTest::mouseRelease(ui->window(), Qt::LeftButton, {}, from + QPoint(dx, 0), 16);
        QCoreApplication::processEvents();
    }
    // Reads ctx at each call, so a test that replaces the context gets the texts of its new
    // language.
    const ChatL10n& chat() { return L10nContext::chatL10n(ctx); }
};

TEST_F(ActionsUi, ALongPressOpensTheSheetWhoseCellsAndRowsCarryTheirTexts) {
    direct(QStringLiteral("dm"), kBob);
    ChatMessage& m = say(QStringLiteral("dm"), kBob, QStringLiteral("hello"));
    // My own reaction is set before the screen loads, so the third quick reaction must show as
    // checked. Reactions are keyed by user, so choosing the first one later replaces this value.
    m.reactions.insert(kMe, QStringLiteral("😂"));
    const QString id = m.id;
    load(QStringLiteral("dm"));
    ui->longPress(ui->find(QStringLiteral("bubble-box-") + id));
    QQuickItem* sheet = ui->find(QStringLiteral("actions-sheet"));
    ui->waitUntil([&] { return sheet->isVisible(); });
    QQuickItem* laugh = ui->find(QStringLiteral("quick-reaction-2"));
    EXPECT_EQ(accessibleName(laugh), chat().reactWith(QStringLiteral("😂")));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(laugh);
    // The null check makes a missing accessibility interface fail the test instead of crashing it.
    EXPECT_TRUE(a && a->state().checked) << "the current reaction is marked";
    EXPECT_TRUE(ui->find(QStringLiteral("action-reply"))->isVisible());
    EXPECT_TRUE(ui->find(QStringLiteral("action-forward"))->isVisible());
    EXPECT_TRUE(ui->find(QStringLiteral("action-copy"))->isVisible());
    EXPECT_TRUE(ui->find(QStringLiteral("action-pin"))->isVisible());
    // The message is Bob's, so the edit row exists but stays hidden.
    EXPECT_FALSE(ui->find(QStringLiteral("action-edit"))->isVisible());
    EXPECT_EQ(ui->find(QStringLiteral("action-report"))->property("text").toString(),
              QStringLiteral("Report Bob"));
    ui->click(ui->find(QStringLiteral("quick-reaction-0")));
    ui->waitUntil([&] {
        return engine.message(QStringLiteral("dm"), id)->reactions.value(kMe) ==
               QStringLiteral("👍");
    });
    ui->waitUntil([&] { return !sheet->isVisible(); });
}

TEST_F(ActionsUi, ALongPressOnAReceivedStickerOffersToKeepItAndNothingElse) {
    direct(QStringLiteral("dm"), kBob);
    ChatMessage& m = say(QStringLiteral("dm"), kBob, QString());
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // A real PNG is encoded in memory, so the sticker has bytes that decode as an image.
    Bytes png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    Attachment a;
    a.mediaId = QStringLiteral("7e6d5c4b-3a29-4817-a6b5-c4d3e2f10a9b");
    a.kind = AttachmentKind::sticker;
    a.mime = QStringLiteral("image/png");
    a.name = QStringLiteral("sticker.png");
    m.attachment = a;
    // Stored under the attachment's media id, which ties these bytes to the message.
    engine.blobs.insert(a.mediaId, png);
    const QString id = m.id;
    // A store that is never loaded: the keep sheet only needs one to exist.
    kit::TempDir folder;
    ExpressionStore store(FileLocalStore::create(folder.path()), nullptr);
    ConversationFeatures features;
    features.expressions = &store;
    load(QStringLiteral("dm"), {}, features);
    auto* picture = qobject_cast<StickerMessageModel*>(model->stickerView(id));
    ASSERT_TRUE(picture);
    // The sticker does not become keepable at once; a hold sent before that could not be expected
    // to open the keep sheet.
    ui->waitUntil([&] { return picture->keepable(); });

    ui->longPress(ui->find(QStringLiteral("sticker-message-") + id));
    // Polls with findAll because the keep sheet may not exist yet, and an empty list simply means
    // try again.
    ui->waitUntil([&] { return !ui->findAll(QStringLiteral("keep-sheet")).isEmpty(); });
    EXPECT_TRUE(picture->keepSheetOpen());
    // There is no event to wait for when nothing should happen, so ten passes of the event loop
    // give a second sheet time to appear.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(ui->find(QStringLiteral("actions-sheet"))->isVisible())
        << "the bubble's own hold opens no second sheet";
}

TEST_F(ActionsUi, CopyPutsTheTextOnTheClipboardAndDeleteAndForwardOpenTheirDialogs) {
    direct(QStringLiteral("dm"), kBob);
    // A second thread gives the forward sheet a target; its row is found by the thread's id, as
    // forward-other.
    direct(QStringLiteral("other"), kCarol);
    const QString id = say(QStringLiteral("dm"), kMe, QStringLiteral("copy me"), 47 * 60).id;
    load(QStringLiteral("dm"));
    // Looks both items up afresh at each call, as the sheet is opened again for copy, delete and
    // forward.
    const auto openSheet = [&] {
        ui->longPress(ui->find(QStringLiteral("bubble-box-") + id));
        ui->waitUntil([&] { return ui->find(QStringLiteral("actions-sheet"))->isVisible(); });
    };
    openSheet();
    ui->click(ui->find(QStringLiteral("action-copy")));
    ui->waitUntil([&] { return model->snack() == chat().copied(); });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));

    openSheet();
    ui->click(ui->find(QStringLiteral("action-delete")));
    QQuickItem* dialog = ui->find(QStringLiteral("delete-dialog"));
    ui->waitUntil([&] { return dialog->isVisible(); });
    EXPECT_TRUE(ui->find(QStringLiteral("delete-for-everyone"))->isVisible());
    EXPECT_EQ(ui->find(QStringLiteral("delete-for-me"))->property("text").toString(),
              chat().deleteForMe());
    // Cancelling keeps the message, which the forward step below still needs.
    ui->click(ui->find(QStringLiteral("delete-cancel")));
    ui->waitUntil([&] { return !dialog->isVisible(); });

    openSheet();
    ui->click(ui->find(QStringLiteral("action-forward")));
    QQuickItem* forward = ui->find(QStringLiteral("forward-sheet"));
    ui->waitUntil([&] { return forward->isVisible(); });
    // The sheet lays its rows out at the next polish after it shows.
    ui->waitUntil([&] { return !ui->findAll(QStringLiteral("forward-other")).isEmpty(); });
    // At most seven tenths of the window, with half a pixel for rounding: a height of 900 allows
    // 630.5.
    EXPECT_LE(forward->height(), ui->window()->height() * 0.7 + 0.5);
    ui->click(ui->find(QStringLiteral("forward-other")));
    ui->waitUntil([&] { return model->snack() == chat().forwarded(); });
}

TEST_F(ActionsUi, TheRequestBarsReportOtherOpensTheReportDialog) {
    engine.addThread(fakeDirect(QStringLiteral("req"), kBob, kMe, kMe));
    say(QStringLiteral("req"), kBob, QStringLiteral("buy now"), 2, false);
    load(QStringLiteral("req"));
    QQuickItem* other = ui->find(QStringLiteral("request-report-other"));
    EXPECT_EQ(other->property("text").toString(), chat().reportOther());
    ui->click(other);
    QQuickItem* dialog = ui->find(QStringLiteral("report-dialog"));
    ui->waitUntil([&] { return dialog->isVisible(); });
    QQuickItem* send = ui->find(QStringLiteral("report-send"));
    // Sending stays disabled until a reason is chosen.
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(ui->find(QStringLiteral("report-block"))->property("checked").toBool());
    // This reason brings up the emergency notice, and changing to another reason must take it away
    // again.
    ui->click(ui->find(QStringLiteral("report-reason-child_safety")));
    ui->waitUntil([&] { return ui->find(QStringLiteral("report-emergency"))->isVisible(); });
    ui->click(ui->find(QStringLiteral("report-reason-scam")));
    ui->waitUntil([&] { return !ui->find(QStringLiteral("report-emergency"))->isVisible(); });
    // The block box starts ticked, so this click clears it. That clears the flag on the report
    // only: the request is still declined and Bob still ends up among the blocked.
    ui->click(ui->find(QStringLiteral("report-block")));
    ui->click(send);
    ui->waitUntil([&] { return engine.calls.contains(QStringLiteral("decline req")); });
    ASSERT_EQ(engine.reports.size(), 1);
    EXPECT_FALSE(engine.reports.first().blocked);
    EXPECT_TRUE(engine.blocked.contains(kBob));
}

TEST_F(ActionsUi, ASwipeRepliesAt64AndNotAt63AndATapPairLikes) {
    direct(QStringLiteral("dm"), kBob);
    const QString id = say(QStringLiteral("dm"), kBob, QStringLiteral("swipe me")).id;
    load(QStringLiteral("dm"));
    QQuickItem* box = ui->find(QStringLiteral("bubble-box-") + id);
    drag(box, 63);
    // Waits for the bubble to slide back, so the next drag starts from rest and the missing reply
    // is checked after the first gesture has ended.
    ui->waitUntil([&] { return box->mapToScene({0, 0}).x() < 40; });
    EXPECT_FALSE(model->replyTarget());
    drag(box, 64);
    ui->waitUntil([&] { return model->replyTarget().has_value(); });
    EXPECT_EQ(model->replyTarget()->id, id);

    // Measured again after the drags, because the bubble has moved since they began.
    const QPoint at = box->mapToScene(box->boundingRect().center()).toPoint();
    QTest::mouseDClick(ui->window(), Qt::LeftButton, {}, at);
    ui->waitUntil([&] {
        return engine.message(QStringLiteral("dm"), id)->reactions.value(kMe) ==
               QStringLiteral("❤️");
    });
}

TEST_F(ActionsUi, ScreenReadersReachTheSwipesActionsOnlyWhereTheyAreGiven) {
    direct(QStringLiteral("dm"), kBob);
    const QString sent = say(QStringLiteral("dm"), kBob, QStringLiteral("hello"), 2).id;
    ChatMessage& failed = say(QStringLiteral("dm"), kMe, QStringLiteral("lost"), 1);
    // Set before load(), so the screen first shows this message as failed.
    failed.status = MessageStatus::failed;
    const QString failedId = failed.id;
    load(QStringLiteral("dm"));
    const std::pair<const char*, QString> actions[] = {
        {"swipe-reply-", chat().reply()},
        {"swipe-forward-", chat().forward()},
        {"swipe-like-", chat().like()},
    };
    for (const auto& [key, name] : actions) {
        QQuickItem* button = ui->find(QString::fromLatin1(key) + sent);
        EXPECT_TRUE(button->isVisible()) << key;
        EXPECT_EQ(accessibleName(button), name) << key;
        // The buttons exist for a failed message too, so find succeeds and their visibility is
        // what differs.
        EXPECT_FALSE(ui->find(QString::fromLatin1(key) + failedId)->isVisible())
            << key << ": a failed message offers none";
    }
    QAccessibleInterface* reply =
        QAccessible::queryAccessibleInterface(ui->find(QStringLiteral("swipe-reply-") + sent));
    ASSERT_TRUE(reply && reply->actionInterface());
    // Presses through the accessibility interface without any pointer, and must lead to the same
    // reply target as a swipe.
    reply->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ui->waitUntil([&] { return model->replyTarget().has_value(); });
    EXPECT_EQ(model->replyTarget()->id, sent);
}

TEST_F(ActionsUi, InArabicADragToTheLeftReplies) {
    // Scope first, then the context made from it, and both before load(), which hands ctx to the
    // model and scope to the QML engine.
    scope = englishScope("ar");
    ctx = contextOf(*scope);
    direct(QStringLiteral("dm"), kBob);
    const QString id = say(QStringLiteral("dm"), kBob, QStringLiteral("مرحبا")).id;
    load(QStringLiteral("dm"),
         QStringLiteral(VARNOK_SOURCE_DIR "/tests/app/chat/ui/RightToLeftConversation.qml"));
    QQuickItem* box = ui->find(QStringLiteral("bubble-box-") + id);
    // The sign is mirrored for right-to-left text, and 70 lies beyond the 64 at which a swipe
    // replies.
    drag(box, -70);
    ui->waitUntil([&] { return model->replyTarget().has_value(); });
}

TEST_F(ActionsUi, EmojiOnlyTextsShowLargeAndAStillMotionShowsItsFirstFrame) {
    AppSettings settings;
    settings.powerSaving = true;
    // Assets and settings are static on the model, so they are set before the screen loads and
    // cleared at the end, before the local settings object goes away.
    AnimatedEmojiModel::useAssets(QStringLiteral(VARNOK_ASSETS_DIR));
    AnimatedEmojiModel::useSettings(&settings);
    direct(QStringLiteral("dm"), kBob);
    const QString one = say(QStringLiteral("dm"), kBob, QStringLiteral("👍🏽"), 4).id;
    const QString two = say(QStringLiteral("dm"), kBob, QStringLiteral("😀😀"), 3).id;
    const QString three = say(QStringLiteral("dm"), kBob, QStringLiteral("😀 😀 😀"), 2).id;
    say(QStringLiteral("dm"), kBob, QStringLiteral("🔥"), 1);
    load(QStringLiteral("dm"));
    // The size falls as the count of emoji grows: one gives 64, two 52, three 44. A thumb with a
    // skin tone is two code points but counts as one, and the spaces in the third text do not
    // count.
    const std::pair<QString, int> sizes[] = {{one, 64}, {two, 52}, {three, 44}};
    for (const auto& [id, size] : sizes) {
        QQuickItem* text = ui->find(QStringLiteral("big-emoji-") + id);
        EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), size);
    }
    // The key ends in the emoji's code point in hex: 🔥 is U+1F525.
    QQuickItem* fire = ui->find(QStringLiteral("animated-emoji-1f525"));
    EXPECT_EQ(accessibleName(fire), QStringLiteral("🔥"));
    EXPECT_EQ(fire->width(), 120);
    QQuickItem* glyph = fire->findChild<QQuickItem*>(QStringLiteral("animated-emoji-glyph"));
    ASSERT_TRUE(glyph);
    EXPECT_TRUE(glyph->isVisible());
    ui->click(fire);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(glyph->opacity(), 1.0) << "still: the tap does not play it";
    // The window is closed before the statics are cleared, so no item on screen is left using
    // them.
    ui.reset();
    AnimatedEmojiModel::useAssets(QString());
    AnimatedEmojiModel::useSettings(nullptr);
}

TEST_F(ActionsUi, AProtectedConversationAsksForProtectionWhileOpen) {
    direct(QStringLiteral("dm"), kBob);
    engine.protectedChats.insert(QStringLiteral("dm"));
    load(QStringLiteral("dm"));
    // Comparing the whole list also proves that opening the screen asked once and not repeatedly.
    ui->waitUntil([&] { return protection == QList<bool>{true}; });
    EXPECT_EQ(SecureScreen::holders(), 1);
    engine.protectedChats.remove(QStringLiteral("dm"));
    // Changing the set alone announces nothing; notify() tells listeners to look again, and the
    // recorder then receives false.
    engine.notify();
    ui->waitUntil([&] { return protection == (QList<bool>{true, false}); });
    ui.reset();
    // Closing the screen must leave no holder behind, even though protection was already withdrawn
    // while it was open.
    EXPECT_EQ(SecureScreen::holders(), 0);
}

} // namespace
