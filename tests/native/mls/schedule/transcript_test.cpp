#include "mls/crypto/cipher_suite.h"
#include "mls/messages/framing.h"
#include "mls/schedule/transcript.h"

#include <gtest/gtest.h>

using namespace mls;

namespace {

AuthenticatedContent commitContent() {
    AuthenticatedContent ac;
    ac.content.groupId = toBytes("group");
    ac.content.epoch = 3;
    ac.content.sender.content = MemberSender{LeafIndex(1)};
    ac.content.body.content = Commit{};
    ac.auth.signature = Bytes(64, 1);
    ac.auth.confirmationTag = Bytes(32, 2);
    return ac;
}

} // namespace

// Only a commit with its confirmation tag moves the transcript; anything else would let a
// proposal or application message change the group's history.
TEST(Transcript, RefusesNonCommitsAndCommitsWithoutTag) {
    const CipherSuite suite(kSuiteX25519Aes128GcmSha256Ed25519);
    const Bytes interim(32, 0);
    EXPECT_NO_THROW(advanceTranscript(suite, interim, commitContent()));

    AuthenticatedContent app = commitContent();
    app.content.body.content = ApplicationData{toBytes("hi")};
    EXPECT_THROW(advanceTranscript(suite, interim, app), ProtocolError);

    AuthenticatedContent untagged = commitContent();
    untagged.auth.confirmationTag.reset();
    EXPECT_THROW(advanceTranscript(suite, interim, untagged), ProtocolError);
}

// The signature and the previous interim hash are both bound into the confirmed hash.
TEST(Transcript, ConfirmedHashCoversSignatureAndHistory) {
    const CipherSuite suite(kSuiteX25519Aes128GcmSha256Ed25519);
    const Bytes interim(32, 0);
    const auto base = advanceTranscript(suite, interim, commitContent());
    AuthenticatedContent otherSig = commitContent();
    otherSig.auth.signature[0] ^= 1;
    EXPECT_NE(advanceTranscript(suite, interim, otherSig).confirmed, base.confirmed);
    EXPECT_NE(advanceTranscript(suite, Bytes(32, 1), commitContent()).confirmed, base.confirmed);
    // The tag only enters the interim hash.
    AuthenticatedContent otherTag = commitContent();
    (*otherTag.auth.confirmationTag)[0] ^= 1;
    const auto tagged = advanceTranscript(suite, interim, otherTag);
    EXPECT_EQ(tagged.confirmed, base.confirmed);
    EXPECT_NE(tagged.interim, base.interim);
}
