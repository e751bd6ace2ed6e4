/*
 * Checks the proposals of a commit and moves a group state on to the next epoch. applyCommit
 * resolves references against the proposal cache, has the whole list validated, derives the PSK
 * secret, applies the proposals to the tree, processes the path, and installs the new secrets once
 * the confirmation tag verifies. The order matters: the PSKs and the external init secret must
 * come from the ending epoch, before installEpoch overwrites its secrets. The state is changed in
 * place ahead of the last check, so callers must pass a copy and drop it when a refusal is thrown.
 */
#include "mls/group/proposal_rules.h"

#include "mls/keypackage/key_package.h"
#include "mls/messages/extensions.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/psk.h"
#include "mls/schedule/transcript.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/validation.h"

#include <algorithm>
#include <set>

namespace mls::group {

namespace {

[[noreturn]] void refuse(const char* reason, const std::string& text) {
    throw ProtocolError(reason, text);
}

bool sameBytes(BytesView a, BytesView b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::optional<LeafIndex> memberLeaf(const Sender& sender) {
    if (const auto* m = std::get_if<MemberSender>(&sender.content))
        return m->leafIndex;
    return std::nullopt;
}

// Extensions of a GroupContextExtensions proposal: the known ones must parse, and every member
// must support the non-default ones and meet new required capabilities.
void validateGroupExtensions(const GroupState& s, const Extensions& extensions) {
    std::set<ExtensionType> seen;
    for (const Extension& e : extensions) {
        if (!seen.insert(e.type).second)
            refuse("extensions", "an extension type appears twice");
    }
    // Only the decoding counts, so the results are dropped. A DecodeError is turned into a
    // ProtocolError with the same reason as a repeated type.
    try {
        (void)findExtension<ExternalSenders>(extensions);
        (void)findExtension<RequiredCapabilities>(extensions);
    } catch (const DecodeError&) {
        refuse("extensions", "a group context extension does not decode");
    }
    for (LeafIndex i : s.tree.memberLeaves())
        tree::checkLeafCapabilities(*s.tree.leaf(i), extensions);
}

} // namespace

// Returns a clone, so the store or the state keeps its own secret. The nonce length is checked
// first and applies to external and resumption PSKs alike.
Secret resolvePsk(const GroupState& s, const GroupPolicy& policy, const PreSharedKeyID& id) {
    if (id.pskNonce.size() != s.suite.nh())
        refuse("psk", "PSK nonce of the wrong length");
    if (const auto* ext = std::get_if<ExternalPskId>(&id.content)) {
        // Having no store at all ends in the same refusal as an unknown id.
        const Secret* psk = policy.externalPsks ? policy.externalPsks->find(ext->pskId) : nullptr;
        if (!psk)
            refuse("psk", "unknown external PSK");
        return psk->clone();
    }
    const auto& res = std::get<ResumptionPskId>(id.content);
    if (res.usage != ResumptionPskUsage::Application)
        refuse("psk", "resumption PSK of a usage this group cannot resolve");
    if (!sameBytes(res.pskGroupId, s.context.groupId))
        refuse("psk", "resumption PSK of another group");
    // The list can include the current epoch, as installEpoch adds each epoch's PSK on entry. When
    // the policy keeps none, installEpoch clears the list and the search ends in the refusal
    // below.
    for (const KeptPsk& kept : s.resumptionPsks) {
        if (kept.epoch == res.pskEpoch)
            return kept.psk.value.clone();
    }
    refuse("psk", "resumption PSK of an epoch not kept");
}

// Keeps the order of the list, because MLS chains the PSKs in commit order and another order would
// give a different secret.
std::vector<PreSharedKeyID> pskIdsOf(const std::vector<ResolvedProposal>& list) {
    std::vector<PreSharedKeyID> ids;
    for (const auto& p : list) {
        if (const auto* psk = std::get_if<PreSharedKey>(&p.proposal.content))
            ids.push_back(psk->psk);
    }
    return ids;
}

Secret pskSecretOf(const GroupState& s, const GroupPolicy& policy,
                   const std::vector<PreSharedKeyID>& ids) {
    std::vector<Secret> values;
    for (const auto& id : ids)
        values.push_back(resolvePsk(s, policy, id));
    // The inputs hold views into values, so they are built only after values has stopped growing,
    // and values must live until the derivation returns.
    std::vector<PskInput> inputs;
    for (size_t i = 0; i < ids.size(); ++i)
        inputs.push_back(PskInput{ids[i], values[i].view()});
    return derivePskSecret(s.suite, inputs);
}

// Works in two steps: the switch settles which proposal types a kind of sender may send, then the
// visit checks the content against the current state. Neither step changes anything.
void validateStandaloneProposal(const GroupState& s, const GroupPolicy& policy,
                                const Proposal& proposal, const Sender& sender) {
    const ProposalType type = proposal.type();
    switch (sender.type()) {
    case SenderType::Member:
        if (!s.tree.leaf(*memberLeaf(sender)))
            refuse("sender", "proposal from a blank leaf");
        break;
    case SenderType::External:
        if (type == proposal_type::kUpdate || type == proposal_type::kExternalInit)
            refuse("proposal_sender", "an external sender cannot send this proposal");
        break;
    case SenderType::NewMemberProposal:
        if (type != proposal_type::kAdd)
            refuse("proposal_sender", "a new member can only propose its own Add");
        break;
    // By-value proposals of an external commit arrive here with the joiner as sender. Its Remove
    // is narrowed further in applyCommit, which compares credentials.
    case SenderType::NewMemberCommit:
        if (type != proposal_type::kExternalInit && type != proposal_type::kPsk &&
            type != proposal_type::kRemove)
            refuse("proposal_sender", "an external commit cannot carry this proposal");
        break;
    }

    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Add>) {
                validateKeyPackage(s.suite, p.keyPackage, s.context.extensions);
            } else if constexpr (std::is_same_v<T, Update>) {
                const auto leaf = memberLeaf(sender);
                if (!leaf)
                    refuse("proposal_sender", "an Update must come from a member");
                // The signature of an Update leaf covers the group id and the leaf index, so the
                // leaf is checked for the sender's own position and would not verify at another.
                tree::validateLeafNode(s.suite, p.leafNode, s.context.groupId, *leaf,
                                       s.context.extensions, LeafNodeSource::Update);
                tree::validateLeafAgainstTree(s.tree, p.leafNode, *leaf);
            } else if constexpr (std::is_same_v<T, Remove>) {
                if (!s.tree.leaf(p.removed))
                    refuse("remove_blank", "Remove of a leaf that is not a member");
            } else if constexpr (std::is_same_v<T, PreSharedKey>) {
                (void)resolvePsk(s, policy, p.psk);
            } else if constexpr (std::is_same_v<T, ReInit>) {
                // The same version passes; only a lower one is refused.
                if (p.version < s.context.version)
                    refuse("reinit", "ReInit to an older protocol version");
            } else if constexpr (std::is_same_v<T, ExternalInit>) {
                // The switch above lets a member through with any type, so this is where an
                // ExternalInit from a member is stopped.
                if (sender.type() != SenderType::NewMemberCommit)
                    refuse("external_init", "ExternalInit outside an external commit");
            } else if constexpr (std::is_same_v<T, GroupContextExtensions>) {
                validateGroupExtensions(s, p.extensions);
            }
        },
        proposal.content);
}

// Expects the state before any proposal is applied. The loop checks each proposal and gathers
// keys, leaves and counts; the rules on the list as a whole follow, and then the Adds are compared
// with the tree. With checkEach false the per-proposal checks are skipped and only the rules
// across the list run.
void validateCommitProposals(const GroupState& s, const GroupPolicy& policy,
                             const std::vector<ResolvedProposal>& list, const Sender& committer,
                             bool checkEach) {
    const bool external = committer.type() == SenderType::NewMemberCommit;
    const std::optional<LeafIndex> committerLeaf = memberLeaf(committer);

    std::set<uint32_t> touched; // leaves updated or removed
    std::set<Bytes> psks;       // encoded ids
    // others counts what an external commit may not hold: Update, Add, GroupContextExtensions and
    // types without a case of their own. Removes are counted apart because one is allowed, and
    // PSKs are not counted since their number is free.
    size_t gce = 0, reinit = 0, externalInit = 0, removes = 0, others = 0;
    std::set<Bytes> addedSignatureKeys, addedEncryptionKeys;
    for (const auto& p : list) {
        if (external && p.ref)
            refuse("external_commit", "an external commit cannot use proposal references");
        if (checkEach)
            validateStandaloneProposal(s, policy, p.proposal, external ? committer : p.sender);
        const ProposalType type = p.proposal.type();
        switch (type) {
        case proposal_type::kUpdate: {
            // An Update reaches this point only from a member if the per-proposal check ran. A
            // caller that passes checkEach false must have made sure of that, because the
            // dereference relies on it.
            const LeafIndex from = *memberLeaf(p.sender);
            if (committerLeaf && from == *committerLeaf)
                refuse("committer_update", "a commit cannot hold an Update of its committer");
            // Updates and Removes share one set, so an Update from leaf 3 and a Remove of leaf 3
            // collide just as two Removes of leaf 3 do.
            if (!touched.insert(from.value()).second)
                refuse("duplicate_leaf", "two Updates or Removes for one leaf");
            ++others;
            break;
        }
        case proposal_type::kRemove: {
            const LeafIndex removed = std::get<Remove>(p.proposal.content).removed;
            if (committerLeaf && removed == *committerLeaf)
                refuse("committer_removed", "a commit cannot remove its committer");
            if (!touched.insert(removed.value()).second)
                refuse("duplicate_leaf", "two Updates or Removes for one leaf");
            ++removes;
            break;
        }
        case proposal_type::kAdd: {
            const LeafNode& leaf = std::get<Add>(p.proposal.content).keyPackage.tbs.leafNode;
            // Signature keys are compared with signature keys and encryption keys with encryption
            // keys. Both sets are used again below against the tree.
            if (!addedSignatureKeys.insert(leaf.content.signatureKey).second ||
                !addedEncryptionKeys.insert(leaf.content.encryptionKey).second)
                refuse("duplicate_key", "two Adds share a key");
            ++others;
            break;
        }
        case proposal_type::kPsk: {
            const PreSharedKeyID& id = std::get<PreSharedKey>(p.proposal.content).psk;
            // The encoded id includes the nonce, so two proposals for one PSK with different
            // nonces count as different ids.
            if (!psks.insert(codec::encodeToBytes(id)).second)
                refuse("duplicate_psk", "two PSK proposals with one id");
            break;
        }
        case proposal_type::kReInit:
            ++reinit;
            break;
        case proposal_type::kExternalInit:
            ++externalInit;
            break;
        case proposal_type::kGroupContextExtensions:
            ++gce;
            ++others;
            break;
        default:
            ++others;
        }
    }
    if (gce > 1)
        refuse("duplicate_gce", "two GroupContextExtensions proposals");
    // The size test also catches two ReInits, and a ReInit next to a PSK proposal.
    if (reinit > 0 && list.size() != 1)
        refuse("reinit", "ReInit together with other proposals");
    if (!external && externalInit > 0)
        refuse("external_init", "ExternalInit in a member commit");
    if (external) {
        if (externalInit != 1)
            refuse("external_commit", "an external commit needs exactly one ExternalInit");
        // For example, ExternalInit with one Remove and two PSKs passes: externalInit is 1,
        // removes is 1 and others is 0.
        if (removes > 1 || others > 0 || reinit > 0)
            refuse("external_commit", "an external commit holds only ExternalInit, PSKs and one "
                                      "Remove");
    }

    // Each Add has put its signature key in this set, so an empty set means there are no Adds and
    // nothing to compare.
    if (!addedSignatureKeys.empty()) {
        // Keys of the members that stay.
        for (LeafIndex i : s.tree.memberLeaves()) {
            // Skipping these leaves lets a commit remove a member and add it again with the same
            // signature key.
            if (touched.count(i.value()))
                continue;
            const LeafNode& m = *s.tree.leaf(i);
            if (addedSignatureKeys.count(m.content.signatureKey) ||
                addedEncryptionKeys.count(m.content.encryptionKey))
                refuse("duplicate_key", "an Add duplicates a member's key");
        }
        // Odd indices are the parent nodes in the MLS array layout, so 7 nodes give x = 1, 3 and
        // 5. The leaves were covered above. A blank parent has no key and is passed over.
        for (uint32_t x = 1; x < s.tree.nodeCount(); x += 2) {
            const HPKEPublicKey* k = s.tree.encryptionKey(NodeIndex(x));
            if (k && addedEncryptionKeys.count(*k))
                refuse("duplicate_key", "an Add duplicates a key in the tree");
        }
        // Credential types both ways.
        for (const auto& p : list) {
            const auto* add = std::get_if<Add>(&p.proposal.content);
            if (!add)
                continue;
            const LeafNode& leaf = add->keyPackage.tbs.leafNode;
            for (LeafIndex i : s.tree.memberLeaves()) {
                const LeafNode& m = *s.tree.leaf(i);
                // Here theirs means the existing member's list and ours the list of the leaf being
                // added, not this device's. Each must name the other's credential type.
                const auto& theirs = m.content.capabilities.credentials;
                const auto& ours = leaf.content.capabilities.credentials;
                if (std::find(theirs.begin(), theirs.end(), leaf.content.credential.type()) ==
                        theirs.end() ||
                    std::find(ours.begin(), ours.end(), m.content.credential.type()) == ours.end())
                    refuse("leaf_capabilities", "credential types not supported both ways");
            }
        }
    }
}

// An empty commit needs a path because refreshing keys is all it does, and any_of alone would
// return false for it. A list of only Adds and PSKs needs none, but one Remove among them makes
// the path required.
bool pathRequired(const std::vector<ResolvedProposal>& list) {
    if (list.empty())
        return true;
    return std::any_of(list.begin(), list.end(), [](const ResolvedProposal& p) {
        const ProposalType t = p.proposal.type();
        return t == proposal_type::kUpdate || t == proposal_type::kRemove ||
               t == proposal_type::kExternalInit || t == proposal_type::kGroupContextExtensions;
    });
}

// Makes a separate pass for each kind, so the result follows the MLS order of Updates, Removes,
// then Adds, whatever the order in the list. Adds go last so that they can fill leaves a Remove
// has just blanked.
AppliedProposals applyProposals(GroupState& next, const std::vector<ResolvedProposal>& list,
                                const Sender&) {
    AppliedProposals out;
    // Starts from the current extensions; a GroupContextExtensions proposal replaces the whole set
    // and does not merge with it. The new set is only returned, and next.context stays as it was.
    out.extensions = next.context.extensions;
    for (const auto& p : list) {
        if (const auto* g = std::get_if<GroupContextExtensions>(&p.proposal.content))
            out.extensions = g->extensions;
        if (std::holds_alternative<ReInit>(p.proposal.content))
            out.reinit = true;
    }
    for (const auto& p : list) {
        if (const auto* u = std::get_if<Update>(&p.proposal.content))
            next.tree.updateLeaf(*memberLeaf(p.sender), u->leafNode);
    }
    for (const auto& p : list) {
        if (const auto* r = std::get_if<Remove>(&p.proposal.content))
            next.tree.removeLeaf(r->removed);
    }
    for (const auto& p : list) {
        if (const auto* a = std::get_if<Add>(&p.proposal.content)) {
            out.added.push_back(next.tree.addLeaf(a->keyPackage.tbs.leafNode));
            out.addedKeyPackages.push_back(a->keyPackage);
        }
    }
    // applyCommit hands these leaves to processUpdatePath, because in MLS a commit's path secrets
    // are not encrypted to the members it adds.
    std::sort(out.added.begin(), out.added.end());
    next.keys.prune(next.tree);
    return out;
}

// Call it only once s.context and s.tree are those of the new epoch: the kept PSK is filed under
// s.context.epoch, and the secret tree is sized by the leaf count. The encryption secret is taken
// out of ks, so one schedule serves one install.
void installEpoch(GroupState& s, EpochKeySchedule& ks, const GroupPolicy& policy) {
    s.senderDataSecret = KeptSecret(ks.senderDataSecret());
    s.exporterSecret = KeptSecret(ks.exporterSecret());
    s.externalSecret = KeptSecret(ks.externalSecret());
    s.membershipKey = KeptSecret(ks.membershipKey());
    s.initSecret = KeptSecret(ks.initSecret());
    s.epochAuthenticator = KeptSecret(ks.epochAuthenticator());
    s.resumptionPsk = KeptSecret(ks.resumptionPsk());
    if (policy.resumptionPsksKept > 0) {
        s.resumptionPsks.push_back(KeptPsk{s.context.epoch, s.resumptionPsk});
        // With two kept and epochs 5 and 6 in the list, adding 7 drops 5. The loop also trims a
        // longer list down when the policy now keeps fewer.
        while (s.resumptionPsks.size() > policy.resumptionPsksKept)
            s.resumptionPsks.erase(s.resumptionPsks.begin());
    } else {
        s.resumptionPsks.clear();
    }
    // Cached proposals belong to the epoch that has just ended and cannot be referenced in the new
    // one.
    s.proposals.clear();
    // A new object, not a change to the old one, because copies of a state share the secret tree
    // and the state of the ending epoch may still use it.
    s.secretTree = std::make_shared<SecretTree>(s.suite, ks.takeEncryptionSecret(),
                                                s.tree.leafCount(), policy.window);
}

// The confirmed transcript hash is still the old one here, which is what MLS wants while the path
// is encrypted or decrypted. applyCommit replaces it before it runs the key schedule.
GroupContext provisionalContext(const CipherSuite& suite, const GroupContext& current,
                                const Extensions& extensions, const tree::Tree& t) {
    GroupContext c = current;
    c.epoch = current.epoch + 1;
    c.treeHash = t.treeHash(suite);
    c.extensions = extensions;
    return c;
}

// Returns true once next holds the new epoch, and false if this device's leaf is blank after the
// proposals; next then has a changed tree but the old context and secrets. The signature and epoch
// of ac are for the caller to check first.
bool applyCommit(GroupState& next, const GroupPolicy& policy, const AuthenticatedContent& ac) {
    const Commit& commit = std::get<Commit>(ac.content.body.content);
    const Sender& committer = ac.content.sender;
    const bool external = committer.type() == SenderType::NewMemberCommit;
    if (!external && committer.type() != SenderType::Member)
        refuse("commit_sender", "only members and new members commit");
    if (!ac.auth.confirmationTag)
        refuse("confirmation_tag", "commit without a confirmation tag");

    std::vector<ResolvedProposal> list;
    for (const ProposalOrRef& item : commit.proposals) {
        if (const auto* ref = std::get_if<ProposalRef>(&item.content)) {
            auto it = std::find_if(next.proposals.begin(), next.proposals.end(),
                                   [&](const CachedProposal& c) { return c.ref == ref->value; });
            if (it == next.proposals.end())
                refuse("unknown_proposal", "commit references an unknown proposal");
            // The sender is the one who made the proposal, not the committer, so an Update lands
            // on its author's leaf. The proposal is copied, so the list does not depend on the
            // cache.
            list.push_back(ResolvedProposal{it->proposal, it->sender, ref->value});
        } else {
            list.push_back(ResolvedProposal{*std::get<Boxed<Proposal>>(item.content), committer,
                                            std::nullopt});
        }
    }
    validateCommitProposals(next, policy, list, committer);
    // An external commit needs a path whatever it proposes, since the joiner's leaf comes in it.
    // The code for external commits below dereferences commit.path on the strength of this check.
    if (!commit.path && (external || pathRequired(list)))
        refuse("path_required", "commit without a required path");

    // An external commit may remove only an earlier leaf of the joiner itself.
    Secret externalInitSecret;
    if (external) {
        for (const auto& p : list) {
            if (const auto* r = std::get_if<Remove>(&p.proposal.content)) {
                const LeafNode& removed = *next.tree.leaf(r->removed);
                if (!(removed.content.credential == commit.path->leafNode.content.credential))
                    refuse("external_commit", "an external commit removes someone else");
            }
            if (const auto* e = std::get_if<ExternalInit>(&p.proposal.content)) {
                // The external secret must be that of the ending epoch, since the joiner
                // encapsulated to the public key derived from it. Only this KEM output lets
                // members learn the init secret the joiner used.
                const crypto::KeyPair kp = next.suite.deriveHpkeKeyPair(next.externalSecret.view());
                externalInitSecret = externalInitReceiver(next.suite, kp.privateKey, e->kemOutput);
            }
        }
    }

    const std::vector<PreSharedKeyID> pskIds = pskIdsOf(list);
    const Secret pskSecret = pskSecretOf(next, policy, pskIds);

    const GroupContext oldContext = next.context;
    const Bytes oldInterim = next.interimTranscriptHash;
    const KeptSecret oldInit = next.initSecret;
    const AppliedProposals applied = applyProposals(next, list, committer);
    const LeafIndex own = next.keys.own();
    // A blank own leaf means this commit removed this device. It stops here because it is no
    // longer a recipient of the path and cannot compute the new epoch's secrets.
    if (!next.tree.leaf(own))
        return false;

    LeafIndex committerLeaf;
    if (external) {
        // The joiner gets its leaf after the Removes, so it can take over the place of its removed
        // earlier leaf, and before the path, which starts at that leaf.
        committerLeaf = next.tree.addLeaf(commit.path->leafNode);
    } else {
        committerLeaf = std::get<MemberSender>(committer.content).leafIndex;
    }

    // A commit without a path keeps this value of nh() zero bytes as its commit secret, as MLS
    // lays down.
    Secret commitSecret(Bytes(next.suite.nh(), 0));
    if (commit.path) {
        const LeafNode& leaf = commit.path->leafNode;
        // The new leaf is held to the extensions this commit brings in, not to those of the ending
        // epoch.
        tree::validateLeafNode(next.suite, leaf, next.context.groupId, committerLeaf,
                               applied.extensions, LeafNodeSource::Commit);
        tree::validateLeafAgainstTree(next.tree, leaf, committerLeaf);
        // The path secrets are bound to a context whose tree hash already covers the path's new
        // public keys. That tree exists only partway through the processing, so the callback
        // builds the context from the tree it is given.
        treekem::ProcessedPath processed = treekem::processUpdatePath(
            next.suite, next.tree, next.keys, committerLeaf, *commit.path, next.context.groupId,
            applied.added, [&](const tree::Tree& t) {
                return codec::encodeToBytes(
                    provisionalContext(next.suite, oldContext, applied.extensions, t));
            });
        commitSecret = std::move(processed.commitSecret);
    }

    GroupContext context =
        provisionalContext(next.suite, oldContext, applied.extensions, next.tree);
    // Must be set before the key schedule runs, because the encoded context goes into the
    // derivation.
    context.confirmedTranscriptHash = confirmedTranscriptHash(next.suite, oldInterim, ac);
    // Members chain from the old init secret. An external joiner does not have it, so both sides
    // use the one carried by ExternalInit instead.
    const BytesView init = external ? externalInitSecret.view() : oldInit.view();
    EpochKeySchedule ks = EpochKeySchedule::fromInitSecret(
        next.suite, init, commitSecret, pskSecret, codec::encodeToBytes(context));
    // The tag verifies only if the committer reached the same transcript and secrets. It is the
    // last refusal here; the context, transcript and epoch secrets are replaced only after it,
    // while tree and keys have already changed.
    if (!verifyConfirmationTag(next.suite, ks.confirmationKey(), context.confirmedTranscriptHash,
                               *ac.auth.confirmationTag))
        refuse("confirmation_tag", "commit confirmation tag does not verify");
    next.context = std::move(context);
    next.confirmationTag = *ac.auth.confirmationTag;
    // Reads the context moved into next just above, so it has to follow that line. The next
    // commit's confirmed hash starts from this value.
    next.interimTranscriptHash = interimTranscriptHash(
        next.suite, next.context.confirmedTranscriptHash, next.confirmationTag);
    next.reinit = applied.reinit;
    installEpoch(next, ks, policy);
    return true;
}

} // namespace mls::group
