#pragma once

#include "mls/crypto/cipher_suite.h"

namespace testsupport {

// The suite the engine tests run on unless a case names another.
inline const mls::CipherSuite& suite() {
    static const mls::CipherSuite s(mls::kSuiteX25519Aes128GcmSha256Ed25519);
    return s;
}

} // namespace testsupport
