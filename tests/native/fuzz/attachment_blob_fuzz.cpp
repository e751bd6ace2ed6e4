// The blob is opened under a fixed key with its own digest, so the fuzzer reaches the chunk,
// length and padding checks rather than stopping at the digest.
#include "api/mls/attachment.h"
#include "api/mls/failure.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> key(32, 1);
    const qm::ByteView blob(data, size);
    const auto digest = qm::sha256(blob);
    try {
        qm::attachment::decrypt(key, digest, blob);
    } catch (const qm::MlsFailure&) {
    }
    return 0;
}
