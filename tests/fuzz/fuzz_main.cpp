// The libFuzzer program of one entry, chosen at build time by VARNOK_FUZZ_ENTRY.

#include "fuzz_entry.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto problem = fuzz::VARNOK_FUZZ_ENTRY.check(fuzz::Input(data, size))) {
        std::fprintf(stderr, "%s: %s\n", fuzz::VARNOK_FUZZ_ENTRY.name, problem->c_str());
        std::abort();
    }
    return 0;
}
