/*
 * Keeps the ratchet tree as two parallel arrays of equal length, nodes and cached hashes, with
 * leaf i at index 2i and parents at odd indices. Steps that change a node clear the cached hashes
 * of that node and its ancestors, and later hash requests refill them on demand. Resolution
 * decides which parents on a sender's path receive keys; merging a path then writes those parents
 * and chains them by parent hash. The cache does not record the cipher suite, so one tree must be
 * hashed with the same suite throughout.
 */
#include "mls/tree/ratchet_tree.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/tree/tree_math.h"

#include <algorithm>

namespace mls::tree {

namespace {

// Binary search needs the list in ascending order; an unsorted list can miss a leaf that is
// present.
bool contains(const std::vector<LeafIndex>& sorted, LeafIndex i) {
    return std::binary_search(sorted.begin(), sorted.end(), i);
}

// Whether any excluded leaf lies under x.
bool anyUnder(const std::vector<LeafIndex>& sorted, NodeIndex x) {
    for (LeafIndex i : sorted) {
        if (inSubtree(toNode(i), x))
            return true;
    }
    return false;
}

} // namespace

Tree::Tree()
    : leaves_(1)
    , nodes_(1)
    , hashCache_(1) {}

Tree::Tree(LeafNode firstLeaf)
    : Tree() {
    nodes_[0] = Node{std::move(firstLeaf)};
}

Tree Tree::fromWire(const RatchetTree& wire) {
    if (wire.nodes.empty())
        throw ProtocolError("tree_invalid", "empty ratchet tree");
    if (!wire.nodes.back().has_value())
        throw ProtocolError("tree_invalid", "ratchet tree ends in a blank node");
    // Besides bounding the size, this makes the cast to 32 bits below lossless: 2^31 leaves give
    // 2^32 - 1 nodes.
    if (wire.nodes.size() > nodeWidth(LeafCount(uint32_t{1} << 31)))
        throw ProtocolError("tree_invalid", "ratchet tree too large");
    for (size_t i = 0; i < wire.nodes.size(); ++i) {
        const auto& n = wire.nodes[i];
        if (!n)
            continue;
        // leaf() and parent() choose the variant's type from the index alone, so a node of the
        // wrong type must be refused before it gets into the tree.
        const bool leafSlot = (i % 2) == 0;
        if (leafSlot != (n->type() == NodeType::Leaf))
            throw ProtocolError("tree_invalid", "node type does not match its position");
    }
    Tree t;
    const uint32_t width = static_cast<uint32_t>(wire.nodes.size());
    // The wire form lacks trailing blanks, so the leaf count is rounded up to a power of two. A
    // width of 5 gives (5 + 2) / 2 = 3 leaves, rounded to 4, and the array is padded to 7 nodes.
    t.leaves_ = fullLeafCount((width + 2) / 2);
    t.nodes_ = wire.nodes;
    t.nodes_.resize(nodeWidth(t.leaves_));
    t.hashCache_.assign(t.nodes_.size(), Bytes{});
    return t;
}

RatchetTree Tree::toWire() const {
    RatchetTree wire;
    // A wholly blank tree ends up as an empty list, which fromWire refuses.
    size_t end = nodes_.size();
    while (end > 0 && !nodes_[end - 1])
        --end;
    wire.nodes.assign(nodes_.begin(), nodes_.begin() + static_cast<ptrdiff_t>(end));
    return wire;
}

const Node* Tree::node(NodeIndex x) const {
    // An index beyond the array throws std::out_of_range; null means only that the node is blank.
    const auto& n = nodes_.at(x.value());
    return n ? &*n : nullptr;
}

const LeafNode* Tree::leaf(LeafIndex i) const {
    // Unlike node(), a leaf index past the end gives null, so callers such as updateLeaf and
    // removeLeaf treat it like a blank leaf.
    if (i.value() >= leaves_.value())
        return nullptr;
    const Node* n = node(toNode(i));
    return n ? &std::get<LeafNode>(n->content) : nullptr;
}

// Inside the class this name hides the free parent(NodeIndex, LeafCount) of the tree arithmetic;
// this one returns a node's content, not an index.
const ParentNode* Tree::parent(NodeIndex x) const {
    if (isLeaf(x))
        return nullptr;
    const Node* n = node(x);
    return n ? &std::get<ParentNode>(n->content) : nullptr;
}

const HPKEPublicKey* Tree::encryptionKey(NodeIndex x) const {
    const Node* n = node(x);
    if (!n)
        return nullptr;
    if (const auto* l = std::get_if<LeafNode>(&n->content))
        return &l->content.encryptionKey;
    return &std::get<ParentNode>(n->content).encryptionKey;
}

std::vector<LeafIndex> Tree::memberLeaves() const {
    std::vector<LeafIndex> out;
    for (uint32_t i = 0; i < leaves_.value(); ++i) {
        if (nodes_[2 * i])
            out.emplace_back(i);
    }
    return out;
}

// Appends in order: a blank parent contributes its left then its right child's resolution, while a
// filled parent contributes itself followed by its unmerged leaves. With leaves 0 and 1 filled
// under a blank node 1, the result is nodes 0 and 2; if node 1 is filled and lists leaf 1 as
// unmerged, it is nodes 1 and 2.
void Tree::resolutionInto(NodeIndex x, const std::vector<LeafIndex>& excluded,
                          std::vector<NodeIndex>& out) const {
    const auto& n = nodes_[x.value()];
    if (isLeaf(x)) {
        if (n && !contains(excluded, toLeaf(x)))
            out.push_back(x);
        return;
    }
    if (!n) {
        resolutionInto(left(x), excluded, out);
        resolutionInto(right(x), excluded, out);
        return;
    }
    out.push_back(x);
    for (LeafIndex u : std::get<ParentNode>(n->content).unmergedLeaves) {
        if (!contains(excluded, u))
            out.push_back(toNode(u));
    }
}

std::vector<NodeIndex> Tree::resolution(NodeIndex x, const std::vector<LeafIndex>& excluded) const {
    std::vector<NodeIndex> out;
    resolutionInto(x, excluded, out);
    return out;
}

// Walks up from the leaf, keeping child one step behind p so that the other child of p is the
// copath node. With four leaves and only 0 and 1 filled, leaf 0 has the path 1, 3; node 1 stays
// because node 2 is filled, and node 3 goes because nothing is filled under node 5.
std::vector<NodeIndex> Tree::filteredDirectPath(LeafIndex leafIndex) const {
    std::vector<NodeIndex> out;
    NodeIndex child = toNode(leafIndex);
    for (NodeIndex p : directPath(child, leaves_)) {
        const NodeIndex copathChild = left(p) == child ? right(p) : left(p);
        if (!resolution(copathChild).empty())
            out.push_back(p);
        child = p;
    }
    return out;
}

// Hashes the serialised tree hash input. A leaf writes its index and ignores the two child hashes;
// a parent appends both. An excluded leaf is written as absent, exactly as a blank one would be.
Bytes Tree::hashNode(const CipherSuite& suite, NodeIndex x, BytesView leftHash, BytesView rightHash,
                     const std::vector<LeafIndex>* excluded) const {
    codec::Writer w;
    const auto& n = nodes_[x.value()];
    if (isLeaf(x)) {
        const LeafIndex li = toLeaf(x);
        w.u8(static_cast<uint8_t>(NodeType::Leaf));
        w.u32(li.value());
        const bool present = n && !(excluded && contains(*excluded, li));
        w.presence(present);
        if (present)
            std::get<LeafNode>(n->content).encode(w);
    } else {
        w.u8(static_cast<uint8_t>(NodeType::Parent));
        w.presence(n.has_value());
        if (n) {
            const auto& p = std::get<ParentNode>(n->content);
            if (excluded && !excluded->empty()) {
                // Works on a copy, since the stored node must keep its unmerged leaves.
                ParentNode copy = p;
                std::erase_if(copy.unmergedLeaves,
                              [&](LeafIndex u) { return contains(*excluded, u); });
                copy.encode(w);
            } else {
                p.encode(w);
            }
        }
        w.opaque(leftHash);
        w.opaque(rightHash);
    }
    return suite.hash(w.bytes());
}

Bytes Tree::nodeHash(const CipherSuite& suite, NodeIndex x) const {
    // The reference stays valid through the recursion because hashing never resizes the cache.
    // This const method does write to it, so threads sharing a tree need a lock.
    Bytes& cached = hashCache_[x.value()];
    if (!cached.empty())
        return cached;
    if (isLeaf(x)) {
        cached = hashNode(suite, x, {}, {}, nullptr);
    } else {
        const Bytes l = nodeHash(suite, left(x));
        const Bytes r = nodeHash(suite, right(x));
        cached = hashNode(suite, x, l, r, nullptr);
    }
    return cached;
}

Bytes Tree::treeHash(const CipherSuite& suite) const {
    return nodeHash(suite, root(leaves_));
}

Bytes Tree::nodeHashes(const CipherSuite& suite) const {
    // Afterwards each cache entry is filled, even if the root was already cached: filling a parent
    // fills both children first, and clearing a node also clears everything above it.
    treeHash(suite);
    Bytes out;
    out.reserve(hashCache_.size() * suite.nh());
    for (const Bytes& h : hashCache_)
        out.insert(out.end(), h.begin(), h.end());
    return out;
}

bool Tree::adoptNodeHashes(const CipherSuite& suite, BytesView hashes, BytesView treeHash) {
    const size_t nh = suite.nh();
    // The exact size is what keeps every slice taken by kept() inside the buffer.
    if (hashes.size() != nodes_.size() * nh)
        return false;
    auto kept = [&](NodeIndex x) { return hashes.subspan(size_t{x.value()} * nh, nh); };
    auto same = [](BytesView a, BytesView b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    if (!same(kept(root(leaves_)), treeHash))
        return false;
    // Odd indices are the parents. A tree of one leaf has none, so there the root comparison alone
    // covers its only hash.
    for (uint32_t xi = 1; xi < nodes_.size(); xi += 2) {
        const NodeIndex p(xi);
        if (!same(hashNode(suite, p, kept(left(p)), kept(right(p)), nullptr), kept(p)))
            return false;
    }
    // The cache is written only after all checks have passed, so a refusal leaves it as it was.
    for (uint32_t xi = 0; xi < nodes_.size(); ++xi) {
        const BytesView h = kept(NodeIndex(xi));
        hashCache_[xi].assign(h.begin(), h.end());
    }
    return true;
}

Bytes Tree::hashExcluding(const CipherSuite& suite, NodeIndex x,
                          const std::vector<LeafIndex>& excluded) const {
    // When no excluded leaf lies below x, the ordinary hash is the same and the cache can serve
    // it. Hashes with leaves left out are never cached, because the cache holds only those of the
    // full subtree.
    if (excluded.empty() || !anyUnder(excluded, x))
        return nodeHash(suite, x);
    if (isLeaf(x))
        return hashNode(suite, x, {}, {}, &excluded);
    const Bytes l = hashExcluding(suite, left(x), excluded);
    const Bytes r = hashExcluding(suite, right(x), excluded);
    return hashNode(suite, x, l, r, &excluded);
}

Bytes Tree::parentHash(const CipherSuite& suite, NodeIndex p, NodeIndex sibling) const {
    const ParentNode* pn = parent(p);
    if (!pn)
        throw InternalError("parent hash of a blank node");
    // Sorted in a copy because the exclusion lookups use binary search, and a tree read from the
    // wire has not had the order of this list checked here.
    std::vector<LeafIndex> unmerged = pn->unmergedLeaves;
    std::sort(unmerged.begin(), unmerged.end());
    codec::Writer w;
    w.opaque(pn->encryptionKey);
    w.opaque(pn->parentHash);
    w.opaque(hashExcluding(suite, sibling, unmerged));
    return suite.hash(w.bytes());
}

bool Tree::parentHashesValid(const CipherSuite& suite) const {
    for (uint32_t xi = 1; xi < nodes_.size(); xi += 2) {
        const NodeIndex p(xi);
        const ParentNode* pn = parent(p);
        if (!pn)
            continue;
        std::vector<LeafIndex> unmerged = pn->unmergedLeaves;
        std::sort(unmerged.begin(), unmerged.end());
        size_t links = 0;
        // Tries each child in turn as the side holding the link, with the other child as the
        // sibling that is hashed. Leaves unmerged at p are skipped as candidates, since they were
        // added after p was set.
        for (const auto& [child, other] :
             {std::pair{left(p), right(p)}, std::pair{right(p), left(p)}}) {
            const Bytes want = parentHash(suite, p, other);
            for (NodeIndex d : resolution(child, unmerged)) {
                const Node* dn = node(d);
                const Bytes* have = nullptr;
                if (const auto* l = std::get_if<LeafNode>(&dn->content)) {
                    // Only a leaf whose source is a commit carries a parent hash; other leaves
                    // leave have null and cannot count as a link.
                    if (const auto* c = std::get_if<LeafNodeCommit>(&l->content.source))
                        have = &c->parentHash;
                } else {
                    have = &std::get<ParentNode>(dn->content).parentHash;
                }
                if (have && *have == want)
                    ++links;
            }
        }
        if (links != 1)
            return false;
    }
    return true;
}

// A node's hash covers its whole subtree, so a change reaches every ancestor up to the root, while
// siblings keep their cached hashes.
void Tree::invalidate(NodeIndex x) {
    hashCache_[x.value()].clear();
    for (NodeIndex p : directPath(x, leaves_))
        hashCache_[p.value()].clear();
}

void Tree::resize(LeafCount leaves) {
    leaves_ = leaves;
    nodes_.resize(nodeWidth(leaves));
    hashCache_.resize(nodes_.size());
    // The root moved; every hash above the old subtree is stale. Nodes of the left half keep
    // their indices and their hashes.
    for (NodeIndex p : directPath(NodeIndex(0), leaves_))
        hashCache_[p.value()].clear();
}

LeafIndex Tree::nextFreeLeaf() const {
    for (uint32_t i = 0; i < leaves_.value(); ++i) {
        if (!nodes_[2 * i])
            return LeafIndex(i);
    }
    return LeafIndex(leaves_.value());
}

LeafIndex Tree::addLeaf(LeafNode leafNode) {
    const LeafIndex i = nextFreeLeaf();
    // No free leaf was found. The tree must grow before directPath runs below, since both the path
    // and the bounds depend on the leaf count.
    if (i.value() >= leaves_.value()) {
        if (leaves_.value() >= (uint32_t{1} << 31))
            throw ProtocolError("tree_full", "ratchet tree cannot grow further");
        resize(LeafCount(leaves_.value() * 2));
    }
    const NodeIndex x = toNode(i);
    nodes_[x.value()] = Node{std::move(leafNode)};
    for (NodeIndex p : directPath(x, leaves_)) {
        auto& n = nodes_[p.value()];
        if (!n)
            continue;
        auto& unmerged = std::get<ParentNode>(n->content).unmergedLeaves;
        // Inserting at the upper bound keeps an already ascending list ascending.
        unmerged.insert(std::upper_bound(unmerged.begin(), unmerged.end(), i), i);
    }
    invalidate(x);
    return i;
}

void Tree::blankPath(LeafIndex i) {
    const NodeIndex x = toNode(i);
    for (NodeIndex p : directPath(x, leaves_))
        nodes_[p.value()].reset();
    invalidate(x);
}

void Tree::updateLeaf(LeafIndex i, LeafNode leafNode) {
    if (!leaf(i))
        throw ProtocolError("tree_invalid", "update of a blank leaf");
    // The new leaf goes in first; blankPath then clears the cached hashes of the leaf as well as
    // of its path.
    nodes_[toNode(i).value()] = Node{std::move(leafNode)};
    blankPath(i);
}

void Tree::setLeaf(LeafIndex i, LeafNode leafNode) {
    nodes_.at(toNode(i).value()) = Node{std::move(leafNode)};
    invalidate(toNode(i));
}

void Tree::removeLeaf(LeafIndex i) {
    if (!leaf(i))
        throw ProtocolError("tree_invalid", "removal of a blank leaf");
    nodes_[toNode(i).value()].reset();
    // Must run before truncate, which may drop this leaf and part of its path from the arrays.
    blankPath(i);
    truncate();
}

void Tree::truncate() {
    // Halves as often as it can but stops at one leaf. With 8 leaves and only 0 to 2 filled,
    // leaves 4 to 7 go; leaf 2 then keeps the size at 4. Remaining nodes keep their indices and
    // subtrees, so their cached hashes still hold.
    while (leaves_.value() > 1) {
        const uint32_t half = leaves_.value() / 2;
        bool rightBlank = true;
        for (uint32_t l = half; l < leaves_.value() && rightBlank; ++l)
            rightBlank = !nodes_[2 * l];
        if (!rightBlank)
            break;
        leaves_ = LeafCount(half);
        nodes_.resize(nodeWidth(leaves_));
        hashCache_.resize(nodes_.size());
    }
}

Bytes Tree::mergePath(const CipherSuite& suite, LeafIndex sender, const std::vector<Bytes>& keys) {
    const std::vector<NodeIndex> filtered = filteredDirectPath(sender);
    // Checked before anything is changed, so a path of the wrong length leaves the tree intact.
    if (filtered.size() != keys.size())
        throw ProtocolError("path_invalid",
                            "update path length differs from the filtered direct path");
    // Clears the whole direct path, so nodes filtered out of it stay blank and the new parents
    // start without unmerged leaves.
    blankPath(sender);
    for (size_t k = 0; k < filtered.size(); ++k) {
        ParentNode pn;
        pn.encryptionKey = keys[k];
        nodes_[filtered[k].value()] = Node{std::move(pn)};
    }
    invalidate(toNode(sender));
    // Top down: each node's parent hash is its filtered parent's ParentHash with the sibling on
    // the side away from the sender.
    const NodeIndex leafNode = toNode(sender);
    auto awayFromLeaf = [&](NodeIndex p) {
        return inSubtree(leafNode, left(p)) ? right(p) : left(p);
    };
    // The topmost filtered node gets an empty parent hash. If the filtered path is empty, the
    // returned value is empty too.
    Bytes above;
    for (size_t k = filtered.size(); k-- > 0;) {
        auto& pn = std::get<ParentNode>(nodes_[filtered[k].value()]->content);
        // Must be set before parentHash is called on this node, because that hash covers the
        // node's own parentHash field and feeds the next node down.
        pn.parentHash = above;
        invalidate(filtered[k]);
        above = parentHash(suite, filtered[k], awayFromLeaf(filtered[k]));
    }
    return above;
}

} // namespace mls::tree
