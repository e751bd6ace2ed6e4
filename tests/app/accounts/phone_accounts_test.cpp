/*
 * Checks how PhoneAccounts loads, edits and saves its list of account slots, and tests maskPhone
 * and AccountSlot::fromJson on their own. The fixture puts the object under test over a fake value
 * store and a manual clock, so a test can seed stored text, make the next read or write fail, and
 * compare the saved JSON byte for byte. Loading goes through a helper whose fallback coroutine
 * counts its calls and returns a chosen account id. Most tests load first, then change the list
 * and look at memory, at the store, or at the number of writes and change notices.
 */
#include "accounts/phone_accounts.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using kit::FakeSecureValues;

namespace {

const QString kKey = PhoneAccounts::kStoreKey;

// The extra text is spliced in unescaped just before the closing brace, so it has to bring its own
// leading comma, as in `,"label":5`.
QString entry(const char* slot, const char* account, const char* extra = "") {
    return QStringLiteral(R"({"slot":"%1","account_id":"%2"%3})").arg(slot, account, extra);
}

// The active value is raw JSON: a slot id is passed with its quotes, as "\"s1\"", and no active
// slot as "null".
QString stored(const QStringList& entries, const char* active) {
    return QStringLiteral(R"({"accounts":[%1],"active":%2})").arg(entries.join(','), active);
}

class PhoneAccountsTest : public ::testing::Test {
protected:
    FakeSecureValues store;
    kit::ManualClock clock;
    // Declared after the store and the clock because members are built in declaration order and
    // this one is given both.
    PhoneAccounts accounts{store, clock};
    int legacyCalls = 0;
    std::optional<QString> legacyAccount;

    // The fallback reads the fixture through its closure, which lives until the end of this full
    // expression; waiting inside the same expression lets the load finish before the closure goes
    // away.
    void load() {
        kit::await(accounts.load([this]() -> QCoro::Task<std::optional<QString>> {
            ++legacyCalls;
            co_return legacyAccount;
        }));
    }
    QStringList ids() const {
        QStringList out;
        for (const auto& s : accounts.all())
            out << s.slot;
        return out;
    }
    // Counts from the call log, so a test that has already saved something must compare with an
    // earlier count instead of with zero.
    int writes() const {
        return int(std::count_if(store.calls().begin(), store.calls().end(),
                                 [](auto& c) { return c.op == FakeSecureValues::Op::Write; }));
    }
};

} // namespace

TEST_F(PhoneAccountsTest, LoadKeepsValidEntriesAndFallsBackOnlyWhenUnreadable) {
    // An empty text means the key is absent. The rows separate a bad entry, which is dropped
    // alone, from an unreadable list, which is dropped whole in favour of the legacy account: an
    // empty account id costs one slot, while a numeric label discards everything. A readable list
    // without accounts stays empty and asks nobody.
    struct Row {
        const char* what;
        std::optional<QString> text;
        QStringList slotIds;
        std::optional<QString> active;
        bool legacyAsked;
    } rows[] = {
        {"four valid slots keep the first three",
         stored({entry("0", "a"), entry("s1", "b"), entry("s2", "c"), entry("s3", "d")}, "\"s1\""),
         {"0", "s1", "s2"},
         "s1",
         false},
        {"a repeated slot id keeps the first",
         stored({entry("s1", "a"), entry("s1", "b")}, "null"),
         {"s1"},
         "s1",
         false},
        {"an empty account id is skipped",
         stored({entry("0", ""), entry("s1", "b")}, "\"0\""),
         {"s1"},
         "s1",
         false},
        {"an active naming no slot makes the first active",
         stored({entry("0", "a"), entry("s1", "b")}, "\"s2\""),
         {"0", "s1"},
         "0",
         false},
        {"no accounts member is an empty list",
         QStringLiteral(R"({"active":null})"),
         {},
         std::nullopt,
         false},
        {"a label of another type makes the list unreadable",
         stored({entry("0", "a", R"(,"label":5)")}, "\"0\""),
         {"0"},
         "0",
         true},
        {"not JSON", QStringLiteral("{"), {"0"}, "0", true},
        {"accounts not an array", QStringLiteral(R"({"accounts":{}})"), {"0"}, "0", true},
        {"nothing stored", std::nullopt, {"0"}, "0", true},
    };
    // The same object is loaded again for each row, so a load must replace the list: the second
    // row expects s1 alone although the first row left three slots in memory.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        store.clearCalls();
        if (row.text)
            store.seed(kKey, *row.text);
        else
            kit::await(store.remove(kKey));
        legacyCalls = 0;
        // Offered in every row, so a fallback taken by mistake would show up as slot "0" as well
        // as in the call count.
        legacyAccount = "legacy-account";
        load();
        EXPECT_EQ(ids(), row.slotIds);
        EXPECT_EQ(accounts.active(), row.active);
        EXPECT_EQ(legacyCalls > 0, row.legacyAsked);
    }
}

TEST_F(PhoneAccountsTest, LegacySessionBecomesSlotZeroAndIsSavedAtOnce) {
    legacyAccount = "acc-1";
    load();
    ASSERT_EQ(accounts.all().size(), 1);
    const AccountSlot s = accounts.all().first();
    EXPECT_EQ(s.slot, "0");
    EXPECT_EQ(s.accountId, "acc-1");
    EXPECT_EQ(s.label, "");
    EXPECT_EQ(s.phone, std::nullopt);
    // The absent phone leaves no "phone" key at all, while the empty label is still written out.
    EXPECT_EQ(
        store.dump().value(kKey),
        R"({"accounts":[{"slot":"0","account_id":"acc-1","label":"","added_at":"2026-01-01T00:00:00.000Z"}],"active":"0"})");
}

TEST_F(PhoneAccountsTest, ReadFailureCountsAsNothingStored) {
    store.seed(kKey, stored({entry("s1", "b")}, "\"s1\""));
    store.failNext(FakeSecureValues::Op::Read);
    legacyAccount.reset();
    load();
    EXPECT_TRUE(accounts.all().isEmpty());
    EXPECT_EQ(legacyCalls, 1);
    // The seeded text is still in the store after the failed read, so a write here would replace
    // accounts that could be read next time.
    EXPECT_EQ(writes(), 0);
}

TEST_F(PhoneAccountsTest, StoredFormKeepsKeyOrderPhoneAndUtcTime) {
    load();
    // 1767225600123456 microseconds are 2026-01-01T00:00:00 UTC plus 123456 µs. The time goes in
    // with its UTC flag false and must still be saved in UTC with a Z, here with six decimals
    // where a whole second gets three.
    kit::await(accounts.put({"s1", "acc", "Ann", "+46701234567", Time{1767225600123456LL, false}}));
    EXPECT_EQ(
        store.dump().value(kKey),
        R"({"accounts":[{"slot":"s1","account_id":"acc","label":"Ann","phone":"+46701234567","added_at":"2026-01-01T00:00:00.123456Z"}],"active":"s1"})");
    // Read back as written.
    PhoneAccounts again(store, clock);
    // No fallback is given, so the list has to come from the stored text alone.
    kit::await(again.load({}));
    ASSERT_EQ(again.all().size(), 1);
    EXPECT_EQ(again.all().first().phone, "+46701234567");
    EXPECT_TRUE(sameInstant(again.all().first().addedAt, Time{1767225600123456LL, true}));
}

TEST_F(PhoneAccountsTest, FreeSlotFillsGapsAndStopsAtThree) {
    struct Row {
        QStringList used;
        std::optional<QString> free;
    } rows[] = {
        {{}, "0"},
        {{"s1", "s2"}, "0"},
        {{"0", "s2"}, "s1"},
        {{"0", "s1"}, "s2"},
        {{"0", "s1", "s2"}, std::nullopt},
    };
    for (const auto& row : rows) {
        // Never loaded, so each row starts from an empty list even though earlier rows have saved
        // theirs to the shared store.
        PhoneAccounts fresh(store, clock);
        for (const auto& id : row.used)
            kit::await(fresh.put({id, "acc-" + id, {}, std::nullopt, clock.now()}));
        EXPECT_EQ(fresh.freeSlot(), row.free) << row.used.join(',').toStdString();
    }
}

TEST_F(PhoneAccountsTest, RemovingTheActiveSlotActivatesTheFirstLeft) {
    load();
    kit::await(accounts.put({"0", "a", {}, std::nullopt, clock.now()}));
    kit::await(accounts.put({"s1", "b", {}, std::nullopt, clock.now()}));
    // The count is set so that the check after the removal shows it is forgotten together with its
    // slot.
    accounts.setUnread("0", 3);
    kit::await(accounts.remove("0"));
    EXPECT_EQ(accounts.active(), "s1");
    EXPECT_EQ(accounts.unread("0"), 0);
    kit::await(accounts.remove("s1"));
    EXPECT_EQ(accounts.active(), std::nullopt);
    EXPECT_EQ(store.dump().value(kKey), R"({"accounts":[],"active":null})");
}

TEST_F(PhoneAccountsTest, RenameWritesOnlyARealChange) {
    load();
    kit::await(accounts.put({"0", "a", "Ann", std::nullopt, clock.now()}));
    // The put above has already written once, so the checks below use the difference.
    const int before = writes();
    int notices = 0;
    QObject::connect(&accounts, &PhoneAccounts::changed, [&] { ++notices; });
    // An empty name, the present name and an unknown slot must each pass without a write or a
    // notice.
    kit::await(accounts.rename("0", ""));
    kit::await(accounts.rename("0", "Ann"));
    kit::await(accounts.rename("s2", "Bob"));
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(notices, 0);
    kit::await(accounts.rename("0", "Anna"));
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(accounts.slot("0")->label, "Anna");
}

TEST_F(PhoneAccountsTest, ActivateDropsUnreadAndIgnoresUnknownSlots) {
    load();
    kit::await(accounts.put({"0", "a", {}, std::nullopt, clock.now()}));
    kit::await(accounts.put({"s1", "b", {}, std::nullopt, clock.now()}));
    accounts.setUnread("s1", 4);
    EXPECT_EQ(accounts.unread("s1"), 4);
    // An unknown slot is ignored without an error, and slot "0", active since it was put first,
    // stays active.
    kit::await(accounts.activate("s2"));
    EXPECT_EQ(accounts.active(), "0");
    kit::await(accounts.activate("s1"));
    EXPECT_EQ(accounts.active(), "s1");
    EXPECT_EQ(accounts.unread("s1"), 0);
}

TEST_F(PhoneAccountsTest, SaveFailureReachesTheCallerAndKeepsTheChangeInMemory) {
    load();
    // The change is made in memory before the save, so the caller gets the exception while the
    // slot stays usable for this run.
    store.failNext(FakeSecureValues::Op::Write);
    EXPECT_THROW(kit::await(accounts.put({"0", "a", {}, std::nullopt, clock.now()})),
                 SecureValuesError);
    EXPECT_TRUE(accounts.slot("0").has_value());
}

TEST_F(PhoneAccountsTest, SetUnreadNotifiesOnlyOnChange) {
    int notices = 0;
    QObject::connect(&accounts, &PhoneAccounts::changed, [&] { ++notices; });
    accounts.setUnread("0", 0);
    accounts.setUnread("0", 0);
    accounts.setUnread("0", 2);
    // Two of the three calls notify: the first 0 counts as a change because the slot had no count
    // yet, the repeated 0 is silent, and the step to 2 notifies again. Counts are never saved.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(writes(), 0);
}

TEST_F(PhoneAccountsTest, HasPhoneIgnoresCaseAndBlanks) {
    load();
    // The phone field can hold an e-mail address too. Matching trims blanks and ignores case, and
    // a blank query matches nothing.
    kit::await(accounts.put({"0", "a", {}, "Ann@Example.org", clock.now()}));
    EXPECT_TRUE(accounts.hasPhone("  ann@example.ORG "));
    EXPECT_FALSE(accounts.hasPhone("   "));
    EXPECT_FALSE(accounts.hasPhone("bob@example.org"));
}

TEST(MaskPhone, HidesAllButTheCodeAndTheLastDigits) {
    // A number keeps its country code, the next two digits and the last two: +971501234567 splits
    // into 971, 50 and 67 around the dots. With only 5012 after the code, all four are hidden.
    // Separators in the input are dropped. An address keeps its first letter and its domain, and
    // text that is neither comes back unchanged.
    struct Row {
        QString in, out;
    } rows[] = {
        {"+971501234567", "+971 50 ••• •• 67"},
        {"+9715012", "+971 ••••"},
        {"+46 70-123 45 67", "+46 70 ••• •• 67"},
        {"+1", "+1 "},
        {"+0", "+0 "},
        {"+00123456789", "+00 12 ••• •• 89"},
        {"ann@example.org", "a•••@example.org"},
        {"@example.org", "@example.org"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(maskPhone(row.in), row.out) << row.in.toStdString();
}

TEST(AccountSlotJson, RefusesMissingIdsAndWrongTypes) {
    // An unlikely time, so the last check can tell that an unreadable added_at falls back to the
    // value passed in. Missing or empty ids give no slot, a phone of the wrong type throws, and a
    // null label reads as empty.
    const Time now{5, true};
    EXPECT_FALSE(AccountSlot::fromJson(Json::array(), now));
    EXPECT_FALSE(AccountSlot::fromJson(Json::parse(R"({"slot":"0"})"), now));
    EXPECT_FALSE(AccountSlot::fromJson(Json::parse(R"({"slot":"","account_id":"a"})"), now));
    EXPECT_THROW(
        AccountSlot::fromJson(Json::parse(R"({"slot":"0","account_id":"a","phone":1})"), now),
        std::invalid_argument);
    const auto lenient = AccountSlot::fromJson(
        Json::parse(R"({"slot":"0","account_id":"a","label":null,"added_at":"soon"})"), now);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->label, "");
    EXPECT_EQ(lenient->addedAt, now);
}
