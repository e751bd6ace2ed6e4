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

#include <ctime>
#include <gtest/gtest.h>

#ifndef QM_GROUP_STORAGE
#define QM_GROUP_STORAGE 0
#endif

namespace {

using namespace qmabi;

const mls::CipherSuite& suite() {
    static const mls::CipherSuite s = *mls::CipherSuite::find(1);
    return s;
}

// A key package of a device that exists only in this test.
struct Outsider {
    mls::crypto::KeyPair signer;
    mls::KeyPackageBundle bundle;

    explicit Outsider(const Bytes& identity) {
        signer = suite().generateSignatureKeyPair(mls::systemRandom());
        mls::KeyPackageOptions options;
        options.credential.content = mls::BasicCredential{identity};
        options.signatureKey = signer.publicKey;
        const auto now = static_cast<uint64_t>(std::time(nullptr));
        options.lifetime = {now - 60, now + 3600};
        bundle = mls::makeKeyPackage(suite(), options, signer.privateKey, mls::systemRandom());
    }
    Bytes keyPackage() const { return mls::codec::encodeToBytes(bundle.keyPackage); }
};

class EngineBuilt : public GroupAbiTest {};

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
    EXPECT_EQ(members(a, "g").size(), 1u);
    EXPECT_EQ(epoch(a, "g"), 0);
}

TEST_F(EngineBuilt, MemberWithANonUtf8IdentityListsAsReplacementTextAndCanBeRemoved) {
    const uint64_t a = create("a1:d1");
    createGroup(a, "g");
    const Outsider odd(Bytes{'b', 0xFF, ':', 0xC0, 0x80});
    add(a, "g", {odd.keyPackage()});
    confirm(a, "g");
    const std::string lossy = "b\xEF\xBF\xBD:\xEF\xBF\xBD\xEF\xBF\xBD";
    const std::vector<Member> listed = members(a, "g");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].identity, lossy);
    remove(a, "g", {lossy});
    EXPECT_EQ(confirm(a, "g"), 2);
    EXPECT_EQ(members(a, "g").size(), 1u);
}

TEST_F(EngineBuilt, WelcomeWithANonUtf8GroupIdJoinsUnderItsLossyTextAndSurvivesRestore) {
    const uint64_t b = create("b1:d1");
    const Outsider creator(bytesOf("a1:d1"));
    mls::group::Group g = mls::group::Group::create(suite(), Bytes{'g', 0xFF}, creator.bundle,
                                                    mls::GroupPolicy::product(std::nullopt));
    const Bytes kp = keyPackage(b);
    const mls::group::CommitOutput out =
        g.commit({mls::Proposal{mls::Add{mls::codec::decodeAll<mls::KeyPackage>(kp)}}},
                 creator.signer.privateKey, mls::systemRandom());
    g.confirm();
    const std::string id = "g\xEF\xBF\xBD";
    EXPECT_EQ(join(b, *out.welcome), id);
    EXPECT_EQ(groupIds(b), std::vector<std::string>{id});
    EXPECT_EQ(epoch(b, id), 1);
    if (!QM_GROUP_STORAGE)
        GTEST_SKIP() << "this engine build stores no groups";
    const Bytes key = counting(32, 0x55);
    const Bytes first = exportState(b, key);
    const uint64_t again = restore(first, key);
    EXPECT_EQ(plaintextOf(exportState(again, key), key), plaintextOf(first, key));
    EXPECT_EQ(groupIds(again), std::vector<std::string>{id});
    const Bytes msg =
        g.protectApplication(bytesOf("m"), creator.signer.privateKey, mls::systemRandom());
    EXPECT_EQ(process(again, id, msg).plaintext, bytesOf("m"));
}

} // namespace
