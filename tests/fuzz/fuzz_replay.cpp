/*
 * Calls back with a seed, then with cuts and single-bit flips of the part behind the kept prefix.
 * The drawn places depend only on the seed and keep, so a reported cut or bit can be found again
 * by replaying the same seed.
 */
#include "fuzz_replay.h"

namespace fuzz {

namespace {

// A fixed linear congruential sequence, so every run mutates the same places.
struct Lcg {
    uint64_t state;
    uint64_t next(uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a sequence repeat early, so only the top 31 are used.
        return (state >> 33) % bound;
    }
};

} // namespace

void forEachMutation(Input seed, size_t keep,
                     const std::function<void(Input, const std::string& what)>& each) {
    each(seed, "unchanged");
    if (seed.size() <= keep)
        return;
    const size_t body = seed.size() - keep;
    Lcg rng{body * 1000003u + (keep ? seed[0] : 0u)};
    for (size_t len = 0; len < body && len <= 64; ++len)
        each(seed.first(keep + len), "cut at " + std::to_string(len));
    for (int i = 0; i < 32; ++i) {
        const size_t len = rng.next(body);
        each(seed.first(keep + len), "cut at " + std::to_string(len));
    }
    SeedBytes flipped(seed.begin(), seed.end());
    for (int i = 0; i < 256; ++i) {
        const size_t bit = rng.next(body * 8);
        const size_t at = keep + bit / 8;
        flipped[at] ^= static_cast<uint8_t>(1u << (bit % 8));
        each(flipped, "bit " + std::to_string(bit) + " flipped");
        // Restoring the byte keeps each variant exactly one bit away from the seed.
        flipped[at] = seed[at];
    }
}

} // namespace fuzz
