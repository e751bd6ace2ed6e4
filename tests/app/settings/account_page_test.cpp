/*
 * Checks the account page model and the username dialog with callbacks that record what they are
 * asked and answer from fields of the fixture. A test sets those fields, opens the page, starts a
 * flow such as edit() or deleteFlow(), lets the event loop run until the flow waits for the user,
 * answers it and awaits the rest. The callbacks sleep a millisecond or two where a server would
 * take time, which makes the loading and busy states visible. Tests of plain rows and of the
 * dialog build their objects directly instead.
 */
#include "api/api_error.h"
#include "kit/await.h"
#include "platform/json.h"
#include "settings/account_page.h"
#include "settings/username_dialog.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

using kit::spin;

AccountRecord accountRecordOf(const char* json) {
    return AccountRecord::fromJson(Json::parse(json));
}

// The callbacks made in open() point back into this object. The page is declared last and so is
// destroyed first, while the fields they use still exist.
class AccountFixture : public ::testing::Test {
protected:
    // What the next load returns. An empty value makes the load fail with a network error.
    std::optional<AccountRecord> record =
        accountRecordOf(R"({"username": "alice", "account_id": "acc-1"})");
    int loads = 0;
    QStringList sentNames;
    std::exception_ptr saveFails;
    // The form of the name the server answers with. While it is empty the name comes back as it
    // was sent.
    QString storedForm;
    QStringList toldEngine;
    bool lockOn = false;
    // The owner's answer to the unlock request. No value counts as a refusal.
    std::optional<bool> owner = true;
    QStringList unlockReasons;
    int deletes = 0;
    bool deleteFails = false;
    int popped = 0;
    QStringList copied;
    QStringList said;
    std::unique_ptr<AccountPageModel> page;

    // Returns once the first load has ended, well or badly, so record has to be set before the
    // call. The other fields are read when a callback runs and may be changed afterwards.
    void open() {
        AccountPageModel::Deps deps;
        deps.load = [this]() -> QCoro::Task<AccountRecord> {
            ++loads;
            // Suspends the task, so the page is really in its loading state when control returns
            // to the caller.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (!record)
                throw ApiError::network();
            AccountRecord answer = *record;
            co_return answer;
        };
        deps.setUsername = [this](QString name) -> QCoro::Task<QString> {
            sentNames << name;
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (saveFails)
                std::rethrow_exception(saveFails);
            co_return storedForm.isEmpty() ? name : storedForm;
        };
        deps.deleteAccount = [this]() -> QCoro::Task<void> {
            ++deletes;
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (deleteFails)
                throw ApiError(500, "internal");
        };
        deps.onUsername = [this](QString name) -> QCoro::Task<void> {
            toldEngine << name;
            co_return;
        };
        deps.appLockOn = [this] { return lockOn; };
        deps.deviceUnlock = [this](QString reason) -> QCoro::Task<bool> {
            unlockReasons << reason;
            co_return owner.value_or(false);
        };
        deps.popToFirst = [this] { ++popped; };
        deps.copy = [this](const QString& t) { copied << t; };
        page = std::make_unique<AccountPageModel>(std::move(deps), nullptr,
                                                  [this](const QString& t) { said << t; });
        // Waits for the end of loading rather than for "loaded", because the failure test opens
        // the page too.
        kit::eventually([this] { return page->state() != u"loading"; });
    }

    // Finds the open dialog through the "dialog" property of the page's holder object. The result
    // is null when no dialog is open, which the tests use to see that it closed.
    UsernameDialog* dialog() const {
        return qobject_cast<UsernameDialog*>(
            page->usernameDialog()->property("dialog").value<QObject*>());
    }

    // Answers the delete question and lets the flow run out.
    void deleteAnswering(bool yes) {
        auto flow = page->deleteFlow();
        // Lets the flow run up to its question, where it waits for answerDelete().
        spin();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(page->deleteAsked());
        page->answerDelete(yes);
        // Awaiting the flow lets the deletion and its sleep finish, so the counters are final when
        // the caller reads them.
        kit::await(std::move(flow));
    }
};

} // namespace

TEST(AccountRecordRows, MissingAndOddValuesTakeTheirFallbacks) {
    // Each row pairs a server answer with the texts it must give. Unknown words and values of the
    // wrong type fall back like missing ones: "18_99" and the number 13 both show a dash as the
    // age. A missing email reads "Not added", a missing id is empty, and an answer that is no
    // object at all still gives a full set of rows.
    struct Row {
        const char* json;
        QString age, country, email, id;
        bool canDelete;
    } rows[] = {
        {R"({"age_band": "13_15", "country": "SE", "email": "a@example.org", "account_id": "x"})",
         "13–15", "SE", "a@example.org", "x", true},
        {R"({"age_band": "16_17"})", "16–17", "—", "Not added", "", true},
        {R"({"age_band": "adult", "device_kind": "primary"})", "Adult", "—", "Not added", "", true},
        {R"({"age_band": "18_99", "device_kind": "linked"})", "—", "—", "Not added", "", false},
        {R"({"age_band": 13, "country": null, "email": 5, "account_id": 7})", "—", "—", "Not added",
         "", true},
        {R"([])", "—", "—", "Not added", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        AccountRecord r = accountRecordOf(row.json);
        AccountPageModel::Deps deps;
        // Only load is filled in, since this test reads the rows and starts no flow.
        deps.load = [r]() -> QCoro::Task<AccountRecord> { co_return r; };
        AccountPageModel page(deps, nullptr, {});
        kit::eventually([&] { return page.state() == u"loaded"; });
        EXPECT_EQ(page.ageGroup(), row.age);
        EXPECT_EQ(page.country(), row.country);
        EXPECT_EQ(page.email(), row.email);
        EXPECT_EQ(page.accountId(), row.id);
        // Just the kind "linked" takes deletion away. A missing kind and "primary" both leave it.
        EXPECT_EQ(page.canDelete(), row.canDelete);
    }
}

TEST_F(AccountFixture, AFailedLoadShowsRetryAndTheRetryFollowsTheFreshLoad) {
    // Makes the first load throw the network error.
    record.reset();
    open();
    EXPECT_EQ(page->state(), "failed");
    EXPECT_FALSE(page->canDelete()) << "nothing but the failure shows";
    // Has to be in place before retry(), which loads again and would otherwise fail a second time.
    record = accountRecordOf(R"({"account_id": "acc-2"})");
    page->retry();
    // The state changes within retry() itself, before the load has had time to answer.
    EXPECT_EQ(page->state(), "loading");
    kit::eventually([this] { return page->state() == u"loaded"; });
    EXPECT_EQ(page->accountId(), "acc-2");
    // The row shows an invitation when there is no name, so code that needs to know whether one
    // exists has to ask hasUsername() and not compare the text.
    EXPECT_EQ(page->usernameValue(), "Add a username");
    EXPECT_FALSE(page->hasUsername());
}

TEST_F(AccountFixture, TheUsernameShowsBehindAnAtAndIsolatedInRightToLeftText) {
    open();
    EXPECT_EQ(page->usernameValue(), "@alice");
    AccountPageModel::Deps deps;
    AccountRecord r = *record;
    deps.load = [r]() -> QCoro::Task<AccountRecord> { co_return r; };
    deps.rightToLeft = true;
    AccountPageModel rtl(deps, nullptr, {});
    kit::eventually([&] { return rtl.state() == u"loaded"; });
    // U+2066 and U+2069 open and close a left-to-right isolate. They keep the at sign in front of
    // the name when the text around it runs from right to left.
    EXPECT_EQ(rtl.usernameValue(), QStringLiteral("\u2066@alice\u2069"));
}

TEST_F(AccountFixture, ASavedNameIsTrimmedAndTheRowShowsTheServersForm) {
    open();
    // Differs from the typed name in its case, so the checks below can tell the server's answer
    // from what was sent.
    storedForm = QStringLiteral("alice2");
    auto editing = page->edit();
    // The dialog is opened by the running flow, so it is looked up after the event loop has
    // turned.
    spin();
    UsernameDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->field(), "alice") << "the dialog opens on the current name";
    // Typed as "  Alice2 ", the name is sent as "Alice2", comes back as "alice2" and shows as
    // "@alice2". The engine is told the server's form as well.
    d->setField(QStringLiteral("  Alice2 "));
    d->save();
    kit::await(std::move(editing));
    EXPECT_EQ(sentNames, QStringList{"Alice2"});
    EXPECT_EQ(page->usernameValue(), "@alice2");
    EXPECT_EQ(toldEngine, QStringList{"alice2"});
    EXPECT_EQ(dialog(), nullptr);

    // Cancelled: the row keeps its name and the engine hears nothing.
    auto again = page->edit();
    spin();
    ASSERT_NE(dialog(), nullptr);
    dialog()->cancel();
    kit::await(std::move(again));
    EXPECT_EQ(page->usernameValue(), "@alice2");
    // Still the one entry from the first edit.
    EXPECT_EQ(toldEngine.size(), 1);
}

TEST(UsernameDialogErrors, RefusalsMapToTheirTextsAndKeepTheDialogOpen) {
    // Mixes codes and statuses: the two 400 rows have different texts, so the code decides there,
    // and an error without a text of its own gets the general one.
    struct Row {
        ApiError error;
        QString text;
    } rows[] = {
        {ApiError(409, "username_taken"), "That username is taken."},
        {ApiError(400, "username_reserved"), "That username can't be used."},
        {ApiError(400, "invalid_username"),
         "3–20 letters, digits, _ or . — starting with a letter."},
        {ApiError(429, "retry_later"), "Too many changes. Try again later."},
        {ApiError::network(), "You're offline. Try again when you're connected."},
        {ApiError(500, "internal"), "Something went wrong. Try again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error.text().toStdString());
        int sends = 0;
        UsernameDialog dialog(
            std::nullopt,
            [&](QString) -> QCoro::Task<QString> {
                ++sends;
                // Keeps the request open long enough to look at busy() and to submit a second
                // time.
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
                throw row.error;
            },
            nullptr);
        // Starts with a digit, which the rule for names excludes, yet it is sent. The refusal
        // comes from the server's answer and not from a check in the dialog.
        dialog.setField(QStringLiteral("1abc"));
        // A QCoro task runs at once up to its first suspension, so the dialog is already busy on
        // the next line.
        auto saving = dialog.saveName();
        EXPECT_TRUE(dialog.busy());
        dialog.save(); // the keyboard's submit while busy sends nothing
        kit::await(std::move(saving));
        EXPECT_EQ(sends, 1);
        EXPECT_EQ(dialog.error(), row.text);
        EXPECT_FALSE(dialog.busy());
        EXPECT_FALSE(dialog.finished());
        EXPECT_EQ(dialog.field(), "1abc") << "the typed text stays";
        // The next save clears the error first.
        auto next = dialog.saveName();
        EXPECT_TRUE(dialog.error().isEmpty());
        // Lets the second request end before the dialog and the counter it refers to go out of
        // scope.
        kit::await(std::move(next));
    }
}

TEST(UsernameDialogErrors, AFailureOfAnotherKindReachesTheCallerAndTheDialogStaysOpen) {
    UsernameDialog dialog(
        QStringLiteral("bob"),
        [](QString) -> QCoro::Task<QString> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw std::runtime_error("bridge");
        },
        nullptr);
    // An ApiError becomes a text in the dialog, while any other exception goes on to whoever
    // awaits the save.
    EXPECT_THROW(kit::await(dialog.saveName()), std::runtime_error);
    // The busy mark must be cleared on this path too, since a busy dialog sends nothing and could
    // not be used again.
    EXPECT_FALSE(dialog.busy());
    EXPECT_FALSE(dialog.finished());
    EXPECT_TRUE(dialog.error().isEmpty());
}

TEST(UsernameDialogErrors, ADialogDestroyedWhileAwaitedAnswersNone) {
    UsernameDialogHolder holder;
    auto asking = holder.ask(
        std::nullopt, [](QString n) -> QCoro::Task<QString> { co_return n; }, nullptr);
    ASSERT_NE(holder.dialog(), nullptr);
    // Ends the dialog without save or cancel. The waiting request must notice this and answer
    // empty instead of waiting for good.
    delete holder.dialog();
    EXPECT_EQ(kit::await(std::move(asking)), std::nullopt);
    EXPECT_EQ(holder.dialog(), nullptr);
}

TEST_F(AccountFixture, DeletionAsksFirstThenTheOwnerWhenLockedAndSaysAFailure) {
    open();
    // Follows the order of the questions: a no ends the flow before the owner is asked, the owner
    // is asked only with the lock on, and a refusal there deletes nothing and says nothing. In the
    // last row the deletion was tried once but failed, so the page stays (popped 0) and a message
    // is said.
    struct Row {
        bool yes, lockOn;
        std::optional<bool> owner;
        bool fails;
        int deletes, popped, asked;
        QStringList said;
    } rows[] = {
        {false, false, true, false, 0, 0, 0, {}},
        {true, false, true, false, 1, 1, 0, {}},
        {true, true, true, false, 1, 1, 1, {}},
        {true, true, false, false, 0, 0, 1, {}},
        {true,
         false,
         true,
         true,
         1,
         0,
         0,
         {"The account could not be deleted. Check your connection and try again."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.yes << row.lockOn << row.fails);
        lockOn = row.lockOn;
        owner = row.owner;
        deleteFails = row.fails;
        // The fixture is shared by all rows, so the records start over to hold what this row alone
        // did.
        deletes = popped = 0;
        unlockReasons.clear();
        said.clear();
        deleteAnswering(row.yes);
        EXPECT_EQ(deletes, row.deletes);
        EXPECT_EQ(popped, row.popped);
        EXPECT_EQ(unlockReasons.size(), row.asked);
        EXPECT_EQ(said, row.said);
    }
    EXPECT_EQ(unlockReasons, QStringList{}); // the last row did not ask
    lockOn = true;
    owner = true;
    unlockReasons.clear();
    deleteAnswering(true);
    EXPECT_EQ(unlockReasons, QStringList{"Confirm it's you to delete your account"});
}

TEST_F(AccountFixture, ALinkedComputerCannotDeleteAndTheIdCopiesWithItsSnack) {
    record = accountRecordOf(R"({"device_kind": "linked"})");
    open();
    EXPECT_FALSE(page->canDelete());
    // Ends by itself without a question. Had it asked, this await would have nobody to answer it.
    kit::await(page->deleteFlow());
    EXPECT_FALSE(page->deleteAsked());
    page->copyAccountId();
    EXPECT_EQ(copied, QStringList{""}) << "a missing id copies as the empty text";
    EXPECT_EQ(said, QStringList{"Account ID copied"});
}
