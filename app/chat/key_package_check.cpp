/*
 * Reads the leading fields of a serialized key package and decides whether the package belongs to
 * the device it was claimed for. A cursor-based reader walks the bytes once, front to back, and
 * each failed read ends the parse with no owner. checkKeyPackage takes the resulting owner and
 * compares it first with the expected identity, then with the registered signature key. The first
 * mismatch decides the verdict, which can then be turned into a short word.
 */
#include "chat/key_package_check.h"

#include <cstdint>

namespace {

constexpr uint16_t kBasicCredential = 1;

// Keeps a reference to the bytes, not a copy, so the buffer must outlive the reader. A failed read
// may leave the cursor part way through a field, so the caller stops at the first false.
class Reader {
public:
    explicit Reader(const Bytes& bytes)
        : bytes_(bytes) {}

    bool u16(uint16_t& out) {
        if (remaining() < 2)
            return false;
        // Big-endian: the bytes 0x01 0x02 give 258. The uint8_t casts stop a byte of 0x80 or more
        // from being sign-extended into the high bits.
        out = uint16_t((uint8_t(bytes_[at_]) << 8) | uint8_t(bytes_[at_ + 1]));
        at_ += 2;
        return true;
    }

    // A vector with the variable-length size prefix: 1, 2 or 4 bytes chosen by the top two
    // bits, always the shortest form that holds the size.
    bool vector(Bytes& out) {
        if (remaining() < 1)
            return false;
        const uint8_t first = uint8_t(bytes_[at_]);
        // The top two bits 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes; the last is refused. For 0x40
        // 0x50 the prefix is 2 and the size is 0x50, or 80.
        const int prefix = 1 << (first >> 6);
        if (prefix == 8 || remaining() < prefix)
            return false;
        uint64_t size = first & 0x3f;
        for (int i = 1; i < prefix; ++i)
            size = (size << 8) | uint8_t(bytes_[at_ + i]);
        // A size that fits a shorter prefix is refused, so each size has one encoding: 0x40 0x20
        // says 32 in two bytes and fails, because 32 fits in one.
        if ((prefix == 2 && size < 0x40) || (prefix == 4 && size < 0x4000))
            return false;
        at_ += prefix;
        // Compared as unsigned 64-bit before the size is narrowed to qsizetype, so mid() gets a
        // length that lies within the buffer.
        if (uint64_t(remaining()) < size)
            return false;
        out = bytes_.mid(at_, qsizetype(size));
        at_ += qsizetype(size);
        return true;
    }

private:
    qsizetype remaining() const { return bytes_.size() - at_; }

    const Bytes& bytes_;
    qsizetype at_ = 0;
};

} // namespace

std::optional<KeyPackageOwner> readKeyPackageOwner(const Bytes& keyPackage) {
    Reader r(keyPackage);
    uint16_t version = 0;
    uint16_t suite = 0;
    Bytes initKey;
    Bytes encryptionKey;
    KeyPackageOwner owner;
    uint16_t credentialType = 0;
    // The short-circuit chain is the field order of the format, so its terms can't be rearranged.
    // Version, suite and the first two keys are read only to move the cursor to the fields that
    // are returned.
    if (!r.u16(version) || !r.u16(suite) || !r.vector(initKey) || !r.vector(encryptionKey) ||
        !r.vector(owner.signatureKey) || !r.u16(credentialType))
        return std::nullopt;
    if (credentialType != kBasicCredential || !r.vector(owner.identity))
        return std::nullopt;
    return owner;
}

KeyPackageVerdict checkKeyPackage(const Bytes& keyPackage, const QString& accountId,
                                  const QString& deviceId, const std::optional<Bytes>& registered) {
    const auto owner = readKeyPackageOwner(keyPackage);
    if (!owner)
        return KeyPackageVerdict::malformed;
    // The identity is the UTF-8 of account and device joined by a colon: account "a1" and device
    // "d2" must read "a1:d2". This runs before the registration check, so a foreign identity is
    // reported as such even when the device is unlisted.
    if (owner->identity != (accountId + QLatin1Char(':') + deviceId).toUtf8())
        return KeyPackageVerdict::otherIdentity;
    if (!registered)
        return KeyPackageVerdict::unknownDevice;
    if (owner->signatureKey != *registered)
        return KeyPackageVerdict::otherKey;
    return KeyPackageVerdict::usable;
}

const char* keyPackageVerdictWord(KeyPackageVerdict verdict) {
    switch (verdict) {
    case KeyPackageVerdict::usable:
        return "usable";
    case KeyPackageVerdict::malformed:
        return "malformed";
    case KeyPackageVerdict::otherIdentity:
        return "identity";
    case KeyPackageVerdict::unknownDevice:
        return "device";
    case KeyPackageVerdict::otherKey:
        return "key";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new verdict has no word.
    return "malformed";
}
