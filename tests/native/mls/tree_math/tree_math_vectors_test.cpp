/*
 * Runs the tree-math interop vectors through the shared runner and reports each failing case by
 * its index, or skips when the file is absent.
 */
#include "mls/tools/check_support.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace mls;

namespace {

TEST(TreeMathVectors, EveryRelationOfEveryNodeMatches) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/tree-math.json");
    const auto* kind = vectors::findKind("tree-math");
    ASSERT_NE(kind, nullptr);
    const auto result = vectors::runFile(*kind, vectors::Json::parse(cases.dump()));
    for (const auto& [index, reason] : result.failures)
        ADD_FAILURE() << "case " << index << ": " << reason;
    // Comparing with the file's own count also catches cases the runner passed over.
    EXPECT_EQ(result.passed, cases.size());
}

} // namespace
