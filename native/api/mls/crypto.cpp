/*
 * Wraps OpenSSL's EVP interface for random bytes, SHA-256 and AES-256-GCM, along with the wiping
 * of memory. Randomness and hashing report failure through raiseFault, while Aes256Gcm answers
 * with a bool and leaves the meaning to its caller. The cipher object loads its key once, in the
 * constructor, and seal or open then sets just a nonce, so one object serves many messages. A
 * failed construction leaves a null context, which seal and open turn into false.
 */
#include "api/mls/crypto.h"

#include "bridge_generated/fault.h"

#include <climits>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qm {

void cleanse(void* data, std::size_t size) {
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void randomBytes(uint8_t* out, std::size_t n) {
    while (n > 0) {
        // RAND_bytes takes an int count, so a request for 3,000,000,000 bytes runs as
        // 2,147,483,647 and then 852,516,353.
        const int chunk = n > INT_MAX ? INT_MAX : static_cast<int>(n);
        if (RAND_bytes(out, chunk) != 1)
            raiseFault("secure random source failed");
        out += chunk;
        n -= static_cast<std::size_t>(chunk);
    }
}

Sha256 sha256(ByteView data) {
    Sha256Stream s;
    s.update(data);
    return s.finish();
}

Sha256Stream::Sha256Stream()
    : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // No destructor runs for a constructor left by an exception, so the context is freed
        // first; freeing null does nothing.
        EVP_MD_CTX_free(ctx_);
        raiseFault("SHA-256 unavailable");
    }
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(ctx_);
}

void Sha256Stream::update(ByteView data) {
    if (!data.empty() && EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1)
        raiseFault("SHA-256 update failed");
}

// Ends the stream: the context takes no further update after this.
Sha256 Sha256Stream::finish() {
    Sha256 out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 || len != out.size())
        raiseFault("SHA-256 final failed");
    return out;
}

bool constantTimeEqual(ByteView a, ByteView b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Aes256Gcm::Aes256Gcm(ByteView key, Direction direction) {
    if (key.size() != kKeySize)
        return;
    ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_)
        return;
    const int ok = direction == Direction::seal
                       ? EVP_EncryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key.data(), nullptr)
                       : EVP_DecryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
    if (ok != 1) {
        EVP_CIPHER_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

Aes256Gcm::~Aes256Gcm() {
    EVP_CIPHER_CTX_free(ctx_);
}

namespace {

// EVP takes int lengths: feed long inputs in segments.
constexpr std::size_t kSegment = std::size_t(1) << 30;

} // namespace

bool Aes256Gcm::seal(ByteView nonce, ByteView aad, ByteView in, uint8_t* out) {
    if (!ctx_ || nonce.size() != kNonceSize)
        return false;
    int len = 0;
    // Null cipher and key keep those set in the constructor and replace the nonce alone. Under one
    // key a nonce must not repeat between seals.
    if (EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) != 1)
        return false;
    if (!aad.empty() &&
        EVP_EncryptUpdate(ctx_, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return false;
    std::size_t done = 0;
    while (done < in.size()) {
        const std::size_t n = std::min(kSegment, in.size() - done);
        if (EVP_EncryptUpdate(ctx_, out + done, &len, in.data() + done, static_cast<int>(n)) != 1)
            return false;
        done += static_cast<std::size_t>(len);
    }
    if (EVP_EncryptFinal_ex(ctx_, out + done, &len) != 1)
        return false;
    return EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, kTagSize, out + in.size()) == 1;
}

bool Aes256Gcm::open(ByteView nonce, ByteView aad, ByteView in, uint8_t* out) {
    if (!ctx_ || nonce.size() != kNonceSize || in.size() < kTagSize)
        return false;
    // The size check above keeps this from wrapping: 65,552 bytes in give 65,536 of plaintext, and
    // exactly 16 give none, leaving just the tag to verify.
    const std::size_t n = in.size() - kTagSize;
    int len = 0;
    if (EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) != 1)
        return false;
    if (!aad.empty() &&
        EVP_DecryptUpdate(ctx_, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return false;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t k = std::min(kSegment, n - done);
        if (EVP_DecryptUpdate(ctx_, out + done, &len, in.data() + done, static_cast<int>(k)) != 1)
            return false;
        done += static_cast<std::size_t>(len);
    }
    uint8_t tag[kTagSize];
    std::copy(in.end() - kTagSize, in.end(), tag);
    if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1)
        return false;
    if (EVP_DecryptFinal_ex(ctx_, out + done, &len) != 1) {
        // Plaintext was written out before the tag could be checked, so a mismatch wipes it from
        // the caller's buffer.
        cleanse(out, n);
        return false;
    }
    return true;
}

} // namespace qm
