/*
 * Builds the labelled inputs that keep one use of a key from being mistaken for another. Each
 * operation fills a small structure with the label and the caller's context or content, serialises
 * it, and hands the bytes to the cipher suite as KDF info, signed content or HPKE info.
 * deriveSecret and deriveTreeSecret are both thin forms of expandWithLabel. The two sides of a
 * signature or encryption share one builder here, so their inputs cannot drift apart.
 */
#include "mls/schedule/labels.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/messages/common.h"

#include <algorithm>

namespace mls {
namespace {

// The trailing space is part of the prefix.
constexpr std::string_view kLabelPrefix = "MLS 1.0 ";

// Joins prefix and label with no terminator: "joiner" gives 8 + 6 = 14 bytes.
Bytes prefixed(std::string_view label) {
    // Sized up front: GCC 12 warns falsely about two appends into a reserved vector.
    Bytes out(kLabelPrefix.size() + label.size());
    std::copy(kLabelPrefix.begin(), kLabelPrefix.end(), out.begin());
    std::copy(label.begin(), label.end(), out.begin() + kLabelPrefix.size());
    return out;
}

// The label is signed together with the content, so a signature made under one label does not
// verify under another.
Bytes signContent(std::string_view label, BytesView content) {
    SignContent sc;
    sc.label = prefixed(label);
    sc.content.assign(content.begin(), content.end());
    return codec::encodeToBytes(sc);
}

// Becomes the HPKE info, so decryption succeeds only with the label and context used to encrypt.
Bytes encryptContext(std::string_view label, BytesView context) {
    EncryptContext ec;
    ec.label = prefixed(label);
    ec.context.assign(context.begin(), context.end());
    return codec::encodeToBytes(ec);
}

} // namespace

Secret expandWithLabel(const CipherSuite& suite, BytesView secret, std::string_view label,
                       BytesView context, size_t length) {
    // KDFLabel stores the length in 16 bits. Without this check 65536 would be cast to 0 and the
    // info would no longer match the requested output.
    if (length > 0xFFFF)
        throw ProtocolError("ExpandWithLabel length too large");
    KDFLabel kdfLabel;
    kdfLabel.length = static_cast<uint16_t>(length);
    kdfLabel.label = prefixed(label);
    kdfLabel.context.assign(context.begin(), context.end());
    // The length is part of the info as well as the output size, so a shorter output is not simply
    // the start of a longer one.
    return suite.expand(secret, codec::encodeToBytes(kdfLabel), length);
}

Secret deriveSecret(const CipherSuite& suite, BytesView secret, std::string_view label) {
    return expandWithLabel(suite, secret, label, {}, suite.nh());
}

Secret deriveTreeSecret(const CipherSuite& suite, BytesView secret, std::string_view label,
                        Generation generation, size_t length) {
    // The generation becomes a four-byte context, which separates the keys of successive
    // generations even under the same label.
    codec::Writer context;
    context.u32(generation.value());
    return expandWithLabel(suite, secret, label, context.bytes(), length);
}

Bytes signWithLabel(const CipherSuite& suite, const crypto::SigningKey& signer,
                    std::string_view label, BytesView content) {
    return suite.sign(signer, signContent(label, content));
}

bool verifyWithLabel(const CipherSuite& suite, BytesView signaturePublicKey, std::string_view label,
                     BytesView content, BytesView signature) {
    // Rebuilds the signed bytes from label and content instead of accepting them ready-made, so
    // the caller must pass the same bare label as the signer.
    return suite.verify(signaturePublicKey, signContent(label, content), signature);
}

HPKECiphertext encryptWithLabel(const CipherSuite& suite, BytesView publicKey,
                                std::string_view label, BytesView context, BytesView plaintext,
                                Random& random) {
    auto sealed =
        suite.hpke().sealBase(publicKey, encryptContext(label, context), {}, plaintext, random);
    HPKECiphertext out;
    out.kemOutput = std::move(sealed.enc);
    out.ciphertext = std::move(sealed.ciphertext);
    return out;
}

Secret decryptWithLabel(const CipherSuite& suite, BytesView privateKey, std::string_view label,
                        BytesView context, BytesView kemOutput, BytesView ciphertext) {
    return suite.hpke().openBase(kemOutput, privateKey, encryptContext(label, context), {},
                                 ciphertext);
}

Secret decryptWithLabel(const CipherSuite& suite, BytesView privateKey, BytesView publicKey,
                        std::string_view label, BytesView context, BytesView kemOutput,
                        BytesView ciphertext) {
    return suite.hpke().openBase(kemOutput, hpke::RecipientKeys{privateKey, publicKey},
                                 encryptContext(label, context), {}, ciphertext);
}

// The label is hashed along with the value, so equal values under different labels get different
// references.
Bytes refHash(const CipherSuite& suite, std::string_view label, BytesView value) {
    RefHashInput input;
    input.label.assign(label.begin(), label.end());
    input.value.assign(value.begin(), value.end());
    return suite.hash(codec::encodeToBytes(input));
}

} // namespace mls
