#pragma once

#include "platform/bytes.h"

#include <stdexcept>

// The system's secure random source failed; nothing random can be made.
class RandomFailure : public std::runtime_error {
public:
    RandomFailure()
        : std::runtime_error("secure random source failed") {}
};

// n bytes from the secure random source; throws RandomFailure.
Bytes secureRandom(qsizetype n);

// 16 random bytes as unpadded base64url: 22 characters. Message, payload and notice ids.
QString newId();

// A random version-4 UUID in lower case, 8-4-4-4-12.
QString uuidV4Lower();
