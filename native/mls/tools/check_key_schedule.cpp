/*
 * Follows the key schedule through a run of epochs. Each epoch's secrets are derived from the init
 * secret left by the one before, together with that epoch's commit secret, PSK secret and group
 * context, and are compared with the vector. The init secret is the only state carried along, so
 * epochs must be checked in order, and the first mismatch ends the run.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/messages/common.h"
#include "mls/schedule/key_schedule.h"
#include "mls/tools/check_support.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

// initSecret goes in as the previous epoch's secret and comes out as this one's. It is replaced
// only when every check has passed; on a mismatch it keeps its old value.
Verdict verifyEpoch(const CipherSuite& suite, const Bytes& groupId, uint64_t epoch, const Json& ep,
                    Bytes& initSecret) {
    GroupContext gc;
    gc.cipherSuite = suite.id();
    gc.groupId = groupId;
    gc.epoch = epoch;
    gc.treeHash = hexField(ep, "tree_hash");
    gc.confirmedTranscriptHash = hexField(ep, "confirmed_transcript_hash");
    // Compared before anything is derived, since the context feeds the key schedule: an encoding
    // mistake is reported here and not as a wrong secret further down.
    const Bytes context = codec::encodeToBytes(gc);
    if (Verdict v = compareBytes("group_context", context, hexField(ep, "group_context")))
        return v;

    const Bytes commitSecret = hexField(ep, "commit_secret");
    const Bytes pskSecret = hexField(ep, "psk_secret");
    if (initSecret.size() != suite.nh() || commitSecret.size() != suite.nh() ||
        pskSecret.size() != suite.nh())
        return "init, commit and psk secrets must be " + std::to_string(suite.nh()) + " bytes";
    auto ks = EpochKeySchedule::fromInitSecret(suite, initSecret, commitSecret, pskSecret, context);
    // The names serve as field names and as labels. The joiner secret, from which the others
    // follow, stands first, so an error in it is reported at its source.
    const std::pair<const char*, BytesView> secrets[] = {
        {"joiner_secret", ks.joinerSecret()},
        {"welcome_secret", ks.welcomeSecret()},
        {"sender_data_secret", ks.senderDataSecret()},
        {"encryption_secret", ks.encryptionSecret()},
        {"exporter_secret", ks.exporterSecret()},
        {"external_secret", ks.externalSecret()},
        {"confirmation_key", ks.confirmationKey()},
        {"membership_key", ks.membershipKey()},
        {"resumption_psk", ks.resumptionPsk()},
        {"epoch_authenticator", ks.epochAuthenticator()},
        {"init_secret", ks.initSecret()},
    };
    for (const auto& [name, got] : secrets) {
        if (Verdict v = compareBytes(name, got, hexField(ep, name)))
            return v;
    }
    if (Verdict v = compareBytes("external_pub", ks.externalKeyPair().publicKey,
                                 hexField(ep, "external_pub")))
        return v;

    const Json& ex = field(ep, "exporter");
    const uint64_t length = uintField(ex, "length");
    // The HKDF output limit: with nh() 32, a length of 8160 is tried and 8161 is refused.
    if (length > 255 * suite.nh())
        return "exporter.length: too large";
    // The label is used as its characters, even when it looks like hex.
    if (Verdict v =
            compareBytes("exporter.secret",
                         ks.exportSecret(stringField(ex, "label"), hexField(ex, "context"), length),
                         hexField(ex, "secret")))
        return v;

    initSecret.assign(ks.initSecret().begin(), ks.initSecret().end());
    return std::nullopt;
}

Verdict verifyKeySchedule(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));
    const Bytes groupId = hexField(testCase, "group_id");
    Bytes initSecret = hexField(testCase, "initial_init_secret");
    const Json& epochs = field(testCase, "epochs");
    if (!epochs.is_array())
        throw FieldError("epochs: not an array");
    for (size_t i = 0; i < epochs.size(); ++i) {
        // The index doubles as the epoch number, so the first entry is epoch 0. A failure gets its
        // position in front, as in "epochs[2].group_context".
        if (Verdict v = verifyEpoch(suite, groupId, i, epochs[i], initSecret))
            return "epochs[" + std::to_string(i) + "]." + *v;
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND(
    {"key-schedule", {}, {"initial_init_secret", "epochs", "group_id"}, &verifyKeySchedule});

} // namespace mls::vectors
