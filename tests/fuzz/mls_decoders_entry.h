#pragma once

// The body of the decoder fuzz target, shared with its GCC replay test: the first byte picks a
// structure, the rest is decoded as it. Whatever decodes must encode back to the same bytes, and
// nothing but DecodeError may be thrown.

#include "mls/common/bytes.h"

#include <optional>
#include <string>

namespace fuzz {

// Nothing when the input behaved, otherwise what went wrong.
std::optional<std::string> checkDecoders(mls::BytesView input);

} // namespace fuzz
