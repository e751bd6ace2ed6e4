/*
 * Checks the account sheet on two levels: its models alone against a started app state, and the
 * real sheet in a QML window. SheetTest fills the stores, starts the state and builds models on
 * `state->phones()`, the registry that supplies names, unread counts and actions. SheetUi mounts
 * the root window before the start and then waits on item names and positions, because the sheet
 * and its dialog are animated. Between rounds the window must go before the state it shows.
 */
#include "kit/qml_harness.h"
#include "l10n/shell/shell_l10n.h"
#include "settings/app_settings.h"
#include "shell/accounts_sheet.h"
#include "shell/add_account_page.h"
#include "shell/app_navigator.h"
#include "shell_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>

// Initials come from user-chosen labels, so blank text, stray signs and characters made of several
// code points must all give something that can be shown.
TEST(AccountsSheet, InitialsTakeTheFirstGraphemeOfTheFirstTwoWords) {
    struct Row {
        const char* text;
        const char* initials;
    };
    // A leading "@" is skipped, and an "@" standing alone is not a word, so "@ bo @ l" gives "BL".
    // Text without any word gives "?". The long escaped row checks that a character made of
    // several code points stays whole, and letters are put in upper case.
    const std::vector<Row> rows = {
        {"@anna maria", "AM"},
        {"   ", "?"},
        {"", "?"},
        {"@", "?"},
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 Family",
         "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
         "F"},
        {"\xC3\xA9mile zola", "\xC3\x89Z"},
        {"cher", "C"},
        {"a\tb  c", "AB"},
        {"@ bo @ l", "BL"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(initialsOf(QString::fromUtf8(row.text)), QString::fromUtf8(row.initials))
            << row.text;
}

class AccountNames : public ShellFixture {};

// The name is the label if there is one, else the masked phone number, else the place in the list.
// An unknown slot gives an empty name.
TEST_F(AccountNames, ALabelThenTheIsolatedPhoneThenThePosition) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a","label":"Work"},)"
               R"({"slot":"s1","account_id":"b","phone":"+46701234567"},)"
               R"({"slot":"s2","account_id":"c"}],"active":"0"})");
    make();
    // Loads the registry alone; names need no session and no running chat.
    kit::await(state->phones().load({}));
    const std::unique_ptr<ShellL10n> texts = lookupShellL10n(Locale(QStringLiteral("en")));
    const QString masked = maskPhone(QStringLiteral("+46701234567"));
    EXPECT_EQ(accountName(state->phones(), "0", *texts, false), "Work");
    EXPECT_EQ(accountName(state->phones(), "s1", *texts, false), masked);
    // With the last argument true the number is wrapped in the Unicode marks for a left-to-right
    // isolate, so that its digits and plus sign keep their order inside right-to-left text.
    EXPECT_EQ(accountName(state->phones(), "s1", *texts, true),
              QChar(0x2066) + masked + QChar(0x2069));
    // The number is the position counted from one, not the slot's name: "s2" is third in the list,
    // hence "Account 3".
    EXPECT_EQ(accountName(state->phones(), "s2", *texts, false), "Account 3");
    EXPECT_EQ(accountName(state->phones(), "s9", *texts, false), "");
}

// The message after a switch must use the same naming rule as the sheet, or one account would
// appear under two names.
TEST_F(AccountNames, TheSwitchMessageNamesTheSlotLikeTheSheet) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"},)"
               R"({"slot":"s1","account_id":"b"}],"active":"0"})");
    storeSession("0", "a");
    storeSession("s1", "b");
    startAndSettle();
    kit::await(state->switchTo(QStringLiteral("s1")));
    settle();
    EXPECT_EQ(state->snack(), "You are now in Account 2");
}

// Shares the English texts and the start with the window tests below.
class SheetTest : public ShellFixture {
protected:
    std::unique_ptr<ShellL10n> texts = lookupShellL10n(Locale(QStringLiteral("en")));
    // Sessions are stored for three slots whatever the registry says, so that one helper serves
    // registries of one, two or three accounts.
    void startWith(const char* registry) {
        storeSlots(registry);
        storeSession("0", "a");
        storeSession("s1", "b");
        storeSession("s2", "c");
        startAndSettle();
    }
    static constexpr const char* kTwo = R"({"accounts":[{"slot":"0","account_id":"a"},)"
                                        R"({"slot":"s1","account_id":"b","label":"Bea",)"
                                        R"("phone":"+46701234567"}],"active":"0"})";
};

// The row data is checked here without a window. The badge is for accounts out of sight, so the
// active slot shows none even with unread messages.
TEST_F(SheetTest, RowsBadgesTheCheckAndTheAddRowFollowTheRegistry) {
    startWith(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    AccountsSheetModel one(state->phones(), *texts, false);
    ASSERT_EQ(one.rows().size(), 1);
    const QVariantMap only = one.rows()[0].toMap();
    EXPECT_EQ(only["key"], "account-0");
    EXPECT_EQ(only["name"], "Account 1");
    // The initials are made from the shown name, so "Account 1" gives "A1".
    EXPECT_EQ(only["initials"], "A1");
    EXPECT_EQ(only["inUse"], "In use");
    EXPECT_EQ(only["unread"], "");
    EXPECT_TRUE(one.showAdd());

    state.reset();
    startWith(kTwo);
    state->phones().setUnread("s1", 120);
    state->phones().setUnread("0", 4);
    AccountsSheetModel two(state->phones(), *texts, false);
    const QVariantMap active = two.rows()[0].toMap();
    const QVariantMap other = two.rows()[1].toMap();
    EXPECT_EQ(active["unread"], "") << "no badge on the account in use";
    // The badge is capped above 99, while the label keeps the exact count for those who hear it.
    EXPECT_EQ(other["unread"], "99+");
    EXPECT_EQ(other["unreadLabel"], "Unread: 120");
    EXPECT_EQ(other["inUse"], "");
    EXPECT_EQ(other["name"], "Bea");
    EXPECT_EQ(other["subtitle"], maskPhone("+46701234567"));
    EXPECT_EQ(other["signOutKey"], "account-sign-out-s1");
    EXPECT_EQ(other["signOutTooltip"], "Sign out of this account");

    // The model was built with two slots. It has to follow the registry, so the third slot hides
    // the add row and brings up the note about the limit without a new model.
    kit::await(state->phones().put(AccountSlot{"s2", "c", {}, {}, clock.now()}));
    EXPECT_FALSE(two.showAdd());
    EXPECT_EQ(two.fullText(), "Up to 3 accounts can be on one phone.");
}

// Choosing a row closes the sheet in either case, but only a slot other than the active one starts
// a switch.
TEST_F(SheetTest, ChoosingSwitchesOnlyToAnotherSlot) {
    startWith(kTwo);
    AccountsSheetModel sheet(state->phones(), *texts, false);
    sheet.choose("0");
    settle();
    EXPECT_FALSE(sheet.open());
    EXPECT_EQ(state->slot(), "0");
    EXPECT_FALSE(log.contains("stop 0 signedOut=0 last=1")) << "the active slot does nothing";
    // The first sheet closed with its choice, so the second choice gets a model of its own.
    AccountsSheetModel again(state->phones(), *texts, false);
    again.choose("s1");
    settle();
    EXPECT_EQ(state->slot(), "s1");
    EXPECT_EQ(state->snack(), "You are now in Bea");
}

// `signOut` just records which slot the question is about. Nothing is removed until
// `confirm(true)`, and answering no clears the slot again.
TEST_F(SheetTest, SignOutAsksFirstAndNoChangesNothing) {
    startWith(kTwo);
    AccountsSheetModel sheet(state->phones(), *texts, false);
    sheet.signOut("s1");
    EXPECT_EQ(sheet.confirmSlot(), "s1");
    EXPECT_EQ(sheet.confirmText(), "Sign out of Bea? Its chats, contacts and call history are "
                                   "removed from this phone; your other accounts stay.");
    sheet.confirm(false);
    settle();
    EXPECT_EQ(slotIds(), (QStringList{"0", "s1"}));
    EXPECT_TRUE(sheet.confirmSlot().isEmpty());

    AccountsSheetModel yes(state->phones(), *texts, false);
    yes.signOut("s1");
    yes.confirm(true);
    settle();
    EXPECT_EQ(slotIds(), QStringList{"0"});
}

TEST_F(SheetTest, AFailingSwitchIsToldOnceAndNeverThrown) {
    startWith(kTwo);
    // The `co_return` after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is then stored in the task and appears when the sheet awaits it, as with a real
    // switch that fails midway.
    state->phones().switchTo = [](QString) -> QCoro::Task<void> {
        throw std::logic_error("broken switch");
        co_return;
    };
    QStringList said;
    AccountsSheetModel sheet(state->phones(), *texts, false);
    sheet.say = [&](const QString& text) { said << text; };
    sheet.choose("s1");
    settle();
    // The list is compared as a whole, so a message told twice would fail as well.
    EXPECT_EQ(said, QStringList{"Something went wrong. Try again."});
}

TEST_F(SheetTest, AddClosesTheSheetAndOpensTheAddAccountPage) {
    startWith(kTwo);
    AccountsSheetModel sheet(state->phones(), *texts, false);
    sheet.add();
    settle();
    EXPECT_FALSE(sheet.open());
    auto* page = qobject_cast<AddAccountPage*>(state->addAccountPage());
    ASSERT_NE(page, nullptr);
    page->close();
    // The disposed linker's loop ends at its next check.
    clock.advance(std::chrono::seconds(2));
    settle();
}

// The badge adds up the slots that are not active: with 3 unread in "0" and 2 in "s1" it shows
// "2". With a single slot the row is hidden and has neither name nor badge.
TEST_F(SheetTest, TheSettingsRowNeedsTwoSlotsAndSumsTheOtherSlotsUnread) {
    struct Case {
        const char* registry;
        int unreadActive;
        int unreadOther;
        bool shown;
        const char* name;
        const char* badge;
    };
    const Case cases[] = {
        {R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})", 3, 0, false, "", ""},
        {kTwo, 3, 0, true, "Account 1", ""},
        {kTwo, 3, 2, true, "Account 1", "2"},
        {kTwo, 0, 150, true, "Account 1", "99+"},
    };
    for (const Case& c : cases) {
        state.reset();
        startWith(c.registry);
        state->phones().setUnread("0", c.unreadActive);
        state->phones().setUnread("s1", c.unreadOther);
        int opened = 0;
        AccountRowModel row(state->phones(), *texts, false, [&] { ++opened; });
        EXPECT_EQ(row.shown(), c.shown) << c.registry;
        EXPECT_EQ(row.name(), QString::fromUtf8(c.name)) << c.registry;
        EXPECT_EQ(row.badge(), QString::fromUtf8(c.badge)) << c.registry;
        EXPECT_EQ(row.subtitle(), "Switch account");
        row.open();
        // Opening must check whether the row is shown, so a call on a hidden row does not reach
        // the callback.
        EXPECT_EQ(opened, c.shown ? 1 : 0) << "a hidden row opens nothing";
    }
}

// The sheet as the window shows it: a window-level overlay of the root, above the home shell.
class SheetUi : public SheetTest {
protected:
    std::unique_ptr<kit::QmlHarness> ui;
    // The window is mounted between `make` and `start`, so it is there from the start on. The wait
    // is for `shell-0`, so the registry passed in must have slot "0" active.
    void mountWith(const char* registry) {
        storeSlots(registry);
        storeSession("0", "a");
        storeSession("s1", "b");
        storeSession("s2", "c");
        make();
        ui = mountRoot();
        state->start();
        ui->waitUntil([&] { return !ui->findAll("shell-0").isEmpty(); });
    }
    // Uses `findAll` because the sheet may be absent, which is a normal answer here.
    bool sheetShown() const {
        const QList<QQuickItem*> found = ui->findAll("accounts-sheet");
        return !found.isEmpty() && found[0]->isVisible();
    }
    // Shown and risen to the bottom edge, so that taps land where its rows stay.
    bool sheetUp() const {
        if (!sheetShown())
            return false;
        QQuickItem* panel = ui->find("accounts-sheet");
        // Compares the panel's bottom edge in window coordinates with the window height, allowing
        // half a pixel for rounding. In a window 800 high, a bottom edge at 800.2 counts as up and
        // one at 830 as still rising.
        return std::abs(ui->window()->height() -
                        panel->mapToScene(QPointF(0, panel->height())).y()) < 0.5;
    }
    // `findAll` also returns items whose names merely begin with the key, as the count of sign-out
    // buttons further down relies on. The full name is therefore compared, or `account-row` would
    // also be answered by `account-row-badge`.
    bool visible(const QString& key) const {
        const QList<QQuickItem*> found = ui->findAll(key);
        for (QQuickItem* item : found)
            if (item->objectName() == key && item->isVisible())
                return true;
        return false;
    }
    // The dialog has faded in and takes clicks.
    void waitForQuestion() {
        // Waits for full opacity and not just visibility, since an item counts as visible while it
        // is still fading in.
        ui->waitUntil([&] {
            const QList<QQuickItem*> no = ui->findAll("sign-out-no");
            return !no.isEmpty() && no[0]->isVisible() && no[0]->opacity() == 1.0;
        });
        // Gives the dialog more real time with the event loop running, so that the following click
        // is taken.
        QTest::qWait(300);
    }
    // Closes the window while the state and the texts it shows still exist.
    ~SheetUi() override { ui.reset(); }
};

TEST_F(SheetUi, OneTwoAndThreeSlotsShowTheirRowsBadgesCheckAndTheAddRowOrTheFullNote) {
    struct Case {
        const char* registry;
        QStringList rows;
        bool add;
    };
    const Case cases[] = {
        {R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})", {"0"}, true},
        {kTwo, {"0", "s1"}, true},
        {R"({"accounts":[{"slot":"0","account_id":"a"},{"slot":"s1","account_id":"b"},)"
         R"({"slot":"s2","account_id":"c"}],"active":"0"})",
         {"0", "s1", "s2"},
         false},
    };
    for (const Case& c : cases) {
        // The window is dropped before the state, and both before the stores are filled for the
        // next registry.
        ui.reset();
        state.reset();
        mountWith(c.registry);
        // "s1" gets unread messages in each round, also when it is not listed; the row checks
        // below run only over listed slots.
        state->phones().setUnread("s1", 7);
        state->showAccounts();
        ui->waitUntil([&] { return sheetUp(); });
        for (const QString& slot : c.rows) {
            const std::string shown = slot.toStdString();
            EXPECT_TRUE(visible("account-" + slot)) << shown;
            EXPECT_TRUE(visible("account-sign-out-" + slot)) << shown;
            EXPECT_EQ(visible("account-in-use-" + slot), slot == u"0") << shown;
            EXPECT_EQ(visible("account-unread-" + slot), slot == u"s1") << shown;
        }
        // Searching by the common beginning of the names counts the sign-out buttons, so a row too
        // many would be noticed as well.
        EXPECT_EQ(ui->findAll("account-sign-out-").size(), c.rows.size());
        EXPECT_EQ(visible("account-add"), c.add) << c.registry;
        EXPECT_EQ(visible("accounts-full"), !c.add) << c.registry;
        if (c.rows.contains("s1")) {
            EXPECT_EQ(kit::accessibleName(ui->find("account-unread-s1")), "Unread: 7");
            EXPECT_EQ(kit::accessibleName(ui->find("account-in-use-0")), "In use");
        }
    }
}

TEST_F(SheetUi, ALongPressOnTheProfileTabOpensTheSheetAndARowSwitches) {
    mountWith(kTwo);
    ui->longPress(ui->find("tab-profile"));
    // A click goes to a position, so it has to wait until the sheet has stopped moving.
    ui->waitUntil([&] { return sheetUp(); });
    ui->click(ui->find("account-s1"));
    ui->waitUntil([&] { return !ui->findAll("shell-s1").isEmpty(); });
    EXPECT_EQ(state->slot(), "s1");
    EXPECT_TRUE(state->navigator()->overlays().isEmpty()) << "the sheet left the window";
    EXPECT_FALSE(sheetShown());
}

// The root's sheet rises from the bottom edge while animations play, and stands in place at once
// under power saving or when the desktop asks for fewer animations.
TEST_F(SheetUi, TheRootsSheetRisesFromTheBottomEdgeUnlessAnimationsAreOff) {
    mountWith(kTwo);
    // Gives the model of the topmost overlay, or null if nothing is open or the overlay is
    // something else.
    const auto shownSheet = [&]() -> AccountsSheetModel* {
        const QVariantList overlays = state->navigator()->overlays();
        return overlays.isEmpty() ? nullptr
                                  : qobject_cast<AccountsSheetModel*>(
                                        overlays.last().toMap().value("model").value<QObject*>());
    };
    struct Case {
        const char* name;
        bool powerSaving;
        bool reduceMotion;
        int slideMs;
    } cases[] = {
        {"animations on", false, false, AccountsSheetModel::kSlideMs},
        {"power saving", true, false, 0},
        {"the desktop asks for less motion", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting must be in place before the sheet opens, as it decides how long the sheet
        // slides.
        kit::await(
            state->settings().update([&](AppSettings& s) { s.powerSaving = c.powerSaving; }));
        reduceMotion->on = c.reduceMotion;
        state->showAccounts();
        ui->waitUntil([&] { return sheetShown(); });
        AccountsSheetModel* sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->slideMs, c.slideMs);
        // Checked before the wait for `sheetUp`, which would otherwise hide a short slide.
        if (c.slideMs == 0)
            EXPECT_TRUE(sheetUp()) << "in place at once";
        ui->waitUntil([&] { return sheetUp(); });
        sheet->dismiss();
        // The next round must not begin with this sheet still among the overlays, or `shownSheet`
        // could return the old model.
        ui->waitUntil([&] { return state->navigator()->overlays().isEmpty(); });
    }
}

// The question takes the place of the sheet, so saying no ends with no overlay at all and both
// accounts still there. A second pass answers yes.
TEST_F(SheetUi, SignOutAsksInADialogAndNoLeavesEverything) {
    mountWith(kTwo);
    state->showAccounts();
    ui->waitUntil([&] { return sheetUp(); });
    ui->click(ui->find("account-sign-out-s1"));
    waitForQuestion();
    EXPECT_FALSE(sheetShown()) << "the question replaces the sheet";
    EXPECT_EQ(ui->find("sign-out-yes")->property("text").toString(), "Sign out of this account");
    EXPECT_EQ(ui->find("sign-out-text")->property("text").toString(),
              "Sign out of Bea? Its chats, contacts and call history are removed from this "
              "phone; your other accounts stay.");
    ui->click(ui->find("sign-out-no"));
    ui->waitUntil([&] { return state->navigator()->overlays().isEmpty(); });
    settle();
    EXPECT_EQ(slotIds(), (QStringList{"0", "s1"}));
    EXPECT_EQ(state->slot(), "0");

    state->showAccounts();
    ui->waitUntil([&] { return sheetUp(); });
    ui->click(ui->find("account-sign-out-s1"));
    waitForQuestion();
    ui->click(ui->find("sign-out-yes"));
    // The sign-out goes on after the click, so the test waits for the registry to change instead
    // of reading it at once.
    ui->waitUntil([&] { return slotIds() == QStringList{"0"}; });
}

TEST_F(SheetUi, TheAccountRowShowsOnTheSettingsHomeOnlyWithTwoSlots) {
    mountWith(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    ui->click(ui->find("tab-profile"));
    // Waiting for another item of the settings home first gives the missing row a meaning: the
    // page is there, and the row is not.
    ui->waitUntil([&] { return visible("settings-search"); });
    EXPECT_FALSE(visible("account-row"));
    ui.reset();
    state.reset();
    mountWith(kTwo);
    state->phones().setUnread("s1", 2);
    ui->click(ui->find("tab-profile"));
    ui->waitUntil([&] { return visible("account-row"); });
    EXPECT_EQ(ui->find("account-row-badge")->isVisible(), true);
    ui->click(ui->find("account-row"));
    ui->waitUntil([&] { return sheetUp(); });
    // Clicking beside the sheet, on the scrim, must close it without choosing an account.
    ui->click(ui->find("accounts-scrim"));
    ui->waitUntil([&] { return state->navigator()->overlays().isEmpty(); });
}
