#pragma once

// Making and checking key packages.

#include "mls/common/bytes.h"
#include "mls/crypto/secret.h"
#include "mls/messages/key_package.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace mls {

class CipherSuite;
class Random;
namespace crypto {
class SigningKey;
}

// Versions [mls10], suites [0x0001], extensions [last_resort], no proposal types, basic
// credentials: what our own leaves announce.
Capabilities defaultCapabilities();

struct KeyPackageOptions {
    Credential credential;
    Bytes signatureKey;
    Capabilities capabilities = defaultCapabilities();
    Lifetime lifetime;
    Extensions leafExtensions;
    Extensions extensions;
    // Adds the last_resort extension to the key package's extensions.
    bool lastResort = false;
};

struct KeyPackageBundle {
    KeyPackage keyPackage;
    Secret initPrivateKey;
    Secret encryptionPrivateKey;
    Bytes ref;

    KeyPackageBundle clone() const;
};

// Fresh init and leaf encryption keys, the leaf signed, then the key package.
KeyPackageBundle makeKeyPackage(const CipherSuite& suite, const KeyPackageOptions& options,
                                const crypto::SigningKey& signer, Random& random);

bool isLastResort(const KeyPackage& keyPackage);

// The lifetime check a member applies to a key package it is about to add.
struct LifetimeCheck {
    std::function<uint64_t()> now;
    uint64_t maxRange = 0;
};

// Version and suite equal the group's, the key package signature holds, the leaf is valid with
// source key_package under the group's extensions, init key differs from the encryption key, and
// the lifetime passes when a check is given. ProtocolError on the first failure.
void validateKeyPackage(const CipherSuite& suite, const KeyPackage& keyPackage,
                        const Extensions& groupExtensions,
                        const std::optional<LifetimeCheck>& lifetime = std::nullopt);

} // namespace mls
