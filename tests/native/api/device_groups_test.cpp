/*
 * Drives whole Device objects through key packages, group changes and joins, and compares the
 * results with the raw entries of their key stores. The usual path is addMembers, which makes a
 * commit and a welcome, then confirmCommit on the sender and join or process on the other side.
 * The first byte of a store key tells the kind of entry: 'K' for key packages, 'G' for groups.
 * Group storage is tested only when the build turns it on.
 */
#include "api/mls/device.h"
#include "api/mls/key_store.h"
#include "mls/codec/tls_codec.h"
#include "mls/group/group.h"
#include "mls/keypackage/key_package.h"
#include "mls/messages/extensions.h"
#include "test_bytes.h"

#include <ctime>
#include <gtest/gtest.h>
#include <set>

#ifndef QM_GROUP_STORAGE
#define QM_GROUP_STORAGE 0
#endif

namespace {

using namespace qmtest;
using qm::Bytes;
using qm::Device;
using qm::MlsFailureKind;

// Entries of the store whose keys start with one byte.
std::vector<std::pair<Bytes, Bytes>> entriesOf(Device& d, uint8_t prefix) {
    std::vector<std::pair<Bytes, Bytes>> out;
    // Entries are copied out inside the callback and come in key order, since the map is sorted.
    d.keyStore().read([&](const std::map<Bytes, Bytes>& entries) {
        for (const auto& [k, v] : entries)
            if (!k.empty() && k[0] == prefix)
                out.emplace_back(k, v);
    });
    return out;
}

TEST(KeyPackages, CarryTheDeviceCredentialCapabilitiesAndLifetimes) {
    auto d = Device::create("a1:d1");
    const std::size_t before = d->keyStore().size();
    EXPECT_TRUE(d->locked([&] { return d->keyPackages(0); }).empty());
    EXPECT_EQ(d->keyStore().size(), before) << "count 0 leaves the store unchanged";

    const auto regular = d->locked([&] { return d->keyPackages(3); });
    const Bytes resort = d->locked([&] { return d->lastResortKeyPackage(); });
    ASSERT_EQ(regular.size(), 3u);
    EXPECT_EQ(std::set<Bytes>(regular.begin(), regular.end()).size(), 3u);
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    struct Row {
        Bytes encoded;
        bool lastResort;
        uint64_t span;
    };
    std::vector<Row> rows;
    for (const Bytes& kp : regular)
        rows.push_back({kp, false, qm::lifetime::kRegular});
    rows.push_back({resort, true, qm::lifetime::kLastResort});
    for (const Row& r : rows) {
        const auto kp = mls::codec::decodeAll<mls::KeyPackage>(r.encoded);
        const auto& leaf = kp.tbs.leafNode.content;
        EXPECT_EQ(kp.tbs.cipherSuite, 0x0001);
        EXPECT_EQ(std::get<mls::BasicCredential>(leaf.credential.content).identity,
                  bytesOf("a1:d1"));
        EXPECT_EQ(leaf.signatureKey, d->signaturePublicKey());
        EXPECT_EQ(leaf.capabilities.extensions, std::vector<uint16_t>{0x000A});
        EXPECT_EQ(mls::isLastResort(kp), r.lastResort);
        const auto& life = std::get<mls::Lifetime>(leaf.source);
        // notBefore is set back by the slack, so the whole range is the span plus the slack.
        EXPECT_EQ(life.notAfter - life.notBefore, r.span + qm::lifetime::kNotBeforeSlack);
        // now was read after the packages were made, so notBefore should not lie later than now
        // minus the slack; 5 seconds are allowed on top.
        EXPECT_LE(life.notBefore, now - qm::lifetime::kNotBeforeSlack + 5);
        EXPECT_LE(life.notAfter - life.notBefore, qm::lifetime::kMaxAcceptedRange);
    }
    // One 'K' entry per package, flagged when it is the last-resort one.
    const auto entries = entriesOf(*d, 'K');
    // Three regular packages and one last-resort package; the call with count 0 added none.
    ASSERT_EQ(entries.size(), 4u);
    int flagged = 0;
    for (const auto& [k, v] : entries) {
        EXPECT_EQ(k.size(), 33u);
        ASSERT_GE(v.size(), 2u);
        EXPECT_EQ(v[0], 0x01);
        // Byte 1 is the last-resort flag, so a sum of 1 means one flagged entry and zeros in the
        // rest.
        flagged += v[1];
    }
    EXPECT_EQ(flagged, 1);
}

// Two members whose groups are moved to the edge of the 32-bit epoch range.
class EpochLimit : public ::testing::Test {
protected:
    void SetUp() override {
        a = Device::create("a1:d1");
        b = Device::create("b1:d1");
        c = Device::create("c1:d1");
        a->createGroup("g");
        // The commit stays pending at a until confirmCommit; b then joins from the welcome, and
        // both stand at the same epoch.
        const auto out = a->addMembers("g", b->keyPackages(1));
        a->confirmCommit("g");
        b->join(*out.welcome);
    }
    std::unique_ptr<Device> a, b, c;
};

TEST_F(EpochLimit, EpochsFrom2Pow31FailAfterTheMergeStands) {
    // Largest value of a signed 32-bit integer. The next commit moves the group to 2,147,483,648,
    // which no longer fits the int32_t epoch.
    constexpr uint64_t kLast = 2'147'483'647;
    // Both sides move together, because a commit is only accepted in the epoch it was made for.
    a->groupForTesting("g")->setEpochForTesting(kLast);
    b->groupForTesting("g")->setEpochForTesting(kLast);
    EXPECT_EQ(a->epoch("g"), static_cast<int32_t>(kLast));
    // Still works at the limit, since a pending commit does not raise the epoch.
    const auto out = a->addMembers("g", c->keyPackages(1));

    auto beyond = [](const qm::MlsFailure& f) {
        EXPECT_EQ(f.kind(), MlsFailureKind::internal);
        EXPECT_STREQ(f.what(), "epoch beyond 32 bits");
    };
    beyond(failureOf([&] { b->process("g", out.commit); }));
    // Read from the group itself, which can hold the larger number, because Device::epoch fails
    // from here on.
    EXPECT_EQ(b->groupForTesting("g")->epoch(), kLast + 1) << "the merge stands";
    beyond(failureOf([&] { a->confirmCommit("g"); }));
    EXPECT_EQ(a->groupForTesting("g")->epoch(), kLast + 1);
    beyond(failureOf([&] { a->epoch("g"); }));
    beyond(failureOf([&] { a->callKey("g", "call-1"); }));
    beyond(failureOf([&] { b->callKey("g", "call-1"); }));
}

TEST(DeviceGroups, JoinSpendsARegularKeyPackageEntryButKeepsALastResortOne) {
    auto a = Device::create("a1:d1");
    auto b = Device::create("b1:d1");
    const Bytes regular = b->keyPackages(1)[0];
    const Bytes resort = b->lastResortKeyPackage();
    EXPECT_EQ(entriesOf(*b, 'K').size(), 2u);
    a->createGroup("g1");
    // b can join before a confirms, since the welcome comes with the pending commit.
    b->join(*a->addMembers("g1", {regular}).welcome);
    EXPECT_EQ(entriesOf(*b, 'K').size(), 1u);
    a->confirmCommit("g1");
    a->createGroup("g2");
    b->join(*a->addMembers("g2", {resort}).welcome);
    const auto left = entriesOf(*b, 'K');
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].second[1], 1) << "the last-resort entry stays";
}

#if QM_GROUP_STORAGE
TEST(DeviceGroups, GroupEntriesFollowEveryChangeAndLeaveWithTheGroup) {
    auto a = Device::create("a1:d1");
    auto b = Device::create("b1:d1");
    a->createGroup("g");
    a->createGroup("g2");
    auto keysOf = [&](Device& d) {
        std::vector<Bytes> keys;
        for (auto& [k, v] : entriesOf(d, 'G'))
            keys.push_back(k);
        return keys;
    };
    const Bytes slow = qm::store_key::group("g", '1');
    const Bytes fast = qm::store_key::group("g", '2');
    const Bytes pending = qm::store_key::group("g", '3');
    // Two groups with a slow and a fast part each, and nothing pending.
    EXPECT_EQ(keysOf(*a).size(), 4u);
    const auto out = a->addMembers("g", b->keyPackages(1));
    EXPECT_TRUE(a->keyStore().get(pending).has_value()) << "a pending commit is stored";
    a->discardCommit("g");
    EXPECT_FALSE(a->keyStore().get(pending).has_value()) << "and so is its discard";
    // The first commit was discarded, so b has to join with this second welcome, made from a new
    // key package.
    const auto again = a->addMembers("g", b->keyPackages(1));
    a->confirmCommit("g");
    EXPECT_FALSE(a->keyStore().get(pending).has_value());
    b->join(*again.welcome);

    const auto slowBefore = a->keyStore().get(slow);
    const auto fastBefore = a->keyStore().get(fast);
    b->process("g", a->encrypt("g", bytesOf("m")));
    EXPECT_EQ(a->keyStore().get(slow), slowBefore) << "encrypt rewrites only the fast part";
    EXPECT_NE(a->keyStore().get(fast), fastBefore);

    a->forgetGroup("g");
    // The order, '1' before '2', relies on entriesOf following the sorted map.
    EXPECT_EQ(keysOf(*a), (std::vector<Bytes>{qm::store_key::group("g2", '1'),
                                              qm::store_key::group("g2", '2')}));
}
#endif

} // namespace
