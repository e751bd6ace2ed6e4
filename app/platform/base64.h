#pragma once

#include "platform/bytes.h"

// Standard alphabet, always padded: byte strings inside JSON.
QString base64Std(const Bytes& bytes);

// URL-safe alphabet with every "=" removed: ids, signatures, digests.
QString b64url(const Bytes& bytes);

// Strict: length a multiple of 4, correct padding, standard alphabet only, no white space and
// zero trailing bits, so that base64Std(*fromBase64Std(x)) == x for every accepted x.
std::optional<Bytes> fromBase64Std(QStringView text);

// Strict URL-safe decoding: no "+" or "/", no "=" unless allowPadding (then the padding, when
// present, must be exactly right), no length of 1 mod 4, zero trailing bits.
std::optional<Bytes> fromB64url(QStringView text, bool allowPadding = false);
