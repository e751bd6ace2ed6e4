/*
 * Runs the message codecs over JSON vector files. Two tests hand a whole file to the shared
 * runner, which is looked up by kind name and reports passes and failures. The third takes the
 * fields of the first case, finds a codec by structure name and confirms that lengthened or
 * shortened bytes are refused.
 */
#include "mls/codec/tls_codec.h"
#include "mls/tools/check_support.h"
#include "mls/tools/structures.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace mls;

namespace {

// The cases are dumped to text and parsed again to obtain the Json type the runner takes. A fatal
// assertion in here ends only this helper, not the calling test.
void expectAllPass(const char* kindName, const nlohmann::json& cases) {
    const auto* kind = vectors::findKind(kindName);
    ASSERT_NE(kind, nullptr);
    const auto result = vectors::runFile(*kind, vectors::Json::parse(cases.dump()));
    for (const auto& [index, reason] : result.failures)
        ADD_FAILURE() << "case " << index << ": " << reason;
    // Comparing the count also catches a case that was neither passed nor listed as a failure.
    EXPECT_EQ(result.passed, cases.size());
}

TEST(MessagesVectors, EveryStructureDecodesAndReencodesByteForByte) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/messages.json");
    expectAllPass("messages", cases);
}

TEST(DeserializationVectors, HeadersDecodeToTheirLengthAndBack) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/deserialization.json");
    expectAllPass("deserialization", cases);
}

// A decoder that ignores trailing bytes, or reads past a cut, would accept these.
TEST(MessagesVectors, AppendedOrCutByteIsADecodeError) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/messages.json");
    const std::pair<const char*, const char*> fields[] = {
        {"mls_welcome", "MLSMessage"},
        {"mls_group_info", "MLSMessage"},
        {"mls_key_package", "MLSMessage"},
        {"ratchet_tree", "RatchetTree"},
        {"group_secrets", "GroupSecrets"},
        {"add_proposal", "Add"},
        {"update_proposal", "Update"},
        {"remove_proposal", "Remove"},
        {"pre_shared_key_proposal", "PreSharedKey"},
        {"re_init_proposal", "ReInit"},
        {"external_init_proposal", "ExternalInit"},
        {"group_context_extensions_proposal", "GroupContextExtensions"},
        {"commit", "Commit"},
        {"public_message_application", "MLSMessage"},
        {"public_message_proposal", "MLSMessage"},
        {"public_message_commit", "MLSMessage"},
        {"private_message", "MLSMessage"},
    };
    const auto& first = cases.at(0);
    for (const auto& [name, structure] : fields) {
        const auto* codec = vectors::findStructure(structure);
        ASSERT_NE(codec, nullptr) << structure;
        Bytes bytes = testsupport::field(first, name);
        // The unaltered bytes must round-trip first; otherwise the refusals below could stem from
        // a wrong structure name in the table.
        ASSERT_EQ(codec->roundTrip(bytes), bytes) << name;
        Bytes longer = bytes;
        longer.push_back(0);
        EXPECT_THROW(codec->roundTrip(longer), DecodeError) << name << " with a byte appended";
        Bytes shorter = bytes;
        shorter.pop_back();
        EXPECT_THROW(codec->roundTrip(shorter), DecodeError) << name << " with a byte cut";
    }
}

} // namespace
