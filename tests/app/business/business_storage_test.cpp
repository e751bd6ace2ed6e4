/*
 * Checks how a seat record is read and written as JSON, how business files are sealed and stored,
 * and how the directory of seats caches and saves its entries. The vault tests run once with a
 * sealer that merely prefixes the label and once with vaults opened through MlsVault, so the label
 * rules are tested apart from the encryption. Directory tests build their own fake secret store
 * and compare its recorded calls and stored text with what the directory holds in memory.
 * Coroutines are finished through kit::await, so a step can rely on the one before it.
 */
#include "app/bridge/native_test_support.h"
#include "business/business_storage.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/printers.h"
#include "kit/temp_dir.h"
#include "storage/local_store.h"
#include "storage/slot_names.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using kit::FakeSecureValues;

TEST(BusinessInfoTest, ReadTable) {
    // A bad seat id or role refuses the whole record, while a missing or non-string name only
    // becomes empty: the number 7 reads as "" and the unknown key x is ignored. Roles match by
    // exact case, so "Owner" is refused where "owner" passes.
    const struct {
        const char* json;
        std::optional<BusinessInfo> info;
    } cases[] = {
        {R"({"seat_id":"s1","role":"owner","name":"Bakery"})",
         BusinessInfo{"s1", SeatRole::owner, "Bakery"}},
        {R"({"seat_id":"s1","role":"agent"})", BusinessInfo{"s1", SeatRole::agent, ""}},
        {R"({"seat_id":"s1","role":"admin","name":7,"x":1})",
         BusinessInfo{"s1", SeatRole::admin, ""}},
        {R"({"seat_id":"s1","role":"Owner"})", std::nullopt},
        {R"({"seat_id":"s1","role":"boss"})", std::nullopt},
        {R"({"seat_id":"s1"})", std::nullopt},
        {R"({"seat_id":"","role":"owner"})", std::nullopt},
        {R"({"seat_id":5,"role":"owner"})", std::nullopt},
        {R"(["s1","owner"])", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BusinessInfo::fromJson(Json::parse(c.json)), c.info) << c.json;
    const BusinessInfo info{"s1", SeatRole::admin, "B"};
    // Comparing text rather than parsed values also fixes the key order, which the directory's
    // stored text depends on in the tests further down.
    EXPECT_EQ(dumpCompact(info.toJson()), R"({"seat_id":"s1","role":"admin","name":"B"})");
    EXPECT_EQ(BusinessInfo::fromJson(info.toJson()), info);
}

TEST(BusinessVaultTest, TheLabelPrefixNeverChanges) {
    // Files sealed by every earlier version open only under this exact text.
    EXPECT_EQ(kBusinessLabelPrefix, "varnok.business.file.v1:");
    EXPECT_EQ(SealedBusinessVault::labelOf("team"), "varnok.business.file.v1:team");
}

// A sealer that only tags the bytes with their label, to test the vault's own rules.
class TagSealer final : public Sealer {
public:
    // With the label ending in "team" and the data "T", the result ends in "team|T", so a test can
    // compare the stored file byte for byte.
    QCoro::Task<Bytes> seal(QString label, Bytes data) override {
        co_return label.toUtf8() + '|' + data;
    }
    QCoro::Task<Bytes> open(QString label, Bytes sealed) override {
        // The separator is part of the match: without it, the label for "team" would also open
        // bytes sealed for a name such as "team2".
        const Bytes head = label.toUtf8() + '|';
        if (!sealed.startsWith(head))
            throw std::runtime_error("label mismatch");
        co_return sealed.mid(head.size());
    }
};

TEST(BusinessVaultTest, FilesLiveInTheBusinessFolderAndEraseRemovesThemAll) {
    kit::TempDir dir;
    auto store = FileLocalStore::create(dir.path("chat"));
    auto vault = deviceBusinessVault(store, std::make_shared<TagSealer>());
    kit::await(vault->save("team", "T"));
    kit::await(vault->save("device", "D"));
    // Reads through the store and not the vault, which shows both the file's path and the label it
    // was sealed under.
    EXPECT_EQ(kit::await(store->read("business/team.bin")),
              Bytes("varnok.business.file.v1:team|T"));
    EXPECT_EQ(kit::await(vault->load("device")), Bytes("D"));
    EXPECT_EQ(kit::await(vault->load("absent")), std::nullopt);

    // A file of another name does not open as this one.
    kit::await(store->write("business/device.bin", *kit::await(store->read("business/team.bin"))));
    // The copied bytes start with the label for "team" while the vault asks for "device". The
    // sealer throws, and load turns that into no value instead of passing the exception on.
    EXPECT_EQ(kit::await(vault->load("device")), std::nullopt);

    kit::await(vault->erase());
    EXPECT_EQ(kit::await(vault->load("team")), std::nullopt);
    EXPECT_EQ(kit::await(vault->load("device")), std::nullopt);
    // Lists the folder because an empty load is not proof of removal: device.bin already loaded as
    // none before the erase.
    EXPECT_TRUE(kit::await(store->list("business")).isEmpty());
}

class SealedVaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        VARNOK_SKIP_WITHOUT_MLS_LIBRARY();
        nativetest::startHere();
    }

    // One account's place on the device, with its chat folder and vault key name both derived from
    // id. Slots over the same dir and values share the disk root and the secret store, so
    // different ids are what keep them apart.
    struct Slot {
        Slot(kit::TempDir& dir, FakeSecureValues& values, const QString& id)
            : store(FileLocalStore::create(dir.path(SlotNames::chatDir(id))))
            , keys(SlotNames::vaultKey(id), values) {}
        std::shared_ptr<FileLocalStore> store;
        SecureStateKeyStore keys;
    };

    // The MLS vault and the business files use the same slot store; the identity goes only to the
    // MLS vault.
    std::unique_ptr<SealedBusinessVault> vaultOf(Slot& slot, const QString& identity) {
        auto mls = kit::await(MlsVault::openIn(identity, slot.keys, slot.store));
        return deviceBusinessVault(slot.store, std::make_shared<VaultSealer>(mls));
    }

    // Both live in the fixture and so outlive the slots, which are locals of the test body.
    kit::TempDir dir;
    FakeSecureValues values;
};

TEST_F(SealedVaultTest, RoundTripsThroughTheAccountVaultAndNotAnotherKey) {
    Slot a{dir, values, "s0"};
    Slot b{dir, values, "s1"};
    auto vault = vaultOf(a, "acc-a:dev");
    kit::await(vault->save("team", R"({"clock":1,"items":[]})"));
    EXPECT_EQ(kit::await(vault->load("team")), Bytes(R"({"clock":1,"items":[]})"));
    const auto sealed = kit::await(a.store->read("business/team.bin"));
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(sealed->contains("clock")) << "stored sealed, not in the clear";

    // The same file under another account's vault key loads as none.
    auto other = vaultOf(b, "acc-b:dev");
    // The file name, and with it the label, stays the same. The load can therefore fail only
    // because the vault behind the sealer is another one.
    kit::await(b.store->write("business/team.bin", *sealed));
    EXPECT_EQ(kit::await(other->load("team")), std::nullopt);
}

TEST(BusinessDirectoryTest, LoadsOnceAndDropsUnreadableEntriesAtTheNextWrite) {
    FakeSecureValues values;
    // Of the three entries s0 is valid, s1 has an unknown role and s2 is not an object.
    values.seed(
        BusinessDirectory::kKey,
        R"({"s0":{"seat_id":"a","role":"owner","name":"Bakery"},"s1":{"seat_id":"b","role":"chief"},"s2":4})");
    BusinessDirectory directory(values);
    QSignalSpy changed(&directory, &BusinessDirectory::changed);
    kit::await(directory.load());
    kit::await(directory.load());
    // The single call is the first read. It shows that the second load reads nothing and that
    // dropping bad entries does not by itself write the store.
    EXPECT_EQ(values.calls().size(), 1u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(directory.of("s0"), (BusinessInfo{"a", SeatRole::owner, "Bakery"}));
    EXPECT_EQ(directory.of("s1"), std::nullopt);

    kit::await(directory.set("s3", BusinessInfo{"c", SeatRole::agent, "Shop"}));
    // The write is made from the entries in memory, so s1 and s2 leave the stored text although
    // set named only s3.
    EXPECT_EQ(values.dump().value(BusinessDirectory::kKey),
              R"({"s0":{"seat_id":"a","role":"owner","name":"Bakery"},)"
              R"("s3":{"seat_id":"c","role":"agent","name":"Shop"}})");
}

TEST(BusinessDirectoryTest, EqualValuesWriteNothing) {
    using Op = FakeSecureValues::Op;
    FakeSecureValues values;
    BusinessDirectory directory(values);
    const BusinessInfo seat{"a", SeatRole::admin, "B"};
    kit::await(directory.set("s0", seat));
    kit::await(directory.set("s0", seat));
    kit::await(directory.set("s1", std::nullopt));
    // Of the three calls to set, the first stores the seat, the second repeats it and the third
    // removes an entry that was never there, which leaves one write.
    const auto writes = std::count_if(values.calls().begin(), values.calls().end(),
                                      [](const auto& c) { return c.op == Op::Write; });
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(values.calls().front().op, Op::Read) << "set waits for load";

    kit::await(directory.set("s0", BusinessInfo{"a", SeatRole::owner, "B"}));
    kit::await(directory.set("s0", std::nullopt));
    // Removing the last entry stores an empty object; the key itself stays.
    EXPECT_EQ(values.dump().value(BusinessDirectory::kKey), "{}");
    EXPECT_EQ(directory.of("s0"), std::nullopt);
}

TEST(BusinessDirectoryTest, UnreadableOrFailingStoresKeepTheMemoryCopy) {
    using Op = FakeSecureValues::Op;
    FakeSecureValues values;
    values.seed(BusinessDirectory::kKey, "not json");
    BusinessDirectory directory(values);
    kit::await(directory.load());
    // Text that does not parse counts as an empty directory, and load finishes without throwing.
    EXPECT_EQ(directory.of("s0"), std::nullopt);

    values.failNext(Op::Write);
    const BusinessInfo seat{"a", SeatRole::agent, ""};
    kit::await(directory.set("s0", seat));
    // The failed write neither reaches the caller nor rolls back the entry, so the seat stays
    // usable in memory.
    EXPECT_EQ(directory.of("s0"), seat);

    FakeSecureValues failing;
    failing.failNext(Op::Read);
    BusinessDirectory unread(failing);
    kit::await(unread.load());
    kit::await(unread.load());
    // Only one read was told to fail, so a retry could have succeeded; the count shows that none
    // was made.
    EXPECT_EQ(failing.calls().size(), 1u) << "a failed load is not repeated";
}

} // namespace
