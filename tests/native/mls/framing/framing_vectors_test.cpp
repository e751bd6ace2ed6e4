/*
 * Feeds published message protection and welcome cases to the checker in mls::vectors and turns
 * its result into test failures. Both tests load a file and share one helper, which looks up the
 * checker by name and reports each failed case with its index and reason.
 */
#include "mls/tools/check_support.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

void expectEveryProtectionCasePasses(const char* kindName, const nlohmann::json& cases) {
    const auto* kind = mls::vectors::findKind(kindName);
    ASSERT_NE(kind, nullptr);
    // Goes through text because the checker takes its own Json type.
    const auto result = mls::vectors::runFile(*kind, mls::vectors::Json::parse(cases.dump()));
    for (const auto& [index, reason] : result.failures)
        ADD_FAILURE() << "case " << index << ": " << reason;
    // Compares with the full number of cases, so one that neither failed nor passed is noticed
    // too.
    EXPECT_EQ(result.passed, cases.size());
}

// Published messages open, and our own protection of the same content opens again.
TEST(MessageProtectionVectors, PublishedAndReprotectedMessagesOpen) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/message-protection.json");
    expectEveryProtectionCasePasses("message-protection", cases);
}

TEST(WelcomeVectors, JoinerDecryptsVerifiesAndConfirms) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/welcome.json");
    expectEveryProtectionCasePasses("welcome", cases);
}

} // namespace
