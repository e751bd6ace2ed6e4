// The fuzz target's entry function under GCC, over every structure of the vector files, cut
// short and with single bits flipped at deterministic places.

#include "mls_decoders_entry.h"
#include "support/mls_vectors.h"
#include "vector_structures.h"

#include <gtest/gtest.h>

namespace {

// A fixed linear congruential sequence, so every run mutates the same places.
struct Lcg {
    uint64_t state;
    // Advances the state and returns a number from 0 to bound - 1, so bound must not be zero.
    uint64_t next(uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of a sequence modulo 2^64 repeat after short periods, so the draw uses only
        // the upper 31 bits.
        return (state >> 33) % bound;
    }
};

TEST(MlsDecodersReplay, MutatedVectorStructuresOnlyEverFailToDecode) {
    const auto dir = testsupport::vectorPath("mls");
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "vector folder not found: " << dir;
    const auto seeds = fuzz::seedsFromVectorFiles(dir);
    ASSERT_FALSE(seeds.empty());

    size_t problems = 0;
    auto check = [&](uint8_t selector, mls::BytesView body, const std::string& what) {
        // The selector byte goes first, as in the corpus files.
        mls::Bytes input{selector};
        input.insert(input.end(), body.begin(), body.end());
        if (auto p = fuzz::checkDecoders(input)) {
            // Every problem is counted, but only the first 20 are printed.
            if (++problems <= 20)
                ADD_FAILURE() << what << ": " << *p;
        }
    };
    for (const auto& seed : seeds) {
        const mls::Bytes& b = seed.bytes;
        // Length and selector both enter the starting state, so the same bytes under two selectors
        // are mutated in different places.
        Lcg rng{b.size() * 1000003u + seed.selector};
        check(seed.selector, b, "unchanged");
        for (size_t len = 0; len < b.size() && len <= 64; ++len)
            check(seed.selector, mls::BytesView(b).first(len), "cut at " + std::to_string(len));
        for (int i = 0; i < 32; ++i) {
            // A seed holds at least one byte, since parseHex refuses shorter text, so the bound is
            // not zero.
            const size_t len = rng.next(b.size());
            check(seed.selector, mls::BytesView(b).first(len), "cut at " + std::to_string(len));
        }
        mls::Bytes flipped = b;
        for (int i = 0; i < 256; ++i) {
            const size_t bit = rng.next(b.size() * 8);
            // Bit 13, for example, lies in byte 1 under the mask 1 << 5, which is 0x20.
            flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            check(seed.selector, flipped, "bit " + std::to_string(bit) + " flipped");
            // Puts the byte back, so that each input differs from its seed by exactly one bit.
            flipped[bit / 8] = b[bit / 8];
        }
    }
    EXPECT_EQ(problems, 0u);
}

} // namespace
