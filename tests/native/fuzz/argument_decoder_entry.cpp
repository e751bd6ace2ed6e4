// Argument messages: the first byte picks the operation, the rest is its message. Only a
// CodecError may come out.
#include "bridge_generated/codec.h"
#include "bridge_generated/dispatch.h"
#include "fuzz_entry.h"

#include <exception>

namespace {

std::optional<std::string> check(fuzz::Input input) {
    if (input.empty())
        return std::nullopt;
    try {
        qm::Call call = qm::decodeCall(input[0] % 32, 0, input.subspan(1));
    } catch (const qm::CodecError&) {
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
    return std::nullopt;
}

std::vector<fuzz::SeedBytes> seeds() {
    // Each operation with the argument shapes the calls use: a device, a key, a text, a list.
    qm::Writer w;
    w.u64(1);
    w.bytes(qm::Bytes(32, 7));
    w.text("a1:d1");
    w.listOfBytes({qm::Bytes{1, 2}, qm::Bytes(32, 9)});
    w.i32(3);
    std::vector<fuzz::SeedBytes> out;
    for (uint8_t op = 0; op < 32; ++op)
        out.push_back(fuzz::joined(qm::Bytes{op}, qm::ByteView(w.data(), w.size())));
    return out;
}

} // namespace

const fuzz::Entry fuzz::argumentDecoder{"argument_decoder", &check, &seeds};
