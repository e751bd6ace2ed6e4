#pragma once

// The encrypted parts of a Welcome: the GroupSecrets for each new member under its init key, and
// the GroupInfo under the welcome secret; plus the GroupInfo signature.

#include "mls/common/bytes.h"
#include "mls/crypto/secret.h"
#include "mls/messages/key_package.h"
#include "mls/messages/welcome.h"

#include <optional>
#include <vector>

namespace mls {

class CipherSuite;
class Random;
namespace crypto {
class SigningKey;
}

// RefHash("MLS 1.0 KeyPackage Reference", KeyPackage).
Bytes keyPackageRef(const CipherSuite& suite, const KeyPackage& keyPackage);

// GroupSecrets as the joiner holds them: the secrets are owned key material.
struct JoinerSecrets {
    Secret joinerSecret;
    std::optional<Secret> pathSecret;
    std::vector<PreSharedKeyID> psks;
};

// EncryptWithLabel(init_key, "Welcome", encrypted_group_info, GroupSecrets), for one new member.
EncryptedGroupSecrets encryptGroupSecrets(const CipherSuite& suite, const KeyPackage& newMember,
                                          const GroupSecrets& secrets, BytesView encryptedGroupInfo,
                                          Random& random);

// The entry for a key package reference, or nothing when the Welcome has none for it.
const EncryptedGroupSecrets* findGroupSecrets(const Welcome& welcome, BytesView keyPackageRef);

// Throws CryptoError when the secrets do not open, DecodeError when they do not decode. The init
// public key is the key package's; left empty, it is derived from the private key.
JoinerSecrets decryptGroupSecrets(const CipherSuite& suite, BytesView initPrivateKey,
                                  const EncryptedGroupSecrets& entry, BytesView encryptedGroupInfo,
                                  BytesView initPublicKey = {});

// DeriveSecret(Extract(joiner_secret, psk_secret), "welcome").
Secret deriveWelcomeSecret(const CipherSuite& suite, BytesView joinerSecret, BytesView pskSecret);

Bytes encryptGroupInfo(const CipherSuite& suite, BytesView welcomeSecret,
                       const GroupInfo& groupInfo);
// Throws CryptoError when it does not open, DecodeError when it does not decode.
GroupInfo decryptGroupInfo(const CipherSuite& suite, BytesView welcomeSecret,
                           BytesView encryptedGroupInfo);

// SignWithLabel(., "GroupInfoTBS", GroupInfoTBS).
GroupInfo signGroupInfo(const CipherSuite& suite, GroupInfoTBS tbs,
                        const crypto::SigningKey& signer);
bool verifyGroupInfo(const CipherSuite& suite, const GroupInfo& groupInfo,
                     BytesView signaturePublicKey);

} // namespace mls
