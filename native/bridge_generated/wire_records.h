#pragma once

#include "api/mls/secure_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class Writer;

// Values of the records that leave the library, written field by field in table order.

enum class MlsReceivedKind : int32_t {
    application = 0,
    commit = 1,
    proposal = 2,
    ownEcho = 3,
    removed = 4,
};

struct MlsReceived {
    MlsReceivedKind kind = MlsReceivedKind::application;
    std::optional<std::string> sender;
    std::optional<Bytes> plaintext;
    std::optional<int32_t> epoch;
};

struct MlsOutgoing {
    Bytes commit;
    std::optional<Bytes> welcome;
};

struct MlsMember {
    std::string identity;
    Bytes signatureKey;
};

struct CallKey {
    SecretBytes key;
    int32_t epoch = 0;
};

void write(Writer& out, const MlsReceived& r);
void write(Writer& out, const MlsOutgoing& o);
void write(Writer& out, const std::vector<MlsMember>& members);
void write(Writer& out, const CallKey& k);

// Epochs cross as signed 32-bit values; anything larger fails "epoch beyond 32 bits".
int32_t epochForWire(uint64_t epoch);

} // namespace qm
