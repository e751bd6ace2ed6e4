// Commits and Welcomes that our own verbs refuse to build, made here from the engine's parts and
// signed by a real member, must be refused by the others with their state unchanged.

#include "group_fixture.h"
#include "mls/framing/message_protection.h"
#include "mls/framing/welcome_protection.h"
#include "mls/group/group_state.h"
#include "mls/group/proposal_rules.h"
#include "mls/messages/extensions.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/transcript.h"
#include "mls/tree/tree_math.h"
#include "mls/tree/validation.h"

#include <functional>

namespace mls::group {

// Reads the state behind a Group without going through its verbs. The reference points into the
// group, so it must not outlive it; copy the state before changing anything.
struct GroupTestAccess {
    static const GroupState& state(const Group& g) { return *g.state_; }
};

} // namespace mls::group

namespace {

using namespace grouptest;

// The defaults describe a well-formed private commit with an update path. A case sets the one
// thing it wants wrong, so a new field needs a default that leaves the commit acceptable.
struct Forgery {
    std::vector<ProposalOrRef> proposals;
    bool path = true;
    // Called after the path has been created and its leaf signed, with the state from before the
    // commit. A change to the leaf makes its signature stale unless the callback signs again.
    std::function<void(LeafNode&, const GroupState&)> tamperPathLeaf{};
    bool badConfirmationTag = false;
    bool badSignature = false;
    bool publicMessage = false;
    // Takes effect only together with publicMessage, because the private branch of forge has no
    // membership tag to break.
    bool badMembershipTag = false;
    // For commits that add: changes to the GroupInfo and its tree, and the key that signs it.
    std::function<void(GroupInfoTBS&, RatchetTree&)> tamperGroupInfo{};
    // Null means the committer's own signature key. The pointer is borrowed and must stay valid
    // until forge returns.
    const crypto::KeyPair* groupInfoSigner = nullptr;
};

// The welcome is empty unless the applied proposals added a member, so check the proposals before
// dereferencing it.
struct Forged {
    Bytes commit;
    std::optional<Bytes> welcome;
};

ProposalOrRef byValue(Proposal p) {
    return ProposalOrRef{Boxed<Proposal>(std::move(p))};
}

// Builds a commit from `committer` with exactly the given list, skipping every check of ours.
Forged forge(const Device& committer, const Forgery& f, Random& random) {
    // This is the epoch the commit is sent in. Signing, message protection and the init secret use
    // it, while the proposals and the path go into a separate copy.
    const GroupState& s = GroupTestAccess::state(*committer.group);
    const LeafIndex own = s.keys.own();
    const Sender self{MemberSender{own}};

    // Changes go into a copy so that the committer stays in its epoch and can forge again for the
    // next case.
    GroupState work = s;
    std::vector<ResolvedProposal> list;
    for (const auto& item : f.proposals) {
        // A reference that matches no stored proposal adds nothing to the list, yet it stays in
        // commit.proposals. That is how the unknown reference still reaches the receiver.
        if (const auto* ref = std::get_if<ProposalRef>(&item.content)) {
            for (const auto& c : s.proposals) {
                if (c.ref == ref->value)
                    list.push_back(ResolvedProposal{c.proposal, c.sender, c.ref});
            }
        } else {
            list.push_back(ResolvedProposal{*std::get<Boxed<Proposal>>(item.content), self, {}});
        }
    }
    AppliedProposals applied;
    // Set beforehand because a list that applyProposals rejects leaves applied unassigned. The
    // next context then keeps the current extensions, nothing counts as added, and the bad commit
    // is still built and sent.
    applied.extensions = s.context.extensions;
    try {
        applied = applyProposals(work, list, self);
    } catch (const std::exception&) {
    }

    Commit commit;
    commit.proposals = f.proposals;
    // A commit without a path contributes a zero secret of hash length to the key schedule. The
    // value is replaced below when a path is made.
    Secret commitSecret(Bytes(suite().nh(), 0));
    std::vector<NodeIndex> pathNodes;
    std::vector<Secret> pathSecrets;
    // A path also needs the committer's leaf in the changed tree, so none is made if applying the
    // proposals has blanked it.
    if (f.path && work.tree.leaf(own)) {
        const LeafNode& leaf = *work.tree.leaf(own);
        // The group context is supplied as a callback because it contains the hash of the tree
        // that the path itself produces, so it cannot be encoded beforehand. The added leaves are
        // passed along because new members receive their path secret through the Welcome instead.
        treekem::CreatedPath created = treekem::createUpdatePath(
            suite(), work.tree, work.keys,
            {leaf.content.signatureKey, leaf.content.credential, leaf.content.capabilities,
             leaf.content.extensions},
            s.context.groupId, committer.sig(), applied.added,
            [&](const tree::Tree& t) {
                return codec::encodeToBytes(
                    provisionalContext(suite(), s.context, applied.extensions, t));
            },
            random);
        // Alters the leaf that is sent and leaves work.tree alone, so the next context is still
        // derived from the leaf as it was created.
        if (f.tamperPathLeaf)
            f.tamperPathLeaf(created.path.leafNode, s);
        commit.path = created.path;
        commitSecret = std::move(created.commitSecret);
        pathNodes = created.nodes;
        pathSecrets = std::move(created.pathSecrets);
    }

    const WireFormat wf = f.publicMessage ? WireFormat::PublicMessage : WireFormat::PrivateMessage;
    FramedContent fc;
    fc.groupId = s.context.groupId;
    fc.epoch = s.context.epoch;
    fc.sender = self;
    fc.body.content = commit;
    // The order from here on is fixed: the signature covers the current context, the confirmed
    // transcript hash covers the signature, the new key schedule covers that hash, and the
    // confirmation tag is made with a key from that schedule.
    AuthenticatedContent ac =
        signContent(suite(), wf, fc, s.context, committer.sig(), Bytes(suite().nh(), 0));
    // Must come after the path has been created, since the tree hash in the new context has to
    // include it.
    GroupContext next = provisionalContext(suite(), s.context, applied.extensions, work.tree);
    next.confirmedTranscriptHash = confirmedTranscriptHash(suite(), s.interimTranscriptHash, ac);
    const Bytes zero(suite().nh(), 0);
    EpochKeySchedule ks = EpochKeySchedule::fromInitSecret(
        suite(), s.initSecret.view(), commitSecret, zero, codec::encodeToBytes(next));
    Bytes tag = confirmationTag(suite(), ks.confirmationKey(), next.confirmedTranscriptHash);
    // Flipping one bit guarantees a different value of the same length. It happens before both
    // uses of the tag, so the commit and a GroupInfo would carry the same wrong value.
    if (f.badConfirmationTag)
        tag[0] ^= 1;
    ac.auth.confirmationTag = tag;
    // Done after the transcript hash was taken, so the hash and the confirmation tag still belong
    // to the original signature.
    if (f.badSignature)
        ac.auth.signature[0] ^= 1;

    Forged out;
    MLSMessage wire;
    if (f.publicMessage) {
        PublicMessage pm = protectPublicMessage(suite(), ac, s.context, s.membershipKey.view());
        // A PublicMessage sent by a member carries a membership tag, which is why the optional can
        // be dereferenced here.
        if (f.badMembershipTag)
            (*pm.membershipTag)[0] ^= 1;
        wire.content = std::move(pm);
    } else {
        wire.content =
            protectPrivateMessage(suite(), ac, *s.secretTree, s.senderDataSecret.view(), 0, random);
    }
    out.commit = codec::encodeToBytes(wire);

    if (!applied.added.empty()) {
        GroupInfoTBS tbs;
        tbs.groupContext = next;
        RatchetTree tree = work.tree.toWire();
        tbs.confirmationTag = tag;
        tbs.signer = own;
        // The tampering runs before the tree is packed into its extension and before the GroupInfo
        // is signed. The signature therefore covers the altered content, and a joiner has to find
        // the fault by checking the content itself.
        if (f.tamperGroupInfo)
            f.tamperGroupInfo(tbs, tree);
        tbs.extensions.push_back(makeExtension(tree));
        // The signer index in tbs remains the committer's even when another key signs, so the
        // signature then fails against the key in that leaf.
        const BytesView signer =
            f.groupInfoSigner ? f.groupInfoSigner->privateKey.view() : committer.sig();
        const GroupInfo info = signGroupInfo(suite(), tbs, signer);
        Welcome w;
        w.cipherSuite = suite().id();
        // Must exist before the group secrets are encrypted, because its ciphertext is bound into
        // the encryption of each of them.
        w.encryptedGroupInfo = encryptGroupInfo(suite(), ks.welcomeSecret(), info);
        for (size_t i = 0; i < applied.added.size(); ++i) {
            GroupSecrets gs;
            gs.joinerSecret.assign(ks.joinerSecret().begin(), ks.joinerSecret().end());
            // A joiner gets the path secret of the lowest node it shares with the committer and
            // derives those above it. With the committer at leaf 0 and the joiner at leaf 3, these
            // are nodes 0 and 6, which meet at node 3, so the secret for node 3 is sent. Without a
            // path the loop finds nothing and pathSecret stays unset.
            const NodeIndex lca = tree::commonAncestor(toNode(own), toNode(applied.added[i]));
            for (size_t k = 0; k < pathNodes.size(); ++k) {
                if (pathNodes[k] == lca)
                    gs.pathSecret = PathSecret{
                        Bytes(pathSecrets[k].view().begin(), pathSecrets[k].view().end())};
            }
            w.secrets.push_back(encryptGroupSecrets(suite(), applied.addedKeyPackages[i], gs,
                                                    w.encryptedGroupInfo, random));
        }
        out.welcome = codec::encodeToBytes(MLSMessage{kMls10, w});
    }
    return out;
}

// A creates the group and adds B and C in one commit, giving them leaves 0, 1 and 2. A is the
// committer of the forgeries and B's state is the receiving side. C never joins and exists only as
// a leaf in the tree, which makes it a convenient target for Removes.
class InvalidCommits : public testing::Test {
protected:
    void SetUp() override {
        a = makeDevice("alice", random);
        b = makeDevice("bob", random);
        c = makeDevice("carol", random);
        a.group = Group::create(suite(), toBytes("group-x"), a.keyPackage, productPolicy());
        const CommitOutput out = a.g().commit(
            {addOf(b.keyPackage.keyPackage), addOf(c.keyPackage.keyPackage)}, a.sig(), random);
        // A has to merge its own commit first, otherwise forge would start from the epoch before
        // the one B joins.
        a.g().confirm();
        JoinInputs inputs;
        inputs.keyPackages = std::span<const KeyPackageBundle>(&b.keyPackage, 1);
        b.group = Group::join(*out.welcome, inputs, productPolicy());
    }

    // B's leaf node, re-signed as an Update from A: a valid-looking Update by the committer.
    Proposal committerUpdate() {
        // Leaf 0 is the committer's own leaf. The signature is made last because it covers the new
        // source and the new encryption key, which leaves the sender as the thing wrong with the
        // Update.
        LeafNode leaf = *GroupTestAccess::state(a.g()).tree.leaf(LeafIndex(0));
        leaf.content.source = LeafNodeUpdate{};
        leaf.content.encryptionKey = suite().generateHpkeKeyPair(random).publicKey;
        leaf.signature = tree::signLeafNode(suite(), leaf.content, a.g().context().groupId,
                                            LeafIndex(0), a.sig());
        return Proposal{Update{leaf}};
    }

    // A fixed seed makes keys and messages repeat from run to run.
    testsupport::SeededRandom random{23};
    Device a, b, c;
};

TEST_F(InvalidCommits, MembersRefuseEachAndKeepTheirState) {
    // A separate identity that shares B's signature key pair. The key package is made again after
    // the swap, because the one from makeDevice carries the old key.
    Device twin = makeDevice("twin", random);
    twin.signature = {b.signature.privateKey.clone(), b.signature.publicKey};
    twin.keyPackage = freshKeyPackage(twin, random);

    // Signs a changed leaf again for its place in the group, so that the change is what the
    // receiver objects to and not a stale signature.
    auto resignPathLeaf = [&](LeafNode& leaf, const GroupState& s) {
        leaf.signature =
            tree::signLeafNode(suite(), leaf.content, s.context.groupId, s.keys.own(), a.sig());
    };
    struct Case {
        const char* name;
        Forgery forgery;
        // Set for the case that travels as a PublicMessage; the others are received under
        // productPolicy.
        bool permissiveReceiver = false;
    };
    std::vector<Case> cases;
    cases.push_back({"Update by the committer", {{byValue(committerUpdate())}}});
    cases.push_back({"Remove of the committer", {{byValue(removeOf(0))}}});
    cases.push_back({"two Removes of one leaf", {{byValue(removeOf(2)), byValue(removeOf(2))}}});
    cases.push_back(
        {"Add with a member's signature key", {{byValue(addOf(twin.keyPackage.keyPackage))}}});
    cases.push_back({"two GroupContextExtensions",
                     {{byValue(Proposal{GroupContextExtensions{}}),
                       byValue(Proposal{GroupContextExtensions{}})}}});
    cases.push_back({"ReInit with another proposal",
                     {{byValue(Proposal{ReInit{toBytes("new"), kMls10, suite().id(), {}}}),
                       byValue(removeOf(2))}}});
    cases.push_back(
        {"ExternalInit in a member commit", {{byValue(Proposal{ExternalInit{random.bytes(32)}})}}});
    // No stored proposal has this random reference, so forge applies an empty list while the
    // commit still names it.
    cases.push_back(
        {"unknown proposal reference", {{ProposalOrRef{ProposalRef{random.bytes(32)}}}}});
    Forgery noPath{{byValue(removeOf(2))}};
    // A commit that contains a Remove must have a path, so leaving it out is the whole fault.
    noPath.path = false;
    cases.push_back({"Remove without a path", noPath});
    Forgery keyPackageLeaf{{byValue(removeOf(2))}};
    keyPackageLeaf.tamperPathLeaf = [&](LeafNode& leaf, const GroupState&) {
        // A leaf with this source is signed without group id and leaf index, so the empty group id
        // given below yields a signature that fits the source. The lifetime runs from 0 to the
        // largest 64-bit value, so it cannot be what gets the leaf refused.
        leaf.content.source = Lifetime{0, ~uint64_t{0}};
        leaf.signature = tree::signLeafNode(suite(), leaf.content, {}, LeafIndex(0), a.sig());
    };
    cases.push_back({"path leaf with source key_package", keyPackageLeaf});
    Forgery parentHash{{byValue(removeOf(2))}};
    parentHash.tamperPathLeaf = [&](LeafNode& leaf, const GroupState& s) {
        // The leaf comes from a commit path, so its source holds a LeafNodeCommit. Removing leaf 2
        // leaves A and B under a common parent, so the hash is not empty and has a byte to flip.
        std::get<LeafNodeCommit>(leaf.content.source).parentHash[0] ^= 1;
        resignPathLeaf(leaf, s);
    };
    cases.push_back({"wrong parent hash", parentHash});
    Forgery tag{{byValue(removeOf(2))}};
    tag.badConfirmationTag = true;
    cases.push_back({"wrong confirmation tag", tag});
    Forgery signature{{byValue(removeOf(2))}};
    signature.badSignature = true;
    cases.push_back({"bad signature", signature});
    Forgery membership{{byValue(removeOf(2))}};
    membership.publicMessage = true;
    membership.badMembershipTag = true;
    cases.push_back({"wrong membership tag", membership, true});

    for (const Case& k : cases) {
        // Each case gets its own receiver, restored from B's serialized state, so an earlier case
        // cannot influence a later one.
        Group receiver = Group::deserialize(
            b.g().serialize(), k.permissiveReceiver ? GroupPolicy::permissive() : productPolicy());
        const auto before = receiver.serialize();
        const Forged forged = forge(a, k.forgery, random);
        // Any exception counts as a refusal here; the reason is not compared. The serialized state
        // is what shows that nothing was half applied.
        EXPECT_ANY_THROW(receiver.process(forged.commit)) << k.name;
        EXPECT_EQ(receiver.serialize(), before) << k.name << ": state changed";
    }

    // The forge itself makes acceptable commits when nothing is wrong.
    Group receiver = Group::deserialize(b.g().serialize(), productPolicy());
    // Uses the Remove of leaf 2 that the tampered cases start from, which shows that the proposal
    // itself is not what gets them refused.
    EXPECT_TRUE(
        is<CommitMerged>(receiver.process(forge(a, {{byValue(removeOf(2))}}, random).commit)));
}

// Each case forges a Welcome that adds dave at leaf 3, with one fault in the GroupInfo, its signer
// or the key package used to join. The expected reason is compared too, so a refusal by a
// different check fails the test.
TEST_F(InvalidCommits, JoinersRefuseBrokenWelcomes) {
    Device d = makeDevice("dave", random);
    Device stranger = makeDevice("mallory", random);
    KeyPackageBundle otherSuite = d.keyPackage.clone();
    // Only the suite field changes; the clone's keys and signature are left as they were.
    otherSuite.keyPackage.tbs.cipherSuite = 2;

    struct Case {
        const char* name;
        std::function<void(GroupInfoTBS&, RatchetTree&)> tamper;
        const crypto::KeyPair* signer = nullptr;
        const KeyPackageBundle* joiner = nullptr;
        const char* reason = nullptr;
    };
    // Brings the tree hash back in line with the altered tree. Without this the joiner would stop
    // at the hash mismatch and never reach the check under test.
    auto rehash = [](GroupInfoTBS& tbs, const RatchetTree& t) {
        tbs.groupContext.treeHash = tree::Tree::fromWire(t).treeHash(suite());
    };
    const std::vector<Case> cases = {
        {"tree hash mismatch",
         [](GroupInfoTBS& tbs, RatchetTree&) { tbs.groupContext.treeHash[0] ^= 1; }, nullptr,
         nullptr, "tree_hash"},
        {"unsorted unmerged leaves",
         [&](GroupInfoTBS& tbs, RatchetTree& t) {
             // With four leaves, node 3 is the root, and A's new path has filled it, so it holds a
             // parent node. Leaves 2 and 1 both exist below it, so their order is what is wrong.
             std::get<ParentNode>(t.nodes[3]->content).unmergedLeaves = {LeafIndex(2),
                                                                         LeafIndex(1)};
             rehash(tbs, t);
         },
         nullptr, nullptr, "unmerged_leaves"},
        {"duplicate HPKE key",
         [&](GroupInfoTBS& tbs, RatchetTree& t) {
             // Node 1 is the parent of leaves 0 and 1, and node 2 is leaf 1, so B's encryption key
             // now appears twice in the tree.
             std::get<ParentNode>(t.nodes[1]->content).encryptionKey =
                 std::get<LeafNode>(t.nodes[2]->content).content.encryptionKey;
             rehash(tbs, t);
         },
         nullptr, nullptr, "duplicate_key"},
        {"GroupInfo signed by a key no leaf holds", nullptr, &stranger.signature, nullptr,
         "group_info_signature"},
        {"key package of another cipher suite", nullptr, nullptr, &otherSuite, "welcome_no_entry"},
        {"unknown KeyPackageRef", nullptr, nullptr, &stranger.keyPackage, "welcome_no_entry"},
    };
    for (const Case& k : cases) {
        Forgery f{{byValue(addOf(d.keyPackage.keyPackage))}};
        // A nullptr in the table becomes an empty function, which forge skips.
        f.tamperGroupInfo = k.tamper;
        f.groupInfoSigner = k.signer;
        const Forged forged = forge(a, f, random);
        JoinInputs inputs;
        inputs.keyPackages =
            std::span<const KeyPackageBundle>(k.joiner ? k.joiner : &d.keyPackage, 1);
        // Only ProtocolError is caught, so another kind of exception also fails the test.
        try {
            Group::join(*forged.welcome, inputs, productPolicy());
            ADD_FAILURE() << k.name << ": accepted";
        } catch (const ProtocolError& e) {
            EXPECT_EQ(e.reason(), k.reason) << k.name;
        }
    }

    // Untampered, the same forge makes a Welcome that joins.
    const Forged good = forge(a, {{byValue(addOf(d.keyPackage.keyPackage))}}, random);
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&d.keyPackage, 1);
    // The four are A, B, C and the new member.
    EXPECT_EQ(Group::join(*good.welcome, inputs, productPolicy()).members().size(), 4u);
}

} // namespace
