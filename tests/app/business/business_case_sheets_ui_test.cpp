// What the case chips open, offscreen: the labels dialog, the notes sheet and the saved replies;
// and the strip in a customer's conversation, whose failed writes reach the window's bar.
#include "business/case_panel.h"
#include "business/case_sheets.h"
#include "business_ui.h"
#include "chat/chat_qml.h"
#include "chat/chat_tab.h"
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/qml_harness.h"
#include "l10n/l10n_qml_register.h"
#include "screen_fixture.h"
#include "shell/snack_messenger.h"
#include "theme/theme_types.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

using namespace businesstest;

// Reads the texts in the order findAll returns the items, and the label test compares that order
// with an expected list. An item without a text property would add an empty string rather than be
// skipped.
QStringList textsUnder(const kit::QmlHarness& ui, const QString& prefix) {
    QStringList out;
    for (QQuickItem* item : ui.findAll(prefix))
        out << item->property("text").toString();
    return out;
}

// Runs the strip by itself: the desk supplies the owner's controller, the panel is the model
// behind the strip, and the harness shows the QML. A test seeds its data through the desk, calls
// load(), then clicks items by their object names.
class CaseSheetsUi : public ::testing::Test {
protected:
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}};
    // Borrowed from the panel, which takes ownership of the fake in load(). Null until load() has
    // run.
    FakeCaseChat* chat = nullptr;
    std::unique_ptr<CasePanelModel> panel;
    // Declared last, so it is destroyed first: the QML holds a plain pointer to the panel and must
    // be gone before the panel is.
    std::unique_ptr<kit::QmlHarness> ui;

    // The QML types have to be registered before a harness loads a source that uses them. No strip
    // is built here, so that a test can still store labels or replies before load().
    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        desk.customer(QStringLiteral("k1"));
        kit::await(desk.controller->refreshSeats());
    }
    void load() {
        auto fake = std::make_unique<FakeCaseChat>();
        // Taken before the move; afterwards the unique_ptr is empty and the fake can be reached
        // through this pointer alone.
        chat = fake.get();
        panel =
            std::make_unique<CasePanelModel>(QStringLiteral("k1"), BuildContext{}, std::move(fake));
        ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/CasePanel.qml")),
            QVariantMap{{"model", QVariant::fromValue(static_cast<QObject*>(panel.get()))}},
            QSize(720, 720));
        // The chips take their places in the strip with its first frame; a click lands only then.
        ui->grab();
    }
    // Looks the chip up again on each call, so a wait that polls it sees the present text.
    QString chipText(const char* key) const {
        return ui->find(QString::fromLatin1(key))->property("text").toString();
    }
};

// Starts with one stored label, adds one through the button and leaves a third in the field for
// save to pick up. The order is by character code: "Urgent order" begins with U (85), ahead of b
// (98) and c (99), so it stands before "box" and "cake".
TEST_F(CaseSheetsUi, TheLabelsDialogTakesATypedLabelAndSortsCapitalsFirst) {
    kit::await(desk.controller->setLabels(QStringLiteral("k1"), {QStringLiteral("cake")}));
    load();
    ui->click(ui->find(QStringLiteral("case-labels")));
    ui->waitUntil([&] { return insideWindow(*ui, QStringLiteral("labels-save")); });
    QQuickItem* field = ui->find(QStringLiteral("label-field"));
    EXPECT_EQ(field->property("maximumLength").toInt(), 40);

    // Spaces only add nothing and stay in the field.
    ui->type(field, QStringLiteral("   "));
    ui->click(ui->find(QStringLiteral("label-add")));
    // The one chip is the stored "cake"; a blank label would have made it two.
    EXPECT_EQ(ui->findAll(QStringLiteral("label-chip-")).size(), 1);
    // The refused spaces are still in the field and would otherwise run into the text typed next.
    field->setProperty("text", QString());
    ui->type(field, QStringLiteral("Urgent order"));
    ui->click(ui->find(QStringLiteral("label-add")));
    ui->waitUntil([&] { return ui->findAll(QStringLiteral("label-chip-")).size() == 2; });
    EXPECT_EQ(field->property("text").toString(), QString()) << "an added label stays in the field";
    EXPECT_EQ(textsUnder(*ui, QStringLiteral("label-chip-")),
              (QStringList{"Urgent order", "cake"}));
    ui->waitUntil([&] { return insideWindow(*ui, QStringLiteral("labels-save")); });
    shotOf(*ui, QStringLiteral("labels-dialog"));

    // Typed but not added: save takes it.
    ui->type(field, QStringLiteral("box"));
    ui->click(ui->find(QStringLiteral("labels-save")));
    // The stored case is checked first, then the chip on the strip, so a failure tells whether the
    // write or its display went wrong.
    ui->waitUntil([&] {
        return desk.controller->caseOf(QStringLiteral("k1")).labels ==
               QStringList({"Urgent order", "box", "cake"});
    });
    ui->waitUntil(
        [&] { return chipText("case-labels") == QStringLiteral("Urgent order, box, cake"); });
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

// Follows one note from typing to deletion, with the chip's count going from none to "Notes · 1"
// and back to "Notes". The note holds markup so that the same run can check how it is displayed.
TEST_F(CaseSheetsUi, ANoteClearsTheFieldAtOnceAndItsWriterDeletesIt) {
    load();
    ui->click(ui->find(QStringLiteral("case-notes")));
    ui->waitUntil([&] { return insideWindow(*ui, QStringLiteral("note-add")); });
    EXPECT_EQ(ui->find(QStringLiteral("notes-empty"))->property("text").toString(),
              QStringLiteral("No notes yet."));
    QQuickItem* field = ui->find(QStringLiteral("note-field"));
    ui->type(field, QStringLiteral("<b>Wants</b> a cake"));
    ui->click(ui->find(QStringLiteral("note-add")));
    // Checked straight after the click with no wait between, because a wait would also accept a
    // field that is cleared when the write ends.
    EXPECT_EQ(field->property("text").toString(), QString()) << "the field waited for the write";
    ui->waitUntil([&] { return ui->findAll(QStringLiteral("note-delete-")).size() == 1; });
    // The empty text stays in the item tree once a note exists, so its visibility is tested and
    // not its presence.
    EXPECT_FALSE(ui->find(QStringLiteral("notes-empty"))->isVisible());
    EXPECT_EQ(chipText("case-notes"), QStringLiteral("Notes · 1"));
    const auto* sheet = qobject_cast<NotesSheetModel*>(panel->notesSheet());
    // The id is made when the note is added, so the test reads it from the sheet's first row and
    // builds the item names "note-" and "note-delete-" from it.
    const QString noteId = sheet->rows().value(0).toMap().value(QStringLiteral("id")).toString();
    // Stays false when no item carries the exact text, so a missing note fails as well as a
    // wrongly formatted one. The text property returns the raw string whatever the format, so
    // comparing strings could not tell markup from plain text; textFormat can.
    bool literal = false;
    for (QQuickItem* item : ui->find(QStringLiteral("note-") + noteId)->findChildren<QQuickItem*>())
        if (item->property("text").toString() == QStringLiteral("<b>Wants</b> a cake"))
            literal = item->property("textFormat").toInt() == int(Qt::PlainText);
    EXPECT_TRUE(literal) << "a note is not shown as plain text";
    shotOf(*ui, QStringLiteral("notes-sheet"));

    QQuickItem* remove = ui->find(QStringLiteral("note-delete-") + noteId);
    // The button is found by name even while it is hidden, and a click needs it visible.
    ui->waitUntil([&] { return remove->isVisible(); });
    ui->click(remove);
    ui->waitUntil([&] { return ui->findAll(QStringLiteral("note-delete-")).isEmpty(); });
    EXPECT_EQ(chipText("case-notes"), QStringLiteral("Notes"));
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

// Goes through the picker twice, first cancelling and then sending. The reply is stored before
// load(), and the confirmation has to show its full text, not just its title "Hours".
TEST_F(CaseSheetsUi, APickedSavedReplyIsSentOnlyAfterItIsConfirmed) {
    kit::await(desk.controller->saveReply(QStringLiteral("hours"), QStringLiteral("Hours"),
                                          QStringLiteral("We open at 8.")));
    load();
    ui->click(ui->find(QStringLiteral("case-replies")));
    ui->waitUntil([&] { return insideWindow(*ui, QStringLiteral("reply-hours")); });
    shotOf(*ui, QStringLiteral("replies-sheet"));
    ui->click(ui->find(QStringLiteral("reply-hours")));
    ui->waitUntil([&] { return insideWindow(*ui, QStringLiteral("reply-cancel")); });
    EXPECT_EQ(ui->find(QStringLiteral("reply-confirm-text"))->property("text").toString(),
              QStringLiteral("We open at 8."));
    shotOf(*ui, QStringLiteral("send-reply"));

    ui->click(ui->find(QStringLiteral("reply-cancel")));
    ui->waitUntil([&] { return !ui->find(QStringLiteral("reply-confirm"))->isVisible(); });
    // Has to be checked before the second round, where a message does go out and would hide one
    // sent by the cancel.
    EXPECT_TRUE(chat->sent.empty()) << "a cancelled reply went out";

    ui->click(ui->find(QStringLiteral("case-replies")));
    ui->waitUntil([&] { return insideWindow(*ui, QStringLiteral("reply-hours")); });
    ui->click(ui->find(QStringLiteral("reply-hours")));
    ui->waitUntil([&] { return insideWindow(*ui, QStringLiteral("reply-send")); });
    ui->click(ui->find(QStringLiteral("reply-send")));
    // Waits for exactly one message; the next check pins both the conversation and the body.
    ui->waitUntil([&] { return chat->sent.size() == 1; });
    EXPECT_EQ(chat->sent[0], std::make_pair(QStringLiteral("k1"), QStringLiteral("We open at 8.")));
    EXPECT_TRUE(ui->takeWarnings().isEmpty());
}

// The chats tab gives each conversation the strip; it shows only in a customer's chat, and a
// failed write there is said on the window's bar.
class CaseStripInChatUi : public ScreenFixture {
protected:
    ManualFrameClock frames;
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}};

    // Sets up a customer's direct chat and a group side by side, so one test can compare them.
    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        engine.mismatches = QStringList{};
        desk.customer(QStringLiteral("k1"));
        kit::await(desk.controller->refreshSeats());
        // The id is the same "k1" the desk has as a customer, which ties this conversation to that
        // case.
        direct(QStringLiteral("k1"), kBob);
        group(QStringLiteral("g1"));
        // The first field marks a group and the last a thread that is ready. The change is
        // announced after the thread has been added, so listeners find it in place.
        desk.chat->addThread(BusinessThread{
            true, QStringLiteral("g1"), {QStringLiteral("bakery"), QStringLiteral("acc-x")}, true});
        desk.chat->changedNow();
    }
};

// Opens the group first and the customer's chat second on one tab, then makes a status change fail
// to see where the error is shown.
TEST_F(CaseStripInChatUi, OnlyACustomersChatShowsTheStripAndItsFailuresReachTheBar) {
    // Declared before the tab, which keeps a pointer to it, and so destroyed after it.
    SnackMessenger messenger(clock);
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    tab.setMessenger(&messenger);
    // Turns null by itself if the tab deletes the model, so the assertions below cannot pass on a
    // stale pointer.
    QPointer<ConversationModel> shown;
    QObject::connect(&tab, &ChatTab::show, [&](const QString&, QObject* model, bool) {
        shown = qobject_cast<ConversationModel*>(model);
    });

    tab.showConversation(QStringLiteral("g1"), false);
    ASSERT_TRUE(shown);
    {
        // The inner block ends this harness before the tab is told the conversation is closed, so
        // no QML is still bound to the model by then.
        kit::QmlHarness group(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml")),
            {{"model", QVariant::fromValue<QObject*>(shown.data())}});
        EXPECT_TRUE(group.findAll(QStringLiteral("case-panel")).isEmpty())
            << "a group chat shows the case strip";
        EXPECT_TRUE(group.takeWarnings().isEmpty());
    }
    tab.closed(shown);

    tab.showConversation(QStringLiteral("k1"), false);
    ASSERT_TRUE(shown);
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml")),
        {{"model", QVariant::fromValue<QObject*>(shown.data())}});
    ui.waitUntil([&] { return !ui.findAll(QStringLiteral("case-status")).isEmpty(); });
    QQuickItem* list = ui.find(QStringLiteral("message-list"));
    QQuickItem* strip = ui.find(QStringLiteral("case-panel"));
    // Compares the strip's bottom edge with the list's top edge in scene coordinates. Half a pixel
    // is allowed for rounding: a bottom at 96.0 over a top at 95.7 passes, over 95.0 it fails.
    EXPECT_LE(strip->mapToScene({0, strip->height()}).y(), list->mapToScene({0, 0}).y() + 0.5)
        << "the strip is not above the messages";
    shotOf(ui, QStringLiteral("conversation-case-strip"));

    // Switched off only now, after the strip has loaded, so that the status write is what fails.
    desk.chat->offline = true;
    ui.click(ui.find(QStringLiteral("case-status")));
    ui.waitUntil([&] { return insideWindow(ui, QStringLiteral("choose-1")); });
    ui.click(ui.find(QStringLiteral("choose-1")));
    ui.waitUntil([&] { return messenger.shown(); });
    EXPECT_EQ(messenger.text(), QStringLiteral("You're offline. Try again when you're connected."));
    EXPECT_TRUE(ui.takeWarnings().isEmpty());
}

// A customer's chat with a business: the badge in the app bar with the staff sheet behind it,
// and the notice above the messages; no case strip.
class CustomerChatUi : public ScreenFixture {
protected:
    ManualFrameClock frames;
    // No seat, so this account is an ordinary customer and not one of the staff.
    InboxDesk desk{std::nullopt};

    void SetUp() override {
        registerThemeTypes();
        registerL10nQml();
        registerChatQml();
        engine.mismatches = QStringList{};
        // Gives the same answer whichever account is asked about. The markup in the name lets the
        // test see whether it is shown literally.
        desk.api->onReach = [](const QString&) {
            return BusinessReach{QStringLiteral("<i>Bakery</i>")};
        };
        // The number the staff sheet has to show further down.
        desk.chat->devices = 2;
        desk.chat->addThread(
            BusinessThread{false, QStringLiteral("shop"), {QStringLiteral("bakery"), kBob}, true});
        desk.chat->changedNow();
        direct(QStringLiteral("shop"), kBob);
    }
};

// Checks the notice first, then opens the staff sheet from the badge. The strip belongs to the
// staff's side and must be missing here.
TEST_F(CustomerChatUi, TheBadgeLeadsToTheStaffSheetAndTheNoticeStandsAboveTheMessages) {
    ChatTab tab(engine, ctx, clock, clock, nullptr, &frames);
    QPointer<ConversationModel> shown;
    QObject::connect(&tab, &ChatTab::show, [&](const QString&, QObject* model, bool) {
        shown = qobject_cast<ConversationModel*>(model);
    });
    tab.showConversation(QStringLiteral("shop"), false);
    ASSERT_TRUE(shown);
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/chat/ConversationScreen.qml")),
        {{"model", QVariant::fromValue<QObject*>(shown.data())}});
    ui.waitUntil([&] { return insideWindow(ui, QStringLiteral("business-notice")); });
    EXPECT_TRUE(ui.findAll(QStringLiteral("case-panel")).isEmpty());
    QQuickItem* notice = ui.find(QStringLiteral("business-notice"));
    // Only the start of the notice is matched, which leaves its wording free; the result stays
    // false if no item begins with the name and " uses".
    bool literal = false;
    for (QQuickItem* item : notice->findChildren<QQuickItem*>())
        if (item->property("text").toString().startsWith(QStringLiteral("<i>Bakery</i> uses")))
            literal = item->property("textFormat").toInt() == int(Qt::PlainText);
    EXPECT_TRUE(literal) << "the business's name is not shown as plain text";
    shotOf(ui, QStringLiteral("chat-notice"));

    ui.click(ui.find(QStringLiteral("business-badge")));
    ui.waitUntil([&] { return insideWindow(ui, QStringLiteral("business-staff-count")); });
    // Waits for the sentence itself, since having the line inside the window says nothing about
    // the count in it.
    ui.waitUntil([&] {
        return ui.find(QStringLiteral("business-staff-count"))->property("text").toString() ==
               QStringLiteral("2 staff devices can read and reply in this chat.");
    });
    shotOf(ui, QStringLiteral("staff-sheet"));
    EXPECT_TRUE(ui.takeWarnings().isEmpty());
}

} // namespace
