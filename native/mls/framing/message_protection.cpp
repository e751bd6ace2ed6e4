/*
 * Turns framed content into signed and then MACed or encrypted messages, and back. Both wire
 * formats start from signContent, whose signature covers the wire format, so the format is chosen
 * before signing and the protect functions reject a mismatch. Receiving compares group and epoch
 * first, then checks the membership tag or opens the two encrypted layers, and verifies the
 * signature last. The private path also works on a SecretTree: sending takes a key at once, while
 * opening only peeks and leaves consumption to a later call.
 */
#include "mls/framing/message_protection.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/schedule/labels.h"
#include "mls/schedule/secret_tree.h"
#include "mls/schedule/sender_data.h"

namespace mls {

namespace {

constexpr std::string_view kFramedContentTbsLabel = "FramedContentTBS";

// Signer and verifier both get this answer through makeTbs, so they agree on whether the
// GroupContext enters the signed bytes.
bool signsWithContext(SenderType t) {
    return t == SenderType::Member || t == SenderType::NewMemberCommit;
}

// Builds the structure that is signed, verified and, nested in the TBM, MACed. For external and
// new_member_proposal senders context stays unset, so their signatures are not bound to it.
FramedContentTBS makeTbs(WireFormat wireFormat, const FramedContent& content,
                         const GroupContext& context) {
    FramedContentTBS tbs;
    tbs.wireFormat = wireFormat;
    tbs.content = content;
    if (signsWithContext(content.sender.type()))
        tbs.context = context;
    return tbs;
}

void requireSameEpoch(BytesView groupId, uint64_t epoch, const GroupContext& context) {
    // The four-iterator std::equal also compares lengths, so a group id that is only a prefix of
    // the other does not match.
    if (!std::equal(groupId.begin(), groupId.end(), context.groupId.begin(), context.groupId.end()))
        throw ProtocolError("message for another group");
    if (epoch != context.epoch)
        throw ProtocolError("message for another epoch");
}

// The MAC covers the signature and confirmation tag as well as the content, so it can be computed
// only after signing.
Bytes membershipTag(const CipherSuite& suite, const AuthenticatedContent& content,
                    const GroupContext& context, BytesView membershipKey) {
    AuthenticatedContentTBM tbm;
    tbm.contentTbs = makeTbs(content.wireFormat, content.content, context);
    tbm.auth = content.auth;
    const Secret tag = suite.mac(membershipKey, codec::encodeToBytes(tbm));
    return Bytes(tag.view().begin(), tag.view().end());
}

void verifyWithLookup(const CipherSuite& suite, const AuthenticatedContent& content,
                      const GroupContext& context, const SignatureKeyLookup& signatureKey) {
    // The sender is only a claim here; it holds once the signature verifies under the key found
    // for it.
    const std::optional<Bytes> key = signatureKey(content.content.sender);
    if (!key)
        throw ProtocolError("unknown sender");
    verifyContentSignature(suite, content, context, *key);
}

// Senders outside the group may only propose, and a new member only commit to join.
void requireContentAllowedForSender(const FramedContent& content) {
    const SenderType sender = content.sender.type();
    const ContentType type = content.contentType();
    // An external sender with a Commit fails all three terms: it is not a Member, not a
    // NewMemberCommit, and the type is not Proposal.
    const bool allowed = sender == SenderType::Member ||
                         (sender == SenderType::NewMemberCommit && type == ContentType::Commit) ||
                         (sender != SenderType::NewMemberCommit && type == ContentType::Proposal);
    if (!allowed)
        throw ProtocolError("content type not allowed for this sender type");
}

// Proposals and commits share the handshake ratchet. Sender and receiver must map alike, since a
// generation number identifies a key only within its ratchet.
RatchetType ratchetFor(ContentType t) {
    return t == ContentType::Application ? RatchetType::Application : RatchetType::Handshake;
}

} // namespace

AuthenticatedContent signContent(const CipherSuite& suite, WireFormat wireFormat,
                                 FramedContent content, const GroupContext& context,
                                 const crypto::SigningKey& signer,
                                 std::optional<Bytes> confirmationTag) {
    // Refuses both a Commit without a tag and any other content with one.
    if (confirmationTag.has_value() != (content.contentType() == ContentType::Commit))
        throw InternalError("a confirmation tag belongs to commits and only to them");
    AuthenticatedContent out;
    out.wireFormat = wireFormat;
    // Encoded before content is moved into the result below; afterwards it would be read in a
    // moved-from state.
    const Bytes tbs = codec::encodeToBytes(makeTbs(wireFormat, content, context));
    out.auth.signature = signWithLabel(suite, signer, kFramedContentTbsLabel, tbs);
    out.auth.confirmationTag = std::move(confirmationTag);
    out.content = std::move(content);
    return out;
}

void verifyContentSignature(const CipherSuite& suite, const AuthenticatedContent& content,
                            const GroupContext& context, BytesView signaturePublicKey) {
    // The signed bytes are rebuilt with the verifier's own GroupContext, so for senders that sign
    // with it a differing context fails just as altered content does.
    const Bytes tbs = codec::encodeToBytes(makeTbs(content.wireFormat, content.content, context));
    if (!verifyWithLabel(suite, signaturePublicKey, kFramedContentTbsLabel, tbs,
                         content.auth.signature))
        throw CryptoError("signature", "content signature does not verify");
}

PublicMessage protectPublicMessage(const CipherSuite& suite, const AuthenticatedContent& content,
                                   const GroupContext& context, BytesView membershipKey) {
    // The receiver rebuilds the signed bytes with PublicMessage as the format, so a signature made
    // for another format would not verify there.
    if (content.wireFormat != WireFormat::PublicMessage)
        throw InternalError("content was signed for another wire format");
    if (content.content.contentType() == ContentType::Application)
        throw ProtocolError("application content is never sent as a PublicMessage");
    requireContentAllowedForSender(content.content);
    PublicMessage m;
    m.content = content.content;
    m.auth = content.auth;
    if (content.content.sender.type() == SenderType::Member)
        m.membershipTag = membershipTag(suite, content, context, membershipKey);
    return m;
}

AuthenticatedContent unprotectPublicMessage(const CipherSuite& suite, const PublicMessage& message,
                                            const GroupContext& context, BytesView membershipKey,
                                            const SignatureKeyLookup& signatureKey) {
    requireSameEpoch(message.content.groupId, message.content.epoch, context);
    if (message.content.contentType() == ContentType::Application)
        throw ProtocolError("application content in a PublicMessage");
    requireContentAllowedForSender(message.content);
    AuthenticatedContent content;
    // Set here because it is part of both the signed and the MACed bytes.
    content.wireFormat = WireFormat::PublicMessage;
    content.content = message.content;
    content.auth = message.auth;
    if (message.content.sender.type() == SenderType::Member) {
        // The decoder always fills it for members; a message built in code may not.
        if (!message.membershipTag)
            throw ProtocolError("member message without a membership tag");
        // Recomputed from the receiver's key and context, then compared in constant time so that
        // timing does not show how much of a wrong tag matched.
        const Bytes expected = membershipTag(suite, content, context, membershipKey);
        if (!constantTimeEqual(expected, *message.membershipTag))
            throw CryptoError("membership_tag", "membership tag does not verify");
    }
    verifyWithLookup(suite, content, context, signatureKey);
    return content;
}

PrivateMessage protectPrivateMessage(const CipherSuite& suite, const AuthenticatedContent& content,
                                     SecretTree& secretTree, BytesView senderDataSecret,
                                     size_t paddingLength, Random& random) {
    if (content.wireFormat != WireFormat::PrivateMessage)
        throw InternalError("content was signed for another wire format");
    const auto* member = std::get_if<MemberSender>(&content.content.sender.content);
    if (!member)
        throw ProtocolError("only members send PrivateMessages");
    const FramedContent& fc = content.content;
    const ContentType type = fc.contentType();

    // Nothing below hands this key back to the tree if a later step throws.
    RatchetKey key = secretTree.takeNext(member->leafIndex, ratchetFor(type));
    SenderData senderData;
    senderData.leafIndex = member->leafIndex;
    senderData.generation = key.generation;
    // The guard alters the nonce, so a ratchet key used twice, say after state was restored from a
    // copy, is unlikely to meet the same nonce again.
    random.fill(senderData.reuseGuard);
    applyReuseGuard(key.nonce.span(), senderData.reuseGuard);

    PrivateMessageContent plain;
    plain.body = fc.body;
    plain.auth = content.auth;
    plain.paddingLength = paddingLength;
    Bytes plaintext = codec::encodeToBytes(plain);
    // Moves the plaintext into a Secret, so it is zeroed on every exit, including a throw from
    // seal.
    const Secret plaintextOwner = Secret::take(std::move(plaintext));

    PrivateMessage m;
    m.groupId = fc.groupId;
    m.epoch = fc.epoch;
    m.contentType = type;
    m.authenticatedData = fc.authenticatedData;
    const PrivateContentAAD aad{fc.groupId, fc.epoch, type, fc.authenticatedData};
    m.ciphertext = suite.seal(key.key, key.nonce, codec::encodeToBytes(aad), plaintextOwner);

    // These keys depend on the ciphertext, so the content has to be sealed first.
    const SenderDataKeys sdKeys = deriveSenderDataKeys(suite, senderDataSecret, m.ciphertext);
    // Unlike the content's AAD, this one omits authenticatedData; openPrivateMessage must build it
    // identically.
    const SenderDataAAD sdAad{fc.groupId, fc.epoch, type};
    m.encryptedSenderData = suite.seal(sdKeys.key, sdKeys.nonce, codec::encodeToBytes(sdAad),
                                       codec::encodeToBytes(senderData));
    return m;
}

OpenedPrivateMessage openPrivateMessage(const CipherSuite& suite, const PrivateMessage& message,
                                        const GroupContext& context, const SecretTree& secretTree,
                                        BytesView senderDataSecret,
                                        const SignatureKeyLookup& signatureKey) {
    requireSameEpoch(message.groupId, message.epoch, context);

    // Opened first because it holds the leaf index, generation and reuse guard needed to find the
    // content key.
    const SenderDataKeys sdKeys = deriveSenderDataKeys(suite, senderDataSecret, message.ciphertext);
    const SenderDataAAD sdAad{message.groupId, message.epoch, message.contentType};
    const Secret senderDataPlain = suite.open(sdKeys.key, sdKeys.nonce, codec::encodeToBytes(sdAad),
                                              message.encryptedSenderData);
    OpenedPrivateMessage out;
    out.senderData = codec::decodeAll<SenderData>(senderDataPlain);
    const SenderData& senderData = out.senderData;

    // With leafIndex 3 and generation 5 in an application message, this looks up generation 5 of
    // leaf 3's application ratchet without changing the tree.
    RatchetKey key = secretTree.peek(senderData.leafIndex, ratchetFor(message.contentType),
                                     senderData.generation);
    // Repeats the sender's change to the nonce; without it the content would not open.
    applyReuseGuard(key.nonce.span(), senderData.reuseGuard);
    const PrivateContentAAD aad{message.groupId, message.epoch, message.contentType,
                                message.authenticatedData};
    const Secret plaintext =
        suite.open(key.key, key.nonce, codec::encodeToBytes(aad), message.ciphertext);

    codec::Reader r(plaintext);
    // The body's type comes from the outer message; it is bound by both AADs, so a changed type
    // has already failed to open.
    PrivateMessageContent plain = PrivateMessageContent::decode(r, message.contentType);

    AuthenticatedContent& content = out.content;
    content.wireFormat = WireFormat::PrivateMessage;
    content.content.groupId = message.groupId;
    content.content.epoch = message.epoch;
    // Group members share the secrets behind these keys, so decryption alone does not prove which
    // leaf sent the message; the signature check below does.
    content.content.sender.content = MemberSender{senderData.leafIndex};
    content.content.authenticatedData = message.authenticatedData;
    content.content.body = std::move(plain.body);
    content.auth = std::move(plain.auth);
    verifyWithLookup(suite, content, context, signatureKey);
    return out;
}

// Call this only after openPrivateMessage succeeded, with its senderData and the message's content
// type, so that take hits the generation that was peeked. The returned key is dropped; the call
// matters for its effect on the tree.
void consumePrivateMessageKey(SecretTree& secretTree, ContentType type,
                              const SenderData& senderData) {
    (void)secretTree.take(senderData.leafIndex, ratchetFor(type), senderData.generation);
}

AuthenticatedContent unprotectPrivateMessage(const CipherSuite& suite,
                                             const PrivateMessage& message,
                                             const GroupContext& context, SecretTree& secretTree,
                                             BytesView senderDataSecret,
                                             const SignatureKeyLookup& signatureKey) {
    OpenedPrivateMessage opened =
        openPrivateMessage(suite, message, context, secretTree, senderDataSecret, signatureKey);
    // Not reached when opening throws, so a rejected message leaves the tree as it was.
    consumePrivateMessageKey(secretTree, message.contentType, opened.senderData);
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    return std::move(opened.content);
}

} // namespace mls
