// Attachment blobs under a fixed key, in two modes chosen by the low bit of the first byte.
// Outer (even): the rest is the blob, opened with its own digest, so every input gets past the
//   digest to the header and the chunk tags.
// Inner (odd): the rest describes a padded plaintext and how to spoil it: its size, then edits of
//   the length field, the padding, the chunk order and labels, the header, or the sealed bytes.
//   The harness seals it as a sender would, so decrypt opens the chunks and meets the length and
//   padding checks, and its answer is compared with the one the edits call for.
#include "api/mls/attachment.h"
#include "api/mls/failure.h"
#include "fuzz_entry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

namespace {

namespace at = qm::attachment;
using qm::Bytes;
using qm::ByteView;

const Bytes& fixedKey() {
    static const Bytes key(32, 1);
    return key;
}
constexpr at::NoncePrefix kPrefix{7, 7, 7, 7};
constexpr uint64_t kMaxPadded = 4 * at::kChunk;
constexpr size_t kMaxEdits = 64;

enum Op : uint8_t { lengthByte, paddingByte, resize, swapNonces, flipLabel, version, flipBit, cut };

// An inner input: a plaintext size, a fill byte, then edits of four bytes: op, x, y, z.
struct Inner {
    Bytes padded;
    std::vector<uint64_t> nonceOf;   // chunk i is sealed with the nonce of chunk nonceOf[i]
    std::vector<uint8_t> finalLabel; // whether chunk i is sealed with the final-chunk label
    uint8_t version = at::kVersion;
};

size_t chunksOf(size_t padded) {
    return std::max<size_t>(1, (padded + at::kChunk - 1) / at::kChunk);
}

uint64_t readBigEndian(const uint8_t* p) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n = n << 8 | p[i];
    return n;
}

Bytes seal(const Inner& in) {
    const size_t chunks = in.nonceOf.size();
    Bytes blob(at::kHeader + in.padded.size() + chunks * qm::kTagSize);
    blob[0] = in.version;
    std::memcpy(blob.data() + 1, kPrefix.data(), kPrefix.size());
    qm::Aes256Gcm gcm(fixedKey(), qm::Aes256Gcm::Direction::seal);
    uint8_t* out = blob.data() + at::kHeader;
    for (size_t i = 0; i < chunks; ++i) {
        const size_t from = std::min(in.padded.size(), i * at::kChunk);
        const size_t size = std::min(in.padded.size() - from, at::kChunk);
        const ByteView chunk(in.padded.data() + from, size);
        if (!gcm.seal(at::chunkNonce(kPrefix, in.nonceOf[i]), at::chunkLabel(in.finalLabel[i] != 0),
                      chunk, out))
            throw std::runtime_error("harness seal failed");
        out += size + qm::kTagSize;
    }
    return blob;
}

// Compared a chunk at a time, so the harness adds no per-byte work of its own.
bool allZero(ByteView b) {
    static const std::array<uint8_t, at::kChunk> zeros{};
    for (size_t from = 0; from < b.size(); from += zeros.size())
        if (std::memcmp(b.data() + from, zeros.data(), std::min(zeros.size(), b.size() - from)))
            return false;
    return true;
}

// The plaintext decrypt must return, or nothing when it must refuse the blob.
std::optional<Bytes> expected(const Inner& in, bool sealedBytesChanged) {
    if (sealedBytesChanged || in.version != at::kVersion || in.padded.size() < at::kLengthField)
        return std::nullopt;
    for (size_t i = 0; i < in.nonceOf.size(); ++i)
        if (in.nonceOf[i] != i || (in.finalLabel[i] != 0) != (i + 1 == in.nonceOf.size()))
            return std::nullopt;
    const uint64_t n = readBigEndian(in.padded.data());
    if (n > in.padded.size() - at::kLengthField)
        return std::nullopt;
    const uint8_t* data = in.padded.data() + at::kLengthField;
    if (!allZero(ByteView(data + n, in.padded.size() - at::kLengthField - n)))
        return std::nullopt;
    return Bytes(data, data + n);
}

// Every defect is the one rejection "attachment".
bool isTheOneFailure(const qm::MlsFailure& f) {
    return f.kind() == qm::MlsFailureKind::rejected &&
           std::strcmp(f.what(), "rejected: attachment") == 0;
}

std::optional<std::string> checkInner(fuzz::Input input) {
    if (input.size() < 4)
        return std::nullopt;
    // Small plaintexts, or ones whose length field and data end near the end of chunk 1, 2 or 3.
    const uint64_t near = (input[0] & 3) * at::kChunk;
    const uint64_t spread = (uint64_t(input[1]) << 8 | input[2]) % 2048;
    const uint64_t size = near == 0 ? spread : near - at::kLengthField - 1024 + spread;
    Inner in;
    in.padded.assign(at::paddedSize(size), 0);
    for (int i = 0; i < 8; ++i)
        in.padded[i] = static_cast<uint8_t>(size >> (56 - 8 * i));
    std::memset(in.padded.data() + at::kLengthField, input[3] | 1, size);

    struct Edit {
        uint8_t op, x, y, z;
    };
    std::vector<Edit> edits;
    for (size_t pos = 4; pos + 4 <= input.size() && edits.size() < kMaxEdits; pos += 4)
        edits.push_back(
            {static_cast<uint8_t>(input[pos] % 8), input[pos + 1], input[pos + 2], input[pos + 3]});
    // Edits of the plaintext first, then of the chunk layout, then of the sealed bytes.
    for (const Edit& e : edits) {
        const size_t xy = size_t(e.x) << 8 | e.y;
        if (e.op == lengthByte && in.padded.size() >= at::kLengthField) {
            in.padded[e.x % at::kLengthField] = e.y;
        } else if (e.op == paddingByte && in.padded.size() > at::kLengthField + size) {
            const size_t padding = in.padded.size() - at::kLengthField - size;
            in.padded[at::kLengthField + size + xy % padding] = e.z;
        } else if (e.op == resize) {
            const size_t limit = kMaxPadded;
            const size_t now = in.padded.size();
            in.padded.resize(e.z & 1 ? std::min(limit, now + xy) : now - std::min(now, xy),
                             static_cast<uint8_t>(e.z >> 1));
        } else if (e.op == version) {
            in.version = e.x;
        }
    }
    const size_t chunks = chunksOf(in.padded.size());
    for (size_t i = 0; i < chunks; ++i) {
        in.nonceOf.push_back(i);
        in.finalLabel.push_back(i + 1 == chunks);
    }
    for (const Edit& e : edits) {
        if (e.op == swapNonces)
            std::swap(in.nonceOf[e.x % chunks], in.nonceOf[e.y % chunks]);
        else if (e.op == flipLabel)
            in.finalLabel[e.x % chunks] ^= 1;
    }
    const Bytes sealed = seal(in);
    Bytes blob = sealed;
    for (const Edit& e : edits) {
        const size_t xy = size_t(e.x) << 8 | e.y;
        if (e.op == flipBit && !blob.empty()) {
            blob[xy % blob.size()] ^= static_cast<uint8_t>(1u << (e.z % 8));
        } else if (e.op == cut) {
            const size_t n = e.x % 32 + 1;
            if (e.y & 1)
                blob.insert(blob.end(), n, e.z);
            else
                blob.resize(blob.size() - std::min(n, blob.size()));
        }
    }

    const auto want = expected(in, blob != sealed);
    try {
        const qm::SecretBytes got = at::decrypt(fixedKey(), qm::sha256(blob), blob);
        if (!want)
            return std::string("inner: opened a blob it must refuse");
        if (got.view().size() != want->size() ||
            (!want->empty() && std::memcmp(got.view().data(), want->data(), want->size()) != 0))
            return std::string("inner: returned other bytes than the blob holds");
    } catch (const qm::MlsFailure& f) {
        if (want)
            return std::string("inner: refused a well-formed blob: ") + f.what();
        if (!isTheOneFailure(f))
            return std::string("inner: failure ") + f.what();
    }
    return std::nullopt;
}

std::optional<std::string> checkOuter(fuzz::Input blob) {
    try {
        at::decrypt(fixedKey(), qm::sha256(blob), blob);
    } catch (const qm::MlsFailure& f) {
        if (!isTheOneFailure(f))
            return std::string("outer: failure ") + f.what();
    }
    return std::nullopt;
}

std::optional<std::string> check(fuzz::Input input) {
    return fuzz::byMode(input, &checkOuter, &checkInner);
}

std::vector<fuzz::SeedBytes> seeds() {
    std::vector<fuzz::SeedBytes> out;
    // Real blobs of one and two chunks, with the sizes around a chunk's end.
    for (size_t size : {0, 1, 100, 524, 65'527, 65'528, 65'529})
        out.push_back(fuzz::joined(std::array<uint8_t, 1>{0},
                                   at::encrypt(Bytes(size, 0x5a), fixedKey(), kPrefix).blob));
    // Inner: small, and ending 1,024 bytes before, at and after the end of chunks 1 to 3.
    for (uint8_t near = 0; near < 4; ++near)
        for (uint16_t spread : {0, 1024, 2047})
            out.push_back({1, near, uint8_t(spread >> 8), uint8_t(spread), 0x5a});
    // One of each edit on a two-chunk plaintext.
    for (uint8_t op = 0; op < 8; ++op)
        out.push_back({1, 2, 0x04, 0x00, 0x21, op, 3, 1, 2});
    return out;
}

} // namespace

const fuzz::Entry fuzz::attachmentBlob{"attachment_blob", &check, &seeds};
