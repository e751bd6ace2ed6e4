// Messages and members the library never makes itself, built here with the engine and fed
// through the boundary: external joins, identities and group ids that are not UTF-8.

#include "abi_groups_fixture.h"
#include "mls/codec/tls_codec.h"
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/framing/message_protection.h"
#include "mls/group/group.h"
#include "mls/keypackage/key_package.h"
#include "mls/messages/framing.h"
#include "support/default_suite.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

using namespace qmabi;

using testsupport::suite;

// A key package of a device that exists only in this test.
struct Outsider {
    mls::crypto::KeyPair signer;
    mls::KeyPackageBundle bundle;

    // The key pair comes first because the package carries its public half and is signed with its
    // private half. Both are kept, since tests go on to sign proposals, commits and messages as
    // this device.
    explicit Outsider(const Bytes& identity) {
        signer = suite().generateSignatureKeyPair(mls::systemRandom());
        mls::KeyPackageOptions options;
        options.credential.content = mls::BasicCredential{identity};
        options.signatureKey = signer.publicKey;
        const auto now = static_cast<uint64_t>(std::time(nullptr));
        // The lifetime opens a minute in the past, so a check made in the same second, or by a
        // clock slightly behind, still falls inside it.
        options.lifetime = {now - 60, now + 3600};
        bundle = mls::makeKeyPackage(suite(), options, signer.privateKey, mls::systemRandom());
    }
    Bytes keyPackage() const { return mls::codec::encodeToBytes(bundle.keyPackage); }
};

class EngineBuilt : public GroupAbiTest {};

// The proposal names the right group, the current epoch 0 and a properly signed key package, so
// the refusal is about the kind of sender and not about a mismatch or damage.
TEST_F(EngineBuilt, ExternalJoinProposalIsRefusedAsNotUsed) {
    const uint64_t a = create("a1:d1");
    createGroup(a, "g");
    const Outsider joiner(bytesOf("x1:d1"));
    mls::FramedContent fc;
    fc.groupId = bytesOf("g");
    fc.epoch = 0;
    fc.sender.content = mls::NewMemberProposalSender{};
    fc.body.content = mls::Proposal{mls::Add{joiner.bundle.keyPackage}};
    // A new member's proposal does not sign the group context.
    const mls::AuthenticatedContent ac = mls::signContent(
        suite(), mls::WireFormat::PublicMessage, fc, mls::GroupContext{}, joiner.signer.privateKey);
    mls::MLSMessage m;
    m.content = mls::protectPublicMessage(suite(), ac, mls::GroupContext{}, {});
    EXPECT_EQ(processRaw(a, "g", mls::codec::encodeToBytes(m)),
              failureReply(rejected, "rejected: external joins are not used"));
    // One member and epoch 0 are the state from before the call: the refused proposal left no
    // trace in the group.
    EXPECT_EQ(members(a, "g").size(), 1u);
    EXPECT_EQ(epoch(a, "g"), 0);
}

TEST_F(EngineBuilt, MemberWithANonUtf8IdentityListsAsReplacementTextAndCanBeRemoved) {
    const uint64_t a = create("a1:d1");
    createGroup(a, "g");
    // Three of these bytes cannot be decoded as UTF-8: 0xFF, then 0xC0 and 0x80, an overlong form
    // in which each byte counts as its own error. Each becomes U+FFFD, written EF BF BD, so the
    // five raw bytes turn into eleven: b, one replacement, a colon, two replacements.
    const Outsider odd(Bytes{'b', 0xFF, ':', 0xC0, 0x80});
    add(a, "g", {odd.keyPackage()});
    confirm(a, "g");
    const std::string lossy = "b\xEF\xBF\xBD:\xEF\xBF\xBD\xEF\xBF\xBD";
    const std::vector<Member> listed = members(a, "g");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].identity, lossy);
    // Removal goes by the same lossy text that the member list shows, because a caller of the
    // boundary never sees the raw bytes. The add led to epoch 1 and this removal leads to 2.
    remove(a, "g", {lossy});
    EXPECT_EQ(confirm(a, "g"), 2);
    EXPECT_EQ(members(a, "g").size(), 1u);
}

TEST_F(EngineBuilt, WelcomeWithANonUtf8GroupIdJoinsUnderItsLossyTextAndSurvivesRestore) {
    const uint64_t b = create("b1:d1");
    const Outsider creator(bytesOf("a1:d1"));
    // The creator's side runs directly on the engine, which takes the group id as raw bytes and so
    // can hold the lone 0xFF.
    mls::group::Group g = mls::group::Group::create(suite(), Bytes{'g', 0xFF}, creator.bundle,
                                                    mls::GroupPolicy::product(std::nullopt));
    const Bytes kp = keyPackage(b);
    const mls::group::CommitOutput out =
        g.commit({mls::Proposal{mls::Add{mls::codec::decodeAll<mls::KeyPackage>(kp)}}},
                 creator.signer.privateKey, mls::systemRandom());
    // Moves the creator to epoch 1, the epoch the Welcome leads into. Without it the message
    // protected further down would belong to epoch 0, which the joined device never had.
    g.confirm();
    const std::string id = "g\xEF\xBF\xBD";
    EXPECT_EQ(join(b, *out.welcome), id);
    EXPECT_EQ(groupIds(b), std::vector<std::string>{id});
    EXPECT_EQ(epoch(b, id), 1);
    const Bytes key = counting(32, 0x55);
    const Bytes first = exportState(b, key);
    const uint64_t again = restore(first, key);
    // Both blobs are opened before they are compared, because sealing draws random bytes and two
    // seals of one state need not match.
    EXPECT_EQ(plaintextOf(exportState(again, key), key), plaintextOf(first, key));
    EXPECT_EQ(groupIds(again), std::vector<std::string>{id});
    // The message carries the raw id g FF while the call names the lossy text, so opening it shows
    // that the restored device still ties the two together and kept the secrets of epoch 1.
    const Bytes msg =
        g.protectApplication(bytesOf("m"), creator.signer.privateKey, mls::systemRandom());
    EXPECT_EQ(process(again, id, msg).plaintext, bytesOf("m"));
}

} // namespace

namespace {

class KeyPackagesAbi : public GroupAbiTest {};

TEST_F(KeyPackagesAbi, DecodeAsBareKeyPackagesOfTheDevice) {
    const uint64_t d = create("a1:d1");
    // Asking for no packages is a valid request: the reply is a value holding a list of length 0,
    // not a failure.
    EXPECT_EQ(call(kKeyPackages, device(d).u32(0)), valueReply(Msg().i32(0)));
    auto in = valueOf(call(kKeyPackages, device(d).u32(3)));
    std::vector<Bytes> packages = in.bytesList();
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_NE(packages[0], packages[1]);
    EXPECT_NE(packages[1], packages[2]);
    EXPECT_NE(packages[0], packages[2]);
    const Bytes firstResort = lastResort(d);
    const Bytes secondResort = lastResort(d);
    EXPECT_NE(firstResort, secondResort);
    // The two last-resort packages go behind the three regular ones, at indexes 3 and 4. The
    // last-resort check in the loop relies on this order.
    packages.push_back(firstResort);
    packages.push_back(secondResort);
    // One signature key is expected in all five packages: they differ from each other, but belong
    // to the same device.
    const Bytes signer = signatureKey(d);
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const auto kp = mls::codec::decodeAll<mls::KeyPackage>(packages[i]);
        const auto& leaf = kp.tbs.leafNode.content;
        EXPECT_EQ(kp.tbs.cipherSuite, 0x0001);
        EXPECT_EQ(std::get<mls::BasicCredential>(leaf.credential.content).identity,
                  bytesOf("a1:d1"));
        EXPECT_EQ(leaf.signatureKey, signer);
        EXPECT_EQ(leaf.capabilities.extensions, std::vector<uint16_t>{0x000A});
        EXPECT_EQ(mls::isLastResort(kp), i >= 3) << "package " << i;
        EXPECT_NO_THROW(mls::validateKeyPackage(suite(), kp, {})) << "package " << i;
    }
}

} // namespace

namespace {

class ProposalsAbi : public GroupAbiTest {};

// The creator is an engine group because a bare proposal, one sent without a commit, is made here
// with the engine's propose. The device under test joins at epoch 1, stores the proposal, refuses
// to send, and is free again once a commit has covered it.
TEST_F(ProposalsAbi, MemberProposalIsKeptAndBlocksSendingUntilACommitCoversIt) {
    const uint64_t b = create("b1:d1");
    const Outsider creator(bytesOf("a1:d1"));
    mls::group::Group g = mls::group::Group::create(suite(), bytesOf("g"), creator.bundle,
                                                    mls::GroupPolicy::product(std::nullopt));
    const auto welcome =
        g.commit({mls::Proposal{mls::Add{mls::codec::decodeAll<mls::KeyPackage>(keyPackage(b))}}},
                 creator.signer.privateKey, mls::systemRandom())
            .welcome;
    g.confirm();
    ASSERT_EQ(join(b, *welcome), "g");

    const Outsider newcomer(bytesOf("c1:d1"));
    const Bytes proposalMessage = g.propose(mls::Proposal{mls::Add{newcomer.bundle.keyPackage}},
                                            creator.signer.privateKey, mls::systemRandom());
    const Received r = process(b, "g", proposalMessage);
    EXPECT_EQ(r.kind, proposal);
    // A stored proposal reports nothing but its kind. The epoch stays at 1, because only a commit
    // moves it.
    EXPECT_FALSE(r.sender || r.plaintext || r.epoch);
    EXPECT_EQ(epoch(b, "g"), 1);
    int32_t kind = -1;
    // Sent with call and read by hand, since the encrypt helper treats a failure reply as a test
    // failure.
    const Bytes refused = call(kEncrypt, device(b).text("g").bytes({1}));
    ASSERT_FALSE(refused.empty());
    ReplyReader in(refused);
    EXPECT_EQ(in.u8(), 1);
    kind = in.i32();
    EXPECT_EQ(kind, rejected) << "sending waits for the proposal to be committed";

    // The list of new proposals is empty, so the commit covers just the one sent earlier. The
    // device has to find that proposal in its own store, and its member count then goes from 2 to
    // 3.
    const mls::group::CommitOutput covering =
        g.commit({}, creator.signer.privateKey, mls::systemRandom());
    g.confirm();
    const Received merged = process(b, "g", covering.commit);
    EXPECT_EQ(merged.kind, commitKind);
    EXPECT_EQ(merged.epoch, 2);
    EXPECT_EQ(members(b, "g").size(), 3u) << "the commit took the proposal by reference";
    // The same operation that was refused above succeeds now that no proposal is waiting.
    const Bytes sent = encrypt(b, "g", bytesOf("now"));
    EXPECT_NE(sent.size(), 0u);
}

} // namespace
