/*
 * Seals and opens the two encrypted layers of a Welcome and signs the GroupInfo inside it. The
 * sender signs the GroupInfo, seals it under keys derived from the welcome secret, then seals
 * GroupSecrets to a new member's init key with that ciphertext as context. The joiner goes the
 * other way: it finds its entry by key package reference, opens the GroupSecrets, derives the
 * welcome secret from the joiner and PSK secrets, and only then opens the GroupInfo. The functions
 * keep no state between calls.
 */
#include "mls/framing/welcome_protection.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/labels.h"

#include <algorithm>

namespace mls {

namespace {

constexpr std::string_view kWelcomeLabel = "Welcome";
constexpr std::string_view kGroupInfoTbsLabel = "GroupInfoTBS";

} // namespace

Bytes keyPackageRef(const CipherSuite& suite, const KeyPackage& keyPackage) {
    return refHash(suite, "MLS 1.0 KeyPackage Reference", codec::encodeToBytes(keyPackage));
}

EncryptedGroupSecrets encryptGroupSecrets(const CipherSuite& suite, const KeyPackage& newMember,
                                          const GroupSecrets& secrets, BytesView encryptedGroupInfo,
                                          Random& random) {
    const Secret plaintext = Secret::take(codec::encodeToBytes(secrets));
    EncryptedGroupSecrets out;
    out.newMember = keyPackageRef(suite, newMember);
    // The GroupInfo ciphertext is the context here, so it must be final before this runs, and
    // opening fails if the joiner passes other bytes.
    out.encryptedGroupSecrets = encryptWithLabel(suite, newMember.tbs.initKey, kWelcomeLabel,
                                                 encryptedGroupInfo, plaintext, random);
    return out;
}

const EncryptedGroupSecrets* findGroupSecrets(const Welcome& welcome, BytesView ref) {
    for (const auto& entry : welcome.secrets) {
        // The four-iterator form also compares lengths, so a shorter ref never matches as a
        // prefix. With duplicate entries the first wins, and the result points into welcome, so it
        // must not outlive it.
        if (std::equal(entry.newMember.begin(), entry.newMember.end(), ref.begin(), ref.end()))
            return &entry;
    }
    return nullptr;
}

JoinerSecrets decryptGroupSecrets(const CipherSuite& suite, BytesView initPrivateKey,
                                  const EncryptedGroupSecrets& entry, BytesView encryptedGroupInfo,
                                  BytesView initPublicKey) {
    const HPKECiphertext& sealed = entry.encryptedGroupSecrets;
    const Secret plaintext =
        initPublicKey.empty()
            ? decryptWithLabel(suite, initPrivateKey, kWelcomeLabel, encryptedGroupInfo,
                               sealed.kemOutput, sealed.ciphertext)
            : decryptWithLabel(suite, initPrivateKey, initPublicKey, kWelcomeLabel,
                               encryptedGroupInfo, sealed.kemOutput, sealed.ciphertext);
    GroupSecrets decoded = codec::decodeAll<GroupSecrets>(plaintext);
    JoinerSecrets out;
    out.joinerSecret = Secret::take(std::move(decoded.joinerSecret));
    if (decoded.pathSecret)
        out.pathSecret = Secret::take(std::move(decoded.pathSecret->pathSecret));
    out.psks = std::move(decoded.psks);
    return out;
}

Secret deriveWelcomeSecret(const CipherSuite& suite, BytesView joinerSecret, BytesView pskSecret) {
    const Secret member = suite.extract(joinerSecret, pskSecret);
    return deriveSecret(suite, member, "welcome");
}

Bytes encryptGroupInfo(const CipherSuite& suite, BytesView welcomeSecret,
                       const GroupInfo& groupInfo) {
    // Key and nonce both come from the welcome secret with nothing random added, so one welcome
    // secret must seal only one GroupInfo.
    const WelcomeKeys keys = deriveWelcomeKeys(suite, welcomeSecret);
    return suite.seal(keys.key, keys.nonce, {}, codec::encodeToBytes(groupInfo));
}

GroupInfo decryptGroupInfo(const CipherSuite& suite, BytesView welcomeSecret,
                           BytesView encryptedGroupInfo) {
    const WelcomeKeys keys = deriveWelcomeKeys(suite, welcomeSecret);
    const Secret plaintext = suite.open(keys.key, keys.nonce, {}, encryptedGroupInfo);
    return codec::decodeAll<GroupInfo>(plaintext);
}

GroupInfo signGroupInfo(const CipherSuite& suite, GroupInfoTBS tbs,
                        const crypto::SigningKey& signer) {
    GroupInfo out;
    // Encode and sign before tbs is moved into out; the other way round, a moved-from struct would
    // be signed.
    out.signature = signWithLabel(suite, signer, kGroupInfoTbsLabel, codec::encodeToBytes(tbs));
    out.tbs = std::move(tbs);
    return out;
}

bool verifyGroupInfo(const CipherSuite& suite, const GroupInfo& groupInfo,
                     BytesView signaturePublicKey) {
    return verifyWithLabel(suite, signaturePublicKey, kGroupInfoTbsLabel,
                           codec::encodeToBytes(groupInfo.tbs), groupInfo.signature);
}

} // namespace mls
