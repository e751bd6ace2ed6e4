// Device-state plaintexts: every defect fails with kind state, nothing else escapes.
#include "api/mls/device.h"
#include "api/mls/failure.h"
#include "api/mls/state_blob.h"
#include "fuzz_entry.h"

#include <exception>

namespace {

std::optional<std::string> check(fuzz::Input input) {
    try {
        qm::parseStatePlaintext(input);
    } catch (const qm::MlsFailure& f) {
        if (f.kind() != qm::MlsFailureKind::state)
            return std::string("failure of another kind: ") + f.what();
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
    return std::nullopt;
}

std::vector<fuzz::SeedBytes> seeds() {
    // What a new device exports, as the state tests make it.
    const qm::Bytes key(32, 0x40);
    auto device = qm::Device::create("a1:d1");
    const qm::Bytes blob = device->locked([&] { return device->exportState(key); });
    const qm::SecretBytes plain = qm::openState(key, blob);
    return {fuzz::SeedBytes(plain.view().begin(), plain.view().end())};
}

} // namespace

const fuzz::Entry fuzz::statePlaintext{"state_plaintext", &check, &seeds};
