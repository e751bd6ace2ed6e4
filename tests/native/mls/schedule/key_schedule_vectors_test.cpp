/*
 * Replays the key schedule and the PSK chain against published vectors. For each known cipher
 * suite, the first test rebuilds the group context of an epoch, derives that epoch's secrets from
 * the running init secret, and feeds the resulting init secret into the next epoch. The second
 * builds a list of external PSKs per case and compares the single secret derived from it.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/messages/common.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/psk.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>

using namespace mls;
using testsupport::field;
using testsupport::hex;

// Five chained epochs: a fault in the order of extract arguments, in a label, or in how the init
// secret carries over shows in the first epoch that uses it.
TEST(KeyScheduleVectors, EveryEpochSecretMatchesAndInitSecretsChain) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/key-schedule.json");
    int checked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        auto found = CipherSuite::find(c.at("cipher_suite").get<uint16_t>());
        if (!found)
            continue;
        const CipherSuite& suite = *found;
        const Bytes groupId = field(c, "group_id");
        // Only the first init secret comes from the file. Later epochs use the one computed here,
        // so epochs have to be processed in order.
        Bytes initSecret = field(c, "initial_init_secret");
        const auto& epochs = c.at("epochs");
        for (size_t e = 0; e < epochs.size(); ++e) {
            const auto& ep = epochs[e];
            SCOPED_TRACE("epoch " + std::to_string(e));
            GroupContext gc;
            gc.cipherSuite = suite.id();
            gc.groupId = groupId;
            // The vectors number epochs from zero, so the loop index is also the epoch in the
            // context.
            gc.epoch = e;
            gc.treeHash = field(ep, "tree_hash");
            gc.confirmedTranscriptHash = field(ep, "confirmed_transcript_hash");
            const Bytes context = codec::encodeToBytes(gc);
            // Checking the encoded context first separates an encoding error from a derivation
            // error, since these same bytes go into the schedule below.
            EXPECT_EQ(hex(context), ep.at("group_context"));

            auto ks = EpochKeySchedule::fromInitSecret(
                suite, initSecret, field(ep, "commit_secret"), field(ep, "psk_secret"), context);
            // When several of these fail, start with the first: the joiner secret feeds both the
            // welcome secret and the epoch secret, and the remaining ones are derived from the
            // latter.
            EXPECT_EQ(hex(ks.joinerSecret()), ep.at("joiner_secret"));
            EXPECT_EQ(hex(ks.welcomeSecret()), ep.at("welcome_secret"));
            EXPECT_EQ(hex(ks.senderDataSecret()), ep.at("sender_data_secret"));
            EXPECT_EQ(hex(ks.encryptionSecret()), ep.at("encryption_secret"));
            EXPECT_EQ(hex(ks.exporterSecret()), ep.at("exporter_secret"));
            EXPECT_EQ(hex(ks.externalSecret()), ep.at("external_secret"));
            EXPECT_EQ(hex(ks.confirmationKey()), ep.at("confirmation_key"));
            EXPECT_EQ(hex(ks.membershipKey()), ep.at("membership_key"));
            EXPECT_EQ(hex(ks.resumptionPsk()), ep.at("resumption_psk"));
            EXPECT_EQ(hex(ks.epochAuthenticator()), ep.at("epoch_authenticator"));
            EXPECT_EQ(hex(ks.initSecret()), ep.at("init_secret"));
            EXPECT_EQ(hex(ks.externalKeyPair().publicKey), ep.at("external_pub"));

            const auto& ex = ep.at("exporter");
            // The label looks like hex but is used as its characters.
            EXPECT_EQ(hex(ks.exportSecret(ex.at("label").get<std::string>(), field(ex, "context"),
                                          ex.at("length").get<size_t>())
                              .view()),
                      ex.at("secret"));

            // A joiner with the same joiner secret reaches the same epoch.
            auto joined = EpochKeySchedule::fromJoinerSecret(suite, field(ep, "joiner_secret"),
                                                             field(ep, "psk_secret"), context);
            // One secret can stand for the rest here, because the authenticator depends on the
            // joiner secret, the PSK secret and the context together.
            EXPECT_EQ(hex(joined.epochAuthenticator()), ep.at("epoch_authenticator"));

            // Copies the bytes out, because ks is destroyed at the end of this iteration while the
            // next epoch still needs them.
            initSecret.assign(ks.initSecret().begin(), ks.initSecret().end());
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// From no PSK (all zeros) up to ten external PSKs, each chained in order.
TEST(PskSecretVectors, ChainOverExternalPsksMatches) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/psk_secret.json");
    int checked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        auto found = CipherSuite::find(c.at("cipher_suite").get<uint16_t>());
        if (!found)
            continue;
        // The keys are all stored before the first PskInput is made, and they outlive the
        // derivation. Their addresses therefore stay valid even if a PskInput only refers to its
        // key; appending to keys in the second loop could move them.
        std::vector<Bytes> keys;
        std::vector<PskInput> psks;
        for (const auto& p : c.at("psks"))
            keys.push_back(field(p, "psk"));
        size_t k = 0;
        for (const auto& p : c.at("psks")) {
            PreSharedKeyID id;
            id.content = ExternalPskId{field(p, "psk_id")};
            id.pskNonce = field(p, "psk_nonce");
            psks.push_back(PskInput{std::move(id), keys[k++]});
        }
        EXPECT_EQ(hex(derivePskSecret(*found, psks).view()), c.at("psk_secret"));
        ++checked;
    }
    // An exact count, unlike the check in the test above: with one case for each list length from
    // 0 to 10, a case passed over for its suite fails here.
    EXPECT_EQ(checked, 11);
}
