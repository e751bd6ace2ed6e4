#pragma once

#include "platform/bytes.h"

#include <QString>
#include <optional>

// Who a serialized key package says it belongs to: its basic credential's identity and its leaf
// signature key, read from the package's leading fields. Nothing is verified here; the device
// checks signatures when it adds the package.
struct KeyPackageOwner {
    Bytes identity;
    Bytes signatureKey;
    friend bool operator==(const KeyPackageOwner&, const KeyPackageOwner&) = default;
};

// None when the bytes end early, a length prefix is malformed or not minimal, or the credential
// is not a basic one. Never throws.
std::optional<KeyPackageOwner> readKeyPackageOwner(const Bytes& keyPackage);

enum class KeyPackageVerdict { usable, malformed, otherIdentity, unknownDevice, otherKey };

// Whether a package claimed for `accountId`'s device `deviceId` may be added: it must name
// exactly that identity and carry the signature key the server registered for that device
// (none: the server does not list the device).
KeyPackageVerdict checkKeyPackage(const Bytes& keyPackage, const QString& accountId,
                                  const QString& deviceId, const std::optional<Bytes>& registered);

// One word for debug lines.
const char* keyPackageVerdictWord(KeyPackageVerdict verdict);
