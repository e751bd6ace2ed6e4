// The parsed signing key: it signs exactly as the seed does, its copies share the parsed key
// safely across threads, and a moved-from key refuses rather than signing with nothing.

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/primitives.h"
#include "support/default_suite.h"
#include "support/seeded_random.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace mls;

namespace {

using testsupport::suite;

const Bytes kMessage = toBytes("a framed content to sign");

} // namespace

// Ed25519 is deterministic, so the held key and the seed path must give the same bytes.
TEST(SigningKey, SignsAsTheSeedDoesAndVerifies) {
    testsupport::SeededRandom rng;
    const auto pair = suite().generateSignatureKeyPair(rng);
    const crypto::SigningKey key(pair.privateKey);
    EXPECT_EQ(key.publicKey(), pair.publicKey);
    const Bytes sig = suite().sign(key, kMessage);
    EXPECT_EQ(sig, crypto::ed25519Sign(pair.privateKey, kMessage));
    EXPECT_EQ(sig, suite().sign(pair.privateKey.view(), kMessage));
    EXPECT_TRUE(suite().verify(pair.publicKey, kMessage, sig));
}

TEST(SigningKey, SeedOfTheWrongSizeIsRefused) {
    for (size_t size : {size_t{0}, size_t{31}, size_t{33}, size_t{64}})
        EXPECT_THROW(crypto::SigningKey(Bytes(size, 1)), CryptoError) << size;
}

// Copies, assignments and moves keep one working key each; the moved-from one refuses.
TEST(SigningKey, CopiesAndMovesSignAlikeAndMovedFromRefuses) {
    testsupport::SeededRandom rng;
    const auto pair = suite().generateSignatureKeyPair(rng);
    const auto other = suite().generateSignatureKeyPair(rng);
    crypto::SigningKey key(pair.privateKey);
    const Bytes want = key.sign(kMessage);

    crypto::SigningKey copy(key);
    crypto::SigningKey assigned(other.privateKey);
    assigned = key;
    crypto::SigningKey& self = assigned;
    assigned = self;
    crypto::SigningKey moved(std::move(copy));
    crypto::SigningKey moveAssigned(other.privateKey);
    moveAssigned = std::move(moved);
    for (const crypto::SigningKey* k : {&key, &assigned, &moveAssigned}) {
        EXPECT_EQ(k->sign(kMessage), want);
        EXPECT_EQ(k->publicKey(), pair.publicKey);
    }
    EXPECT_THROW(copy.sign(kMessage), InternalError);
    EXPECT_THROW(moved.sign(kMessage), InternalError);
    EXPECT_TRUE(copy.publicKey().empty());
}

// One parsed key signed from several threads at once (a copy per thread and the shared original).
TEST(SigningKey, ThreadsSigningWithOneParsedKeyAgree) {
    testsupport::SeededRandom rng;
    const auto pair = suite().generateSignatureKeyPair(rng);
    const crypto::SigningKey key(pair.privateKey);
    const Bytes want = key.sign(kMessage);
    constexpr int kThreads = 4;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const crypto::SigningKey mine = key;
            for (int i = 0; i < 200; ++i) {
                const crypto::SigningKey& k = (i % 2 == 0) ? key : mine;
                if (k.sign(kMessage) != want)
                    ++mismatches[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
