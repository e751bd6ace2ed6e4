#pragma once

// What one group accepts and how it sends. The product narrows RFC 9420 to what our devices use;
// the permissive policy takes everything a conforming peer may send (vector runs, interop).

#include "mls/common/bytes.h"
#include "mls/crypto/secret.h"
#include "mls/keypackage/key_package.h"
#include "mls/schedule/secret_tree.h"

#include <map>
#include <memory>
#include <optional>

namespace mls {

// External PSKs by id.
class PskStore {
public:
    void add(Bytes id, BytesView psk) { psks_.insert_or_assign(std::move(id), Secret(psk)); }
    const Secret* find(BytesView id) const {
        auto it = psks_.find(Bytes(id.begin(), id.end()));
        return it == psks_.end() ? nullptr : &it->second;
    }

private:
    std::map<Bytes, Secret> psks_;
};

enum class HandshakeFormat : uint8_t { PrivateMessage, PublicMessage };

struct GroupPolicy {
    // Outgoing handshake wire format; the product always encrypts.
    bool allowPublicHandshakeOut = false;
    // Incoming PublicMessages from members and external senders.
    bool acceptPublicMessages = false;
    size_t padding = 0;
    RatchetWindow window{5, 1000};
    // Joining with a tree given out of band, and Welcomes without the ratchet_tree extension.
    bool acceptOutOfBandTree = false;
    // Resumption PSKs of past epochs kept, the current one included; 0 keeps none.
    uint32_t resumptionPsksKept = 0;
    // External PSKs; without a store every PSK proposal and Welcome PSK is refused.
    std::shared_ptr<const PskStore> externalPsks;
    // The lifetime check applied to key packages this device adds.
    std::optional<LifetimeCheck> addLifetime;
    // New-member proposals and external commits; refused as ExternalJoinRefused when false.
    bool acceptExternalJoins = false;
    // Group context extensions allowed at create.
    bool allowCreateExtensions = false;

    static GroupPolicy product(std::optional<LifetimeCheck> lifetime) {
        GroupPolicy p;
        p.addLifetime = std::move(lifetime);
        return p;
    }
    static GroupPolicy permissive(std::shared_ptr<const PskStore> psks = nullptr) {
        GroupPolicy p;
        p.allowPublicHandshakeOut = true;
        p.acceptPublicMessages = true;
        p.window = RatchetWindow{1000, 100000};
        p.acceptOutOfBandTree = true;
        p.resumptionPsksKept = 32;
        p.externalPsks = std::move(psks);
        p.acceptExternalJoins = true;
        p.allowCreateExtensions = true;
        return p;
    }
};

} // namespace mls
