/*
 * Drives ContactSync with a fake address book, a scripted discover call and a clock the test
 * moves. A run reads the book, sends its numbers in batches, and hands the matches to the target's
 * apply, which the fixture records. The tests tell a real run from a skipped one by its result,
 * the count of book reads and the recorded requests. Most state is set on the fixture before
 * run(), since the discover call looks at the fixture's fields when it is called.
 */
#include "api/api_error.h"
#include "contacts/contact_sync.h"
#include "kit/await.h"
#include "kit/fake_address_book.h"
#include "kit/manual_clock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using std::chrono::hours;
using std::chrono::seconds;

namespace {

using kit::spin;

// The discover call as a script: records each request and answers with the accounts whose
// numbers it holds; can hold its answer on the manual clock or fail.
class SyncFixture : public testing::Test {
protected:
    kit::ManualClock clock;
    std::shared_ptr<kit::FakeAddressBook> book = std::make_shared<kit::FakeAddressBook>();
    QHash<QString, QString> owners; // number -> account
    QList<QStringList> requests;
    QStringList regions;
    bool holdAnswers = false;
    bool fail = false;
    AddressBookMatches applied;
    int applies = 0;
    // Unlike any match count the tests expect from a run, so a result of 7 can come only from
    // target.count, that is from a skipped sync.
    int engineCount = 7;

    // The callbacks capture the fixture itself, so fields such as owners, fail and holdAnswers can
    // still be changed after the sync is made.
    std::shared_ptr<ContactSync> make() {
        ContactSync::Target target;
        target.apply = [this](AddressBookMatches m) -> QCoro::Task<void> {
            ++applies;
            applied = std::move(m);
            co_return;
        };
        target.count = [this] { return engineCount; };
        auto discover = [this](QString region,
                               QStringList numbers) -> QCoro::Task<QList<DiscoveredContact>> {
            // Recorded before the hold and the failure, so held and failed requests are counted
            // too.
            requests.append(numbers);
            regions.append(region);
            if (holdAnswers) {
                // The answer waits until the test advances the clock by a second, which keeps a
                // run in flight for as long as the test needs.
                auto sleeping = clock.sleep(seconds(1));
                co_await std::move(sleeping);
            }
            if (fail)
                throw ApiError::network();
            // Groups the numbers by account. The hash has no order of its own, so a separate list
            // keeps the order of first sight: +1001 and +1002 of bob, then +1003 of dan, give bob
            // with two numbers and then dan with one.
            QHash<QString, QStringList> byAccount;
            QStringList order;
            for (const QString& n : numbers) {
                if (!owners.contains(n))
                    continue;
                const QString a = owners.value(n);
                if (!byAccount.contains(a))
                    order.append(a);
                byAccount[a].append(n);
            }
            QList<DiscoveredContact> out;
            for (const QString& a : order)
                out.append(DiscoveredContact{a, byAccount.value(a), std::nullopt});
            co_return out;
        };
        return std::make_shared<ContactSync>(target, book, discover, QStringLiteral("US"), clock);
    }
    int run(ContactSync& s, bool force = false) { return kit::await(s.sync(force)); }
};

TEST_F(SyncFixture, NumbersGoInBatchesOfAThousandWithTheRegion) {
    book->isGranted = true;
    for (int i = 0; i < 2500; ++i)
        book->entries.append({QStringLiteral("P%1").arg(i), {QStringLiteral("+1555%1").arg(i)}});
    // The only owned number is the last of the 2500, so it travels in the third batch of 500. A
    // result of 1 shows that the short last batch is sent and its answer counted.
    owners.insert(QStringLiteral("+15552499"), QStringLiteral("zed"));
    auto s = make();
    EXPECT_EQ(run(*s), 1);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].size(), 1000);
    EXPECT_EQ(requests[1].size(), 1000);
    EXPECT_EQ(requests[2].size(), 500);
    EXPECT_EQ(requests[0].first(), QStringLiteral("+15550")) << "in the book's order";
    EXPECT_EQ(regions, (QStringList{"US", "US", "US"}));
}

TEST_F(SyncFixture, MatchesCarryTheFirstHolderAndNamelessOnesTheirNumber) {
    book->isGranted = true;
    book->entries = {
        {QStringLiteral("Bobby"), {QStringLiteral("+1001"), QStringLiteral("+1002")}},
        {QStringLiteral("Robert"), {QStringLiteral("+1001")}}, // shares Bobby's number
        {QString(), {QStringLiteral("+1003")}},                // no name
    };
    owners = {{QStringLiteral("+1001"), QStringLiteral("bob")},
              {QStringLiteral("+1002"), QStringLiteral("bob")},
              {QStringLiteral("+1003"), QStringLiteral("dan")}};
    auto s = make();
    EXPECT_EQ(run(*s), 2);
    EXPECT_EQ(requests.first(), (QStringList{"+1001", "+1002", "+1003"})) << "each number once";
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[0].first, QStringLiteral("bob"));
    EXPECT_EQ(applied[0].second.name, QStringLiteral("Bobby"));
    EXPECT_EQ(applied[0].second.number, QStringLiteral("+1001"));
    EXPECT_EQ(applied[1].second.name, QStringLiteral("+1003"));
}

TEST_F(SyncFixture, TheLastRecordForAnAccountWins) {
    book->isGranted = true;
    // The numbers run from +20 to +21000. With batches of 1000 the first is in batch one and the
    // last is alone in batch two, so amy comes back in two answers. One match is left, named after
    // the later entry.
    for (int i = 0; i < 1001; ++i)
        book->entries.append({QStringLiteral("N%1").arg(i), {QStringLiteral("+2%1").arg(i)}});
    owners = {{QStringLiteral("+20"), QStringLiteral("amy")},
              {QStringLiteral("+21000"), QStringLiteral("amy")}};
    auto s = make();
    EXPECT_EQ(run(*s), 1);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].second.name, QStringLiteral("N1000"));
}

TEST_F(SyncFixture, WithinSixHoursANormalSyncAnswersTheEnginesCountUnlessForced) {
    book->isGranted = true;
    book->entries = {{QStringLiteral("A"), {QStringLiteral("+1")}}};
    auto s = make();
    run(*s);
    EXPECT_EQ(book->reads, 1);
    // Nobody owns +1, so a real run would give 0; the 7 below is the engine's count.
    clock.advance(hours(5));
    EXPECT_EQ(run(*s), 7);
    EXPECT_EQ(book->reads, 1) << "the book is not read again";
    run(*s, true);
    EXPECT_EQ(book->reads, 2);
    // The forced run at five hours restarted the wait. This puts the clock exactly six hours after
    // it, and the sync runs, so the limit itself is already outside the quiet time.
    clock.advance(hours(6));
    run(*s);
    EXPECT_EQ(book->reads, 3);
}

// A clock the test sets, also backwards.
class SetClock final : public Clock {
public:
    Time at = kit::ManualClock::kStart;
    Time now() const override { return at; }
};

TEST_F(SyncFixture, AClockSetBackDoesNotHoldTheSyncOff) {
    book->isGranted = true;
    SetClock wall;
    ContactSync::Target target;
    // 99 marks a skip, as the discover call below finds nobody and a real run gives 0.
    target.count = [] { return 99; };
    auto s = std::make_shared<ContactSync>(
        target, book,
        [](QString, QStringList) -> QCoro::Task<QList<DiscoveredContact>> { co_return {}; },
        QStringLiteral("US"), wall);
    run(*s);
    // The last sync now lies an hour in the future. The elapsed time of minus one hour is below
    // six hours, yet it must not count as recent.
    wall.at.micros -= std::chrono::microseconds(hours(1)).count();
    EXPECT_EQ(run(*s), 0) << "a sync, not the skip's count";
    EXPECT_EQ(book->reads, 2);
}

TEST_F(SyncFixture, ARefusedPermissionSendsNothing) {
    book->entries = {{QStringLiteral("A"), {QStringLiteral("+1")}}};
    auto s = make();
    EXPECT_EQ(run(*s), 0);
    EXPECT_TRUE(requests.isEmpty());
    book->grantsWhenAsked = false;
    EXPECT_FALSE(kit::await(s->allowAndSync()));
    // One ask in all: the plain sync before it returned 0 without sending anything, and
    // allowAndSync() is the call that prompts.
    EXPECT_EQ(book->asked, 1);
    EXPECT_TRUE(requests.isEmpty());
    book->grantsWhenAsked = true;
    // The result is 0 here as well, because nobody owns +1; the single request below is what shows
    // that the sync ran.
    EXPECT_EQ(kit::await(s->allowAndSync()), 0);
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(SyncFixture, AForcedCallDuringANormalRunSharesIt) {
    book->isGranted = true;
    book->entries = {{QStringLiteral("A"), {QStringLiteral("+1")}}};
    owners = {{QStringLiteral("+1"), QStringLiteral("amy")}};
    holdAnswers = true;
    auto s = make();
    std::optional<int> first, second;
    // The result is stored only once the awaited sync ends, so each optional shows whether its own
    // caller got an answer.
    const auto take = [](ContactSync& s, bool force,
                         std::optional<int>& into) -> QCoro::Task<void> {
        auto syncing = s.sync(force);
        into = co_await std::move(syncing);
    };
    auto a = take(*s, false, first);
    // The first run is still held in its discover call when the forced one joins. Both get its
    // result of 1 after the clock moves.
    auto b = take(*s, true, second);
    spin();
    EXPECT_EQ(requests.size(), 1);
    clock.advance(seconds(1));
    spin();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(requests.size(), 1) << "the forced call started nothing of its own";
}

TEST_F(SyncFixture, AFailedRequestAppliesNothingAndKeepsTheLastSyncTime) {
    book->isGranted = true;
    book->entries = {{QStringLiteral("A"), {QStringLiteral("+1")}}};
    auto s = make();
    run(*s);
    const int appliedOnce = applies;
    // Seven hours is past the quiet time, so the next run really reads the book and reaches the
    // failing request.
    clock.advance(hours(7));
    fail = true;
    const qsizetype asked = requests.size();
    const int readsBefore = book->reads;
    EXPECT_THROW(run(*s), ApiError);
    EXPECT_EQ(book->reads, readsBefore + 1);
    EXPECT_EQ(requests.size(), asked + 1);
    EXPECT_EQ(applies, appliedOnce);
    // The clock is not moved before the retry. Had the failed run stored its time, this one would
    // be skipped and applies would not grow.
    fail = false;
    run(*s);
    EXPECT_EQ(applies, appliedOnce + 1) << "the failed run left no skip behind";
}

TEST_F(SyncFixture, ASyncOutlivingItsLastOwnerEndsOnItsOwnObject) {
    book->isGranted = true;
    book->entries = {{QStringLiteral("A"), {QStringLiteral("+1")}}};
    holdAnswers = true;
    auto s = make();
    // The sync now has two owners, the local pointer and the shared one; both are dropped while
    // the answer is held.
    contactSync() = s;
    auto running = s->sync();
    std::weak_ptr<ContactSync> gone = s;
    s.reset();
    contactSync().reset();
    EXPECT_FALSE(gone.expired()) << "the run holds its sync";
    clock.advance(seconds(1));
    spin();
    EXPECT_EQ(kit::await(std::move(running)), 0);
    // Lets the finished run give up its own hold on the sync before the weak pointer is checked.
    spin();
    EXPECT_TRUE(gone.expired());
}

} // namespace
