#pragma once

// Every hex value in the MLS vector files that decodes as one of the fuzzed structures, tagged
// with that structure's selector byte: the replay test's inputs and the fuzzer's seed corpus.

#include "mls/common/bytes.h"

#include <filesystem>
#include <vector>

namespace fuzz {

struct Seed {
    uint8_t selector = 0;
    mls::Bytes bytes;
};

// Reads every *.json file directly in dir; unique values only, in a stable order.
std::vector<Seed> seedsFromVectorFiles(const std::filesystem::path& dir);

} // namespace fuzz
