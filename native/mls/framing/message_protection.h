#pragma once

// Protecting and unprotecting handshake and application content as PublicMessage and
// PrivateMessage. These functions authenticate and decrypt; what a valid message then means for
// the group (is the sender a member, does the proposal apply) is decided by the group layer.

#include "mls/common/bytes.h"
#include "mls/messages/framing.h"

#include <functional>
#include <optional>

namespace mls {

class CipherSuite;
class Random;
class SecretTree;
namespace crypto {
class SigningKey;
}

// The signature public key of a sender, or nothing when the sender is unknown (the message is
// then refused).
using SignatureKeyLookup = std::function<std::optional<Bytes>(const Sender&)>;

// Signs content as FramedContentTBS for the given wire format. The GroupContext is part of the
// signed data for member and new_member_commit senders. A commit needs its confirmation tag.
AuthenticatedContent signContent(const CipherSuite& suite, WireFormat wireFormat,
                                 FramedContent content, const GroupContext& context,
                                 const crypto::SigningKey& signer,
                                 std::optional<Bytes> confirmationTag = std::nullopt);

// Throws CryptoError when the signature does not verify.
void verifyContentSignature(const CipherSuite& suite, const AuthenticatedContent& content,
                            const GroupContext& context, BytesView signaturePublicKey);

// Application content is never sent as a PublicMessage: ProtocolError. Member senders get a
// membership tag under membershipKey.
PublicMessage protectPublicMessage(const CipherSuite& suite, const AuthenticatedContent& content,
                                   const GroupContext& context, BytesView membershipKey);

// Checks group and epoch (ProtocolError), refuses application content and content a non-member
// sender may not send (ProtocolError: external and new_member_proposal senders only propose,
// new_member_commit only commits), then checks the membership tag and signature (CryptoError).
AuthenticatedContent unprotectPublicMessage(const CipherSuite& suite, const PublicMessage& message,
                                            const GroupContext& context, BytesView membershipKey,
                                            const SignatureKeyLookup& signatureKey);

// Encrypts member content with the next key of the sender's ratchet, paddingLength zero bytes
// after the content, and a fresh reuse guard.
PrivateMessage protectPrivateMessage(const CipherSuite& suite, const AuthenticatedContent& content,
                                     SecretTree& secretTree, BytesView senderDataSecret,
                                     size_t paddingLength, Random& random);

// A PrivateMessage opened and verified without consuming its key, for callers that first decide
// whether to accept what it says; consumePrivateMessageKey then takes the key.
struct OpenedPrivateMessage {
    AuthenticatedContent content;
    SenderData senderData;
};
OpenedPrivateMessage openPrivateMessage(const CipherSuite& suite, const PrivateMessage& message,
                                        const GroupContext& context, const SecretTree& secretTree,
                                        BytesView senderDataSecret,
                                        const SignatureKeyLookup& signatureKey);
void consumePrivateMessageKey(SecretTree& secretTree, ContentType type,
                              const SenderData& senderData);

// Checks group and epoch (ProtocolError), decrypts the sender data and the content (CryptoError),
// refuses a generation outside the ratchet window or already used (ProtocolError) and non-zero
// padding (DecodeError), and verifies the signature (CryptoError). The key is consumed only once
// all of that has passed, so a forged message costs the real one nothing.
AuthenticatedContent unprotectPrivateMessage(const CipherSuite& suite,
                                             const PrivateMessage& message,
                                             const GroupContext& context, SecretTree& secretTree,
                                             BytesView senderDataSecret,
                                             const SignatureKeyLookup& signatureKey);

} // namespace mls
