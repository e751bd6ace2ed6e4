/*
 * Guards the number that identifies the operation table and record layouts. The tests rebuild the
 * canonical text from kOps and kRecords at run time, hash it, and compare the result with
 * kShapeNumber, so the two computations check each other.
 */
#include "bridge_generated/op_table.h"
#include "bridge_generated/shape.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The canonical text spelled out again, independently of the constexpr hashing.
std::string canonicalText(const std::vector<qm_abi::OpEntry>& ops) {
    std::string text;
    // Each operation gives one line, "id name(args) -> result", and the records follow; order,
    // spaces and newlines all feed the hash.
    for (const auto& op : ops)
        text += std::to_string(op.id) + " " + std::string(op.name) + "(" + std::string(op.args) +
                ") -> " + std::string(op.result) + "\n";
    for (const auto& r : qm_abi::kRecords)
        text += std::string(r.name) + " {" + std::string(r.fields) + "}\n";
    return text;
}

uint32_t fnv1a(const std::string& s) {
    uint32_t h = 2166136261u;
    // Reading as unsigned char keeps a byte above 0x7F from being sign-extended and flipping the
    // upper bits of h.
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::vector<qm_abi::OpEntry> tableCopy() {
    return {std::begin(qm_abi::kOps), std::end(qm_abi::kOps)};
}

TEST(ShapeNumber, RecomputedAtRunTimeFromTheTableMatchesTheBuiltConstant) {
    EXPECT_EQ(static_cast<int32_t>(fnv1a(canonicalText(tableCopy()))), qm_abi::kShapeNumber);
    EXPECT_EQ(qm::shapeNumber(), qm_abi::kShapeNumber);
}

TEST(ShapeNumber, ChangesWhenOneArgumentTypeChanges) {
    auto ops = tableCopy();
    // Ids start at 1, so index 13 holds operation 14.
    ops[13].args = "device, count: u64"; // key packages
    EXPECT_NE(static_cast<int32_t>(fnv1a(canonicalText(ops))), qm_abi::kShapeNumber);
}

TEST(ShapeNumber, OperationIdsMatchTheSortedNames) {
    std::vector<std::string> names;
    for (const auto& op : qm_abi::kOps)
        names.emplace_back(op.name);
    auto sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // Inserting a name in the middle shifts the ids after it.
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.size(), 30u);
    EXPECT_EQ(QM_OP_MlsDevice_key_packages, 14);
    EXPECT_EQ(QM_OP_seal_bytes, 30);
}

} // namespace
