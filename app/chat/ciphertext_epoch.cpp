/*
 * Walks the header of a serialized MLS message with one cursor and reads the epoch behind the
 * group id, without decrypting anything.
 */
#include "chat/ciphertext_epoch.h"

namespace {
constexpr uint16_t kMls10 = 1;
constexpr uint16_t kPrivateMessage = 2;
} // namespace

std::optional<int64_t> ciphertextEpoch(const Bytes& message) {
    const auto* p = reinterpret_cast<const uint8_t*>(message.constData());
    const size_t n = size_t(message.size());
    size_t at = 0;
    const auto u16 = [&](uint16_t& out) {
        // The cursor never passes n, so this unsigned subtraction cannot wrap.
        if (n - at < 2)
            return false;
        out = uint16_t((p[at] << 8) | p[at + 1]);
        at += 2;
        return true;
    };
    uint16_t version = 0;
    uint16_t wire = 0;
    if (!u16(version) || !u16(wire) || version != kMls10 || wire != kPrivateMessage)
        return std::nullopt;
    if (at >= n)
        return std::nullopt;
    // Variable-length size: the top two bits of the first byte give 1, 2 or 4 bytes.
    const uint8_t first = p[at];
    const unsigned prefix = first >> 6;
    if (prefix == 3)
        return std::nullopt;
    const size_t sizeBytes = size_t(1) << prefix;
    if (n - at < sizeBytes)
        return std::nullopt;
    // The low six bits start the length: 0x41 0x00 has prefix 1, so two bytes, and gives 1 * 256 +
    // 0 = 256.
    uint64_t length = first & 0x3f;
    for (size_t i = 1; i < sizeBytes; ++i)
        length = (length << 8) | p[at + i];
    at += sizeBytes;
    // Compared with the bytes left before the cursor moves, so a huge length cannot overflow it.
    if (n - at < length)
        return std::nullopt;
    at += size_t(length);
    if (n - at < 8)
        return std::nullopt;
    uint64_t epoch = 0;
    for (size_t i = 0; i < 8; ++i)
        epoch = (epoch << 8) | p[at + i];
    if (epoch > uint64_t(INT64_MAX))
        return std::nullopt;
    return int64_t(epoch);
}
