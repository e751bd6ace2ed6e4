/*
 * Turns one epoch's inputs into all of its secrets by alternating extract and labelled expand
 * steps. Both factories end in the private constructor, which mixes the PSK secret into the joiner
 * secret, branches off the welcome secret, and then derives the rest from an epoch secret bound to
 * the GroupContext. The init secret it stores feeds the next epoch's schedule. Free functions
 * beside it derive the Welcome key and nonce, agree on an init secret for an external join through
 * HPKE, and make or check confirmation tags.
 */
#include "mls/schedule/key_schedule.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/schedule/labels.h"

namespace mls {
namespace {

// Carries the "MLS 1.0 " prefix in full because it goes straight to the HPKE exporter and does not
// pass through expandWithLabel, which would add it.
constexpr std::string_view kExternalInitLabel = "MLS 1.0 external init secret";

// The view borrows the characters, so the string must outlive it.
BytesView asBytes(std::string_view s) {
    return BytesView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Inputs must be exactly Nh bytes long; what names the failing one in the exception text.
void checkSize(const CipherSuite& suite, BytesView secret, const char* what) {
    if (secret.size() != suite.nh())
        throw ProtocolError(std::string(what) + " has the wrong size");
}

} // namespace

Secret deriveJoinerSecret(const CipherSuite& suite, BytesView initSecret, BytesView commitSecret,
                          BytesView groupContext) {
    checkSize(suite, initSecret, "init secret");
    checkSize(suite, commitSecret, "commit secret");
    Secret prk = suite.extract(initSecret, commitSecret);
    // The GroupContext enters here, so members who disagree about the group's state end up with
    // different joiner secrets.
    return expandWithLabel(suite, prk, "joiner", groupContext, suite.nh());
}

EpochKeySchedule EpochKeySchedule::fromInitSecret(const CipherSuite& suite, BytesView initSecret,
                                                  BytesView commitSecret, BytesView pskSecret,
                                                  BytesView groupContext) {
    return EpochKeySchedule(suite,
                            deriveJoinerSecret(suite, initSecret, commitSecret, groupContext),
                            pskSecret, groupContext);
}

EpochKeySchedule EpochKeySchedule::fromJoinerSecret(const CipherSuite& suite,
                                                    BytesView joinerSecret, BytesView pskSecret,
                                                    BytesView groupContext) {
    // This joiner secret comes from the caller, so its length is checked here; the one built by
    // deriveJoinerSecret already has Nh bytes.
    checkSize(suite, joinerSecret, "joiner secret");
    return EpochKeySchedule(suite, Secret(joinerSecret), pskSecret, groupContext);
}

EpochKeySchedule::EpochKeySchedule(const CipherSuite& suite, Secret joinerSecret,
                                   BytesView pskSecret, BytesView groupContext)
    : suite_(suite)
    , joiner_(std::move(joinerSecret)) {
    checkSize(suite, pskSecret, "PSK secret");
    // The member secret sits between joiner and epoch; it is not kept.
    Secret member = suite.extract(joiner_, pskSecret);
    // Derived from the member secret, before groupContext is used below. For a given joiner secret
    // and PSK secret it is therefore the same whatever the context, which matters because a joiner
    // needs it to open the GroupInfo that holds the context.
    welcome_ = deriveSecret(suite, member, "welcome");
    Secret epoch = expandWithLabel(suite, member, "epoch", groupContext, suite.nh());
    // These nine secrets differ only by label, so none reveals another. The label strings are part
    // of the protocol: changing one breaks agreement with other members. The epoch secret itself
    // is a local and is not kept.
    senderData_ = deriveSecret(suite, epoch, "sender data");
    encryption_ = deriveSecret(suite, epoch, "encryption");
    exporter_ = deriveSecret(suite, epoch, "exporter");
    external_ = deriveSecret(suite, epoch, "external");
    confirmationKey_ = deriveSecret(suite, epoch, "confirm");
    membershipKey_ = deriveSecret(suite, epoch, "membership");
    resumptionPsk_ = deriveSecret(suite, epoch, "resumption");
    epochAuthenticator_ = deriveSecret(suite, epoch, "authentication");
    init_ = deriveSecret(suite, epoch, "init");
}

crypto::KeyPair EpochKeySchedule::externalKeyPair() const {
    // Deterministic, so every member with the same external secret gets the same key pair without
    // exchanging anything.
    return suite_.deriveHpkeKeyPair(external_);
}

Secret EpochKeySchedule::exportSecret(std::string_view label, BytesView context,
                                      size_t length) const {
    // Two steps: the label first selects its own Nh-byte secret, then the hashed context and the
    // length select the output. Hashing lets the context be of any size, while a length above
    // 65535 is refused by expandWithLabel.
    Secret derived = deriveSecret(suite_, exporter_, label);
    return expandWithLabel(suite_, derived, "exported", suite_.hash(context), length);
}

WelcomeKeys deriveWelcomeKeys(const CipherSuite& suite, BytesView welcomeSecret) {
    // Both use an empty context and take the sizes of the suite's AEAD, for example a 16-byte key
    // and a 12-byte nonce with AES-128-GCM.
    return WelcomeKeys{expandWithLabel(suite, welcomeSecret, "key", {}, suite.nk()),
                       expandWithLabel(suite, welcomeSecret, "nonce", {}, suite.nn())};
}

ExternalInitResult externalInitSender(const CipherSuite& suite, BytesView externalPublicKey,
                                      Random& random) {
    // The empty info must match the one in externalInitReceiver, or the two sides export different
    // secrets. setup.enc is what the group needs to repeat the result.
    auto setup = suite.hpke().setupSender(hpke::ModeInputs{}, externalPublicKey, {}, random);
    Secret init = setup.context.exportSecret(asBytes(kExternalInitLabel), suite.nh());
    return ExternalInitResult{std::move(setup.enc), std::move(init)};
}

ExternalInitResult externalInitSenderWithEphemeral(const CipherSuite& suite,
                                                   BytesView externalPublicKey,
                                                   BytesView ephemeralPrivateKey) {
    auto setup = suite.hpke().setupSenderWithEphemeral(hpke::ModeInputs{}, externalPublicKey, {},
                                                       ephemeralPrivateKey);
    Secret init = setup.context.exportSecret(asBytes(kExternalInitLabel), suite.nh());
    return ExternalInitResult{std::move(setup.enc), std::move(init)};
}

Secret externalInitReceiver(const CipherSuite& suite, BytesView externalPrivateKey,
                            BytesView kemOutput) {
    auto context =
        suite.hpke().setupReceiver(hpke::ModeInputs{}, kemOutput, externalPrivateKey, {});
    // Nh bytes, the size that deriveJoinerSecret demands of an init secret.
    return context.exportSecret(asBytes(kExternalInitLabel), suite.nh());
}

Bytes confirmationTag(const CipherSuite& suite, BytesView confirmationKey,
                      BytesView confirmedTranscriptHash) {
    Secret tag = suite.mac(confirmationKey, confirmedTranscriptHash);
    // Copied out of the Secret into plain bytes because the tag is sent to others.
    return Bytes(tag.view().begin(), tag.view().end());
}

bool verifyConfirmationTag(const CipherSuite& suite, BytesView confirmationKey,
                           BytesView confirmedTranscriptHash, BytesView tag) {
    return suite.verifyMac(confirmationKey, confirmedTranscriptHash, tag);
}

} // namespace mls
