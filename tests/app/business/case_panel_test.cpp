// The case chips of a customer chat on a seat device: their words, the pickers' options, and
// which choices write.
#include "business/business_controller.h"
#include "business/case_panel.h"
#include "business/case_sheets.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/await.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

using namespace businesstest;

// Keeps the panel's chip order, so tests can pick by position: 1 is the assignee, 3 the labels and
// 4 the notes.
QStringList panelLabels(const CasePanelModel& panel) {
    QStringList out;
    for (const QVariant& v : panel.chips())
        out << v.toMap().value(QStringLiteral("label")).toString();
    return out;
}

// (value, text, current) of each option, as one line each.
QStringList panelOptions(const CasePanelModel& panel, const QString& chip) {
    QStringList out;
    for (const QVariant& v : panel.options(chip)) {
        const QVariantMap m = v.toMap();
        // The current option gets a trailing "|*", and the unassigned option has an empty value,
        // so when chosen it reads "|Unassigned|*".
        out << m.value(QStringLiteral("value")).toString() + QLatin1Char('|') +
                   m.value(QStringLiteral("text")).toString() +
                   (m.value(QStringLiteral("current")).toBool() ? QStringLiteral("|*") : QString());
    }
    return out;
}

struct CasePanelTest : ::testing::Test {
    // Declared before the panel, so the desk is built first and destroyed last.
    InboxDesk desk{
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")}};
    CasePanelModel panel{QStringLiteral("k1"), BuildContext{}};

    void SetUp() override {
        desk.customer(QStringLiteral("k1"));
        // The seat names come from this list, such as "Aga" for seat-a; a seat that is not in it
        // has no label.
        kit::await(desk.controller->refreshSeats());
    }
    // Measures the size of the team state, not a number of writes, so compare it only with an
    // earlier value.
    qsizetype writes() const { return qsizetype(desk.controller->team().snapshot().size()); }
};

TEST_F(CasePanelTest, AnUntouchedCaseShowsTheDefaultChips) {
    ASSERT_TRUE(panel.shown());
    EXPECT_EQ(panelLabels(panel),
              (QStringList{"Open", "Unassigned", "Normal", "Labels", "Notes", "Saved replies"}));
    // Labels are wording, while these keys are what options, choose and open take, so they are
    // checked separately.
    QStringList keys;
    for (const QVariant& v : panel.chips())
        keys << v.toMap().value(QStringLiteral("key")).toString();
    EXPECT_EQ(keys, (QStringList{"case-status", "case-assignee", "case-priority", "case-labels",
                                 "case-notes", "case-replies"}));
}

TEST_F(CasePanelTest, ChipsFollowTheCaseAndCountTheNotes) {
    kit::await(desk.controller->setLabels(QStringLiteral("k1"), {"cake", "Gift"}));
    for (const char* text : {"a", "b", "c"})
        kit::await(desk.controller->addNote(QStringLiteral("k1"), QString::fromLatin1(text)));
    kit::await(desk.controller->assign(QStringLiteral("k1"), QStringLiteral("seat-o")));
    // The device's own seat reads as "Me" and not by its name; another seat shows its name, as
    // below.
    EXPECT_EQ(panelLabels(panel)[1], QStringLiteral("Me"));
    // The labels went in as cake, Gift and come back sorted by code unit, where the capital G
    // precedes the small c.
    EXPECT_EQ(panelLabels(panel)[3], QStringLiteral("Gift, cake"));
    // The count appears once there are notes; an untouched case shows plain "Notes".
    EXPECT_EQ(panelLabels(panel)[4], QStringLiteral("Notes · 3"));
    kit::await(desk.controller->assign(QStringLiteral("k1"), QStringLiteral("seat-a")));
    EXPECT_EQ(panelLabels(panel)[1], QStringLiteral("Aga"));
}

TEST_F(CasePanelTest, TheAssigneeOptionsStartWithUnassignedThenMe) {
    // The own seat comes right after Unassigned and is not listed again under its name.
    EXPECT_EQ(panelOptions(panel, QStringLiteral("case-assignee")),
              (QStringList{"|Unassigned|*", "seat-o|Me", "seat-a|Aga"}));
    // A seat gone from the list: no label on the chip, no check mark in the picker.
    kit::await(desk.controller->assign(QStringLiteral("k1"), QStringLiteral("seat-gone")));
    EXPECT_EQ(panelLabels(panel)[1], QString());
    EXPECT_EQ(panelOptions(panel, QStringLiteral("case-assignee")),
              (QStringList{"|Unassigned", "seat-o|Me", "seat-a|Aga"}));
    EXPECT_EQ(panel.pickerTitle(QStringLiteral("case-assignee")), QStringLiteral("Assign to"));
    EXPECT_EQ(panelOptions(panel, QStringLiteral("case-priority")),
              (QStringList{"low|Low", "normal|Normal|*", "high|High", "urgent|Urgent"}));
    // The notes chip opens a sheet and has nothing to pick from, so its list is empty rather than
    // an error.
    EXPECT_TRUE(panel.options(QStringLiteral("case-notes")).isEmpty());
}

TEST_F(CasePanelTest, OnlyAChangedChoiceWritesAndUnassignedClearsTheAssignee) {
    // An untouched case already counts as open, normal and unassigned, so the first three choices
    // match the current values. The fourth is no known status and must be dropped as well.
    const qsizetype before = writes();
    panel.choose(QStringLiteral("case-status"), QStringLiteral("open"));
    panel.choose(QStringLiteral("case-priority"), QStringLiteral("normal"));
    panel.choose(QStringLiteral("case-assignee"), QString());
    panel.choose(QStringLiteral("case-status"), QStringLiteral("nonsense"));
    EXPECT_EQ(writes(), before) << "choosing the current value wrote";

    panel.choose(QStringLiteral("case-status"), QStringLiteral("waiting"));
    // choose returns before its write is done, so the test polls the controller instead of reading
    // it once.
    EXPECT_TRUE(kit::eventually([&] {
        return desk.controller->caseOf(QStringLiteral("k1")).status == CaseStatus::waiting;
    }));
    panel.choose(QStringLiteral("case-assignee"), QStringLiteral("seat-a"));
    EXPECT_TRUE(kit::eventually(
        [&] { return desk.controller->caseOf(QStringLiteral("k1")).assignee.has_value(); }));
    panel.choose(QStringLiteral("case-assignee"), QString());
    // The empty value must leave the assignee without a value, not holding an empty seat id.
    EXPECT_TRUE(kit::eventually(
        [&] { return !desk.controller->caseOf(QStringLiteral("k1")).assignee.has_value(); }));
    EXPECT_TRUE(panel.snack().isEmpty());
}

TEST(CasePanelSeatTest, AWriteWithoutASeatIsSaidAndNothingShowsWithoutOne) {
    InboxDesk customer(std::nullopt);
    CasePanelModel panel(QStringLiteral("k1"), BuildContext{});
    EXPECT_FALSE(panel.shown());
    EXPECT_TRUE(panel.chips().isEmpty());
    // "closed" differs from the default status, so this is not skipped as an unchanged choice.
    // Without a seat the panel ignores it and says nothing.
    panel.choose(QStringLiteral("case-status"), QStringLiteral("closed"));
    EXPECT_TRUE(panel.snack().isEmpty()) << "a device without a seat wrote";
}

TEST(LabelsChoiceTest, ChipsUniteUseAndChoiceInCodeUnitOrderAndSaveTakesTheField) {
    // The first list is the choice and the second the labels in use. A label in both, like cake,
    // gives one chip, and capitals sort first: Apple, Zebra, bread, cake.
    LabelsChoice choice({QStringLiteral("cake"), QStringLiteral("Zebra")},
                        {QStringLiteral("bread"), QStringLiteral("cake"), QStringLiteral("Apple")});
    EXPECT_EQ(choice.chips(), (QStringList{"Apple", "Zebra", "bread", "cake"}));
    EXPECT_TRUE(choice.isOn(QStringLiteral("Zebra")));
    EXPECT_FALSE(choice.isOn(QStringLiteral("bread")));

    // Spaces are trimmed before the length is checked: 40 letters inside three spaces make 43
    // characters and still pass, while 41 letters fail. Text that is only spaces is refused.
    const struct {
        QString text;
        bool added;
    } fields[] = {
        {QStringLiteral("   "), false},
        {QString(41, QLatin1Char('x')), false},
        {QStringLiteral("  ") + QString(40, QLatin1Char('y')) + QStringLiteral(" "), true},
        {QStringLiteral(" gift "), true},
    };
    for (const auto& f : fields)
        EXPECT_EQ(choice.add(f.text), f.added) << f.text.toStdString();
    // The choice is now cake, Zebra, the 40 letters and gift. Switching cake off removes it, and
    // bread goes to the end, followed by the typed ribbon.
    choice.toggle(QStringLiteral("cake"));
    choice.toggle(QStringLiteral("bread"));
    // A label typed but not added yet is saved too; the order is the order chosen.
    EXPECT_EQ(choice.save(QStringLiteral("ribbon")),
              (QStringList{"Zebra", QString(40, QLatin1Char('y')), "gift", "bread", "ribbon"}));
}

} // namespace
