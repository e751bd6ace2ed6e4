/*
 * Tests two ways of sealing bytes under a 32-byte key and a label. sealBytes writes a version byte
 * and a fresh nonce into its output, while a backup chunk carries only its tag and takes the nonce
 * from the index, which the caller must supply again to open it. The tests check round trips and
 * exact sizes, then spoil one input at a time and look at the failure. Defects on opening give the
 * state kind, and an oversized chunk is rejected on sealing.
 */
#include "api/mls/fixed_labels.h"
#include "api/mls/sealing.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace qmtest;
using qm::Bytes;
using qm::MlsFailureKind;

const Bytes kSealKey = counting(32);
const Bytes kLabel = bytesOf("vault/profile");

TEST(SealedBytes, RoundTripAndExactOverhead) {
    for (std::size_t n : {0u, 1u, 1000u}) {
        const Bytes plain = counting(n, 7);
        const Bytes sealed = qm::sealBytes(kSealKey, kLabel, plain);
        // The 29 extra bytes are 1 for the version, 12 for the nonce and 16 for the tag.
        ASSERT_EQ(sealed.size(), n + 29);
        EXPECT_EQ(sealed[0], 0x01);
        EXPECT_EQ(qm::openBytes(kSealKey, kLabel, sealed).copy(), plain);
    }
}

TEST(SealedBytes, FreshNonceMakesTwoSealsDiffer) {
    const Bytes a = qm::sealBytes(kSealKey, kLabel, bytesOf("same"));
    const Bytes b = qm::sealBytes(kSealKey, kLabel, bytesOf("same"));
    EXPECT_NE(a, b);
    EXPECT_EQ(qm::openBytes(kSealKey, kLabel, a).copy(), qm::openBytes(kSealKey, kLabel, b).copy());
}

TEST(SealedBytes, EveryDefectIsTheOneStateFailure) {
    const Bytes sealed = qm::sealBytes(kSealKey, kLabel, bytesOf("secret"));
    Bytes otherLabel = kLabel;
    otherLabel.back() ^= 1;
    Bytes flipped = sealed;
    // Byte 20 lies behind the 13 bytes of version and nonce, so the damage falls in the sealed
    // part.
    flipped[20] ^= 0x10;
    Bytes version2 = sealed;
    version2[0] = 0x02;
    Bytes otherKey = kSealKey;
    otherKey[0] ^= 1;
    // The short rows sit at the edges of the layout: 12 bytes cut into the nonce, 13 end right
    // behind it, and 28 are one fewer than an empty plaintext needs.
    struct Row {
        const char* name;
        Bytes key, label, sealed;
    } rows[] = {
        {"label differs in one byte", kSealKey, otherLabel, sealed},
        {"empty label where one was used", kSealKey, {}, sealed},
        {"other key", otherKey, kLabel, sealed},
        {"changed byte", kSealKey, kLabel, flipped},
        {"version 2", kSealKey, kLabel, version2},
        {"13 bytes, no room for tag", kSealKey, kLabel, Bytes(sealed.begin(), sealed.begin() + 13)},
        {"28 bytes", kSealKey, kLabel, Bytes(sealed.begin(), sealed.begin() + 28)},
        {"12 bytes", kSealKey, kLabel, Bytes(sealed.begin(), sealed.begin() + 12)},
        {"31-byte key", counting(31), kLabel, sealed},
        {"33-byte key", counting(33), kLabel, sealed},
    };
    for (const Row& r : rows) {
        const auto f = failureOf([&] { qm::openBytes(r.key, r.label, r.sealed); });
        EXPECT_EQ(f.kind(), MlsFailureKind::state) << r.name;
        // The text is the same for each row, so it does not tell a wrong key from damaged bytes.
        EXPECT_STREQ(f.what(), "saved state unreadable") << r.name;
    }
    for (std::size_t len : {31u, 33u})
        EXPECT_EQ(failureOf([&] { qm::sealBytes(counting(len), kLabel, {}); }).kind(),
                  MlsFailureKind::state);
}

TEST(SealedBytes, GoldenSealedStateHeaderOpensUnderTheStateLabel) {
    // These 35 bytes are the version 01, the nonce 00 to 0b, 6 bytes of ciphertext and a 16-byte
    // tag. Sealing draws a fresh nonce, so the fixed value can be checked only by opening it.
    const Bytes sealed =
        fromHex("01000102030405060708090a0b164f9b5796d4dbd28297e2f0194569e110ffebd13ad5");
    EXPECT_EQ(qm::openBytes(kSealKey, qm::asBytes(qm::labels::kState), sealed).copy(),
              bytesOf("QMMLS1"));
}

TEST(BackupChunk, LargestChunkRoundTripsAndOneMoreIsRejectedBeforeTheKeyTest) {
    const Bytes big(qm::kMaxBackupChunk, 0x5A);
    const Bytes sealed = qm::backupSealChunk(kSealKey, 3, kLabel, big);
    // The largest chunk plus its 16-byte tag makes 1,048,608, so the plaintext limit is 1,048,592
    // bytes.
    EXPECT_EQ(sealed.size(), 1'048'608u);
    EXPECT_EQ(qm::backupOpenChunk(kSealKey, 3, kLabel, sealed).copy(), big);

    const Bytes tooBig(qm::kMaxBackupChunk + 1);
    // The 31-byte key shows the order of the checks: if the key were tested first, this case would
    // give the state kind instead.
    for (const Bytes& key : {kSealKey, counting(31)}) {
        const auto f = failureOf([&] { qm::backupSealChunk(key, 0, kLabel, tooBig); });
        EXPECT_EQ(f.kind(), MlsFailureKind::rejected);
        EXPECT_STREQ(f.what(), "rejected: backup chunk too large");
    }
}

TEST(BackupChunk, NonceIsTheIndexAndEmptyChunkIsItsTag) {
    const Bytes empty = qm::backupSealChunk(kSealKey, 0, {}, {});
    EXPECT_EQ(empty.size(), 16u);
    EXPECT_TRUE(qm::backupOpenChunk(kSealKey, 0, {}, empty).copy().empty());

    const Bytes sealed = qm::backupSealChunk(kSealKey, 7, kLabel, bytesOf("chunk seven"));
    // The size rows lie just outside the accepted range: 15 bytes cannot hold a tag, and 1,048,609
    // is one more than the largest sealed chunk.
    struct Row {
        const char* name;
        uint64_t index;
        Bytes key, label, sealed;
    } rows[] = {
        {"other index", 8, kSealKey, kLabel, sealed},
        {"other associated data", 7, kSealKey, {}, sealed},
        {"15 bytes", 7, kSealKey, kLabel, Bytes(15)},
        {"1,048,609 bytes", 7, kSealKey, kLabel, Bytes(1'048'609)},
        {"short key", 7, counting(31), kLabel, sealed},
    };
    for (const Row& r : rows)
        EXPECT_EQ(failureOf([&] { qm::backupOpenChunk(r.key, r.index, r.label, r.sealed); }).kind(),
                  MlsFailureKind::state)
            << r.name;
    EXPECT_EQ(failureOf([&] { qm::backupSealChunk(counting(33), 0, {}, {}); }).kind(),
              MlsFailureKind::state);
}

} // namespace
