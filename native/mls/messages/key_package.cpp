/*
 * Encodes and decodes MLS key packages and the leaf nodes inside them. A KeyPackage wraps a signed
 * KeyPackageTBS, which contains a LeafNode, which in turn wraps LeafNodeContent. LeafNodeTBS
 * reuses that same content to form the bytes a leaf signature covers, adding the leaf's place in
 * the group when the source calls for it. The source tag steers both the middle of LeafNodeContent
 * and the presence of that context.
 */
#include "mls/messages/key_package.h"

namespace mls {

using codec::Reader;
using codec::Writer;

LeafNodeSource LeafNodeContent::leafNodeSource() const {
    switch (source.index()) {
    case 0:
        return LeafNodeSource::KeyPackage;
    case 1:
        return LeafNodeSource::Update;
    // Index 2, LeafNodeCommit, is the remaining alternative.
    default:
        return LeafNodeSource::Commit;
    }
}

LeafNodeContent LeafNodeContent::decode(Reader& r) {
    LeafNodeContent c;
    c.encryptionKey = r.opaque();
    c.signatureKey = r.opaque();
    c.credential = Credential::decode(r);
    c.capabilities = Capabilities::decode(r);
    // The source tag stands in the middle of the struct; its data come next, and the extensions
    // close the content whatever the source.
    switch (r.u8()) {
    case static_cast<uint8_t>(LeafNodeSource::KeyPackage):
        c.source = Lifetime::decode(r);
        break;
    case static_cast<uint8_t>(LeafNodeSource::Update):
        // An update has no data of its own, so the extensions follow the tag directly.
        c.source = LeafNodeUpdate{};
        break;
    case static_cast<uint8_t>(LeafNodeSource::Commit):
        c.source = LeafNodeCommit{r.opaque()};
        break;
    default:
        throw DecodeError("unknown leaf node source");
    }
    c.extensions = readStructs<Extension>(r);
    return c;
}

void LeafNodeContent::encode(Writer& w) const {
    w.opaque(encryptionKey);
    w.opaque(signatureKey);
    credential.encode(w);
    capabilities.encode(w);
    w.u8(static_cast<uint8_t>(leafNodeSource()));
    // LeafNodeUpdate matches neither branch, since its tag byte is already complete.
    if (const auto* lifetime = std::get_if<Lifetime>(&source))
        lifetime->encode(w);
    else if (const auto* commit = std::get_if<LeafNodeCommit>(&source))
        w.opaque(commit->parentHash);
    writeStructs(w, extensions);
}

LeafNode LeafNode::decode(Reader& r) {
    LeafNode n;
    n.content = LeafNodeContent::decode(r);
    n.signature = r.opaque();
    return n;
}

void LeafNode::encode(Writer& w) const {
    content.encode(w);
    w.opaque(signature);
}

LeafNodeTBS LeafNodeTBS::decode(Reader& r) {
    LeafNodeTBS t;
    t.content = LeafNodeContent::decode(r);
    // A key package is made before its leaf has a place in a group, so there is no context to
    // read. Update and commit leaves are tied to a group id and a leaf index, which LeafNode
    // itself does not carry.
    if (t.content.leafNodeSource() != LeafNodeSource::KeyPackage) {
        LeafNodeTBSContext ctx;
        ctx.groupId = r.opaque();
        ctx.leafIndex = LeafIndex(r.u32());
        t.context = std::move(ctx);
    }
    return t;
}

void LeafNodeTBS::encode(Writer& w) const {
    content.encode(w);
    const bool needsContext = content.leafNodeSource() != LeafNodeSource::KeyPackage;
    // Catches a missing as well as a surplus context. The content is already in the writer by now
    // and stays there if this throws.
    if (needsContext != context.has_value())
        throw InternalError("leaf node TBS context does not match the leaf node source");
    if (context) {
        w.opaque(context->groupId);
        w.u32(context->leafIndex.value());
    }
}

KeyPackageTBS KeyPackageTBS::decode(Reader& r) {
    KeyPackageTBS t;
    t.version = r.u16();
    t.cipherSuite = r.u16();
    t.initKey = r.opaque();
    t.leafNode = LeafNode::decode(r);
    t.extensions = readStructs<Extension>(r);
    return t;
}

void KeyPackageTBS::encode(Writer& w) const {
    w.u16(version);
    w.u16(cipherSuite);
    w.opaque(initKey);
    leafNode.encode(w);
    writeStructs(w, extensions);
}

KeyPackage KeyPackage::decode(Reader& r) {
    KeyPackage k;
    // The signature covers the encoding of tbs, which is why those fields form a struct that can
    // be encoded without it.
    k.tbs = KeyPackageTBS::decode(r);
    k.signature = r.opaque();
    return k;
}

void KeyPackage::encode(Writer& w) const {
    tbs.encode(w);
    w.opaque(signature);
}

} // namespace mls
