#pragma once

// The labelled derivations, signatures and encryptions of MLS. Every label except RefHash's gets
// the "MLS 1.0 " prefix here, so callers pass the bare label ("joiner", "FramedContentTBS").

#include "mls/common/bytes.h"
#include "mls/common/types.h"
#include "mls/crypto/secret.h"

#include <string_view>

namespace mls {

class CipherSuite;
class Random;
namespace crypto {
class SigningKey;
}
struct HPKECiphertext;

// ExpandWithLabel(secret, label, context, length) = Expand(secret, KDFLabel, length).
Secret expandWithLabel(const CipherSuite& suite, BytesView secret, std::string_view label,
                       BytesView context, size_t length);
// DeriveSecret(secret, label) = ExpandWithLabel(secret, label, "", Nh).
Secret deriveSecret(const CipherSuite& suite, BytesView secret, std::string_view label);
// ExpandWithLabel with the generation as a uint32 context.
Secret deriveTreeSecret(const CipherSuite& suite, BytesView secret, std::string_view label,
                        Generation generation, size_t length);

Bytes signWithLabel(const CipherSuite& suite, const crypto::SigningKey& signer,
                    std::string_view label, BytesView content);
bool verifyWithLabel(const CipherSuite& suite, BytesView signaturePublicKey, std::string_view label,
                     BytesView content, BytesView signature);

// HPKE base mode with info = EncryptContext{label, context} and an empty aad.
HPKECiphertext encryptWithLabel(const CipherSuite& suite, BytesView publicKey,
                                std::string_view label, BytesView context, BytesView plaintext,
                                Random& random);
// Throws CryptoError when the ciphertext does not open.
Secret decryptWithLabel(const CipherSuite& suite, BytesView privateKey, std::string_view label,
                        BytesView context, BytesView kemOutput, BytesView ciphertext);
// The same with the public key the caller holds beside the private one, which saves deriving it.
Secret decryptWithLabel(const CipherSuite& suite, BytesView privateKey, BytesView publicKey,
                        std::string_view label, BytesView context, BytesView kemOutput,
                        BytesView ciphertext);

// Hash(RefHashInput{label, value}); the label is used as given, without a prefix.
Bytes refHash(const CipherSuite& suite, std::string_view label, BytesView value);

} // namespace mls
