/*
 * Drives the linked-device watch with a settable clock, a fake secure store and a device list that
 * each test edits. fresh() loads the list, compares the linked computers with the ids stored as
 * seen, saves the new set and returns those still to be reported. reportedComputers() is the
 * filter that takes out computers explained by an approval made here. check() shows the reported
 * ones in a dialog, one after another, and stays suspended until answer() is called. Approvals are
 * static state shared by all watches, so the fixture clears them around each test.
 */
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "settings/linked_device_watch.h"
#include "settings/secure_seen_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The linked flag is what makes a device count as a computer here. A missing creation time or
// platform is passed as std::nullopt, which is a separate case from an empty text.
AccountDevice computer(const char* id, std::optional<Time> created, const char* name = "",
                       std::optional<QString> platform = QStringLiteral("linux")) {
    AccountDevice d;
    d.id = QString::fromLatin1(id);
    d.name = QString::fromUtf8(name);
    d.createdAt = created;
    d.linked = true;
    d.platform = std::move(platform);
    return d;
}

// Leaves linked and createdAt at their defaults, so such a device is expected neither in a report
// nor in the seen set.
AccountDevice phone(const char* id, bool current) {
    AccountDevice d;
    d.id = QString::fromLatin1(id);
    d.current = current;
    return d;
}

using kit::spin;

// watch is declared last and so destroyed first, while the store it was given a pointer to and the
// members its loader reads still exist.
class Watch : public ::testing::Test {
protected:
    kit::ManualClock clock;
    kit::FakeSecureValues secure;
    QList<AccountDevice> devices;
    // Read on each load, so a test can switch between failing and working loads without building a
    // new watch.
    bool loadFails = false;
    std::unique_ptr<LinkedDeviceWatch> watch;

    void SetUp() override {
        // Approvals outlive a watch. One left from an earlier test would hide a computer that the
        // next test expects to be reported.
        LinkedDeviceWatch::forgetApprovals();
        // The loader looks at the members when it runs, so tests may fill devices after SetUp.
        // Because it is a coroutine, the throw reaches the watch through the awaited task and not
        // out of the call itself.
        watch = std::make_unique<LinkedDeviceWatch>(
            [this]() -> QCoro::Task<QList<AccountDevice>> {
                if (loadFails)
                    throw std::runtime_error("offline");
                // A copy: co_return of a member would move it away.
                QList<AccountDevice> copy = devices;
                co_return copy;
            },
            SecureSeenStore(QStringLiteral("s1"), &secure), QStringLiteral("s1"), clock);
    }
    void TearDown() override { LinkedDeviceWatch::forgetApprovals(); }

    QStringList idsOf(const QList<AccountDevice>& list) {
        QStringList out;
        for (const AccountDevice& d : list)
            out << d.id;
        return out;
    }
    // Gives the raw stored text for slot "s1", so that the tests pin the exact format and order
    // and not just the decoded ids.
    QString stored() { return secure.dump().value("varnok.linked_seen.v1.s1"); }
    Time ago(std::chrono::seconds s) { return clock.now() - std::chrono::microseconds(s); }
};

} // namespace

TEST(SecureSeenStore, KeysAndValuesOfTheSeenSet) {
    // Slot "0" uses the bare key and other slots add their id as a suffix, so two slots don't
    // share a seen set.
    EXPECT_EQ(SecureSeenStore::keyFor("0"), "varnok.linked_seen.v1");
    EXPECT_EQ(SecureSeenStore::keyFor("s2"), "varnok.linked_seen.v1.s2");
    // Sorted by UTF-16 code units: upper case before lower, "é" after "z".
    EXPECT_EQ(SecureSeenStore::encode({"b", "é", "a", "Z"}), R"(["Z","a","b","é"])");
    // One entry that isn't a text rejects the whole list. An empty list and nullopt must stay
    // distinct: "[]" means nothing was seen yet, so every linked computer is new, while nullopt
    // makes the check a first one that reports nothing.
    struct Row {
        const char* value;
        std::optional<QStringList> ids;
    } rows[] = {
        {R"(["a","b"])", QStringList{"a", "b"}},
        {"[]", QStringList{}},
        {R"(["a",1])", std::nullopt},
        {R"({"a":1})", std::nullopt},
        {R"("a")", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SecureSeenStore::decode(QString::fromUtf8(row.value)), row.ids) << row.value;
}

TEST_F(Watch, TheFirstCheckReportsNothingAndKeepsTheLinkedComputersAsSeen) {
    // Nothing is stored yet, so c1 and c2 are recorded without a report. They are loaded as c2, c1
    // but stored sorted, and both phones are left out.
    devices = {phone("p1", true), computer("c2", ago(3600s)), computer("c1", ago(60s)),
               phone("p2", false)};
    EXPECT_TRUE(kit::await(watch->fresh()).isEmpty());
    EXPECT_EQ(stored(), R"(["c1","c2"])");
}

TEST_F(Watch, ASeenValueThatIsNoListOfTextsCountsAsNoneAndIsReplaced) {
    // Numbers don't decode to a list of texts, so this runs as a first check: c1 goes unreported
    // and the bad value is overwritten.
    secure.seed("varnok.linked_seen.v1.s1", R"([1,2])");
    devices = {computer("c1", ago(10s))};
    EXPECT_TRUE(kit::await(watch->fresh()).isEmpty());
    EXPECT_EQ(stored(), R"(["c1"])");
}

TEST_F(Watch, NewComputersAreReportedAndGoneOnesLeaveTheSeenSet) {
    secure.seed("varnok.linked_seen.v1.s1", R"(["c1","gone"])");
    // Linked but also the current device, so it is expected in neither the report nor the stored
    // set.
    AccountDevice current = computer("me", ago(5s));
    current.current = true;
    devices = {computer("c1", ago(900s)), computer("c3", ago(5s)), current,
               computer("c2", std::nullopt)};
    // The report keeps the order of the loaded list, c3 before c2, and a missing creation time
    // doesn't hold c2 back. The stored set is rebuilt from the loaded devices, which is how "gone"
    // drops out.
    EXPECT_EQ(idsOf(kit::await(watch->fresh())), (QStringList{"c3", "c2"}));
    EXPECT_EQ(stored(), R"(["c1","c2","c3"])");
}

// Which computers an approval made here leaves out, by when they were created and the time since.
TEST(ReportedComputers, AnApprovalHereLeavesOutAtMostOneComputerOfItsWindow) {
    // Times are given as seconds before now, so a larger number is earlier: at(180s) lies 60 s
    // before an approval at 120s.
    const Time now = kit::ManualClock::kStart;
    auto at = [now](std::chrono::seconds before) {
        return now - std::chrono::microseconds(before);
    };
    const auto approvalAt = [&](std::chrono::seconds before, const char* name = "Laptop",
                                const char* platform = "linux") {
        return LinkApproval{at(before), QString::fromLatin1(name), QString::fromLatin1(platform)};
    };
    // The window opens 60 s before the approval, inclusive: with an approval at 120s, a computer
    // at 180s is left out and one at 181s is reported. The approval itself counts for less than
    // 600 s, so at 599s it still works and at 600s it doesn't.
    struct Row {
        const char* name;
        QList<AccountDevice> fresh;
        // Each approval takes out at most one computer. One that matches in both name and platform
        // goes first, otherwise the earliest created, whatever the list order. With two approvals
        // and the unnamed a and b, neither matches, so each approval uses up a different one and
        // nothing is reported.
        QList<LinkApproval> approvals;
        QStringList reported;
    } rows[] = {
        {"created just after the approval",
         {computer("a", at(100s), "Laptop")},
         {approvalAt(120s)},
         {}},
        {"created 60 s before the approval",
         {computer("a", at(180s), "Laptop")},
         {approvalAt(120s)},
         {}},
        {"created more than 60 s before",
         {computer("a", at(181s), "Laptop")},
         {approvalAt(120s)},
         {"a"}},
        {"approved 600 s ago", {computer("a", at(590s), "Laptop")}, {approvalAt(600s)}, {"a"}},
        {"approved 599 s ago", {computer("a", at(590s), "Laptop")}, {approvalAt(599s)}, {}},
        {"no created time", {computer("a", std::nullopt, "Laptop")}, {approvalAt(10s)}, {"a"}},
        {"two in the window: the matching one is left out",
         {computer("early", at(9s), "Other"), computer("match", at(8s), "Laptop")},
         {approvalAt(10s)},
         {"early"}},
        {"two in the window, neither matches: the earliest is left out",
         {computer("late", at(5s), "X"), computer("early", at(9s), "Y")},
         {approvalAt(10s)},
         {"late"}},
        {"same name, another platform: no match",
         {computer("mac", at(9s), "Laptop", QStringLiteral("macos")),
          computer("lin", at(8s), "Laptop")},
         {approvalAt(10s)},
         {"mac"}},
        {"two approvals, two computers",
         {computer("a", at(9s)), computer("b", at(8s))},
         {approvalAt(10s), approvalAt(10s)},
         {}},
        {"no approval", {computer("a", at(9s))}, {}, {"a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList reported;
        for (const AccountDevice& d : reportedComputers(row.fresh, {}, row.approvals, now))
            reported << d.id;
        EXPECT_EQ(reported, row.reported);
    }
}

TEST_F(Watch, ThreeNewComputersAndSeeDevicesAtTheFirstShowsNoMore) {
    // An empty stored list, unlike no stored value, makes all three computers new.
    secure.seed("varnok.linked_seen.v1.s1", "[]");
    devices = {computer("c1", ago(30s), "Work laptop", QStringLiteral("macos")),
               computer("c2", ago(20s), "", std::nullopt), computer("c3", ago(10s))};
    QObject shell;
    int opened = 0;
    // The task is kept and not awaited here, because it can't finish before answer() is called.
    // spin() lets it run as far as the dialog.
    auto checking = watch->check(&shell, [&opened] { ++opened; });
    spin();
    ASSERT_TRUE(watch->dialogShown());
    EXPECT_TRUE(watch->busy());
    EXPECT_EQ(watch->dialogIcon(), "laptop-mac");
    EXPECT_EQ(watch->dialogTitle(), "A new computer was linked");
    EXPECT_EQ(watch->dialogBody(), "Work laptop · macOS can now read and send your messages. If "
                                   "this wasn't you, unlink it now.");
    EXPECT_EQ(watch->dismissText(), "OK");
    EXPECT_EQ(watch->seeText(), "See devices");
    // A second check while the first shows its dialog adds nothing.
    kit::await(watch->check(&shell, [] {}));
    // Asking to see the devices calls the callback once and ends the check, although c2 and c3
    // have not been shown.
    watch->answer(true);
    kit::await(std::move(checking));
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(watch->dialogShown());
    EXPECT_FALSE(watch->busy());
    // The other two were seen by now: the next check shows nothing.
    kit::await(watch->check(&shell, [] {}));
    EXPECT_FALSE(watch->dialogShown());
}

TEST_F(Watch, DismissingShowsTheNextAndAMissingNameAndPlatformUseTheirFallbacks) {
    secure.seed("varnok.linked_seen.v1.s1", "[]");
    devices = {computer("c1", ago(30s), "A"), computer("c2", ago(20s), "", std::nullopt)};
    QObject shell;
    auto checking = watch->check(&shell, [] { FAIL() << "not asked to see devices"; });
    spin();
    // Dismissing moves the same check on to c2, so the task is awaited only after the second
    // answer.
    watch->answer(false);
    spin();
    ASSERT_TRUE(watch->dialogShown());
    EXPECT_EQ(watch->dialogIcon(), "laptop-windows");
    // The empty name becomes "Computer" and the missing platform becomes an empty text, which
    // leaves two spaces after the dot.
    EXPECT_TRUE(watch->dialogBody().startsWith("Computer ·  can now"))
        << watch->dialogBody().toStdString();
    watch->answer(false);
    kit::await(std::move(checking));
    EXPECT_FALSE(watch->dialogShown());
}

TEST_F(Watch, FailuresEndTheCheckSilentlyAndAGoneShellSeesNoDialog) {
    secure.seed("varnok.linked_seen.v1.s1", "[]");
    devices = {computer("c1", ago(30s))};
    QObject shell;
    loadFails = true;
    kit::await(watch->check(&shell, [] {}));
    EXPECT_FALSE(watch->dialogShown());
    loadFails = false;
    // Fails a single write. The set is saved before a dialog is shown, so c1 stays unstored and is
    // still new for the check below.
    secure.failNext(kit::FakeSecureValues::Op::Write);
    kit::await(watch->check(&shell, [] {}));
    EXPECT_FALSE(watch->dialogShown()) << "a failed save ends the check";
    // The shell is deleted after the check has started. The check still runs to its end and stores
    // c1, but shows no dialog.
    auto* dead = new QObject;
    auto checking = watch->check(dead, [] {});
    delete dead;
    kit::await(std::move(checking));
    EXPECT_FALSE(watch->dialogShown());
    EXPECT_EQ(stored(), R"(["c1"])");
}

TEST_F(Watch, AComputerApprovedHereIsNotReportedButOneLinkedBehindItsBackIs) {
    secure.seed("varnok.linked_seen.v1.s1", "[]");
    // The approval is stamped before the clock moves, so it is 30 s old at the check. "mine" was
    // created 1 s after it and "theirs" 10 s after, both inside the window; the name and platform
    // decide that "mine" is the one left out.
    LinkedDeviceWatch::approvedHere("s1", {clock.now(), "Laptop", "linux"});
    clock.advance(30s);
    devices = {computer("mine", ago(29s), "Laptop"), computer("theirs", ago(20s), "Laptop2")};
    EXPECT_EQ(idsOf(kit::await(watch->fresh())), QStringList{"theirs"});
    EXPECT_TRUE(LinkedDeviceWatch::approvalsOf("0").isEmpty()) << "per slot";
}
