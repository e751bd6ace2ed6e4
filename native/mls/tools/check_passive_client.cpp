/*
 * Replays a recorded group session from the viewpoint of one member who only receives. It first
 * proves that the three private keys belong to the published key package, then joins from the
 * Welcome and feeds each epoch's proposals and commit to the same group object. After the join and
 * after each commit the epoch authenticator is compared with the file, so a divergence is reported
 * at the epoch where it first shows. Epochs must run in order, because each builds on the group
 * state left by the one before.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/group/group.h"
#include "mls/keypackage/key_package.h"
#include "mls/messages/framing.h"
#include "mls/tools/check_support.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

std::string describe(const group::ProcessResult& r) {
    // Indexed by the variant's index, so the names must keep the order and number of
    // ProcessResult's alternatives; an added alternative without a name here would read past the
    // array.
    static const char* names[] = {"Application", "ProposalCached", "CommitMerged",
                                  "OwnEcho",     "Removed",        "ExternalJoinRefused"};
    return names[r.index()];
}

Verdict verifyPassiveClient(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));

    const MLSMessage kpMessage = codec::decodeAll<MLSMessage>(hexField(testCase, "key_package"));
    const auto* kp = std::get_if<KeyPackage>(&kpMessage.content);
    if (!kp)
        return "key_package: not an MLSMessage holding a KeyPackage";
    const Bytes signaturePriv = hexField(testCase, "signature_priv");
    const Bytes encryptionPriv = hexField(testCase, "encryption_priv");
    const Bytes initPriv = hexField(testCase, "init_priv");
    const LeafNodeContent& leaf = kp->tbs.leafNode.content;
    // Checking the keys up front gives a mismatch its own message instead of a less direct failure
    // inside the join.
    if (suite.signaturePublicKey(signaturePriv) != leaf.signatureKey)
        return "signature_priv: does not match the key package";
    if (suite.hpkePublicKey(encryptionPriv) != leaf.encryptionKey)
        return "encryption_priv: does not match the key package";
    if (suite.hpkePublicKey(initPriv) != kp->tbs.initKey)
        return "init_priv: does not match the key package";

    auto psks = std::make_shared<PskStore>();
    for (const Json& psk : field(testCase, "external_psks"))
        psks->add(hexField(psk, "psk_id"), hexField(psk, "psk"));

    KeyPackageBundle bundle{*kp, Secret(initPriv), Secret(encryptionPriv), {}};
    group::JoinInputs inputs;
    // The span only points at the local bundle, which therefore has to stay alive until join
    // returns.
    inputs.keyPackages = std::span<const KeyPackageBundle>(&bundle, 1);
    const Json& tree = field(testCase, "ratchet_tree");
    // A null tree leaves outOfBandTree unset; the join then depends on the tree carried in the
    // Welcome itself.
    if (!tree.is_null())
        inputs.outOfBandTree = codec::decodeAll<RatchetTree>(fromHex(tree.get<std::string>()));

    group::Group g =
        group::Group::join(hexField(testCase, "welcome"), inputs, GroupPolicy::permissive(psks));
    if (Verdict v = compareBytes("initial_epoch_authenticator", g.epochAuthenticator(),
                                 hexField(testCase, "initial_epoch_authenticator")))
        return v;

    const Json& epochs = field(testCase, "epochs");
    for (size_t e = 0; e < epochs.size(); ++e) {
        const std::string at = "epochs[" + std::to_string(e) + "]";
        const Json& epoch = epochs[e];
        const Json& proposals = field(epoch, "proposals");
        for (size_t p = 0; p < proposals.size(); ++p) {
            // Proposals go in before the commit because a commit can refer to them by hash. Any
            // result other than ProposalCached ends the case.
            const auto r = g.process(fromHex(proposals[p].get<std::string>()));
            if (!std::holds_alternative<group::ProposalCached>(r))
                return at + ".proposals[" + std::to_string(p) + "]: " + describe(r);
        }
        const auto r = g.process(hexField(epoch, "commit"));
        if (!std::holds_alternative<group::CommitMerged>(r))
            return at + ".commit: " + describe(r);
        if (Verdict v = compareBytes(at + ".epoch_authenticator", g.epochAuthenticator(),
                                     hexField(epoch, "epoch_authenticator")))
            return v;
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND({"passive-client",
                 {"passive-client-welcome", "passive-client-handling-commit",
                  "passive-client-random"},
                 {"key_package", "welcome", "initial_epoch_authenticator", "epochs"},
                 &verifyPassiveClient});

} // namespace mls::vectors
