/*
 * Plays out group life between devices in one process, with encoded messages handed from one group
 * to the next by the tests. A committer stays in its old epoch until confirm, while a receiver
 * moves on as soon as it processes the commit, so tests confirm before they compare the two sides.
 * The helpers put groups through storage between steps, and refusals are checked by comparing
 * stored bytes before and after. Later tests cover policies, re-initialisation, large epoch
 * numbers and damaged or older stored state.
 */
#include "group_fixture.h"
#include "mls/framing/message_protection.h"
#include "mls/tree/ratchet_tree.h"

#include <algorithm>

namespace {

using namespace grouptest;

// A creates a group and adds B and C in one commit; everyone's state goes through storage after
// every step.
class ThreeMembers : public testing::Test {
protected:
    void SetUp() override {
        a = makeDevice("alice", random);
        b = makeDevice("bob", random);
        c = makeDevice("carol", random);
        a.group = Group::create(suite(), toBytes("group-1"), a.keyPackage, productPolicy());
        ASSERT_EQ(a.g().epoch(), 0u);
        ASSERT_EQ(a.g().members().size(), 1u);

        // The order of the Adds decides the leaves: alice is 0, bob becomes 1 and carol 2. Later
        // tests use these numbers directly, as in removeOf(2) for carol.
        const CommitOutput out = a.g().commit(
            {addOf(b.keyPackage.keyPackage), addOf(c.keyPackage.keyPackage)}, a.sig(), random);
        welcome = out.welcome.value();
        EXPECT_EQ(a.g().epoch(), 0u) << "epoch moved before confirm";
        // Stores the group between commit and confirm, so the pending commit has to survive
        // storage for the confirm below to reach epoch 1.
        roundTrip(a.g());
        EXPECT_EQ(a.g().confirm(), 1u);
        join(b, welcome);
        join(c, welcome);
        restoreAll();
    }

    // Joins under the product policy with the device's own key package, which the span borrows for
    // the length of the call.
    void join(Device& d, BytesView w) {
        JoinInputs inputs;
        inputs.keyPackages = std::span<const KeyPackageBundle>(&d.keyPackage, 1);
        d.group = Group::join(w, inputs, productPolicy());
    }

    void restoreAll() {
        for (Device* d : {&a, &b, &c}) {
            if (d->group)
                roundTrip(d->g());
        }
    }

    // Only produces the message; the test decides who receives it, and when. Storing afterwards
    // means that the next send continues from the restored sending state.
    Bytes send(Device& from, std::string_view text) {
        Bytes m = from.g().protectApplication(toBytes(text), from.sig(), random);
        roundTrip(from.g());
        return m;
    }

    // If process throws, the exception leaves here before the round trip, so tests of refusals use
    // expectRefusedUnchanged instead.
    ProcessResult receive(Device& d, BytesView m) {
        ProcessResult r = d.g().process(m);
        roundTrip(d.g());
        return r;
    }

    // The state must not change when a message is refused.
    void expectRefusedUnchanged(Device& d, BytesView m) {
        const auto before = stateOf(d.g());
        // Calls process directly, so that the comparison sees the very group that refused and not
        // a restored copy of it.
        EXPECT_ANY_THROW(d.g().process(m));
        EXPECT_EQ(stateOf(d.g()), before) << "a refused message changed " << d.name;
    }

    testsupport::SeededRandom random{7};
    Device a, b, c;
    Bytes welcome;
};

TEST_F(ThreeMembers, JoinersAgreeWithTheCreatorOnEpochMembersAndSecrets) {
    for (Device* d : {&b, &c}) {
        EXPECT_EQ(d->g().epoch(), 1u);
        EXPECT_EQ(d->g().members(), a.g().members());
        // Members could look the same while the secrets differ. The authenticator and the exporter
        // both come from the key schedule, so they show that the joiners derived the same epoch.
        EXPECT_TRUE(std::ranges::equal(d->g().epochAuthenticator(), a.g().epochAuthenticator()));
        EXPECT_TRUE(std::ranges::equal(d->g().exporter("call", toBytes("ctx"), 32).view(),
                                       a.g().exporter("call", toBytes("ctx"), 32).view()));
    }
    const auto members = a.g().members();
    ASSERT_EQ(members.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(members[i].leaf, LeafIndex(i)) << "members not in leaf order";
    EXPECT_EQ(b.g().ownLeaf(), LeafIndex(1));
    EXPECT_EQ(c.g().ownLeaf(), LeafIndex(2));
}

TEST_F(ThreeMembers, ApplicationMessagesCarrySenderAndExactPlaintext) {
    struct Case {
        Device* from;
        std::vector<Device*> to;
        std::string text;
    };
    // Two senders are tried so that the sender leaf and credential must come from the message and
    // cannot be fixed values.
    for (const Case& k : {Case{&a, {&b, &c}, "hello from a"}, Case{&b, {&a, &c}, "and from b"}}) {
        const Bytes m = send(*k.from, k.text);
        for (Device* d : k.to) {
            const ProcessResult r = receive(*d, m);
            ASSERT_TRUE(is<Application>(r)) << d->name;
            const auto& app = std::get<Application>(r);
            EXPECT_EQ(app.sender, k.from->g().ownLeaf());
            EXPECT_EQ(app.data, toBytes(k.text));
            EXPECT_EQ(app.credential, Credential{BasicCredential{toBytes(k.from->name)}});
        }
        const auto before = stateOf(k.from->g());
        // A sender may get its own message back from the delivery service. It is reported as an
        // echo rather than an error, and uses up nothing.
        EXPECT_TRUE(is<OwnEcho>(k.from->g().process(m)));
        EXPECT_EQ(stateOf(k.from->g()), before) << "own echo changed the state";
    }
}

TEST_F(ThreeMembers, LateMessagesOpenWithinToleranceAndReplaysAreRefused) {
    std::vector<Bytes> sent;
    // Seven messages, which are generations 0 to 6 of alice's sending ratchet.
    for (int i = 0; i <= 6; ++i)
        sent.push_back(send(a, "m" + std::to_string(i)));
    // Opening generation 6 first makes carol step over 0 to 5 and keep keys for late arrivals. The
    // five nearest, 5 down to 1, still open.
    EXPECT_TRUE(is<Application>(receive(c, sent[6])));
    for (int i = 5; i >= 1; --i)
        EXPECT_TRUE(is<Application>(receive(c, sent[i]))) << "generation " << i;
    // Generation 0 is six behind the newest and past the tolerance, so its key is gone.
    expectRefusedUnchanged(c, sent[0]);
    // This one is within reach but was opened already, and a key serves only once.
    expectRefusedUnchanged(c, sent[6]);
}

TEST_F(ThreeMembers, ForwardDistanceIsBoundedAtOneThousand) {
    std::vector<Bytes> sent;
    // Generations 0 to 1001. This skips the send helper, so alice is stored once after the loop
    // and not after each message.
    for (int i = 0; i < 1002; ++i)
        sent.push_back(a.g().protectApplication(toBytes("x"), a.sig(), random));
    roundTrip(a.g());
    // Bob has opened nothing and expects generation 0, so 1001 is one step too far and 1000 is
    // just allowed. The refused message has to come first: once 1000 is open, 1001 would be the
    // very next generation.
    expectRefusedUnchanged(b, sent[1001]);
    EXPECT_TRUE(is<Application>(receive(b, sent[1000])));
}

TEST_F(ThreeMembers, RemovalMovesOthersOnAndEndsTheRemovedMember) {
    // Protected in epoch 1 and kept back, to be delivered after the removal.
    const Bytes oldApp = send(a, "before the removal");
    const CommitOutput out = a.g().commit({removeOf(2)}, a.sig(), random);
    EXPECT_FALSE(out.welcome);
    // Getting her own commit back does not merge it. Only confirm does, so the pending commit is
    // still there afterwards.
    const ProcessResult echo = a.g().process(out.commit);
    EXPECT_TRUE(is<OwnEcho>(echo));
    EXPECT_TRUE(a.g().hasPendingCommit());
    roundTrip(a.g());
    EXPECT_TRUE(a.g().hasPendingCommit()) << "pending commit lost in storage";
    EXPECT_EQ(a.g().confirm(), 2u);

    const ProcessResult rb = receive(b, out.commit);
    ASSERT_TRUE(is<CommitMerged>(rb));
    EXPECT_EQ(std::get<CommitMerged>(rb).epoch, 2u);
    // Carol cannot follow into epoch 2. She learns of her removal as a result and not as an error,
    // and the removed state can still be stored.
    EXPECT_TRUE(is<Removed>(receive(c, out.commit)));
    EXPECT_TRUE(c.g().removed());
    EXPECT_THROW(c.g().exporter("call", {}, 32), ProtocolError) << "a removed member keeps a key";
    EXPECT_THROW(c.g().protectApplication(toBytes("x"), c.sig(), random), ProtocolError);

    EXPECT_EQ(b.g().members(), a.g().members());
    EXPECT_EQ(b.g().members().size(), 2u);
    EXPECT_TRUE(std::ranges::equal(b.g().epochAuthenticator(), a.g().epochAuthenticator()));

    // Bob never saw this message, so it is no replay. It is refused because he has left epoch 1.
    expectRefusedUnchanged(b, oldApp);
    // The same bytes were an own echo while the commit was pending. After confirm they belong to a
    // past epoch and are refused.
    expectRefusedUnchanged(a, out.commit);
}

TEST_F(ThreeMembers, OnlyOneCommitPendsAndDiscardKeepsTheEpoch) {
    // With nothing pending, confirm returns the current epoch and discard does nothing, so calling
    // either one again does not move the group.
    EXPECT_EQ(a.g().confirm(), 1u) << "confirm with nothing pending";
    a.g().discard();
    EXPECT_EQ(a.g().epoch(), 1u);

    Device d = makeDevice("dave", random);
    a.g().commit({addOf(d.keyPackage.keyPackage)}, a.sig(), random);
    EXPECT_THROW(a.g().commit({removeOf(1)}, a.sig(), random), ProtocolError);
    // The refused second commit must leave the first one in place, and discard has to work on a
    // pending commit that was restored from storage.
    roundTrip(a.g());
    a.g().discard();
    EXPECT_FALSE(a.g().hasPendingCommit());
    EXPECT_EQ(a.g().epoch(), 1u);

    // The discarded commit used up neither dave's key package nor the epoch, so the same Add goes
    // through from epoch 1 to 2.
    const CommitOutput out = a.g().commit({addOf(d.keyPackage.keyPackage)}, a.sig(), random);
    EXPECT_EQ(a.g().confirm(), 2u);
    EXPECT_TRUE(is<CommitMerged>(receive(b, out.commit)));
    join(d, *out.welcome);
    EXPECT_EQ(d.g().members(), a.g().members());
}

TEST_F(ThreeMembers, ReceivedProposalBlocksSendingUntilCommittedByReference) {
    Device d = makeDevice("dave", random);
    const Bytes proposal = b.g().propose(addOf(d.keyPackage.keyPackage), b.sig(), random);
    roundTrip(b.g());
    const ProcessResult cached = receive(a, proposal);
    ASSERT_TRUE(is<ProposalCached>(cached));
    ASSERT_TRUE(is<ProposalCached>(receive(c, proposal)));
    // While a proposal is waiting, alice may not send application data; a commit has to settle it
    // first.
    EXPECT_THROW(a.g().protectApplication(toBytes("blocked"), a.sig(), random), ProtocolError);

    // The list is empty, so the Add can only come from the cached proposal. A Welcome in the
    // output proves that it was covered.
    const CommitOutput out = a.g().commit({}, a.sig(), random);
    ASSERT_TRUE(out.welcome) << "the cached Add was not covered";
    const MLSMessage m = codec::decodeAll<MLSMessage>(out.commit);
    ASSERT_EQ(m.wireFormat(), WireFormat::PrivateMessage);
    EXPECT_EQ(a.g().confirm(), 2u);
    EXPECT_TRUE(is<CommitMerged>(receive(b, out.commit)));
    EXPECT_TRUE(is<CommitMerged>(receive(c, out.commit)));
    join(d, *out.welcome);
    EXPECT_EQ(d.g().members().size(), 4u);

    // The commit cleared the cached proposal, so sending works again, and dave can read it as a
    // member of the new epoch.
    const Bytes app = send(a, "unblocked");
    EXPECT_TRUE(is<Application>(receive(d, app)));
}

TEST_F(ThreeMembers, CommitFromAnotherMemberDropsOurPendingCommit) {
    // Alice and bob both commit in epoch 1. Hers is still pending when his arrives, and the one
    // that was processed wins.
    a.g().commit({removeOf(2)}, a.sig(), random);
    const CommitOutput fromB = b.g().commit({removeOf(2)}, b.sig(), random);
    EXPECT_EQ(b.g().confirm(), 2u);
    const ProcessResult r = receive(a, fromB.commit);
    ASSERT_TRUE(is<CommitMerged>(r));
    EXPECT_FALSE(a.g().hasPendingCommit());
    // Nothing is pending any more, so this reports epoch 2. A leftover commit would have moved her
    // to 3.
    EXPECT_EQ(a.g().confirm(), 2u);
    EXPECT_TRUE(std::ranges::equal(a.g().epochAuthenticator(), b.g().epochAuthenticator()));
}

// A new-member proposal signed by a device outside the group.
Bytes newMemberProposal(const Group& g, const Device& joiner) {
    FramedContent fc;
    fc.groupId = g.context().groupId;
    fc.epoch = g.epoch();
    fc.sender = Sender{NewMemberProposalSender{}};
    fc.body.content = addOf(joiner.keyPackage.keyPackage);
    // The joiner has no leaf yet, so the message is signed with the key that its own key package
    // names, which is where a receiver can find it.
    const AuthenticatedContent ac = signContent(suite(), WireFormat::PublicMessage, fc, g.context(),
                                                joiner.signature.privateKey);
    return codec::encodeToBytes(
        MLSMessage{kMls10, protectPublicMessage(suite(), ac, g.context(), {})});
}

TEST_F(ThreeMembers, ProductRefusesWhatOnlyThePermissivePolicyAccepts) {
    const GroupPolicy permissive = GroupPolicy::permissive();
    // Copies of alice and bob in the same epoch with other rules, so each message below meets both
    // policies from equal state.
    Group openA = Group::deserialize(a.g().serialize(), permissive);
    Group openB = Group::deserialize(b.g().serialize(), permissive);

    // A member's PublicMessage.
    Device d = makeDevice("dave", random);
    const Bytes publicProposal = openB.propose(addOf(d.keyPackage.keyPackage), b.sig(), random,
                                               {HandshakeFormat::PublicMessage});
    // Alice throws on a member's public message, while the new member's proposal further down
    // gives her a result to report. Both leave her state alone.
    expectRefusedUnchanged(a, publicProposal);
    EXPECT_TRUE(is<ProposalCached>(openA.process(publicProposal)));
    const auto cachedOnce = openA.serialize();
    // A repeat gives the same answer as the first time, but the stored bytes show that it is kept
    // once.
    EXPECT_TRUE(is<ProposalCached>(openA.process(publicProposal)));
    EXPECT_EQ(openA.serialize(), cachedOnce) << "a replayed proposal was cached twice";

    // A new member's proposal.
    Device e = makeDevice("erin", random);
    const Bytes external = newMemberProposal(a.g(), e);
    const auto before = stateOf(a.g());
    EXPECT_TRUE(is<ExternalJoinRefused>(a.g().process(external)));
    EXPECT_EQ(stateOf(a.g()), before);
    EXPECT_TRUE(is<ProposalCached>(openA.process(external)));
}

TEST_F(ThreeMembers, WelcomeWithoutTreeJoinsOnlyPermissivelyWithATreeGiven) {
    Group openA = Group::deserialize(a.g().serialize(), GroupPolicy::permissive());
    Device d = makeDevice("dave", random);
    CommitOptions noTree;
    noTree.includeRatchetTree = false;
    const CommitOutput out =
        openA.commit({addOf(d.keyPackage.keyPackage)}, a.sig(), random, noTree);
    // Must come before ratchetTree() is read below, since the tree handed to dave has to be that
    // of the epoch he is welcomed to.
    openA.confirm();

    JoinInputs bare;
    bare.keyPackages = std::span<const KeyPackageBundle>(&d.keyPackage, 1);
    // Without a tree in the Welcome or beside it, neither policy can join.
    EXPECT_THROW(Group::join(*out.welcome, bare, productPolicy()), ProtocolError);
    EXPECT_THROW(Group::join(*out.welcome, bare, GroupPolicy::permissive()), ProtocolError);

    JoinInputs withTree = bare;
    withTree.outOfBandTree = openA.ratchetTree();
    // The product policy takes the tree only from the Welcome, so a correct one given separately
    // does not help. The permissive join below uses the same inputs.
    EXPECT_THROW(Group::join(*out.welcome, withTree, productPolicy()), ProtocolError);
    Group joined = Group::join(*out.welcome, withTree, GroupPolicy::permissive());
    EXPECT_EQ(joined.members(), openA.members());
}

TEST_F(ThreeMembers, ExpiredLeavesInReceivedTreesAreAccepted) {
    // Someone without a lifetime check adds a device whose key package has run out.
    Group openA = Group::deserialize(a.g().serialize(), GroupPolicy::permissive());
    Device old = makeDevice("old", random);
    // Valid from two years before the fixed clock until one year before it, so it is long expired
    // at kNow.
    old.keyPackage = freshKeyPackage(old, random, Lifetime{kNow - 2 * kYear, kNow - kYear});
    const auto before = stateOf(a.g());
    // Alice's own commit checks the lifetime of what she adds. The failure must come without side
    // effects, leaving neither a pending commit nor a changed state.
    EXPECT_THROW(a.g().commit({addOf(old.keyPackage.keyPackage)}, a.sig(), random), ProtocolError);
    EXPECT_FALSE(a.g().hasPendingCommit()) << "a failed build left a pending commit";
    EXPECT_EQ(stateOf(a.g()), before) << "a failed build changed the state";

    const CommitOutput out = openA.commit({addOf(old.keyPackage.keyPackage)}, a.sig(), random);
    // Bob runs the product policy and still merges. Refusing an expired leaf that others have
    // accepted would split him from the group.
    EXPECT_TRUE(is<CommitMerged>(receive(b, out.commit)));
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&old.keyPackage, 1);
    // Joining is just as lenient: the tree holds an expired leaf, here even the joiner's own.
    Group joined = Group::join(*out.welcome, inputs, productPolicy());
    EXPECT_EQ(joined.members().size(), 4u);
}

} // namespace

namespace {

TEST_F(ThreeMembers, CommittedReInitFreezesTheGroupForEveryone) {
    const Proposal reinit{ReInit{toBytes("group-2"), kMls10, suite().id(), {}}};
    const Bytes proposal = b.g().propose(reinit, b.sig(), random);
    ASSERT_TRUE(is<ProposalCached>(receive(a, proposal)));
    // Covers the cached ReInit by reference; bob proposed it and alice received it.
    const CommitOutput out = a.g().commit({}, a.sig(), random);
    a.g().confirm();
    EXPECT_TRUE(is<CommitMerged>(receive(b, out.commit)));
    for (Device* d : {&a, &b}) {
        EXPECT_TRUE(d->g().frozenByReInit()) << d->name;
        // The members have moved to the epoch of the commit, but it is the last one: neither
        // messages nor further commits are allowed in it.
        EXPECT_THROW(d->g().protectApplication(toBytes("x"), d->sig(), random), ProtocolError);
        EXPECT_THROW(d->g().commit({}, d->sig(), random), ProtocolError);
    }
}

} // namespace

namespace {

TEST(GroupEpochs, EpochsBeyondThirtyOneBitsCommitAndStore) {
    testsupport::SeededRandom random{5};
    Device a = makeDevice("alice", random);
    Device b = makeDevice("bob", random);
    a.group = Group::create(suite(), toBytes("big-epoch"), a.keyPackage, productPolicy());
    // 2^31 is 2147483648, the first value that a signed 32-bit integer cannot hold. It is set
    // while alice is alone, so no other member is left behind in an old epoch.
    a.g().setEpochForTesting(uint64_t{1} << 31);
    const CommitOutput out = a.g().commit({addOf(b.keyPackage.keyPackage)}, a.sig(), random);
    // The commit carries 2147483648 and confirm gives 2147483649. A narrowed or sign-extended
    // epoch would show here, in the round trip or in bob's join.
    EXPECT_EQ(a.g().confirm(), (uint64_t{1} << 31) + 1);
    roundTrip(a.g());
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&b.keyPackage, 1);
    b.group = Group::join(*out.welcome, inputs, productPolicy());
    EXPECT_EQ(b.g().epoch(), (uint64_t{1} << 31) + 1);
    const Bytes m = a.g().protectApplication(toBytes("hi"), a.sig(), random);
    EXPECT_TRUE(is<Application>(b.g().process(m)));
}

} // namespace

namespace {

// Stored bytes that were cut or come from a newer format are refused, never half-read.
TEST_F(ThreeMembers, DamagedStoredStateIsRefused) {
    const Group::Serialized good = a.g().serialize();
    // Walks over the three stored parts through pointers to members, damaging one at a time while
    // the other two stay good.
    for (Bytes Group::Serialized::*part :
         {&Group::Serialized::slow, &Group::Serialized::fast, &Group::Serialized::pending}) {
        const Bytes& bytes = good.*part;
        for (size_t cut : {size_t{0}, size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
            // A cut has to shorten the part. For a part of one byte, a cut at 1 would leave it
            // whole, and the load would rightly succeed.
            if (cut >= bytes.size())
                continue;
            Group::Serialized damaged = good;
            (damaged.*part).resize(cut);
            EXPECT_ANY_THROW(Group::deserialize(damaged, productPolicy())) << cut;
        }
        // The first byte of each part is its format version, and one higher than the current one
        // is refused before anything else is read from it.
        Group::Serialized newer = good;
        (newer.*part)[0] = static_cast<uint8_t>((newer.*part)[0] + 1);
        EXPECT_THROW(Group::deserialize(newer, productPolicy()), DecodeError);
        // One byte too many is refused as well, so a part must be used up exactly.
        Group::Serialized longer = good;
        (longer.*part).push_back(0);
        EXPECT_THROW(Group::deserialize(longer, productPolicy()), DecodeError);
    }
}

} // namespace

namespace {

// The stored epoch keeps the tree's node hashes; a state stored without them (the older format)
// and one whose kept hashes do not check out both load to the very same state, hashes rebuilt.
TEST_F(ThreeMembers, StoredTreeHashesOlderFormatAndBadHashesLoadAlike) {
    const Group::Serialized good = a.g().serialize();
    const Group::Serialized older = a.g().serializeWithoutTreeHashesForTesting();
    // The older format has no hashes and must be shorter. If both had the same size, the
    // comparisons below would prove nothing.
    EXPECT_LT(older.slow.size(), good.slow.size());
    EXPECT_EQ(a.g().serializeFast(), good.fast);
    // Loading the older form and storing it again gives the current form byte for byte, so the
    // hashes were worked out anew from the tree.
    EXPECT_EQ(Group::deserialize(older, productPolicy()).serialize(), good);
    EXPECT_EQ(Group::deserialize(good, productPolicy()).serialize(), good);

    // Works out the hashes from the public tree alone, then looks for those bytes in the stored
    // part, so the test need not know the layout around them.
    const Bytes kept = tree::Tree::fromWire(a.g().ratchetTree()).nodeHashes(suite());
    const auto at = std::search(good.slow.begin(), good.slow.end(), kept.begin(), kept.end());
    // Stops the test here, since the offsets below mean nothing if the hashes were not found.
    ASSERT_NE(at, good.slow.end());
    const size_t start = static_cast<size_t>(at - good.slow.begin());
    for (size_t offset : {size_t{0}, kept.size() / 2, kept.size() - 1}) {
        Group::Serialized damaged = good;
        // Flips one bit in the first, middle and last byte of the hashes in turn. Unlike a cut
        // part, this does not fail the load: the kept hashes can be derived again, so wrong ones
        // are dropped and rebuilt.
        damaged.slow[start + offset] ^= 0x01;
        EXPECT_EQ(Group::deserialize(damaged, productPolicy()).serialize(), good) << offset;
    }

    // Members loaded from either format go on together.
    Group fromOlder =
        Group::deserialize(b.g().serializeWithoutTreeHashesForTesting(), productPolicy());
    const CommitOutput out = a.g().commit({removeOf(2)}, a.sig(), random);
    a.g().confirm();
    // Bob, loaded without stored hashes, has to check alice's commit against his rebuilt tree. A
    // wrong hash would give him another group context and so another epoch.
    EXPECT_TRUE(is<CommitMerged>(fromOlder.process(out.commit)));
    EXPECT_TRUE(std::ranges::equal(fromOlder.epochAuthenticator(), a.g().epochAuthenticator()));
}

} // namespace
