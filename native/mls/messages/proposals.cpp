/*
 * Encodes and decodes the MLS proposals and the commits that bundle them. Each proposal struct
 * handles its own fields and writes no type; Proposal adds the two-byte type in front and
 * dispatches on it when reading. ProposalOrRef puts another tag before either a full proposal or a
 * reference, and Commit holds a list of these plus an optional UpdatePath. Unknown tags end
 * decoding with DecodeError.
 */
#include "mls/messages/proposals.h"

namespace mls {

using codec::Reader;
using codec::Writer;

Add Add::decode(Reader& r) {
    // The struct has a single member, so its encoding is exactly that of the key package, with no
    // extra bytes.
    return Add{KeyPackage::decode(r)};
}

void Add::encode(Writer& w) const {
    keyPackage.encode(w);
}

Update Update::decode(Reader& r) {
    return Update{LeafNode::decode(r)};
}

void Update::encode(Writer& w) const {
    leafNode.encode(w);
}

Remove Remove::decode(Reader& r) {
    // Names the leaf to remove by index alone; whether that leaf exists is not checked here.
    return Remove{LeafIndex(r.u32())};
}

void Remove::encode(Writer& w) const {
    w.u32(removed.value());
}

PreSharedKey PreSharedKey::decode(Reader& r) {
    return PreSharedKey{PreSharedKeyID::decode(r)};
}

void PreSharedKey::encode(Writer& w) const {
    psk.encode(w);
}

// Describes the group that is to replace the current one, which is why it has its own group id,
// version and cipher suite.
ReInit ReInit::decode(Reader& r) {
    ReInit p;
    p.groupId = r.opaque();
    p.version = r.u16();
    p.cipherSuite = r.u16();
    p.extensions = readStructs<Extension>(r);
    return p;
}

void ReInit::encode(Writer& w) const {
    w.opaque(groupId);
    w.u16(version);
    w.u16(cipherSuite);
    writeStructs(w, extensions);
}

ExternalInit ExternalInit::decode(Reader& r) {
    return ExternalInit{r.opaque()};
}

void ExternalInit::encode(Writer& w) const {
    w.opaque(kemOutput);
}

GroupContextExtensions GroupContextExtensions::decode(Reader& r) {
    return GroupContextExtensions{readStructs<Extension>(r)};
}

void GroupContextExtensions::encode(Writer& w) const {
    writeStructs(w, extensions);
}

ProposalType Proposal::type() const {
    // Add at index 0 yields 1 and GroupContextExtensions at index 6 yields 7. This works as long
    // as the variant follows the type numbers without a gap.
    return static_cast<ProposalType>(content.index() + 1);
}

Proposal Proposal::decode(Reader& r) {
    Proposal p;
    // Proposal types take two bytes, unlike the one-byte tag of ProposalOrRef.
    switch (r.u16()) {
    case proposal_type::kAdd:
        p.content = Add::decode(r);
        break;
    case proposal_type::kUpdate:
        p.content = Update::decode(r);
        break;
    case proposal_type::kRemove:
        p.content = Remove::decode(r);
        break;
    case proposal_type::kPsk:
        p.content = PreSharedKey::decode(r);
        break;
    case proposal_type::kReInit:
        p.content = ReInit::decode(r);
        break;
    case proposal_type::kExternalInit:
        p.content = ExternalInit::decode(r);
        break;
    case proposal_type::kGroupContextExtensions:
        p.content = GroupContextExtensions::decode(r);
        break;
    default:
        // Other proposal bodies carry no length of their own, so they cannot be skipped.
        throw DecodeError("unsupported proposal type");
    }
    return p;
}

void Proposal::encode(Writer& w) const {
    // Written here because the encode methods of the alternatives leave the type out.
    w.u16(type());
    std::visit([&](const auto& body) { body.encode(w); }, content);
}

ProposalOrRefType ProposalOrRef::type() const {
    // The variant has two alternatives, so anything but index 0 is a reference.
    return content.index() == 0 ? ProposalOrRefType::Proposal : ProposalOrRefType::Reference;
}

ProposalOrRef ProposalOrRef::decode(Reader& r) {
    // Built in place: a default ProposalOrRef would allocate a Proposal only to replace it.
    switch (r.u8()) {
    case static_cast<uint8_t>(ProposalOrRefType::Proposal):
        // Moves the decoded proposal into a box, since the variant holds proposals through Boxed.
        return ProposalOrRef{Boxed<Proposal>(Proposal::decode(r))};
    case static_cast<uint8_t>(ProposalOrRefType::Reference):
        return ProposalOrRef{ProposalRef{r.opaque()}};
    default:
        throw DecodeError("unknown proposal-or-reference type");
    }
}

void ProposalOrRef::encode(Writer& w) const {
    w.u8(static_cast<uint8_t>(type()));
    // The first dereference reaches the box and the second the Proposal inside it, whose encode
    // adds the proposal type after the tag written above.
    if (const auto* proposal = std::get_if<Boxed<Proposal>>(&content))
        (*proposal)->encode(w);
    else
        w.opaque(std::get<ProposalRef>(content).value);
}

Commit Commit::decode(Reader& r) {
    Commit c;
    c.proposals = readStructs<ProposalOrRef>(r);
    // A commit without a path leaves this empty, which differs from a path with an empty node
    // list.
    c.path = r.optional([](Reader& s) { return UpdatePath::decode(s); });
    return c;
}

void Commit::encode(Writer& w) const {
    writeStructs(w, proposals);
    // Encodes the UpdatePath only if there is one; the lambda is the counterpart of the one in
    // decode.
    w.optional(path, [](Writer& out, const UpdatePath& p) { p.encode(out); });
}

} // namespace mls
