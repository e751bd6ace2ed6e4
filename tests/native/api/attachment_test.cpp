/*
 * Pins the in-memory attachment format: bucket sizes, blob sizes, golden blobs, fresh keys,
 * tampering and the size limit. A plaintext gets an 8-byte length in front and zero padding up to
 * the next bucket, is cut into 65,536-byte chunks with a 16-byte tag each, and follows a 5-byte
 * header. The tampered blobs come with a recomputed digest, so that the checks behind it are
 * reached, and the same text is expected whatever failed.
 */
#include "api/mls/attachment.h"
#include "attachment_support.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace qmtest;
namespace at = qm::attachment;
using qm::Bytes;

const Bytes kAttachmentKey = counting(32);
const at::NoncePrefix kAttachmentPrefix = {0xA0, 0xA1, 0xA2, 0xA3};

TEST(AttachmentBuckets, FollowTheRunningDoubleProduct) {
    // The values fit 541 times 1.05 to the power k, cut to an integer only at the end: 568.05,
    // 596.45, 626.28 gives 626 for B3, where cutting at each step would give 625.
    const uint64_t first[] = {541, 568, 596, 626, 657, 690, 724, 761, 799, 839, 881, 925, 971};
    for (unsigned k = 0; k < std::size(first); ++k)
        EXPECT_EQ(at::bucket(k), first[k]) << "B" << k;
    // B98 still fits in one 65,536-byte chunk and B99 is the first that does not. B326 is the
    // bucket for a 4 GiB file.
    struct Row {
        unsigned k;
        uint64_t value;
    } rows[] = {{97, 61'455}, {98, 64'528}, {99, 67'754}, {250, 107'280'807}, {326, 4'374'301'986}};
    for (const Row& r : rows)
        EXPECT_EQ(at::bucket(r.k), r.value) << "B" << r.k;
}

// 533 bytes plus 8 fill bucket 541, and one 16-byte tag and 5 header bytes make 562. One byte more
// moves to bucket 568 and a blob of 589. 64,521 needs bucket 67,754, which takes two chunks and so
// two tags: 67,791.
TEST(AttachmentBlob, SizeFollowsTheBucketOfTheLengthAndData) {
    struct Row {
        uint64_t plaintext, blob;
    } rows[] = {{0, 562},         {1, 562},         {533, 562},
                {534, 589},       {61'448, 64'549}, {64'520, 64'549},
                {64'521, 67'791}, {65'528, 67'791}, {104'857'600, at::bucket(250) + 16 * 1637 + 5}};
    for (const Row& r : rows)
        EXPECT_EQ(at::blobSize(r.plaintext), r.blob) << r.plaintext;
    for (const Row& r : rows) {
        // The 100 MiB row checks only the arithmetic here; InMemoryLimitIsExactly100MiB seals at
        // that size.
        if (r.plaintext > 70'000)
            continue;
        const Bytes plain(r.plaintext, 0x33);
        const auto sealed = at::encrypt(plain);
        EXPECT_EQ(sealed.blob.size(), r.blob) << r.plaintext;
        EXPECT_EQ(at::decrypt(sealed.key.view(), sealed.sha256, sealed.blob).copy(), plain);
    }
}

TEST(AttachmentBlob, GoldenBlobsUnderAChosenKeyAndPrefix) {
    struct Row {
        Bytes plaintext;
        std::size_t size;
        const char* sha256;
    } rows[] = {
        {bytesOf("hello"), 562, "abd53a0c09ade1ea36273366cd1eed51cde9bea01912dd81829188ecabd376e1"},
        {Bytes(65'528, 0x61), 67'791,
         "a7d51684e513dab9a3a7ebdf35922381c8db07c1ec1fdba1bd0e33b6091bb0d1"},
    };
    for (const Row& r : rows) {
        // A chosen key and prefix make the blob repeatable, so a change in header, nonce, label or
        // padding shows up as another digest.
        const auto sealed = at::encrypt(r.plaintext, kAttachmentKey, kAttachmentPrefix);
        EXPECT_EQ(sealed.blob.size(), r.size);
        EXPECT_EQ(toHex(sealed.sha256), r.sha256);
        EXPECT_EQ(toHex(qm::sha256(sealed.blob)), r.sha256);
    }
}

TEST(AttachmentBlob, FreshKeyAndPrefixPerBlob) {
    // Reusing a key and nonce breaks AES-GCM, so even equal plaintexts must get different keys.
    const auto a = at::encrypt(bytesOf("x"));
    const auto b = at::encrypt(bytesOf("x"));
    EXPECT_NE(a.key.copy(), b.key.copy());
    EXPECT_NE(a.blob, b.blob);
}

// Tampered blobs, each checked against its own recomputed digest unless the digest is the point.
TEST(AttachmentBlob, TamperedBlobsFailWithTheOneDetail) {
    const Bytes plain = counting(200'000, 1); // four chunks
    const auto sealed = at::encrypt(plain, kAttachmentKey, kAttachmentPrefix);
    const Bytes& blob = sealed.blob;
    Bytes swapped = blob;
    swapChunks(swapped, 0, 1);
    // What remains ends with chunk 0, which was sealed under the label for a chunk that is not the
    // last.
    const Bytes cut(blob.begin(), blob.begin() + at::kHeader + at::kSealedChunk);
    Bytes appended = blob;
    appended.insert(appended.end(), blob.begin() + at::kHeader,
                    blob.begin() + at::kHeader + at::kSealedChunk);
    Bytes badPadding = padded(bytesOf("hi"), 2);
    badPadding.back() = 1;
    Bytes version2 = blob;
    version2[0] = 0x02;
    struct Row {
        const char* name;
        Bytes blob;
        bool recomputeDigest;
    } rows[] = {
        {"swapped chunks", swapped, true},
        {"cut after a full chunk", cut, true},
        {"appended chunk copy", appended, true},
        {"non-zero padding", sealPadded(badPadding, kAttachmentKey, kAttachmentPrefix), true},
        {"length above the data",
         sealPadded(padded(bytesOf("hi"), 600), kAttachmentKey, kAttachmentPrefix), true},
        {"length above 4 GiB",
         sealPadded(padded(bytesOf("hi"), 1ull << 33), kAttachmentKey, kAttachmentPrefix), true},
        {"version byte 2", version2, true},
        {"20 bytes", Bytes(blob.begin(), blob.begin() + 20), true},
        {"empty", Bytes{}, true},
    };
    for (const Row& r : rows) {
        const auto digest = qm::sha256(r.blob);
        const auto f = failureOf([&] { at::decrypt(kAttachmentKey, digest, r.blob); });
        EXPECT_EQ(f.kind(), qm::MlsFailureKind::rejected) << r.name;
        EXPECT_STREQ(f.what(), "rejected: attachment") << r.name;
    }
    // The untouched blob with its digest one bit off, and bad key or digest lengths.
    auto digest = sealed.sha256;
    digest[5] ^= 0x04;
    EXPECT_STREQ(failureOf([&] { at::decrypt(kAttachmentKey, digest, blob); }).what(),
                 "rejected: attachment");
    EXPECT_STREQ(failureOf([&] { at::decrypt(counting(31), sealed.sha256, blob); }).what(),
                 "rejected: attachment");
    EXPECT_STREQ(failureOf([&] {
                     at::decrypt(kAttachmentKey, qm::ByteView(sealed.sha256).first(31), blob);
                 }).what(),
                 "rejected: attachment");
    // Opening the blob at the end shows that key, digest and blob were good, so the three failures
    // above came from the one changed argument.
    EXPECT_EQ(at::decrypt(kAttachmentKey, sealed.sha256, blob).copy(), plain);
}

TEST(AttachmentBlob, InMemoryLimitIsExactly100MiB) {
    const Bytes largest(at::kMaxInMemory, 0x11);
    const auto sealed = at::encrypt(largest);
    EXPECT_EQ(sealed.blob.size(), at::blobSize(at::kMaxInMemory));
    const Bytes tooLarge(at::kMaxInMemory + 1);
    const auto f = failureOf([&] { at::encrypt(tooLarge); });
    EXPECT_EQ(f.kind(), qm::MlsFailureKind::rejected);
    EXPECT_STREQ(f.what(), "rejected: attachment too large");
}

} // namespace
