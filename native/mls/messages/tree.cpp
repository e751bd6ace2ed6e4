/*
 * Encodes and decodes the MLS ratchet tree, the update paths that refresh it, and the inputs to
 * its tree and parent hashes. Node and TreeHashInput are leaf-or-parent variants that put a node
 * type byte before their body. Blank nodes appear in the tree and in the hash inputs as absent
 * optionals, so a missing node is still recorded. Leaf contents are left to LeafNode, while parent
 * nodes are handled here.
 */
#include "mls/messages/tree.h"

namespace mls {

using codec::Reader;
using codec::Writer;

ParentNode ParentNode::decode(Reader& r) {
    ParentNode p;
    p.encryptionKey = r.opaque();
    p.parentHash = r.opaque();
    // Indexes are kept in the order they arrive; nothing here sorts them or looks for duplicates.
    p.unmergedLeaves = r.vector([](Reader& s) { return LeafIndex(s.u32()); });
    return p;
}

void ParentNode::encode(Writer& w) const {
    w.opaque(encryptionKey);
    w.opaque(parentHash);
    w.vector(unmergedLeaves, [](Writer& out, LeafIndex leaf) { out.u32(leaf.value()); });
}

NodeType Node::type() const {
    // Relies on LeafNode being the first alternative.
    return content.index() == 0 ? NodeType::Leaf : NodeType::Parent;
}

Node Node::decode(Reader& r) {
    Node n;
    if (readNodeType(r) == NodeType::Leaf)
        n.content = LeafNode::decode(r);
    else
        n.content = ParentNode::decode(r);
    return n;
}

void Node::encode(Writer& w) const {
    w.u8(static_cast<uint8_t>(type()));
    std::visit([&](const auto& body) { body.encode(w); }, content);
}

RatchetTree RatchetTree::decode(Reader& r) {
    RatchetTree t;
    // Every entry begins with a presence marker. The return type is spelled out because the lambda
    // returns both nullopt and a Node, from which no common type could be deduced.
    t.nodes = r.vector([](Reader& s) -> HeapOptional<Node> {
        if (!s.presence())
            return std::nullopt;
        return Node::decode(s);
    });
    return t;
}

void RatchetTree::encode(Writer& w) const {
    w.vector(nodes, [](Writer& out, const HeapOptional<Node>& node) {
        // Written for blanks too, so later nodes keep their positions: leaf, blank, leaf decodes
        // to three entries with the middle one empty.
        out.presence(node.has_value());
        if (node)
            node->encode(out);
    });
}

UpdatePathNode UpdatePathNode::decode(Reader& r) {
    UpdatePathNode n;
    n.encryptionKey = r.opaque();
    n.encryptedPathSecret = readStructs<HPKECiphertext>(r);
    return n;
}

void UpdatePathNode::encode(Writer& w) const {
    w.opaque(encryptionKey);
    writeStructs(w, encryptedPathSecret);
}

UpdatePath UpdatePath::decode(Reader& r) {
    UpdatePath p;
    p.leafNode = LeafNode::decode(r);
    // An empty list is accepted here, as its length is not compared with any tree.
    p.nodes = readStructs<UpdatePathNode>(r);
    return p;
}

void UpdatePath::encode(Writer& w) const {
    leafNode.encode(w);
    writeStructs(w, nodes);
}

NodeType TreeHashInput::type() const {
    return content.index() == 0 ? NodeType::Leaf : NodeType::Parent;
}

TreeHashInput TreeHashInput::decode(Reader& r) {
    TreeHashInput t;
    // The two branches differ in layout: a leaf starts with its index, while a parent has none and
    // ends with the hashes of its two children.
    if (readNodeType(r) == NodeType::Leaf) {
        LeafNodeHashInput leaf;
        leaf.leafIndex = LeafIndex(r.u32());
        // An absent leaf is a blank one. Its index was read before, so blank leaves at different
        // positions still give different hash inputs.
        leaf.leafNode = r.optional([](Reader& s) { return LeafNode::decode(s); });
        t.content = std::move(leaf);
    } else {
        ParentNodeHashInput parent;
        // A blank parent is allowed as well, and the child hashes follow either way.
        parent.parentNode = r.optional([](Reader& s) { return ParentNode::decode(s); });
        parent.leftHash = r.opaque();
        parent.rightHash = r.opaque();
        t.content = std::move(parent);
    }
    return t;
}

void TreeHashInput::encode(Writer& w) const {
    w.u8(static_cast<uint8_t>(type()));
    if (const auto* leaf = std::get_if<LeafNodeHashInput>(&content)) {
        w.u32(leaf->leafIndex.value());
        w.optional(leaf->leafNode, [](Writer& out, const LeafNode& n) { n.encode(out); });
    } else {
        // Safe to fetch without a test because the variant has just these two alternatives and the
        // leaf was ruled out above.
        const auto& parent = std::get<ParentNodeHashInput>(content);
        w.optional(parent.parentNode, [](Writer& out, const ParentNode& n) { n.encode(out); });
        w.opaque(parent.leftHash);
        w.opaque(parent.rightHash);
    }
}

// Three consecutive fields without a tag or optional part, so their order is the whole format.
ParentHashInput ParentHashInput::decode(Reader& r) {
    ParentHashInput p;
    p.encryptionKey = r.opaque();
    p.parentHash = r.opaque();
    p.originalSiblingTreeHash = r.opaque();
    return p;
}

void ParentHashInput::encode(Writer& w) const {
    w.opaque(encryptionKey);
    w.opaque(parentHash);
    w.opaque(originalSiblingTreeHash);
}

} // namespace mls
