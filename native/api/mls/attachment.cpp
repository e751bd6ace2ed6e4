/*
 * Defines the attachment blob and seals or opens it in memory. The plaintext gets a length field
 * in front and zeros behind, up to a size from a fixed series, so the blob's size shows only a
 * range for the real length. That padded text is cut into chunks, each sealed with a nonce made
 * from the prefix and its index. The size, nonce and label helpers also shape blobs streamed
 * through files, so changing one changes both forms.
 */
#include "api/mls/attachment.h"

#include "api/mls/failure.h"
#include "api/mls/fixed_labels.h"

#include <cstring>
#include <vector>

namespace qm::attachment {

namespace {

// All buckets up to the file limit, computed once.
const std::vector<uint64_t>& buckets() {
    // A function-local static, so the first caller builds the table and concurrent callers wait
    // for it.
    static const std::vector<uint64_t> table = [] {
        std::vector<uint64_t> t;
        // Keeps its fraction between steps; only the stored value is cut to a whole number. The
        // series starts 541, 568, 596, 626.
        double f = 541.0;
        for (;;) {
            const auto b = static_cast<uint64_t>(f);
            t.push_back(b);
            if (b >= kMaxFile + kLengthField)
                break;
            f *= 1.05;
        }
        return t;
    }();
    return table;
}

[[noreturn]] void fail() {
    failRejected("attachment");
}

void putLength(uint8_t* out, uint64_t n) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(n >> (56 - 8 * i));
}

uint64_t readLength(const uint8_t* in) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n = n << 8 | in[i];
    return n;
}

} // namespace

uint64_t bucket(unsigned k) {
    const auto& t = buckets();
    if (k < t.size())
        return t[k];
    // Beyond the table the same repeated multiplication is done again, so the series goes on
    // without a break.
    double f = 541.0;
    for (unsigned i = 0; i < k; ++i)
        f *= 1.05;
    return static_cast<uint64_t>(f);
}

// Picks the smallest bucket that holds the length field and the data. With the 8-byte length, 560
// bytes need 568 and fit the second bucket exactly, while 561 bytes move up to 596.
uint64_t paddedSize(uint64_t plaintextSize) {
    const uint64_t need = plaintextSize + kLengthField;
    for (uint64_t b : buckets())
        if (b >= need)
            return b;
    unsigned k = static_cast<unsigned>(buckets().size());
    while (bucket(k) < need)
        ++k;
    return bucket(k);
}

// Rounds up, so kChunk + 1 bytes take two chunks.
uint64_t chunkCount(uint64_t padded) {
    return (padded + kChunk - 1) / kChunk;
}

uint64_t blobSize(uint64_t plaintextSize) {
    const uint64_t b = paddedSize(plaintextSize);
    return b + kTagSize * chunkCount(b) + kHeader;
}

// The prefix fills the front and the index follows from byte 4, big-endian. Index 1 differs from
// index 0 only in the last byte.
std::array<uint8_t, kNonceSize> chunkNonce(const NoncePrefix& prefix, uint64_t index) {
    std::array<uint8_t, kNonceSize> n{};
    std::memcpy(n.data(), prefix.data(), prefix.size());
    putLength(n.data() + 4, index);
    return n;
}

ByteView chunkLabel(bool final) {
    return asBytes(final ? labels::kAttachmentFinalChunk : labels::kAttachmentChunk);
}

// The caller must provide blobSize(plaintext.size()) bytes at blob; the loop fills exactly that
// many.
void sealInto(ByteView plaintext, ByteView key, const NoncePrefix& prefix, uint8_t* blob) {
    const uint64_t n = plaintext.size();
    const uint64_t padded = paddedSize(n);
    const uint64_t chunks = chunkCount(padded);
    blob[0] = kVersion;
    std::memcpy(blob + 1, prefix.data(), prefix.size());
    Aes256Gcm gcm(key, Aes256Gcm::Direction::seal);
    if (!gcm.ready())
        fail();
    SecretBytes scratch(kChunk);
    uint8_t* out = blob + kHeader;
    for (uint64_t i = 0; i < chunks; ++i) {
        const uint64_t start = i * kChunk; // offset in the padded plaintext
        const uint64_t size = std::min<uint64_t>(kChunk, padded - start);
        const bool final = i + 1 == chunks;
        ByteView in;
        // A chunk lying wholly inside the data is sealed straight from the caller's bytes.
        if (start >= kLengthField && start + size <= n + kLengthField) {
            in = plaintext.subspan(start - kLengthField, size);
        } else {
            uint8_t* s = scratch.data();
            // Zeroed first, so whatever the length and the data leave free is already padding.
            std::memset(s, 0, size);
            uint64_t at = 0;
            if (start == 0) {
                putLength(s, n);
                at = kLengthField;
            }
            // Later chunks start kLengthField bytes earlier in the plaintext than in the padded
            // text. For the first chunk the two terms cancel and this is 0.
            const uint64_t dataFrom = start + at - kLengthField; // plaintext offset
            // A chunk past the end of the data is all padding; the test also keeps n - dataFrom
            // from wrapping around.
            if (dataFrom < n) {
                const uint64_t take = std::min<uint64_t>(size - at, n - dataFrom);
                std::memcpy(s + at, plaintext.data() + dataFrom, take);
            }
            in = ByteView(s, size);
        }
        if (!gcm.seal(chunkNonce(prefix, i), chunkLabel(final), in, out))
            fail();
        out += size + kTagSize;
    }
}

// A key and prefix pair must not be used for two different plaintexts, since the chunk nonces
// would repeat under the same key.
SealedAttachment encrypt(ByteView plaintext, ByteView key, const NoncePrefix& prefix) {
    if (plaintext.size() > kMaxInMemory)
        failRejected("attachment too large");
    SealedAttachment r;
    r.key = SecretBytes(key);
    r.blob.resize(blobSize(plaintext.size()));
    sealInto(plaintext, key, prefix, r.blob.data());
    r.sha256 = sha256(r.blob);
    return r;
}

SealedAttachment encrypt(ByteView plaintext) {
    if (plaintext.size() > kMaxInMemory)
        failRejected("attachment too large");
    SecretBytes key(kKeySize);
    randomBytes(key.data(), key.size());
    NoncePrefix prefix;
    randomBytes(prefix.data(), prefix.size());
    return encrypt(plaintext, key.view(), prefix);
}

SecretBytes decrypt(ByteView key, ByteView digest, ByteView blob) {
    if (key.size() != kKeySize || digest.size() != 32)
        fail();
    // Checked over the whole blob before any of it is parsed or decrypted.
    if (!constantTimeEqual(digest, sha256(blob)))
        fail();
    if (blob.size() <= 20 || blob[0] != kVersion)
        fail();
    NoncePrefix prefix;
    std::memcpy(prefix.data(), blob.data() + 1, prefix.size());
    const ByteView body = blob.subspan(kHeader);
    const uint64_t chunks = (body.size() + kSealedChunk - 1) / kSealedChunk;
    const uint64_t joined = body.size() - kTagSize * chunks;
    Aes256Gcm gcm(key, Aes256Gcm::Direction::open);
    SecretBytes scratch(kChunk);
    SecretBytes out;
    uint64_t n = 0, written = 0;
    for (uint64_t i = 0; i < chunks; ++i) {
        const ByteView segment = body.subspan(
            i * kSealedChunk, std::min<uint64_t>(kSealedChunk, body.size() - i * kSealedChunk));
        if (segment.size() < kTagSize ||
            !gcm.open(chunkNonce(prefix, i), chunkLabel(i + 1 == chunks), segment, scratch.data()))
            fail();
        const std::size_t got = segment.size() - kTagSize;
        std::size_t at = 0;
        if (i == 0) {
            if (got < kLengthField)
                fail();
            n = readLength(scratch.data());
            // Bounds the length by what the blob really holds before it is used as an allocation
            // size. The chunk just opened has room for the length field, so the subtraction does
            // not wrap. It also means that the loop delivers all n bytes, so no check is needed
            // after it.
            if (n > joined - kLengthField)
                fail();
            out = SecretBytes(n);
            at = kLengthField;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<uint64_t>(got - at, n - written));
        if (take)
            std::memcpy(out.data() + written, scratch.data() + at, take);
        written += take;
        // Everything after the data has to be zero, including whole chunks once written has
        // reached n.
        for (std::size_t k = at + take; k < got; ++k)
            if (scratch.data()[k] != 0)
                fail();
    }
    return out;
}

} // namespace qm::attachment
