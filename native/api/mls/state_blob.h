#pragma once

#include "api/mls/secure_bytes.h"

#include <string>
#include <utility>
#include <vector>

namespace qm {

class KeyStore;

// The plaintext inside a sealed device state, as read back.
struct StateContents {
    StateContents() = default;
    StateContents(const StateContents&) = delete;
    StateContents& operator=(const StateContents&) = delete;
    StateContents(StateContents&&) = default;
    ~StateContents();

    std::string identity;
    Bytes signaturePublicKey;
    std::vector<std::string> groupIds;
    std::vector<std::pair<Bytes, Bytes>> entries; // in blob order, duplicates kept
};

inline constexpr uint32_t kMaxStateLength = 67'108'864;

// "QMMLS1", identity, public key, the sorted group ids and every key-store entry in key order,
// lengths and counts u32 big-endian. A poisoned key store fails with kind state.
SecretBytes encodeStatePlaintext(std::string_view identity, ByteView signaturePublicKey,
                                 std::vector<std::string> groupIds, const KeyStore& store);

// Strict parse; every defect fails with kind state.
StateContents parseStatePlaintext(ByteView plaintext);

// Sealed bytes under the state label.
Bytes sealState(ByteView key, ByteView plaintext);
SecretBytes openState(ByteView key, ByteView blob);

} // namespace qm
