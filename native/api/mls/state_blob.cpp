/*
 * Turns a device's identity, public key, group ids and key-store entries into one flat byte string
 * and back, and seals or opens that string under a fixed label. Saving means encoding and then
 * sealing; loading means opening and then parsing, and the caller chains the two steps. After the
 * magic, all fields and counts carry a four-byte big-endian number, written and read under the
 * same upper limit. Reading goes through a cursor that checks bounds before each step, so damaged
 * input ends in a state failure.
 */
#include "api/mls/state_blob.h"

#include "api/mls/failure.h"
#include "api/mls/fixed_labels.h"
#include "api/mls/key_store.h"
#include "api/mls/sealing.h"
#include "bridge_generated/codec.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

constexpr std::string_view kMagic = "QMMLS1";
// These cap only the memory reserved ahead of parsing. A larger count still parses, and the vector
// grows as entries arrive.
constexpr std::size_t kReserveGroups = 1'024;
constexpr std::size_t kReserveEntries = 65'536;

// The limit itself is accepted: 67,108,864 is written as 04 00 00 00, and one more fails.
void putLength(Bytes& out, std::size_t n) {
    if (n > kMaxStateLength)
        failState();
    const auto v = static_cast<uint32_t>(n);
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

void putField(Bytes& out, ByteView field) {
    putLength(out, field.size());
    out.insert(out.end(), field.begin(), field.end());
}

// Cursor over the plaintext. pos_ never passes the end of the input, which is why the subtractions
// from in_.size() can't wrap.
class StateReader {
public:
    explicit StateReader(ByteView in)
        : in_(in) {}

    uint32_t length() {
        if (in_.size() - pos_ < 4)
            failState();
        const uint8_t* p = in_.data() + pos_;
        const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        pos_ += 4;
        if (v > kMaxStateLength)
            failState();
        return v;
    }
    // Returns a window into the input rather than a copy, so it is usable only while the input
    // buffer lives.
    ByteView field() {
        const uint32_t n = length();
        if (in_.size() - pos_ < n)
            failState();
        ByteView v = in_.subspan(pos_, n);
        pos_ += n;
        return v;
    }
    // Has to come first, as it sets the position outright instead of advancing it.
    void magic() {
        if (in_.size() < kMagic.size() || std::memcmp(in_.data(), kMagic.data(), kMagic.size()))
            failState();
        pos_ = kMagic.size();
    }
    bool done() const { return pos_ == in_.size(); }
    std::size_t remaining() const { return in_.size() - pos_; }

private:
    ByteView in_;
    std::size_t pos_ = 0;
};

} // namespace

// The values came out of the key store, so they are zeroed here as they are there.
StateContents::~StateContents() {
    for (auto& [k, v] : entries)
        cleanse(v);
}

SecretBytes encodeStatePlaintext(std::string_view identity, ByteView signaturePublicKey,
                                 std::vector<std::string> groupIds, const KeyStore& store) {
    SecretBytes out;
    Bytes& b = out.raw();
    b.reserve(256);
    b.insert(b.end(), kMagic.begin(), kMagic.end());
    putField(b, asBytes(identity));
    putField(b, signaturePublicKey);
    // Bytes are compared as unsigned, so 0xC3 sorts after 'z' (0x7A) even where char is signed.
    // The order in which the caller lists the groups thus doesn't affect the output.
    std::sort(groupIds.begin(), groupIds.end(), [](const std::string& x, const std::string& y) {
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [](char p, char q) { return uint8_t(p) < uint8_t(q); });
    });
    putLength(b, groupIds.size());
    for (const std::string& id : groupIds)
        putField(b, asBytes(id));
    store.read([&](const std::map<Bytes, Bytes>& entries) {
        // Checked under the lock: a fault in a write poisons the store while holding it.
        if (store.poisoned())
            failState();
        // The count and the entries are written under one read lock, so no writer can make them
        // disagree.
        putLength(b, entries.size());
        for (const auto& [k, v] : entries) {
            putField(b, k);
            putField(b, v);
        }
    });
    return out;
}

StateContents parseStatePlaintext(ByteView plaintext) {
    StateReader r(plaintext);
    r.magic();
    StateContents c;
    const ByteView identity = r.field();
    c.identity.assign(reinterpret_cast<const char*>(identity.data()), identity.size());
    // Only the identity must be UTF-8; group ids are taken as raw bytes.
    if (!isValidUtf8(c.identity))
        failState();
    const ByteView pub = r.field();
    c.signaturePublicKey.assign(pub.begin(), pub.end());
    const uint32_t groups = r.length();
    // A count is only a claim: every group id takes at least its 4-byte length from the input.
    c.groupIds.reserve(std::min<std::size_t>({groups, r.remaining() / 4, kReserveGroups}));
    for (uint32_t i = 0; i < groups; ++i) {
        const ByteView id = r.field();
        c.groupIds.emplace_back(reinterpret_cast<const char*>(id.data()), id.size());
    }
    const uint32_t entries = r.length();
    // An entry needs at least two 4-byte lengths, hence the 8. With 80 bytes left, a claimed
    // million entries reserves room for 10, and the loop then fails when the input runs out.
    c.entries.reserve(std::min<std::size_t>({entries, r.remaining() / 8, kReserveEntries}));
    for (uint32_t i = 0; i < entries; ++i) {
        const ByteView k = r.field();
        const ByteView v = r.field();
        c.entries.emplace_back(Bytes(k.begin(), k.end()), Bytes(v.begin(), v.end()));
    }
    // Bytes after the last entry make the whole state unreadable.
    if (!r.done())
        failState();
    return c;
}

// The label is authenticated but not stored, so a blob sealed under a different label doesn't open
// here.
Bytes sealState(ByteView key, ByteView plaintext) {
    return sealBytes(key, asBytes(labels::kState), plaintext);
}

SecretBytes openState(ByteView key, ByteView blob) {
    return openBytes(key, asBytes(labels::kState), blob);
}

} // namespace qm
