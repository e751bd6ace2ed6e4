#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/psk.h"
#include "support/default_suite.h"

#include <gtest/gtest.h>

using namespace mls;

namespace {

using testsupport::suite;

EpochKeySchedule makeEpoch(uint8_t seed = 1) {
    return EpochKeySchedule::fromInitSecret(suite(), Bytes(32, seed), Bytes(32, 2), Bytes(32, 0),
                                            toBytes("group context"));
}

} // namespace

// The joiner decapsulates what the external committer encapsulated to the epoch's external key.
TEST(ExternalInit, BothSidesGetTheSameInitSecret) {
    auto epoch = makeEpoch();
    auto external = epoch.externalKeyPair();
    auto sent = externalInitSender(suite(), external.publicKey, systemRandom());
    EXPECT_EQ(sent.kemOutput.size(), 32u);
    Secret received = externalInitReceiver(suite(), external.privateKey, sent.kemOutput);
    EXPECT_TRUE(constantTimeEqual(sent.initSecret, received));
    // A given ephemeral key reproduces the same kem output and secret every time.
    const Bytes eph(32, 0x33);
    auto a = externalInitSenderWithEphemeral(suite(), external.publicKey, eph);
    auto b = externalInitSenderWithEphemeral(suite(), external.publicKey, eph);
    EXPECT_EQ(a.kemOutput, b.kemOutput);
    EXPECT_TRUE(constantTimeEqual(a.initSecret, b.initSecret));
    // Another group's key gives another secret, never an error that would leak which.
    auto other = makeEpoch(9).externalKeyPair();
    EXPECT_FALSE(constantTimeEqual(externalInitReceiver(suite(), other.privateKey, sent.kemOutput),
                                   sent.initSecret));
}

TEST(ConfirmationTag, VerifiesOnlyForItsKeyAndHash) {
    const Bytes key(32, 4), hash(32, 5);
    const Bytes tag = confirmationTag(suite(), key, hash);
    EXPECT_TRUE(verifyConfirmationTag(suite(), key, hash, tag));
    Bytes otherHash = hash;
    otherHash[0] ^= 1;
    EXPECT_FALSE(verifyConfirmationTag(suite(), key, otherHash, tag));
    EXPECT_FALSE(verifyConfirmationTag(suite(), Bytes(32, 6), hash, tag));
    EXPECT_FALSE(verifyConfirmationTag(suite(), key, hash, BytesView(tag).first(16)));
}

TEST(EpochKeySchedule, RefusesSecretsOfTheWrongSize) {
    const Bytes ok(32, 1), bad(31, 1);
    const Bytes gc = toBytes("gc");
    EXPECT_THROW(EpochKeySchedule::fromInitSecret(suite(), bad, ok, ok, gc), ProtocolError);
    EXPECT_THROW(EpochKeySchedule::fromInitSecret(suite(), ok, bad, ok, gc), ProtocolError);
    EXPECT_THROW(EpochKeySchedule::fromInitSecret(suite(), ok, ok, bad, gc), ProtocolError);
    EXPECT_THROW(EpochKeySchedule::fromJoinerSecret(suite(), bad, ok, gc), ProtocolError);
}

// The GroupContext is bound into the epoch secret but not into the welcome secret.
TEST(EpochKeySchedule, GroupContextChangesEpochSecretsButNotWelcome) {
    auto a = EpochKeySchedule::fromJoinerSecret(suite(), Bytes(32, 1), Bytes(32, 0), toBytes("a"));
    auto b = EpochKeySchedule::fromJoinerSecret(suite(), Bytes(32, 1), Bytes(32, 0), toBytes("b"));
    EXPECT_TRUE(constantTimeEqual(a.welcomeSecret(), b.welcomeSecret()));
    EXPECT_FALSE(constantTimeEqual(a.epochAuthenticator(), b.epochAuthenticator()));
    auto keys = deriveWelcomeKeys(suite(), a.welcomeSecret());
    EXPECT_EQ(keys.key.size(), suite().nk());
    EXPECT_EQ(keys.nonce.size(), suite().nn());
    // Handing the encryption secret to the secret tree leaves none behind.
    Secret enc = a.takeEncryptionSecret();
    EXPECT_EQ(enc.size(), 32u);
    EXPECT_TRUE(a.encryptionSecret().empty());
}

// The exporter separates labels and contexts.
TEST(EpochKeySchedule, ExporterDependsOnLabelContextAndLength) {
    auto epoch = makeEpoch();
    Secret base = epoch.exportSecret("label", toBytes("ctx"), 32);
    EXPECT_FALSE(constantTimeEqual(base, epoch.exportSecret("label2", toBytes("ctx"), 32)));
    EXPECT_FALSE(constantTimeEqual(base, epoch.exportSecret("label", toBytes("ctx2"), 32)));
    // The length is part of the derivation, so a shorter export is not a prefix.
    Secret shorter = epoch.exportSecret("label", toBytes("ctx"), 16);
    EXPECT_FALSE(constantTimeEqual(shorter, base.view().first(16)));
}

TEST(PskSecret, NoPskIsZerosAndOrderMatters) {
    Secret none = derivePskSecret(suite(), {});
    EXPECT_TRUE(constantTimeEqual(none, Bytes(32, 0)));

    const Bytes k1(32, 1), k2(32, 2);
    PreSharedKeyID id1, id2;
    id1.content = ExternalPskId{toBytes("one")};
    id1.pskNonce = Bytes(32, 9);
    id2.content = ExternalPskId{toBytes("two")};
    id2.pskNonce = Bytes(32, 8);
    const std::vector<PskInput> forward = {{id1, k1}, {id2, k2}};
    const std::vector<PskInput> backward = {{id2, k2}, {id1, k1}};
    EXPECT_FALSE(
        constantTimeEqual(derivePskSecret(suite(), forward), derivePskSecret(suite(), backward)));
}
