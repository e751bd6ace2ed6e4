// Identity routes: verification, accounts, devices and sessions, linking, the account resource.
#include "core.h"
#include "crypto.h"
#include "purpose_labels.h"
#include "push_hub.h"
#include "util.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>

namespace devsrv {

namespace {

// Milliseconds, the unit of core.now() and of the stored times. Spans below are built from it, so
// a value in seconds has to be multiplied by 1000 before it joins them.
constexpr qint64 kMinute = 60 * 1000;
// One life shared by verification codes, proofs and enrollment tokens. Each step stamps its own
// expiry from the current time, so trading a code for a proof, or a proof for an enrollment token,
// starts a fresh ten minutes.
constexpr qint64 kCodeLifeMs = 10 * kMinute;
// In seconds, unlike the two values above, because it is sent to clients as resend_after.
// startVerification multiplies it by 1000 before comparing it with the clock.
constexpr qint64 kResendS = 30;

// Calling codes of the countries the tests and the demo use; the longest prefix wins.
const std::pair<const char*, const char*> kCallingCodes[] = {
    {"1", "US"},   {"7", "RU"},   {"20", "EG"},  {"27", "ZA"},  {"30", "GR"},  {"31", "NL"},
    {"32", "BE"},  {"33", "FR"},  {"34", "ES"},  {"36", "HU"},  {"39", "IT"},  {"40", "RO"},
    {"41", "CH"},  {"43", "AT"},  {"44", "GB"},  {"45", "DK"},  {"46", "SE"},  {"47", "NO"},
    {"48", "PL"},  {"49", "DE"},  {"52", "MX"},  {"54", "AR"},  {"55", "BR"},  {"61", "AU"},
    {"62", "ID"},  {"64", "NZ"},  {"65", "SG"},  {"81", "JP"},  {"82", "KR"},  {"84", "VN"},
    {"86", "CN"},  {"90", "TR"},  {"91", "IN"},  {"234", "NG"}, {"351", "PT"}, {"353", "IE"},
    {"358", "FI"}, {"380", "UA"}, {"420", "CZ"}, {"971", "AE"}, {"972", "IL"}, {"966", "SA"},
};

// Drops the first character unseen, so the caller must have checked that the number starts with
// "+". The whole table is scanned because it is not sorted by length: "+353871234567" matches only
// "353" and gives "IE". An unlisted code gives an empty string, which the caller has to handle. No
// present entry is the beginning of another, so the length test matters only once such an entry is
// added.
QString countryOf(const QString& phone) {
    const QString digits = phone.mid(1);
    QString best;
    int bestLen = 0;
    for (const auto& [code, cc] : kCallingCodes) {
        const QString c = QString::fromLatin1(code);
        if (digits.startsWith(c) && c.size() > bestLen) {
            best = QString::fromLatin1(cc);
            bestLen = c.size();
        }
    }
    return best;
}

// Draws 0 to 999999 and pads with zeros, so 42 becomes "000042". The padding matters because the
// code is stored and compared as text, and the verify route accepts exactly six digits.
QString sixDigits() {
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                    QLatin1Char('0'));
}

// Builds the refusal but does not throw it; the callers write "throw retryLater(...)". The wait is
// raised to at least 1, so the header never carries zero or a negative number.
Fail retryLater(qint64 seconds) {
    return Fail{429,
                "retry_later",
                Json::object(),
                {{"Retry-After", QByteArray::number(std::max<qint64>(seconds, 1))}}};
}

// Takes bits from the top, five at a time, and writes no "=" padding. The single byte 0xFF gives
// 11111, which is "7", and leaves 111; that is filled up with zero bits to 11100, which is 28 or
// "4", so the result is "74".
QString base32(const QByteArray& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    int buffer = 0, bits = 0;
    for (char ch : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(ch);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out += QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

// The reverse of base32. It accepts only the upper-case alphabet: a small letter, a space or a "="
// makes the whole result empty, which totpStep reads as having no key. Bits left over at the end,
// fewer than eight, are dropped, so "74" gives back 0xFF and loses the two filler bits.
QByteArray fromBase32(const QString& text) {
    QByteArray out;
    int buffer = 0, bits = 0;
    for (QChar ch : text) {
        const char c = ch.toLatin1();
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : (c >= '2' && c <= '7' ? c - '2' + 26 : -1);
        if (v < 0)
            return {};
        buffer = (buffer << 5) | v;
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

// RFC 6238 with HMAC-SHA-1, 30 s steps and 6 digits.
QString totpAt(const QByteArray& key, qint64 step) {
    // The step number is hashed as eight bytes, most significant first. Both sides must use this
    // exact layout, or their codes will not agree.
    QByteArray counter(8, '\0');
    qToBigEndian<quint64>(static_cast<quint64>(step), counter.data());
    const QByteArray mac = hmacSha1(key, counter);
    // The low four bits of the last byte choose where the four-byte number starts. The offset is
    // at most 15, so the last byte read is at most index 18 of the 20 that SHA-1 yields.
    const int off = mac[19] & 0x0f;
    // The mask 0x7f clears the top bit, leaving a 31-bit number. The quint8 casts are needed where
    // char is signed: a byte such as 0x80 would otherwise be sign-extended and spoil the bits
    // above it.
    const quint32 bin = (quint32(mac[off] & 0x7f) << 24) | (quint32(quint8(mac[off + 1])) << 16) |
                        (quint32(quint8(mac[off + 2])) << 8) | quint32(quint8(mac[off + 3]));
    // Leading zeros are kept because totpStep compares the code as text.
    return QStringLiteral("%1").arg(bin % 1000000, 6, 10, QLatin1Char('0'));
}

// The accepted step (one either side of now), or nothing. A step at or below the last used one
// is refused so that a code works once.
std::optional<qint64> totpStep(const QString& secret, const QString& code, qint64 nowMs,
                               qint64 lastStep) {
    // A missing or malformed secret decodes to no bytes and is refused here, so no code is ever
    // computed with an empty key.
    const QByteArray key = fromBase32(secret);
    if (key.isEmpty())
        return std::nullopt;
    const qint64 step = nowMs / 30000;
    // Tries the oldest step first. With nowMs = 1,000,000 the current step is 33, so 32, 33 and 34
    // are candidates; if lastStep is 33, only 34 can still match. The function stores nothing: the
    // caller must save the returned step as totp_last_step, or the same code would pass again.
    for (qint64 s = step - 1; s <= step + 1; ++s)
        if (s > lastStep && totpAt(key, s) == code)
            return s;
    return std::nullopt;
}

// What later steps need from a proof. The hash is kept so the caller can mark the row as used. For
// the "email" channel the subject is still the phone number, since the address is only where the
// code was sent; for "beta" the subject is the address itself.
struct ProofRow {
    QString hash;
    QString subject;
    QString channel;
};

// Only checks the proof and does not spend it; a route that acts on it must set used itself. The
// table is searched by hash because the plain token is never stored. A proof counts as expired
// from the very millisecond of expires_at.
std::optional<ProofRow> validProof(Core& core, const QString& proof) {
    Rows q = core.db->run(
        QStringLiteral(
            "SELECT hash, subject, channel, expires_at, used FROM proofs WHERE hash = ?"),
        {hexSha256(proof)});
    if (!q.next() || q.value(4).toInt() != 0 || core.now() >= q.value(3).toLongLong())
        return std::nullopt;
    return ProofRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

// Returns the plain token, which exists only in the answer to the client; the table gets its hash.
// The kind decides which checks /v1/devices/enroll makes later, and linkId leads it back to the
// link whose key must match. Without a link the column is null.
QString issueEnrollment(Core& core, const QString& account, const QString& kind,
                        const QVariant& linkId = {}) {
    const QString token = newToken();
    core.db->run(QStringLiteral("INSERT INTO enrollments (hash, account_id, kind, link_id, "
                                "expires_at) VALUES (?, ?, ?, ?, ?)"),
                 {hexSha256(token), account, kind, linkId, core.now() + kCodeLifeMs});
    return token;
}

// Creates a code for a subject, at most one per kResendS. The limit is counted per subject and
// channel, so asking for an e-mail code is not held up by an SMS code just requested for the same
// phone.
QString startVerification(Core& core, const QString& subject, const QString& sentTo,
                          const QString& channel) {
    Rows last = core.db->run(
        QStringLiteral("SELECT created_at FROM verifications WHERE subject = ? AND channel = ? "
                       "ORDER BY created_at DESC LIMIT 1"),
        {subject, channel});
    if (last.next()) {
        // Rounded up so that a client that waits as told is not early again. With the last code at
        // 100,000 ms and the clock at 112,500, 17,500 ms remain, and (17,500 + 999) / 1000 gives
        // 18 seconds.
        const qint64 wait = last.value(0).toLongLong() + kResendS * 1000 - core.now();
        if (wait > 0)
            throw retryLater((wait + 999) / 1000);
    }
    last.finish();
    const QString id = newUuid();
    const QString code = sixDigits();
    core.db->run(QStringLiteral("INSERT INTO verifications (id, subject, sent_to, channel, code, "
                                "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {id, subject, sentTo, channel, code, core.now(), core.now() + kCodeLifeMs});
    // This callback is where the code comes out; the function itself sends no message. Without a
    // callback the row is still written and the caller still gets an id.
    if (core.log)
        core.log(QStringLiteral("verification code for %1: %2").arg(sentTo, code));
    return id;
}

// Reports the same kResendS that startVerification enforces, so a client that follows resend_after
// does not run into the 429.
Reply started(const QString& id) {
    Json j = Json::object();
    j["verification_id"] = str(id);
    j["resend_after"] = kResendS;
    return Reply::json(202, j);
}

// An authenticator or a passkey that can still sign in keeps SMS alone from moving the account.
bool accountHasProtection(Core& core, const QString& account) {
    // Only a confirmed authenticator counts: a secret still in totp_pending is not looked at, and
    // neither is a suspended passkey. The recover route uses the answer to choose between an
    // immediate move and the waiting period.
    return core.db->exists(
        QStringLiteral("SELECT 1 FROM accounts WHERE id = ? AND (totp_secret IS NOT NULL OR "
                       "EXISTS (SELECT 1 FROM passkeys WHERE passkeys.account_id = accounts.id "
                       "AND suspended = 0))"),
        {account});
}

// Revokes every live device of the account, with no exception. The name fits only because callers
// run it before the recovering device is enrolled; called after that, it would revoke the new
// device as well. The ids are collected and the query finished first, so revokeDevice does not
// change the table while it is being read.
void revokeOtherDevices(Core& core, const QString& account) {
    Rows q = core.db->run(
        QStringLiteral("SELECT id FROM devices WHERE account_id = ? AND revoked = 0"), {account});
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    q.finish();
    for (const QString& id : ids)
        core.revokeDevice(id);
}

// The common end of each successful recovery. It gives out a "primary" enrollment token, not a
// session: the client still has to enroll a key with it. Marking proofs or recoveries as spent and
// revoking devices is up to the caller, beforehand.
Reply readyRecovery(Core& core, const QString& account) {
    Json j = Json::object();
    j["status"] = "ready";
    j["enrollment_token"] = str(issueEnrollment(core, account, QStringLiteral("primary")));
    return Reply::json(200, j);
}

// Reads columns by position: id, name, kind, platform, created_at, last_seen_at. The SELECT in GET
// /v1/me/devices must keep this order, since a swap would put values under the wrong names without
// an error.
Json deviceJson(const Rows& q, const QString& current) {
    Json d = Json::object();
    d["id"] = str(q.value(0).toString());
    d["name"] = str(q.value(1).toString());
    d["kind"] = str(q.value(2).toString());
    d["platform"] = strOrNull(q.value(3));
    d["created_at"] = str(isoUtc(q.value(4).toLongLong()));
    d["last_seen_at"] = q.value(5).isNull() ? Json(nullptr) : str(isoUtc(q.value(5).toLongLong()));
    d["current"] = q.value(0).toString() == current;
    return d;
}

} // namespace

// Registers the handlers; they return a Reply or throw Fail to refuse. Sign-up and recovery share
// one path: a start route makes a code, verify turns it into a proof, /v1/accounts or
// /v1/auth/recover turns the proof into an enrollment token, and /v1/devices/enroll turns that
// into a device with a session. Later sign-ins use the device key or the refresh token. The
// handlers hold a plain pointer to core, so it must outlive the routes.
void addIdentityRoutes(Core& core) {
    Core* c = &core;

    core.add("POST", "/v1/auth/phone/start", Guard::None, [c](Ctx& x) {
        static const QRegularExpression phoneRe(QStringLiteral("\\+[1-9][0-9]{6,14}"));
        const QString phone = reqStr(x.body, "phone");
        const QString channel = reqStr(x.body, "channel");
        if (channel != QLatin1String("sms") && channel != QLatin1String("email"))
            badRequest();
        if (!fullMatch(phoneRe, phone))
            throw Fail{400, "invalid_phone"};
        const QString country = countryOf(phone);
        // The country is checked only when the configuration lists any. With a list, a number
        // whose calling code is not in the table is refused too, because its country cannot be
        // told; without one, every well-formed number passes.
        if (!c->cfg.countries.isEmpty() && (country.isEmpty() || !c->cfg.countryAllowed(country)))
            throw Fail{400, "unsupported_country"};
        QString sentTo = phone;
        if (channel == QLatin1String("email")) {
            // The client names only the phone; the address comes from the account. Accounts
            // waiting for deletion are passed over, so they get the same answer as a number with
            // no recovery address.
            const QVariant email = c->db->scalar(
                QStringLiteral("SELECT email FROM accounts WHERE phone = ? AND delete_after IS "
                               "NULL"),
                {phone});
            if (email.isNull() || email.toString().isEmpty())
                throw Fail{400, "no_recovery_email"};
            sentTo = email.toString();
        }
        // The subject stays the phone even when the code goes out by e-mail. The recover route
        // depends on this when it checks that both proofs speak of the same number.
        return started(startVerification(*c, phone, sentTo, channel));
    });

    core.add("POST", "/v1/auth/beta-email/start", Guard::None, [c](Ctx& x) {
        static const QRegularExpression emailRe(QStringLiteral("[^@\\s]+@[^@\\s]+\\.[^@\\s]+"));
        // When the feature is off, the answer is that of a route that does not exist.
        if (!c->cfg.betaEmail)
            throw Fail{404, "not_found"};
        // Lower-cased before it becomes the subject, so that different spellings share one resend
        // limit and match the same beta_email later.
        const QString email = reqStr(x.body, "email").toLower();
        if (!fullMatch(emailRe, email) || email.size() > 254)
            throw Fail{400, "invalid_email"};
        return started(startVerification(*c, email, email, QStringLiteral("beta")));
    });

    core.add("POST", "/v1/auth/phone/verify", Guard::None, [c](Ctx& x) {
        static const QRegularExpression codeRe(QStringLiteral("[0-9]{6}"));
        const QString id = reqStr(x.body, "verification_id");
        const QString code = reqStr(x.body, "code");
        Rows q = c->db->run(QStringLiteral("SELECT subject, channel, code, expires_at, "
                                           "wrong, dead FROM verifications WHERE id = ?"),
                            {id});
        // An unknown id, an expired code, a dead code and a wrong code all give invalid_code, so
        // the client cannot tell these cases apart. Only the try that uses up the limit is
        // answered differently.
        if (!q.next() || c->now() >= q.value(3).toLongLong())
            throw Fail{400, "invalid_code"};
        const QString subject = q.value(0).toString();
        const QString channel = q.value(1).toString();
        const QString expected = q.value(2).toString();
        const int wrong = q.value(4).toInt();
        const bool dead = q.value(5).toInt() != 0;
        q.finish();
        if (dead)
            throw Fail{400, "invalid_code"};
        if (!fullMatch(codeRe, code) || code != expected) {
            // The fifth wrong try kills the code.
            const bool last = wrong + 1 >= 5;
            // wrong holds the count before this try. At 0 to 3 the try is counted and answered
            // with 400; at 4 the sum reaches 5, the row is marked dead, and the client gets 429
            // with Retry-After 60. Waiting does not revive that code; a new one has to be
            // requested.
            c->db->run(QStringLiteral("UPDATE verifications SET wrong = wrong + 1, dead = ? "
                                      "WHERE id = ?"),
                       {last ? 1 : 0, id});
            if (last)
                throw retryLater(60);
            throw Fail{400, "invalid_code"};
        }
        const QString proof = newToken();
        // The dead flag also marks success, so a correct code buys one proof only.
        c->db->run(QStringLiteral("UPDATE verifications SET dead = 1 WHERE id = ?"), {id});
        c->db->run(QStringLiteral("INSERT INTO proofs (hash, subject, channel, expires_at) VALUES "
                                  "(?, ?, ?, ?)"),
                   {hexSha256(proof), subject, channel, c->now() + kCodeLifeMs});
        // Beta subjects are addresses and are looked up in beta_email. The "sms" and "email"
        // channels both carry the phone as subject, so one query serves them.
        const bool exists =
            channel == QLatin1String("beta")
                ? c->db->exists(QStringLiteral("SELECT 1 FROM accounts WHERE beta_email = ?"),
                                {subject})
                : c->db->exists(QStringLiteral("SELECT 1 FROM accounts WHERE phone = ?"),
                                {subject});
        Json j = Json::object();
        j["phone_proof"] = str(proof);
        j["account_exists"] = exists;
        return Reply::json(200, j);
    });

    core.add("POST", "/v1/accounts", Guard::None, [c](Ctx& x) {
        const QString proofText = reqStr(x.body, "phone_proof");
        const QString country = reqStr(x.body, "country");
        const QString birth = reqStr(x.body, "birth_month");
        // An "email" proof cannot open an account: that channel only works for a number that
        // already has one. This leaves "sms" and "beta".
        auto proof = validProof(*c, proofText);
        if (!proof || proof->channel == QLatin1String("email"))
            throw Fail{400, "invalid_proof"};
        static const QRegularExpression ccRe(QStringLiteral("[A-Z]{2}"));
        if (!fullMatch(ccRe, country) || !c->cfg.countryAllowed(country))
            throw Fail{400, "unsupported_country"};
        const bool beta = proof->channel == QLatin1String("beta");
        // Has no condition on delete_after, so an account waiting for deletion still holds its
        // number or beta address against a new sign-up.
        if (c->db->exists(beta ? QStringLiteral("SELECT 1 FROM accounts WHERE beta_email = ?")
                               : QStringLiteral("SELECT 1 FROM accounts WHERE phone = ?"),
                          {proof->subject}))
            throw Fail{409, "account_exists"};
        int age = 0;
        // Fills age as well as returning the band. An empty result is answered as a bad request
        // before age is used; an age equal to the country's minimum is accepted.
        auto band = ageBand(birth, c->now(), &age);
        if (!band)
            badRequest();
        if (age < c->cfg.minimumAge(country))
            throw Fail{403, "age_not_eligible"};
        // Spending the proof, creating the account and issuing the token belong together. Apart, a
        // failure midway could leave a spent proof with no account, or an account whose owner
        // never got a token. The refusals above come first, so they leave the proof unspent.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("UPDATE proofs SET used = 1 WHERE hash = ?"), {proof->hash});
        const QString account =
            c->makeAccount(beta ? QString() : proof->subject, country, birth, *band);
        // A beta account is created without a phone, so its address is added here. It is also
        // stored as email, the column that /v1/me reports.
        if (beta)
            c->db->run(QStringLiteral("UPDATE accounts SET beta_email = ?, email = ? WHERE id = ?"),
                       {proof->subject, proof->subject, account});
        const QString token = issueEnrollment(*c, account, QStringLiteral("primary"));
        tx.commit();
        Json j = Json::object();
        j["account_id"] = str(account);
        j["enrollment_token"] = str(token);
        j["age_band"] = str(*band);
        return Reply::json(201, j);
    });

    core.add("POST", "/v1/devices/enroll", Guard::None, [c](Ctx& x) {
        const QString token = reqStr(x.body, "enrollment_token");
        const QString name = reqStr(x.body, "device_name");
        const QString keyText = reqStr(x.body, "public_key");
        const QString sigText = reqStr(x.body, "signature");
        // The length is counted in UTF-16 units, as QString does, so a character outside the basic
        // plane counts as two. A name of nothing but blanks is refused, though an accepted name is
        // not trimmed.
        if (name.trimmed().isEmpty() || name.size() > 64)
            badRequest();
        const auto spki = fromB64url(keyText);
        if (!spki || !isP256Spki(*spki))
            throw Fail{400, "invalid_device_key"};
        const auto sig = fromB64url(sigText);
        // The signed bytes are the label, one zero byte, then the token as text. The signature
        // shows that the client holds the private key and ties that key to this token. Client and
        // server must build the same bytes, the zero included.
        const QByteArray message = QByteArray(varnok::labels::kEnrolDevice) + '\0' + token.toUtf8();
        if (!sig || !verifyEcdsaSha256(*spki, message, *sig))
            throw Fail{400, "invalid_device_key"};
        Rows q = c->db->run(QStringLiteral("SELECT account_id, kind, link_id, expires_at, "
                                           "used, seat_id, key_sha256 FROM enrollments WHERE "
                                           "hash = ?"),
                            {hexSha256(token)});
        // Checked after the signature, so a request with a bad signature is refused without the
        // token being looked up. Unknown, used and expired tokens get the same answer.
        if (!q.next() || q.value(4).toInt() != 0 || c->now() >= q.value(3).toLongLong())
            throw Fail{400, "invalid_enrollment"};
        const QString account = q.value(0).toString();
        QString kind = q.value(1).toString();
        const QString linkId = q.value(2).toString();
        const QString seat = q.value(5).toString();
        const QByteArray seatKey = q.value(6).toByteArray();
        q.finish();
        QVariant platform;
        QString deviceName = name;
        if (kind == QLatin1String("seat")) {
            // A claimed seat link: the token works only for the key the claim named, and the
            // device takes the claim's name and platform.
            if (seatKey != sha256(*spki))
                throw Fail{400, "invalid_device_key"};
            if (!seatHasRoom(*c, seat))
                throw Fail{409, "seat_full"};
            Rows l = c->db->run(
                QStringLiteral("SELECT device_name, platform FROM seat_links WHERE id = ?"),
                {linkId});
            if (l.next()) {
                // The claim's name replaces the one in the request, which still had to pass the
                // length check above.
                deviceName = l.value(0).toString();
                platform = l.value(1);
            }
            // "seat" exists only as an enrollment kind. The device is stored as "linked", so it
            // counts towards the limit of linked devices below and shows as linked in /v1/me.
            kind = QStringLiteral("linked");
        } else if (kind == QLatin1String("linked")) {
            Rows l = c->db->run(
                QStringLiteral("SELECT key_sha256, platform FROM links WHERE id = ?"), {linkId});
            // The token only works for the key that began the link.
            if (!l.next() || l.value(0).toByteArray() != sha256(*spki))
                throw Fail{400, "invalid_device_key"};
            platform = l.value(1);
            l.finish();
            const int linked = c->db
                                   ->scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE "
                                                           "account_id = ? AND kind = 'linked' "
                                                           "AND revoked = 0"),
                                            {account})
                                   .toInt();
            // Only live linked devices count, not the primary. With three present this one becomes
            // the fourth; with four it is refused. The link may have been approved earlier, so the
            // number is checked again here, when the device is really added.
            if (linked >= 4)
                throw Fail{409, "too_many_devices"};
        }
        // The token is marked used in the same transaction that adds the device, its seat place
        // and its session, so these changes stand together. All earlier refusals leave the token
        // usable for another try.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("UPDATE enrollments SET used = 1 WHERE hash = ?"),
                   {hexSha256(token)});
        const QString device = newUuid();
        c->db->run(QStringLiteral("INSERT INTO devices (id, account_id, kind, name, platform, "
                                  "public_key, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {device, account, kind, deviceName, platform, *spki, c->now()});
        // A plain link bound to a seat (the demo's) fills the seat's free places only.
        if (!seat.isEmpty() && seatHasRoom(*c, seat))
            placeOnSeat(*c, seat, device);
        Json session = c->issueSession(account, device);
        tx.commit();
        return Reply::json(201, session);
    });

    core.add("POST", "/v1/auth/device/begin", Guard::None, [c](Ctx& x) {
        const QString device = reqStr(x.body, "device_id");
        // A device without a stored key could never answer the challenge, so it is treated like an
        // unknown or revoked one.
        if (!c->db->exists(QStringLiteral("SELECT 1 FROM devices WHERE id = ? AND revoked = 0 AND "
                                          "public_key IS NOT NULL"),
                           {device}))
            throw Fail{404, "unknown_device"};
        const QString id = newUuid();
        // The raw bytes are stored, and the client gets them as base64url. It must decode them
        // before signing, because the finish route verifies against the raw bytes.
        const QByteArray challenge = randomBytes(32);
        c->db->run(QStringLiteral("INSERT INTO challenges (id, device_id, challenge, expires_at) "
                                  "VALUES (?, ?, ?, ?)"),
                   {id, device, challenge, c->now() + kMinute});
        Json j = Json::object();
        j["challenge_id"] = str(id);
        j["challenge"] = str(b64url(challenge));
        return Reply::json(200, j);
    });

    core.add("POST", "/v1/auth/device/finish", Guard::None, [c](Ctx& x) {
        const QString id = reqStr(x.body, "challenge_id");
        const QString sigText = reqStr(x.body, "signature");
        Rows q = c->db->run(QStringLiteral("SELECT device_id, challenge, expires_at, used "
                                           "FROM challenges WHERE id = ?"),
                            {id});
        if (!q.next() || q.value(3).toInt() != 0 || c->now() >= q.value(2).toLongLong())
            throw Fail{400, "invalid_challenge"};
        const QString device = q.value(0).toString();
        const QByteArray challenge = q.value(1).toByteArray();
        q.finish();
        // Spent before the signature is looked at, so each challenge allows one attempt. After a
        // failure the client has to begin again.
        c->db->run(QStringLiteral("UPDATE challenges SET used = 1 WHERE id = ?"), {id});
        // The device is read afresh because it may have been revoked since the challenge was
        // handed out.
        Rows d = c->db->run(
            QStringLiteral("SELECT account_id, public_key, revoked FROM devices WHERE id = ?"),
            {device});
        if (!d.next() || d.value(2).toInt() != 0)
            throw Fail{404, "unknown_device"};
        const QString account = d.value(0).toString();
        const QByteArray spki = d.value(1).toByteArray();
        d.finish();
        const auto sig = fromB64url(sigText);
        // Built like the enrollment message: a label, one zero byte, then the payload, which here
        // is the raw challenge and not its base64url text.
        const QByteArray message = QByteArray(varnok::labels::kLoginProof) + '\0' + challenge;
        if (!sig || !verifyEcdsaSha256(spki, message, *sig))
            throw Fail{401, "invalid_signature"};
        return Reply::json(200, c->issueSession(account, device));
    });

    core.add("POST", "/v1/auth/refresh", Guard::None, [c](Ctx& x) {
        const QString refresh = reqStr(x.body, "refresh_token");
        // The join makes revoking a device enough to stop its refresh tokens, even if the session
        // row itself is not marked. A replaced token fails here too, since its hash is no longer
        // in any row.
        Rows q = c->db->run(
            QStringLiteral("SELECT s.id, s.account_id, s.device_id FROM sessions s JOIN devices d "
                           "ON d.id = s.device_id WHERE s.refresh_hash = ? AND s.revoked = 0 AND "
                           "d.revoked = 0"),
            {hexSha256(refresh)});
        if (!q.next())
            throw Fail{401, "invalid_refresh"};
        const qint64 id = q.value(0).toLongLong();
        const QString account = q.value(1).toString();
        const QString device = q.value(2).toString();
        q.finish();
        // Rotation: both tokens are replaced, so the old refresh token dies at once.
        const QString access = newToken();
        const QString next = newToken();
        // The row is updated in place, so the session keeps its id while both tokens change.
        // accessTtlS is in seconds: it is multiplied for the stored expiry and sent unchanged as
        // expires_in.
        c->db->run(QStringLiteral("UPDATE sessions SET access_hash = ?, refresh_hash = ?, "
                                  "access_expires = ? WHERE id = ?"),
                   {hexSha256(access), hexSha256(next), c->now() + c->cfg.accessTtlS * 1000, id});
        // The routes here that rewrite or revoke session rows themselves call this afterwards:
        // refresh, logout and account deletion. A new route that does so should keep to that.
        c->forgetSessions();
        c->db->run(QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE id = ?"),
                   {c->now(), device});
        Json j = Json::object();
        j["access_token"] = str(access);
        j["refresh_token"] = str(next);
        j["account_id"] = str(account);
        j["device_id"] = str(device);
        j["expires_in"] = c->cfg.accessTtlS;
        return Reply::json(200, j);
    });

    core.add("POST", "/v1/auth/logout", Guard::Bearer, [c](Ctx& x) {
        // Ends this one session only. The device stays enrolled and can sign in again with its key
        // through /v1/auth/device/begin.
        c->db->run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE id = ?"),
                   {x.auth.session});
        c->forgetSessions();
        return Reply::none(204);
    });

    core.add("POST", "/v1/auth/recover", Guard::None, [c](Ctx& x) {
        const QStringList proofs = reqStrList(x.body, "phone_proofs");
        if (proofs.isEmpty() || proofs.size() > 2)
            badRequest();
        std::optional<ProofRow> phone, email;
        for (const QString& p : proofs) {
            auto row = validProof(*c, p);
            if (!row)
                throw Fail{400, "invalid_proof"};
            // Each channel may appear once, in either order. Two SMS proofs, or one from the beta
            // channel, end in invalid_proof.
            if (row->channel == QLatin1String("sms") && !phone)
                phone = row;
            else if (row->channel == QLatin1String("email") && !email)
                email = row;
            else
                throw Fail{400, "invalid_proof"};
        }
        // The SMS proof is required and the e-mail proof only adds to it. The subjects can be
        // compared directly because an e-mail proof also carries the phone number.
        if (!phone || (email && email->subject != phone->subject))
            throw Fail{400, "invalid_proof"};
        const QVariant account = c->db->scalar(
            QStringLiteral("SELECT id FROM accounts WHERE phone = ? AND delete_after IS NULL"),
            {phone->subject});
        if (account.isNull())
            throw Fail{404, "not_found"};
        const QString acc = account.toString();
        // Called only on the paths that complete the recovery. An answer of "pending" leaves the
        // proofs unspent, so the client can present them again until they expire.
        auto usedUp = [&] {
            c->db->run(QStringLiteral("UPDATE proofs SET used = 1 WHERE hash = ?"), {phone->hash});
            if (email)
                c->db->run(QStringLiteral("UPDATE proofs SET used = 1 WHERE hash = ?"),
                           {email->hash});
        };
        // With both proofs the recovery is ready at once, whatever protection the account has, and
        // its present devices are kept.
        if (email) {
            usedUp();
            return readyRecovery(*c, acc);
        }
        if (!accountHasProtection(*c, acc)) {
            // Recovery by SMS alone moves the account: the other devices go.
            usedUp();
            revokeOtherDevices(*c, acc);
            return readyRecovery(*c, acc);
        }
        // From here on the account is protected and only the phone was proved, so a waiting period
        // applies. The oldest pending recovery is taken up again instead of starting another.
        Rows q = c->db->run(QStringLiteral("SELECT id, ready_at FROM recoveries WHERE "
                                           "account_id = ? AND state = 'pending' ORDER BY "
                                           "created_at LIMIT 1"),
                            {acc});
        const QString token = newToken();
        // Seven days, or 604,800,000 ms, used only for a new recovery. A pending one overwrites
        // this with its own ready_at, so asking again neither restarts nor shortens the wait.
        qint64 readyAt = c->now() + 7 * 24 * 60 * kMinute;
        if (q.next()) {
            const QString id = q.value(0).toString();
            readyAt = q.value(1).toLongLong();
            q.finish();
            // The wait is over: the recovery is closed and goes on like one by SMS alone, with all
            // present devices revoked. The token made above is not used on this path.
            if (c->now() >= readyAt) {
                c->db->run(QStringLiteral("UPDATE recoveries SET state = 'done' WHERE id = ?"),
                           {id});
                usedUp();
                revokeOtherDevices(*c, acc);
                return readyRecovery(*c, acc);
            }
            // Only the hash is stored, so the earlier token cannot be repeated to the client. A
            // new one takes its place, and the old one stops working.
            c->db->run(QStringLiteral("UPDATE recoveries SET token_hash = ? WHERE id = ?"),
                       {hexSha256(token), id});
        } else {
            q.finish();
            c->db->run(QStringLiteral("INSERT INTO recoveries (id, account_id, token_hash, phone, "
                                      "created_at, ready_at) VALUES (?, ?, ?, ?, ?, ?)"),
                       {newUuid(), acc, hexSha256(token), phone->subject, c->now(), readyAt});
        }
        Json j = Json::object();
        j["status"] = "pending";
        j["recovery_token"] = str(token);
        j["ready_at"] = str(isoUtc(readyAt));
        Json factors = Json::array();
        // Lists what can end the wait early through /v1/auth/recover/authenticator. An account
        // protected by passkeys alone gets an empty list.
        if (!c->db->scalar(QStringLiteral("SELECT totp_secret FROM accounts WHERE id = ?"), {acc})
                 .isNull())
            factors.push_back("authenticator");
        j["factors"] = factors;
        return Reply::json(200, j);
    });

    core.add("POST", "/v1/auth/recover/authenticator", Guard::None, [c](Ctx& x) {
        const QString token = reqStr(x.body, "recovery_token");
        const QString code = reqStr(x.body, "code");
        // Finds the recovery by its token while it is still pending, so a finished or cancelled
        // one is refused even if the client still holds the token.
        Rows q = c->db->run(
            QStringLiteral("SELECT r.id, r.account_id, a.totp_secret, a.totp_last_step FROM "
                           "recoveries r JOIN accounts a ON a.id = r.account_id WHERE "
                           "r.token_hash = ? AND r.state = 'pending'"),
            {hexSha256(token)});
        if (!q.next())
            throw Fail{400, "invalid_recovery"};
        const QString id = q.value(0).toString();
        const QString account = q.value(1).toString();
        const QString secret = q.value(2).toString();
        const qint64 last = q.value(3).toLongLong();
        q.finish();
        // An account without an authenticator yields no key and ends in invalid_code like a wrong
        // code. The recovery stays pending after a failure, so its waiting time is not lost.
        auto step = totpStep(secret, code, c->now(), last);
        if (!step)
            throw Fail{400, "invalid_code"};
        // Saving the step is what makes the code work once; without it the same code would pass
        // again within its window.
        c->db->run(QStringLiteral("UPDATE accounts SET totp_last_step = ? WHERE id = ?"),
                   {*step, account});
        c->db->run(QStringLiteral("UPDATE recoveries SET state = 'done' WHERE id = ?"), {id});
        // As with two proofs, the second factor ends the wait and leaves the account's present
        // devices in place.
        return readyRecovery(*c, account);
    });

    core.add("POST", "/v1/devices/link/begin", Guard::None, [c](Ctx& x) {
        if (!c->cfg.linking)
            throw Fail{403, "linking_off"};
        const QString name = reqStr(x.body, "device_name");
        const QString platform = reqStr(x.body, "platform");
        // The new device commits to its key here by sending the key's SHA-256, hence the 32 bytes.
        // Enrollment later hashes the key it is given and compares, so the token is of no use with
        // another key.
        const auto digest = fromB64url(reqStr(x.body, "key_sha256"));
        if (!digest || digest->size() != 32 || name.size() > 64 || platform.size() > 32)
            badRequest();
        const QString id = newUuid();
        // Kept apart from the link id, which the approving device also uses: knowing the id is not
        // enough to collect the enrollment token.
        const QString poll = newToken();
        // The life of 180,000 ms must match the 180 seconds reported as expires_in below.
        c->db->run(QStringLiteral("INSERT INTO links (id, poll_hash, device_name, platform, "
                                  "key_sha256, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, "
                                  "?)"),
                   {id, hexSha256(poll), name, platform, *digest, c->now(), c->now() + 180000});
        Json j = Json::object();
        j["link_id"] = str(id);
        j["poll_token"] = str(poll);
        j["expires_in"] = 180;
        return Reply::json(200, j);
    });

    core.add("POST", "/v1/devices/link/poll", Guard::None, [c](Ctx& x) {
        const QString id = reqStr(x.body, "link_id");
        const QString poll = reqStr(x.body, "poll_token");
        Rows q = c->db->run(QStringLiteral("SELECT poll_hash, expires_at, account_id, "
                                           "consumed, seat_id FROM links WHERE id = ?"),
                            {id});
        // A wrong poll token, an unknown id, a collected link and an expired one all give the same
        // 410, which tells the client to stop polling.
        if (!q.next() || q.value(0).toString() != hexSha256(poll) || q.value(3).toInt() != 0 ||
            c->now() >= q.value(1).toLongLong())
            throw Fail{410, "link_gone"};
        const QVariant account = q.value(2);
        const QVariant seat = q.value(4);
        q.finish();
        // The link's account is empty until someone approves it. Until then the answer is 202 with
        // an empty object, and the client asks again.
        if (account.isNull())
            return Reply::json(202, Json::object());
        // Marking the link as consumed and issuing the token go together, so a link yields one
        // enrollment token. The next poll gets 410.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("UPDATE links SET consumed = 1 WHERE id = ?"), {id});
        const QString token =
            issueEnrollment(*c, account.toString(), QStringLiteral("linked"), QVariant(id));
        // issueEnrollment knows nothing of seats, so the seat is added to the row it has just
        // written, found again by the token's hash. The enroll route reads it from there.
        if (!seat.isNull())
            c->db->run(QStringLiteral("UPDATE enrollments SET seat_id = ? WHERE hash = ?"),
                       {seat, hexSha256(token)});
        tx.commit();
        Json j = Json::object();
        j["enrollment_token"] = str(token);
        return Reply::json(200, j);
    });

    core.add("GET", "/v1/me", Guard::Bearer, [c](Ctx& x) {
        Rows q = c->db->run(QStringLiteral("SELECT username, country, age_band, findable, email "
                                           "FROM accounts WHERE id = ?"),
                            {x.auth.account});
        if (!q.next())
            throw Fail{404, "not_found"};
        Json j = Json::object();
        j["account_id"] = str(x.auth.account);
        j["username"] = strOrNull(q.value(0));
        j["country"] = str(q.value(1).toString());
        j["age_band"] = str(q.value(2).toString());
        j["findable"] = q.value(3).toInt() != 0;
        // The business part is filled only when the seat belongs to the signed-in account. In all
        // other cases the key is still present, with null, so clients can rely on it.
        if (const auto seat = seatOfDevice(*c, x.auth.device);
            seat && seat->account == x.auth.account) {
            Json b = Json::object();
            b["seat_id"] = str(seat->seat);
            b["role"] = str(seat->role);
            b["name"] = str(seat->name);
            j["business"] = b;
        } else {
            j["business"] = nullptr;
        }
        // The recovery e-mail only when there is one.
        if (!q.value(4).isNull() && !q.value(4).toString().isEmpty())
            j["email"] = str(q.value(4).toString());
        const QVariant kind =
            c->db->scalar(QStringLiteral("SELECT kind FROM devices WHERE id = ?"), {x.auth.device});
        // Anything other than "linked" is reported as "primary", including a device whose row is
        // not found.
        j["device_kind"] = kind.toString() == QLatin1String("linked") ? "linked" : "primary";
        return Reply::json(200, j);
    });

    core.add(
        "DELETE", "/v1/me", Guard::Bearer,
        [c](Ctx& x) {
            // 30 days are 2,592,000,000 ms, more than a 32-bit int can hold, so the arithmetic has
            // to stay 64-bit. The account is only marked here: its row remains, and the lookups
            // that test delete_after stop finding it.
            const qint64 after = c->now() + 30LL * 24 * 60 * kMinute;
            {
                // The inner block closes the transaction before the sessions are forgotten and the
                // push connections closed, so both act on a state already committed.
                Db::Tx tx(*c->db);
                c->db->run(QStringLiteral("UPDATE accounts SET delete_after = ? WHERE id = ?"),
                           {after, x.auth.account});
                c->db->run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE account_id = ?"),
                           {x.auth.account});
                tx.commit();
            }
            c->forgetSessions();
            c->push->closeAccount(x.auth.account, 1008);
            Json j = Json::object();
            j["delete_after"] = str(isoUtc(after));
            return Reply::json(202, j);
        },
        false);

    // Username changes per account in the last day of the server clock; kept in memory, so a
    // restart of the local server forgets them.
    auto changes = std::make_shared<QHash<QString, QList<qint64>>>();
    // The handler holds its own copy of the shared pointer, which keeps the map alive after
    // addIdentityRoutes has returned. The pattern asks for a letter followed by 2 to 19 more
    // characters, so names run from 3 to 20.
    core.add("PUT", "/v1/me/username", Guard::Bearer, [c, changes](Ctx& x) {
        static const QRegularExpression re(QStringLiteral("[A-Za-z][A-Za-z0-9_.]{2,19}"));
        static const QStringList reserved{"admin", "support", "help", "official", "varnok"};
        const QString name = reqStr(x.body, "username");
        if (!fullMatch(re, name))
            throw Fail{400, "invalid_username"};
        if (reserved.contains(name.toLower()))
            throw Fail{400, "username_reserved"};
        // Names are compared in lower case, so "Anna" and "anna" are the same name. The account's
        // own row is left out, which lets it change the capitals of its present name.
        if (c->db->exists(
                QStringLiteral("SELECT 1 FROM accounts WHERE username_lc = ? AND id != ?"),
                {name.toLower(), x.auth.account}))
            throw Fail{409, "username_taken"};
        const qint64 now = c->now();
        const qint64 day = 24LL * 60 * kMinute;
        QList<qint64>& made = (*changes)[x.auth.account];
        // Drops entries a full day old or older. New ones are appended in time order, so the first
        // that remains is the oldest, which the wait below relies on.
        made.removeIf([now, day](qint64 at) { return now - at >= day; });
        // The wait lasts until the oldest of the five changes falls out of the day. If that one
        // was made 23 hours ago, the answer is 3600 seconds. Names refused by the checks above are
        // not counted, but setting the same name again is.
        if (made.size() >= 5)
            throw retryLater((made.first() + day - now + 999) / 1000);
        made.append(now);
        c->db->run(QStringLiteral("UPDATE accounts SET username = ?, username_lc = ? WHERE id = ?"),
                   {name, name.toLower(), x.auth.account});
        Json j = Json::object();
        j["username"] = str(name);
        return Reply::json(200, j);
    });

    core.add("POST", "/v1/usernames/lookup", Guard::Bearer, [c](Ctx& x) {
        const QString name = reqStr(x.body, "username");
        // Ignores case, as setting a name does. It does not read findable; that flag restricts the
        // search by phone number in /v1/contacts/discover.
        const QVariant id = c->db->scalar(
            QStringLiteral("SELECT id FROM accounts WHERE username_lc = ? AND delete_after IS "
                           "NULL"),
            {name.toLower()});
        if (id.isNull())
            throw Fail{404, "not_found"};
        Json j = Json::object();
        j["account_id"] = str(id.toString());
        return Reply::json(200, j);
    });

    core.add("PUT", "/v1/me/findable", Guard::Bearer, [c](Ctx& x) {
        const bool findable = reqBool(x.body, "findable");
        c->db->run(QStringLiteral("UPDATE accounts SET findable = ? WHERE id = ?"),
                   {findable ? 1 : 0, x.auth.account});
        Json j = Json::object();
        j["findable"] = findable;
        return Reply::json(200, j);
    });

    core.add("POST", "/v1/contacts/discover", Guard::Bearer, [c](Ctx& x) {
        (void)optStr(x.body, "region");
        const QStringList numbers = reqStrList(x.body, "numbers");
        if (numbers.size() > 1000)
            throw Fail{400, "too_many"};
        static const QRegularExpression separators(QStringLiteral("[\\s().-]"));
        Json found = Json::array();
        QMap<QString, QStringList> byAccount;
        QStringList order;
        QMap<QString, QString> phoneOf;
        for (const QString& n : numbers) {
            // Strips blanks, brackets, dots and hyphens, so "+1 (202) 555-0143" becomes
            // "+12025550143". No calling code is added: a number written without its "+" prefix
            // will not match one stored with it.
            QString e164 = n;
            e164.remove(separators);
            Rows q = c->db->run(QStringLiteral("SELECT id FROM accounts WHERE phone = ? AND "
                                               "findable = 1 AND delete_after IS NULL AND "
                                               "id != ?"),
                                {e164, x.auth.account});
            if (!q.next())
                continue;
            const QString id = q.value(0).toString();
            // Several spellings of one number lead to the same account, so they are gathered under
            // it and sent back exactly as the client wrote them. The separate list keeps the
            // accounts in the order first found, which the map, sorted by key, would lose.
            if (!byAccount.contains(id))
                order << id;
            byAccount[id] << n;
            phoneOf[id] = e164;
        }
        for (const QString& id : order) {
            // A keyed hash over the account id, a zero byte and the phone. The same pair always
            // gives the same proof while the secret stays the same, and a client cannot compute it
            // without that secret.
            const QString proof =
                b64url(hmacSha256(c->secret, id.toUtf8() + '\0' + phoneOf[id].toUtf8()));
            // Asking again about the same contact gives the same proof, so OR IGNORE lets a clash
            // with an existing row pass without an error.
            c->db->run(QStringLiteral("INSERT OR IGNORE INTO discovered (proof, account_id, "
                                      "asked_by) VALUES (?, ?, ?)"),
                       {proof, id, x.auth.account});
            Json f = Json::object();
            f["account_id"] = str(id);
            Json nums = Json::array();
            for (const QString& n : byAccount[id])
                nums.push_back(str(n));
            f["numbers"] = nums;
            f["proof"] = str(proof);
            found.push_back(f);
        }
        Json j = Json::object();
        j["found"] = found;
        return Reply::json(200, j);
    });

    core.add(
        "GET", "/v1/me/protection", Guard::Bearer,
        [c](Ctx& x) {
            Rows q =
                c->db->run(QStringLiteral("SELECT totp_secret, email FROM accounts WHERE id = ?"),
                           {x.auth.account});
            if (!q.next())
                throw Fail{404, "not_found"};
            Json j = Json::object();
            // Counts as accountHasProtection does: suspended passkeys are left out, and the
            // authenticator below shows as on only once it is confirmed.
            j["passkeys"] = c->db
                                ->scalar(QStringLiteral("SELECT COUNT(*) FROM passkeys WHERE "
                                                        "account_id = ? AND suspended = 0"),
                                         {x.auth.account})
                                .toInt();
            j["authenticator"] = !q.value(0).isNull();
            j["email_available"] = !q.value(1).isNull() && !q.value(1).toString().isEmpty();
            j["email"] = strOrNull(q.value(1));
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/v1/me/authenticator/setup", Guard::Bearer, [c](Ctx& x) {
        // 20 bytes are 160 bits, which base32 turns into exactly 32 characters with no bits left
        // over.
        const QString secret = base32(randomBytes(20));
        // Written to totp_pending only, so an authenticator already in use keeps working until the
        // new secret is confirmed. Calling setup again replaces the secret that was waiting.
        c->db->run(QStringLiteral("UPDATE accounts SET totp_pending = ? WHERE id = ?"),
                   {secret, x.auth.account});
        Json j = Json::object();
        j["secret"] = str(secret);
        // The algorithm, digits and period given here describe what totpAt and totpStep compute.
        // Changing one side without the other would make authenticator apps show codes that are
        // refused.
        j["uri"] = str(QStringLiteral("otpauth://totp/Varnok:%1?secret=%2&issuer=Varnok&algorithm="
                                      "SHA1&digits=6&period=30")
                           .arg(x.auth.account, secret));
        return Reply::json(200, j);
    });

    // Makes the handlers for both routes below. Confirming checks the code against the pending
    // secret, which shows that the app has it; disabling checks it against the secret in use, so a
    // bearer token alone cannot switch protection off.
    auto totpChange = [c](bool confirm) {
        return [c, confirm](Ctx& x) {
            const QString code = reqStr(x.body, "code");
            Rows q = c->db->run(QStringLiteral("SELECT totp_pending, totp_secret, "
                                               "totp_last_step FROM accounts WHERE id = ?"),
                                {x.auth.account});
            if (!q.next())
                throw Fail{404, "not_found"};
            const QVariant secret = confirm ? q.value(0) : q.value(1);
            const qint64 last = q.value(2).toLongLong();
            q.finish();
            auto step =
                secret.isNull() ? std::nullopt : totpStep(secret.toString(), code, c->now(), last);
            if (!step)
                throw Fail{400, "invalid_code"};
            // In one UPDATE the right-hand sides see the old row, so totp_secret receives the
            // pending value before that column is cleared. Both branches save the step, even when
            // disabling, so a code used here cannot be used again.
            if (confirm)
                c->db->run(QStringLiteral("UPDATE accounts SET totp_secret = totp_pending, "
                                          "totp_pending = NULL, totp_last_step = ? WHERE id = ?"),
                           {*step, x.auth.account});
            else
                c->db->run(QStringLiteral("UPDATE accounts SET totp_secret = NULL, "
                                          "totp_last_step = ? WHERE id = ?"),
                           {*step, x.auth.account});
            return Reply::none(204);
        };
    };
    core.add("POST", "/v1/me/authenticator/confirm", Guard::Bearer, totpChange(true));
    core.add("POST", "/v1/me/authenticator/disable", Guard::Bearer, totpChange(false));

    core.add(
        "GET", "/v1/me/recoveries", Guard::Bearer,
        [c](Ctx& x) {
            Rows q = c->db->run(QStringLiteral("SELECT id, created_at, ready_at FROM "
                                               "recoveries WHERE account_id = ? AND state = "
                                               "'pending' ORDER BY created_at"),
                                {x.auth.account});
            Json list = Json::array();
            while (q.next()) {
                Json r = Json::object();
                r["id"] = str(q.value(0).toString());
                r["created_at"] = str(isoUtc(q.value(1).toLongLong()));
                r["ready_at"] = str(isoUtc(q.value(2).toLongLong()));
                list.push_back(r);
            }
            Json j = Json::object();
            j["recoveries"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "POST", "/v1/me/recoveries/{id}/cancel", Guard::Bearer,
        [c](Ctx& x) {
            // Tests the owner as well as the state, which is why the UPDATE below can go by id
            // alone. Another account's recovery looks the same as a missing one.
            if (!c->db->exists(QStringLiteral("SELECT 1 FROM recoveries WHERE id = ? AND "
                                              "account_id = ? AND state = 'pending'"),
                               {x.param("id"), x.auth.account}))
                throw Fail{404, "not_found"};
            // Once cancelled, the recovery token no longer works, since the authenticator route
            // asks for a pending row. A later recovery for this account starts a new full wait.
            c->db->run(QStringLiteral("UPDATE recoveries SET state = 'cancelled' WHERE id = ?"),
                       {x.param("id")});
            return Reply::none(204);
        },
        false);

    core.add(
        "GET", "/v1/me/devices", Guard::Bearer,
        [c](Ctx& x) {
            // The column order is the one deviceJson reads by position. The id breaks ties, so
            // devices created in the same millisecond keep a steady order.
            Rows q = c->db->run(QStringLiteral("SELECT id, name, kind, platform, created_at, "
                                               "last_seen_at FROM devices WHERE account_id "
                                               "= ? AND revoked = 0 ORDER BY created_at, id"),
                                {x.auth.account});
            Json list = Json::array();
            while (q.next())
                list.push_back(deviceJson(q, x.auth.device));
            Json j = Json::object();
            j["devices"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "DELETE", "/v1/me/devices/{id}", Guard::Bearer,
        [c](Ctx& x) {
            // Ties the id to the caller's account, because revokeDevice is given nothing but the
            // id. The device making the request is not excluded, so a client can revoke itself.
            if (!c->db->exists(QStringLiteral("SELECT 1 FROM devices WHERE id = ? AND account_id "
                                              "= ? AND revoked = 0"),
                               {x.param("id"), x.auth.account}))
                throw Fail{404, "not_found"};
            c->revokeDevice(x.param("id"));
            return Reply::none(204);
        },
        false);

    core.add(
        "GET", "/v1/me/devices/link/{id}", Guard::Bearer,
        [c](Ctx& x) {
            Rows q = c->db->run(QStringLiteral("SELECT device_name, platform, created_at, "
                                               "expires_at, consumed, account_id FROM links "
                                               "WHERE id = ?"),
                                {x.param("id")});
            // A link that no account has approved yet is visible to any signed-in account that
            // knows its id, so the user can see what is about to be approved. After approval only
            // the approving account still sees it, until it is collected or expires.
            if (!q.next() || q.value(4).toInt() != 0 || c->now() >= q.value(3).toLongLong() ||
                (!q.value(5).isNull() && q.value(5).toString() != x.auth.account))
                throw Fail{404, "not_found"};
            Json j = Json::object();
            j["device_name"] = str(q.value(0).toString());
            j["platform"] = str(q.value(1).toString());
            j["created_at"] = str(isoUtc(q.value(2).toLongLong()));
            return Reply::json(200, j);
        },
        false);

    core.add(
        "POST", "/v1/me/devices/link/{id}/approve", Guard::Bearer,
        [c](Ctx& x) {
            // approveLink reports failure as text, and an empty string means success. Only the
            // device limit keeps its own answer; every other failure becomes not_found.
            const QString err = c->approveLink(x.param("id"), x.auth.account);
            if (err == QLatin1String("too_many_devices"))
                throw Fail{409, "too_many_devices"};
            if (!err.isEmpty())
                throw Fail{404, "not_found"};
            return Reply::none(204);
        },
        false);
}

} // namespace devsrv
