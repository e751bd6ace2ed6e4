/*
 * Runs three JSON vector files through the mls::vectors runner, one parameterised test instance
 * per file. An instance loads its file, finds the checker for the file's kind, and reports failing
 * cases by index before it compares the pass count with the number of cases.
 */
#include "mls/tools/check_support.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct PassiveClientFile {
    const char* kind;
    const char* path;
};

class PassiveClientVectors : public testing::TestWithParam<PassiveClientFile> {};

// Every case of the file passes the same check the mls-vectors command runs.
TEST_P(PassiveClientVectors, EveryCasePasses) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, GetParam().path);
    const auto* kind = mls::vectors::findKind(GetParam().kind);
    ASSERT_NE(kind, nullptr);
    const auto result = mls::vectors::runFile(*kind, mls::vectors::Json::parse(cases.dump()));
    for (const auto& [index, reason] : result.failures)
        ADD_FAILURE() << "case " << index << ": " << reason;
    // Catches a case that was neither passed nor listed as a failure.
    EXPECT_EQ(result.passed, cases.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PassiveClientVectors,
    testing::Values(PassiveClientFile{"passive-client-welcome", "mls/passive-client-welcome.json"},
                    PassiveClientFile{"passive-client-handling-commit",
                                      "mls/passive-client-handling-commit.json"},
                    PassiveClientFile{"passive-client-random", "mls/passive-client-random.json"}),
    [](const auto& info) {
        // gtest does not accept dashes in test names, so "passive-client-random" becomes
        // "passiveclientrandom".
        std::string name = info.param.kind;
        std::erase(name, '-');
        return name;
    });

} // namespace
