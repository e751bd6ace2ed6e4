#pragma once

// The PSK secret that enters the key schedule: a chain over every PSK a commit names.

#include "mls/common/bytes.h"
#include "mls/crypto/secret.h"
#include "mls/messages/common.h"

#include <span>

namespace mls {

class CipherSuite;

struct PskInput {
    PreSharedKeyID id;
    BytesView psk;
};

// psk_input_i = ExpandWithLabel(Extract(0, psk_i), "derived psk", PSKLabel{id, i, n}, Nh) and
// psk_secret_i = Extract(psk_input_i, psk_secret_(i-1)) from Nh zero bytes; no PSK gives zeros.
Secret derivePskSecret(const CipherSuite& suite, std::span<const PskInput> psks);

} // namespace mls
