/*
 * Seals and opens an MLS Welcome. The fixture signs a GroupInfo, encrypts it under a secret
 * derived from the joiner secret, and seals the group secrets to two key packages. The joiner's
 * path runs in order: find the entry by key package reference, open it with the init private key,
 * derive the welcome secret from what came out, then open and verify the GroupInfo. The other
 * tests spoil one input at a time and expect a null entry, a CryptoError or a failed verification.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/framing/welcome_protection.h"

#include <gtest/gtest.h>

using namespace mls;

namespace {

class WelcomeProtection : public ::testing::Test {
protected:
    WelcomeProtection()
        : suite(kSuiteX25519Aes128GcmSha256Ed25519)
        , initKeys(suite.generateHpkeKeyPair(systemRandom()))
        , signer(suite.generateSignatureKeyPair(systemRandom())) {
        keyPackage.tbs.cipherSuite = suite.id();
        keyPackage.tbs.initKey = initKeys.publicKey;
        // Filler, not a real signature. Its bytes still count towards the key package reference,
        // which the lookup for a stranger relies on.
        keyPackage.signature = Bytes(64, 7);

        GroupInfoTBS tbs;
        tbs.groupContext.cipherSuite = suite.id();
        tbs.groupContext.groupId = toBytes("group");
        tbs.groupContext.epoch = 3;
        tbs.confirmationTag = Bytes(32, 9);
        tbs.signer = LeafIndex(0);
        groupInfo = signGroupInfo(suite, tbs, signer.privateKey);

        secrets.joinerSecret = Bytes(32, 0x21);
        secrets.pathSecret = PathSecret{Bytes(32, 0x22)};
    }

    Welcome makeWelcome() const {
        Welcome w;
        w.cipherSuite = suite.id();
        // The zeros, one hash length long, are the PSK input when no PSK is in use. The tests must
        // pass the same value to get the same secret.
        const Secret welcomeSecret =
            deriveWelcomeSecret(suite, secrets.joinerSecret, Bytes(suite.nh(), 0));
        // This must come before the group secrets, because each entry below is sealed together
        // with this ciphertext.
        w.encryptedGroupInfo = encryptGroupInfo(suite, welcomeSecret, groupInfo);
        // A fresh init key gives this entry another reference. The joiner's entry is thus the
        // second one, and a lookup that just took the first would be caught.
        KeyPackage other = keyPackage;
        other.tbs.initKey = suite.generateHpkeKeyPair(systemRandom()).publicKey;
        w.secrets.push_back(
            encryptGroupSecrets(suite, other, secrets, w.encryptedGroupInfo, systemRandom()));
        w.secrets.push_back(
            encryptGroupSecrets(suite, keyPackage, secrets, w.encryptedGroupInfo, systemRandom()));
        return w;
    }

    CipherSuite suite;
    crypto::KeyPair initKeys;
    crypto::KeyPair signer;
    KeyPackage keyPackage;
    GroupInfo groupInfo;
    GroupSecrets secrets;
};

TEST_F(WelcomeProtection, JoinerFindsItsEntryAndRecoversEverything) {
    // Encoding and decoding first shows that the Welcome still opens after a trip over the wire.
    const Welcome w = codec::decodeAll<Welcome>(codec::encodeToBytes(makeWelcome()));
    const EncryptedGroupSecrets* entry = findGroupSecrets(w, keyPackageRef(suite, keyPackage));
    // The result points into w, so w has to outlive it.
    ASSERT_EQ(entry, &w.secrets[1]);
    const JoinerSecrets joined =
        decryptGroupSecrets(suite, initKeys.privateKey, *entry, w.encryptedGroupInfo);
    EXPECT_EQ(Bytes(joined.joinerSecret.view().begin(), joined.joinerSecret.view().end()),
              secrets.joinerSecret);
    ASSERT_TRUE(joined.pathSecret.has_value());
    EXPECT_EQ(joined.pathSecret->size(), 32u);

    const Secret welcomeSecret =
        deriveWelcomeSecret(suite, joined.joinerSecret, Bytes(suite.nh(), 0));
    const GroupInfo info = decryptGroupInfo(suite, welcomeSecret, w.encryptedGroupInfo);
    EXPECT_EQ(info, groupInfo);
    EXPECT_TRUE(verifyGroupInfo(suite, info, signer.publicKey));
}

TEST_F(WelcomeProtection, NoEntryForAnotherKeyPackage) {
    KeyPackage stranger = keyPackage;
    // One flipped signature bit is enough to change the reference; the init key stays the same.
    stranger.signature[0] ^= 1;
    EXPECT_EQ(findGroupSecrets(makeWelcome(), keyPackageRef(suite, stranger)), nullptr);
}

// The group secrets are bound to the encrypted GroupInfo they travel with, and open only with the
// right init key.
TEST_F(WelcomeProtection, GroupSecretsOpenOnlyWithTheirKeyAndGroupInfo) {
    const Welcome w = makeWelcome();
    const auto& entry = w.secrets[1];
    const auto wrongKey = suite.generateHpkeKeyPair(systemRandom());
    EXPECT_THROW(decryptGroupSecrets(suite, wrongKey.privateKey, entry, w.encryptedGroupInfo),
                 CryptoError);
    // The entry and the key are right here. Only the GroupInfo ciphertext differs, by one bit.
    Bytes otherInfo = w.encryptedGroupInfo;
    otherInfo[0] ^= 1;
    EXPECT_THROW(decryptGroupSecrets(suite, initKeys.privateKey, entry, otherInfo), CryptoError);
    EncryptedGroupSecrets tampered = entry;
    tampered.encryptedGroupSecrets.ciphertext.back() ^= 1;
    EXPECT_THROW(decryptGroupSecrets(suite, initKeys.privateKey, tampered, w.encryptedGroupInfo),
                 CryptoError);
}

TEST_F(WelcomeProtection, GroupInfoOpensOnlyUnderItsWelcomeSecretAndSigner) {
    const Welcome w = makeWelcome();
    const Secret wrong = deriveWelcomeSecret(suite, Bytes(32, 0x77), Bytes(suite.nh(), 0));
    EXPECT_THROW(decryptGroupInfo(suite, wrong, w.encryptedGroupInfo), CryptoError);
    // A PSK changes the welcome secret.
    const Secret withPsk = deriveWelcomeSecret(suite, secrets.joinerSecret, Bytes(suite.nh(), 1));
    EXPECT_THROW(decryptGroupInfo(suite, withPsk, w.encryptedGroupInfo), CryptoError);

    EXPECT_FALSE(verifyGroupInfo(suite, groupInfo,
                                 suite.generateSignatureKeyPair(systemRandom()).publicKey));
    GroupInfo changed = groupInfo;
    // The signature was made over epoch 3, so it no longer fits a GroupInfo that says 4.
    changed.tbs.groupContext.epoch += 1;
    EXPECT_FALSE(verifyGroupInfo(suite, changed, signer.publicKey));
}

} // namespace
