/*
 * Advances the transcript hashes over one recorded commit and checks the result. The commit and
 * the previous interim hash yield new confirmed and interim hashes, which are compared in that
 * order. Last, the commit's confirmation tag is verified over the confirmed hash with the recorded
 * key.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/messages/framing.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/transcript.h"
#include "mls/tools/check_support.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

Verdict verifyTranscriptHashes(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));
    AuthenticatedContent content;
    // Caught here so that undecodable content is reported under its field name rather than as a
    // general exception.
    try {
        content =
            codec::decodeAll<AuthenticatedContent>(hexField(testCase, "authenticated_content"));
    } catch (const DecodeError& e) {
        return std::string("authenticated_content: does not decode (") + e.what() + ")";
    }
    // Later steps rely on this: the interim hash covers the confirmation tag, and the tag is
    // dereferenced for the final check.
    if (content.content.contentType() != ContentType::Commit || !content.auth.confirmationTag)
        return "authenticated_content: not a commit with a confirmation tag";

    const auto hashes =
        advanceTranscript(suite, hexField(testCase, "interim_transcript_hash_before"), content);
    if (Verdict v = compareBytes("confirmed_transcript_hash_after", hashes.confirmed,
                                 hexField(testCase, "confirmed_transcript_hash_after")))
        return v;
    if (Verdict v = compareBytes("interim_transcript_hash_after", hashes.interim,
                                 hexField(testCase, "interim_transcript_hash_after")))
        return v;
    // The file's confirmed hash can stand in for the computed one, since the first comparison
    // above has already shown them equal.
    if (!verifyConfirmationTag(suite, hexField(testCase, "confirmation_key"),
                               hexField(testCase, "confirmed_transcript_hash_after"),
                               *content.auth.confirmationTag))
        return "authenticated_content: confirmation tag does not verify under confirmation_key";
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND({"transcript-hashes",
                 {},
                 {"authenticated_content", "interim_transcript_hash_before"},
                 &verifyTranscriptHashes});

} // namespace mls::vectors
