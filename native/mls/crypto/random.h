#pragma once

#include "mls/common/bytes.h"

#include <cstddef>

namespace mls {

// Every random byte of the engine comes through here, so tests can make runs reproducible.
class Random {
public:
    virtual ~Random() = default;
    virtual void fill(std::span<uint8_t> out) = 0;

    Bytes bytes(size_t n);
};

// RAND_bytes; a failure throws InternalError, never leaves a zero key behind.
class SystemRandom final : public Random {
public:
    void fill(std::span<uint8_t> out) override;
};

// The process-wide production source.
Random& systemRandom();

} // namespace mls
