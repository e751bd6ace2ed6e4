/*
 * Plays the user's side of passkey ceremonies and one-time codes in memory. create() and get()
 * turn the server's options into credential JSON, both through clientData() and authData(), and
 * share one key, credential id and counter. create() must run first, since it makes the id that
 * get() reports. Tweaks replace single values on the way.
 */
#include "soft_authenticator.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

namespace smoke {

namespace {

// Minimal CBOR writing: heads with definite lengths.
QByteArray head(int major, quint64 v) {
    // The major type fills the top three bits, and the rest holds the value or the size of what
    // follows: head(2, 32) gives 58 20. Values must stay below 65536, as two bytes are the longest
    // form.
    QByteArray out;
    const char m = char(major << 5);
    if (v < 24) {
        out += char(m | char(v));
    } else if (v < 256) {
        out += char(m | 24);
        out += char(v);
    } else {
        out += char(m | 25);
        out += char(v >> 8);
        out += char(v & 0xff);
    }
    return out;
}
QByteArray cborInt(qint64 v) {
    // A negative n is stored as -1 - n, so -7 becomes 6 and is written as 26.
    return v >= 0 ? head(0, quint64(v)) : head(1, quint64(-1 - v));
}
QByteArray cborBytes(const QByteArray& b) {
    return head(2, quint64(b.size())) + b;
}
QByteArray cborText(const QString& s) {
    const QByteArray u = s.toUtf8();
    return head(3, quint64(u.size())) + u;
}

QByteArray sha(const QByteArray& b) {
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

} // namespace

QString totpCode(const QString& base32Secret, qint64 msSinceEpoch) {
    QByteArray key;
    int buffer = 0, bits = 0;
    for (QChar qc : base32Secret) {
        const char ch = qc.toLatin1();
        // Expects upper-case letters and 2 to 7, without padding. "MY" gives 12 and 24, ten bits;
        // the top eight form byte 102 and two wait for the next character.
        buffer = (buffer << 5) | (ch >= 'A' && ch <= 'Z' ? ch - 'A' : ch - '2' + 26);
        bits += 5;
        if (bits >= 8) {
            key += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    QByteArray counter(8, '\0');
    qToBigEndian<quint64>(quint64(msSinceEpoch / 30000), counter.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
    // The offset is 0 to 15, so the four bytes read stay inside the 20-byte MAC. Masking the first
    // byte keeps 31 bits, and the quint8 casts prevent sign extension.
    const int off = mac[19] & 0x0f;
    const quint32 v = (quint32(mac[off] & 0x7f) << 24) | (quint32(quint8(mac[off + 1])) << 16) |
                      (quint32(quint8(mac[off + 2])) << 8) | quint32(quint8(mac[off + 3]));
    return QStringLiteral("%1").arg(v % 1000000, 6, 10, QLatin1Char('0'));
}

QByteArray SoftAuthenticator::clientData(const char* type, const Json& publicKey,
                                         const QString& rpId, const Tweaks& t) const {
    Json cd = Json::object();
    cd["type"] = t.type.isEmpty() ? std::string(type) : t.type.toStdString();
    // A challenge that is set is used even when empty, unlike type and origin, where empty means
    // the default.
    cd["challenge"] =
        t.challenge ? t.challenge->toStdString() : publicKey.value("challenge", std::string());
    cd["origin"] = t.origin.isEmpty() ? ("https://" + rpId).toStdString() : t.origin.toStdString();
    cd["crossOrigin"] = false;
    return QByteArray::fromStdString(cd.dump());
}

QByteArray SoftAuthenticator::authData(const QString& rpId, bool attested, const Tweaks& t) {
    // Advancing comes before writing, so the first answer normally carries 1.
    if (!t.keepCounter)
        ++counter_;
    QByteArray a = sha(rpId.toUtf8());
    // Bits: user present, user verified, attested data. The usual values are 0x45 for create() and
    // 0x05 for get().
    a += char((t.userPresent ? 0x01 : 0x00) | 0x04 | (attested ? 0x40 : 0x00));
    a += char(counter_ >> 24);
    a += char((counter_ >> 16) & 0xff);
    a += char((counter_ >> 8) & 0xff);
    a += char(counter_ & 0xff);
    if (!attested)
        return a;
    a += QByteArray(16, '\0'); // aaguid
    a += char(id_.size() >> 8);
    a += char(id_.size() & 0xff);
    a += id_;
    const QByteArray spki = key_.spki();
    QByteArray cose = head(5, 5);
    cose += cborInt(1) + cborInt(2);
    cose += cborInt(3) + cborInt(t.alg.value_or(-7));
    cose += cborInt(-1) + cborInt(1);
    // The P-256 SPKI has 91 bytes: a 26-byte header, the point marker 04, then X from 27 and Y
    // from 59.
    cose += cborInt(-2) + cborBytes(spki.mid(27, 32));
    cose += cborInt(-3) + cborBytes(spki.mid(59, 32));
    return a + cose;
}

Json SoftAuthenticator::create(const Json& publicKey, const Tweaks& t) {
    if (id_.isEmpty()) {
        id_.resize(32);
        QRandomGenerator::global()->generate(id_.begin(), id_.end());
    }
    const QString rpId = QString::fromStdString(publicKey["rp"].value("id", std::string()));
    const QByteArray cd = clientData("webauthn.create", publicKey, rpId, t);
    QByteArray att = head(5, 3);
    att += cborText(QStringLiteral("fmt")) + cborText(t.fmt);
    att += cborText(QStringLiteral("attStmt")) + head(5, 0);
    att += cborText(QStringLiteral("authData")) + cborBytes(authData(rpId, true, t));
    const std::string id = b64url(id_).toStdString();
    return Json{{"id", id},
                {"rawId", id},
                {"type", "public-key"},
                {"response",
                 {{"clientDataJSON", b64url(cd).toStdString()},
                  {"attestationObject", b64url(att).toStdString()}}}};
}

Json SoftAuthenticator::get(const Json& publicKey, const Tweaks& t) {
    const QString rpId = QString::fromStdString(publicKey.value("rpId", std::string()));
    const QByteArray cd = clientData("webauthn.get", publicKey, rpId, t);
    const QByteArray ad = authData(rpId, false, t);
    // sign() hashes its input again, so only the client data is hashed here. The same `ad` and
    // `cd` must be sent, as a second authData() call would move the counter and break the
    // signature.
    const QByteArray sig = key_.sign(ad + sha(cd));
    const std::string id = b64url(id_).toStdString();
    return Json{{"id", id},
                {"rawId", id},
                {"type", "public-key"},
                {"response",
                 {{"clientDataJSON", b64url(cd).toStdString()},
                  {"authenticatorData", b64url(ad).toStdString()},
                  {"signature", b64url(sig).toStdString()},
                  {"userHandle", nullptr}}}};
}

} // namespace smoke
