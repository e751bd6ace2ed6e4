#include "l10n/shell/shell_l10n.h"
#include "shell/accounts_sheet.h"
#include "shell/add_account_page.h"
#include "shell_fixture.h"

TEST(AccountsSheet, InitialsTakeTheFirstGraphemeOfTheFirstTwoWords) {
    struct Row {
        const char* text;
        const char* initials;
    };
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

TEST_F(AccountNames, ALabelThenTheIsolatedPhoneThenThePosition) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a","label":"Work"},)"
               R"({"slot":"s1","account_id":"b","phone":"+46701234567"},)"
               R"({"slot":"s2","account_id":"c"}],"active":"0"})");
    make();
    kit::await(state->phones().load({}));
    const std::unique_ptr<ShellL10n> texts = lookupShellL10n(Locale(QStringLiteral("en")));
    const QString masked = maskPhone(QStringLiteral("+46701234567"));
    EXPECT_EQ(accountName(state->phones(), "0", *texts, false), "Work");
    EXPECT_EQ(accountName(state->phones(), "s1", *texts, false), masked);
    EXPECT_EQ(accountName(state->phones(), "s1", *texts, true),
              QChar(0x2066) + masked + QChar(0x2069));
    EXPECT_EQ(accountName(state->phones(), "s2", *texts, false), "Account 3");
    EXPECT_EQ(accountName(state->phones(), "s9", *texts, false), "");
}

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

class SheetTest : public ShellFixture {
protected:
    std::unique_ptr<ShellL10n> texts = lookupShellL10n(Locale(QStringLiteral("en")));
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

TEST_F(SheetTest, RowsBadgesTheCheckAndTheAddRowFollowTheRegistry) {
    startWith(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    AccountsSheetModel one(state->phones(), *texts, false);
    ASSERT_EQ(one.rows().size(), 1);
    const QVariantMap only = one.rows()[0].toMap();
    EXPECT_EQ(only["key"], "account-0");
    EXPECT_EQ(only["name"], "Account 1");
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
    EXPECT_EQ(other["unread"], "99+");
    EXPECT_EQ(other["unreadLabel"], "Unread: 120");
    EXPECT_EQ(other["inUse"], "");
    EXPECT_EQ(other["name"], "Bea");
    EXPECT_EQ(other["subtitle"], maskPhone("+46701234567"));
    EXPECT_EQ(other["signOutKey"], "account-sign-out-s1");
    EXPECT_EQ(other["signOutTooltip"], "Sign out of this account");

    kit::await(state->phones().put(AccountSlot{"s2", "c", {}, {}, clock.now()}));
    EXPECT_FALSE(two.showAdd());
    EXPECT_EQ(two.fullText(), "Up to 3 accounts can be on one phone.");
}

TEST_F(SheetTest, ChoosingSwitchesOnlyToAnotherSlot) {
    startWith(kTwo);
    AccountsSheetModel sheet(state->phones(), *texts, false);
    sheet.choose("0");
    settle();
    EXPECT_FALSE(sheet.open());
    EXPECT_EQ(state->slot(), "0");
    EXPECT_FALSE(log.contains("stop 0 signedOut=0 last=1")) << "the active slot does nothing";
    AccountsSheetModel again(state->phones(), *texts, false);
    again.choose("s1");
    settle();
    EXPECT_EQ(state->slot(), "s1");
    EXPECT_EQ(state->snack(), "You are now in Bea");
}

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
    state->phones().switchTo = [](QString) -> QCoro::Task<void> {
        throw std::logic_error("broken switch");
        co_return;
    };
    QStringList said;
    AccountsSheetModel sheet(state->phones(), *texts, false);
    sheet.say = [&](const QString& text) { said << text; };
    sheet.choose("s1");
    settle();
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
