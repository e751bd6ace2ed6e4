/*
 * Exercises what a hold on a chat message leads to: the actions sheet, the verbs behind its
 * answers, and the delete, forward and report dialogs. Each test seeds an in-memory engine with
 * chats and messages, then either builds a sheet model directly or opens a conversation model on
 * the fixture's clocks. The conversation model announces its dialogs through a signal, the fixture
 * records them, and the test answers them as a user would. Effects are read back from the engine's
 * stored messages, call log and reports, or from the snack bar text. Work a verb starts may finish
 * later, so tests spin the event loop before checking its result.
 */
#include "chat/bubble_model.h"
#include "chat/conversation_model.h"
#include "chat/expression/expression_store.h"
#include "chat/expression/sticker_message_view.h"
#include "chat/frame_clock.h"
#include "chat/message_actions.h"
#include "chat/report_dialog.h"
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "l10n/chat/chat_l10n.h"
#include "screen_fixture.h"
#include "storage/local_store.h"

#include <QBuffer>
#include <QImage>

using std::chrono::hours;
using std::chrono::minutes;

namespace {

const QString kThumb = QStringLiteral("👍");
const QString kHeart = QStringLiteral("❤️");

// Fixture for conversation models whose dialogs are recorded rather than shown. A test opens a
// chat, triggers an action and then picks up the resulting dialog with last().
class Actions : public ScreenFixture {
protected:
    ManualFrameClock frames;
    // Every dialog asked for, oldest first, as its kind and its model. The pointers are not owned
    // here, so read them while the conversation model that raised them is still alive.
    QList<QPair<QString, QObject*>> asked;

    Actions() { engine.mismatches = QStringList{}; }

    // Opens a chat the way its screen would. The recorder is connected before the first spin, so a
    // dialog raised while the model settles is captured too. The caller owns the model and must
    // drop it before the fixture goes, because the connection captures the fixture.
    std::unique_ptr<ConversationModel> open(const QString& id) {
        auto m = std::make_unique<ConversationModel>(engine, id, std::nullopt, nullptr, ctx, clock,
                                                     clock, &frames);
        QObject::connect(m.get(), &ConversationModel::dialogAsked,
                         [this](const QString& kind, QObject* model) {
                             asked.append({kind, model});
                         });
        spin();
        return m;
    }
    // Gives the newest dialog if it has this kind and this type. It is null when nothing was
    // asked, when the newest is of another kind, or when the cast fails, so an ASSERT_TRUE on it
    // covers all three.
    template <typename T> T* last(const char* kind) {
        if (asked.isEmpty() || asked.last().first != QLatin1String(kind))
            return nullptr;
        return qobject_cast<T*>(asked.last().second);
    }
    // Adds a group in which kMe is a plain member and kBob the admin, for the cases where the role
    // takes something off the sheet.
    ChatThread& memberGroup(const QString& id) {
        return engine.addThread(
            fakeGroup(id, {{kMe, QStringLiteral("member")}, {kBob, QStringLiteral("admin")}}));
    }
    const ChatL10n& chat() { return L10nContext::chatL10n(ctx); }
    // Makes a failure to put in engine.failNextAction. It is used up by one action: in the delete
    // test the same call fails once and then succeeds without the hook being cleared.
    static std::function<void()> throwing() {
        return [] { throw std::runtime_error("offline"); };
    }
};

// Table test of the sheet's contents. Each row stores one message, builds a sheet from a copy of
// it and compares the offered words in order, so a reordered sheet fails as well as a missing or
// extra entry.
TEST_F(Actions, TheSheetOffersWhatTheMessageAndTheChatAllow) {
    direct(QStringLiteral("dm"), kBob);
    group(QStringLiteral("admins"));
    memberGroup(QStringLiteral("members"));
    direct(QStringLiteral("safe"), kCarol);
    engine.protectedChats.insert(QStringLiteral("safe"));
    // The members chat differs from the admins chat in two ways, the role of kMe and the reactions
    // switch. That is why its row lacks both "pin" and "react".
    engine.noReactions.insert(QStringLiteral("members"));

    struct Case {
        const char* name;
        // Runs inside the loop, not while the table is built, so each message is stored just
        // before its own sheet is made. The row lambdas have no declared return type, so they
        // return a copy even where they name a reference.
        std::function<ChatMessage()> make;
        QStringList words; // reactions are "react" here, for the row as a whole
        const char* pinText;
    };
    // The explicit reference return matters: rows change status, deleted, out or pinned on the
    // stored message itself, not on a temporary copy.
    const auto own = [this](const char* conv, int minutesAgo = 0) -> ChatMessage& {
        return say(QString::fromLatin1(conv), kMe, QStringLiteral("mine"), minutesAgo);
    };
    const auto theirs = [this](const char* conv) -> ChatMessage& {
        return say(QString::fromLatin1(conv), kBob, QStringLiteral("theirs"));
    };
    // The last two rows fix the edge of the edit window. At 23 * 60 = 1380 minutes an own message
    // can still be edited, and at exactly 24 * 60 = 1440 it no longer can, while the rest of the
    // sheet stays the same.
    const Case cases[] = {
        {"a failed own text",
         [&] {
             ChatMessage& m = own("dm");
             m.status = MessageStatus::failed;
             return m;
         },
         {"copy", "delete"},
         ""},
        {"a sending own text",
         [&] {
             ChatMessage& m = own("dm");
             m.status = MessageStatus::sending;
             return m;
         },
         {"copy", "delete"},
         ""},
        {"an own deleted message",
         [&] {
             ChatMessage& m = own("dm");
             m.deleted = true;
             return m;
         },
         {"delete"},
         ""},
        {"someone else's deleted message",
         [&] {
             ChatMessage& m = theirs("dm");
             m.deleted = true;
             return m;
         },
         {"delete", "report"},
         ""},
        {"a member where reactions are off",
         [&] { return theirs("members"); },
         {"reply", "forward", "copy", "delete", "report"},
         ""},
        {"an admin where reactions are on",
         [&] { return theirs("admins"); },
         {"react", "reply", "forward", "copy", "delete", "pin", "report"},
         "Pin"},
        {"a protected chat",
         [&] { return say(QStringLiteral("safe"), kCarol, "x"); },
         {"react", "reply", "delete", "pin", "report"},
         "Pin"},
        {"own, from another device",
         [&] {
             ChatMessage& m = own("dm");
             // The sender is still kMe, and the row expects "edit" and no "report". Ownership
             // therefore has to come from the sender and not from the out flag.
             m.out = false;
             return m;
         },
         {"react", "reply", "forward", "copy", "delete", "pin", "edit"},
         "Pin"},
        {"pinned",
         [&] {
             ChatMessage& m = theirs("dm");
             m.pinned = true;
             return m;
         },
         {"react", "reply", "forward", "copy", "delete", "pin", "report"},
         "Unpin"},
        {"own at 23 hours",
         [&] { return own("dm", 23 * 60); },
         {"react", "reply", "forward", "copy", "delete", "pin", "edit"},
         "Pin"},
        {"own at 24 hours",
         [&] { return own("dm", 24 * 60); },
         {"react", "reply", "forward", "copy", "delete", "pin"},
         "Pin"},
    };
    for (const Case& c : cases) {
        const ChatMessage m = c.make();
        MessageActionsModel sheet(engine, chat(), m);
        QStringList words;
        for (const QString& w : sheet.offered()) {
            // Folds the separate reaction words into one, keeping the place of the first. For
            // example "react:👍", "react:❤️", "reply" becomes "react", "reply", which lets a row
            // list reactions once.
            const QString word = w.startsWith(QLatin1String("react:")) ? "react" : w;
            if (!words.contains(word))
                words.append(word);
        }
        EXPECT_EQ(words, c.words) << c.name;
        // The folding above hides how many reactions there were, so the number of cells is checked
        // apart: six where the row has "react", none where it does not.
        EXPECT_EQ(sheet.reactions().size(), c.words.contains("react") ? 6 : 0) << c.name;
        // The label is compared only when the pin entry shows, so rows without it can leave
        // pinText empty.
        if (sheet.pinVisible()) {
            EXPECT_EQ(sheet.pinText(), QString::fromUtf8(c.pinText)) << c.name;
        }
        if (sheet.reportVisible()) {
            EXPECT_EQ(sheet.reportText(), chat().reportName(engine.displayNameOf(m.sender)))
                << c.name;
        }
    }
}

// Checks the reaction row cell by cell, and then that choose() takes only words this sheet offers.
TEST_F(Actions, QuickReactionsAreTheSixInOrderWithTheCurrentOneSelected) {
    direct(QStringLiteral("dm"), kBob);
    ChatMessage& m = say(QStringLiteral("dm"), kBob, QStringLiteral("hi"));
    // Reactions are keyed by account, so this is the user's own. It is the third of the six, which
    // gives the selected list its single true at index 2.
    m.reactions.insert(kMe, QStringLiteral("😂"));
    MessageActionsModel sheet(engine, chat(), m);
    const QVariantList cells = sheet.reactions();
    QStringList emoji, labels;
    QList<bool> selected;
    for (const QVariant& v : cells) {
        emoji.append(v.toMap().value("emoji").toString());
        labels.append(v.toMap().value("label").toString());
        selected.append(v.toMap().value("selected").toBool());
    }
    EXPECT_EQ(emoji, (QStringList{"👍", "❤️", "😂", "😮", "😢", "🙏"}));
    EXPECT_EQ(labels.first(), chat().reactWith(kThumb));
    EXPECT_EQ(selected, (QList<bool>{false, false, true, false, false, false}));
    // Both refused words come before the accepted one, while the sheet is still unanswered. That
    // way answered() staying false shows that the word was ignored.
    sheet.choose(QStringLiteral("react:🔥"));
    EXPECT_FALSE(sheet.answered()) << "only the six are offered";
    sheet.choose(QStringLiteral("edit"));
    EXPECT_FALSE(sheet.answered()) << "someone else's message is not editable";
    sheet.choose(QStringLiteral("react:😮"));
    EXPECT_EQ(sheet.answer(), QStringLiteral("react:😮"));
}

// Each row makes its verb throw and checks two things: that the engine was asked for the right
// call, and that the user sees the text for that verb. The pin word is the same in both
// directions, and the message's pinned state decides whether the engine gets 1 or 0.
TEST_F(Actions, EachAnswerReachesItsVerbAndAFailingVerbSaysItsText) {
    direct(QStringLiteral("dm"), kBob);
    struct Case {
        const char* word;
        bool pinned;
        const char* call;   // what the engine is asked, with %1 the message id
        const char* failed; // the snack bar when it throws
    };
    const Case cases[] = {
        {"react:👍", false, "react %1 👍", "Couldn't react. Check your connection."},
        {"pin", false, "setPinned %1 1", "Couldn't pin the message. Check your connection."},
        {"pin", true, "setPinned %1 0", "Couldn't unpin the message. Check your connection."},
    };
    for (const Case& c : cases) {
        ChatMessage& m = say(QStringLiteral("dm"), kBob, QStringLiteral("hi"));
        m.pinned = c.pinned;
        // The verb gets a copy taken after pinned is set, because it picks pin or unpin, and the
        // matching failure text, from the message it is handed.
        const ChatMessage message = m;
        auto model = open(QStringLiteral("dm"));
        // The log is cleared and the failure armed after opening, so neither calls made while
        // opening nor an action started there can affect what is checked.
        engine.calls.clear();
        engine.failNextAction = throwing();
        model->handleAction(message, QString::fromUtf8(c.word));
        spin();
        // The placeholder is filled with the message id, so the first row looks for "react", the
        // id and the emoji. The call is expected in the log even though it threw.
        EXPECT_TRUE(engine.calls.contains(QString::fromUtf8(c.call).arg(message.id)))
            << c.word << engine.calls.join(", ").toStdString();
        EXPECT_EQ(model->snack(), QString::fromUtf8(c.failed)) << c.word;
    }
}

TEST_F(Actions, ChoosingTheCurrentReactionRemovesItAndAnotherReplacesIt) {
    direct(QStringLiteral("dm"), kBob);
    ChatMessage& stored = say(QStringLiteral("dm"), kBob, QStringLiteral("hi"));
    stored.reactions.insert(kMe, kHeart);
    const QString id = stored.id;
    auto model = open(QStringLiteral("dm"));
    // Reads the stored message afresh for every step. Whether a reaction is added, removed or
    // replaced depends on the one already there, so an old copy would still carry the heart after
    // it was taken off.
    const auto current = [&] { return *engine.message(QStringLiteral("dm"), id); };
    model->handleAction(current(), QStringLiteral("react:") + kHeart);
    spin();
    EXPECT_FALSE(current().reactions.contains(kMe));
    model->handleAction(current(), QStringLiteral("react:") + kThumb);
    spin();
    model->handleAction(current(), QStringLiteral("react:😂"));
    spin();
    EXPECT_EQ(current().reactions.value(kMe), QStringLiteral("😂"));
    // The thumb was set before 😂, so a size of one shows that the second choice replaced the first
    // and was not added beside it.
    EXPECT_EQ(current().reactions.size(), 1);
}

// Reply and edit exclude each other: starting an edit drops the reply target and puts the
// message's text in the composer. Nothing spins here, so both verbs must have set their target and
// asked for focus by the time handleAction returns.
TEST_F(Actions, ReplyAndEditTakeTheTargetAndTheFocus) {
    direct(QStringLiteral("dm"), kBob);
    const ChatMessage theirs = say(QStringLiteral("dm"), kBob, QStringLiteral("hi"));
    const ChatMessage mine = say(QStringLiteral("dm"), kMe, QStringLiteral("typo"));
    auto model = open(QStringLiteral("dm"));
    QList<bool> focus;
    QObject::connect(model.get(), &ConversationModel::focusRequested,
                     [&](bool on) { focus.append(on); });
    model->handleAction(theirs, QStringLiteral("reply"));
    EXPECT_EQ(model->replyTarget()->id, theirs.id);
    model->handleAction(mine, QStringLiteral("edit"));
    EXPECT_FALSE(model->replyTarget());
    EXPECT_EQ(model->editTarget()->id, mine.id);
    EXPECT_EQ(model->composer().text(), QStringLiteral("typo"));
    EXPECT_EQ(focus, (QList<bool>{true, true}));
}

// Walks the whole path from a bubble: the hold raises a sheet, its answer goes back to the
// conversation model, and that either calls the engine or raises the next dialog.
TEST_F(Actions, TheSheetOpensFromABubbleAndItsAnswerIsHandled) {
    direct(QStringLiteral("dm"), kBob);
    const ChatMessage m = say(QStringLiteral("dm"), kBob, QStringLiteral("hi"));
    auto model = open(QStringLiteral("dm"));
    model->actions(m.id);
    auto* sheet = last<MessageActionsModel>("messageActions");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageId(), m.id);
    sheet->choose(QStringLiteral("react:") + kThumb);
    spin();
    EXPECT_EQ(engine.message(QStringLiteral("dm"), m.id)->reactions.value(kMe), kThumb);

    model->actions(m.id);
    // A delete answer touches no message yet. It raises the delete dialog before choose() returns,
    // which is why last() finds it without a spin.
    last<MessageActionsModel>("messageActions")->choose(QStringLiteral("delete"));
    auto* dialog = last<DeleteDialogModel>("deleteMessage");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->everyoneVisible()) << "someone else's message";
    dialog->cancel();
    spin();
    EXPECT_TRUE(engine.message(QStringLiteral("dm"), m.id));

    // An incoming request offers no actions sheet.
    engine.addThread(fakeDirect(QStringLiteral("req"), kCarol, kMe, kMe));
    const ChatMessage asked = say(QStringLiteral("req"), kCarol, QStringLiteral("hey"));
    auto request = open(QStringLiteral("req"));
    // The local message above hides the fixture's list of the same name, hence the explicit this.
    // Comparing sizes shows that no further dialog was raised, whatever the list held before.
    const auto before = this->asked.size();
    request->actions(asked.id);
    EXPECT_EQ(this->asked.size(), before);
}

// Fixes the edge of the delete-for-everyone window on the user's own messages: at 47 hours it is
// offered, at exactly 48 hours it is not. The body text changes with it.
TEST_F(Actions, TheDeleteDialogOffersEveryoneOnlyWithinTheWindow) {
    direct(QStringLiteral("dm"), kBob);
    struct Case {
        int minutesAgo;
        bool everyone;
        const char* body;
    };
    const Case cases[] = {
        {47 * 60, true,
         "Delete it only on this phone, or for everyone in this chat. Someone may already have "
         "seen it."},
        {48 * 60, false, "It is deleted on this phone only."},
    };
    for (const Case& c : cases) {
        const ChatMessage m = say(QStringLiteral("dm"), kMe, QStringLiteral("x"), c.minutesAgo);
        auto model = open(QStringLiteral("dm"));
        model->handleAction(m, QStringLiteral("delete"));
        auto* dialog = last<DeleteDialogModel>("deleteMessage");
        ASSERT_TRUE(dialog) << c.minutesAgo;
        EXPECT_EQ(dialog->title(), chat().deleteTitle());
        EXPECT_EQ(dialog->everyoneVisible(), c.everyone) << c.minutesAgo;
        EXPECT_EQ(dialog->body(), QString::fromUtf8(c.body)) << c.minutesAgo;
        // The dialog takes an answer only if it has the button for it. "all" is accepted at 47
        // hours and ignored at 48, where the dialog stays unanswered.
        dialog->choose(QStringLiteral("all"));
        EXPECT_EQ(dialog->answered(), c.everyone) << "no everyone button, no such answer";
    }
}

// Calls handleDelete directly, past the dialog. The two answers leave different traces: "me"
// removes the message from the store, while "all" keeps it there marked as deleted.
TEST_F(Actions, DeleteForMeIsQuietAndDeleteForEveryoneSaysItsFailure) {
    direct(QStringLiteral("dm"), kBob);
    const ChatMessage a = say(QStringLiteral("dm"), kMe, QStringLiteral("a"));
    const ChatMessage b = say(QStringLiteral("dm"), kMe, QStringLiteral("b"));
    auto model = open(QStringLiteral("dm"));
    model->handleDelete(a, QStringLiteral("me"));
    spin();
    EXPECT_FALSE(engine.message(QStringLiteral("dm"), a.id));
    EXPECT_EQ(model->snack(), QString());

    engine.failNextAction = throwing();
    model->handleDelete(b, QStringLiteral("all"));
    spin();
    EXPECT_EQ(model->snack(), chat().deleteFailed());
    EXPECT_FALSE(engine.message(QStringLiteral("dm"), b.id)->deleted);
    // The same request again, now that the failure has been used up. It shows that a failed
    // attempt leaves the message as it was and open to a retry.
    model->handleDelete(b, QStringLiteral("all"));
    spin();
    EXPECT_TRUE(engine.message(QStringLiteral("dm"), b.id)->deleted);
}

// Seeds one chat for each reason to be left out and three that qualify. Their newest messages are
// 1, 5 and 10 minutes old, which matches the expected order of open, team, dave.
TEST_F(Actions, ForwardTargetsAreReadyChatsWithoutRequestsOrBlockedPeers) {
    const QString dave = QStringLiteral("dave-account-id");
    const QString erin = QStringLiteral("erin-account-id");
    engine.names.insert(dave, QStringLiteral("Dave"));
    direct(QStringLiteral("open"), kBob);
    say(QStringLiteral("open"), kBob, QStringLiteral("newest"), 1);
    direct(QStringLiteral("blocked"), kCarol);
    engine.blocked.insert(kCarol);
    group(QStringLiteral("team")); // holds the blocked Carol
    say(QStringLiteral("team"), kBob, QStringLiteral("x"), 5);
    // In these two lines the last account tells the direction: kMe last makes an incoming request,
    // the other person last an outgoing one.
    engine.addThread(fakeDirect(QStringLiteral("to-me"), dave, kMe, kMe));    // incoming
    engine.addThread(fakeDirect(QStringLiteral("from-me"), kMe, erin, erin)); // outgoing
    // Dave has a request, a waiting chat and a ready one, and just the ready one is listed. The
    // choice is made per chat, not per person.
    direct(QStringLiteral("waiting"), dave, ThreadState::waitingForWelcome);
    direct(QStringLiteral("dave"), dave);
    say(QStringLiteral("dave"), dave, QStringLiteral("y"), 10);

    ForwardChooserModel chooser(engine, chat());
    EXPECT_EQ(chooser.targets(), (QStringList{"open", "team", "dave"}));
    EXPECT_EQ(chooser.title(), chat().forwardTo());
    const QVariantMap team = chooser.rows().at(1).toMap();
    EXPECT_TRUE(team.value("group").toBool());
    EXPECT_EQ(team.value("title").toString(), chat().group()) << "a group without a title";
    // The row is titled with the peer's name, and its avatar is seeded with the peer's account id,
    // not with the id of the chat.
    const QVariantMap bob = chooser.rows().at(0).toMap();
    EXPECT_EQ(bob.value("title").toString(), QStringLiteral("Bob"));
    EXPECT_EQ(bob.value("avatarSeed").toString(), kBob);
    chooser.choose(QStringLiteral("blocked"));
    EXPECT_FALSE(chooser.answered());
}

TEST_F(Actions, ForwardingSaysForwardedOrItsFailureAndNeverOpensInAProtectedChat) {
    direct(QStringLiteral("dm"), kBob);
    direct(QStringLiteral("other"), kCarol);
    const ChatMessage m = say(QStringLiteral("dm"), kBob, QStringLiteral("pass it on"));
    auto model = open(QStringLiteral("dm"));
    model->forward(m.id);
    auto* chooser = last<ForwardChooserModel>("forward");
    ASSERT_TRUE(chooser);
    chooser->choose(QStringLiteral("other"));
    spin();
    EXPECT_EQ(model->snack(), chat().forwarded());
    const QList<ChatMessage> there = engine.messages(QStringLiteral("other"));
    ASSERT_EQ(there.size(), 1);
    EXPECT_TRUE(there.first().forwarded);
    EXPECT_EQ(there.first().text, QStringLiteral("pass it on"));

    engine.failNextAction = throwing();
    // Skips the chooser and passes the target chat directly, since here just the failure text
    // matters.
    model->handleForward(m, QStringLiteral("other"));
    spin();
    EXPECT_EQ(model->snack(), chat().forwardFailed());

    engine.protectedChats.insert(QStringLiteral("dm"));
    // The open model has to learn that the chat became protected. The notification and the spin
    // let it catch up before forwarding is tried both by message id and as an action word.
    engine.notify();
    spin();
    const auto before = asked.size();
    model->forward(m.id);
    model->handleAction(m, QStringLiteral("forward"));
    EXPECT_EQ(asked.size(), before);
}

// Runs the same report in a direct chat and in a group. The block box starts ticked in the direct
// chat only, and the report carries one message, the one that was held.
TEST_F(Actions, ReportingTheSenderBlocksByDefaultOnlyInDirectChats) {
    direct(QStringLiteral("dm"), kBob);
    group(QStringLiteral("team"));
    for (const auto& [conv, block] : {std::pair{"dm", true}, std::pair{"team", false}}) {
        const ChatMessage m = say(QString::fromLatin1(conv), kBob, QStringLiteral("rude"));
        auto model = open(QString::fromLatin1(conv));
        model->handleAction(m, QStringLiteral("report"));
        spin();
        auto* dialog = last<ReportDialogModel>("report");
        ASSERT_TRUE(dialog) << conv;
        EXPECT_EQ(dialog->block(), block) << conv;
        dialog->choose(ReportReason::harassment);
        dialog->report();
        spin();
        ASSERT_FALSE(engine.reports.isEmpty());
        EXPECT_EQ(engine.reports.last().count, 1) << conv;
        EXPECT_EQ(engine.reports.last().conversation, QString::fromLatin1(conv));
        EXPECT_EQ(engine.reports.last().reason, QStringLiteral("harassment"));
        // The first round leaves Bob blocked. Left that way, the group round would start from a
        // sender who is already blocked, which by itself unticks the box, and the expected false
        // would prove nothing about groups.
        engine.blocked.clear();
    }
}

// A hold on a sticker can mean two things, the keep sheet or the actions sheet, and only one may
// open. The test holds it while it is loading, with the keep sheet open, and after that sheet is
// dismissed.
TEST_F(Actions, AHoldOnALoadedStickerOffersToKeepItAndOpensNoActionsSheetOverThat) {
    direct(QStringLiteral("dm"), kBob);
    ChatMessage& m = say(QStringLiteral("dm"), kBob, QString());
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // A real PNG is encoded in memory because the sticker has to load before it can offer to be
    // kept. The blob is stored under the attachment's mediaId, which is how the two are linked.
    Bytes png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    Attachment a;
    a.mediaId = QStringLiteral("5d0c1f2e-3a4b-4c5d-8e6f-7a8b9c0d1e2f");
    a.kind = AttachmentKind::sticker;
    a.mime = QStringLiteral("image/png");
    a.name = QStringLiteral("sticker.png");
    m.attachment = a;
    engine.blobs.insert(a.mediaId, png);
    const QString id = m.id;
    // A store that is never loaded: the keep sheet only needs one to exist.
    kit::TempDir folder;
    // Declaration order carries the lifetimes here. The screen gets a plain pointer to the store,
    // and the store works in the folder, so the screen must be destroyed first and the folder
    // last.
    ExpressionStore store(FileLocalStore::create(folder.path()), nullptr);
    ConversationFeatures features;
    features.expressions = &store;
    // Built by hand because open() passes no features, so the recorder has to be connected here as
    // well.
    ConversationModel screen(engine, QStringLiteral("dm"), std::nullopt, nullptr, ctx, clock, clock,
                             &frames, features);
    ConversationModel* model = &screen;
    QObject::connect(model, &ConversationModel::dialogAsked,
                     [this](const QString& kind, QObject* asked) {
                         this->asked.append({kind, asked});
                     });
    spin();
    auto* picture = qobject_cast<StickerMessageModel*>(model->stickerView(id));
    ASSERT_TRUE(picture);

    // Still loading: the hold is the bubble's.
    model->actions(id);
    EXPECT_TRUE(last<MessageActionsModel>("messageActions"));
    // Emptied so that the check after the next hold can ask for no dialogs at all.
    asked.clear();

    kit::await(picture->loadNow());
    picture->longPress();
    ASSERT_TRUE(picture->keepSheetOpen());
    model->actions(id);
    EXPECT_TRUE(asked.isEmpty()) << "one hold, one sheet";

    picture->dismissKeep();
    model->actions(id);
    EXPECT_TRUE(last<MessageActionsModel>("messageActions"));
}

} // namespace
