// The receiving side of external joins. Our devices never send external commits, so the joiner
// here is put together from the engine's parts, as a peer implementation would do it.

#include "group_fixture.h"
#include "mls/framing/message_protection.h"
#include "mls/messages/extensions.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/transcript.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/treekem/treekem.h"

namespace {

using namespace grouptest;

// What the joiner produces: the encoded commit for the members to process, and its own epoch
// authenticator, which they must reach by themselves.
struct ExternalJoin {
    Bytes commit;
    Bytes epochAuthenticator;
};

// An external commit from `joiner` built on a signed GroupInfo with external_pub.
// With `resync`, the commit also removes that leaf (an earlier leaf of the joiner, if honest).
ExternalJoin externalCommit(BytesView groupInfoMessage, const Device& joiner, Random& random,
                            std::optional<uint32_t> resync = std::nullopt) {
    // The input must be an encoded GroupInfo message that carries both the external public key and
    // the ratchet tree. With any of these absent, std::get or value() throws and the test fails
    // here.
    const GroupInfo info =
        std::get<GroupInfo>(codec::decodeAll<MLSMessage>(groupInfoMessage).content);
    const GroupContext& ctx = info.tbs.groupContext;
    const auto pub = findExtension<ExternalPub>(info.tbs.extensions).value();
    tree::Tree t = tree::Tree::fromWire(findExtension<RatchetTree>(info.tbs.extensions).value());
    // A joiner does not hold the init secret of the current epoch. It encapsulates a new one to
    // the group's external key: kemOutput travels in the ExternalInit proposal, and initSecret
    // feeds the key schedule below.
    const ExternalInitResult init = externalInitSender(suite(), pub.externalPub, random);

    // The removal comes before the add, as the members will apply it, so the new leaf can take the
    // freed place. With resync = 1 in a group of two, the joiner ends up at leaf 1 and the tree
    // does not grow.
    if (resync)
        t.removeLeaf(LeafIndex(*resync));
    const LeafNode& kpLeaf = joiner.keyPackage.keyPackage.tbs.leafNode;
    const LeafIndex own = t.addLeaf(kpLeaf);
    treekem::PrivateKeys keys(own);
    // Puts fresh keys on the path from the new leaf to the root, changing t, and seals the path
    // secrets to the other members. The callback supplies the context they are sealed under: next
    // epoch and new tree hash, but still the old confirmed transcript hash, since the commit that
    // would update it is not finished yet.
    treekem::CreatedPath path = treekem::createUpdatePath(
        suite(), t, keys,
        {kpLeaf.content.signatureKey, kpLeaf.content.credential, kpLeaf.content.capabilities,
         kpLeaf.content.extensions},
        ctx.groupId, joiner.sig(), {},
        [&](const tree::Tree& tr) {
            GroupContext next = ctx;
            next.epoch += 1;
            next.treeHash = tr.treeHash(suite());
            return codec::encodeToBytes(next);
        },
        random);

    FramedContent fc;
    fc.groupId = ctx.groupId;
    // A commit is framed in the epoch it ends, not the one it starts, so this is the epoch of the
    // GroupInfo.
    fc.epoch = ctx.epoch;
    fc.sender = Sender{NewMemberCommitSender{}};
    Commit commit;
    // Both proposals are carried by value, so the members need not have cached anything before the
    // commit arrives.
    commit.proposals.push_back(
        ProposalOrRef{Boxed<Proposal>(Proposal{ExternalInit{init.kemOutput}})});
    if (resync)
        commit.proposals.push_back(ProposalOrRef{Boxed<Proposal>(removeOf(*resync))});
    commit.path = path.path;
    fc.body.content = commit;
    // Signing comes before the confirmation tag is known. The tag is keyed from the new epoch,
    // that epoch depends on the confirmed transcript hash, and that hash covers this signed
    // content.
    AuthenticatedContent ac = signContent(suite(), WireFormat::PublicMessage, fc, ctx, joiner.sig(),
                                          Bytes(suite().nh(), 0));

    // The joiner has not seen earlier commits. The old confirmed hash and the confirmation tag,
    // both from the GroupInfo, are enough to continue the transcript.
    const Bytes interim =
        interimTranscriptHash(suite(), ctx.confirmedTranscriptHash, info.tbs.confirmationTag);
    // The full context of the new epoch. It differs from the one used for the path secrets in the
    // transcript hash, which can be computed now that the commit is signed.
    GroupContext next = ctx;
    next.epoch += 1;
    next.treeHash = t.treeHash(suite());
    next.confirmedTranscriptHash = confirmedTranscriptHash(suite(), interim, ac);
    const Bytes zero(suite().nh(), 0);
    // Mixes the encapsulated init secret with the path's commit secret, bound to the encoded
    // context. The zeros stand in the PSK input, as no PSK is proposed. A difference in any of
    // these gives the joiner another epoch than the members.
    EpochKeySchedule ks = EpochKeySchedule::fromInitSecret(
        suite(), init.initSecret, path.commitSecret, zero, codec::encodeToBytes(next));
    // Replaces the tag before the message is encoded; members compare it with the one from their
    // own key schedule.
    ac.auth.confirmationTag =
        confirmationTag(suite(), ks.confirmationKey(), next.confirmedTranscriptHash);
    ExternalJoin out;
    out.commit =
        codec::encodeToBytes(MLSMessage{kMls10, protectPublicMessage(suite(), ac, ctx, {})});
    // Copied out because ks ends with this function.
    out.epochAuthenticator.assign(ks.epochAuthenticator().begin(), ks.epochAuthenticator().end());
    return out;
}

// Alice and bob share a group at leaves 0 and 1, both under the permissive policy, which accepts
// external commits. Tests that need the product policy load a stored state under it.
class ExternalCommits : public testing::Test {
protected:
    void SetUp() override {
        a = makeDevice("alice", random);
        b = makeDevice("bob", random);
        a.group =
            Group::create(suite(), toBytes("group-e"), a.keyPackage, GroupPolicy::permissive());
        // Alice stays at epoch 0 until confirm, while the Welcome already describes epoch 1.
        // Without confirm, a GroupInfo taken from her would be for an epoch that bob is not in.
        const CommitOutput out = a.g().commit({addOf(b.keyPackage.keyPackage)}, a.sig(), random);
        a.g().confirm();
        JoinInputs inputs;
        // The span only borrows b.keyPackage, which must stay in place until the join is done.
        inputs.keyPackages = std::span<const KeyPackageBundle>(&b.keyPackage, 1);
        b.group = Group::join(*out.welcome, inputs, GroupPolicy::permissive());
    }

    // A fixed seed makes keys and messages the same on every run.
    testsupport::SeededRandom random{31};
    Device a, b;
};

TEST_F(ExternalCommits, JoinerIsAddedAndEveryoneAgreesOnTheEpoch) {
    Device joiner = makeDevice("joiner", random);
    const ExternalJoin join = externalCommit(a.g().groupInfo(a.sig(), true), joiner, random);
    for (Device* d : {&a, &b}) {
        const ProcessResult r = d->g().process(join.commit);
        ASSERT_TRUE(is<CommitMerged>(r)) << d->name;
        EXPECT_EQ(d->g().members().size(), 3u);
        // The joiner worked out its value from the GroupInfo alone, so equality shows that the
        // init secret, path, transcript and context all agree.
        EXPECT_TRUE(std::ranges::equal(d->g().epochAuthenticator(), join.epochAuthenticator))
            << d->name << " derived another epoch than the joiner";
        roundTrip(d->g());
    }
}

TEST_F(ExternalCommits, ResyncReplacesOnlyTheJoinersOwnEarlierLeaf) {
    // Bob comes back on a new device with the same identity and replaces his old leaf.
    Device bobAgain = makeDevice("bob", random);
    // Taken once, before anything changes, and used for both the honest resync and the takeover.
    const Bytes info = a.g().groupInfo(a.sig(), true);
    // Alice moves on when she merges bob's resync. The copy stays in the epoch of the GroupInfo,
    // so the takeover below is refused for whose leaf it removes and not for being out of date.
    Group copy = Group::deserialize(a.g().serialize(), a.g().policy());
    const ExternalJoin resync = externalCommit(info, bobAgain, random, 1);
    ASSERT_TRUE(is<CommitMerged>(a.g().process(resync.commit)));
    // Still two members: the old leaf 1 went and the new one took its place, now with the key of
    // bob's new device.
    EXPECT_EQ(a.g().members().size(), 2u);
    EXPECT_EQ(a.g().members()[1].signatureKey, bobAgain.signature.publicKey);

    Device mallory = makeDevice("mallory", random);
    // Built exactly like bob's resync, with only the identity behind it changed.
    const ExternalJoin takeover = externalCommit(info, mallory, random, 1);
    const auto before = copy.serialize();
    EXPECT_THROW(copy.process(takeover.commit), ProtocolError);
    EXPECT_EQ(copy.serialize(), before);
}

TEST_F(ExternalCommits, ProductPolicyAnswersExternalJoinRefusedAndKeepsState) {
    Device joiner = makeDevice("joiner", random);
    const ExternalJoin join = externalCommit(a.g().groupInfo(a.sig(), true), joiner, random);
    // The same state as bob's, loaded under the other policy, so the policy alone makes the
    // difference to the test where this kind of commit merges.
    Group strict = Group::deserialize(b.g().serialize(), productPolicy());
    const auto before = strict.serialize();
    // The refusal is a result and not an exception, so a caller can tell it from a malformed
    // message.
    EXPECT_TRUE(is<ExternalJoinRefused>(strict.process(join.commit)));
    EXPECT_EQ(strict.serialize(), before);
}

TEST_F(ExternalCommits, CommitForAnOldGroupInfoIsRefused) {
    Device joiner = makeDevice("joiner", random);
    const Bytes oldInfo = a.g().groupInfo(a.sig(), true);
    // Removing bob takes alice from epoch 1 to 2, which leaves oldInfo one epoch behind.
    const CommitOutput moved = a.g().commit({removeOf(1)}, a.sig(), random);
    a.g().confirm();
    const ExternalJoin join = externalCommit(oldInfo, joiner, random);
    const auto before = a.g().serialize();
    EXPECT_THROW(a.g().process(join.commit), ProtocolError);
    EXPECT_EQ(a.g().serialize(), before);
    (void)moved;
}

} // namespace

namespace {

// A proposal from an external sender, signed with the key the group's external_senders lists.
Bytes externalProposal(const Group& g, uint32_t senderIndex, const crypto::KeyPair& key,
                       Proposal proposal) {
    FramedContent fc;
    fc.groupId = g.context().groupId;
    fc.epoch = g.epoch();
    // The index is a position in the group's external_senders list, not a leaf; the receiver looks
    // up the verification key with it.
    fc.sender = Sender{ExternalSenderIndex{senderIndex}};
    fc.body.content = std::move(proposal);
    // The signature covers the group context, so the proposal holds only for this group in its
    // present epoch.
    const AuthenticatedContent ac =
        signContent(suite(), WireFormat::PublicMessage, fc, g.context(), key.privateKey);
    return codec::encodeToBytes(
        MLSMessage{kMls10, protectPublicMessage(suite(), ac, g.context(), {})});
}

TEST(ExternalSenders, ListedSenderProposesAndTheCommitCoversIt) {
    testsupport::SeededRandom random{41};
    Device a = makeDevice("alice", random);
    Device b = makeDevice("bob", random);
    Device c = makeDevice("carol", random);
    const crypto::KeyPair server = suite().generateSignatureKeyPair(random);
    const crypto::KeyPair stranger = suite().generateSignatureKeyPair(random);
    ExternalSenders senders;
    senders.senders.push_back(
        ExternalSender{server.publicKey, Credential{BasicCredential{toBytes("server")}}});
    a.group = Group::create(suite(), toBytes("group-s"), a.keyPackage, GroupPolicy::permissive(),
                            {makeExtension(senders)});
    // Bob gets leaf 1 and carol leaf 2, so removeOf(2) below is about carol. She never joins, as
    // only her leaf matters here.
    const CommitOutput out = a.g().commit(
        {addOf(b.keyPackage.keyPackage), addOf(c.keyPackage.keyPackage)}, a.sig(), random);
    a.g().confirm();
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&b.keyPackage, 1);
    b.group = Group::join(*out.welcome, inputs, GroupPolicy::permissive());

    // Refused: an index the list does not have, a key it does not hold, an Update.
    for (const Bytes& bad :
         {externalProposal(a.g(), 1, server, removeOf(2)),
          externalProposal(a.g(), 0, stranger, removeOf(2)),
          externalProposal(a.g(), 0, server,
                           Proposal{Update{b.keyPackage.keyPackage.tbs.leafNode}})}) {
        // Each bad proposal has one fault: index 1 in a list of one entry, a signature by an
        // unlisted key at index 0, or a proposal type this sender may not use. All three were
        // built before the loop started, and they stay in the right epoch only because refusals
        // leave the group as it was.
        const auto before = a.g().serialize();
        EXPECT_ANY_THROW(a.g().process(bad));
        EXPECT_EQ(a.g().serialize(), before);
    }

    const Bytes remove = externalProposal(a.g(), 0, server, removeOf(2));
    const ProcessResult cached = a.g().process(remove);
    ASSERT_TRUE(is<ProposalCached>(cached));
    EXPECT_EQ(std::get<ProposalCached>(cached).sender.type(), SenderType::External);
    // Bob must have the proposal too, because the commit below names it by reference and he could
    // not resolve it otherwise.
    ASSERT_TRUE(is<ProposalCached>(b.g().process(remove)));
    // The empty list adds nothing new; the commit covers what is cached, here the server's Remove.
    const CommitOutput commit = a.g().commit({}, a.sig(), random);
    a.g().confirm();
    EXPECT_TRUE(is<CommitMerged>(b.g().process(commit.commit)));
    EXPECT_EQ(b.g().members().size(), 2u);
    EXPECT_EQ(b.g().members(), a.g().members());

    // Without the extension, the same kind of proposal has no sender to check against.
    Group plain =
        Group::create(suite(), toBytes("group-t"), b.keyPackage, GroupPolicy::permissive());
    // Leaf 0 exists in this group, so the failure does not come from a bad target.
    EXPECT_ANY_THROW(plain.process(externalProposal(plain, 0, server, removeOf(0))));
}

} // namespace

namespace {

TEST_F(ExternalCommits, PermissiveMembersCommitInTheClearAndOthersFollow) {
    Device d = makeDevice("dave", random);
    const CommitOutput out = a.g().commit({addOf(d.keyPackage.keyPackage)}, a.sig(), random,
                                          {HandshakeFormat::PublicMessage});
    // Shows that the option took effect; bob would merge a private commit just as well.
    EXPECT_EQ(codec::decodeAll<MLSMessage>(out.commit).wireFormat(), WireFormat::PublicMessage);
    a.g().confirm();
    EXPECT_TRUE(is<CommitMerged>(b.g().process(out.commit)));
    EXPECT_TRUE(std::ranges::equal(a.g().epochAuthenticator(), b.g().epochAuthenticator()));
    // The product never sends in the clear.
    Group strict = Group::deserialize(b.g().serialize(), productPolicy());
    // The state and signature key are bob's own, which leaves the requested format as the reason
    // to refuse.
    EXPECT_THROW(strict.commit({}, b.sig(), random, {HandshakeFormat::PublicMessage}),
                 ProtocolError);
}

} // namespace

namespace {

PreSharedKeyID externalPsk(const std::string& id, Random& random) {
    // The nonce is drawn anew on each call, so two ids for the same stored PSK differ.
    return PreSharedKeyID{ExternalPskId{toBytes(id)}, random.bytes(32)};
}

TEST(PreSharedKeys, CommittedPsksEnterEveryonesKeySchedule) {
    testsupport::SeededRandom random{53};
    auto store = std::make_shared<PskStore>();
    store->add(toBytes("psk-1"), Bytes(32, 0x11));
    // The policy shares one store, so every group made with it resolves psk-1 to the same bytes.
    const GroupPolicy policy = GroupPolicy::permissive(store);
    Device a = makeDevice("alice", random);
    Device b = makeDevice("bob", random);
    Device d = makeDevice("dave", random);
    a.group = Group::create(suite(), toBytes("group-p"), a.keyPackage, policy);
    CommitOutput out = a.g().commit({addOf(b.keyPackage.keyPackage)}, a.sig(), random);
    a.g().confirm();
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&b.keyPackage, 1);
    b.group = Group::join(*out.welcome, inputs, policy);

    // An external PSK and the resumption PSK of the current epoch, proposed by B, committed by A
    // together with an Add whose Welcome must name both.
    const ResumptionPskId resumption{ResumptionPskUsage::Application, toBytes("group-p"), 1};
    for (const PreSharedKeyID& id :
         {externalPsk("psk-1", random), PreSharedKeyID{resumption, random.bytes(32)}}) {
        const Bytes proposal = b.g().propose(Proposal{PreSharedKey{id}}, b.sig(), random);
        ASSERT_TRUE(is<ProposalCached>(a.g().process(proposal)));
    }
    // Takes in both cached PSK proposals by reference, besides the Add given here.
    out = a.g().commit({addOf(d.keyPackage.keyPackage)}, a.sig(), random);
    a.g().confirm();
    ASSERT_TRUE(is<CommitMerged>(b.g().process(out.commit)));
    // The PSKs go into the key schedule, so the two sides match only if both resolved the same
    // secrets.
    EXPECT_TRUE(std::ranges::equal(a.g().epochAuthenticator(), b.g().epochAuthenticator()));

    // The joiner has the external PSK but no resumption secrets of this group.
    inputs.keyPackages = std::span<const KeyPackageBundle>(&d.keyPackage, 1);
    // The policy holds psk-1, which leaves the resumption PSK as the one dave cannot resolve. A
    // Welcome is refused if even one of its PSKs is unknown.
    EXPECT_THROW(Group::join(*out.welcome, inputs, policy), ProtocolError);

    // Under the product policy a PSK proposal has nothing to resolve against.
    Group strict = Group::deserialize(b.g().serialize(), productPolicy());
    // Alice's state under the policy with the store, so that she can propose. It is in the same
    // epoch as the strict copy, which keeps a stale epoch from being the cause of the refusal.
    Group open = Group::deserialize(a.g().serialize(), policy);
    const Bytes psk =
        open.propose(Proposal{PreSharedKey{externalPsk("psk-1", random)}}, a.sig(), random);
    const auto before = strict.serialize();
    EXPECT_THROW(strict.process(psk), ProtocolError);
    EXPECT_EQ(strict.serialize(), before);
}

TEST(PreSharedKeys, WelcomeWithAnExternalPskJoinsWhenTheStoreHasIt) {
    testsupport::SeededRandom random{59};
    auto store = std::make_shared<PskStore>();
    store->add(toBytes("psk-2"), Bytes(32, 0x22));
    const GroupPolicy policy = GroupPolicy::permissive(store);
    Device a = makeDevice("alice", random);
    Device b = makeDevice("bob", random);
    Device c = makeDevice("carol", random);
    a.group = Group::create(suite(), toBytes("group-q"), a.keyPackage, policy);
    CommitOutput out = a.g().commit({addOf(b.keyPackage.keyPackage)}, a.sig(), random);
    a.g().confirm();
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&b.keyPackage, 1);
    b.group = Group::join(*out.welcome, inputs, policy);
    // Bob proposes and alice caches, so her next commit brings the PSK into the epoch that carol
    // is welcomed to.
    ASSERT_TRUE(is<ProposalCached>(a.g().process(
        b.g().propose(Proposal{PreSharedKey{externalPsk("psk-2", random)}}, b.sig(), random))));
    out = a.g().commit({addOf(c.keyPackage.keyPackage)}, a.sig(), random);
    a.g().confirm();
    inputs.keyPackages = std::span<const KeyPackageBundle>(&c.keyPackage, 1);
    // This permissive policy has no store. The same Welcome and key package succeed just below, so
    // the missing PSK is what stops the join.
    EXPECT_THROW(Group::join(*out.welcome, inputs, GroupPolicy::permissive()), ProtocolError)
        << "joined without the PSK";
    Group joined = Group::join(*out.welcome, inputs, policy);
    EXPECT_TRUE(std::ranges::equal(joined.epochAuthenticator(), a.g().epochAuthenticator()));
}

} // namespace
