/*
 * Shows the settings pages' QML in a test window, drives them by clicks and typing, and checks
 * both what is visible and what reached the models. A case writes a small QML body to a probe
 * file, passes its C++ model in as a required property where it has one, and finds items by object
 * name. Models answer through coroutines, so steps that depend on an answer wait for a condition.
 * Models and fakes have to outlive the window that shows them: they are declared before the
 * harness, or the harness is reset by hand where one test loads several pages.
 */
#include "api/messaging_records.h"
#include "fake_settings_discover.h"
#include "fake_settings_engine.h"
#include "kit/kit.h"
#include "kit/qml_harness.h"
#include "kit/temp_dir.h"
#include "settings/account_page.h"
#include "settings/app_lock_gate.h"
#include "settings/app_settings.h"
#include "settings/devices_page.h"
#include "settings/privacy_page.h"
#include "settings/protection_page.h"
#include "settings/settings_blocks.h"
#include "settings/settings_home.h"
#include "settings/settings_pages.h"
#include "shell/shell_types.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

class SettingsUi : public ::testing::Test {
protected:
    // Runs before each test's body, so the types are registered before any probe page is loaded.
    void SetUp() override { registerShellTypes(); }

    // A page of blocks written for the case, loaded beside the settings components.
    std::unique_ptr<kit::QmlHarness> load(const QByteArray& body, const QVariantMap& props = {}) {
        // The same file is overwritten by each call, so a test that loads again has to be done
        // with the page before. The fixed imports end in a newline, which lets a body start with
        // imports of its own. The props fill the required properties that the body declares.
        dir.write("probe.qml",
                  "import QtQuick\nimport Varnok\nimport \"qrc:/varnok/settings\"\n" + body);
        return std::make_unique<kit::QmlHarness>(kit::QmlSource::file(dir.path("probe.qml")), props,
                                                 QSize(480, 720));
    }

    // Belongs to the fixture and not to load(), so the probe file is still there while the harness
    // shows it.
    kit::TempDir dir;
};

// Maps to the window's content item, so that items with different parents can be compared on one
// axis.
qreal xIn(QQuickItem* item, kit::QmlHarness& ui) {
    return item->mapToItem(ui.window()->contentItem(), QPointF(0, 0)).x();
}

} // namespace

TEST_F(SettingsUi, ATileShowsTheBadgeThenTheChipThenTheChevron) {
    auto ui = load(R"(
SettingsPage {
    width: 480; height: 720; title: "T"
    SettingsGroup {
        SettingsTile { objectName: "both"; icon: "lock"; title: "Both"; value: "On"; badge: "3" }
        SettingsTile { objectName: "none"; icon: "lock"; title: "None" }
    }
})");
    QQuickItem* both = ui->find("both");
    QList<QQuickItem*> badges, chips, chevrons;
    for (QQuickItem* item : ui->findAll("settings-tile-")) {
        // The search finds the parts of both tiles. A part belongs to the tile that is its
        // grandparent, so another level of nesting inside SettingsTile would make this filter drop
        // it.
        if (item->parentItem()->parentItem() != both)
            continue;
        const QString name = item->objectName();
        (name.endsWith("badge") ? badges : name.endsWith("chip") ? chips : chevrons) << item;
    }
    ASSERT_EQ(badges.size(), 1);
    ASSERT_EQ(chips.size(), 1);
    ASSERT_EQ(chevrons.size(), 2); // the icon square sorts here too
    // The icon square comes first in the list and the chevron last, so this relies on the order in
    // which findAll gives the items.
    QQuickItem* chevron = chevrons.last();
    EXPECT_TRUE(badges[0]->isVisible());
    EXPECT_TRUE(chips[0]->isVisible());
    EXPECT_LT(xIn(badges[0], *ui), xIn(chips[0], *ui));
    EXPECT_LT(xIn(chips[0], *ui), xIn(chevron, *ui));
    EXPECT_EQ(chips[0]->height(), 22);

    // Counts visible parts, since a tile may well hold a badge and a chip that are merely hidden.
    int shownTrailing = 0;
    for (QQuickItem* item : ui->findAll("settings-tile-"))
        if (item->parentItem()->parentItem() == ui->find("none") && item->isVisible() &&
            (item->objectName().endsWith("badge") || item->objectName().endsWith("chip")))
            ++shownTrailing;
    EXPECT_EQ(shownTrailing, 0) << "no badge for an empty count and no chip without a value";
}

TEST_F(SettingsUi, ASwitchWithoutAHandlerIsDisabledAndKeepsItsValue) {
    auto ui = load(R"(
Item {
    width: 480; height: 720
    property int toggles: 0
    Column {
        width: parent.width
        SettingsSwitch { objectName: "free"; title: "Free"; checked: true; onToggled: toggles++ }
        SettingsSwitch { objectName: "fixed"; title: "Fixed"; checked: true; handled: false
                         onToggled: toggles++ }
    }
})");
    // The fixed switch is clicked first, while the shared counter is still 0, so a toggle from it
    // could not hide behind one from the other switch.
    ui->click(ui->find("fixed"));
    EXPECT_EQ(ui->root()->property("toggles").toInt(), 0);
    EXPECT_TRUE(ui->find("fixed")->property("checked").toBool());
    // Proves that a click does reach a switch and raises the counter; without this the 0 above
    // could just mean that the clicks miss.
    ui->click(ui->find("free"));
    EXPECT_EQ(ui->root()->property("toggles").toInt(), 1);
}

TEST_F(SettingsUi, TheSearchableTileIsOnAndDisabledUntilLoadedAndStaysDisabledWithoutAProfile) {
    FakeSettingsDiscover api;
    // Keeps the fake's answer back, so that the tile can be looked at before it has loaded.
    // Clearing the flag further down lets the model finish.
    api.hold = true;
    api.meAnswer = discoverMe(false, false, false);
    SearchableTileModel model(&api, nullptr);
    auto ui = load(R"(
Item {
    width: 480; height: 720
    required property QtObject tile
    SearchableTile { model: tile }
})",
                   {{"tile", QVariant::fromValue(static_cast<QObject*>(&model))}});
    QQuickItem* row = ui->find("searchable");
    // On is what the tile shows while nothing is known. After loading it turns off, but handled is
    // false in both states: first for lack of an answer, then for lack of a profile.
    EXPECT_TRUE(row->property("checked").toBool());
    EXPECT_FALSE(row->property("handled").toBool());
    api.hold = false;
    ui->waitUntil([&] { return model.loaded(); });
    EXPECT_FALSE(row->property("checked").toBool());
    EXPECT_FALSE(row->property("handled").toBool());
    EXPECT_EQ(row->property("hint").toString(), "You don't have a public profile.");
    // A click on the disabled row must not get as far as the API, so the list of sent values stays
    // empty.
    ui->click(row);
    EXPECT_TRUE(api.searchableSent.isEmpty());
}

TEST_F(SettingsUi, AfterArabicTheLanguagePageIsMirroredWithTheSameRowsInTheSameOrder) {
    AppSettings settings;
    LanguagePageModel model(&settings, nullptr, {});
    auto ui = load(R"(
Item {
    width: 480; height: 1200
    required property QtObject page
    property bool rtl: false
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    readonly property bool mirrored: languagePage.LayoutMirroring.enabled
    LanguagePage { id: languagePage; anchors.fill: parent; model: parent.page }
})",
                   {{"page", QVariant::fromValue(static_cast<QObject*>(&model))}});
    // Reads the names anew from the items on each call, so the lists before and after mirroring
    // are independent. The container shares the "language-" prefix and would otherwise count as a
    // row.
    auto rowKeys = [&] {
        QStringList keys;
        for (QQuickItem* item : ui->findAll("language-"))
            if (item->objectName() != "language-rows")
                keys << item->objectName();
        return keys;
    };
    const QStringList before = rowKeys();
    ASSERT_EQ(before.size(), 15);
    EXPECT_EQ(before.first(), "language-system");
    ui->click(ui->find("language-ar"));
    ui->waitUntil([&] { return settings.language == QStringLiteral("ar"); });
    // Nothing in the probe ties the direction to the language, so the test mirrors the page by
    // hand once the choice has reached the settings.
    ui->root()->setProperty("rtl", true);
    // Mirroring swaps left and right, not the sequence of the rows: the same 15 keys have to come
    // back in the same order.
    EXPECT_EQ(rowKeys(), before);
    EXPECT_TRUE(ui->find("language-ar")->property("checked").toBool());
    EXPECT_TRUE(ui->root()->property("mirrored").toBool());
}

TEST_F(SettingsUi, TheReachPickerOpensFromItsRowAndSendsTheChosenLevel) {
    FakeSettingsEngine engine;
    // Filled in because the wait below reads through this optional, which must not be empty.
    engine.reachValue = Reach{};
    FakeSettingsDiscover discover;
    PrivacyPageModel model(&engine, &discover, nullptr, nullptr, nullptr, nullptr, {}, {});
    auto ui = load(R"(
Item {
    width: 480; height: 1400
    required property QtObject page
    PrivacyPage { anchors.fill: parent; model: parent.page }
})",
                   {{"page", QVariant::fromValue(static_cast<QObject*>(&model))}});
    ui->click(ui->find("reach-calls"));
    // The choices do not exist until the picker is open. findAll gives an empty list until then,
    // so it can be polled.
    ui->waitUntil([&] { return !ui->findAll("reach-choice-contacts").isEmpty(); });
    // Calls offer no "following" level, so its absence also shows that the picker belongs to the
    // clicked row.
    EXPECT_TRUE(ui->findAll("reach-choice-following").isEmpty());
    ui->click(ui->find("reach-choice-contacts"));
    // Until the engine has answered: its late answer must not outlive it.
    ui->waitUntil([&] { return engine.reachValue->calls == QStringLiteral("contacts"); });
    ASSERT_EQ(engine.reachSent.size(), 1);
}

TEST_F(SettingsUi, TheSearchFieldShowsTheFoundGroupAndItsClearButtonEmptiesIt) {
    AppSettings settings;
    // The other inputs keep their defaults; finding the language entry needs no more than the
    // settings.
    SettingsHomeModel::Inputs in;
    in.settings = &settings;
    SettingsHomeModel model(in);
    auto ui = load(R"(
Item {
    width: 480; height: 1400
    required property QtObject home
    SettingsHome { anchors.fill: parent; model: parent.home }
})",
                   {{"home", QVariant::fromValue(static_cast<QObject*>(&model))}});
    EXPECT_FALSE(ui->find("settings-search-clear")->isVisible());
    EXPECT_FALSE(ui->find("settings-found")->isVisible());
    ui->type(ui->find("settings-search"), "  ");
    EXPECT_TRUE(ui->find("settings-search-clear")->isVisible()) << "spaces count for the button";
    EXPECT_FALSE(ui->find("settings-found")->isVisible());
    // type() adds to what the field holds, so the two spaces are still there beside "lang". The
    // group has to be found in spite of them.
    ui->type(ui->find("settings-search"), "lang");
    ui->waitUntil([&] { return ui->find("settings-found")->isVisible(); });
    ui->click(ui->find("settings-search-clear"));
    // The empty query in the model shows that the button cleared more than the visible text, and
    // it is what hides the group again.
    ui->waitUntil([&] { return model.query().isEmpty(); });
    EXPECT_FALSE(ui->find("settings-found")->isVisible());
}

TEST_F(SettingsUi, ARemoveButtonTakesTheContactAwayAtOnce) {
    FakeSettingsEngine engine;
    engine.contactIds = {"carol", "bob"};
    engine.names = {{"carol", "Carol"}, {"bob", "Bob"}};
    PeopleListModel model(PeopleListModel::Kind::contacts, &engine, nullptr, {});
    auto ui = load(R"(
Item {
    width: 480; height: 720
    required property QtObject people
    PeopleListPage { anchors.fill: parent; model: parent.people }
})",
                   {{"people", QVariant::fromValue(static_cast<QObject*>(&model))}});
    // The engine names Carol first, yet Bob has to stand above her: the page orders people by
    // itself and does not keep the engine's order.
    EXPECT_LT(ui->find("person-bob")->mapToScene({0, 0}).y(),
              ui->find("person-carol")->mapToScene({0, 0}).y());
    ui->click(ui->find("contact-remove-carol"));
    ui->waitUntil([&] { return ui->findAll("person-carol").isEmpty(); });
    // Bob is still listed, so the text for an empty list must not appear.
    EXPECT_FALSE(ui->find("people-empty")->isVisible());
}

// A dialog open when the lock engages lies under the cover: the grab shows the cover where the
// dialog's button stands, and a click there does not reach the button.
TEST_F(SettingsUi, TheLockCoverLiesAboveAnOpenDialogAndTakesItsClicks) {
    bool covered = false;
    AppLockGate gate([&covered] { return covered; },
                     [](QString) -> QCoro::Task<bool> { co_return false; }, [] {});
    auto ui =
        load("import QtQuick.Controls\n"
             "Item {\n"
             "  id: probe\n"
             "  required property QtObject gate\n"
             "  property int pressed: 0\n"
             "  Dialog {\n"
             "    visible: true; modal: true; anchors.centerIn: parent; width: 300\n"
             "    footer: DialogButtonBox { Button { objectName: \"dialog-ok\"; text: \"OK\"\n"
             "      onClicked: pressed++ } }\n"
             "  }\n"
             "  AppLockGate { model: probe.gate }\n"
             "}\n",
             {{"gate", QVariant::fromValue<QObject*>(&gate)}});
    QQuickItem* ok = ui->find("dialog-ok");
    // The button needs its final size before the lock engages, because the point to test is worked
    // out from its width and height.
    ui->waitUntil([&] { return ok->isVisible() && ok->width() > 0; });
    // The gate reads the lock state through its callback, so the flag is set first and refresh()
    // then makes the gate take it up.
    covered = true;
    gate.refresh();
    ui->waitUntil([&] { return ui->find("app-lock")->isVisible(); });
    // The middle of the button in scene coordinates, a pixel that the dialog would colour if it
    // lay above the cover.
    const QPoint centre = ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint();
    // At once: the cover does not fade in over the screens.
    EXPECT_EQ(ui->grab().pixelColor(centre), Tokens::instance().snack()) << "only the cover shows";
    // Aimed at the button itself, so pressed can stay at 0 only if the cover takes the click.
    ui->click(ok);
    EXPECT_EQ(ui->root()->property("pressed").toInt(), 0);
}

// The keys of the account, protection and devices pages reach their models: the username dialog
// saves what was typed, the code dialog confirms six digits only, and a device's sign-out button
// asks before it revokes that device.
TEST_F(SettingsUi, TheAccountProtectionAndDevicesPagesAnswerTheirKeys) {
    QStringList sent;
    AccountPageModel::Deps accountDeps;
    accountDeps.load = []() -> QCoro::Task<AccountRecord> {
        AccountRecord r;
        r.accountId = QStringLiteral("acc-1");
        co_return r;
    };
    // Records what was sent and returns it as the accepted name; the page then shows it with an
    // "@" in front, so "alice" becomes "@alice".
    accountDeps.setUsername = [&](QString name) -> QCoro::Task<QString> {
        sent << name;
        co_return name;
    };
    AccountPageModel account(accountDeps, nullptr, {});
    auto ui = load("Item { width: 480; height: 720; required property QtObject pageModel\n"
                   "  AccountPage { anchors.fill: parent; model: parent.pageModel } }\n",
                   {{"pageModel", QVariant::fromValue<QObject*>(&account)}});
    ui->waitUntil([&] { return ui->find("username-row")->isVisible(); });
    ui->click(ui->find("username-row"));
    ui->waitUntil([&] { return !ui->findAll("username-field").isEmpty(); });
    ui->type(ui->find("username-field"), QStringLiteral("alice"));
    ui->click(ui->find("username-save"));
    // The field goes away when the save is through, so the name sent and the value shown can be
    // read after this.
    ui->waitUntil([&] { return ui->findAll("username-field").isEmpty(); });
    EXPECT_EQ(sent, QStringList{"alice"});
    EXPECT_EQ(account.usernameValue(), "@alice");
    EXPECT_TRUE(ui->find("delete-account")->isVisible());
    // The old window goes before the next load() writes its own page over the same probe file.
    ui.reset();

    AppSettings settings;
    QStringList codes;
    ProtectionPageModel::Deps protectionDeps;
    protectionDeps.protection = []() -> QCoro::Task<Protection> {
        // With these values a click on the authenticator row asks for a code and ends in
        // authenticatorDisable, which is the one action filled in here.
        co_return Protection{0, true, false};
    };
    protectionDeps.authenticatorDisable = [&](QString code) -> QCoro::Task<void> {
        codes << code;
        co_return;
    };
    ProtectionPageModel protection(&settings, protectionDeps, nullptr, {});
    ui = load("Item { width: 480; height: 720; required property QtObject pageModel\n"
              "  ProtectionPage { anchors.fill: parent; model: parent.pageModel } }\n",
              {{"pageModel", QVariant::fromValue<QObject*>(&protection)}});
    ui->waitUntil([&] { return ui->find("protection-authenticator")->isVisible(); });
    ui->click(ui->find("protection-authenticator"));
    ui->waitUntil([&] { return !ui->findAll("code-dialog-field").isEmpty(); });
    ui->type(ui->find("code-dialog-field"), QStringLiteral("12345"));
    ui->click(ui->find("code-dialog-confirm"));
    EXPECT_FALSE(ui->findAll("code-dialog-field").isEmpty()) << "five digits keep it open";
    // Typing goes on after the five digits already there: "12345" and "6" make "123456", which is
    // long enough to confirm.
    ui->type(ui->find("code-dialog-field"), QStringLiteral("6"));
    ui->click(ui->find("code-dialog-confirm"));
    ui->waitUntil([&] { return !codes.isEmpty(); });
    // A single entry also proves that the first press, with five digits, sent nothing.
    EXPECT_EQ(codes, QStringList{"123456"});
    // ui is declared before protection and devices, so left to the end of the scope the window
    // would be destroyed after the models it shows.
    ui.reset();

    QStringList revoked;
    DevicesPage::Deps devicesDeps;
    devicesDeps.devices = []() -> QCoro::Task<QList<AccountDevice>> {
        AccountDevice mine, other;
        mine.id = QStringLiteral("p1");
        mine.current = true;
        other.id = QStringLiteral("c1");
        other.name = QStringLiteral("Work laptop");
        other.linked = true;
        // The current device comes last, so the page has to recognise it by its flag and not by
        // its position.
        co_return QList<AccountDevice>{other, mine};
    };
    devicesDeps.revoke = [&](QString id) -> QCoro::Task<void> {
        revoked << id;
        co_return;
    };
    DevicesPage devices(devicesDeps, nullptr, {});
    ui = load("Item { width: 480; height: 720; required property QtObject pageModel\n"
              "  DevicesPage { anchors.fill: parent; model: parent.pageModel } }\n",
              {{"pageModel", QVariant::fromValue<QObject*>(&devices)}});
    ui->waitUntil([&] { return ui->find("device-signout-c1")->isVisible(); });
    EXPECT_TRUE(ui->findAll("device-signout-p1").isEmpty()) << "this phone has no button";
    EXPECT_TRUE(ui->find("link-computer")->isVisible());
    // This click just opens the question. The id reaches revoke after the confirm button, and it
    // has to be that of the clicked row.
    ui->click(ui->find("device-signout-c1"));
    ui->waitUntil([&] { return ui->find("device-signout-confirm")->isVisible(); });
    ui->click(ui->find("device-signout-confirm"));
    ui->waitUntil([&] { return !revoked.isEmpty(); });
    EXPECT_EQ(revoked, QStringList{"c1"});
    ui.reset(); // before the models it shows
}
