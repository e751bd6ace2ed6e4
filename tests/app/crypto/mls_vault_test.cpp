/*
 * Checks how a vault keeps a sealed MLS device state in a file and the matching key in a secure
 * value store, and what happens when the two stop agreeing. A test opens a vault over a real file
 * store in a temporary directory, queues changes and reads on it, and then inspects the file and
 * the key entry directly instead of asking the vault. Restoring a device from those raw bytes
 * proves what really reached the disk. A wrapper store that refuses writes on demand covers the
 * rule that nothing new runs until an earlier failed save has been made good.
 */
#include "app/bridge/native_test_support.h"
#include "bridge/native_errors.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "crypto/vault_labels.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/temp_dir.h"
#include "storage/local_store.h"
#include "storage/slot_names.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

using kit::FakeSecureValues;

TEST(VaultLabelsTest, EveryLabelIsDistinctAndNotTheDeviceStateLabel) {
    // The native library seals its device state under this label.
    const std::string_view deviceState = "quillmoor-mls-state-v1";
    std::set<std::string_view> seen;
    for (const auto label : vaultLabels::all) {
        // insert reports false for a label that is already in the set, so a repeated label is
        // named in the failure output instead of only showing up in the size check below.
        EXPECT_TRUE(seen.insert(label).second) << label;
        EXPECT_NE(label, deviceState);
        // The accepted range is 0x21 to 0x7e, so a space, a control byte or a non-ASCII byte
        // fails, whether char is signed or not.
        for (const char c : label)
            EXPECT_TRUE(c > 0x20 && c < 0x7f) << label;
    }
    EXPECT_EQ(seen.size(), std::size(vaultLabels::all));
}

// Decoding works on pairs: "abc" gives the byte ab and drops the c, and "7" has no pair at all and
// gives nothing.
TEST(VaultKeyHexTest, ReadsPairsIgnoresLoneDigitAndRefusesNonHexPairs) {
    EXPECT_EQ(SecureStateKeyStore::fromHex("0a1B"), QByteArray::fromHex("0a1b"));
    EXPECT_EQ(SecureStateKeyStore::fromHex("abc"), QByteArray::fromHex("ab"));
    EXPECT_EQ(SecureStateKeyStore::fromHex(""), QByteArray());
    EXPECT_EQ(SecureStateKeyStore::fromHex("7"), QByteArray());
    // A bad digit in either half of a pair must throw. QByteArray::fromHex skips characters that
    // are not hex, so using it alone would accept these texts. The last one starts with a good
    // pair, which shows that checking goes on after the first.
    for (const char* bad : {"zz", "0g", "a-", " 0", "00\n0"})
        EXPECT_THROW(SecureStateKeyStore::fromHex(bad), VaultKeyFormatError) << bad;
}

// A store whose writes fail on demand.
class FailingStore final : public LocalStore {
public:
    explicit FailingStore(std::shared_ptr<LocalStore> inner)
        : inner_(std::move(inner)) {}
    bool failWrites = false;
    // Counts attempts, refused ones included, so tests compare differences and not totals.
    int writes = 0;

    // The key is taken by value so that it lives in the coroutine frame while the inner read is
    // pending.
    QCoro::Task<std::optional<Bytes>> read(QString key) override {
        co_return co_await inner_->read(key);
    }
    QCoro::Task<void> write(QString key, Bytes data) override {
        ++writes;
        // Throws before the inner store is touched, so a refused write leaves the previous file
        // contents in place.
        if (failWrites)
            throw std::runtime_error("disk full");
        co_await inner_->write(key, data);
    }
    QCoro::Task<void> remove(QString key) override { co_await inner_->remove(key); }
    QCoro::Task<bool> exists(QString key) override { co_return co_await inner_->exists(key); }
    QCoro::Task<QStringList> list(QString folder) override {
        co_return co_await inner_->list(folder);
    }
    QCoro::Task<void> clear(QString folder) override { co_await inner_->clear(folder); }

private:
    // Shared with the Slot, so a test can read the real file around this wrapper while the vault
    // writes through it.
    std::shared_ptr<LocalStore> inner_;
};

// What one account keeps: a state directory and a key entry, both named from the same id. Two
// slots can share one temporary directory and one fake value store as long as their ids differ.
struct Slot {
    Slot(kit::TempDir& dir, FakeSecureValues& values, const QString& id)
        : store(FileLocalStore::create(dir.path(SlotNames::chatDir(id))))
        , keys(SlotNames::vaultKey(id), values) {}
    std::shared_ptr<FileLocalStore> store;
    SecureStateKeyStore keys;
};

class MlsVaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        nativetest::startHere();
    }

    // Waits for the start to finish and lets its exceptions through. Tests that care only about
    // what was left in storage drop the returned vault.
    std::shared_ptr<MlsVault> open(Slot& slot, const QString& identity) {
        return kit::await(MlsVault::openIn(identity, slot.keys, slot.store));
    }

    // Runs an MLS operation that a library build without its engine lacks; false then.
    template <typename F> bool available(F f) {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            if (nativetest::notAvailable(e))
                return false;
            throw;
        }
    }

    // Reads through the slot's own store, so a FailingStore around it has no say. value() throws
    // when there is no state file, which fails the test instead of comparing empty bytes.
    Bytes stateBytes(Slot& slot) {
        return kit::await(slot.store->read(MlsVault::kStateFile)).value();
    }

    kit::TempDir dir;
    FakeSecureValues values;
    // Has to come after dir and values, since members are built in declaration order and this one
    // uses both. Destruction runs the other way round, so the slot goes before the directory it
    // points into.
    Slot first{dir, values, "0"};
};

#define SKIP_UNLESS_AVAILABLE(expr)                                                                \
    if (!available([&] { expr; }))                                                                 \
    GTEST_SKIP() << "this library build has no MLS engine yet"

// Returns the message of the MlsVaultBroken that f throws, after checking that text() and what()
// carry the same message behind the type name, as in "MlsVaultBroken: state". Other exception
// types pass through and fail the test. When nothing is thrown, a failure is recorded and an empty
// string comes back.
QString brokenMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const MlsVaultBroken& e) {
        EXPECT_EQ(e.text(), "MlsVaultBroken: " + e.message());
        EXPECT_EQ(std::string(e.what()), e.text().toStdString());
        return e.message();
    }
    ADD_FAILURE() << "no MlsVaultBroken";
    return {};
}

TEST_F(MlsVaultTest, FirstStartStoresHexKeyAndStateBeforeReturning) {
    open(first, "acc:dev");
    // 64 lower-case hex digits are a 32-byte key.
    const auto stored = values.dump().value(SlotNames::vaultKey("0"));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(stored).hasMatch());
    EXPECT_TRUE(kit::await(first.store->exists(MlsVault::kStateFile)));
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(first.keys, first.store)), QString("acc:dev"));
}

// A key with no state file beside it is reused and not replaced, so a start that got no further
// than storing the key can simply be repeated.
TEST_F(MlsVaultTest, KeyWithoutStateIsKeptForANewDevice) {
    const QString key = QString(64, u'a');
    values.seed(SlotNames::vaultKey("0"), key);
    open(first, "acc:dev");
    EXPECT_EQ(values.dump().value(SlotNames::vaultKey("0")), key);
    // 64 times the digit a is 32 bytes of 0xaa. Restoring with those bytes directly proves that
    // the seeded key sealed the state.
    const auto restored = kit::await(MlsDevice::restore(stateBytes(first), QByteArray(32, '\xaa')));
    EXPECT_EQ(kit::await(restored->identity()), "acc:dev");
}

// The steps build on each other: the state made for acc:dev1 stays on disk while first the
// identity and then the key are varied, and after that the file itself is overwritten.
TEST_F(MlsVaultTest, StartsThatCannotBecomeThisDeviceAreBroken) {
    open(first, "acc:dev1");
    EXPECT_EQ(brokenMessage([&] { open(first, "acc:dev2"); }),
              "state belongs to another device identity");

    kit::await(first.keys.remove());
    EXPECT_EQ(brokenMessage([&] { open(first, "acc:dev1"); }), "state present but its key is gone");

    // Well-formed hex of the right length, so it decodes without complaint and the start fails
    // only when the state is opened.
    values.seed(SlotNames::vaultKey("0"), QString(64, u'b'));
    EXPECT_EQ(brokenMessage([&] { open(first, "acc:dev1"); }), "state"); // another key

    kit::await(first.store->write(MlsVault::kStateFile, "not a sealed state"));
    EXPECT_EQ(brokenMessage([&] { open(first, "acc:dev1"); }), "state");

    // Valid hex for two bytes, so this is reported as a broken vault and not as a format error.
    // Compare "zz" below, which cannot be decoded and raises VaultKeyFormatError instead.
    values.seed(SlotNames::vaultKey("0"), "00ff");
    EXPECT_EQ(brokenMessage([&] { open(first, "acc:dev1"); }), "state"); // key of the wrong length

    values.seed(SlotNames::vaultKey("0"), "zz");
    EXPECT_THROW(open(first, "acc:dev1"), VaultKeyFormatError);
}

// The order in the name matters if removal stops halfway. A key without a state is accepted by the
// next start, while a state without its key is reported as broken.
TEST_F(MlsVaultTest, DestroyRemovesStateThenKeyAndTheNextStartIsFresh) {
    open(first, "acc:dev1");
    kit::await(MlsVault::destroyIn(first.keys, first.store));
    EXPECT_FALSE(kit::await(first.store->exists(MlsVault::kStateFile)));
    EXPECT_FALSE(values.dump().contains(SlotNames::vaultKey("0")));
    // A different identity is used on purpose: had any state of acc:dev1 survived, this start
    // would be refused.
    open(first, "acc:dev2");
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(first.keys, first.store)), QString("acc:dev2"));
}

TEST_F(MlsVaultTest, QueuedOperationsRunOneAfterAnotherAndAFailureDoesNotStopThem) {
    const auto vault = open(first, "acc:dev");
    QStringList log;
    auto step = [&](QString name, bool fail) {
        // The captures live in the closure and not in the coroutine frame, so the closure has to
        // stay alive until the task it returned has finished.
        return [&log, name, fail](MlsDevice& d) -> QCoro::Task<QString> {
            log << name + " start";
            // The await between the two log entries is where another action could slip in if the
            // vault did not run them one at a time.
            const QString id = co_await d.identity();
            log << name + " end";
            if (fail)
                throw std::runtime_error("action failed");
            co_return id;
        };
    };
    const Bytes before = stateBytes(first);
    // All three operations are handed over before the first one is awaited, so their order comes
    // from the vault's queue and not from this test.
    auto a = vault->change(step("a", false));
    auto b = vault->change(step("b", true));
    auto c = vault->read(step("c", false));
    EXPECT_EQ(kit::await(std::move(a)), "acc:dev");
    // The failure reaches the caller of b alone; c, queued behind it, still gets its answer.
    EXPECT_THROW(kit::await(std::move(b)), std::runtime_error);
    EXPECT_EQ(kit::await(std::move(c)), "acc:dev");
    EXPECT_EQ(log, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));
    // Only the successful change wrote the state (a fresh seal, so different bytes).
    EXPECT_FALSE(vault->behind());
    EXPECT_NE(stateBytes(first), before);
}

TEST_F(MlsVaultTest, FailedActionLeavesTheStateFileAsItWas) {
    const auto vault = open(first, "acc:dev");
    const Bytes before = stateBytes(first);
    EXPECT_THROW(kit::await(vault->change([](MlsDevice&) -> QCoro::Task<void> {
                     throw std::runtime_error("no");
                     // Never reached, but it makes the lambda a coroutine, so that the exception
                     // arrives through the task and is not thrown while the action is being
                     // called.
                     co_return;
                 })),
                 std::runtime_error);
    EXPECT_EQ(stateBytes(first), before);
}

TEST_F(MlsVaultTest, FailedSaveIsRetriedBeforeTheNextOperationWhichOtherwiseDoesNotRun) {
    // The wrapper starts out passing writes on, so opening the vault stores a first state that
    // later comparisons can use.
    auto failing = std::make_shared<FailingStore>(first.store);
    const auto vault = kit::await(MlsVault::openIn("acc:dev", first.keys, failing));
    const Bytes initial = stateBytes(first);

    failing->failWrites = true;
    // The action itself succeeds; what fails is saving the state after it.
    EXPECT_THROW(kit::await(vault->change([](MlsDevice& d) { return d.identity(); })),
                 std::runtime_error);
    // The device in memory is now ahead of the file, and the vault remembers that it owes a write.
    EXPECT_TRUE(vault->behind());

    // Still failing: the next change fails with the write's failure and its action never runs.
    bool ran = false;
    EXPECT_THROW(kit::await(vault->change([&ran](MlsDevice& d) {
                     ran = true;
                     return d.identity();
                 })),
                 std::runtime_error);
    EXPECT_FALSE(ran);
    // A read is held back as well, although it changes nothing, because it would report a state
    // that is not on disk.
    EXPECT_THROW(kit::await(vault->read([&ran](MlsDevice& d) {
                     ran = true;
                     return d.identity();
                 })),
                 std::runtime_error);
    EXPECT_FALSE(ran);
    EXPECT_EQ(stateBytes(first), initial);

    // Healed: the next read writes the state first, then runs.
    failing->failWrites = false;
    const int writesBefore = failing->writes;
    EXPECT_EQ(kit::await(vault->read([&ran](MlsDevice& d) {
                  ran = true;
                  return d.identity();
              })),
              "acc:dev");
    EXPECT_TRUE(ran);
    // Exactly one more write: the owed save. The read adds none of its own.
    EXPECT_EQ(failing->writes, writesBefore + 1);
    EXPECT_FALSE(vault->behind());
    EXPECT_NE(stateBytes(first), initial);
}

// The earlier test shows when the retry happens; this one shows that the retried save holds the
// change whose own save had failed.
TEST_F(MlsVaultTest, StateWrittenAfterAFailedSaveHoldsTheChange) {
    auto failing = std::make_shared<FailingStore>(first.store);
    const auto vault = kit::await(MlsVault::openIn("acc:dev", first.keys, failing));
    failing->failWrites = true;
    try {
        // The group is made in memory before the save fails, so the caller sees an error for a
        // change that is nevertheless kept.
        kit::await(vault->change([](MlsDevice& d) { return d.createGroup("g1"); }));
        ADD_FAILURE() << "the failed write was not reported";
    } catch (const std::runtime_error& e) {
        if (nativetest::notAvailable(e))
            GTEST_SKIP() << "this library build has no MLS groups yet";
        // The store's own exception reaches the caller with its message unchanged.
        EXPECT_STREQ(e.what(), "disk full");
    }
    // Still failing: the second group is never made.
    EXPECT_THROW(kit::await(vault->change([](MlsDevice& d) { return d.createGroup("g2"); })),
                 std::runtime_error);
    failing->failWrites = false;
    // Even this read first makes the vault write the owed state, which is what puts g1 on disk.
    const QStringList live = kit::await(vault->read([](MlsDevice& d) { return d.groupIds(); }));
    EXPECT_EQ(live, QStringList{"g1"});
    const auto key = kit::await(first.keys.read()).value();
    // Restoring from the raw bytes and the stored key goes around the vault, so g1 must come from
    // the file and not from the live device.
    const auto restored = kit::await(MlsDevice::restore(stateBytes(first), key));
    EXPECT_EQ(kit::await(restored->groupIds()), QStringList{"g1"});
}

TEST_F(MlsVaultTest, BackToBackChangesBothReachTheStateFile) {
    const auto vault = open(first, "acc:dev");
    // Both changes are queued before either is awaited. If one save overwrote the other's result
    // with an older state, a group would be missing after the restore.
    auto a = vault->change([](MlsDevice& d) { return d.createGroup("ga"); });
    auto b = vault->change([](MlsDevice& d) { return d.createGroup("gb"); });
    try {
        kit::await(std::move(a));
    } catch (const std::exception& e) {
        if (nativetest::notAvailable(e))
            GTEST_SKIP() << "this library build has no MLS groups yet";
        throw;
    }
    kit::await(std::move(b));
    const auto key = kit::await(first.keys.read()).value();
    const auto restored = kit::await(MlsDevice::restore(stateBytes(first), key));
    QStringList groups = kit::await(restored->groupIds());
    // Sorted so that the comparison does not depend on the order in which the device lists its
    // groups.
    groups.sort();
    EXPECT_EQ(groups, (QStringList{"ga", "gb"}));
}

TEST_F(MlsVaultTest, SealedFileOpensOnlyWithItsLabelAndItsAccountsKey) {
    Slot second{dir, values, "s1"};
    const auto a = open(first, "acc-a:dev");
    const auto b = open(second, "acc-b:dev");
    // The label is a string_view, so its length is passed along instead of relying on a
    // terminating zero.
    const QString label = QString::fromLatin1(vaultLabels::verification.data(),
                                              qsizetype(vaultLabels::verification.size()));
    const QString other =
        QString::fromLatin1(vaultLabels::profiles.data(), qsizetype(vaultLabels::profiles.size()));
    const Bytes sealed = kit::await(a->sealData(label, "marks"));
    EXPECT_EQ(kit::await(a->openData(label, sealed)), Bytes("marks"));
    // Each row changes one thing against the successful open above: the first keeps the vault and
    // swaps the label, the second keeps the label and swaps the vault.
    const struct {
        const char* name;
        std::shared_ptr<MlsVault> vault;
        QString label;
    } refused[] = {{"another label", a, other}, {"another account's key", b, label}};
    for (const auto& r : refused) {
        try {
            kit::await(r.vault->openData(r.label, sealed));
            ADD_FAILURE() << r.name << " opened";
        } catch (const MlsFailure& f) {
            EXPECT_EQ(f.kind(), MlsFailureKind::state) << r.name;
        }
    }
}

TEST_F(MlsVaultTest, StoredIdentityReadsWithoutWritingAndNeedsFileAndKey) {
    // With neither file nor key the answer is empty and not an error, so a caller can ask before
    // any vault has been made.
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(first.keys, first.store)), std::nullopt);
    open(first, "acc:dev");
    const QString path = first.store->pathOf(MlsVault::kStateFile);
    const Bytes bytes = stateBytes(first);
    // The time is compared besides the bytes, as rewriting identical contents would leave the
    // bytes equal.
    const auto modified = std::filesystem::last_write_time(path.toStdString());
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(first.keys, first.store)), QString("acc:dev"));
    EXPECT_EQ(stateBytes(first), bytes);
    EXPECT_TRUE(std::filesystem::last_write_time(path.toStdString()) == modified);

    const QString key = values.dump().value(SlotNames::vaultKey("0"));
    kit::await(first.keys.remove());
    // A state whose key is gone reads as no identity here, while opening the vault in the same
    // situation reports it as broken.
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(first.keys, first.store)), std::nullopt);
    // Puts the real key back, so that the damaged file is the only thing wrong in the next step.
    values.seed(SlotNames::vaultKey("0"), key);

    kit::await(first.store->write(MlsVault::kStateFile, "damaged"));
    EXPECT_EQ(brokenMessage([&] { kit::await(MlsVault::storedIdentity(first.keys, first.store)); }),
              "state");
}

// Two vaults in one process go through a whole exchange: b offers a key package, a adds b to a
// group, b joins from the welcome and then decrypts a message from a.
TEST_F(MlsVaultTest, TwoAccountsVaultsWorkSideBySide) {
    Slot second{dir, values, "s1"};
    const auto a = open(first, "acc-a:dev");
    const auto b = open(second, "acc-b:dev");
    EXPECT_NE(values.dump().value(SlotNames::vaultKey("0")),
              values.dump().value(SlotNames::vaultKey("s1")));

    QList<Bytes> packagesOfB;
    try {
        packagesOfB = kit::await(b->change([](MlsDevice& d) { return d.keyPackages(1); }));
    } catch (const std::exception& e) {
        if (nativetest::notAvailable(e))
            GTEST_SKIP() << "this library build has no MLS engine yet";
        throw;
    }
    // Interleaved changes on both vaults.
    auto makeGroup = a->change([](MlsDevice& d) { return d.createGroup("room"); });
    // Queued on b while a's change may still be pending, so the two queues overlap.
    auto morePackages = b->change([](MlsDevice& d) { return d.keyPackages(2); });
    kit::await(std::move(makeGroup));
    EXPECT_EQ(kit::await(std::move(morePackages)).size(), 2);
    const MlsOutgoing out = kit::await(
        a->change([packagesOfB](MlsDevice& d) { return d.addMembers("room", packagesOfB); }));
    // Must stop the test when it fails, because the welcome is dereferenced below.
    ASSERT_TRUE(out.welcome.has_value());
    // In MLS a welcome places the new member in the epoch that the commit creates, so a has to
    // move there too before it encrypts for b.
    kit::await(a->change([](MlsDevice& d) { return d.confirmCommit("room"); }));
    const QString joined =
        kit::await(b->change([welcome = *out.welcome](MlsDevice& d) { return d.join(welcome); }));
    EXPECT_EQ(joined, "room");
    const Bytes cipher =
        kit::await(a->change([](MlsDevice& d) { return d.encrypt("room", "hello b"); }));
    const MlsReceived got =
        kit::await(b->change([cipher](MlsDevice& d) { return d.process("room", cipher); }));
    EXPECT_EQ(got.kind, MlsReceivedKind::application);
    EXPECT_EQ(got.plaintext, std::optional<Bytes>("hello b"));
    // The sender is the identity a's vault was opened with, as b sees it after decrypting.
    EXPECT_EQ(got.sender, std::optional<QString>("acc-a:dev"));

    // Each state file restores to its own account.
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(first.keys, first.store)), QString("acc-a:dev"));
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(second.keys, second.store)),
              QString("acc-b:dev"));
}

} // namespace
