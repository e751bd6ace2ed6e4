/*
 * Declares the MLS framing structs, from the outer MLSMessage down to senders and bodies, together
 * with the structures whose bytes get signed, authenticated or hashed. FramedContent is the shared
 * core: PublicMessage, AuthenticatedContent, FramedContentTBS and ConfirmedTranscriptHashInput
 * surround it with different fields. PrivateMessage carries ciphertext instead, and
 * PrivateMessageContent is the plaintext form that goes with it. Variants hold the alternatives,
 * and their order fixes the type numbers that the type methods compute.
 */
#pragma once

#include "mls/messages/proposals.h"
#include "mls/messages/welcome.h"

#include <array>
#include <optional>
#include <variant>

namespace mls {

// These values are the wire tags and also mirror the order of the variant in Sender, so the two
// have to change together.
enum class SenderType : uint8_t {
    Member = 1,
    External = 2,
    NewMemberProposal = 3,
    NewMemberCommit = 4,
};

// A sender that already has a leaf in the group's tree; the leaf index follows the tag as a u32.
struct MemberSender {
    LeafIndex leafIndex;
    bool operator==(const MemberSender&) const = default;
};

// In MLS this is a position in the group's list of external senders, not a leaf index.
struct ExternalSenderIndex {
    uint32_t senderIndex = 0;
    bool operator==(const ExternalSenderIndex&) const = default;
};

// Has no fields, as the tag says it all. It is still a type apart from NewMemberCommitSender, so
// that assigning one selects the right variant alternative.
struct NewMemberProposalSender {
    bool operator==(const NewMemberProposalSender&) const = default;
};

struct NewMemberCommitSender {
    bool operator==(const NewMemberCommitSender&) const = default;
};

// A default-constructed Sender holds a MemberSender, the first alternative, and so already has a
// valid type.
struct Sender {
    // Alternatives in the order of their sender type numbers (1 to 4).
    std::variant<MemberSender, ExternalSenderIndex, NewMemberProposalSender, NewMemberCommitSender>
        content;

    SenderType type() const;
    static Sender decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Sender&) const = default;
};

// Gives the raw bytes a type of their own, by which ContentBody::encode recognises them in the
// variant.
struct ApplicationData {
    Bytes data;
    bool operator==(const ApplicationData&) const = default;
};

// The body selected by content_type; shared by FramedContent and PrivateMessageContent.
struct ContentBody {
    // Alternatives in the order of their content type numbers (1 to 3).
    std::variant<ApplicationData, Proposal, Commit> content;

    ContentType type() const;
    static ContentBody decode(codec::Reader& r, ContentType type);
    void encode(codec::Writer& w) const;
    bool operator==(const ContentBody&) const = default;
};

struct FramedContent {
    Bytes groupId;
    uint64_t epoch = 0;
    Sender sender;
    // Travels unencrypted even in a PrivateMessage, which has its own copy of this field.
    Bytes authenticatedData;
    ContentBody body;

    ContentType contentType() const { return body.type(); }
    static FramedContent decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const FramedContent&) const = default;
};

// Does not record the content type it belongs to. Decode and encode take it as a parameter, and it
// must be the type of the content that these data accompany.
struct FramedContentAuthData {
    Bytes signature;
    // Present exactly when the content is a commit.
    std::optional<Bytes> confirmationTag;

    static FramedContentAuthData decode(codec::Reader& r, ContentType type);
    void encode(codec::Writer& w, ContentType type) const;
    bool operator==(const FramedContentAuthData&) const = default;
};

// The bytes a content signature covers. Version and wire format are among them, so the same
// content framed in another wire format needs a different signature.
struct FramedContentTBS {
    ProtocolVersion version = kMls10;
    WireFormat wireFormat = WireFormat::PublicMessage;
    FramedContent content;
    // Present exactly for member and new_member_commit senders.
    std::optional<GroupContext> context;

    static FramedContentTBS decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const FramedContentTBS&) const = default;
};

// Joins the content and its auth data with the wire format, but holds neither a protocol version
// nor a membership tag.
struct AuthenticatedContent {
    WireFormat wireFormat = WireFormat::PublicMessage;
    FramedContent content;
    FramedContentAuthData auth;

    static AuthenticatedContent decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const AuthenticatedContent&) const = default;
};

// The input for the membership tag in MLS: the signed bytes followed by the auth data, so the tag
// covers the signature too.
struct AuthenticatedContentTBM {
    FramedContentTBS contentTbs;
    FramedContentAuthData auth;

    static AuthenticatedContentTBM decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const AuthenticatedContentTBM&) const = default;
};

struct PublicMessage {
    FramedContent content;
    FramedContentAuthData auth;
    // Present exactly for member senders.
    std::optional<Bytes> membershipTag;

    static PublicMessage decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const PublicMessage&) const = default;
};

struct PrivateMessage {
    Bytes groupId;
    uint64_t epoch = 0;
    // Kept outside the ciphertext because PrivateMessageContent::decode needs the type to parse
    // the decrypted bytes.
    ContentType contentType = ContentType::Application;
    Bytes authenticatedData;
    Bytes encryptedSenderData;
    Bytes ciphertext;

    static PrivateMessage decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const PrivateMessage&) const = default;
};

// The plaintext of a PrivateMessage: it runs to the end of its input, the rest being zero padding.
struct PrivateMessageContent {
    ContentBody body;
    FramedContentAuthData auth;
    // Number of zero bytes after the auth data. It takes part in the comparison, so two plaintexts
    // that differ in padding alone are unequal.
    size_t paddingLength = 0;

    static PrivateMessageContent decode(codec::Reader& r, ContentType type);
    void encode(codec::Writer& w) const;
    bool operator==(const PrivateMessageContent&) const = default;
};

// The additional authenticated data for the content ciphertext; its fields repeat those of the
// PrivateMessage so that altering them makes decryption fail.
struct PrivateContentAAD {
    Bytes groupId;
    uint64_t epoch = 0;
    ContentType contentType = ContentType::Application;
    Bytes authenticatedData;

    static PrivateContentAAD decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const PrivateContentAAD&) const = default;
};

// Takes 12 bytes on the wire: two u32 values and the four guard bytes.
struct SenderData {
    LeafIndex leafIndex;
    Generation generation;
    // In MLS these are random bytes XORed into the start of the content nonce, which guards
    // against nonce reuse if a generation is used twice.
    std::array<uint8_t, 4> reuseGuard{};

    static SenderData decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const SenderData&) const = default;
};

// Like PrivateContentAAD but without authenticatedData; this one goes with encryptedSenderData.
struct SenderDataAAD {
    Bytes groupId;
    uint64_t epoch = 0;
    ContentType contentType = ContentType::Application;

    static SenderDataAAD decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const SenderDataAAD&) const = default;
};

struct ConfirmedTranscriptHashInput {
    WireFormat wireFormat = WireFormat::PublicMessage;
    FramedContent content;
    Bytes signature;

    static ConfirmedTranscriptHashInput decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ConfirmedTranscriptHashInput&) const = default;
};

// In MLS this is hashed after the confirmed transcript hash, which brings the confirmation tag
// into the running transcript.
struct InterimTranscriptHashInput {
    Bytes confirmationTag;

    static InterimTranscriptHashInput decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const InterimTranscriptHashInput&) const = default;
};

struct MLSMessage {
    ProtocolVersion version = kMls10;
    // Alternatives in the order of their wire format numbers (1 to 5).
    std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> content;

    // Computed from the variant, so there is no second field to keep in step with content.
    WireFormat wireFormat() const;
    static MLSMessage decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const MLSMessage&) const = default;
};

} // namespace mls
