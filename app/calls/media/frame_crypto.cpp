/*
 * Derives AES keys from call keys and seals or opens one media frame at a time with them. A
 * FrameKeyRing publishes its slots as an immutable snapshot: setKey swaps in a new one, while a
 * frame holds the one it started with. FrameCryptor::transformInto picks seal or open by
 * direction; sealing writes clear header, ciphertext, tag, IV, IV length and key index, and
 * opening reads that index back to find the key. Cipher contexts are cached per thread and
 * recognise their key by its serial.
 */
#include "calls/media/frame_crypto.h"

#include "calls/media/frame_salts.h"

#include <cstring>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace frames {

namespace {

constexpr int kPbkdf2Rounds = 100000;
constexpr uint8_t kRoomMarker[] = {'L', 'K', '-', 'R', 'O', 'C', 'K', 'S'};

// Incremented before use, so the first key gets serial 1 and 0 can mean that a ThreadCipher holds
// no key.
std::atomic<uint64_t> gKeySerial{0};

// One cipher context per thread and direction, kept keyed with the last key it used so that a
// frame under the same key only sets its IV.
struct ThreadCipher {
    EVP_CIPHER_CTX* ctx = nullptr;
    EVP_CIPHER* cipher = nullptr;
    uint64_t serial = 0;
    ~ThreadCipher() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
    // Ready for one frame under key with iv; null on failure.
    EVP_CIPHER_CTX* begin(const FrameKeyRing::Key& key, const uint8_t* iv, bool encrypt) {
        if (!ctx) {
            ctx = EVP_CIPHER_CTX_new();
            cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
            if (!ctx || !cipher)
                return nullptr;
        }
        // A null cipher and key in the init calls below keep the ones already set, so an unchanged
        // serial loads only iv. The IV length stays at GCM's default of 12 bytes, which kIvBytes
        // has to match.
        const bool rekey = serial != key.serial;
        serial = 0; // set again only when the init succeeds
        const int ok = encrypt ? EVP_EncryptInit_ex2(ctx, rekey ? cipher : nullptr,
                                                     rekey ? key.aes.data() : nullptr, iv, nullptr)
                               : EVP_DecryptInit_ex2(ctx, rekey ? cipher : nullptr,
                                                     rekey ? key.aes.data() : nullptr, iv, nullptr);
        if (ok != 1)
            return nullptr;
        serial = key.serial;
        return ctx;
    }
};

thread_local ThreadCipher tSealCipher;
thread_local ThreadCipher tOpenCipher;

// N counts the terminating NUL of the literal, which must not enter the derivation: kDirect has N
// = 18 and yields 17 bytes.
template <size_t N> std::span<const uint8_t> saltBytes(const char (&text)[N]) {
    return {reinterpret_cast<const uint8_t*>(text), N - 1};
}

void putBigEndian64(uint8_t* at, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        at[i] = static_cast<uint8_t>(v & 0xff);
        v >>= 8;
    }
}

} // namespace

std::array<uint8_t, 16> deriveDirectKey(std::span<const uint8_t> callKey,
                                        std::span<const uint8_t> salt) {
    std::array<uint8_t, 16> out{};
    // The 128 zero bytes are an input to HKDF like the salt: another length or content gives
    // another key.
    std::array<uint8_t, 128> info{};
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (!ctx)
        throw std::runtime_error("hkdf unavailable");
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(callKey.data()),
                                          callKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        throw std::runtime_error("hkdf failed");
    return out;
}

std::array<uint8_t, 16> deriveGroupKey(std::span<const uint8_t> callKey,
                                       std::span<const uint8_t> salt) {
    std::array<uint8_t, 16> out{};
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(callKey.data()),
                          static_cast<int>(callKey.size()), salt.data(),
                          static_cast<int>(salt.size()), kPbkdf2Rounds, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1)
        throw std::runtime_error("pbkdf2 failed");
    return out;
}

// Sealing and opening must agree on this length, and the opener computes it from the received
// frame. That works because byte 0 is itself left in the clear. For video, a first byte of 0x10
// gives 10 and 0x11 gives 3.
size_t clearHeaderBytes(FrameKind kind, std::span<const uint8_t> frame) {
    if (frame.empty())
        return 0;
    if (kind == FrameKind::audio)
        return 1;
    // VP8: bit 0 of the first byte is clear on a key frame, which carries the frame size too.
    return (frame[0] & 0x01) == 0 ? 10 : 3;
}

uint64_t FrameCounters::droppedTotal() const {
    uint64_t n = 0;
    for (uint64_t d : dropped)
        n += d;
    return n;
}

// --- key ring ---

FrameKeyRing::FrameKeyRing(KeyMode mode)
    : mode_(mode)
    , slots_(std::make_shared<const Slots>()) {}

FrameKeyRing::~FrameKeyRing() = default;

// Derivation runs before the lock is taken, so the PBKDF2 rounds do not hold up a thread waiting
// in keys(). Epoch 18 lands in slot 18 & 15 = 2 and replaces the key of epoch 2, if that was still
// there.
void FrameKeyRing::setKey(uint64_t epoch, std::span<const uint8_t> callKey) {
    if (callKey.empty())
        throw std::invalid_argument("empty call key");
    // The key deletes itself through a cleansing deleter: frame keys never linger in freed memory.
    std::shared_ptr<Key> key(new Key, [](Key* k) {
        OPENSSL_cleanse(k->aes.data(), k->aes.size());
        delete k;
    });
    if (mode_ == KeyMode::direct)
        key->aes = deriveDirectKey(callKey, saltBytes(frameSalts::kDirect));
    else
        key->aes = deriveGroupKey(callKey, saltBytes(frameSalts::kGroup));
    key->serial = ++gKeySerial;
    const int index = static_cast<int>(epoch & (kKeySlots - 1));
    std::lock_guard lock(mutex_);
    // Copy and swap: a frame being processed keeps the old Slots, and so the old key, alive until
    // it finishes. newest_ moves only after the slot is filled.
    auto next = std::make_shared<Slots>(*slots_);
    (*next)[index] = std::move(key);
    slots_ = std::move(next);
    newest_.store(index);
}

std::shared_ptr<const FrameKeyRing::Slots> FrameKeyRing::keys() const {
    std::lock_guard lock(mutex_);
    return slots_;
}

// --- cryptor ---

FrameCryptor::FrameCryptor(std::shared_ptr<FrameKeyRing> ring, Direction direction, FrameKind kind,
                           std::string participant)
    : ring_(std::move(ring))
    , direction_(direction)
    , kind_(kind)
    , participant_(std::move(participant)) {
    // Both sides of a call seal under one key: the random prefix keeps their IVs apart.
    if (RAND_bytes(prefix_.data(), static_cast<int>(prefix_.size())) != 1)
        throw std::runtime_error("no random bytes");
}

FrameCryptor::FrameCryptor(std::shared_ptr<FrameKeyRing> ring, Direction direction, FrameKind kind,
                           std::string participant, IvPrefix prefix, uint64_t firstCounter)
    : ring_(std::move(ring))
    , direction_(direction)
    , kind_(kind)
    , participant_(std::move(participant))
    , prefix_(prefix)
    , counter_(firstCounter) {}

FrameCryptor::~FrameCryptor() = default;

std::optional<FrameBytes> FrameCryptor::transform(std::span<const uint8_t> frame) {
    FrameBytes out;
    if (!transformInto(frame, out))
        return std::nullopt;
    return out;
}

// When this returns false, out may still hold the previous frame or a partly written one, so
// callers must go by the return value.
bool FrameCryptor::transformInto(std::span<const uint8_t> frame, FrameBytes& out) {
    if (!enabled_.load())
        return drop(DropReason::disabled);
    return direction_ == Direction::send ? seal(frame, out) : open(frame, out);
}

bool FrameCryptor::drop(DropReason reason) {
    dropped_[static_cast<int>(reason)].fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool FrameCryptor::seal(std::span<const uint8_t> frame, FrameBytes& out) {
    const size_t header = clearHeaderBytes(kind_, frame);
    if (frame.empty() || frame.size() < header)
        return drop(DropReason::tooShort);
    // Read once: the key used and the index byte in the trailer must match even if setKeyIndex
    // runs meanwhile.
    const int index = keyIndex_.load();
    const std::shared_ptr<const FrameKeyRing::Slots> held = ring_->keys();
    const FrameKeyRing::Key* key = (*held)[index].get();
    if (!key)
        return drop(DropReason::noKey);

    // A 100-byte audio frame has header 1 and body 99 and grows to 130 bytes: tag at 100, IV at
    // 116, the value 12 at 128 and the key index at 129. frame must not point into out, as the
    // resize may move that buffer.
    const size_t body = frame.size() - header;
    out.resize(frame.size() + kTrailerBytes);
    uint8_t* iv = out.data() + header + body + kTagBytes;
    std::memcpy(iv, prefix_.data(), prefix_.size());
    // Each frame takes its own counter value, and one spent on a frame that then fails is not used
    // again: GCM must not see the same IV twice under one key.
    putBigEndian64(iv + prefix_.size(), counter_.fetch_add(1));

    EVP_CIPHER_CTX* ctx = tSealCipher.begin(*key, iv, true);
    int len = 0;
    if (!ctx)
        return drop(DropReason::noKey);
    std::memcpy(out.data(), frame.data(), header);
    // With a null output the header is fed in as associated data: it stays readable, but the tag
    // covers it.
    bool ok = EVP_EncryptUpdate(ctx, nullptr, &len, frame.data(), static_cast<int>(header)) == 1;
    ok = ok && EVP_EncryptUpdate(ctx, out.data() + header, &len, frame.data() + header,
                                 static_cast<int>(body)) == 1;
    ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + header + len, &len) == 1;
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + header + body) == 1;
    if (!ok) {
        // The context stopped midway, so the next frame is made to load cipher and key again.
        tSealCipher.serial = 0;
        return drop(DropReason::noKey);
    }
    out[out.size() - 2] = kIvBytes;
    out[out.size() - 1] = static_cast<uint8_t>(index);
    done_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool FrameCryptor::open(std::span<const uint8_t> frame, FrameBytes& out) {
    // Tested before the trailer checks, as such a frame has no trailer: the 8 marker bytes are cut
    // off and the rest is passed on as it came. In a direct call a long enough marked frame fails
    // the IV length test instead, since its second last byte is 'K' (75).
    if (ring_->mode() == KeyMode::group && frame.size() >= sizeof(kRoomMarker) &&
        std::memcmp(frame.data() + frame.size() - sizeof(kRoomMarker), kRoomMarker,
                    sizeof(kRoomMarker)) == 0) {
        out.assign(frame.begin(), frame.end() - sizeof(kRoomMarker));
        passed_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    const size_t header = clearHeaderBytes(kind_, frame);
    if (frame.empty() || frame.size() < header + kTrailerBytes)
        return drop(DropReason::tooShort);
    const size_t n = frame.size();
    if (frame[n - 2] != kIvBytes)
        return drop(DropReason::ivLength);
    // The frame names its key, so keyIndex_ plays no part here, and frames of an earlier epoch
    // still open while their slot is kept.
    const int index = frame[n - 1];
    if (index >= kKeySlots)
        return drop(DropReason::keyIndex);
    const std::shared_ptr<const FrameKeyRing::Slots> held = ring_->keys();
    const FrameKeyRing::Key* key = (*held)[index].get();
    if (!key)
        return drop(DropReason::noKey);

    const size_t body = n - header - kTrailerBytes;
    const uint8_t* tag = frame.data() + header + body;
    const uint8_t* iv = tag + kTagBytes;
    EVP_CIPHER_CTX* ctx = tOpenCipher.begin(*key, iv, false);
    if (!ctx)
        return drop(DropReason::noKey);
    out.resize(header + body);
    std::memcpy(out.data(), frame.data(), header);
    int len = 0;
    // The order is fixed: header as associated data, then body, then tag, then Final, which alone
    // compares the tag. Plaintext is already in out before that comparison.
    bool ok = EVP_DecryptUpdate(ctx, nullptr, &len, frame.data(), static_cast<int>(header)) == 1;
    ok = ok && EVP_DecryptUpdate(ctx, out.data() + header, &len, frame.data() + header,
                                 static_cast<int>(body)) == 1;
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<uint8_t*>(tag)) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx, out.data() + header + len, &len) == 1;
    if (!ok) {
        // Nothing of a frame that failed its tag leaves the cryptor.
        OPENSSL_cleanse(out.data(), out.size());
        out.clear();
        return drop(DropReason::tag);
    }
    done_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

FrameCounters FrameCryptor::counters() const {
    FrameCounters c;
    c.done = done_.load();
    c.passed = passed_.load();
    for (int i = 0; i < kDropReasons; ++i)
        c.dropped[i] = dropped_[i].load();
    return c;
}

} // namespace frames
