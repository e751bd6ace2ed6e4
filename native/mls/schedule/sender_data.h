#pragma once

// Keys for the sender data of a PrivateMessage, and the reuse guard on its content nonce.

#include "mls/common/bytes.h"
#include "mls/crypto/secret.h"

#include <array>
#include <span>

namespace mls {

class CipherSuite;

struct SenderDataKeys {
    Secret key;
    Secret nonce;
};

// The sample is the first Nh bytes of the content ciphertext, or all of it when shorter.
SenderDataKeys deriveSenderDataKeys(const CipherSuite& suite, BytesView senderDataSecret,
                                    BytesView ciphertext);

// XORs the 4-byte reuse guard into the first bytes of a content nonce.
void applyReuseGuard(std::span<uint8_t> nonce, const std::array<uint8_t, 4>& reuseGuard);

} // namespace mls
