/*
 * Feeds random and altered bytes to the call decoder, the state parser and attachment decryption.
 * The first two may accept an input or refuse it with their own failure type, while an altered
 * attachment must be refused. An exception of another type escapes the handlers and fails the
 * test.
 */
#include "api/attachment_file/attachment_file.h"
#include "api/mls/attachment.h"
#include "api/mls/state_blob.h"
#include "bridge_generated/codec.h"
#include "bridge_generated/dispatch.h"
#include "test_bytes.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using qm::Bytes;

// Random and mutated inputs reach the decoders of outside bytes; each must refuse with its own
// failure type and never with anything else.
class RandomInput : public ::testing::Test {
protected:
    // The fixed seed makes a failure repeatable. GoogleTest builds a new fixture for each test, so
    // the sequence does not depend on which tests ran before.
    std::mt19937_64 rng{20261215};

    Bytes randomBytes(std::size_t maxLen) {
        Bytes b(rng() % (maxLen + 1));
        for (auto& v : b)
            v = static_cast<uint8_t>(rng());
        // Small lengths and counts are more interesting than random 32-bit ones.
        if (b.size() >= 4 && rng() % 2)
            b[1] = b[2] = b[3] = 0;
        return b;
    }
};

TEST_F(RandomInput, ArgumentDecoderRefusesOnlyWithCodecErrors) {
    for (int i = 0; i < 20'000; ++i) {
        const int32_t op = static_cast<int32_t>(rng() % 32);
        const Bytes msg = randomBytes(48);
        try {
            qm::Call c = qm::decodeCall(op, 0, msg);
            // The drawn operations run from 0 to 31, so a call decoded from 0 must not come back
            // as 0.
            EXPECT_GE(c.op, 1);
        } catch (const qm::CodecError&) {
        }
    }
}

TEST_F(RandomInput, StatePlaintextParserRefusesOnlyWithStateFailures) {
    for (int i = 0; i < 20'000; ++i) {
        // The valid start lets the random tail reach the fields behind it, where wholly random
        // bytes would nearly always stop at the first check.
        Bytes p = qmtest::bytesOf("QMMLS1");
        const Bytes tail = randomBytes(64);
        p.insert(p.end(), tail.begin(), tail.end());
        try {
            qm::parseStatePlaintext(p);
        } catch (const qm::MlsFailure& f) {
            EXPECT_EQ(f.kind(), qm::MlsFailureKind::state);
        }
    }
}

TEST_F(RandomInput, MutatedAttachmentBlobsNeverOpen) {
    const Bytes key = qmtest::counting(32);
    const auto sealed = qm::attachment::encrypt(qmtest::counting(70'000), key, {1, 2, 3, 4});
    for (int i = 0; i < 300; ++i) {
        Bytes blob = sealed.blob;
        switch (rng() % 3) {
        case 0:
            // The mask is 1 to 255 and never 0, so the byte really changes.
            blob[rng() % blob.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
        case 1:
            // The new size is below the old one, so at least one byte is lost.
            blob.resize(rng() % blob.size());
            break;
        default:
            blob.insert(blob.begin() + static_cast<long>(rng() % blob.size()),
                        static_cast<uint8_t>(rng()));
        }
        // The digest is taken after the change and matches the altered blob, so a digest
        // comparison alone cannot refuse it.
        const auto digest = qm::sha256(blob);
        EXPECT_THROW(qm::attachment::decrypt(key, digest, blob), qm::MlsFailure);
    }
}

} // namespace
