#pragma once

// A software WebAuthn authenticator (ES256, attestation "none") and a software authenticator
// app (RFC 6238) for ceremony and recovery tests, written independently of the server.
#include "smoke.h"

namespace smoke {

// The six-digit code of a base32 secret at a time: HMAC-SHA-1 over 30 s steps.
QString totpCode(const QString& base32Secret, qint64 msSinceEpoch);

// Knobs that let a test break one rule at a time.
struct SoftTweaks {
    QString origin; // empty: https://<rpId>
    QString type;   // empty: the right ceremony type
    bool userPresent = true;
    QString fmt = QStringLiteral("none");
    std::optional<qint64> alg; // COSE algorithm; empty: -7
    bool keepCounter = false;  // do not advance the signature counter
    std::optional<QString> challenge;
};

class SoftAuthenticator {
public:
    using Tweaks = SoftTweaks;

    // The credential object answering registration options ("publicKey" member).
    Json create(const Json& publicKey, const Tweaks& t = {});
    // The credential object answering sign-in options.
    Json get(const Json& publicKey, const Tweaks& t = {});
    QByteArray credentialId() const { return id_; }

private:
    QByteArray clientData(const char* type, const Json& publicKey, const QString& rpId,
                          const Tweaks& t) const;
    QByteArray authData(const QString& rpId, bool attested, const Tweaks& t);
    TestKey key_;
    QByteArray id_;
    quint32 counter_ = 0;
};

} // namespace smoke
