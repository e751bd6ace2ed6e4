#pragma once

// Signature checks and MACs over OpenSSL; the header stays free of OpenSSL types.
#include <QByteArray>

namespace devsrv {

// A 91-byte DER SubjectPublicKeyInfo of an uncompressed P-256 point that lies on the curve.
bool isP256Spki(const QByteArray& spki);
// DER ECDSA over SHA-256 of message, checked against an SPKI accepted by isP256Spki.
bool verifyEcdsaSha256(const QByteArray& spki, const QByteArray& message, const QByteArray& der);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
QByteArray hmacSha1(const QByteArray& key, const QByteArray& data);

} // namespace devsrv
