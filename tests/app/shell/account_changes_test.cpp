/*
 * Drives a complete app state through sign-out, account deletion, slot switching, account linking
 * and locking, then checks what is left in the slot registry, the secret store and the data
 * folder. Tests fill the stores first, then start `state`, run one operation to its end and read
 * the results. The shared `log` holds chat starts and stops, push token deletions and removed chat
 * tabs in order, while `api->calls` holds the server requests. Linking tests also move the test
 * clock, because the linker acts on timed checks. Two wipe tests leave the app state out and run
 * DeviceAccountHost alone, to pin the order in which a slot's files and secrets go.
 */
#include "accounts/device_account_host.h"
#include "backup/backup_service.h"
#include "kit/scripted_device_auth.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/paths.h"
#include "settings/account_page.h"
#include "settings/app_settings.h"
#include "settings/device_auth.h"
#include "settings/english_texts.h"
#include "settings/settings_wiring.h"
#include "shell/add_account_page.h"
#include "shell/app_navigator.h"
#include "shell/app_scope.h"
#include "shell/home_shell_state.h"
#include "shell_fixture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

// The `%1` at the end is the active slot, filled in through `QString::arg`. Both slots carry
// labels, which is why the message after a switch can say "Bob" rather than a position.
constexpr const char* kTwoSlots = R"({"accounts":[{"slot":"0","account_id":"a","label":"Alice"},)"
                                  R"({"slot":"s1","account_id":"b","label":"Bob"}],"active":"%1"})";

// Base for the tests that begin with signed-in accounts. Slot "0" keeps its data under plain names
// such as `mls` and `push_check.json`, while other slots add their name, as in `mls-s1`, so checks
// on files have to use the right form.
class AccountChanges : public ShellFixture {
protected:
    // Slots "0" (Alice) and "s1" (Bob), both with sessions and data, the given one shown.
    void startWithTwo(const QString& active) {
        // The stores must be filled before `startAndSettle`, since the start restores the registry
        // and the sessions from them. With `active` "s1" the text ends in `"active":"s1"` and the
        // app comes up in Bob's slot.
        storeSlots(QString::fromLatin1(kTwoSlots).arg(active).toUtf8().constData());
        storeSession("0", "a");
        storeSession("s1", "b");
        storeSlotData("0");
        storeSlotData("s1");
        startAndSettle();
        // These two checks keep a failed restore from looking like a fault of the operation under
        // test.
        ASSERT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
        ASSERT_EQ(state->slot(), active);
    }
    // Awaits the operation and then lets the work it left in the event loop finish, so that checks
    // see the final state. It suits tasks that end by themselves; a flow that waits for the clock
    // or for an answer is held by the test and awaited after that step.
    void run(QCoro::Task<void> task) {
        kit::await(std::move(task));
        settle();
    }
};

} // namespace

// With no slot left to fall back on, the chat is stopped with `last=1` and the app returns to
// onboarding on slot "0", although the registry is empty.
TEST_F(AccountChanges, SigningOutTheOnlySlotStopsTheChatAsLastAndShowsLinkingOnSlotZero) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    startAndSettle();
    // The shell reaches the account's tokens (its pages, a reels check still out): it must not
    // outlive the signed-out account.
    const QPointer<QObject> shell = state->home();
    // Without this check a shell that had never existed would also leave the pointer null, and the
    // test for its removal would pass for the wrong reason.
    ASSERT_TRUE(shell);
    run(state->signOut());
    // Objects released through `deleteLater` die when their DeferredDelete event is handled.
    // Sending those events here, for any receiver, makes the check on the QPointer independent of
    // when the event loop would get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shell.isNull());
    EXPECT_TRUE(log.contains("stop 0 signedOut=1 last=1")) << log.join(", ").toStdString();
    EXPECT_TRUE(slotIds().isEmpty());
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::onboarding);
    EXPECT_EQ(state->slot(), "0");
    // The fixture names tokens after the account, so `at-a` shows that the server was told with
    // the access token of account "a".
    EXPECT_TRUE(api->calls.contains("logout at-a"));
}

// Signing out a slot other than "0" removes its folder, its push check file and its five secrets.
// The next listed slot takes over, and its own files must survive the clean-up.
TEST_F(AccountChanges, SigningOutActiveS1RestoresZeroAndLeavesNothingOfS1) {
    startWithTwo("s1");
    run(state->signOut());
    // `last=0` because slot "0" is still signed in; compare `last=1` when the only slot signs out.
    EXPECT_TRUE(log.contains("stop s1 signedOut=1 last=0"));
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    EXPECT_EQ(state->slot(), "0");
    EXPECT_EQ(slotIds(), QStringList{"0"});
    EXPECT_EQ(state->phones().active(), "0");
    EXPECT_FALSE(exists("mls-s1"));
    EXPECT_FALSE(exists("push_check-s1.json"));
    // `dump` is taken after the sign-out has settled, so it shows the final contents of the secret
    // store.
    const auto values = secure.dump();
    for (const QString& key :
         {SlotNames::session("s1"), SlotNames::vaultKey("s1"), SlotNames::deviceKey("s1"),
          SlotNames::backupKey("s1"), SlotNames::backupState("s1")})
        EXPECT_FALSE(values.contains(key)) << key.toStdString();
    // Slot "0" has the folder without a suffix. This catches a wipe that goes too far and takes
    // the neighbour's chat state along.
    EXPECT_TRUE(exists("mls/mls_state.bin"));
}

// Slot "0" is the exception to the full wipe: a sign-out takes its session but leaves its chat
// folder, vault key, device key and backup key in place. Deleting the account, in the next test,
// does remove them.
TEST_F(AccountChanges, SigningOutSlotZeroKeepsItsFolderAndSecretsButNotItsSession) {
    startWithTwo("0");
    run(state->signOut());
    EXPECT_EQ(state->slot(), "s1");
    EXPECT_TRUE(exists("mls/mls_state.bin"));
    const auto values = secure.dump();
    EXPECT_FALSE(values.contains(SlotNames::session("0")));
    for (const QString& key :
         {SlotNames::vaultKey("0"), SlotNames::deviceKey("0"), SlotNames::backupKey("0")})
        EXPECT_TRUE(values.contains(key)) << key.toStdString();
}

// Deletion goes through `deleted` instead of `signOut`, and here slot "0" gets no special
// treatment: the folder goes along with the secrets that a sign-out would have kept.
TEST_F(AccountChanges, DeletingTheAccountOfSlotZeroWipesItToo) {
    startWithTwo("0");
    run(state->deleted("0"));
    EXPECT_FALSE(exists("mls"));
    const auto values = secure.dump();
    for (const QString& key : {SlotNames::session("0"), SlotNames::vaultKey("0"),
                               SlotNames::deviceKey("0"), SlotNames::backupKey("0")})
        EXPECT_FALSE(values.contains(key)) << key.toStdString();
    EXPECT_EQ(slotIds(), QStringList{"s1"});
}

// Slot "s1" is listed and has data but no session, so there is nothing to log out with. Removing
// the slot must not depend on having one.
TEST_F(AccountChanges, SigningOutAnotherSlotWithoutSessionStillForgetsIt) {
    // Gone before the start: the start-up sweep would otherwise hold the session in memory.
    storeSlots(QString::fromLatin1(kTwoSlots).arg("0").toUtf8().constData());
    storeSession("0", "a");
    storeSlotData("0");
    storeSlotData("s1");
    startAndSettle();
    ASSERT_EQ(state->slot(), "0");
    run(state->signOutSlot("s1"));
    EXPECT_EQ(slotIds(), QStringList{"0"});
    EXPECT_FALSE(exists("mls-s1"));
    // Deleting the push token is expected for a slot with a session, as the next test shows. Here
    // there is none, so the step is left out and the local clean-up still runs.
    EXPECT_FALSE(log.contains("delete push token"));
    EXPECT_EQ(state->slot(), "0");
    EXPECT_TRUE(log.contains("start 0"));
    // Signing out a background slot must leave the running chat of the shown slot alone.
    EXPECT_FALSE(log.contains("stop 0 signedOut=1 last=0"));
}

// Slot "s1" has a session but is not the one shown, so its push token and its login are removed
// without a running chat of its own. `at-b` shows that its own token was used, not that of the
// shown account.
TEST_F(AccountChanges, SigningOutAnotherSlotDeletesItsPushTokenAndLogsItOut) {
    startWithTwo("0");
    run(state->signOutSlot("s1"));
    EXPECT_TRUE(log.contains("delete push token"));
    EXPECT_TRUE(api->calls.contains("logout at-b"));
    EXPECT_EQ(slotIds(), QStringList{"0"});
}

TEST_F(AccountChanges, SigningOutWithoutARunningChatDeletesThePushTokenThroughAOneOffClient) {
    // Has to be set before the start, because that is when the restored slot would get its chat.
    chatStarts = false;
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    startAndSettle();
    ASSERT_EQ(state->chat(), nullptr);
    run(state->signOut());
    // Comparing the whole log also proves that no chat was started or stopped: the token deletion
    // is the one entry.
    EXPECT_EQ(log, QStringList{"delete push token"});
}

// Choosing the slot already on screen must not restart its chat or show a message.
TEST_F(AccountChanges, SwitchingToTheShownSlotDoesNothingAndSaysNothing) {
    startWithTwo("0");
    // Drops the "start 0" entry of the start-up, so that an empty log means the switch itself did
    // nothing.
    log.clear();
    run(state->switchTo("0"));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(state->snack(), "");
}

TEST_F(AccountChanges, ASwitchStopsTheOldChatStartsTheNewAndSaysWhereTheUserIs) {
    startWithTwo("0");
    run(state->switchTo("s1"));
    EXPECT_EQ(state->slot(), "s1");
    EXPECT_EQ(state->shellKey(), "shell-s1");
    EXPECT_EQ(state->phones().active(), "s1");
    // The order matters: the old chat has stopped before the new one starts. A plain switch
    // reports `last=1` even though another slot is listed, and `signedOut=0` because the account
    // stays.
    EXPECT_EQ(log, (QStringList{"start 0", "stop 0 signedOut=0 last=1", "start s1"}));
    EXPECT_EQ(state->snack(), "You are now in Bob");
}

// The second switch is asked for while the first may still be under way. Requests must queue: were
// they to overlap, "start s2" could come before "stop s1", or the chat of "s1" could be left
// running.
TEST_F(AccountChanges, TwoQuickSwitchesRunInTurnAndTheSecondStopsTheFirstsChat) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"},{"slot":"s1","account_id":"b"},)"
               R"({"slot":"s2","account_id":"c"}],"active":"0"})");
    storeSession("0", "a");
    storeSession("s1", "b");
    storeSession("s2", "c");
    startAndSettle();
    // Both tasks are created before either is awaited; awaiting the first at once would turn this
    // into two separate switches.
    auto first = state->switchTo("s1");
    auto second = state->switchTo("s2");
    kit::await(std::move(first));
    kit::await(std::move(second));
    settle();
    EXPECT_EQ(state->slot(), "s2");
    // The slot in the middle is really started and stopped, not skipped, so the log holds five
    // entries.
    EXPECT_EQ(log, (QStringList{"start 0", "stop 0 signedOut=0 last=1", "start s1",
                                "stop s1 signedOut=0 last=1", "start s2"}));
}

// When the server turns down the target's refresh token, the target is dropped from the registry
// and the app goes back to the slot it came from instead of ending on a dead account.
TEST_F(AccountChanges, ARefusedSwitchTargetLeavesTheListAndTheShownSlotComesBack) {
    startWithTwo("0");
    // Set after the start, so both slots are restored normally and the refusal first counts during
    // the switch. The key is the refresh token of account "b".
    api->refusals["rt-b"] = {401, "invalid_refresh"};
    run(state->switchTo("s1"));
    EXPECT_EQ(state->slot(), "0");
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    EXPECT_EQ(slotIds(), QStringList{"0"});
    EXPECT_EQ(state->snack(), "Something went wrong. Try again.");
    // One start comes from the launch and one from the way back, since the chat of slot "0" was
    // already stopped for the switch.
    EXPECT_EQ(log.count("start 0"), 2);
}

// Another account linking into slot "0" must not inherit the old account's history and secrets.
TEST_F(AccountChanges, AnotherAccountInSlotZeroWipesTheOldDataButKeepsTheNewSignIn) {
    // The stored identity holds an account and a device, as in `acc-a:dev-1`. The enrolment signs
    // in `acc-alice`, so the first row is another account and the old data must go, while the
    // second is the same account coming back and its data must stay.
    struct Row {
        const char* stored;
        bool wiped;
    } rows[] = {{"acc-a:dev-1", true}, {"acc-alice:dev-1", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        // Ends the app state of the previous round before the files and secrets are laid out
        // again, so it cannot write over them.
        state.reset();
        storeSlotData("0");
        dir.write("data/settings.json", R"({"reels_profile":"old"})");
        storedIdentities["0"] = QString(row.stored);
        api->polls = {QString("enrol")};
        startAndSettle();
        // The link check runs on the test clock. Two seconds bring it to the queued "enrol"
        // answer, and without this step the app would stay on the linking screen.
        clock.advance(std::chrono::seconds(2));
        settle();
        ASSERT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
        EXPECT_EQ(exists("mls/mls_state.bin"), !row.wiped);
        EXPECT_EQ(exists("push_check.json"), !row.wiped);
        EXPECT_EQ(exists("reel_drafts/draft"), !row.wiped);
        const auto values = secure.dump();
        EXPECT_EQ(values.contains(SlotNames::vaultKey("0")), !row.wiped);
        EXPECT_EQ(values.contains(SlotNames::backupKey("0")), !row.wiped);
        // The session and the device key belong to the new sign-in, so they must be there in both
        // rows, even when the old vault and backup keys were wiped.
        EXPECT_TRUE(values.value(SlotNames::session("0")).contains("acc-alice"));
        EXPECT_TRUE(values.contains(SlotNames::deviceKey("0")));
        EXPECT_TRUE(log.contains("start 0"));
        EXPECT_EQ(dir.read("data/settings.json").contains(R"("reels_profile":"old")"), !row.wiped);
        // Clears what the next round would inherit: an old "start 0" would satisfy its log check,
        // and a registry that still listed slot "0" would restore an account instead of linking
        // one.
        log.clear();
        secure.seed(PhoneAccounts::kStoreKey, "{}");
    }
}

namespace {

// A secret store that refuses to delete one key.
class RefusingValues final : public SecureValues {
public:
    // Keeps a reference, so the wrapped store has to outlive this object.
    explicit RefusingValues(kit::FakeSecureValues& inner)
        : inner_(inner) {}
    QString refused;
    // Keys in the order they were let through. A refused key is not added, so the list shows
    // exactly how far a wipe came.
    QStringList removed;
    QCoro::Task<std::optional<QString>> read(QString key) override { return inner_.read(key); }
    QCoro::Task<void> write(QString key, QString value) override {
        return inner_.write(key, value);
    }
    // This is not a coroutine itself, as it has no `co_` keyword: the refusal is thrown at the
    // call, before there is a task to await.
    QCoro::Task<void> remove(QString key) override {
        if (key == refused)
            throw SecureValuesError(SecureValuesError::Kind::Platform, "refused");
        removed << key;
        return inner_.remove(key);
    }

private:
    kit::FakeSecureValues& inner_;
};

} // namespace

// Pins the order of the secrets and the stop at the first refusal. With `refusedAt` 2 the device
// key is refused: the vault key and the session are gone, the backup key and backup state are not
// tried, and the caller gets the error.
TEST(DeviceAccountHostWipe, SecretsGoInOrderAndARefusedOneStopsTheWipeThere) {
    const QStringList order{SlotNames::vaultKey("s1"), SlotNames::session("s1"),
                            SlotNames::deviceKey("s1"), SlotNames::backupKey("s1"),
                            SlotNames::backupState("s1")};
    // -1 is the round without a refusal, in which all five secrets go.
    for (int refusedAt = -1; refusedAt < order.size(); ++refusedAt) {
        SCOPED_TRACE(refusedAt);
        kit::TempDir dir;
        kit::FakeSecureValues fake;
        RefusingValues values(fake);
        if (refusedAt >= 0)
            values.refused = order[refusedAt];
        DeviceAccountHost::Parts parts;
        parts.secure = &values;
        parts.store = FileLocalStore::create(dir.path("data"));
        // The lambda holds `values` by reference. `values` is declared before `host` and so is
        // destroyed after it.
        parts.keys = [&](const QString& slot) {
            return std::make_shared<StoredDeviceKey>(SlotNames::deviceKey(slot), values);
        };
        DeviceAccountHost host(std::move(parts));
        dir.write("data/mls-s1/mls_state.bin", "s");
        dir.write("data/backup_work-s1/part", "p");
        bool failed = false;
        try {
            // Awaiting passes on an exception that ended the wipe, which is how the refusal
            // reaches the `catch` below.
            kit::await(host.wipe("s1"));
        } catch (const SecureValuesError&) {
            failed = true;
        }
        EXPECT_EQ(failed, refusedAt >= 0);
        // The number of secrets removed before the stop: `refusedAt` itself, as it counts from
        // zero, or the full five when none was refused.
        const int done = refusedAt >= 0 ? refusedAt : int(order.size());
        EXPECT_EQ(values.removed, order.mid(0, done));
        // The chat folder goes first of all; the backup work folder only at the very end.
        EXPECT_FALSE(QFileInfo::exists(dir.path("data/mls-s1")));
        // The work folder still standing after a refusal shows that the later steps did not run.
        EXPECT_EQ(QFileInfo::exists(dir.path("data/backup_work-s1")), refusedAt >= 0);
    }
}

// A file that cannot be removed is treated differently from a secret that cannot: the wipe carries
// on past it and finishes without an exception. The names beside the slot check that the match is
// exact.
TEST(DeviceAccountHostWipe, FilesThatCannotGoDoNotStopTheWipeAndNothingBesideTheSlotGoes) {
    kit::TempDir dir;
    kit::FakeSecureValues values;
    DeviceAccountHost::Parts parts;
    parts.secure = &values;
    parts.store = FileLocalStore::create(dir.path("data"));
    parts.keys = [&](const QString& slot) {
        return std::make_shared<StoredDeviceKey>(SlotNames::deviceKey(slot), values);
    };
    DeviceAccountHost host(std::move(parts));
    EXPECT_EQ(host.chatDir("s1"), QDir::toNativeSeparators(dir.path("data") + "/mls-s1"));
    dir.write("data/mls-s1/mls_state.bin", "s");
    // `mls-s10` begins with `mls-s1`, so a wipe that matched by prefix would take the data of
    // another slot.
    dir.write("data/mls-s10/mls_state.bin", "other slot");
    dir.write("data/mls/mls_state.bin", "slot zero");
    // A folder where the push check file should be: its removal fails.
    dir.write("data/push_check-s1.json/inside", "x");
    dir.write("data/backup_work-s1/part", "p");
    values.seed(SlotNames::backupState("s1"), "x");
    kit::await(host.wipe("s1"));
    EXPECT_FALSE(QFileInfo::exists(dir.path("data/mls-s1")));
    EXPECT_FALSE(QFileInfo::exists(dir.path("data/backup_work-s1")));
    // The backup state is the last secret in the order, so its absence shows that the wipe went on
    // after the push check path.
    EXPECT_FALSE(values.dump().contains(SlotNames::backupState("s1")));
    EXPECT_TRUE(QFileInfo::exists(dir.path("data/mls-s10/mls_state.bin")));
    EXPECT_TRUE(QFileInfo::exists(dir.path("data/mls/mls_state.bin")));
}

namespace {

// Adds the linking page to the two-slot helpers. A test starts the flow, moves the clock or closes
// the page, and only then awaits the task.
class AddingAccounts : public AccountChanges {
protected:
    // Null when no add page is open, since `qobject_cast` passes a null pointer through.
    AddAccountPage* page() { return qobject_cast<AddAccountPage*>(state->addAccountPage()); }
    // Starts the add flow; the page is shown once this returns.
    QCoro::Task<void> beginAdd() {
        // A QCoro task starts running when it is called, and `settle` takes it as far as the page.
        // The unfinished task is handed back, because its end depends on what the test does next.
        auto adding = state->addAccount();
        settle();
        return adding;
    }
};

} // namespace

// Three slots are the limit. The request ends without a page and without touching the list.
TEST_F(AddingAccounts, WithThreeSlotsInUseNothingHappens) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"},{"slot":"s1","account_id":"b"},)"
               R"({"slot":"s2","account_id":"c"}],"active":"0"})");
    // Two of the three slots have no session, and they still count towards the limit.
    storeSession("0", "a");
    startAndSettle();
    run(state->addAccount());
    EXPECT_EQ(state->addAccountPage(), nullptr);
    EXPECT_EQ(slotIds().size(), 3);
}

TEST_F(AddingAccounts, ALinkedNewAccountJoinsTheListAndTheWindowSwitchesToIt) {
    startWithTwo("0");
    // Takes "s1" off the list again after the first start, so it is the free slot on the second
    // one. What the flow stores there must be the new account, which the last check confirms.
    secure.seed(PhoneAccounts::kStoreKey,
                R"({"accounts":[{"slot":"0","account_id":"a","label":"Alice"}],"active":"0"})");
    state.reset();
    startAndSettle();
    api->enrolAs = "acc-carol";
    api->polls = {QString("enrol")};
    auto adding = beginAdd();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->closeTooltip(), "Cancel");
    ASSERT_NE(page()->linkScreen(), nullptr);
    clock.advance(std::chrono::seconds(2));
    kit::await(std::move(adding));
    settle();
    EXPECT_EQ(state->addAccountPage(), nullptr);
    EXPECT_EQ(slotIds(), (QStringList{"0", "s1"}));
    EXPECT_EQ(state->slot(), "s1");
    // The new slot has no label, so the message falls back to its place in the list, the second.
    EXPECT_EQ(state->snack(), "You are now in Account 2");
    EXPECT_TRUE(secure.dump().value(SlotNames::session("s1")).contains("acc-carol"));
}

// The account is known only after the enrolment, when a session for it already exists in "s1". The
// flow must take that session and its key away again and leave the original sign-in in slot "0"
// untouched.
TEST_F(AddingAccounts, AnAccountAlreadyHereIsSignedOutAgainAndItsNewSlotWiped) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"acc-alice"}],"active":"0"})");
    storeSession("0", "acc-alice");
    startAndSettle();
    api->enrolAs = "acc-alice";
    api->polls = {QString("enrol")};
    auto adding = beginAdd();
    clock.advance(std::chrono::seconds(2));
    kit::await(std::move(adding));
    settle();
    EXPECT_EQ(state->snack(),
              "This account is already on this phone. Switch to it under Accounts instead.");
    EXPECT_EQ(slotIds(), QStringList{"0"});
    EXPECT_EQ(state->slot(), "0");
    const auto values = secure.dump();
    EXPECT_FALSE(values.contains(SlotNames::session("s1")));
    EXPECT_FALSE(values.contains(SlotNames::deviceKey("s1")));
    EXPECT_TRUE(values.contains(SlotNames::session("0")));
}

// Here slot "0" is the free one, and it may hold the kept data of an account that signed out
// earlier. Cancelling must therefore not wipe it, unlike a newly used slot such as "s1".
TEST_F(AddingAccounts, CancellingInAFreeSlotZeroKeepsItsData) {
    storeSlots(R"({"accounts":[{"slot":"s1","account_id":"b"}],"active":"s1"})");
    storeSession("s1", "b");
    storeSlotData("0");
    startAndSettle();
    auto adding = beginAdd();
    ASSERT_NE(page(), nullptr);
    page()->close();
    settle();
    // The disposed linker's loop ends at its next check.
    clock.advance(std::chrono::seconds(2));
    kit::await(std::move(adding));
    settle();
    EXPECT_EQ(slotIds(), QStringList{"s1"});
    EXPECT_TRUE(exists("mls/mls_state.bin"));
    EXPECT_TRUE(secure.dump().contains(SlotNames::vaultKey("0")));
    EXPECT_EQ(state->snack(), "");
}

// The phone approves while the user closes the page: the late enrolment must leave no session,
// no key and no slot behind.
TEST_F(AddingAccounts, AnApprovalInTheSameTickAsCloseIsSignedOutAndWiped) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    startAndSettle();
    api->enrolAs = "acc-late";
    api->polls = {QString("enrol")};
    auto adding = beginAdd();
    ASSERT_NE(page(), nullptr);
    // Closes the page from inside the poll that brings the approval, which places the close and
    // the enrolment in the same tick. The guard covers a poll that comes after the page has gone.
    api->onPoll = [this] {
        if (page())
            page()->close();
    };
    clock.advance(std::chrono::seconds(2));
    kit::await(std::move(adding));
    settle();
    EXPECT_TRUE(api->calls.contains("enrol acc-late"));
    // The enrolment did reach the server, so forgetting it locally is not enough: the new session
    // must be logged out there too.
    EXPECT_TRUE(api->calls.contains("logout at-acc-late"));
    EXPECT_EQ(slotIds(), QStringList{"0"});
    EXPECT_EQ(state->slot(), "0");
    const auto values = secure.dump();
    EXPECT_FALSE(values.contains(SlotNames::session("s1")));
    EXPECT_FALSE(values.contains(SlotNames::deviceKey("s1")));
}

// Slot "0" keeps its values at the top level of the settings file, other slots under `accounts`.
// Signing out "s1" removes its entry, leaving an empty `accounts` object, and the equally named
// top-level value stays.
TEST_F(AccountChanges, SigningOutAnotherSlotDropsItsSettingsValuesFromTheFile) {
    dir.write(
        "data/settings.json",
        R"({"reels_profile":"zero","accounts":{"s1":{"reels_shown_up_to":4,"reels_profile":"p"}}})");
    startWithTwo("0");
    EXPECT_EQ(state->settings().currentSlot(), "0");
    run(state->signOutSlot("s1"));
    const QByteArray file = dir.read("data/settings.json");
    EXPECT_TRUE(file.contains(R"("accounts":{})")) << file.toStdString();
    EXPECT_TRUE(file.contains(R"("reels_profile":"zero")")) << file.toStdString();
}

// A value of the wrong type and a file that is not valid JSON both count as lock off, and neither
// may keep the app from starting.
TEST_F(AccountChanges, SettingsWithTheLockOnAskForTheLockAtStart) {
    struct Row {
        const char* file;
        bool locked;
    } rows[] = {{R"({"app_lock":true})", true}, {R"({"app_lock":"yes"})", false}, {"{", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        state.reset();
        dir.write("data/settings.json", row.file);
        startAndSettle();
        EXPECT_EQ(state->locked(), row.locked);
    }
}

namespace {

using ScriptedAuth = kit::ScriptedDeviceAuth;

} // namespace

// Deleting from the account page of the running root while the lock is on: a refused owner check
// sends nothing and keeps the slot; an accepted one deletes the account, wipes the slot and
// leaves the navigator at its first route.
TEST_F(AccountChanges, DeletingFromTheAccountPageWithTheLockOnAsksTheOwnerOnceAndWipesTheSlot) {
    auto auth = std::make_shared<ScriptedAuth>();
    deviceAuth = auth;
    api->meRecord = Json{{"account_id", "a"}, {"device_kind", "phone"}};
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    storeSlotData("0");
    startAndSettle();
    ASSERT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    // The lock is turned on while the app runs, so the device check asked for below comes from the
    // deletion and not from the start.
    run(state->settings().update([](AppSettings& s) { s.appLock = true; }));
    ASSERT_EQ(auth->asked, 0) << "turning the lock on asks nothing yet";
    auto* home = qobject_cast<HomeShellState*>(state->home());
    ASSERT_NE(home, nullptr);
    // The refusal comes first because the accepted round removes the slot, after which there is no
    // account page to open.
    for (const bool owner : {false, true}) {
        SCOPED_TRACE(owner);
        auth->answer = owner;
        auth->asked = 0;
        auth->reasons.clear();
        auto opening = home->settingsWiring()->open(QStringLiteral("account"));
        settle();
        auto* page = qobject_cast<AccountPageModel*>(state->navigator()->top());
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->state(), "loaded");
        // The flow stops at its question, so the task is kept here. It can finish only after
        // `answerDelete`, which is why `run` comes after the answer.
        auto flow = page->deleteFlow();
        settle();
        ASSERT_TRUE(page->deleteAsked());
        page->answerDelete(true);
        run(std::move(flow));
        EXPECT_EQ(auth->asked, 1);
        EXPECT_EQ(auth->reasons, QStringList{englishShellTexts().deleteAccountReason()});
        // `api->calls` is not cleared between rounds: zero after the refusal and one after the
        // consent together mean that a single request was sent.
        EXPECT_EQ(api->calls.count("delete at-a"), owner ? 1 : 0);
        if (!owner) {
            EXPECT_EQ(slotIds(), QStringList{"0"});
            EXPECT_TRUE(exists("mls"));
            // No window is mounted in this test, so it reports the page's departure itself with
            // `removed` after `pop`. The second round then opens a fresh page.
            state->navigator()->pop(page);
            state->navigator()->removed(page);
            settle();
        }
    }
    EXPECT_TRUE(slotIds().isEmpty());
    EXPECT_EQ(state->phase(), QuillmoorAppState::Phase::onboarding);
    EXPECT_FALSE(exists("mls"));
    EXPECT_FALSE(secure.dump().contains(SlotNames::session("0")));
    EXPECT_EQ(state->navigator()->depth(), 0);
}

// With the lock on in the file and an instant restore, the signed-in window is covered from the
// first frame on, and only a successful device authentication uncovers it.
TEST_F(AccountChanges, TheLockCoversTheSignedInWindowUntilTheDeviceAuthenticates) {
    // Written before `make`, so the lock setting is there when the app first reads its settings.
    dir.write("data/settings.json", R"({"app_lock":true})");
    auto auth = std::make_shared<ScriptedAuth>();
    auth->answer = false;
    deviceAuth = auth;
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    make();
    state->start();
    settle();
    ASSERT_EQ(state->phase(), QuillmoorAppState::Phase::signedIn);
    EXPECT_TRUE(state->gateLocked());
    // A call lifts the cover without unlocking: as soon as it ends, the window is covered again,
    // as the refused unlock below still finds it.
    chatInCall = true;
    EXPECT_FALSE(state->gateLocked()) << "a one-to-one call is never covered";
    chatInCall = false;
    state->unlock();
    settle();
    EXPECT_EQ(auth->asked, 1);
    EXPECT_TRUE(state->gateLocked());
    auth->answer = true;
    state->unlock();
    settle();
    EXPECT_FALSE(state->gateLocked());
    EXPECT_FALSE(state->locked());
}

TEST(UnavailableDeviceAuth, RefusesEveryAttempt) {
    UnavailableDeviceAuth auth;
    EXPECT_FALSE(kit::await(auth.authenticate(QStringLiteral("Unlock Varnok"))));
    EXPECT_FALSE(kit::await(auth.available()));
}

namespace {

// Names the chat tab in the home shell, "tab 0" for slot "0". Without a home shell or a tab it
// gives an empty string, so callers need no null checks.
QString shownTab(QuillmoorAppState& state) {
    auto* home = qobject_cast<HomeShellState*>(state.home());
    if (!home || !home->chatTab())
        return {};
    return home->chatTab()->objectName();
}

} // namespace

// A tab belongs to one running chat, so it has to go when that chat stops, on a switch as well as
// on a sign-out. After "s1" signs out, slot "0" shows a tab again although its earlier one is
// gone.
TEST_F(AccountChanges, TheChatsTabFollowsTheRunningChatAndNoOldTabOutlivesASwitchOrSignOut) {
    chatTabs = true;
    startWithTwo("0");
    EXPECT_EQ(shownTab(*state), "tab 0");

    run(state->switchTo("s1"));
    EXPECT_EQ(shownTab(*state), "tab s1");
    EXPECT_TRUE(log.contains("tab gone 0")) << log.join(", ").toStdString();
    EXPECT_FALSE(log.contains("tab gone s1"));

    run(state->signOut());
    EXPECT_TRUE(log.contains("tab gone s1")) << log.join(", ").toStdString();
    EXPECT_EQ(shownTab(*state), "tab 0");
}

// Covers both ways of having no tab, none offered and an empty one. The chat still starts and the
// home stays usable.
TEST_F(AccountChanges, WithoutATabForTheChatTheHomeKeepsItsStandIn) {
    for (const bool givesTabs : {false, true}) {
        SCOPED_TRACE(givesTabs);
        chatTabs = givesTabs;
        emptyChatTabs = true;
        startWithTwo("0");
        EXPECT_TRUE(log.contains("start 0"));
        EXPECT_EQ(shownTab(*state), "");
        state.reset();
        log.clear();
    }
}

// The backup service lives as long as the chat of its slot, and the scope must hand out the same
// service as the state. After the switch it is therefore read anew and not through `first`.
TEST_F(AccountChanges, TheRunningSlotsBackupStartsWithItsChatAndGoesWithIt) {
    startWithTwo("0");
    BackupService* first = state->backup();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->slot(), "0");
    EXPECT_EQ(first->workFolder(), joinPath(dir.path("data"), SlotNames::backupWork("0")));
    EXPECT_EQ(first->client()->baseAddress(), noServer("media"));
    EXPECT_EQ(state->scope()->backup(), first);
    EXPECT_EQ(first->dueChecks(), 1) << "a restored slot backs up when due, no page is offered";
    EXPECT_EQ(state->navigator()->depth(), 0);
    // Being minimized asks for nothing; the return to a visible window adds the one check, from 1
    // to 2.
    lifecycle->setWindowVisibility(QWindow::Minimized);
    lifecycle->setWindowVisibility(QWindow::Windowed);
    settle();
    EXPECT_EQ(first->dueChecks(), 2) << "showing the window again asks once more";

    run(state->switchTo("s1"));
    ASSERT_NE(state->backup(), nullptr);
    EXPECT_EQ(state->backup()->slot(), "s1");
    EXPECT_EQ(state->scope()->backup(), state->backup());

    // Without a running chat there is no backup service.
    chatStarts = false;
    run(state->signOut());
    EXPECT_EQ(state->slot(), "0");
    EXPECT_EQ(state->backup(), nullptr);
    EXPECT_EQ(state->scope()->backup(), nullptr);
}
