/*
 * Runs the chat list, conversation, new-chat and new-group screens as QML windows and works them
 * with clicks, long presses, keys and typing. A test fills the fixture's engine with chats and
 * messages, builds a model or a whole tab over it, loads the screen and then checks two sides: the
 * items in the window, and the calls and state the engine has recorded. Input takes effect over
 * later turns of the event loop, so most results are awaited and not read at once. The model or
 * tab has to outlive the harness that shows it, which the declaration order takes care of.
 */
#include "../screens/screen_fixture.h"
#include "chat/avatar.h"
#include "chat/chat_list_model.h"
#include "chat/chat_qml.h"
#include "chat/chat_tab.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/wallpaper.h"
#include "contacts/new_chat_model.h"
#include "contacts/open_chat_with.h"
#include "kit/qml_harness.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_qml_register.h"
#include "profile/profile.h"
#include "shell/desktop_keys.h"
#include "shell/home_shell_state.h"
#include "theme/theme_types.h"
#include "theme/tokens.h"

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

using kit::accessibleName;

class ScreensUi : public ScreenFixture {
protected:
    // Has to run before a harness is made: the screens use these types by name, and loading fails
    // for a name that is not registered.
    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
    }
    // Frames pass only when a test fires them, so a test decides when messages on screen begin to
    // count as seen.
    ManualFrameClock frames;
};

TEST_F(ScreensUi, ChatListShowsRowsChipsBadgesAndTheirLabels) {
    direct(QStringLiteral("bob"), kBob);
    // The number counts down from 120 to 1, so the messages differ in age. The closing `false`
    // leaves them unread; the team message below omits it and its row gets no badge.
    for (int i = 0; i < 120; ++i)
        say(QStringLiteral("bob"), kBob, QStringLiteral("hi %1").arg(i), 120 - i, false);
    group(QStringLiteral("team"));
    say(QStringLiteral("team"), kCarol, QStringLiteral("lunch?"), 1);
    ChatListModel model(engine, ctx, clock);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsScreen.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});

    QQuickItem* row = ui.find(QStringLiteral("chat-row-bob"));
    EXPECT_GE(row->height(), 72);
    EXPECT_EQ(ui.find(QStringLiteral("chat-preview-team"))->property("text").toString(),
              QStringLiteral("Carol: lunch?"));
    QQuickItem* badge = ui.find(QStringLiteral("unread-badge-bob"));
    EXPECT_TRUE(badge->isVisible());
    // A minimum size keeps the badge readable and lets it grow with longer numbers. The accessible
    // name has to carry the full count of 120.
    EXPECT_GE(badge->width(), 22);
    EXPECT_GE(badge->height(), 22);
    EXPECT_EQ(accessibleName(badge), QStringLiteral("120 unread"));
    EXPECT_FALSE(ui.find(QStringLiteral("unread-badge-team"))->isVisible());

    QQuickItem* unread = ui.find(QStringLiteral("filter-chip-unread"));
    EXPECT_GE(unread->width(), 40);
    EXPECT_GE(unread->height(), 32);
    // The chip counts chats and not messages: the 120 unread messages all belong to one chat,
    // hence "Unread 1".
    EXPECT_EQ(accessibleName(unread), QStringLiteral("Unread 1"));
    EXPECT_EQ(accessibleName(ui.find(QStringLiteral("filter-chip-all"))), QStringLiteral("All"));
    EXPECT_FALSE(ui.find(QStringLiteral("requests-tile"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("archived-tile"))->isVisible());

    ui.click(ui.find(QStringLiteral("filter-chip-groups")));
    // The filter removes the row from the item tree instead of hiding it, so the wait looks for an
    // empty result. Only after that does the presence of the team row say something about the
    // filter.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("chat-row-bob")).isEmpty(); });
    EXPECT_FALSE(ui.findAll(QStringLiteral("chat-row-team")).isEmpty());
}

TEST_F(ScreensUi, HeldRowOpensItsActionsInsideTheWindowAndTheyRun) {
    direct(QStringLiteral("bob"), kBob);
    say(QStringLiteral("bob"), kBob, QStringLiteral("hi"), 1);
    ChatListModel model(engine, ctx, clock);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsScreen.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});

    ui.longPress(ui.find(QStringLiteral("chat-row-bob")));
    // The actions do not exist until the long press has been recognised, so the test polls for one
    // of them before it looks at any.
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("chat-archive")).isEmpty(); });
    const double windowHeight = ui.window()->height();
    for (const QString& key : {QStringLiteral("chat-pin"), QStringLiteral("chat-archive")}) {
        QQuickItem* action = ui.find(key);
        // The entries can exist while their sheet is still moving into place. The wait runs until
        // the bottom edge of the entry is inside the window, and the top edge is checked
        // afterwards, so the whole entry is known to be reachable.
        ui.waitUntil(
            [&] { return action->mapToScene(QPointF(0, action->height())).y() <= windowHeight; });
        EXPECT_GE(action->mapToScene(QPointF(0, 0)).y(), 0) << key.toStdString();
    }
    ui.click(ui.find(QStringLiteral("chat-archive")));
    ui.waitUntil([&] { return engine.thread(QStringLiteral("bob"))->archived; });
}

// The engine is left without chats. The button has to be visible too, because the text sends the
// reader to it.
TEST_F(ScreensUi, EmptyListSaysHowToStart) {
    ChatListModel model(engine, ctx, clock);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsScreen.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    QQuickItem* empty = ui.find(QStringLiteral("chat-list-empty"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->property("text").toString(),
              QStringLiteral("No conversations yet. Start one with the button below."));
    EXPECT_TRUE(ui.find(QStringLiteral("new-chat"))->isVisible());
}

TEST_F(ScreensUi, AvatarAndGroupAvatarFillsInsideTheRoundedSquare) {
    direct(QStringLiteral("bob"), kBob);
    group(QStringLiteral("team"));
    ChatListModel model(engine, ctx, clock);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsScreen.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    // Finds an avatar by its traits: visible, 52 wide, and with an `initials` property only if it
    // is a person's. The comparison with `group` covers both kinds: for false a child with
    // initials passes, for true one without. The first match wins, and null comes back when there
    // is none, so callers assert before they use it.
    const auto avatarIn = [&](const QString& rowName, bool group) -> QQuickItem* {
        for (QQuickItem* child : ui.find(rowName)->findChildren<QQuickItem*>()) {
            if (child->isVisible() && child->width() == 52 &&
                child->property("initials").isValid() != group)
                return child;
        }
        return nullptr;
    };
    QQuickItem* person = avatarIn(QStringLiteral("chat-row-bob"), false);
    ASSERT_NE(person, nullptr);
    // Samples 4 pixels in from the left at half the height, 26 of 52, so the point lies on the
    // fill and away from the middle.
    EXPECT_EQ(ui.pixel(person, 4, 26), avatarFill(kBob));
    QQuickItem* groupAvatar = avatarIn(QStringLiteral("chat-row-team"), true);
    ASSERT_NE(groupAvatar, nullptr);
    EXPECT_EQ(ui.pixel(groupAvatar, 4, 26), QColor(0xE4, 0xDD, 0xF2));
    // Half a pixel from the corner lies outside the rounded shape, so another colour than the fill
    // must show there.
    EXPECT_NE(ui.pixel(groupAvatar, 0.5, 0.5), QColor(0xE4, 0xDD, 0xF2)) << "corners are rounded";
}

TEST_F(ScreensUi, AvatarShowsThePhotoWhereThePeerHasOne) {
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(200, 20, 20));
    QByteArray jpeg;
    // The buffer writes into `jpeg`, so the array holds a complete picture only after the save has
    // succeeded; hence the assertion before the bytes are used.
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&out, "JPEG"));
    direct(QStringLiteral("bob"), kBob);
    engine.profiles.insert(kBob, Profile(clock.now(), QStringLiteral("Bob"), jpeg));
    direct(QStringLiteral("carol"), kCarol);
    // These bytes are no picture, so this contact covers the way back to the plain fill.
    engine.profiles.insert(kCarol, Profile(clock.now(), QStringLiteral("Carol"), Bytes("broken")));
    ChatListModel model(engine, ctx, clock);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsScreen.qml")),
                       {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    // Here the avatar is told apart by having a `photo` property at all. isValid() is true for an
    // empty value as well, and so Carol's avatar is found although it has no usable photo.
    const auto avatarIn = [&](const QString& rowName) -> QQuickItem* {
        for (QQuickItem* child : ui.find(rowName)->findChildren<QQuickItem*>())
            if (child->isVisible() && child->width() == 52 && child->property("photo").isValid())
                return child;
        return nullptr;
    };
    QQuickItem* bob = avatarIn(QStringLiteral("chat-row-bob"));
    ASSERT_NE(bob, nullptr);
    // The image decodes off the event loop's current turn; a busy machine shows the fill first.
    QQuickItem* image = bob->findChild<QQuickItem*>(QStringLiteral("avatar-photo"));
    ASSERT_NE(image, nullptr);
    // Status 1 is Image.Ready in Qt Quick. Reading a pixel earlier could catch the fill instead of
    // the photo.
    ui.waitUntil([image] { return image->property("status").toInt() == 1; });
    const QColor drawn = ui.pixel(bob, 26, 26);
    // Bounds instead of an exact colour, because JPEG is lossy and the drawn red can differ a
    // little from (200, 20, 20).
    EXPECT_GT(drawn.red(), 150);
    EXPECT_LT(drawn.green(), 80);
    // A photo that does not decode leaves the letters on the fill.
    QQuickItem* carol = avatarIn(QStringLiteral("chat-row-carol"));
    ASSERT_NE(carol, nullptr);
    EXPECT_TRUE(carol->property("photo").toString().isEmpty());
    EXPECT_EQ(ui.pixel(carol, 4, 26), avatarFill(kCarol));
}

// Holds the model and the window as members, so that a test can first prepare the engine and the
// features and then create both with load().
class ConversationUi : public ScreensUi {
protected:
    // Declared before `ui`, which has a raw pointer to it. Members are destroyed in reverse order,
    // so the window goes first.
    std::unique_ptr<ConversationModel> model;
    std::unique_ptr<kit::QmlHarness> ui;
    // Read by load() when it builds the model; a change made after that call does not reach the
    // model through this field.
    ConversationFeatures features;
    // Comes after chats, messages and `features` have been set up, because the model is created
    // from them here. It is meant for one call per test: a second call would replace the model
    // while the first window was still bound to it.
    void load(const QString& id) {
        engine.mismatches = QStringList{};
        model = std::make_unique<ConversationModel>(engine, id, std::nullopt, nullptr, ctx, clock,
                                                    clock, &frames, features);
        ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}});
    }
};

TEST_F(ConversationUi, BubblesTheirReactionsAndTheComposer) {
    // 604,800 seconds are 7 * 86,400, which the header has to read out as "7 days".
    direct(QStringLiteral("dm"), kBob).timer = std::chrono::seconds(604800);
    engine.protectedChats.insert(QStringLiteral("dm"));
    // The reaction is added and the id copied before the next say(), because adding another
    // message may move the stored ones and leave this reference stale.
    ChatMessage& theirs =
        say(QStringLiteral("dm"), kBob, QStringLiteral("a long message ").repeated(20), 2);
    theirs.reactions.insert(kMe, QStringLiteral("❤️"));
    const QString theirsId = theirs.id;
    const QString ownId = say(QStringLiteral("dm"), kMe, QStringLiteral("short"), 1).id;
    load(QStringLiteral("dm"));

    EXPECT_EQ(ui->find(QStringLiteral("conversation-title"))->property("text").toString(),
              QStringLiteral("Bob"));
    EXPECT_EQ(accessibleName(ui->find(QStringLiteral("conversation-shield"))),
              QStringLiteral("Protected chat"));
    EXPECT_EQ(accessibleName(ui->find(QStringLiteral("conversation-timer"))),
              QStringLiteral("Disappearing messages, 7 days"));
    QQuickItem* list = ui->find(QStringLiteral("message-list"));
    QQuickItem* longBubble = ui->find(QStringLiteral("bubble-box-") + theirsId);
    // A bubble may take up to 72 percent of the list's width, with half a pixel allowed for
    // rounding. The text is 15 characters repeated 20 times, so its 300 characters are long enough
    // to press against that limit.
    EXPECT_LE(longBubble->width(), list->width() * 0.72 + 0.5);
    QQuickItem* chip = ui->find(QStringLiteral("reaction-") + theirsId + QStringLiteral("-0"));
    EXPECT_EQ(accessibleName(chip), QStringLiteral("❤️ 1, yours, tap to remove"));
    EXPECT_GE(chip->width(), 40);
    EXPECT_GE(chip->height(), 32);
    // Positions are compared in window coordinates, as each bubble box has its own parent.
    const QPointF ownAt = ui->find(QStringLiteral("bubble-box-") + ownId)->mapToScene({0, 0});
    const QPointF theirsAt = longBubble->mapToScene({0, 0});
    EXPECT_GT(ownAt.x(), theirsAt.x()) << "own messages stand on the end side";

    QQuickItem* send = ui->find(QStringLiteral("composer-send"));
    EXPECT_TRUE(send->isVisible());
    // With an empty field the button is shown but disabled. Typing has to enable it before the
    // click, or the click would do nothing.
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(ui->find(QStringLiteral("composer-attach"))->isVisible());
    ui->type(ui->find(QStringLiteral("composer-field")), QStringLiteral("hello"));
    ui->waitUntil([&] { return send->isEnabled(); });
    ui->click(send);
    ui->waitUntil([&] { return engine.calls.contains(QStringLiteral("send dm hello")); });

    // The reaction belongs to this user, so a tap on its chip takes it back instead of adding
    // another. The engine's message is the proof, not the look of the chip.
    ui->click(chip);
    ui->waitUntil(
        [&] { return !engine.message(QStringLiteral("dm"), theirsId)->reactions.contains(kMe); });
}

TEST_F(ConversationUi, BottomNoteAndUnblock) {
    direct(QStringLiteral("dm"), kBob);
    // Set before load(), so the screen opens in its blocked state, with the unblock button in
    // place of the message field.
    engine.blocked.insert(kBob);
    load(QStringLiteral("dm"));
    QQuickItem* unblock = ui->find(QStringLiteral("unblock"));
    EXPECT_TRUE(unblock->isVisible());
    EXPECT_FALSE(ui->find(QStringLiteral("composer-field"))->isVisible());
    ui->click(unblock);
    // The field has to come back in the same window, without loading the screen again.
    ui->waitUntil([&] { return ui->find(QStringLiteral("composer-field"))->isVisible(); });
}

TEST_F(ConversationUi, IncomingRequestShowsItsBarAndThePinnedBarAboveTheList) {
    // Bob comes first here and this user fills the other two places, which makes the request an
    // incoming one. The test of a used request turns the roles around.
    engine.addThread(fakeDirect(QStringLiteral("req"), kBob, kMe, kMe));
    // The message is pinned through the returned reference, before the model is built, so the
    // pinned bar is there from the start.
    say(QStringLiteral("req"), kBob, QStringLiteral("hello there"), 3, false).pinned = true;
    load(QStringLiteral("req"));
    EXPECT_TRUE(ui->find(QStringLiteral("request-bar"))->isVisible());
    EXPECT_EQ(ui->find(QStringLiteral("request-name"))->property("text").toString(),
              QStringLiteral("Bob"));
    EXPECT_FALSE(ui->find(QStringLiteral("request-phone"))->isVisible());
    // The message field stays visible beside the request bar, so accepting is not needed to see
    // it.
    EXPECT_TRUE(ui->find(QStringLiteral("composer-field"))->isVisible());
    QQuickItem* pinned = ui->find(QStringLiteral("pinned-bar"));
    EXPECT_TRUE(pinned->isVisible());
    EXPECT_EQ(ui->find(QStringLiteral("pinned-text"))->property("text").toString(),
              QStringLiteral("hello there"));
    EXPECT_EQ(accessibleName(pinned), model->pinnedLabel());
    EXPECT_FALSE(ui->find(QStringLiteral("call-voice"))->isVisible()) << "no call manager";
    ui->click(ui->find(QStringLiteral("request-add")));
    // The bar goes away in the view and the engine records the call. Both are checked, because a
    // bar that only hid itself would not have accepted anything.
    ui->waitUntil([&] { return !ui->find(QStringLiteral("request-bar"))->isVisible(); });
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("accept req")));
}

TEST_F(ConversationUi, MoreMenuSetsTheTimerAndBlocksThroughTheirDialogs) {
    direct(QStringLiteral("dm"), kBob);
    load(QStringLiteral("dm"));
    // Menu entries are made again on every rebuild; the live one is the visible one.
    const auto live = [&](const QString& name) -> QQuickItem* {
        for (QQuickItem* item : ui->findAll(name))
            if (item->objectName() == name && item->isVisible() && item->window())
                return item;
        return nullptr;
    };
    // Turns the lookup into a yes or no for waitUntil. The entry is fetched again with live() for
    // the click, since an earlier pointer could belong to a menu that has been rebuilt.
    const auto shown = [&](const QString& name) { return live(name) != nullptr; };
    ui->click(ui->find(QStringLiteral("conversation-more")));
    ui->waitUntil([&] { return shown(QStringLiteral("more-timer")); });
    EXPECT_EQ(live(QStringLiteral("more-timer"))->property("text").toString(),
              QStringLiteral("Disappearing messages: Off"));
    ui->click(live(QStringLiteral("more-timer")));
    ui->waitUntil([&] { return shown(QStringLiteral("timer-604800")); });
    // The entry is named after its length in seconds: 604800 is the choice of 7 days, and the same
    // number must arrive in the engine's call.
    ui->click(live(QStringLiteral("timer-604800")));
    ui->waitUntil([&] { return engine.calls.contains(QStringLiteral("timer dm 604800")); });
    // The call alone is not enough; the header must also start to show the timer without a reload.
    ui->waitUntil([&] { return ui->find(QStringLiteral("conversation-timer"))->isVisible(); });

    // Choosing an entry ended the first menu, so the menu is opened again for the block entry.
    ui->click(ui->find(QStringLiteral("conversation-more")));
    ui->waitUntil([&] { return shown(QStringLiteral("more-block")); });
    QTest::qWait(400); // the menu takes no taps while it opens
    ui->click(live(QStringLiteral("more-block")));
    ui->waitUntil([&] { return shown(QStringLiteral("block-confirm")); });
    ui->click(live(QStringLiteral("block-confirm")));
    // The screen has to switch to its blocked state by itself. The engine's set is checked after
    // that, so both the view and the data have changed.
    ui->waitUntil([&] { return ui->find(QStringLiteral("unblock"))->isVisible(); });
    EXPECT_TRUE(engine.blocked.contains(kBob));
}

TEST_F(ConversationUi, UsedRequestShowsItsNoteInsteadOfTheComposer) {
    // This user comes first, so the request is an outgoing one that waits for Carol. With its
    // message already sent, the note stands where the composer would be.
    engine.addThread(fakeDirect(QStringLiteral("out"), kMe, kCarol, kCarol));
    say(QStringLiteral("out"), kMe, QStringLiteral("hi"));
    load(QStringLiteral("out"));
    QQuickItem* note = ui->find(QStringLiteral("bottom-note"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->property("text").toString(), QStringLiteral("Waiting for an answer"));
}

TEST_F(ConversationUi, InArabicOwnBubblesStandLeftOfIncomingOnes) {
    // Scope and context are exchanged before the model is built, since the model takes its texts
    // from the context it is given.
    scope = englishScope("ar");
    ctx = contextOf(*scope);
    direct(QStringLiteral("dm"), kBob);
    const QString theirsId = say(QStringLiteral("dm"), kBob, QStringLiteral("مرحبا"), 2).id;
    const QString ownId = say(QStringLiteral("dm"), kMe, QStringLiteral("أهلا"), 1).id;
    // Repeats the steps of load() by hand, because this screen comes from a QML file in the source
    // folder and not from the resources.
    engine.mismatches = QStringList{};
    model = std::make_unique<ConversationModel>(engine, QStringLiteral("dm"), std::nullopt, nullptr,
                                                ctx, clock, clock, &frames, features);
    ui = std::make_unique<kit::QmlHarness>(
        kit::QmlSource::file(
            QStringLiteral(VARNOK_SOURCE_DIR "/tests/app/chat/ui/RightToLeftConversation.qml")),
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}});
    const qreal own = ui->find(QStringLiteral("bubble-box-") + ownId)->mapToScene({0, 0}).x();
    const qreal theirs = ui->find(QStringLiteral("bubble-box-") + theirsId)->mapToScene({0, 0}).x();
    // The reverse of the left-to-right case, where own bubbles have the larger x.
    EXPECT_LT(own, theirs);
    EXPECT_EQ(ui->find(QStringLiteral("conversation-subtitle"))->property("text").toString(),
              L10nContext::chatL10n(ctx).endToEndEncrypted());
}

// One window per process: each wallpaper index is its own case.
class WallpaperUi : public ConversationUi, public testing::WithParamInterface<int> {};

// Adds up the differences of the three colour channels and ignores alpha. (10, 20, 30) against
// (12, 19, 30) gives 2 + 1 + 0 = 3; black against white gives the largest value, 765.
int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST_P(WallpaperUi, GradientAtTopAndBottom) {
    direct(QStringLiteral("dm"), kBob);
    // Set before load(), which passes the features on to the model. The same index later selects
    // the gradient to compare with.
    features.wallpaper = GetParam();
    load(QStringLiteral("dm"));
    QQuickItem* w = ui->find(QStringLiteral("wallpaper"));
    // Samples sit one row inside the edges, at y = 1 and y = height - 2, so they are close to the
    // two ends of the gradient without touching the outermost rows.
    const QColor top = ui->pixel(w, w->width() / 2, 1);
    const QColor bottom = ui->pixel(w, w->width() / 2, w->height() - 2);
    const auto g = wallpaperGradient(GetParam());
    // An index without a gradient leaves the wallpaper empty, and both samples must then equal the
    // page colour exactly.
    if (!g) {
        EXPECT_EQ(top, Tokens::instance().page()) << "the page shows through";
        EXPECT_EQ(bottom, Tokens::instance().page());
        return;
    }
    // The allowed distance of 6 is the sum over the channels. It covers rounding and the small
    // step the gradient has already made one row in from its end.
    EXPECT_LE(colourDistance(top, g->first), 6) << top.name().toStdString();
    EXPECT_LE(colourDistance(bottom, g->second), 6) << bottom.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Indices, WallpaperUi, testing::Values(0, 1, 6));

// Takes the place of navigation: it notes which conversation should open and ignores the second
// argument.
struct Opener : ChatOpener {
    QStringList shown;
    void showConversation(const QString& id, bool) override { shown.append(id); }
};

TEST_F(ScreensUi, NewChatLooksUpATypedUsername) {
    // Knows the name only in lower case and without the sign in front. The typed "@Bob_E2E" must
    // therefore be reduced to "bob_e2e" before the lookup, or the answer is empty and no chat
    // opens.
    engine.lookup = [](QString name) -> QCoro::Task<std::optional<QString>> {
        if (name == QStringLiteral("bob_e2e"))
            co_return QStringLiteral("bob-id");
        co_return std::nullopt;
    };
    // Declared before the model, which is given a reference to it.
    Opener opener;
    NewChatModel model(engine, ctx, opener);
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/contacts/NewChatScreen.qml")),
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    EXPECT_TRUE(ui.find(QStringLiteral("find-by-username"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("new-group"))->isVisible());
    ui.type(ui.find(QStringLiteral("new-chat-search")), QStringLiteral("@Bob_E2E"));
    QQuickItem* lookup = ui.find(QStringLiteral("username-lookup"));
    ui.waitUntil([&] { return lookup->isVisible(); });
    EXPECT_EQ(lookup->property("text").toString(), QStringLiteral("Look up @bob_e2e"));
    ui.click(lookup);
    ui.waitUntil([&] { return !opener.shown.isEmpty(); });
    // The opened id is "dm-" followed by the id that the lookup returned, so it proves that the
    // result was used and not the typed name.
    EXPECT_EQ(opener.shown, QStringList{"dm-bob-id"});
}

TEST_F(ScreensUi, TabOpensAConversationFromTheListAndStartsOneByUsername) {
    engine.mismatches = QStringList{};
    engine.lookup = [](QString name) -> QCoro::Task<std::optional<QString>> {
        if (name == QStringLiteral("carol_1"))
            co_return QStringLiteral("carol-id");
        co_return std::nullopt;
    };
    direct(QStringLiteral("bob"), kBob);
    // Three messages marked unread; the count comes back further down as the size of the read
    // receipt.
    say(QStringLiteral("bob"), kBob, QStringLiteral("three"), 3, false);
    say(QStringLiteral("bob"), kBob, QStringLiteral("new"), 2, false);
    say(QStringLiteral("bob"), kBob, QStringLiteral("ones"), 1, false);
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    HomeShellState shell(QStringLiteral("0"), QStringLiteral("Alice"));
    // The shell asks the tab whether a screen covers the window, so it must know the tab before
    // its bars are checked.
    shell.setChatTab(&tab);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});
    EXPECT_FALSE(tab.covering());
    EXPECT_TRUE(shell.showAppBar());
    EXPECT_TRUE(shell.showNavBar());

    ui.click(ui.find(QStringLiteral("chat-row-bob")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("conversation-title")).isEmpty(); });
    EXPECT_EQ(engine.viewingNow, QStringLiteral("bob"));
    // The conversation owns the window: the shell drops its app bar and navigation bar.
    EXPECT_TRUE(tab.covering());
    EXPECT_FALSE(shell.showAppBar());
    EXPECT_FALSE(shell.showNavBar());
    // The conversation stays open while another area is chosen, so the bars depend on both the
    // chosen area and the covered tab.
    shell.setIndex(HomeShellState::calls);
    EXPECT_TRUE(shell.showAppBar()) << "only the chats tab is covered";
    shell.setIndex(HomeShellState::chats);
    // Messages are marked read once a frame has passed, so without this call the unread count
    // would have no cause to fall to 0.
    frames.fire();
    ui.waitUntil([&] { return engine.unreadCount(QStringLiteral("bob")) == 0; });
    // One receipt has to carry all three messages. The size is asserted first because the next
    // line reads element 0.
    ASSERT_EQ(engine.readReceipts.size(), 1);
    EXPECT_EQ(engine.readReceipts[0].size(), 3);

    // The stack takes no input while a screen slides in.
    const auto settled = [&] { return !ui.root()->property("busy").toBool(); };
    ui.waitUntil(settled);
    ui.click(ui.find(QStringLiteral("conversation-back")));
    // Leaving happens in steps: the engine is no longer told of a viewed chat, the slide ends, and
    // the tab stops covering. Each is awaited, because the bars return only with the last one.
    ui.waitUntil([&] { return !engine.viewingNow; });
    ui.waitUntil(settled);
    ui.waitUntil([&] { return !tab.covering(); });
    EXPECT_TRUE(shell.showAppBar());

    // Without the shell's bars the new-chat screen brings its own way back.
    ui.click(ui.find(QStringLiteral("new-chat")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("new-chat-back")).isEmpty(); });
    ui.waitUntil(settled);
    ui.click(ui.find(QStringLiteral("new-chat-back")));
    ui.waitUntil([&] { return !tab.covering(); });
    ui.waitUntil(settled);

    ui.click(ui.find(QStringLiteral("new-chat")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("new-chat-search")).isEmpty(); });
    ui.waitUntil(settled);
    // The capital letter and the leading sign must be removed here too, since the lookup above
    // knows only "carol_1".
    ui.type(ui.find(QStringLiteral("new-chat-search")), QStringLiteral("@Carol_1"));
    QQuickItem* lookup = ui.find(QStringLiteral("username-lookup"));
    ui.waitUntil([&] { return lookup->isVisible(); });
    ui.click(lookup);
    ui.waitUntil([&] { return engine.viewingNow == QStringLiteral("dm-carol-id"); });
    // The new-chat screen has to leave the stack and not just lie under the conversation, or going
    // back would lead to it instead of the list.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("new-chat-search")).isEmpty(); });
    EXPECT_EQ(ui.find(QStringLiteral("conversation-subtitle"))->property("text").toString(),
              QStringLiteral("End-to-end encrypted"));
    EXPECT_TRUE(tab.covering()) << "the conversation took the new-chat screen's place";
}

// Escape takes off what is on top, one thing per press: the menu or sheet first, then the screen
// under it; at the list there is nothing left to leave. Tab leaves the message box as typed.
TEST_F(ScreensUi, EscapeClosesTheTopmostPopupThenGoesBackAndTabLeavesTheComposer) {
    engine.mismatches = QStringList{};
    // The username sheet is offered only where names can be looked up.
    engine.lookup = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    direct(QStringLiteral("bob"), kBob);
    say(QStringLiteral("bob"), kBob, QStringLiteral("hi"), 1);
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});
    HomeShellState shell(QStringLiteral("0"), QStringLiteral("Alice"));
    shell.setChatTab(&tab);
    int wentBack = 0;
    // Counts the Escape presses that get past the popups. The handler is tied to the harness
    // window and uses `shell` and `wentBack`, so it is declared after all of them and destroyed
    // before them.
    DesktopKeys keys(*ui.window(), [&] {
        ++wentBack;
        return shell.goBack();
    });
    const auto settled = [&] { return !ui.root()->property("busy").toBool(); };
    // Builds a condition for waitUntil. The inner lambda copies `name` and refers to `ui`
    // directly, so it does not depend on the parameter of a call that has already returned.
    const auto gone = [&](const char* name) {
        return [&ui, name] { return ui.findAll(QString::fromLatin1(name)).isEmpty(); };
    };

    ui.click(ui.find(QStringLiteral("new-chat")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("find-by-username")).isEmpty(); });
    ui.waitUntil(settled);
    ui.click(ui.find(QStringLiteral("find-by-username")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("new-chat-sheet-field")).isEmpty(); });
    ui.type(ui.find(QStringLiteral("new-chat-sheet-field")), QStringLiteral("dana"));
    // Makes sure that a popup is open before Escape is pressed; otherwise the key would go to the
    // screen and the checks below would test something else.
    ASSERT_NE(DesktopKeys::topmostPopup(*ui.window()), nullptr);

    ui.key(Qt::Key_Escape);
    ui.waitUntil(gone("new-chat-sheet-field"));
    EXPECT_EQ(wentBack, 0) << "the sheet went, not the screen under it";
    EXPECT_FALSE(ui.findAll(QStringLiteral("new-chat-search")).isEmpty());
    EXPECT_TRUE(tab.covering());
    shell.setIndex(HomeShellState::calls);
    EXPECT_FALSE(shell.goBack()) << "another area leaves the chats tab's screens alone";
    EXPECT_TRUE(tab.covering());
    shell.setIndex(HomeShellState::chats);

    ui.key(Qt::Key_Escape);
    ui.waitUntil([&] { return !tab.covering(); });
    ui.waitUntil(gone("new-chat-search"));
    ui.waitUntil(settled);
    EXPECT_EQ(wentBack, 1);
    ui.key(Qt::Key_Escape);
    // At the list Escape still reaches the handler, so the count rises to 2 although no screen is
    // left to close.
    EXPECT_EQ(wentBack, 2);
    // Asks the shell directly, past the counting handler, to see the answer it gives when there is
    // nothing to go back to.
    EXPECT_FALSE(shell.goBack()) << "the list is the bottom of the stack";
    EXPECT_FALSE(ui.findAll(QStringLiteral("chat-row-bob")).isEmpty());

    ui.click(ui.find(QStringLiteral("chat-row-bob")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("composer-field")).isEmpty(); });
    ui.waitUntil(settled);
    QQuickItem* field = ui.find(QStringLiteral("composer-field"));
    ui.type(field, QStringLiteral("hello"));
    // The checks that follow are about losing and regaining the focus, so they mean something only
    // if the field has it now.
    ASSERT_TRUE(field->hasActiveFocus());
    ui.key(Qt::Key_Tab);
    EXPECT_FALSE(field->hasActiveFocus()) << "Tab moved the focus on";
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("hello"));
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, together with the Shift modifier.
    ui.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field->hasActiveFocus()) << "Shift+Tab came back";
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("hello"));

    // The more menu is a popup like the sheet: it goes first, then the conversation.
    ui.click(ui.find(QStringLiteral("conversation-more")));
    // Opening takes a few turns of the event loop. An Escape sent too early would find no popup
    // and leave the conversation instead.
    ui.waitUntil([&] { return DesktopKeys::topmostPopup(*ui.window()) != nullptr; });
    ui.key(Qt::Key_Escape);
    ui.waitUntil([&] { return DesktopKeys::topmostPopup(*ui.window()) == nullptr; });
    EXPECT_TRUE(tab.covering());
    ui.key(Qt::Key_Escape);
    ui.waitUntil([&] { return !tab.covering(); });
    // The conversation's model gives up the viewing field as it is deleted, which on a busy
    // machine comes a little after the tab stops covering the list.
    ui.waitUntil([&] { return !engine.viewingNow.has_value(); });
}

TEST_F(ScreensUi, NewGroupPicksMembersNamesTheGroupAndOpensIt) {
    engine.mismatches = QStringList{};
    // The two direct chats supply the people who can be picked for the group.
    direct(QStringLiteral("bob"), kBob);
    direct(QStringLiteral("carol"), kCarol);
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});
    const auto settled = [&] { return !ui.root()->property("busy").toBool(); };
    ui.click(ui.find(QStringLiteral("new-chat")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("new-group")).isEmpty(); });
    ui.waitUntil(settled);
    ui.click(ui.find(QStringLiteral("new-group")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("new-group-title")).isEmpty(); });
    ui.waitUntil(settled);
    EXPECT_TRUE(ui.findAll(QStringLiteral("new-chat-search")).isEmpty()) << "took its place";
    // The button exists from the start but stays hidden until somebody has been picked.
    EXPECT_FALSE(ui.find(QStringLiteral("new-group-next"))->isVisible());
    // Carol is picked before Bob, and the engine's call must list them in the same order.
    ui.click(ui.find(QStringLiteral("person-") + kCarol));
    ui.click(ui.find(QStringLiteral("person-") + kBob));
    ui.waitUntil([&] { return ui.find(QStringLiteral("new-group-next"))->isVisible(); });
    EXPECT_EQ(ui.find(QStringLiteral("new-group-count"))->property("text").toString(),
              QStringLiteral("2 selected"));
    EXPECT_TRUE(ui.find(QStringLiteral("new-group-selected"))->isVisible());
    ui.click(ui.find(QStringLiteral("new-group-next")));
    ui.waitUntil([&] { return ui.find(QStringLiteral("group-name-field"))->isVisible(); });
    QQuickItem* create = ui.find(QStringLiteral("group-create"));
    // A group needs a name, so the button stays disabled while the field is empty.
    EXPECT_FALSE(create->isEnabled());
    ui.type(ui.find(QStringLiteral("group-name-field")), QStringLiteral("Lunch"));
    ui.waitUntil([&] { return create->isEnabled(); });
    QTest::qWait(300); // the dialog takes no taps while it opens
    ui.click(create);
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("conversation-title")).isEmpty(); });
    // A single recorded call shows both parts of the result: the members in the order they were
    // picked, and the typed name.
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("group %1,%2 Lunch").arg(kCarol, kBob)));
    // The group's conversation has to replace the new-group screen, not lie on top of it.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("new-group-title")).isEmpty(); });
    EXPECT_EQ(ui.find(QStringLiteral("conversation-title"))->property("text").toString(),
              QStringLiteral("Lunch"));
}

TEST_F(ScreensUi, UsernameSheetStartsTheChatInPlaceOfTheNewChatScreen) {
    engine.mismatches = QStringList{};
    engine.lookup = [](QString name) -> QCoro::Task<std::optional<QString>> {
        if (name == QStringLiteral("dana_9"))
            co_return QStringLiteral("dana-id");
        co_return std::nullopt;
    };
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ChatsTab.qml")),
                       {{QStringLiteral("tab"), QVariant::fromValue<QObject*>(&tab)}});
    const auto settled = [&] { return !ui.root()->property("busy").toBool(); };
    ui.click(ui.find(QStringLiteral("new-chat")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("find-by-username")).isEmpty(); });
    ui.waitUntil(settled);
    ui.click(ui.find(QStringLiteral("find-by-username")));
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("new-chat-sheet-field")).isEmpty(); });
    QQuickItem* start = ui.find(QStringLiteral("new-chat-sheet-start"));
    EXPECT_FALSE(start->isEnabled());
    // A name the lookup does not know comes first, to show that a miss leaves the sheet open and
    // ready for another try.
    ui.type(ui.find(QStringLiteral("new-chat-sheet-field")), QStringLiteral("nobody_x"));
    ui.waitUntil([&] { return start->isEnabled(); });
    ui.click(start);
    ui.waitUntil([&] { return engine.calls.contains(QStringLiteral("lookup nobody_x")); });
    // The button must be usable again after the miss; only then can the next name be sent from the
    // same sheet.
    ui.waitUntil([&] { return start->isEnabled(); });
    // Switches to the sheet's other mode, where Start is disabled until something fitting is
    // entered, and then back to usernames for the second try.
    ui.click(ui.find(QStringLiteral("new-chat-sheet-mode")));
    ui.waitUntil([&] { return !start->isEnabled(); });
    ui.click(ui.find(QStringLiteral("new-chat-sheet-mode")));
    ui.type(ui.find(QStringLiteral("new-chat-sheet-field")), QStringLiteral("@Dana_9"));
    ui.waitUntil([&] { return start->isEnabled(); });
    ui.click(start);
    ui.waitUntil([&] { return engine.viewingNow == QStringLiteral("dm-dana-id"); });
    // Both the sheet and the screen under it must be gone, since the conversation takes the place
    // of the two.
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("new-chat-sheet-field")).isEmpty(); });
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("new-chat-search")).isEmpty(); });
    // The name is stored under the id that was found, in its reduced form: "@Dana_9" has become
    // "dana_9".
    EXPECT_EQ(engine.usernames.value(QStringLiteral("dana-id")), QStringLiteral("dana_9"));
}

} // namespace
