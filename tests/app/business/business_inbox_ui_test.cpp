// The customer inbox page offscreen: the tabs move the rows, a row opens its chat, the banner
// and the empty text follow the model, and names from outside show as plain text.
#include "business/case_panel.h"
#include "business/inbox_screens.h"
#include "chat/chat_qml.h"
#include "fake_business.h"
#include "inbox_desk.h"
#include "kit/qml_harness.h"
#include "l10n/l10n_qml_register.h"
#include "theme/theme_types.h"

#include <QDir>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

using namespace businesstest;

// For looking at: the page as it stands, when VARNOK_SHOTS_DIR names a folder.
void inboxShot(const kit::QmlHarness& ui, const QString& name) {
    // An unset variable reads as empty, so an ordinary run returns before it draws or writes a
    // picture.
    const QString dir = qEnvironmentVariable("VARNOK_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    // Missing parent folders are made too. The result of the save is not checked, so a picture
    // that can't be written doesn't fail a test.
    QDir().mkpath(dir);
    ui.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The two customers are split so that three tabs give three different views: u1 is left as added
// and is on the page at the start, u2 is set to waiting and shows under tab 1, and tab 2 has no
// case, which brings up the empty text.
TEST(BusinessInboxUi, TabsMoveTheRowsAndARowOpensItsChat) {
    registerThemeTypes();
    registerL10nQml();
    registerChatQml();
    InboxDesk desk(
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")});
    desk.customer(QStringLiteral("u1"));
    desk.customer(QStringLiteral("u2"));
    kit::await(desk.controller->setStatus(QStringLiteral("u2"), CaseStatus::waiting));
    auto chat = std::make_unique<FakeCaseChat>();
    // A name takes two lookups: case u1 gives account acc-u1, and that account gives the name. The
    // name carries markup, so formatted text would differ from the literal one.
    chat->peers = {{QStringLiteral("u1"), QStringLiteral("acc-u1")}};
    chat->names = {{QStringLiteral("acc-u1"), QStringLiteral("<b>Bob</b>")}};
    QStringList opened;
    // chat is empty after the move, so its maps are filled above. The callback writes into opened,
    // which is declared before the model and so outlives it.
    BusinessInboxModel inbox(std::move(chat), BuildContext{},
                             [&opened](const QString& id) { opened << id; });
    kit::QmlHarness ui(
        kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/BusinessInboxScreen.qml")),
        {{"model", QVariant::fromValue(static_cast<QObject*>(&inbox))}});

    // row is used only before the first tab click, because a change of tab may replace the rows.
    QQuickItem* row = ui.find(QStringLiteral("case-u1"));
    inboxShot(ui, QStringLiteral("inbox"));
    EXPECT_FALSE(ui.find(QStringLiteral("inbox-banner"))->isVisible());
    EXPECT_FALSE(ui.find(QStringLiteral("inbox-empty"))->isVisible());
    ui.click(row);
    EXPECT_EQ(opened, QStringList{QStringLiteral("u1")});
    const auto plain = row->findChildren<QQuickItem*>();
    // Starts false so that a page that holds the name in no text item fails too, not just one that
    // formats it.
    bool literal = false;
    for (QQuickItem* item : plain)
        if (item->property("text").toString() == QStringLiteral("<b>Bob</b>"))
            literal = item->property("textFormat").toInt() == int(Qt::PlainText);
    EXPECT_TRUE(literal) << "the peer's name is not shown as plain text";

    ui.click(ui.find(QStringLiteral("inbox-tab-1")));
    ui.waitUntil([&] { return inbox.tab() == int(InboxTab::waiting); });
    ui.find(QStringLiteral("case-u2"));
    ui.click(ui.find(QStringLiteral("inbox-tab-2")));
    ui.waitUntil([&] { return ui.find(QStringLiteral("inbox-empty"))->isVisible(); });
    EXPECT_EQ(ui.find(QStringLiteral("inbox-empty"))->property("text").toString(),
              QStringLiteral("No cases here."));
    inboxShot(ui, QStringLiteral("inbox-empty"));
    EXPECT_TRUE(ui.takeWarnings().isEmpty());
}

// The strip shows the stored case in its chips, as plain text.
TEST(BusinessInboxUi, TheCaseStripShowsTheStoredCase) {
    registerThemeTypes();
    registerL10nQml();
    registerChatQml();
    InboxDesk desk(
        BusinessInfo{QStringLiteral("seat-o"), SeatRole::owner, QStringLiteral("Bakery")});
    desk.customer(QStringLiteral("p1"));
    kit::await(desk.controller->setLabels(QStringLiteral("p1"), {QStringLiteral("<i>gift</i>")}));
    CasePanelModel panel(QStringLiteral("p1"), BuildContext{});
    kit::QmlHarness ui(kit::QmlSource::file(QStringLiteral("qrc:/varnok/business/CasePanel.qml")),
                       {{"model", QVariant::fromValue(static_cast<QObject*>(&panel))}});
    EXPECT_EQ(ui.find(QStringLiteral("case-status"))->property("text").toString(),
              QStringLiteral("Open"));
    QQuickItem* labels = ui.find(QStringLiteral("case-labels"));
    bool literal = false;
    for (QQuickItem* item : labels->findChildren<QQuickItem*>())
        if (item->property("text").toString() == QStringLiteral("<i>gift</i>"))
            literal = item->property("textFormat").toInt() == int(Qt::PlainText);
    EXPECT_TRUE(literal) << "a label is not shown as plain text";
    // The change goes through the controller while the strip is on screen, so the strip must
    // follow later changes and not only show the state it was made with.
    kit::await(desk.controller->setStatus(QStringLiteral("p1"), CaseStatus::waiting));
    ui.waitUntil([&] {
        return ui.find(QStringLiteral("case-status"))->property("text").toString() ==
               QStringLiteral("Waiting");
    });
    inboxShot(ui, QStringLiteral("case-panel"));

    // The status picker marks the current value; another value is written.
    // The chips take their places in the strip with its first frame; a click lands only then.
    ui.grab();
    ui.click(ui.find(QStringLiteral("case-status")));
    ui.waitUntil([&] { return ui.findAll(QStringLiteral("choose-2")).size() == 1; });
    // The marks are counted by visibility, because an option can hold a hidden one. The status is
    // Waiting at this point, so one mark should show.
    int checks = 0;
    for (QQuickItem* check : ui.findAll(QStringLiteral("choose-check")))
        checks += check->isVisible() ? 1 : 0;
    EXPECT_EQ(checks, 1) << "not exactly the current value checked";
    inboxShot(ui, QStringLiteral("choose-sheet"));
    ui.click(ui.find(QStringLiteral("choose-2")));
    // Option 2 stands for closed. The wait looks at the stored case and not at the strip, so it
    // ends only once the pick has been written.
    ui.waitUntil(
        [&] { return desk.controller->caseOf(QStringLiteral("p1")).status == CaseStatus::closed; });
    EXPECT_TRUE(ui.takeWarnings().isEmpty());
}

} // namespace
