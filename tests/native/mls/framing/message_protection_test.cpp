/*
 * Tests how signed group content is wrapped as private or public messages and unwrapped again.
 * Content from the fixture is signed, protected, possibly altered, and then unprotected with
 * matching secrets. A round trip must return the signed content unchanged, and each alteration
 * must raise the expected kind of exception. CryptoError stands for a failed decryption, tag or
 * signature, ProtocolError for content that breaks a rule or does not fit the group's state, and
 * InternalError for wrong use by the local caller. Private messages consume keys from a
 * SecretTree, so sender and receiver each need their own.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/framing/message_protection.h"
#include "mls/schedule/secret_tree.h"

#include <functional>
#include <gtest/gtest.h>

using namespace mls;

namespace {

constexpr RatchetWindow kWindow{5, 1000};

// Describes one group in one epoch as both sides see it. The secrets and the context are fixed
// while the signing key is fresh for each test, so expectations can rest on sizes and equality but
// not on exact bytes.
class MessageProtection : public ::testing::Test {
protected:
    MessageProtection()
        : suite(kSuiteX25519Aes128GcmSha256Ed25519)
        , signer(suite.generateSignatureKeyPair(systemRandom())) {
        context.cipherSuite = suite.id();
        context.groupId = toBytes("group");
        context.epoch = 7;
        context.treeHash = Bytes(32, 0x01);
        context.confirmedTranscriptHash = Bytes(32, 0x02);
    }

    // Returns a tree in which no key has been used yet. Trees from separate calls derive the same
    // keys, which lets one act as the sender and another as the receiver. Four leaves are enough
    // to hold the sending leaf 2.
    SecretTree tree() const {
        return SecretTree(suite, Secret(encryptionSecret), LeafCount(4), kWindow);
    }

    // Captures a copy of the key and gives it out for whichever sender is asked about. Sender
    // rules are therefore never enforced here, and a refusal based on the sender type has to come
    // from the code under test.
    SignatureKeyLookup lookup() const {
        return [pub = signer.publicKey](const Sender&) { return std::optional<Bytes>(pub); };
    }

    // Builds content from the member at leaf 2. The group id and epoch are taken from the context,
    // so the checks against it pass until a test changes one side.
    FramedContent content(ContentBody body) const {
        FramedContent c;
        c.groupId = context.groupId;
        c.epoch = context.epoch;
        c.sender.content = MemberSender{LeafIndex(2)};
        c.authenticatedData = toBytes("aad");
        c.body = std::move(body);
        return c;
    }

    static ContentBody application() { return ContentBody{ApplicationData{toBytes("hello")}}; }
    static ContentBody removeProposal() {
        Proposal p;
        p.content = Remove{LeafIndex(1)};
        return ContentBody{p};
    }

    // Signs over the wire format and the group context as well as the content, so the result fits
    // one kind of message in one state of the group.
    AuthenticatedContent signedContent(WireFormat wf, ContentBody body) const {
        return signContent(suite, wf, content(std::move(body)), context, signer.privateKey);
    }

    // Must stay declared before signer: members are initialised in declaration order, and the
    // constructor uses suite to generate the signing key.
    CipherSuite suite;
    crypto::KeyPair signer;
    GroupContext context;
    // Each secret has its own fill byte, so using one in place of another leads to different keys
    // and fails.
    Bytes encryptionSecret = Bytes(32, 0x33);
    Bytes senderDataSecret = Bytes(32, 0x44);
    Bytes membershipKey = Bytes(32, 0x55);
};

enum class Expect { Crypto, Protocol };

// Runs the call once and checks for the exception type given. The type is a compile-time argument
// of EXPECT_THROW, hence the branch.
void expectRefused(const std::function<void()>& f, Expect e, const char* what) {
    if (e == Expect::Crypto)
        EXPECT_THROW(f(), CryptoError) << what;
    else
        EXPECT_THROW(f(), ProtocolError) << what;
}

TEST_F(MessageProtection, PrivateMessageRoundTripsWithPadding) {
    // No padding gives 6 + 66 + 0 + 16 = 88 bytes of ciphertext, and padding of 100 gives 188.
    for (size_t padding : {size_t{0}, size_t{1}, size_t{100}}) {
        SecretTree senderTree = tree();
        SecretTree receiverTree = tree();
        const auto sent = signedContent(WireFormat::PrivateMessage, application());
        const PrivateMessage m = protectPrivateMessage(suite, sent, senderTree, senderDataSecret,
                                                       padding, systemRandom());
        // opaque "hello", the 64-byte signature (a two-byte header), the padding, the AEAD tag.
        EXPECT_EQ(m.ciphertext.size(), (1 + 5) + (2 + 64) + padding + 16) << padding;
        const auto opened =
            unprotectPrivateMessage(suite, m, context, receiverTree, senderDataSecret, lookup());
        // Equality covers the signature too, and it shows that the padding was removed and left no
        // trace in the content.
        EXPECT_EQ(opened, sent) << padding;
    }
}

// Each field of a PrivateMessage changed in one byte; the sender data sample covers the
// ciphertext, so a changed ciphertext already fails at the sender data.
TEST_F(MessageProtection, TamperedPrivateMessageIsRefused) {
    struct Case {
        const char* what;
        std::function<void(PrivateMessage&)> tamper;
        Expect expect;
    };
    // The epoch and group id are compared with the context, so a change there is a protocol error:
    // epoch 7 becomes 6. The content type still holds a valid value after the change, so it is
    // caught as a crypto failure instead.
    const Case cases[] = {
        {"ciphertext", [](PrivateMessage& m) { m.ciphertext[3] ^= 1; }, Expect::Crypto},
        {"last ciphertext byte", [](PrivateMessage& m) { m.ciphertext.back() ^= 1; },
         Expect::Crypto},
        {"encrypted sender data", [](PrivateMessage& m) { m.encryptedSenderData[0] ^= 1; },
         Expect::Crypto},
        {"authenticated data", [](PrivateMessage& m) { m.authenticatedData[0] ^= 1; },
         Expect::Crypto},
        {"epoch", [](PrivateMessage& m) { m.epoch ^= 1; }, Expect::Protocol},
        {"group id", [](PrivateMessage& m) { m.groupId[0] ^= 1; }, Expect::Protocol},
        {"content type", [](PrivateMessage& m) { m.contentType = ContentType::Proposal; },
         Expect::Crypto},
    };
    // New trees for each case, otherwise a key used up by an earlier case could be the cause of
    // the refusal.
    for (const auto& c : cases) {
        SecretTree senderTree = tree();
        SecretTree receiverTree = tree();
        PrivateMessage m =
            protectPrivateMessage(suite, signedContent(WireFormat::PrivateMessage, application()),
                                  senderTree, senderDataSecret, 0, systemRandom());
        c.tamper(m);
        expectRefused(
            [&] {
                unprotectPrivateMessage(suite, m, context, receiverTree, senderDataSecret,
                                        lookup());
            },
            c.expect, c.what);
    }
}

TEST_F(MessageProtection, PrivateMessageWithBadSignatureOrUnknownSenderIsRefused) {
    SecretTree senderTree = tree();
    SecretTree receiverTree = tree();
    auto sent = signedContent(WireFormat::PrivateMessage, removeProposal());
    // Changed before protection, so the encryption around it is intact and only the signature
    // check can object.
    sent.auth.signature[10] ^= 1;
    const PrivateMessage badSig =
        protectPrivateMessage(suite, sent, senderTree, senderDataSecret, 0, systemRandom());
    EXPECT_THROW(
        unprotectPrivateMessage(suite, badSig, context, receiverTree, senderDataSecret, lookup()),
        CryptoError);

    const PrivateMessage good =
        protectPrivateMessage(suite, signedContent(WireFormat::PrivateMessage, removeProposal()),
                              senderTree, senderDataSecret, 0, systemRandom());
    // An empty optional means that no key is known for the sender. That is a protocol error, as
    // there is no signature check to fail.
    const SignatureKeyLookup nobody = [](const Sender&) { return std::optional<Bytes>(); };
    EXPECT_THROW(
        unprotectPrivateMessage(suite, good, context, receiverTree, senderDataSecret, nobody),
        ProtocolError);
}

// Only members can forge sender data, but a member's forgery that opens and then fails its
// signature must not use up the generation the real sender's message needs.
TEST_F(MessageProtection, ForgedPrivateMessageDoesNotBurnTheRealMessagesKey) {
    // The forger's and the sender's trees start out alike, so both messages are encrypted for leaf
    // 2 under the same first generation.
    SecretTree forgerTree = tree();
    SecretTree senderTree = tree();
    SecretTree receiverTree = tree();
    auto forged = signedContent(WireFormat::PrivateMessage, application());
    forged.auth.signature[3] ^= 1;
    const PrivateMessage bad =
        protectPrivateMessage(suite, forged, forgerTree, senderDataSecret, 0, systemRandom());
    const PrivateMessage good =
        protectPrivateMessage(suite, signedContent(WireFormat::PrivateMessage, application()),
                              senderTree, senderDataSecret, 0, systemRandom());
    // The forgery decrypts correctly and fails at its signature, so the receiver has already
    // derived the generation's key at this point.
    EXPECT_THROW(
        unprotectPrivateMessage(suite, bad, context, receiverTree, senderDataSecret, lookup()),
        CryptoError);
    // Works only if the key is given up after the signature has been verified and not right after
    // decryption.
    EXPECT_NO_THROW(
        unprotectPrivateMessage(suite, good, context, receiverTree, senderDataSecret, lookup()));
}

// The key of a generation is deleted once used, so the same message never opens twice.
TEST_F(MessageProtection, ReplayedPrivateMessageIsRefused) {
    SecretTree senderTree = tree();
    SecretTree receiverTree = tree();
    const PrivateMessage m =
        protectPrivateMessage(suite, signedContent(WireFormat::PrivateMessage, application()),
                              senderTree, senderDataSecret, 0, systemRandom());
    EXPECT_NO_THROW(
        unprotectPrivateMessage(suite, m, context, receiverTree, senderDataSecret, lookup()));
    // ProtocolError rather than CryptoError: the message itself is intact, but the key for its
    // generation is gone.
    EXPECT_THROW(
        unprotectPrivateMessage(suite, m, context, receiverTree, senderDataSecret, lookup()),
        ProtocolError);
}

// A content signed for PublicMessage must not pass as a PrivateMessage: the wire format is
// part of what is signed.
TEST_F(MessageProtection, ContentSignedForAnotherWireFormatIsRefused) {
    SecretTree senderTree = tree();
    SecretTree receiverTree = tree();
    auto sent = signedContent(WireFormat::PublicMessage, application());
    // Protecting content under the wrong label is a mistake of the local caller, hence
    // InternalError.
    EXPECT_THROW(
        protectPrivateMessage(suite, sent, senderTree, senderDataSecret, 0, systemRandom()),
        InternalError);
    sent.wireFormat = WireFormat::PrivateMessage; // signature still over the public form
    // The changed label gets past the sender's check, so the receiver's signature check is the one
    // that has to catch it.
    const PrivateMessage m =
        protectPrivateMessage(suite, sent, senderTree, senderDataSecret, 0, systemRandom());
    EXPECT_THROW(
        unprotectPrivateMessage(suite, m, context, receiverTree, senderDataSecret, lookup()),
        CryptoError);
}

TEST_F(MessageProtection, PublicMessageRoundTripsAndCarriesGroupContextInSignature) {
    const auto sent = signedContent(WireFormat::PublicMessage, removeProposal());
    const PublicMessage m = protectPublicMessage(suite, sent, context, membershipKey);
    ASSERT_TRUE(m.membershipTag.has_value());
    EXPECT_EQ(unprotectPublicMessage(suite, m, context, membershipKey, lookup()), sent);

    // Same group and epoch, other tree hash: the signature covers the whole context.
    GroupContext other = context;
    // Group id and epoch still match, so the plain comparisons pass and only a cryptographic check
    // can notice the difference.
    other.treeHash[0] ^= 1;
    EXPECT_THROW(unprotectPublicMessage(suite, m, other, membershipKey, lookup()), CryptoError);
}

TEST_F(MessageProtection, TamperedPublicMessageIsRefused) {
    struct Case {
        const char* what;
        std::function<void(PublicMessage&)> tamper;
        Expect expect;
    };
    // A wrong or shortened tag is a failed check, while a missing one makes the message itself
    // invalid for a member, so the exception differs. Index 31 is the last byte of the tag.
    const Case cases[] = {
        {"content", [](PublicMessage& m) { m.content.authenticatedData[0] ^= 1; }, Expect::Crypto},
        {"signature", [](PublicMessage& m) { m.auth.signature[0] ^= 1; }, Expect::Crypto},
        {"membership tag", [](PublicMessage& m) { (*m.membershipTag)[31] ^= 1; }, Expect::Crypto},
        {"short membership tag", [](PublicMessage& m) { m.membershipTag->pop_back(); },
         Expect::Crypto},
        {"no membership tag", [](PublicMessage& m) { m.membershipTag.reset(); }, Expect::Protocol},
        {"epoch", [](PublicMessage& m) { m.content.epoch += 1; }, Expect::Protocol},
        {"group id", [](PublicMessage& m) { m.content.groupId[0] ^= 1; }, Expect::Protocol},
    };
    for (const auto& c : cases) {
        PublicMessage m =
            protectPublicMessage(suite, signedContent(WireFormat::PublicMessage, removeProposal()),
                                 context, membershipKey);
        // Applied after protection, so the tag and signature still belong to the content as it
        // was.
        c.tamper(m);
        expectRefused([&] { unprotectPublicMessage(suite, m, context, membershipKey, lookup()); },
                      c.expect, c.what);
    }
}

// The membership key alone must not let a member forge another member's message: the signature
// is checked too.
TEST_F(MessageProtection, PublicMessageWithValidTagButForeignSignatureIsRefused) {
    // A second key pair plays another member. The content still claims leaf 2, for which lookup
    // gives the fixture's key.
    const auto other = suite.generateSignatureKeyPair(systemRandom());
    const auto forged = signContent(suite, WireFormat::PublicMessage, content(removeProposal()),
                                    context, other.privateKey);
    // Computes a correct tag, because the forger knows the membership key too; the signature alone
    // can expose the forgery.
    const PublicMessage m = protectPublicMessage(suite, forged, context, membershipKey);
    EXPECT_THROW(unprotectPublicMessage(suite, m, context, membershipKey, lookup()), CryptoError);
}

TEST_F(MessageProtection, ApplicationContentAsPublicMessageIsRefusedBothWays) {
    const auto sent = signedContent(WireFormat::PublicMessage, application());
    EXPECT_THROW(protectPublicMessage(suite, sent, context, membershipKey), ProtocolError);
    // Assembled by hand, since protectPublicMessage has just refused to build it.
    PublicMessage m;
    m.content = sent.content;
    m.auth = sent.auth;
    // A tag has to be present: a missing one would raise ProtocolError as well and hide whether
    // the content type was checked.
    m.membershipTag = Bytes(32, 0);
    EXPECT_THROW(unprotectPublicMessage(suite, m, context, membershipKey, lookup()), ProtocolError);
}

// Senders outside the group carry no membership tag; their signature alone authenticates.
TEST_F(MessageProtection, NewMemberProposalNeedsNoMembershipTag) {
    FramedContent c = content(removeProposal());
    c.sender.content = NewMemberProposalSender{};
    const auto sent = signContent(suite, WireFormat::PublicMessage, c, context, signer.privateKey);
    const PublicMessage m = protectPublicMessage(suite, sent, context, membershipKey);
    EXPECT_FALSE(m.membershipTag.has_value());
    // Passing a different membership key shows that it plays no part for this sender.
    EXPECT_EQ(unprotectPublicMessage(suite, m, context, Bytes(32, 0x99), lookup()), sent);
}

TEST_F(MessageProtection, CommitNeedsItsConfirmationTag) {
    // A commit without a confirmation tag and, below, a proposal with one are both refused at
    // signing, before anything could be sent.
    EXPECT_THROW(signContent(suite, WireFormat::PublicMessage, content(ContentBody{Commit{}}),
                             context, signer.privateKey),
                 InternalError);
    EXPECT_THROW(signContent(suite, WireFormat::PublicMessage, content(removeProposal()), context,
                             signer.privateKey, Bytes(32, 1)),
                 InternalError);
    const auto sent = signContent(suite, WireFormat::PublicMessage, content(ContentBody{Commit{}}),
                                  context, signer.privateKey, Bytes(32, 1));
    const PublicMessage m = protectPublicMessage(suite, sent, context, membershipKey);
    EXPECT_EQ(unprotectPublicMessage(suite, m, context, membershipKey, lookup()), sent);
}

// Outside senders may propose and a new member may commit to join, nothing else.
TEST_F(MessageProtection, ContentNotAllowedForTheSenderTypeIsRefused) {
    // One row per pairing of sender type and content. The flag commit picks a commit or a
    // proposal, and allowed tells whether both directions must accept it.
    struct Case {
        const char* what;
        Sender sender;
        bool commit;
        bool allowed;
    };
    const Case cases[] = {
        {"external proposal", Sender{ExternalSenderIndex{0}}, false, true},
        {"external commit", Sender{ExternalSenderIndex{0}}, true, false},
        {"new member proposal", Sender{NewMemberProposalSender{}}, false, true},
        {"new member proposal sending a commit", Sender{NewMemberProposalSender{}}, true, false},
        {"new member commit", Sender{NewMemberCommitSender{}}, true, true},
        {"new member commit sending a proposal", Sender{NewMemberCommitSender{}}, false, false},
    };
    for (const auto& c : cases) {
        FramedContent fc = content(c.commit ? ContentBody{Commit{}} : removeProposal());
        fc.sender = c.sender;
        // Signing succeeds even for the forbidden pairings, so the refusal is left to protecting
        // and unprotecting. Commits get a confirmation tag because signContent demands one.
        const auto sent =
            signContent(suite, WireFormat::PublicMessage, fc, context, signer.privateKey,
                        c.commit ? std::optional<Bytes>(Bytes(32, 1)) : std::nullopt);
        // Built without protectPublicMessage so that the receiving side is tested on its own, even
        // where the sending side refuses. It has no membership tag, as these senders are outside
        // the group.
        PublicMessage m;
        m.content = sent.content;
        m.auth = sent.auth;
        if (c.allowed) {
            EXPECT_NO_THROW(protectPublicMessage(suite, sent, context, membershipKey)) << c.what;
            EXPECT_NO_THROW(unprotectPublicMessage(suite, m, context, membershipKey, lookup()))
                << c.what;
        } else {
            EXPECT_THROW(protectPublicMessage(suite, sent, context, membershipKey), ProtocolError)
                << c.what;
            EXPECT_THROW(unprotectPublicMessage(suite, m, context, membershipKey, lookup()),
                         ProtocolError)
                << c.what;
        }
    }
}

} // namespace
