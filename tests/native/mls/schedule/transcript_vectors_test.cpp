/*
 * Replays published commits through advanceTranscript and compares both resulting hashes with the
 * expected ones. Each supported case is decoded into an AuthenticatedContent, hashed onto its
 * starting interim hash, and its tag is then checked against the confirmed hash just computed.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/messages/framing.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/transcript.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>

using namespace mls;
using testsupport::field;
using testsupport::hex;

// The commit's own confirmation tag must verify over the new confirmed hash, and both hashes
// must chain from the interim hash before it.
TEST(TranscriptHashVectors, CommitMovesBothHashesAndItsTagVerifies) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/transcript-hashes.json");
    int checked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        auto found = CipherSuite::find(c.at("cipher_suite").get<uint16_t>());
        if (!found)
            continue;
        const auto content =
            codec::decodeAll<AuthenticatedContent>(field(c, "authenticated_content"));
        // These stop the test early because advanceTranscript refuses a non-commit and the tag is
        // dereferenced below.
        ASSERT_EQ(content.content.contentType(), ContentType::Commit);
        ASSERT_TRUE(content.auth.confirmationTag.has_value());

        const auto hashes =
            advanceTranscript(*found, field(c, "interim_transcript_hash_before"), content);
        EXPECT_EQ(hex(hashes.confirmed), c.at("confirmed_transcript_hash_after"));
        EXPECT_EQ(hex(hashes.interim), c.at("interim_transcript_hash_after"));
        EXPECT_TRUE(verifyConfirmationTag(*found, field(c, "confirmation_key"), hashes.confirmed,
                                          *content.auth.confirmationTag));
        ++checked;
    }
    // Cases with an unsupported suite are passed over, so without this count a file of such cases
    // would succeed with nothing compared.
    EXPECT_GT(checked, 0);
}
