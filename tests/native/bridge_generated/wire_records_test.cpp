/*
 * Pins the exact bytes of the wire records. Each value goes through qm::write into a new Writer
 * and is compared with a literal, so reordering or resizing a field fails here.
 */
#include "bridge_generated/codec.h"
#include "bridge_generated/wire_records.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace qmtest;
using qm::Bytes;

template <class T> Bytes encoded(const T& value) {
    qm::Writer w;
    qm::write(w, value);
    return Bytes(w.data(), w.data() + w.size());
}

TEST(WireRecords, OptionalsAreOneZeroByteWhenAbsentAndOneThenValueWhenPresent) {
    qm::MlsReceived commit;
    commit.kind = qm::MlsReceivedKind::commit;
    commit.epoch = 7;
    // The two zeros before the last 1 are the absent sender and plaintext; that 1 announces epoch
    // 7 in four bytes.
    EXPECT_EQ(encoded(commit), (Bytes{1, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0}));

    qm::MlsReceived app;
    app.sender = "a1:d1";
    app.plaintext = Bytes{0xAA};
    EXPECT_EQ(encoded(app),
              (Bytes{0, 0, 0, 0, 1, 5, 0, 0, 0, 'a', '1', ':', 'd', '1', 1, 1, 0, 0, 0, 0xAA, 0}));

    qm::MlsOutgoing removal{Bytes{9}, std::nullopt};
    EXPECT_EQ(encoded(removal), (Bytes{1, 0, 0, 0, 9, 0}));
    // An empty first field still writes its zero length, unlike an absent optional, which is a
    // single zero byte.
    qm::MlsOutgoing add{Bytes{}, Bytes{8, 8}};
    EXPECT_EQ(encoded(add), (Bytes{0, 0, 0, 0, 1, 2, 0, 0, 0, 8, 8}));
}

TEST(WireRecords, MembersAndCallKeysFollowTheirFieldOrder) {
    const std::vector<qm::MlsMember> members = {{"a", {1}}, {"", {}}};
    // Count 2, then two length-prefixed fields per member; the empty member is just two zero
    // lengths.
    EXPECT_EQ(encoded(members),
              (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    qm::CallKey key{qm::SecretBytes(Bytes(32, 3)), -1};
    const Bytes k = encoded(key);
    // Four bytes of length, 32 of key, and four for the trailing integer.
    ASSERT_EQ(k.size(), 4u + 32 + 4);
    EXPECT_EQ(Bytes(k.end() - 4, k.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(WireRecords, EpochsAboveSignedThirtyTwoBitsAreRefused) {
    EXPECT_EQ(qm::epochForWire(0), 0);
    EXPECT_EQ(qm::epochForWire(2'147'483'647), 2'147'483'647);
    // One past the largest signed 32-bit value.
    const auto f = failureOf([] { qm::epochForWire(2'147'483'648ull); });
    EXPECT_EQ(f.kind(), qm::MlsFailureKind::internal);
    EXPECT_STREQ(f.what(), "epoch beyond 32 bits");
}

} // namespace
