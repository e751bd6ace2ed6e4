// Passkeys: WebAuthn registration and sign-in, ES256 only, attestation "none" only.
#include "cbor.h"
#include "core.h"
#include "crypto.h"
#include "util.h"

namespace devsrv {

namespace {

// Five minutes, 300000 ms. beginCeremony adds it to the current time, and takeCeremony refuses
// once now reaches the stored value, so the final millisecond is already too late. It outlasts the
// 60000 ms timeout sent to the browser.
constexpr qint64 kCeremonyLifeMs = 5 * 60 * 1000;
// The prefix ends in a zero byte, so its length of 26 has to be passed explicitly. Read as a C
// string it would stop at 25 bytes.
const char kP256Header[] = "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86"
                           "\x48\xce\x3d\x03\x01\x07\x03\x42\x00";

// Most failed checks end here with the same reply, which does not tell the client which check
// failed. Being noreturn, it lets callers dereference a pointer or iterator right after the test.
[[noreturn]] void invalid() {
    throw Fail{400, "invalid_credential"};
}

QByteArray b64urlField(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        invalid();
    auto bytes = fromB64url(QString::fromStdString(it->get<std::string>()));
    if (!bytes)
        invalid();
    return *bytes;
}

// Saves the raw challenge under a new id and returns both to the client, which sends the id back
// to the matching finish route. The account is a null QVariant for login, where the user is not
// yet known.
Json beginCeremony(Core& c, const QString& kind, const QVariant& account, Json publicKey) {
    const QString id = newUuid();
    const QByteArray challenge = randomBytes(32);
    c.db->run(QStringLiteral("INSERT INTO ceremonies (id, kind, account_id, challenge, expires_at) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {id, kind, account, challenge, c.now() + kCeremonyLifeMs});
    Json pk = Json::object();
    pk["challenge"] = str(b64url(challenge));
    // These keys are copied after the challenge is set, so a caller must not pass its own
    // "challenge": it would replace the one stored in the row.
    for (const auto& [k, v] : publicKey.items())
        pk[k] = v;
    Json j = Json::object();
    j["ceremony_id"] = str(id);
    j["options"] = Json{{"publicKey", pk}};
    return j;
}

struct Ceremony {
    QString id;
    QVariant account;
    QByteArray challenge;
};

// A ceremony works once, whatever the outcome.
Ceremony takeCeremony(Core& c, const QString& id, const char* kind) {
    Rows q = c.db->run(QStringLiteral("SELECT kind, account_id, challenge, expires_at, used "
                                      "FROM ceremonies WHERE id = ?"),
                       {id});
    // The kind test keeps a challenge issued for login from finishing a registration, and the
    // reverse. Unknown, used and expired ids are all refused alike.
    if (!q.next() || q.value(0).toString() != QLatin1String(kind) || q.value(4).toInt() != 0 ||
        c.now() >= q.value(3).toLongLong())
        invalid();
    Ceremony cer{id, q.value(1), q.value(2).toByteArray()};
    q.finish();
    // Runs before the caller looks at the credential, so a later throw leaves the row spent and
    // the client has to begin again.
    c.db->run(QStringLiteral("UPDATE ceremonies SET used = 1 WHERE id = ?"), {id});
    return cer;
}

void checkClientData(Core& c, const QByteArray& raw, const char* type,
                     const QByteArray& challenge) {
    // With exceptions turned off, bad JSON gives a discarded value, which then fails the is_object
    // test.
    Json cd = Json::parse(raw.constData(), raw.constData() + raw.size(), nullptr, false);
    if (!cd.is_object() || cd.value("type", "") != type ||
        cd.value("challenge", "") != b64url(challenge).toStdString() ||
        cd.value("origin", "") != ("https://" + c.cfg.rpId).toStdString())
        invalid();
}

// credentialId and spki stay empty unless parseAuthData is called with attested set.
struct AuthData {
    quint8 flags = 0;
    quint32 signCount = 0;
    QByteArray credentialId;
    QByteArray spki; // from the attested COSE key, when present
};

// Fixed layout: bytes 0-31 hold the rpId hash, 32 the flags and 33-36 the counter. Registration
// data goes on with 16 bytes not read here, a two-byte id length at 53, the id from 55 and then
// the key. Login passes attested as false and stops after the counter.
AuthData parseAuthData(Core& c, const QByteArray& a, bool attested) {
    if (a.size() < 37 || a.left(32) != sha256(c.cfg.rpId.toUtf8()))
        invalid();
    AuthData d;
    d.flags = static_cast<quint8>(a[32]);
    if (!(d.flags & 0x01)) // user presence
        invalid();
    // Big-endian: 00 00 01 02 gives 258. The cast keeps bytes of 0x80 and above from being
    // sign-extended.
    for (int i = 0; i < 4; ++i)
        d.signCount = (d.signCount << 8) | static_cast<quint8>(a[33 + i]);
    if (!attested)
        return d;
    // Bit 0x40 says that credential data follows. The 18 extra bytes make a[53] and a[54]
    // readable.
    if (!(d.flags & 0x40) || a.size() < 37 + 18)
        invalid();
    // Bytes 00 20 give 32, so the id fills 55 to 86 and the key starts at 87.
    const int idLen = (static_cast<quint8>(a[53]) << 8) | static_cast<quint8>(a[54]);
    if (idLen < 16 || idLen > 1023 || a.size() < 55 + idLen)
        invalid();
    d.credentialId = a.mid(55, idLen);
    qsizetype at = 55 + idLen;
    // Bytes after the key are not rejected, since extension data may follow it.
    auto key = readCbor(a, &at);
    if (!key || key->kind != Cbor::Kind::Map)
        invalid();
    // COSE labels: 1 is the key type (2 for EC2), 3 the algorithm (-7 for ES256), -1 the curve (1
    // for P-256), -2 and -3 the coordinates.
    const Cbor* kty = key->get(1);
    const Cbor* alg = key->get(3);
    const Cbor* crv = key->get(-1);
    const Cbor* x = key->get(-2);
    const Cbor* y = key->get(-3);
    if (!kty || kty->kind != Cbor::Kind::Int || kty->integer != 2 || !alg ||
        alg->kind != Cbor::Kind::Int || alg->integer != -7 || !crv ||
        crv->kind != Cbor::Kind::Int || crv->integer != 1 || !x || x->kind != Cbor::Kind::Bytes ||
        x->bytes.size() != 32 || !y || y->kind != Cbor::Kind::Bytes || y->bytes.size() != 32)
        invalid();
    // 26 header bytes, the uncompressed point marker and two 32-byte coordinates make 91 bytes.
    // Login hands this stored form to verifyEcdsaSha256.
    d.spki = QByteArray(kP256Header, 26) + '\x04' + x->bytes + y->bytes;
    if (!isP256Spki(d.spki))
        invalid();
    return d;
}

} // namespace

void addPasskeyRoutes(Core& core) {
    Core* c = &core;

    core.add("POST", "/v1/auth/passkey/begin", Guard::None, [c](Ctx&) {
        Json pk = Json::object();
        pk["rpId"] = str(c->cfg.rpId);
        pk["timeout"] = 60000;
        pk["userVerification"] = "preferred";
        // An empty list lets the authenticator offer its own stored passkeys, which works because
        // registration requires a resident key.
        pk["allowCredentials"] = Json::array();
        return Reply::json(200, beginCeremony(*c, QStringLiteral("login"), {}, pk));
    });

    core.add("POST", "/v1/me/passkeys/begin", Guard::Bearer, [c](Ctx& x) {
        const QVariant username = c->db->scalar(
            QStringLiteral("SELECT username FROM accounts WHERE id = ?"), {x.auth.account});
        const QString name = username.isNull() ? x.auth.account : username.toString();
        // Listing the account's existing passkeys lets the browser decline an authenticator that
        // already holds one.
        Json exclude = Json::array();
        Rows q = c->db->run(
            QStringLiteral(
                "SELECT credential_id FROM passkeys WHERE account_id = ? ORDER BY rowid"),
            {x.auth.account});
        while (q.next())
            exclude.push_back(Json{{"type", "public-key"}, {"id", str(q.value(0).toString())}});
        Json pk = Json::object();
        pk["rp"] = Json{{"id", str(c->cfg.rpId)}, {"name", "Varnok"}};
        pk["user"] = Json{{"id", str(b64url(x.auth.account.toUtf8()))},
                          {"name", str(name)},
                          {"displayName", str(name)}};
        pk["pubKeyCredParams"] = Json::array({Json{{"type", "public-key"}, {"alg", -7}}});
        pk["timeout"] = 60000;
        pk["attestation"] = "none";
        pk["authenticatorSelection"] =
            Json{{"residentKey", "required"}, {"userVerification", "preferred"}};
        pk["excludeCredentials"] = exclude;
        return Reply::json(
            200, beginCeremony(*c, QStringLiteral("register"), QVariant(x.auth.account), pk));
    });

    core.add("POST", "/v1/me/passkeys/finish", Guard::Bearer, [c](Ctx& x) {
        const Ceremony cer = takeCeremony(*c, reqStr(x.body, "ceremony_id"), "register");
        // The ceremony must have been begun by the same account. A mismatch still spends it.
        if (cer.account.toString() != x.auth.account)
            invalid();
        auto cred = x.body.find("credential");
        if (cred == x.body.end() || !cred->is_object() || !cred->contains("response") ||
            !(*cred)["response"].is_object())
            invalid();
        const Json& resp = (*cred)["response"];
        checkClientData(*c, b64urlField(resp, "clientDataJSON"), "webauthn.create", cer.challenge);
        const QByteArray att = b64urlField(resp, "attestationObject");
        qsizetype at = 0;
        auto obj = readCbor(att, &at);
        // The CBOR item must use up the whole field, so trailing bytes are refused.
        if (!obj || at != att.size() || obj->kind != Cbor::Kind::Map)
            invalid();
        const Cbor* fmt = obj->get(QStringLiteral("fmt"));
        const Cbor* stmt = obj->get(QStringLiteral("attStmt"));
        const Cbor* auth = obj->get(QStringLiteral("authData"));
        if (!fmt || fmt->kind != Cbor::Kind::Text || fmt->text != QLatin1String("none") || !stmt ||
            stmt->kind != Cbor::Kind::Map || !stmt->entries.empty() || !auth ||
            auth->kind != Cbor::Kind::Bytes)
            invalid();
        const AuthData d = parseAuthData(*c, auth->bytes, true);
        // The id in the JSON must agree with the one inside authData, which is the one stored.
        if (d.credentialId != b64urlField(*cred, "id"))
            invalid();
        const QString id = b64url(d.credentialId);
        // The lookup spans all accounts, so a credential can belong to only one.
        if (c->db->exists(QStringLiteral("SELECT 1 FROM passkeys WHERE credential_id = ?"), {id}))
            throw Fail{409, "passkey_exists"};
        c->db->run(QStringLiteral("INSERT INTO passkeys (credential_id, account_id, public_key, "
                                  "sign_count, created_at) VALUES (?, ?, ?, ?, ?)"),
                   {id, x.auth.account, d.spki, qint64(d.signCount), c->now()});
        return Reply::none(204);
    });

    core.add("POST", "/v1/auth/passkey/finish", Guard::None, [c](Ctx& x) {
        const Ceremony cer = takeCeremony(*c, reqStr(x.body, "ceremony_id"), "login");
        auto cred = x.body.find("credential");
        if (cred == x.body.end() || !cred->is_object() || !cred->contains("response") ||
            !(*cred)["response"].is_object())
            invalid();
        const Json& resp = (*cred)["response"];
        // Decoding and encoding again gives the same text form that registration stored, so the
        // lookup matches.
        const QString id = b64url(b64urlField(*cred, "id"));
        Rows q = c->db->run(QStringLiteral("SELECT account_id, public_key, sign_count, "
                                           "suspended FROM passkeys WHERE credential_id = ?"),
                            {id});
        if (!q.next())
            invalid();
        const QString account = q.value(0).toString();
        const QByteArray spki = q.value(1).toByteArray();
        // Held as 64 bits because the counter is unsigned 32-bit. With 5 stored, 6 passes while 5
        // or 0 is refused; 0 after 0 passes, for authenticators that keep no counter.
        const qint64 count = q.value(2).toLongLong();
        const bool suspended = q.value(3).toInt() != 0;
        q.finish();
        if (suspended)
            throw Fail{403, "passkey_suspended"};
        const QByteArray clientData = b64urlField(resp, "clientDataJSON");
        checkClientData(*c, clientData, "webauthn.get", cer.challenge);
        const QByteArray authData = b64urlField(resp, "authenticatorData");
        const AuthData d = parseAuthData(*c, authData, false);
        // The signature covers the bytes exactly as received, so clientData must be hashed raw and
        // never rebuilt from parsed JSON. The signed hash is what ties the signature to this
        // challenge and origin.
        if (!verifyEcdsaSha256(spki, authData + sha256(clientData), b64urlField(resp, "signature")))
            invalid();
        // A counter that does not grow points at a cloned authenticator.
        if (qint64(d.signCount) <= count && !(d.signCount == 0 && count == 0))
            invalid();
        // The new counter and the device row are committed together, only after issueSession has
        // returned.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("UPDATE passkeys SET sign_count = ? WHERE credential_id = ?"),
                   {qint64(d.signCount), id});
        // Each sign-in adds a new device row, even for a passkey used before.
        const QString device = newUuid();
        c->db->run(QStringLiteral("INSERT INTO devices (id, account_id, kind, name, created_at) "
                                  "VALUES (?, ?, 'primary', 'Passkey sign-in', ?)"),
                   {device, account, c->now()});
        Json session = c->issueSession(account, device);
        tx.commit();
        return Reply::json(200, session);
    });

    core.add("POST", "/dev/passkeys/suspend", Guard::Dev, [c](Ctx& x) {
        // The id is matched as given, so it must be in the stored base64url form. Suspending twice
        // still replies 204, because the update counts matched rows, and later sign-ins with that
        // passkey get 403.
        const int n = c->db
                          ->run(QStringLiteral("UPDATE passkeys SET suspended = 1 WHERE "
                                               "credential_id = ?"),
                                {reqStr(x.body, "credential_id")})
                          .numRowsAffected();
        if (n == 0)
            throw Fail{404, "not_found"};
        return Reply::none(204);
    });
}

} // namespace devsrv
