// First byte: operation id; the rest: the argument message.
#include "bridge_generated/codec.h"
#include "bridge_generated/dispatch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    try {
        qm::Call call = qm::decodeCall(data[0] % 32, 0, qm::ByteView(data + 1, size - 1));
    } catch (const qm::CodecError&) {
    }
    return 0;
}
