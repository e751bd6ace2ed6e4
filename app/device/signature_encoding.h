#pragma once

#include "platform/bytes.h"

#include <QString>

// A non-negative integer for DER: its big-endian magnitude (leading zero bytes allowed). The
// sign exists only so that a negative value can be refused.
struct DerInteger {
    DerInteger(Bytes bigEndian, bool isNegative = false)
        : magnitude(std::move(bigEndian))
        , negative(isNegative) {}
    Bytes magnitude;
    bool negative = false;
};

// The DER SEQUENCE of the INTEGERs r and s, single-byte lengths. Raises ArgumentError("v",
// "negative") for a negative value.
Bytes ecdsaDer(const DerInteger& r, const DerInteger& s);

// The label's UTF-8 bytes, one zero byte, then the payload.
Bytes signedMessage(const QString& label, const Bytes& payload);

// The SubjectPublicKeyInfo of a P-256 point from its 32-byte coordinates (91 bytes).
Bytes p256PublicKeyDer(const Bytes& x, const Bytes& y);
