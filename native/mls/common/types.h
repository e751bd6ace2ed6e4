#pragma once

#include <compare>
#include <cstdint>

namespace mls {

// Thin wrappers so that a leaf index is never passed where a node index is expected. Arithmetic
// between different kinds is spelled out at the call site through value().
template <typename Tag, typename T> class StrongInt {
public:
    using ValueType = T;

    constexpr StrongInt() = default;
    constexpr explicit StrongInt(T v)
        : value_(v) {}

    constexpr T value() const { return value_; }

    friend constexpr bool operator==(StrongInt, StrongInt) = default;
    friend constexpr auto operator<=>(StrongInt, StrongInt) = default;

private:
    T value_ = 0;
};

struct LeafIndexTag {};
struct NodeIndexTag {};
struct LeafCountTag {};
struct EpochTag {};
struct GenerationTag {};

using LeafIndex = StrongInt<LeafIndexTag, uint32_t>;
using NodeIndex = StrongInt<NodeIndexTag, uint32_t>;
using LeafCount = StrongInt<LeafCountTag, uint32_t>;
using Epoch = StrongInt<EpochTag, uint64_t>;
using Generation = StrongInt<GenerationTag, uint32_t>;

// Leaf i sits at node 2i in the array representation of the tree.
constexpr NodeIndex toNode(LeafIndex leaf) {
    return NodeIndex(leaf.value() * 2);
}

} // namespace mls
