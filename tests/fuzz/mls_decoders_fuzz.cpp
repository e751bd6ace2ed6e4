// libFuzzer target over every MLS wire structure decoder (see mls_decoders_entry.h).

#include "mls_decoders_entry.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto problem = fuzz::checkDecoders(mls::BytesView(data, size))) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        std::abort();
    }
    return 0;
}
