#pragma once

#include "api/mls/secure_bytes.h"

#include <array>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace qm {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// Fills from the operating system's secure source; a failure is a fault.
void randomBytes(uint8_t* out, std::size_t n);

using Sha256 = std::array<uint8_t, 32>;
Sha256 sha256(ByteView data);

// Incremental SHA-256.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(ByteView data);
    Sha256 finish();

private:
    EVP_MD_CTX* ctx_;
};

bool constantTimeEqual(ByteView a, ByteView b);

// AES-256-GCM under one key, reused for many nonces (the chunks of one attachment).
class Aes256Gcm {
public:
    enum class Direction { seal, open };
    // The key must be 32 bytes.
    Aes256Gcm(ByteView key, Direction direction);
    ~Aes256Gcm();
    Aes256Gcm(const Aes256Gcm&) = delete;
    Aes256Gcm& operator=(const Aes256Gcm&) = delete;

    bool ready() const { return ctx_ != nullptr; }
    // out receives in.size() + 16 bytes (ciphertext, then the tag).
    bool seal(ByteView nonce, ByteView aad, ByteView in, uint8_t* out);
    // in holds ciphertext and tag; out receives in.size() - 16 bytes.
    bool open(ByteView nonce, ByteView aad, ByteView in, uint8_t* out);

private:
    EVP_CIPHER_CTX* ctx_ = nullptr;
};

} // namespace qm
