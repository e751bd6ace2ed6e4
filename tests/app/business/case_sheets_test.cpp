// What the labels, notes and saved-replies chips open: the labels written on save, the notes
// sheet's rows, delete rights and field, the saved replies sent as plain messages, and a failed
// write said on the panel.
#include "business/business_controller.h"
#include "business/business_helpers.h"
#include "business/case_panel.h"
#include "business/case_sheets.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/await.h"
#include "kit/scoped_env.h"
#include "platform/time.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

using namespace businesstest;

// One field of every row of a list property, in order.
QStringList sheetColumn(const QVariantList& rows, const char* field) {
    QStringList out;
    // QVariant::toString gives "true" or "false" for a bool and an empty string for a field the
    // row lacks, so flags and texts can be compared alike.
    for (const QVariant& v : rows)
        out << v.toMap().value(QString::fromLatin1(field)).toString();
    return out;
}

struct CaseSheetsTest : ::testing::Test {
    // Must come first, so that the zone is set before the desk and panel are built and restored
    // only after they are gone. The note times below are expected in UTC.
    kit::ScopedEnv utcZone{"TZ", "UTC"};
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}};
    // Points into the fake that the panel owns, so it is valid only while this panel exists.
    FakeCaseChat* chat = nullptr;
    std::unique_ptr<CasePanelModel> panel;

    void SetUp() override {
        desk.customer(QStringLiteral("k1"));
        kit::await(desk.controller->refreshSeats());
        auto fake = std::make_unique<FakeCaseChat>();
        // Taken before the move, after which fake is empty.
        chat = fake.get();
        panel =
            std::make_unique<CasePanelModel>(QStringLiteral("k1"), BuildContext{}, std::move(fake));
    }
    // Tests call open for the labels chip first, since that loads the stored choice. The notes and
    // replies sheets are used without opening them.
    LabelsDialogModel& labels() { return *qobject_cast<LabelsDialogModel*>(panel->labelsDialog()); }
    NotesSheetModel& notes() { return *qobject_cast<NotesSheetModel*>(panel->notesSheet()); }
    SavedRepliesSheetModel& replies() {
        return *qobject_cast<SavedRepliesSheetModel*>(panel->repliesSheet());
    }
    // The size of the team state. Rewriting an equal value can leave it unchanged, so a test that
    // must notice such a write looks at the team clock.
    qsizetype writes() const { return qsizetype(desk.controller->team().snapshot().size()); }
};

TEST_F(CaseSheetsTest, EachChipOpensItsOwnSheet) {
    // open answers with the name of what to show. Status, assignee and priority share the picker
    // "choose", and an unknown chip gives an empty string.
    const struct {
        const char* chip;
        const char* opens;
    } rows[] = {{"case-status", "choose"}, {"case-assignee", "choose"}, {"case-priority", "choose"},
                {"case-labels", "labels"}, {"case-notes", "notes"},     {"case-replies", "replies"},
                {"nonsense", ""}};
    for (const auto& row : rows)
        EXPECT_EQ(panel->open(QString::fromLatin1(row.chip)), QString::fromLatin1(row.opens))
            << row.chip;
}

TEST_F(CaseSheetsTest, TheLabelsDialogBeginsFromTheStoredCaseAndSaveAlwaysWrites) {
    kit::await(desk.controller->setLabels(QStringLiteral("k1"), {QStringLiteral("cake")}));
    desk.customer(QStringLiteral("k2"));
    kit::await(desk.controller->setLabels(QStringLiteral("k2"), {QStringLiteral("Gift")}));
    ASSERT_EQ(panel->open(QStringLiteral("case-labels")), QStringLiteral("labels"));
    // Gift is used only on k2 but is still offered for k1, switched off; cake is on because k1
    // already has it.
    EXPECT_EQ(sheetColumn(labels().chips(), "label"), (QStringList{"Gift", "cake"}));
    EXPECT_EQ(sheetColumn(labels().chips(), "on"), (QStringList{"false", "true"}));
    EXPECT_EQ(labels().title(), QStringLiteral("Labels"));

    // Saving the unchanged choice writes all the same.
    const qsizetype before = writes();
    // Saving equal labels leaves the size as it was, so the advancing clock is the only sign of
    // the write.
    const int64_t clock = desk.controller->team().clock();
    labels().save(QString());
    EXPECT_TRUE(kit::eventually([&] { return desk.controller->team().clock() > clock; }))
        << "an unchanged save wrote nothing";
    EXPECT_EQ(writes(), before);

    // A typed label is taken by save; the controller sorts what it stores.
    panel->open(QStringLiteral("case-labels"));
    // The choice starts as cake and gains Gift; the blank label is refused, and save trims " bread
    // " and adds it. The three are then stored in code unit order as Gift, bread, cake.
    labels().toggle(QStringLiteral("Gift"));
    EXPECT_FALSE(labels().add(QStringLiteral("   ")));
    labels().save(QStringLiteral(" bread "));
    EXPECT_TRUE(kit::eventually([&] {
        return desk.controller->caseOf(QStringLiteral("k1")).labels ==
               QStringList({"Gift", "bread", "cake"});
    }));

    // Opening again forgets an unsaved choice.
    panel->open(QStringLiteral("case-labels"));
    labels().toggle(QStringLiteral("cake"));
    panel->open(QStringLiteral("case-labels"));
    // All three were stored by the save above, and cake is on again because the second open reread
    // the case.
    EXPECT_EQ(sheetColumn(labels().chips(), "on"), (QStringList{"true", "true", "true"}));
}

TEST_F(CaseSheetsTest, NotesShowOldestFirstWithTheirWriterAndTime) {
    EXPECT_EQ(notes().empty(), QStringLiteral("No notes yet."));
    EXPECT_TRUE(notes().rows().isEmpty());
    EXPECT_FALSE(notes().add(QStringLiteral("  \n ")));
    // True means only that the trimmed text was accepted. The write is still under way, hence the
    // wait for the row.
    EXPECT_TRUE(notes().add(QStringLiteral("  first  ")));
    EXPECT_TRUE(kit::eventually([&] { return notes().rows().size() == 1; }));
    // Moves the second note from 00:00 to 01:30, which also proves that each row keeps its own
    // time.
    desk.clock.advance(std::chrono::minutes(90));
    EXPECT_TRUE(notes().add(QStringLiteral("<b>second</b>")));
    EXPECT_TRUE(kit::eventually([&] { return notes().rows().size() == 2; }));

    EXPECT_TRUE(notes().empty().isEmpty());
    // The text keeps its angle brackets: the model passes markup on as typed and neither strips
    // nor escapes it.
    EXPECT_EQ(sheetColumn(notes().rows(), "text"), (QStringList{"first", "<b>second</b>"}));
    EXPECT_EQ(sheetColumn(notes().rows(), "subtitle"),
              (QStringList{"Olga · Jan 1, 2026 00:00", "Olga · Jan 1, 2026 01:30"}));
    EXPECT_EQ(sheetColumn(notes().rows(), "deletable"), (QStringList{"true", "true"}));
    EXPECT_EQ(panel->chips()[4].toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("Notes · 2"));

    // Notes are removed by id and not by position. Row 0 is the oldest, so "first" goes and the
    // second note stays.
    notes().remove(notes().rows()[0].toMap().value(QStringLiteral("id")).toString());
    EXPECT_TRUE(kit::eventually([&] { return notes().rows().size() == 1; }));
    EXPECT_EQ(sheetColumn(notes().rows(), "text"), QStringList{"<b>second</b>"});
}

TEST(CaseNoteRightsTest, AnAgentDeletesOnlyItsOwnNotes) {
    // The device's own seat is seat-me in every row. Owners and admins may delete whoever wrote
    // the note; an agent needs the writer to equal its own seat, so an empty writer is refused
    // too.
    const struct {
        SeatRole role;
        const char* writer;
        bool deletes;
    } rows[] = {
        {SeatRole::owner, "seat-me", true}, {SeatRole::owner, "seat-other", true},
        {SeatRole::admin, "seat-me", true}, {SeatRole::admin, "seat-other", true},
        {SeatRole::agent, "seat-me", true}, {SeatRole::agent, "seat-other", false},
        {SeatRole::agent, "", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(
            mayDeleteNote(row.role, QStringLiteral("seat-me"), QString::fromLatin1(row.writer)),
            row.deletes)
            << int(row.role) << ' ' << row.writer;
}

TEST_F(CaseSheetsTest, AnOfflineNoteIsSaidOnThePanel) {
    desk.chat->offline = true;
    // Being offline does not make add return false. The failure comes later, as the panel's snack.
    EXPECT_TRUE(notes().add(QStringLiteral("lost")));
    EXPECT_TRUE(kit::eventually([&] { return !panel->snack().isEmpty(); }));
    EXPECT_EQ(panel->snack(), QStringLiteral("You're offline. Try again when you're connected."));
}

TEST_F(CaseSheetsTest, SavedRepliesListByTitleAndGoOutAsPlainMessages) {
    EXPECT_EQ(replies().empty(), QStringLiteral("No saved replies yet."));
    // Passing no id creates a new reply, so these three calls give three rows.
    kit::await(desk.controller->saveReply(std::nullopt, QStringLiteral("opening"),
                                          QStringLiteral("We open at 8.")));
    kit::await(desk.controller->saveReply(std::nullopt, QString(), QStringLiteral("Thanks!")));
    kit::await(desk.controller->saveReply(std::nullopt, QStringLiteral("Delivery"),
                                          QStringLiteral("We deliver on Fridays.")));
    ASSERT_TRUE(kit::eventually([&] { return replies().rows().size() == 3; }));
    EXPECT_TRUE(replies().empty().isEmpty());
    // An untitled reply shows its text as the title and nothing under it.
    EXPECT_EQ(sheetColumn(replies().rows(), "title"),
              (QStringList{"Thanks!", "Delivery", "opening"}));
    EXPECT_EQ(sheetColumn(replies().rows(), "subtitle"),
              (QStringList{"", "We deliver on Fridays.", "We open at 8."}));
    EXPECT_EQ(replies().confirmTitle(), QStringLiteral("Send this reply?"));

    // send takes the text itself and not an id; row 1 is Delivery, so its text is what must
    // arrive.
    replies().send(replies().rows()[1].toMap().value(QStringLiteral("text")).toString());
    ASSERT_TRUE(kit::eventually([&] { return chat->sent.size() == 1; }));
    EXPECT_EQ(chat->sent[0],
              std::make_pair(QStringLiteral("k1"), QStringLiteral("We deliver on Fridays.")));
    // There are two fakes: chat records what the panel sends, while desk.chat would hold automatic
    // messages.
    EXPECT_TRUE(desk.chat->automatic.empty()) << "a saved reply went out as an automatic one";
}

TEST(BusinessDateTimeTest, DateAndTimeFollowTheLocaleInTheDevicesZone) {
    // Berlin is one hour ahead of UTC on this date, before summer time begins, so 13:07Z must show
    // as 14:07.
    const kit::ScopedEnv zone("TZ", "Europe/Berlin");
    const Time at = *parseIso(u"2026-03-05T13:07:00Z");
    const struct {
        const char* locale;
        const char* text;
    } rows[] = {
        {"en", "Mar 5, 2026 14:07"},
        {"de", "5. März 2026 14:07"},
        // Arabic keeps the Arabic-Indic digits ICU gives it.
        {"ar",
         "\u0665 \u0645\u0627\u0631\u0633 \u0662\u0660\u0662\u0666 \u0661\u0664:\u0660\u0667"},
    };
    // The expected texts hold characters beyond Latin-1 and are read as UTF-8, while the locale
    // names are plain ASCII.
    for (const auto& row : rows)
        EXPECT_EQ(businessDateTime(QString::fromLatin1(row.locale), at),
                  QString::fromUtf8(row.text))
            << row.locale;
}

} // namespace
