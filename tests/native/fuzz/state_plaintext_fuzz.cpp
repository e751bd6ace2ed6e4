/*
 * Feeds raw input to parseStatePlaintext and tolerates only MlsFailure; other exceptions escape to
 * the fuzzer.
 */
#include "api/mls/failure.h"
#include "api/mls/state_blob.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        qm::parseStatePlaintext(qm::ByteView(data, size));
    } catch (const qm::MlsFailure&) {
    }
    return 0;
}
