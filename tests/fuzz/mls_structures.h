#pragma once

// The structures the decoder target picks from: the vector checks' table, then the structures
// that appear only inside others or inside a seal (HPKE ciphertexts, secrets, nodes, AADs).

#include "mls/tools/structures.h"

namespace fuzz {

const std::vector<mls::vectors::StructureCodec>& fuzzedStructures();

} // namespace fuzz
