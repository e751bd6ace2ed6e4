/*
 * Checks P-256 public keys and ECDSA signatures and computes HMACs, with QByteArray in and out.
 * Both key functions go through parseP256, so a key that isP256Spki turns down can never verify a
 * signature. verifyEcdsaSha256 parses the key anew on each call and answers a malformed key, a
 * malformed signature and a mismatch alike with false.
 */
#include "crypto.h"

#include <cstring>
#include <memory>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <string_view>

namespace devsrv {

namespace {

const unsigned char kP256SpkiHeader[26] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                           0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                           0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey parseP256(const QByteArray& spki) {
    // The size is 26 header bytes, one 0x04 byte marking an uncompressed point, and two 32-byte
    // coordinates: 26 + 1 + 64 = 91. The size test comes first, as the two reads after it rely on
    // it.
    if (spki.size() != 91 || std::memcmp(spki.constData(), kP256SpkiHeader, 26) != 0 ||
        static_cast<unsigned char>(spki[26]) != 0x04)
        return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(spki.constData());
    Pkey key(d2i_PUBKEY(nullptr, &p, spki.size()));
    // d2i_PUBKEY moves p past what it consumed, so p short of the end means trailing bytes.
    if (!key || p != reinterpret_cast<const unsigned char*>(spki.constData()) + spki.size())
        return nullptr;
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return nullptr;
    char group[64] = {};
    size_t len = 0;
    if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &len) != 1 ||
        std::string_view(group, len) != "prime256v1")
        return nullptr;
    return key;
}

QByteArray hmac(const EVP_MD* md, const QByteArray& key, const QByteArray& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(md, key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.constData()), data.size(), out, &len);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(len));
}

} // namespace

bool isP256Spki(const QByteArray& spki) {
    return parseP256(spki) != nullptr;
}

bool verifyEcdsaSha256(const QByteArray& spki, const QByteArray& message, const QByteArray& der) {
    Pkey key = parseP256(spki);
    // DER takes at most 72 bytes here: 2 for the sequence and 2 + 33 for each of two integers.
    if (!key || der.isEmpty() || der.size() > 72)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // An error may give a negative result, which would read as true without the comparison to 1.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.constData()),
                            der.size(), reinterpret_cast<const unsigned char*>(message.constData()),
                            message.size()) == 1;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
    return hmac(EVP_sha256(), key, data);
}

QByteArray hmacSha1(const QByteArray& key, const QByteArray& data) {
    return hmac(EVP_sha1(), key, data);
}

} // namespace devsrv
