/*
 * Wraps libcrypto for hashing, HMAC, HKDF, AES-128-GCM, X25519 and Ed25519, with handles held by
 * owners that free them when an exception passes. Algorithm objects and an HMAC template are built
 * on first use and then shared; per-operation contexts are created anew or copied from the
 * template. HKDF is built on the HMAC helpers, and the key functions on the raw key helpers. Bad
 * keys and ciphertexts raise CryptoError and failed library calls mostly InternalError, while
 * ed25519Verify answers false for a bad key or signature.
 */
#include "mls/crypto/primitives.h"

#include "mls/crypto/random.h"

#include <array>
#include <climits>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <utility>

namespace mls::crypto {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

[[noreturn]] void fault(const char* what) {
    throw InternalError(std::string(what) + " failed");
}

// Success in these libcrypto calls is exactly 1; failure may be 0 or negative, so testing for
// non-zero would let errors through.
void check(int rc, const char* what) {
    if (rc != 1)
        fault(what);
}

// The EVP update calls take an int length. Anything above INT_MAX throws here instead of turning
// into a negative or shortened length.
int intSize(size_t n) {
    if (n > static_cast<size_t>(INT_MAX))
        throw ProtocolError("input too large for the cipher");
    return static_cast<int>(n);
}

// Fetched once; EVP_MAC and EVP_CIPHER objects may be shared between threads.
EVP_MAC* hmacAlgorithm() {
    // Initialisation of a function-local static runs once even when threads race to it. The object
    // is kept for the life of the process, so callers must not free it. A failed fetch is
    // remembered as null, and later calls throw again.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr)
        fault("EVP_MAC_fetch(HMAC)");
    return mac;
}

// EVP_sha256() would be looked up in the provider store on every digest.
const EVP_MD* sha256Algorithm() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr)
        fault("EVP_MD_fetch(SHA256)");
    return md;
}

const EVP_CIPHER* aes128Gcm() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    if (cipher == nullptr)
        fault("EVP_CIPHER_fetch(AES-128-GCM)");
    return cipher;
}

// An HMAC context with its digest already chosen; setting the digest by name costs a fetch, so
// every keyed context is a copy of this one. Only ever read after it is built.
const EVP_MAC_CTX* hmacSha256Template() {
    // If the lambda throws, the static stays uninitialised and the next call tries again.
    static EVP_MAC_CTX* ctx = [] {
        EVP_MAC_CTX* c = EVP_MAC_CTX_new(hmacAlgorithm());
        if (c == nullptr)
            fault("EVP_MAC_CTX_new");
        // The parameter constructor wants a writable char pointer, hence the array; size 0 makes
        // it measure the string itself. Both locals need to live only until the parameters are
        // set.
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        check(EVP_MAC_CTX_set_params(c, params), "EVP_MAC_CTX_set_params");
        return c;
    }();
    return ctx;
}

// An HMAC-SHA256 context keyed once; HKDF-Expand reuses it for every block.
MacCtx keyedHmac(BytesView key) {
    // Keying changes a context, so the shared template is copied and never initialised itself.
    MacCtx ctx(EVP_MAC_CTX_dup(hmacSha256Template()));
    if (!ctx)
        fault("EVP_MAC_CTX_dup");
    // An empty HMAC key is the same as a block of zeros; OpenSSL wants a non-empty buffer.
    static const std::array<uint8_t, kSha256Size> zeros{};
    // HMAC pads a short key with zeros to its 64-byte block, so 32 zeros give the same result as
    // no key. An empty salt in hkdfSha256Extract comes through here.
    const uint8_t* k = key.empty() ? zeros.data() : key.data();
    const size_t klen = key.empty() ? zeros.size() : key.size();
    check(EVP_MAC_init(ctx.get(), k, klen, nullptr), "EVP_MAC_init");
    return ctx;
}

// An empty view may carry a null pointer, so it is skipped; adding no bytes leaves the MAC
// unchanged.
void macUpdate(EVP_MAC_CTX* ctx, BytesView data) {
    if (!data.empty())
        check(EVP_MAC_update(ctx, data.data(), data.size()), "EVP_MAC_update");
}

// The buffer must have room for 32 bytes. A finished context cannot take more data, which is why
// HKDF-Expand copies the keyed one.
void macFinal(EVP_MAC_CTX* ctx, uint8_t* out) {
    size_t len = 0;
    check(EVP_MAC_final(ctx, out, &len, kSha256Size), "EVP_MAC_final");
    if (len != kSha256Size)
        fault("EVP_MAC_final length");
}

// Serves X25519 keys and Ed25519 seeds alike. A wrong size is reported as CryptoError, since the
// key is input and not a library failure.
Pkey rawPrivateKey(int type, BytesView key, size_t expected) {
    if (key.size() != expected)
        throw CryptoError("private_key", "private key has the wrong size");
    Pkey pkey(EVP_PKEY_new_raw_private_key(type, nullptr, key.data(), key.size()));
    if (!pkey)
        throw CryptoError("private_key", "private key is not valid");
    return pkey;
}

Bytes rawPublicKeyOf(EVP_PKEY* pkey) {
    // The first call, with a null buffer, only reports the length; the second fills the buffer.
    size_t len = 0;
    check(EVP_PKEY_get_raw_public_key(pkey, nullptr, &len), "EVP_PKEY_get_raw_public_key");
    Bytes out(len);
    check(EVP_PKEY_get_raw_public_key(pkey, out.data(), &len), "EVP_PKEY_get_raw_public_key");
    out.resize(len);
    return out;
}

// Both halves handed to libcrypto, which then skips deriving the public key.
Pkey x25519KeyPair(BytesView privateKey, BytesView publicKey) {
    if (privateKey.size() != kX25519KeySize)
        throw CryptoError("private_key", "private key has the wrong size");
    if (publicKey.size() != kX25519KeySize)
        throw CryptoError("public_key", "X25519 public key has the wrong size");
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
    if (!ctx)
        fault("EVP_PKEY_CTX_new_from_name(X25519)");
    check(EVP_PKEY_fromdata_init(ctx.get()), "EVP_PKEY_fromdata_init");
    // OSSL_PARAM wants non-const buffers; libcrypto copies out of them and writes nothing.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(
            OSSL_PKEY_PARAM_PRIV_KEY, const_cast<uint8_t*>(privateKey.data()), privateKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<uint8_t*>(publicKey.data()), publicKey.size()),
        OSSL_PARAM_construct_end()};
    // On success libcrypto hands over a new key through raw, and the Pkey below becomes its owner.
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params) != 1)
        throw CryptoError("private_key", "private key is not valid");
    return Pkey(raw);
}

// ORs all bytes together without stopping early, so the time taken does not show where the first
// non-zero byte lies.
bool allZero(BytesView b) {
    uint8_t acc = 0;
    for (uint8_t v : b)
        acc |= v;
    return acc == 0;
}

} // namespace

Bytes sha256(BytesView data) {
    Bytes out(kSha256Size);
    unsigned int len = 0;
    check(EVP_Digest(data.data(), data.size(), out.data(), &len, sha256Algorithm(), nullptr),
          "EVP_Digest");
    return out;
}

Secret hmacSha256(BytesView key, BytesView data) {
    MacCtx ctx = keyedHmac(key);
    macUpdate(ctx.get(), data);
    Secret out(kSha256Size);
    macFinal(ctx.get(), out.data());
    return out;
}

// HKDF-Extract is one HMAC with the salt as the key and ikm as the message; swapping them would
// give a different secret.
Secret hkdfSha256Extract(BytesView salt, BytesView ikm) {
    return hmacSha256(salt, ikm);
}

// Each block is an HMAC over the previous block, info and a one-byte counter starting at 1, and
// the blocks are joined and cut to length. For length 42, block 1 gives 32 bytes and block 2 the
// remaining 10.
Secret hkdfSha256Expand(BytesView prk, BytesView info, size_t length) {
    // The counter is a single byte, so 255 blocks, 8160 bytes, is the most it can number without
    // repeating.
    if (length > 255 * kSha256Size)
        throw ProtocolError("HKDF-Expand length too large");
    Secret out(length);
    // An export-only HPKE context asks for a key and nonce of zero bytes and gets an empty Secret
    // here.
    if (length == 0)
        return out;
    MacCtx keyed = keyedHmac(prk);
    std::array<uint8_t, kSha256Size> block{};
    size_t done = 0;
    const bool oneBlock = length <= kSha256Size;
    for (uint8_t counter = 1; done < length; ++counter) {
        // The keyed context is copied per block, except when one block is all we need.
        MacCtx copy(oneBlock ? nullptr : EVP_MAC_CTX_dup(keyed.get()));
        if (!oneBlock && !copy)
            fault("EVP_MAC_CTX_dup");
        EVP_MAC_CTX* ctx = oneBlock ? keyed.get() : copy.get();
        // The first block has no predecessor; from the second on, the previous output goes in
        // before info.
        if (counter > 1)
            macUpdate(ctx, block);
        macUpdate(ctx, info);
        macUpdate(ctx, BytesView(&counter, 1));
        macFinal(ctx, block.data());
        const size_t n = std::min(block.size(), length - done);
        std::copy_n(block.begin(), n, out.data() + done);
        done += n;
    }
    // The last block may hold output bytes beyond the requested length as well as key material, so
    // it is wiped from the stack.
    secureZero(block.data(), block.size());
    return out;
}

// Writes the ciphertext followed by the 16-byte tag. The caller must not use a nonce twice with
// the same key, as GCM then loses both secrecy and authenticity.
void aes128GcmSealInto(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext,
                       std::span<uint8_t> out) {
    if (key.size() != kAes128KeySize || nonce.size() != kGcmNonceSize)
        throw InternalError("AES-128-GCM key or nonce has the wrong size");
    if (out.size() != plaintext.size() + kGcmTagSize)
        throw InternalError("AES-128-GCM output buffer has the wrong size");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        fault("EVP_CIPHER_CTX_new");
    check(EVP_EncryptInit_ex2(ctx.get(), aes128Gcm(), key.data(), nonce.data(), nullptr),
          "EVP_EncryptInit_ex2");
    int len = 0;
    // A null output pointer tells libcrypto that the bytes are additional data, which must all go
    // in before the plaintext.
    if (!aad.empty())
        check(EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), intSize(aad.size())),
              "EVP_EncryptUpdate(aad)");
    int written = 0;
    if (!plaintext.empty()) {
        check(EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(),
                                intSize(plaintext.size())),
              "EVP_EncryptUpdate");
        written = len;
    }
    // GCM adds no padding, so this writes no further bytes, but it completes the tag, which can be
    // read only afterwards.
    check(EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &len), "EVP_EncryptFinal_ex");
    written += len;
    if (static_cast<size_t>(written) != plaintext.size())
        fault("AES-GCM length");
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out.data() + written),
          "EVP_CTRL_GCM_GET_TAG");
}

Bytes aes128GcmSeal(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext) {
    Bytes out(plaintext.size() + kGcmTagSize);
    aes128GcmSealInto(key, nonce, aad, plaintext, out);
    return out;
}

Secret aes128GcmOpen(BytesView key, BytesView nonce, BytesView aad, BytesView ciphertext) {
    if (key.size() != kAes128KeySize || nonce.size() != kGcmNonceSize)
        throw InternalError("AES-128-GCM key or nonce has the wrong size");
    // Exactly 16 bytes is allowed: that is a tag over an empty plaintext.
    if (ciphertext.size() < kGcmTagSize)
        throw CryptoError("aead_open", "ciphertext shorter than its tag");
    // The tag is the last 16 bytes, so a 20-byte input has a 4-byte body.
    const size_t bodySize = ciphertext.size() - kGcmTagSize;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        fault("EVP_CIPHER_CTX_new");
    check(EVP_DecryptInit_ex2(ctx.get(), aes128Gcm(), key.data(), nonce.data(), nullptr),
          "EVP_DecryptInit_ex2");
    int len = 0;
    if (!aad.empty())
        check(EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), intSize(aad.size())),
              "EVP_DecryptUpdate(aad)");
    // The body is decrypted into this buffer before the tag has been checked. It must not leave
    // the function until EVP_DecryptFinal_ex has succeeded; on failure the exception discards it.
    Secret out(bodySize);
    int written = 0;
    if (bodySize > 0) {
        check(EVP_DecryptUpdate(ctx.get(), out.data(), &len, ciphertext.data(), intSize(bodySize)),
              "EVP_DecryptUpdate");
        written = len;
    }
    // The control call takes a non-const pointer, so the tag is copied out of the read-only view.
    // It has to be set before the final step, which compares it.
    std::array<uint8_t, kGcmTagSize> tag{};
    std::copy_n(ciphertext.data() + bodySize, kGcmTagSize, tag.begin());
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()),
          "EVP_CTRL_GCM_SET_TAG");
    // With an empty body out may have no storage to point to, so the final step gets this buffer
    // instead.
    uint8_t scratch[16];
    if (EVP_DecryptFinal_ex(ctx.get(), bodySize > 0 ? out.data() + written : scratch, &len) != 1)
        throw CryptoError("aead_open", "AEAD tag does not verify");
    return out;
}

struct X25519PrivateKey::Impl {
    Pkey key;
};

// publicKey_ is computed from impl_, so impl_ must be declared first in the class: members are
// initialised in declaration order.
X25519PrivateKey::X25519PrivateKey(BytesView privateKey)
    : impl_(
          std::make_unique<Impl>(Impl{rawPrivateKey(EVP_PKEY_X25519, privateKey, kX25519KeySize)}))
    , publicKey_(rawPublicKeyOf(impl_->key.get())) {}

X25519PrivateKey::X25519PrivateKey(BytesView privateKey, BytesView publicKey)
    : impl_(std::make_unique<Impl>(Impl{x25519KeyPair(privateKey, publicKey)}))
    , publicKey_(publicKey.begin(), publicKey.end()) {}

// Defaulted here, where Impl is a complete type, because destroying or replacing impl_ has to
// delete one.
X25519PrivateKey::~X25519PrivateKey() = default;
X25519PrivateKey::X25519PrivateKey(X25519PrivateKey&&) noexcept = default;
X25519PrivateKey& X25519PrivateKey::operator=(X25519PrivateKey&&) noexcept = default;

// Both sides reach the same 32 bytes from their own private key and the other's public key. The
// result is raw curve output, which HPKE passes through HKDF before using it as a key.
Secret X25519PrivateKey::derive(BytesView peerPublicKey) const {
    if (peerPublicKey.size() != kX25519KeySize)
        throw CryptoError("public_key", "X25519 public key has the wrong size");
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(),
                                          peerPublicKey.size()));
    if (!peer)
        throw CryptoError("public_key", "X25519 public key is not valid");
    PkeyCtx ctx(EVP_PKEY_CTX_new(impl_->key.get(), nullptr));
    if (!ctx)
        fault("EVP_PKEY_CTX_new");
    check(EVP_PKEY_derive_init(ctx.get()), "EVP_PKEY_derive_init");
    check(EVP_PKEY_derive_set_peer(ctx.get(), peer.get()), "EVP_PKEY_derive_set_peer");
    Secret shared(kX25519KeySize);
    // Goes in as the buffer size and comes back as the number of bytes written, which is compared
    // below.
    size_t len = shared.size();
    // OpenSSL itself refuses an all-zero result; either way it is a bad peer key, not our fault.
    if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != kX25519KeySize ||
        allZero(shared))
        throw CryptoError("public_key", "X25519 shared secret is zero (low-order point)");
    return shared;
}

Bytes x25519PublicKey(BytesView privateKey) {
    return X25519PrivateKey(privateKey).publicKey();
}

KeyPair x25519Generate(Random& random) {
    Secret priv(kX25519KeySize);
    random.fill(priv.span());
    Bytes pub = x25519PublicKey(priv);
    return KeyPair{std::move(priv), std::move(pub)};
}

Secret x25519(BytesView privateKey, BytesView publicKey) {
    return X25519PrivateKey(privateKey).derive(publicKey);
}

// An Ed25519 private key in raw form is its 32-byte seed, from which libcrypto works out the
// public key.
Bytes ed25519PublicKey(BytesView seed) {
    Pkey pkey = rawPrivateKey(EVP_PKEY_ED25519, seed, kEd25519KeySize);
    return rawPublicKeyOf(pkey.get());
}

KeyPair ed25519Generate(Random& random) {
    Secret seed(kEd25519KeySize);
    random.fill(seed.span());
    Bytes pub = ed25519PublicKey(seed);
    return KeyPair{std::move(seed), std::move(pub)};
}

// Parses the seed and derives the public key again on every call; a kept SigningKey does that
// once.
Bytes ed25519Sign(BytesView seed, BytesView message) {
    return SigningKey(seed).sign(message);
}

// The key is held as a raw pointer with one counted reference. If reading the public key throws,
// the destructor will not run for the unfinished object, so the catch block has to free it.
SigningKey::SigningKey(BytesView seed)
    : key_(rawPrivateKey(EVP_PKEY_ED25519, seed, kEd25519KeySize).release()) {
    try {
        publicKey_ = rawPublicKeyOf(key_);
    } catch (...) {
        EVP_PKEY_free(key_);
        throw;
    }
}

// Copies share one EVP_PKEY, each with its own reference. The count is raised after publicKey_ has
// been copied, so if that copy throws no reference has been taken and none is lost.
SigningKey::SigningKey(const SigningKey& other)
    : key_(other.key_)
    , publicKey_(other.publicKey_) {
    // Only a count goes up; it cannot fail for a key that exists.
    if (key_ != nullptr)
        EVP_PKEY_up_ref(key_);
}

SigningKey& SigningKey::operator=(const SigningKey& other) {
    if (this != &other) {
        // Copying first means a throw leaves this key as it was; the move that follows cannot
        // throw.
        SigningKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The source is left with a null key and an empty public key. It may be destroyed or assigned to,
// but sign refuses it.
SigningKey::SigningKey(SigningKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr))
    , publicKey_(std::move(other.publicKey_)) {
    other.publicKey_.clear();
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
    // Without this test, moving a key onto itself would free the key it is about to keep.
    if (this != &other) {
        // Drops only this object's reference, so copies of the old key go on working. A null key_
        // is accepted.
        EVP_PKEY_free(key_);
        key_ = std::exchange(other.key_, nullptr);
        publicKey_ = std::move(other.publicKey_);
        other.publicKey_.clear();
    }
    return *this;
}

SigningKey::~SigningKey() {
    EVP_PKEY_free(key_);
}

Bytes SigningKey::sign(BytesView message) const {
    if (key_ == nullptr)
        throw InternalError("signing with a moved-from key");
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        fault("EVP_MD_CTX_new");
    // The digest stays null because Ed25519 does its own hashing; the message must then be passed
    // whole in the single EVP_DigestSign call.
    check(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_), "EVP_DigestSignInit");
    Bytes sig(kEd25519SignatureSize);
    size_t len = sig.size();
    check(EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()),
          "EVP_DigestSign");
    if (len != kEd25519SignatureSize)
        fault("Ed25519 signature length");
    return sig;
}

bool ed25519Verify(BytesView publicKey, BytesView message, BytesView signature) {
    // Wrong sizes count as a failed verification, not an error, so callers need handle only true
    // or false for bad input. Failure to allocate a context still throws.
    if (publicKey.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize)
        return false;
    Pkey pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!pkey)
        return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        fault("EVP_MD_CTX_new");
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 because an error can be reported as a negative value, which would convert to
    // true.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

} // namespace mls::crypto
