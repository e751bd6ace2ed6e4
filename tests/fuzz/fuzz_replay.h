#pragma once

// Deterministic mutations of a seed for the replay tests of the normal build: the seed itself,
// cuts at every length up to 64 bytes and at 32 drawn lengths, and single bits flipped at 256
// drawn places. The first `keep` bytes (a selector) are never cut or flipped.

#include "fuzz_entry.h"

#include <functional>
#include <string>

namespace fuzz {

void forEachMutation(Input seed, size_t keep,
                     const std::function<void(Input, const std::string& what)>& each);

} // namespace fuzz
