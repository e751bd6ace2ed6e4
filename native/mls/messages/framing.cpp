/*
 * Turns the MLS framing structs into wire bytes and back, in decode and encode pairs that visit
 * the fields in the same order. Sender, ContentBody and MLSMessage derive their type tag from the
 * active variant alternative, so a written tag matches its body. Confirmation tags, membership
 * tags and group contexts have no presence marker on the wire: decode infers them from the content
 * or sender type read earlier, and encode throws InternalError when the struct breaks that same
 * rule. Field order therefore matters, because the deciding type has to be read before the part
 * that depends on it.
 */
#include "mls/messages/framing.h"

namespace mls {

using codec::Reader;
using codec::Writer;

namespace {

// Decides whether the signed bytes end with a group context. FramedContentTBS uses it for both
// reading and writing, which keeps the two directions in agreement.
bool tbsHasContext(SenderType t) {
    return t == SenderType::Member || t == SenderType::NewMemberCommit;
}

} // namespace

SenderType Sender::type() const {
    // Variant indexes count from 0 and sender types from 1: an ExternalSenderIndex has index 1 and
    // yields 2, External. Reordering the variant would change the tags that encode writes.
    return static_cast<SenderType>(content.index() + 1);
}

Sender Sender::decode(Reader& r) {
    Sender s;
    // The tag byte decides what follows: a u32 for Member and External, nothing for the two
    // new-member kinds.
    switch (r.u8()) {
    case static_cast<uint8_t>(SenderType::Member):
        s.content = MemberSender{LeafIndex(r.u32())};
        break;
    case static_cast<uint8_t>(SenderType::External):
        s.content = ExternalSenderIndex{r.u32()};
        break;
    case static_cast<uint8_t>(SenderType::NewMemberProposal):
        s.content = NewMemberProposalSender{};
        break;
    case static_cast<uint8_t>(SenderType::NewMemberCommit):
        s.content = NewMemberCommitSender{};
        break;
    default:
        // Without a known tag there is no telling how many bytes the sender takes, so decoding
        // cannot go on.
        throw DecodeError("unknown sender type");
    }
    return s;
}

void Sender::encode(Writer& w) const {
    w.u8(static_cast<uint8_t>(type()));
    // The new-member senders need no branch here: they have no fields, so the tag byte is their
    // whole encoding.
    if (const auto* member = std::get_if<MemberSender>(&content))
        w.u32(member->leafIndex.value());
    else if (const auto* external = std::get_if<ExternalSenderIndex>(&content))
        w.u32(external->senderIndex);
}

ContentType ContentBody::type() const {
    // Same index-plus-one rule as Sender::type: a Commit sits at index 2 and yields 3.
    return static_cast<ContentType>(content.index() + 1);
}

// The type is a parameter because it does not always stand next to the body: FramedContent reads
// it just before, while PrivateMessageContent gets it from its own caller.
ContentBody ContentBody::decode(Reader& r, ContentType type) {
    ContentBody b;
    switch (type) {
    case ContentType::Application:
        b.content = ApplicationData{r.opaque()};
        break;
    case ContentType::Proposal:
        b.content = Proposal::decode(r);
        break;
    case ContentType::Commit:
        b.content = Commit::decode(r);
        break;
    }
    return b;
}

// Writes the body without its type, so whoever calls this has to pass the type on separately or
// decode cannot choose a branch.
void ContentBody::encode(Writer& w) const {
    if (const auto* app = std::get_if<ApplicationData>(&content))
        w.opaque(app->data);
    else if (const auto* proposal = std::get_if<Proposal>(&content))
        proposal->encode(w);
    else
        std::get<Commit>(content).encode(w);
}

FramedContent FramedContent::decode(Reader& r) {
    FramedContent c;
    c.groupId = r.opaque();
    c.epoch = r.u64();
    c.sender = Sender::decode(r);
    c.authenticatedData = r.opaque();
    // The inner call runs first, as its result is an argument, so the content type is consumed
    // before the body.
    c.body = ContentBody::decode(r, readContentType(r));
    return c;
}

void FramedContent::encode(Writer& w) const {
    w.opaque(groupId);
    w.u64(epoch);
    sender.encode(w);
    w.opaque(authenticatedData);
    // Taken from the body variant rather than a stored field, so it cannot contradict the body
    // written next.
    writeContentType(w, contentType());
    body.encode(w);
}

FramedContentAuthData FramedContentAuthData::decode(Reader& r, ContentType type) {
    FramedContentAuthData a;
    a.signature = r.opaque();
    // The content type is the sole sign that a confirmation tag follows. With the wrong type, the
    // bytes after the signature would be misread.
    if (type == ContentType::Commit)
        a.confirmationTag = r.opaque();
    return a;
}

void FramedContentAuthData::encode(Writer& w, ContentType type) const {
    // Compares two booleans, so it catches both a commit without a tag and another content type
    // with one. It runs before the first write of this method.
    if (confirmationTag.has_value() != (type == ContentType::Commit))
        throw InternalError("confirmation tag must be present exactly for commits");
    w.opaque(signature);
    if (confirmationTag)
        w.opaque(*confirmationTag);
}

FramedContentTBS FramedContentTBS::decode(Reader& r) {
    FramedContentTBS t;
    t.version = r.u16();
    t.wireFormat = readWireFormat(r);
    t.content = FramedContent::decode(r);
    // The sender was decoded as part of the content just above, and its type now tells whether a
    // GroupContext follows.
    if (tbsHasContext(t.content.sender.type()))
        t.context = GroupContext::decode(r);
    return t;
}

void FramedContentTBS::encode(Writer& w) const {
    // Refuses a missing context for Member and NewMemberCommit as well as a surplus one for
    // External and NewMemberProposal, before anything is written.
    if (context.has_value() != tbsHasContext(content.sender.type()))
        throw InternalError("group context must be present exactly for member senders");
    w.u16(version);
    writeWireFormat(w, wireFormat);
    content.encode(w);
    if (context)
        context->encode(w);
}

AuthenticatedContent AuthenticatedContent::decode(Reader& r) {
    AuthenticatedContent a;
    a.wireFormat = readWireFormat(r);
    a.content = FramedContent::decode(r);
    // Has to come after the content, whose type says whether the auth data holds a confirmation
    // tag.
    a.auth = FramedContentAuthData::decode(r, a.content.contentType());
    return a;
}

void AuthenticatedContent::encode(Writer& w) const {
    writeWireFormat(w, wireFormat);
    content.encode(w);
    // The confirmation tag is checked inside this call, after the content has been written, so an
    // exception here leaves partial output in the writer.
    auth.encode(w, content.contentType());
}

AuthenticatedContentTBM AuthenticatedContentTBM::decode(Reader& r) {
    AuthenticatedContentTBM t;
    t.contentTbs = FramedContentTBS::decode(r);
    t.auth = FramedContentAuthData::decode(r, t.contentTbs.content.contentType());
    return t;
}

void AuthenticatedContentTBM::encode(Writer& w) const {
    contentTbs.encode(w);
    auth.encode(w, contentTbs.content.contentType());
}

PublicMessage PublicMessage::decode(Reader& r) {
    PublicMessage m;
    m.content = FramedContent::decode(r);
    m.auth = FramedContentAuthData::decode(r, m.content.contentType());
    // For other senders the message ends with the auth data, and membershipTag stays empty.
    if (m.content.sender.type() == SenderType::Member)
        m.membershipTag = r.opaque();
    return m;
}

void PublicMessage::encode(Writer& w) const {
    if (membershipTag.has_value() != (content.sender.type() == SenderType::Member))
        throw InternalError("membership tag must be present exactly for member senders");
    content.encode(w);
    auth.encode(w, content.contentType());
    if (membershipTag)
        w.opaque(*membershipTag);
}

PrivateMessage PrivateMessage::decode(Reader& r) {
    PrivateMessage m;
    m.groupId = r.opaque();
    m.epoch = r.u64();
    m.contentType = readContentType(r);
    m.authenticatedData = r.opaque();
    m.encryptedSenderData = r.opaque();
    m.ciphertext = r.opaque();
    return m;
}

void PrivateMessage::encode(Writer& w) const {
    w.opaque(groupId);
    w.u64(epoch);
    writeContentType(w, contentType);
    w.opaque(authenticatedData);
    w.opaque(encryptedSenderData);
    w.opaque(ciphertext);
}

// The plaintext has no type field, so the caller supplies the type. The reader must hold this one
// plaintext and nothing more, since whatever follows the auth data counts as padding.
PrivateMessageContent PrivateMessageContent::decode(Reader& r, ContentType type) {
    PrivateMessageContent c;
    c.body = ContentBody::decode(r, type);
    c.auth = FramedContentAuthData::decode(r, type);
    // May be empty; the loop is then skipped and paddingLength becomes 0.
    const BytesView padding = r.raw(r.remaining());
    for (uint8_t b : padding) {
        if (b != 0)
            throw DecodeError("non-zero padding");
    }
    // Storing the count lets encode restore the padding: three trailing zero bytes give 3, and
    // encode appends three zeros again.
    c.paddingLength = padding.size();
    return c;
}

void PrivateMessageContent::encode(Writer& w) const {
    body.encode(w);
    auth.encode(w, body.type());
    w.raw(Bytes(paddingLength, 0));
}

// These are the first four fields of PrivateMessage in the same order, without the two encrypted
// ones.
PrivateContentAAD PrivateContentAAD::decode(Reader& r) {
    PrivateContentAAD a;
    a.groupId = r.opaque();
    a.epoch = r.u64();
    a.contentType = readContentType(r);
    a.authenticatedData = r.opaque();
    return a;
}

void PrivateContentAAD::encode(Writer& w) const {
    w.opaque(groupId);
    w.u64(epoch);
    writeContentType(w, contentType);
    w.opaque(authenticatedData);
}

SenderData SenderData::decode(Reader& r) {
    SenderData s;
    s.leafIndex = LeafIndex(r.u32());
    s.generation = Generation(r.u32());
    // The guard has a fixed size and no length prefix. The 4 must equal the size of reuseGuard,
    // because std::copy does not check the bounds of its destination.
    const BytesView guard = r.raw(4);
    std::copy(guard.begin(), guard.end(), s.reuseGuard.begin());
    return s;
}

void SenderData::encode(Writer& w) const {
    w.u32(leafIndex.value());
    w.u32(generation.value());
    w.raw(reuseGuard);
}

SenderDataAAD SenderDataAAD::decode(Reader& r) {
    SenderDataAAD a;
    a.groupId = r.opaque();
    a.epoch = r.u64();
    a.contentType = readContentType(r);
    return a;
}

void SenderDataAAD::encode(Writer& w) const {
    w.opaque(groupId);
    w.u64(epoch);
    writeContentType(w, contentType);
}

// Matches the encoding of AuthenticatedContent up to the signature. The confirmation tag is left
// out because MLS computes that tag from the hash this input feeds.
ConfirmedTranscriptHashInput ConfirmedTranscriptHashInput::decode(Reader& r) {
    ConfirmedTranscriptHashInput c;
    c.wireFormat = readWireFormat(r);
    c.content = FramedContent::decode(r);
    c.signature = r.opaque();
    return c;
}

void ConfirmedTranscriptHashInput::encode(Writer& w) const {
    writeWireFormat(w, wireFormat);
    content.encode(w);
    w.opaque(signature);
}

InterimTranscriptHashInput InterimTranscriptHashInput::decode(Reader& r) {
    return InterimTranscriptHashInput{r.opaque()};
}

void InterimTranscriptHashInput::encode(Writer& w) const {
    w.opaque(confirmationTag);
}

WireFormat MLSMessage::wireFormat() const {
    // PublicMessage at index 0 yields 1 and KeyPackage at index 4 yields 5.
    return static_cast<WireFormat>(content.index() + 1);
}

MLSMessage MLSMessage::decode(Reader& r) {
    MLSMessage m;
    // Stored as read, without a comparison against kMls10 at this point.
    m.version = r.u16();
    switch (readWireFormat(r)) {
    case WireFormat::PublicMessage:
        m.content = PublicMessage::decode(r);
        break;
    case WireFormat::PrivateMessage:
        m.content = PrivateMessage::decode(r);
        break;
    case WireFormat::Welcome:
        m.content = Welcome::decode(r);
        break;
    case WireFormat::GroupInfo:
        m.content = GroupInfo::decode(r);
        break;
    case WireFormat::KeyPackage:
        m.content = KeyPackage::decode(r);
        break;
    }
    return m;
}

void MLSMessage::encode(Writer& w) const {
    w.u16(version);
    writeWireFormat(w, wireFormat());
    // Calls the encode of whichever alternative is active. A new alternative needs an encode of
    // this shape, a WireFormat value that fits its index, and a case in decode.
    std::visit([&](const auto& body) { body.encode(w); }, content);
}

} // namespace mls
