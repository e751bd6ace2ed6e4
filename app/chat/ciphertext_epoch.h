#pragma once

#include "platform/bytes.h"

#include <cstdint>
#include <optional>

// The epoch of an MLS private message (RFC 9420 MLSMessage: version, wire format 2, group id
// with a variable-length size, then the epoch as u64). Anything else, or input cut short,
// gives none. A ciphertext must be posted with the epoch it was made in, not the group's
// current one.
std::optional<int64_t> ciphertextEpoch(const Bytes& message);
