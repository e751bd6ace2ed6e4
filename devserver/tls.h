#pragma once

// The TLS face of the local server: a self-signed certificate made at start, so the update check
// and other https clients can be tried end to end against loopback.
#include <QByteArray>
#include <QString>
#include <optional>

namespace devsrv {

struct TlsIdentity {
    QByteArray certificatePem;
    // Never written anywhere: it lives as long as the server.
    QByteArray keyPem;
};

// A P-256 key and a certificate for CN "localhost" with the names DNS:localhost and
// IP:127.0.0.1, valid from now for 24 hours. Nothing when OpenSSL refuses any step.
std::optional<TlsIdentity> makeSelfSignedIdentity();

} // namespace devsrv
