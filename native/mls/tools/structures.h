#pragma once

// Every wire structure by name, as a decode-then-encode round trip. The vector checks, the fuzz
// target and its replay test share this table.

#include "mls/common/bytes.h"

#include <string_view>
#include <vector>

namespace mls::vectors {

struct StructureCodec {
    std::string_view name;
    // Decodes the whole input as the structure (throwing DecodeError) and encodes it again.
    Bytes (*roundTrip)(BytesView);
};

const std::vector<StructureCodec>& structureCodecs();
const StructureCodec* findStructure(std::string_view name);

} // namespace mls::vectors
