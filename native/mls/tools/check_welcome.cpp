/*
 * Replays one Welcome test case from the joining member's side and reports the first step that
 * fails. The flow runs one way: the key package yields a reference, the reference picks an entry
 * in the Welcome, the init key opens that entry, and the joiner secret inside then unlocks the
 * group info and seeds the epoch's key schedule. An empty result means the case passed; a string
 * names the field and the reason.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/framing/welcome_protection.h"
#include "mls/messages/framing.h"
#include "mls/schedule/key_schedule.h"
#include "mls/tools/check_support.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

Verdict verifyWelcome(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));
    const Bytes initPriv = hexField(testCase, "init_priv");
    const Bytes signerPub = hexField(testCase, "signer_pub");

    // keyPackage and welcome below point into these decoded messages, so both messages must stay
    // alive until the function returns.
    const MLSMessage kpMessage = codec::decodeAll<MLSMessage>(hexField(testCase, "key_package"));
    const auto* keyPackage = std::get_if<KeyPackage>(&kpMessage.content);
    if (!keyPackage)
        return "key_package: not an MLSMessage holding a KeyPackage";
    const MLSMessage wMessage = codec::decodeAll<MLSMessage>(hexField(testCase, "welcome"));
    const auto* welcome = std::get_if<Welcome>(&wMessage.content);
    if (!welcome)
        return "welcome: not an MLSMessage holding a Welcome";
    if (welcome->cipherSuite != suite.id())
        return "welcome: cipher suite differs from the case's";

    const EncryptedGroupSecrets* entry =
        findGroupSecrets(*welcome, keyPackageRef(suite, *keyPackage));
    if (!entry)
        return "welcome: no entry for the key package's reference";
    // The encrypted group info goes in as well because MLS uses it as context when sealing the
    // group secrets; a different ciphertext makes the decryption fail.
    const JoinerSecrets secrets =
        decryptGroupSecrets(suite, initPriv, *entry, welcome->encryptedGroupInfo);
    if (!secrets.psks.empty())
        return "welcome: group secrets name PSKs, which this format does not provide";

    // With no PSKs, MLS uses Nh zero bytes as the PSK secret. The welcome secret and the key
    // schedule must both get this same value.
    const Bytes noPsk(suite.nh(), 0);
    const Secret welcomeSecret = deriveWelcomeSecret(suite, secrets.joinerSecret, noPsk);
    const GroupInfo groupInfo = decryptGroupInfo(suite, welcomeSecret, welcome->encryptedGroupInfo);
    if (!verifyGroupInfo(suite, groupInfo, signerPub))
        return "welcome: group info signature does not verify under signer_pub";

    const EpochKeySchedule schedule = EpochKeySchedule::fromJoinerSecret(
        suite, secrets.joinerSecret, noPsk, codec::encodeToBytes(groupInfo.tbs.groupContext));
    if (!verifyConfirmationTag(suite, schedule.confirmationKey(),
                               groupInfo.tbs.groupContext.confirmedTranscriptHash,
                               groupInfo.tbs.confirmationTag))
        return "welcome: confirmation tag does not match the joiner secret";
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND(
    {"welcome", {}, {"init_priv", "key_package", "signer_pub", "welcome"}, &verifyWelcome});

} // namespace mls::vectors
