/*
 * Runs one member's view of an MLS group: starting or joining it, reading incoming messages, and
 * sending commits, proposals and application data. The current epoch lives in state_; a commit of
 * ours builds the following epoch in a separate copy held in pending_, which confirm() installs
 * and discard() drops. A commit from someone else is also applied to a copy, which replaces state_
 * on success, and pending_ is dropped then. Outgoing content is signed first and protected for the
 * wire second; incoming content is unprotected and validated before it changes the proposals or
 * the epoch.
 */
#include "mls/group/group.h"

#include "mls/crypto/random.h"
#include "mls/framing/message_protection.h"
#include "mls/framing/welcome_protection.h"
#include "mls/group/group_state.h"
#include "mls/group/proposal_rules.h"
#include "mls/keypackage/key_package.h"
#include "mls/messages/extensions.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/labels.h"
#include "mls/schedule/psk.h"
#include "mls/schedule/sender_data.h"
#include "mls/schedule/transcript.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/validation.h"

#include <algorithm>

namespace mls::group {

namespace {

// Being [[noreturn]], this lets callers carry on after a check without an else branch, and lets
// process() end in a refusal without returning a value.
[[noreturn]] void refuse(const char* reason, const std::string& text) {
    throw ProtocolError(reason, text);
}

Bytes toVec(BytesView v) {
    return Bytes(v.begin(), v.end());
}

bool sameBytes(BytesView a, BytesView b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

MLSMessage decodeMessage(BytesView bytes) {
    MLSMessage m = codec::decodeAll<MLSMessage>(bytes);
    if (m.version != kMls10)
        refuse("version", "message of another protocol version");
    return m;
}

Bytes encodeMessage(MLSMessage m) {
    // Overwrites whatever version the caller left, so commit() and propose() can pass a
    // default-constructed MLSMessage with only its content set.
    m.version = kMls10;
    return codec::encodeToBytes(m);
}

// The signature key of a sender, given the content it signed.
std::optional<Bytes> signatureKeyOf(const GroupState& s, const FramedContent& content) {
    // An empty result means that no key was found: no leaf at the index, an external sender index
    // past the list, or a body that does not fit the sender type. With two external senders
    // listed, indexes 0 and 1 give a key and index 2 gives nothing.
    const Sender& sender = content.sender;
    switch (sender.type()) {
    case SenderType::Member: {
        const LeafNode* leaf = s.tree.leaf(std::get<MemberSender>(sender.content).leafIndex);
        if (!leaf)
            return std::nullopt;
        return leaf->content.signatureKey;
    }
    case SenderType::External: {
        const auto senders = findExtension<ExternalSenders>(s.context.extensions);
        const uint32_t i = std::get<ExternalSenderIndex>(sender.content).senderIndex;
        if (!senders || i >= senders->senders.size())
            return std::nullopt;
        return senders->senders[i].signatureKey;
    }
    case SenderType::NewMemberProposal: {
        const auto* proposal = std::get_if<Proposal>(&content.body.content);
        const auto* add = proposal ? std::get_if<Add>(&proposal->content) : nullptr;
        if (!add)
            return std::nullopt;
        // A new member has no leaf in our tree yet, so the key comes from the leaf node of the key
        // package it asks to have added.
        return add->keyPackage.tbs.leafNode.content.signatureKey;
    }
    case SenderType::NewMemberCommit: {
        const auto* commit = std::get_if<Commit>(&content.body.content);
        if (!commit || !commit->path)
            return std::nullopt;
        // An external commit likewise brings its own leaf in the update path; without a path there
        // is no key to check the signature with.
        return commit->path->leafNode.content.signatureKey;
    }
    }
    return std::nullopt;
}

Bytes proposalRef(const CipherSuite& suite, const AuthenticatedContent& content) {
    // The hash runs over the whole authenticated content, signature included, and not just the
    // proposal, so a reference names one signed message rather than a proposal value.
    return refHash(suite, "MLS 1.0 Proposal Reference", codec::encodeToBytes(content));
}

SenderData openSenderData(const CipherSuite& suite, const PrivateMessage& m,
                          BytesView senderDataSecret) {
    // The keys depend on the message ciphertext as well as on the epoch's sender data secret. The
    // AAD repeats the group id, epoch and content type of the outer message, so a change to any of
    // those three makes the open fail.
    const SenderDataKeys keys = deriveSenderDataKeys(suite, senderDataSecret, m.ciphertext);
    const SenderDataAAD aad{m.groupId, m.epoch, m.contentType};
    const Secret plain =
        suite.open(keys.key, keys.nonce, codec::encodeToBytes(aad), m.encryptedSenderData);
    return codec::decodeAll<SenderData>(plain);
}

} // namespace

Bytes Group::Serialized::joined() const {
    // A reader has to take the fields back in this same order: slow, fast, pending.
    codec::Writer w;
    w.opaque(slow);
    w.opaque(fast);
    w.opaque(pending);
    return w.take();
}

Group::Group(std::unique_ptr<GroupState> state, GroupPolicy policy)
    : state_(std::move(state))
    , policy_(std::move(policy)) {}

// A moved-from Group has a null state_, and nearly every method dereferences it without a test, so
// such an object may only be destroyed or assigned to.
Group::Group(Group&&) noexcept = default;
Group& Group::operator=(Group&&) noexcept = default;
Group::~Group() = default;

Group Group::create(const CipherSuite& suite, Bytes groupId, const KeyPackageBundle& own,
                    GroupPolicy policy, Extensions extensions) {
    if (!extensions.empty() && !policy.allowCreateExtensions)
        refuse("policy", "group context extensions are not allowed at create");
    if (own.keyPackage.tbs.cipherSuite != suite.id())
        refuse("key_package_suite", "own key package is of another cipher suite");
    auto s = std::make_unique<GroupState>(suite);
    const LeafNode& leaf = own.keyPackage.tbs.leafNode;
    // Runs before groupId and extensions are moved into the context below, as it needs both. The
    // creator always takes leaf 0, which is also node 0 in the tree's node numbering.
    tree::validateLeafNode(suite, leaf, groupId, LeafIndex(0), extensions, std::nullopt);
    s->tree = tree::Tree(leaf);
    s->keys = treekem::PrivateKeys(LeafIndex(0));
    // The bundle is const and stays with the caller, so the group takes a clone of the private key
    // instead of moving it out.
    s->keys.set(NodeIndex(0), own.encryptionPrivateKey.clone(), leaf.content.encryptionKey);
    s->context.version = kMls10;
    s->context.cipherSuite = suite.id();
    s->context.groupId = std::move(groupId);
    s->context.epoch = 0;
    // The tree hash must be in place before the context is encoded for the key schedule, because
    // the epoch's secrets are derived from those encoded bytes.
    s->context.treeHash = s->tree.treeHash(suite);
    s->context.extensions = std::move(extensions);

    // Epoch 0: a random init secret stands in for the previous epoch, no commit, no PSK.
    const Secret init(systemRandom().bytes(suite.nh()));
    const Bytes zero(suite.nh(), 0);
    EpochKeySchedule ks =
        EpochKeySchedule::fromInitSecret(suite, init, zero, zero, codec::encodeToBytes(s->context));
    // No commit led to epoch 0, so its confirmed transcript hash is empty. The interim hash takes
    // in this tag, and the first commit's confirmed hash is then built on that interim hash.
    s->confirmationTag = confirmationTag(suite, ks.confirmationKey(), {});
    s->interimTranscriptHash = interimTranscriptHash(suite, {}, s->confirmationTag);
    installEpoch(*s, ks, policy);
    return Group(std::move(s), std::move(policy));
}

Group Group::join(BytesView welcomeBytes, const JoinInputs& inputs, GroupPolicy policy) {
    const MLSMessage message = decodeMessage(welcomeBytes);
    const auto* welcome = std::get_if<Welcome>(&message.content);
    if (!welcome)
        refuse("wire_format", "not a Welcome");
    const std::optional<CipherSuite> found = CipherSuite::find(welcome->cipherSuite);
    if (!found)
        refuse("suite", "Welcome of an unsupported cipher suite");
    const CipherSuite& suite = *found;

    const KeyPackageBundle* bundle = nullptr;
    const EncryptedGroupSecrets* entry = nullptr;
    // References are hashed with the Welcome's suite, so bundles of other suites are passed over.
    // The first bundle with an entry wins. A non-null entry implies that bundle is set too, which
    // is why the test after the loop looks at entry alone.
    for (const auto& candidate : inputs.keyPackages) {
        if (candidate.keyPackage.tbs.cipherSuite != suite.id())
            continue;
        entry = findGroupSecrets(*welcome, keyPackageRef(suite, candidate.keyPackage));
        if (entry) {
            bundle = &candidate;
            break;
        }
    }
    if (!entry)
        refuse("welcome_no_entry", "Welcome holds no secrets for our key packages");
    const KeyPackage& kp = bundle->keyPackage;

    // The layers open in a fixed order: our init key gives the joiner secret and the PSK ids,
    // these give the welcome secret, and that opens the GroupInfo. The group context cannot be
    // read before the last step.
    const JoinerSecrets secrets =
        decryptGroupSecrets(suite, bundle->initPrivateKey, *entry, welcome->encryptedGroupInfo,
                            bundle->keyPackage.tbs.initKey);
    // PSKs come only from the external store: a joiner has no resumption secrets of this group.
    auto s = std::make_unique<GroupState>(suite);
    const Secret pskSecret = pskSecretOf(*s, policy, secrets.psks);
    const Secret welcomeSecret = deriveWelcomeSecret(suite, secrets.joinerSecret, pskSecret);
    const GroupInfo info = decryptGroupInfo(suite, welcomeSecret, welcome->encryptedGroupInfo);
    const GroupContext& gc = info.tbs.groupContext;
    if (gc.version != kp.tbs.version || gc.cipherSuite != kp.tbs.cipherSuite ||
        gc.cipherSuite != suite.id())
        refuse("welcome_suite", "group differs from the key package in version or suite");

    // A tree inside the Welcome takes precedence. If there is one in both places and the policy
    // allows outside trees, the outside one is ignored; if the policy forbids them, offering one
    // is refused even though the Welcome's own would do. With none in the Welcome, the outside
    // tree is used only when the policy permits it.
    std::optional<RatchetTree> wire = findExtension<RatchetTree>(info.tbs.extensions);
    if (!wire) {
        if (!policy.acceptOutOfBandTree || !inputs.outOfBandTree)
            refuse("welcome_no_tree", "Welcome carries no ratchet tree");
        wire = *inputs.outOfBandTree;
    } else if (inputs.outOfBandTree && !policy.acceptOutOfBandTree) {
        refuse("policy", "a tree given out of band is not accepted");
    }
    tree::Tree t = tree::Tree::fromWire(*wire);

    // The signer's key is read from a tree that is not yet tied to the GroupInfo. The tree hash
    // comparison below makes that tie, since the context holding the hash is part of the signed
    // data, so both checks must pass before the tree is used.
    const LeafNode* signer = t.leaf(info.tbs.signer);
    if (!signer || !verifyGroupInfo(suite, info, signer->content.signatureKey))
        refuse("group_info_signature", "GroupInfo signature does not verify");
    if (t.treeHash(suite) != gc.treeHash)
        refuse("tree_hash", "tree does not match the GroupInfo's tree hash");
    tree::validateTree(suite, t, gc.groupId, gc.extensions);

    std::optional<LeafIndex> own;
    // The Welcome does not tell us our leaf index, so it is found by comparing whole leaf nodes:
    // the leaf must be exactly the one in our key package.
    for (LeafIndex i : t.memberLeaves()) {
        if (*t.leaf(i) == kp.tbs.leafNode) {
            own = i;
            break;
        }
    }
    if (!own)
        refuse("welcome_no_leaf", "our key package's leaf is not in the tree");

    s->context = gc;
    s->keys = treekem::PrivateKeys(*own);
    s->keys.set(toNode(*own), bundle->encryptionPrivateKey.clone(),
                kp.tbs.leafNode.content.encryptionKey);
    if (secrets.pathSecret) {
        // The path secret belongs to the lowest node above both us and the signer. With the signer
        // at leaf 0 and us at leaf 2, which are nodes 0 and 4, that is node 3. The result is our
        // own node only if the signer's index is ours, and a blank node has no key for the secret
        // to match, so both cases are refused.
        const NodeIndex start = tree::commonAncestor(toNode(*own), toNode(info.tbs.signer));
        if (start == toNode(*own) || t.blank(start))
            refuse("path_secret", "Welcome path secret has no node to go to");
        s->keys.implant(suite, t, start, *secrets.pathSecret);
    }
    // Moved only here because the steps above still read t; signer points into t and is not to be
    // used from here on.
    s->tree = std::move(t);

    EpochKeySchedule ks = EpochKeySchedule::fromJoinerSecret(suite, secrets.joinerSecret, pskSecret,
                                                             codec::encodeToBytes(gc));
    // A matching tag shows that we derived the same epoch secrets as the signer. The state built
    // so far is local, so a refusal here leaves no half-joined group behind.
    if (!verifyConfirmationTag(suite, ks.confirmationKey(), gc.confirmedTranscriptHash,
                               info.tbs.confirmationTag))
        refuse("confirmation_tag", "Welcome confirmation tag does not verify");
    s->confirmationTag = info.tbs.confirmationTag;
    s->interimTranscriptHash =
        interimTranscriptHash(suite, gc.confirmedTranscriptHash, info.tbs.confirmationTag);
    installEpoch(*s, ks, policy);
    return Group(std::move(s), std::move(policy));
}

ProcessResult Group::process(BytesView bytes) {
    const GroupState& s = *state_;
    if (s.removed)
        refuse("removed", "we are no longer a member of this group");
    const MLSMessage message = decodeMessage(bytes);
    const LeafIndex own = s.keys.own();

    AuthenticatedContent content;
    std::optional<SenderData> privateSender;
    if (const auto* pm = std::get_if<PublicMessage>(&message.content)) {
        if (!sameBytes(pm->content.groupId, s.context.groupId))
            refuse("group_id", "message for another group");
        // At epoch 5, messages of epoch 4 and of epoch 6 are both refused and nothing is queued,
        // so the caller has to deliver commits in order.
        if (pm->content.epoch != s.context.epoch)
            refuse("epoch", "message for another epoch");
        const SenderType type = pm->content.sender.type();
        const bool newMember =
            type == SenderType::NewMemberProposal || type == SenderType::NewMemberCommit;
        // Before the wire-format check: new members can only send in the clear.
        if (newMember && !policy_.acceptExternalJoins)
            return ExternalJoinRefused{};
        if (!newMember && !policy_.acceptPublicMessages)
            refuse("wire_format", "PublicMessage refused");
        if (type == SenderType::Member) {
            const LeafIndex sender = std::get<MemberSender>(pm->content.sender.content).leafIndex;
            if (!s.tree.leaf(sender))
                refuse("sender", "sender is not a member");
            // Our own messages are reported and not applied: a commit we sent takes effect through
            // confirm(), and a proposal was already cached when propose() made it.
            if (sender == own)
                return OwnEcho{};
        }
        content =
            unprotectPublicMessage(s.suite, *pm, s.context, s.membershipKey.view(),
                                   [&](const Sender&) { return signatureKeyOf(s, pm->content); });
    } else if (const auto* pm = std::get_if<PrivateMessage>(&message.content)) {
        if (!sameBytes(pm->groupId, s.context.groupId))
            refuse("group_id", "message for another group");
        if (pm->epoch != s.context.epoch)
            refuse("epoch", "message for another epoch");
        // The sender's leaf index is itself encrypted, so it is opened first; the membership and
        // echo checks can then run before the content is opened.
        const SenderData sd = openSenderData(s.suite, *pm, s.senderDataSecret.view());
        if (!s.tree.leaf(sd.leafIndex))
            refuse("sender", "sender is not a member");
        if (sd.leafIndex == own)
            return OwnEcho{};
        // The key is taken only once the message is accepted, so a refusal costs nothing.
        OpenedPrivateMessage opened =
            openPrivateMessage(s.suite, *pm, s.context, *s.secretTree, s.senderDataSecret.view(),
                               [&](const Sender& sender) {
                                   // Only the sender is filled in, which is all the member case of
                                   // signatureKeyOf() reads. The new-member cases look into the
                                   // body, which is left at its default here.
                                   FramedContent probe;
                                   probe.sender = sender;
                                   return signatureKeyOf(s, probe);
                               });
        content = std::move(opened.content);
        privateSender = opened.senderData;
    } else {
        refuse("wire_format", "not a PublicMessage or PrivateMessage");
    }
    // Does nothing for a PublicMessage, which leaves privateSender empty. The proposal case calls
    // it after validation, so a refused proposal does not use up its key.
    auto consumeKey = [&] {
        if (privateSender)
            consumePrivateMessageKey(*s.secretTree, content.content.contentType(), *privateSender);
    };

    switch (content.content.contentType()) {
    case ContentType::Application: {
        const auto& data = std::get<ApplicationData>(content.content.body.content);
        const LeafIndex sender = std::get<MemberSender>(content.content.sender.content).leafIndex;
        Application app{sender, s.tree.leaf(sender)->content.credential, data.data};
        consumeKey();
        return app;
    }
    case ContentType::Proposal: {
        const Proposal& proposal = std::get<Proposal>(content.content.body.content);
        validateStandaloneProposal(s, policy_, proposal, content.content.sender);
        Bytes ref = proposalRef(s.suite, content);
        consumeKey();
        // A replayed PublicMessage proposal is cached once.
        const bool known = std::any_of(s.proposals.begin(), s.proposals.end(),
                                       [&](const CachedProposal& c) { return c.ref == ref; });
        if (!known)
            state_->proposals.push_back(CachedProposal{ref, proposal, content.content.sender});
        return ProposalCached{std::move(ref), content.content.sender};
    }
    case ContentType::Commit: {
        // The old epoch's secret tree goes with the old epoch; its key need not be taken.
        GroupState next = s;
        // Works on the copy, so an exception thrown while the commit is applied leaves the current
        // epoch as it was.
        const bool stillMember = applyCommit(next, policy_, content);
        if (!stillMember) {
            // Only the flag changes and next is thrown away, so epoch(), members() and context()
            // keep reporting the last epoch we belonged to, while process(), commit(), propose()
            // and protectApplication() refuse from now on.
            state_->removed = true;
            pending_.reset();
            return Removed{};
        }
        *state_ = std::move(next);
        // A pending commit of ours was built on the epoch just left; confirming it later would
        // overwrite the state merged here.
        pending_.reset();
        return CommitMerged{state_->context.epoch};
    }
    }
    refuse("content_type", "unknown content type");
}

CommitOutput Group::commit(const std::vector<Proposal>& byValue, const crypto::SigningKey& signer,
                           Random& random, const CommitOptions& options) {
    const GroupState& s = *state_;
    if (s.removed)
        refuse("removed", "we are no longer a member of this group");
    if (s.reinit)
        refuse("reinit", "the group is frozen by a ReInit");
    // One commit at a time: the pending one must first be confirmed, discarded, or overtaken by a
    // commit that process() merges.
    if (pending_)
        refuse("pending_commit", "a commit is already pending");
    if (options.format == HandshakeFormat::PublicMessage && !policy_.allowPublicHandshakeOut)
        refuse("policy", "handshake messages are sent encrypted");
    const LeafIndex own = s.keys.own();
    const Sender self{MemberSender{own}};

    std::vector<ResolvedProposal> list;
    for (const Proposal& p : byValue) {
        const ProposalType t = p.type();
        // Other proposal types can enter a commit only through the cache, by reference.
        if (t != proposal_type::kAdd && t != proposal_type::kRemove)
            refuse("proposal_type", "only Adds and Removes are committed by value");
        if (const auto* add = std::get_if<Add>(&p.content))
            validateKeyPackage(s.suite, add->keyPackage, s.context.extensions, policy_.addLifetime);
        else
            validateStandaloneProposal(s, policy_, p, self);
        // The empty ref marks a proposal given by value; when the Commit is built below, this
        // decides whether the proposal itself or its reference is sent.
        list.push_back(ResolvedProposal{p, self, std::nullopt});
    }
    // Each proposal is valid on its own by now (cached ones were checked when they came).
    validateCommitProposals(s, policy_, list, self, false);
    // Cached proposals ride along by reference where they fit; the rest are left out.
    for (const CachedProposal& c : s.proposals) {
        list.push_back(ResolvedProposal{c.proposal, c.sender, c.ref});
        // Each cached proposal is tried on top of those already taken, so an earlier one wins over
        // a later one that conflicts with it. With X given by value and A and B cached, if A
        // clashes with X the list goes from X, A back to X, and then to X, B. Only ProtocolError
        // means that it does not fit; other exceptions leave commit() with no pending commit set.
        try {
            validateCommitProposals(s, policy_, list, self, false);
        } catch (const ProtocolError&) {
            list.pop_back();
        }
    }

    // From here on s is the current epoch, which this commit is signed and sent under, and n is
    // the copy that becomes the next one. Mixing them up would protect the commit with keys the
    // receivers do not have yet.
    auto next = std::make_unique<PendingCommit>(PendingCommit{s});
    GroupState& n = next->next;
    const AppliedProposals applied = applyProposals(n, list, self);

    const LeafNode& ownLeaf = *n.tree.leaf(own);
    const treekem::LeafTemplate leaf{ownLeaf.content.signatureKey, ownLeaf.content.credential,
                                     ownLeaf.content.capabilities, ownLeaf.content.extensions};
    treekem::CreatedPath created = treekem::createUpdatePath(
        s.suite, n.tree, n.keys, leaf, s.context.groupId, signer, applied.added,
        [&](const tree::Tree& t) {
            // This context serves the path while it is being made, before the commit is signed, so
            // it cannot contain the new confirmed transcript hash. That is filled in further down,
            // in n.context.
            return codec::encodeToBytes(
                provisionalContext(s.suite, s.context, applied.extensions, t));
        },
        random);
    n.keys = std::move(created.keys);

    Commit commit;
    for (const auto& p : list) {
        ProposalOrRef item;
        if (p.ref)
            item.content = ProposalRef{*p.ref};
        else
            item.content = Boxed<Proposal>(p.proposal);
        commit.proposals.push_back(std::move(item));
    }
    commit.path = created.path;

    const WireFormat wf = options.format == HandshakeFormat::PublicMessage
                              ? WireFormat::PublicMessage
                              : WireFormat::PrivateMessage;
    FramedContent fc;
    fc.groupId = s.context.groupId;
    fc.epoch = s.context.epoch;
    fc.sender = self;
    fc.body.content = std::move(commit);
    // Signed before the new epoch's secrets exist, because the confirmed transcript hash below is
    // computed from this signed content.
    AuthenticatedContent ac =
        signContent(s.suite, wf, std::move(fc), s.context, signer, Bytes(s.suite.nh(), 0));

    // The ids are taken from the final list, and the same ids go to the joiners in GroupSecrets,
    // so that both sides compute the same PSK secret.
    const std::vector<PreSharedKeyID> pskIds = pskIdsOf(list);
    const Secret pskSecret = pskSecretOf(s, policy_, pskIds);

    // The steps from here depend on one another: the signed commit gives the confirmed transcript
    // hash, the context with that hash feeds the key schedule, the schedule gives the confirmation
    // key, and the tag made with it completes both the commit and the interim hash. The tag
    // therefore cannot be an input to the confirmed hash.
    n.context = provisionalContext(s.suite, s.context, applied.extensions, n.tree);
    n.context.confirmedTranscriptHash =
        confirmedTranscriptHash(s.suite, s.interimTranscriptHash, ac);
    EpochKeySchedule ks =
        EpochKeySchedule::fromInitSecret(s.suite, s.initSecret.view(), created.commitSecret,
                                         pskSecret, codec::encodeToBytes(n.context));
    ac.auth.confirmationTag =
        confirmationTag(s.suite, ks.confirmationKey(), n.context.confirmedTranscriptHash);
    n.confirmationTag = *ac.auth.confirmationTag;
    n.interimTranscriptHash =
        interimTranscriptHash(s.suite, n.context.confirmedTranscriptHash, n.confirmationTag);
    n.reinit = applied.reinit;

    CommitOutput out;
    // Both secrets are taken out before ks is handed to installEpoch(), as the Welcome below still
    // needs them.
    const Secret welcomeSecret(ks.welcomeSecret());
    const Secret joinerSecret(ks.joinerSecret());
    installEpoch(n, ks, policy_);

    GroupInfoTBS tbs;
    tbs.groupContext = n.context;
    // Without the tree in the GroupInfo, a joiner must get it some other way, or join() refuses
    // with welcome_no_tree.
    if (options.includeRatchetTree)
        tbs.extensions.push_back(makeExtension(n.tree.toWire()));
    tbs.confirmationTag = n.confirmationTag;
    tbs.signer = own;
    const GroupInfo info = signGroupInfo(s.suite, tbs, signer);
    // Filled for every commit, whereas out.welcome is set only when the commit adds someone.
    out.groupInfo = encodeMessage(MLSMessage{kMls10, info});

    if (!applied.added.empty()) {
        Welcome welcome;
        welcome.cipherSuite = s.suite.id();
        welcome.encryptedGroupInfo = encryptGroupInfo(s.suite, welcomeSecret, info);
        // applied.added and applied.addedKeyPackages run in parallel, so index i names the same
        // new member in both.
        for (size_t i = 0; i < applied.added.size(); ++i) {
            GroupSecrets gs;
            gs.joinerSecret = toVec(joinerSecret.view());
            // A joiner gets the path secret of the lowest node it shares with us. If we are leaf
            // 0, a member added at leaf 1 (node 2) shares node 1 and one at leaf 3 (node 6) shares
            // node 3. created.nodes and created.pathSecrets share the index k; if no node matches,
            // the path secret stays unset.
            const NodeIndex lca = tree::commonAncestor(toNode(own), toNode(applied.added[i]));
            for (size_t k = 0; k < created.nodes.size(); ++k) {
                if (created.nodes[k] == lca)
                    gs.pathSecret = PathSecret{toVec(created.pathSecrets[k].view())};
            }
            gs.psks = pskIds;
            welcome.secrets.push_back(encryptGroupSecrets(s.suite, applied.addedKeyPackages[i], gs,
                                                          welcome.encryptedGroupInfo, random));
            // toVec() put the secrets into plain byte vectors for encoding, so they are wiped by
            // hand once they have been sealed.
            secureZero(gs.joinerSecret.data(), gs.joinerSecret.size());
            if (gs.pathSecret)
                secureZero(gs.pathSecret->pathSecret.data(), gs.pathSecret->pathSecret.size());
        }
        out.welcome = encodeMessage(MLSMessage{kMls10, std::move(welcome)});
    }
    // Last, since it moves our handshake ratchet: nothing can fail after it.
    MLSMessage wire;
    if (wf == WireFormat::PublicMessage) {
        wire.content = protectPublicMessage(s.suite, ac, s.context, s.membershipKey.view());
    } else {
        wire.content = protectPrivateMessage(s.suite, ac, *s.secretTree, s.senderDataSecret.view(),
                                             policy_.padding, random);
    }
    out.commit = encodeMessage(std::move(wire));
    // Set only once everything has succeeded, so an exception earlier on leaves no pending commit
    // to confirm by mistake.
    pending_ = std::move(next);
    return out;
}

uint64_t Group::confirm() {
    // Without a pending commit this changes nothing and returns the current epoch, so a second
    // call is harmless.
    if (pending_) {
        *state_ = std::move(pending_->next);
        pending_.reset();
    }
    return state_->context.epoch;
}

void Group::discard() {
    // Drops the prepared epoch only. If the commit was sent as a PrivateMessage, the step its
    // protection took on our handshake ratchet is not undone.
    pending_.reset();
}

bool Group::hasPendingCommit() const {
    return pending_ != nullptr;
}

Bytes Group::propose(const Proposal& proposal, const crypto::SigningKey& signer, Random& random,
                     const CommitOptions& options) {
    const GroupState& s = *state_;
    if (s.removed || s.reinit)
        refuse("inactive", "the group takes no more proposals from us");
    if (options.format == HandshakeFormat::PublicMessage && !policy_.allowPublicHandshakeOut)
        refuse("policy", "handshake messages are sent encrypted");
    // Our leaf is renewed by the paths of our commits; an Update would need its private key kept.
    if (std::holds_alternative<Update>(proposal.content) ||
        std::holds_alternative<ExternalInit>(proposal.content))
        refuse("proposal_type", "this proposal type is not sent on its own by us");
    const Sender self{MemberSender{s.keys.own()}};
    if (const auto* add = std::get_if<Add>(&proposal.content))
        validateKeyPackage(s.suite, add->keyPackage, s.context.extensions, policy_.addLifetime);
    validateStandaloneProposal(s, policy_, proposal, self);
    const WireFormat wf = options.format == HandshakeFormat::PublicMessage
                              ? WireFormat::PublicMessage
                              : WireFormat::PrivateMessage;
    FramedContent fc;
    fc.groupId = s.context.groupId;
    fc.epoch = s.context.epoch;
    fc.sender = self;
    fc.body.content = proposal;
    // The wire format is part of what is signed, so the protection chosen below must go by the
    // same wf.
    const AuthenticatedContent ac = signContent(s.suite, wf, std::move(fc), s.context, signer);
    MLSMessage wire;
    if (wf == WireFormat::PublicMessage)
        wire.content = protectPublicMessage(s.suite, ac, s.context, s.membershipKey.view());
    else
        wire.content = protectPrivateMessage(s.suite, ac, *s.secretTree, s.senderDataSecret.view(),
                                             policy_.padding, random);
    // Our own proposal is cached too, so that a commit covering it by reference can be processed.
    state_->proposals.push_back(CachedProposal{proposalRef(s.suite, ac), proposal, self});
    // The proposal is in the cache by now, so protectApplication() refuses until a commit has
    // moved the group on.
    return encodeMessage(std::move(wire));
}

Bytes Group::protectApplication(BytesView data, const crypto::SigningKey& signer, Random& random,
                                BytesView authenticatedData) {
    const GroupState& s = *state_;
    if (s.removed)
        refuse("removed", "we are no longer a member of this group");
    if (s.reinit)
        refuse("reinit", "the group is frozen by a ReInit");
    // This covers our own proposals as well as received ones: someone must commit before
    // application data can be sent again.
    if (!s.proposals.empty())
        refuse("proposals_pending", "proposals received this epoch are not committed yet");
    FramedContent fc;
    fc.groupId = s.context.groupId;
    fc.epoch = s.context.epoch;
    fc.sender = Sender{MemberSender{s.keys.own()}};
    // Unlike data, this part is authenticated but travels readable in the PrivateMessage.
    fc.authenticatedData = toVec(authenticatedData);
    fc.body.content = ApplicationData{toVec(data)};
    const AuthenticatedContent ac =
        signContent(s.suite, WireFormat::PrivateMessage, std::move(fc), s.context, signer);
    MLSMessage wire;
    wire.content = protectPrivateMessage(s.suite, ac, *s.secretTree, s.senderDataSecret.view(),
                                         policy_.padding, random);
    return encodeMessage(std::move(wire));
}

Secret Group::exporter(std::string_view label, BytesView context, size_t length) const {
    const GroupState& s = *state_;
    if (s.removed)
        refuse("removed", "we are no longer a member of this group");
    // The label selects a secret of its own, and the context is hashed first, so it can have any
    // length. The same label, context and length give the same bytes within an epoch; a new epoch
    // brings a new exporter secret.
    const Secret derived = deriveSecret(s.suite, s.exporterSecret.view(), label);
    return expandWithLabel(s.suite, derived, "exported", s.suite.hash(context), length);
}

std::vector<Member> Group::members() const {
    std::vector<Member> out;
    for (LeafIndex i : state_->tree.memberLeaves()) {
        // The index is the position in the tree and not in the result: with leaf 1 blank, members
        // at leaves 0 and 2 come out as two entries with indexes 0 and 2.
        const LeafNode& l = *state_->tree.leaf(i);
        out.push_back(Member{i, l.content.credential, l.content.signatureKey});
    }
    return out;
}

uint64_t Group::epoch() const {
    return state_->context.epoch;
}

BytesView Group::epochAuthenticator() const {
    // The view points into the current state, so copy the bytes if they are needed after confirm()
    // or process() has replaced the epoch.
    return state_->epochAuthenticator.view();
}

LeafIndex Group::ownLeaf() const {
    return state_->keys.own();
}

const GroupContext& Group::context() const {
    // The reference is to live state: its contents change when a commit is merged or confirmed.
    return state_->context;
}

RatchetTree Group::ratchetTree() const {
    return state_->tree.toWire();
}

const CipherSuite& Group::suite() const {
    return state_->suite;
}

bool Group::frozenByReInit() const {
    return state_->reinit;
}

bool Group::removed() const {
    return state_->removed;
}

Bytes Group::groupInfo(const crypto::SigningKey& signer, bool withExternalPub) const {
    const GroupState& s = *state_;
    GroupInfoTBS tbs;
    tbs.groupContext = s.context;
    tbs.extensions.push_back(makeExtension(s.tree.toWire()));
    if (withExternalPub) {
        // The key pair is derived from the epoch's external secret, so repeated calls in one epoch
        // publish the same key. Only the public half goes into the GroupInfo.
        const crypto::KeyPair kp = s.suite.deriveHpkeKeyPair(s.externalSecret.view());
        tbs.extensions.push_back(makeExtension(ExternalPub{kp.publicKey}));
    }
    tbs.confirmationTag = s.confirmationTag;
    tbs.signer = s.keys.own();
    return encodeMessage(MLSMessage{kMls10, signGroupInfo(s.suite, tbs, signer)});
}

void Group::setEpochForTesting(uint64_t epoch) {
    // Changes just the number in the context; the secrets, tree and transcript hashes stay those
    // of the real epoch.
    state_->context.epoch = epoch;
}

} // namespace mls::group
