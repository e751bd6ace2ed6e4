#pragma once

// A deterministic Random for tests that compare bytes across runs. Never for production: the
// engine's own source is RAND_bytes.

#include "mls/crypto/random.h"

#include <cstdint>

namespace testsupport {

// splitmix64: good spread, trivially reproducible from its seed.
class SeededRandom final : public mls::Random {
public:
    explicit SeededRandom(uint64_t seed = 1)
        : state_(seed) {}

    void fill(std::span<uint8_t> out) override {
        for (size_t i = 0; i < out.size(); i += 8) {
            const uint64_t v = next();
            for (size_t k = 0; k < 8 && i + k < out.size(); ++k)
                out[i + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }

private:
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    uint64_t state_;
};

} // namespace testsupport
