/*
 * Checks the saved form of a device: what an export contains, that a restore brings it back, and
 * that a damaged blob is refused as unreadable state. Most cases open a real export, rebuild its
 * plaintext with one defect and seal it again under the same key and label, so the parser has to
 * find the defect. The parser is also run under a meter, fed by the replaced global operator new,
 * to show that a claimed count does not drive its memory use. The last test makes a write fault
 * and expects export to refuse the poisoned store.
 */
#include "api/mls/device.h"
#include "api/mls/fixed_labels.h"
#include "api/mls/key_store.h"
#include "api/mls/sealing.h"
#include "api/mls/state_blob.h"
#include "bridge_generated/fault.h"
#include "test_bytes.h"

extern "C" void quillmoor_mls_test_inject(int32_t point) noexcept;

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {

// While a LargestAllocation lives, the largest single allocation of its thread is noted in it.
thread_local size_t* largestSeen = nullptr;

// The constructor saves the current target and the destructor puts it back, so meters can nest,
// with the inner one taking the readings while it lives. The target is per thread, so a meter must
// end on the thread that started it, and the size it refers to must outlive it.
class LargestAllocation {
public:
    explicit LargestAllocation(size_t& into)
        : previous_(largestSeen) {
        largestSeen = &into;
    }
    ~LargestAllocation() { largestSeen = previous_; }

private:
    size_t* previous_;
};

} // namespace

// This replaces the allocator for the whole test program. The size is noted before memory is
// requested, so a huge request counts even when it fails.
void* operator new(size_t n) {
    if (largestSeen != nullptr && n > *largestSeen)
        *largestSeen = n;
    // malloc may return null for 0 bytes, but operator new must return a usable pointer, so one
    // byte is requested instead.
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
// The memory comes from malloc above, so both forms of delete must hand it to free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using namespace qmtest;
using qm::Bytes;

const Bytes kStateKey = counting(32, 0x40);

// Exports are compared in opened form, since the nonce makes the sealed bytes differ each time.
Bytes plaintextOf(const Bytes& blob) {
    return qm::openBytes(kStateKey, qm::asBytes(qm::labels::kState), blob).copy();
}

// A valid seal around a made-up plaintext gets it past the decryption, so a refusal comes from
// reading the contents.
Bytes sealWithStateLabel(const Bytes& plaintext) {
    return qm::sealBytes(kStateKey, qm::asBytes(qm::labels::kState), plaintext);
}

// The highest byte goes first: 35 becomes 0, 0, 0, 35.
void putU32(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

void putField(Bytes& b, const Bytes& f) {
    putU32(b, static_cast<uint32_t>(f.size()));
    b.insert(b.end(), f.begin(), f.end());
}

struct Exported {
    Bytes blob;
    Bytes pub;
};

Exported exportNew(const std::string& identity) {
    auto d = qm::Device::create(identity);
    return {d->locked([&] { return d->exportState(kStateKey); }), d->signaturePublicKey()};
}

TEST(StateBlob, ExportRestoreExportGivesEqualPlaintexts) {
    auto device = qm::Device::create("a1:d1");
    const Bytes first = device->locked([&] { return device->exportState(kStateKey); });
    auto restored = qm::Device::restore(first, kStateKey);
    const Bytes second = restored->locked([&] { return restored->exportState(kStateKey); });
    EXPECT_NE(first, second); // fresh nonce
    EXPECT_EQ(plaintextOf(first), plaintextOf(second));
    EXPECT_EQ(restored->identity(), "a1:d1");
    EXPECT_EQ(restored->signaturePublicKey(), device->signaturePublicKey());
    EXPECT_EQ(restored->signaturePublicKey().size(), 32u);
}

TEST(StateBlob, PlaintextLayoutOfADeviceWithoutGroups) {
    const auto e = exportNew("a1:d1");
    const Bytes plain = plaintextOf(e.blob);
    Bytes head = bytesOf("QMMLS1");
    putField(head, bytesOf("a1:d1"));
    putField(head, e.pub);
    putU32(head, 0); // groups
    putU32(head, 1); // the signer entry
    ASSERT_GE(plain.size(), head.size());
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + head.size()), head);
    // The signer's key is 35 bytes long: three fixed bytes and the 32 of the public key.
    Bytes signerKey = {0, 0, 0, 35, 'S', 0x08, 0x07};
    signerKey.insert(signerKey.end(), e.pub.begin(), e.pub.end());
    EXPECT_TRUE(std::equal(signerKey.begin(), signerKey.end(), plain.begin() + head.size()));
    // The head is 6 + 9 + 36 + 4 + 4 = 59 bytes. One entry follows, a 35-byte key and a 65-byte
    // value with 4 length bytes each, for 167 in all.
    EXPECT_EQ(plain.size(), head.size() + 4 + 35 + 4 + 65);
}

TEST(StateBlob, EveryDefectRestoresAsStateUnreadable) {
    const auto e = exportNew("a1:d1");
    const Bytes plain = plaintextOf(e.blob);
    Bytes magic6 = plain;
    magic6[5] = '2';
    Bytes extraByte = plain;
    extraByte.push_back(0);
    Bytes hugeIdentity = bytesOf("QMMLS1");
    // This length is one above the largest count the tests below call the limit, and no identity
    // bytes follow it.
    putU32(hugeIdentity, 67'108'865);
    Bytes missingGroup = bytesOf("QMMLS1");
    putField(missingGroup, bytesOf("a1:d1"));
    putField(missingGroup, e.pub);
    putU32(missingGroup, 1);
    putField(missingGroup, bytesOf("group-1"));
    // The sum is 55, the offset of the entry count. Everything from there is copied unchanged, so
    // the group is listed but has no entries of its own.
    missingGroup.insert(missingGroup.end(), plain.begin() + 6 + 4 + 5 + 4 + 32 + 4, plain.end());
    Bytes badIdentity = bytesOf("QMMLS1");
    // The byte 0xFF cannot occur in UTF-8. The copy below resumes at offset 15, where the public
    // key field starts.
    putField(badIdentity, Bytes{'a', 0xFF});
    badIdentity.insert(badIdentity.end(), plain.begin() + 6 + 4 + 5, plain.end());
    Bytes otherPub = plain;
    otherPub[6 + 4 + 5 + 4] ^= 1; // field 3 no longer finds the signer
    // The rows that use plain or e.blob unchanged keep good contents and spoil the key, the label
    // or the argument order instead. The cut to 8 bytes leaves the magic and two of the four
    // length bytes of the identity.
    struct Row {
        const char* name;
        Bytes blob;
        Bytes key;
    } rows[] = {
        {"magic byte 6 changed", sealWithStateLabel(magic6), kStateKey},
        {"one extra byte", sealWithStateLabel(extraByte), kStateKey},
        {"identity length 67,108,865", sealWithStateLabel(hugeIdentity), kStateKey},
        {"a listed group missing", sealWithStateLabel(missingGroup), kStateKey},
        {"identity not UTF-8", sealWithStateLabel(badIdentity), kStateKey},
        {"public key finds no signer", sealWithStateLabel(otherPub), kStateKey},
        {"cut inside a length", sealWithStateLabel(Bytes(plain.begin(), plain.begin() + 8)),
         kStateKey},
        {"empty plaintext", sealWithStateLabel({}), kStateKey},
        {"another key", e.blob, counting(32, 0x41)},
        {"31-byte key", e.blob, counting(31)},
        {"other label", qm::sealBytes(kStateKey, qm::asBytes("vault/other"), plain), kStateKey},
        {"key and blob swapped", kStateKey, e.blob},
    };
    for (const Row& r : rows) {
        const auto f = failureOf([&] { qm::Device::restore(r.blob, r.key); });
        EXPECT_EQ(f.kind(), qm::MlsFailureKind::state) << r.name;
        EXPECT_STREQ(f.what(), "saved state unreadable") << r.name;
    }
}

TEST(StateBlob, DuplicateKeysRestoreAsTheLaterValue) {
    const auto e = exportNew("a1:d1");
    const Bytes plain = plaintextOf(e.blob);
    const std::size_t entriesAt = 6 + 4 + 5 + 4 + 32 + 4;
    Bytes dup(plain.begin(), plain.begin() + entriesAt);
    // The count covers the signer and the two entries for Zkey. The copy below skips the 4 bytes
    // of the old count and takes the signer entry as it was.
    putU32(dup, 3);
    dup.insert(dup.end(), plain.begin() + entriesAt + 4, plain.end());
    putField(dup, bytesOf("Zkey"));
    putField(dup, bytesOf("\x01"
                          "first"));
    putField(dup, bytesOf("Zkey"));
    putField(dup, bytesOf("\x01"
                          "later"));
    auto d = qm::Device::restore(sealWithStateLabel(dup), kStateKey);
    // The signer and a single Zkey remain.
    EXPECT_EQ(d->keyStore().size(), 2u);
    EXPECT_EQ(d->keyStore().get(qm::asBytes("Zkey")), bytesOf("\x01"
                                                              "later"));
}

TEST(StateBlob, ParserNeverTrustsACountForItsAllocation) {
    const auto head = [](uint32_t groups) {
        // With both fields empty this makes 6 + 4 + 4 + 4 = 18 bytes, and an entry count brings it
        // to 22.
        Bytes p = bytesOf("QMMLS1");
        putField(p, {});
        putField(p, {});
        putU32(p, groups);
        return p;
    };
    Bytes groupsAtLimit = bytesOf("QMMLS1");
    putField(groupsAtLimit, bytesOf("id"));
    putField(groupsAtLimit, Bytes(32));
    putU32(groupsAtLimit, 67'108'864);
    Bytes entriesAtLimit = head(0); // 22 bytes
    putU32(entriesAtLimit, 67'108'864);
    Bytes fewEntriesPresent = head(0);
    putU32(fewEntriesPresent, 1'000'000);
    putField(fewEntriesPresent, bytesOf("K1"));
    putField(fewEntriesPresent, bytesOf("v"));
    Bytes fewGroupsPresent = head(100'000);
    putField(fewGroupsPresent, bytesOf("g1"));
    struct Row {
        const char* name;
        Bytes plaintext;
    } rows[] = {
        {"group count at the limit with nothing behind it", groupsAtLimit},
        {"entry count at the limit in 22 bytes", entriesAtLimit},
        {"a million entries claimed, one present", fewEntriesPresent},
        {"100,000 groups claimed, one present", fewGroupsPresent},
    };
    for (const Row& r : rows) {
        size_t largest = 0;
        {
            // The meter ends with this block, so allocations made by the size check after it are
            // not counted.
            LargestAllocation meter(largest);
            EXPECT_EQ(failureOf([&] { qm::parseStatePlaintext(r.plaintext); }).kind(),
                      qm::MlsFailureKind::state)
                << r.name;
        }
        // A group id or an entry takes at least 4 or 8 input bytes and at most 48 in memory.
        EXPECT_LE(largest, 16 * r.plaintext.size()) << r.name;
    }
}

TEST(StateBlob, KeyStorePoisonedByAFaultInAWriteCannotBeExported) {
    auto d = qm::Device::create("a1:d1");
    EXPECT_NO_THROW(d->locked([&] { return d->exportState(kStateKey); }));
    quillmoor_mls_test_inject(qm::fault_point::kKeyStoreWrite);
    // The write takes the armed fault inside the store, which must poison itself because the entry
    // may be half written.
    EXPECT_THROW(d->keyStore().put(bytesOf("K1"), bytesOf("v")), qm::Fault);
    EXPECT_TRUE(d->keyStore().poisoned());
    EXPECT_FALSE(d->poisoned()); // the write ran outside the device lock here
    const auto f = failureOf([&] { d->locked([&] { return d->exportState(kStateKey); }); });
    // The kind shows which guard answered: a poisoned device lock would give internal, while the
    // poisoned store gives state.
    EXPECT_EQ(f.kind(), qm::MlsFailureKind::state);
    EXPECT_STREQ(f.what(), "saved state unreadable");
}

} // namespace
