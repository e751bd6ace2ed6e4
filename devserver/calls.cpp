// Calls routes: the account's group calls switch, TURN credentials in the shared-secret scheme
// that TURN servers check ("<expiry>:<account>" signed with HMAC-SHA1), and room tokens of group
// calls. One-to-one signalling never passes here: it travels inside the encrypted chats.
#include "core.h"
#include "crypto.h"
#include "util.h"

#include <QRegularExpression>

namespace devsrv {

namespace {

// In seconds, unlike the seat lifetimes, because the iat and exp claims of a JWT count seconds.
constexpr qint64 kRoomTokenLifeS = 600;

// A stored row wins over the configuration both ways: with group calls on in the configuration, a
// row of 0 still turns them off for this account. No row, or a NULL, falls back to the
// configuration.
bool switchOf(Core& c, const QString& account) {
    const QVariant v = c.db->scalar(
        QStringLiteral("SELECT on_ FROM group_call_switch WHERE account_id = ?"), {account});
    return v.isValid() && !v.isNull() ? v.toInt() != 0 : c.cfg.groupCalls;
}

// Accepts version 4 UUIDs only: the third group starts with 4, the fourth with 8, 9, a or b.
// Capitals are refused, so one call cannot be stored under two spellings.
bool isCallUuid(const QString& id) {
    static const QRegularExpression re(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    return fullMatch(re, id);
}

QString b64urlText(const std::string& text) {
    return b64url(QByteArray::fromStdString(text));
}

// header.claims.signature, HS256 over the first two parts with the room key.
QString roomToken(Core& c, const Auth& auth, const QString& room) {
    Json header = Json::object();
    header["alg"] = "HS256";
    header["typ"] = "JWT";
    // Whole seconds: 1999 ms gives 1.
    const qint64 iat = c.now() / 1000;
    Json claims = Json::object();
    claims["iss"] = "varnok-calls";
    claims["sub"] = str(auth.account + QLatin1Char(':') + auth.device);
    claims["room"] = str(room);
    claims["iat"] = iat;
    claims["exp"] = iat + kRoomTokenLifeS;
    // The signature covers this exact text, so the same string is signed and sent and the JSON is
    // not written out twice. It is plain ASCII, so toLatin1 loses nothing.
    const QString signedPart =
        b64urlText(header.dump()) + QLatin1Char('.') + b64urlText(claims.dump());
    return signedPart + QLatin1Char('.') + b64url(hmacSha256(c.roomKey, signedPart.toLatin1()));
}

} // namespace

void addCallsRoutes(Core& core) {
    Core* c = &core;
    // A key that is already set stays. Without a configured one, 32 random bytes serve for this
    // run, and tokens signed in an earlier run no longer verify.
    if (core.roomKey.isEmpty())
        core.roomKey = core.cfg.sfuKey.isEmpty() ? randomBytes(32) : core.cfg.sfuKey;

    // The bearer is optional here; one that is given must be good.
    core.add(
        "GET", "/v1/calls/config", Guard::None,
        [c](Ctx& x) {
            // The answer for a caller without a bearer; a valid session replaces it with the
            // account's own switch.
            bool on = c->cfg.groupCalls;
            const QByteArray authz = x.req.header("authorization");
            if (!authz.isEmpty()) {
                if (!authz.startsWith("Bearer "))
                    throw Fail{401, "unauthorized"};
                // Guard::None does not check the session, so it is done here. "Bearer " has 7
                // characters, hence mid(7).
                const SessionInfo s = c->lookupSession(QString::fromUtf8(authz.mid(7)));
                if (!s.found || s.revoked || s.deviceRevoked || s.expired)
                    throw Fail{401, "unauthorized"};
                x.auth = {s.account, s.device, s.id};
                on = switchOf(*c, s.account);
            }
            Json j = Json::object();
            j["group_calls"] = on;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "POST", "/v1/calls/turn-credentials", Guard::Bearer,
        [c](Ctx& x) {
            // Even an empty JSON object is refused; the request must have no body at all.
            if (!x.req.body.isEmpty())
                badRequest();
            if (c->cfg.turnUrl.isEmpty() || c->cfg.turnSecret.isEmpty())
                throw Fail{503, "turn_unavailable"};
            // At 1700000000 s with a lifetime of 3600 s the username starts with "1700003600:".
            // The expiry is part of the signed text, so a client cannot extend it without spoiling
            // the credential.
            const qint64 expiry = c->now() / 1000 + c->cfg.turnTtlS;
            const QString username = QString::number(expiry) + QLatin1Char(':') + x.auth.account;
            const QByteArray mac = hmacSha1(c->cfg.turnSecret.toUtf8(), username.toUtf8());
            Json j = Json::object();
            j["urls"] = Json::array({str(c->cfg.turnUrl + QStringLiteral("?transport=udp"))});
            j["username"] = str(username);
            j["credential"] = str(b64(mac));
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/v1/calls/{call_id}/sfu-token", Guard::Bearer, [c](Ctx& x) {
        const QString callId = x.param("call_id");
        // Exactly one field is allowed, and reqStr below then demands that it is conversation_id.
        if (!isCallUuid(callId) || x.body.size() != 1)
            badRequest();
        const QString conv = reqStr(x.body, "conversation_id");
        // Unknown conversation and no member look the same, so ids cannot be probed.
        Rows q = c->db->run(QStringLiteral("SELECT c.kind, c.settings, m.role FROM conversations "
                                           "c JOIN members m ON m.conversation_id = c.id WHERE "
                                           "c.id = ? AND m.account_id = ?"),
                            {conv, x.auth.account});
        if (!q.next())
            throw Fail{404, "not_member"};
        const QString kind = q.value(0).toString();
        // Parsing with exceptions off turns broken settings into a value that is no object, so
        // adminsOnly below comes out false.
        const Json settings = Json::parse(q.value(1).toString().toStdString(), nullptr, false);
        const QString role = q.value(2).toString();
        if (kind != QLatin1String("group"))
            throw Fail{403, "calls_not_allowed"};
        // The caller's own account decides, so two members of one group can get different answers.
        if (!switchOf(*c, x.auth.account))
            throw Fail{403, "group_calls_off"};
        const QVariant bound = c->db->scalar(
            QStringLiteral("SELECT conversation_id FROM call_rooms WHERE call_id = ?"), {callId});
        // The first token request binds a call id to its conversation. Later requests must name
        // the same one and skip the admin test.
        if (bound.isValid() && !bound.isNull()) {
            if (bound.toString() != conv)
                throw Fail{409, "call_id_in_use"};
        } else {
            // Only a new call is limited to admins; joining a running one stays open.
            const bool adminsOnly = settings.is_object() && settings.contains("group_calls") &&
                                    settings["group_calls"] == "admins";
            if (adminsOnly && role != QLatin1String("admin")) {
                Json extra = Json::object();
                extra["reason"] = "admins_only";
                throw Fail{403, "calls_not_allowed", extra};
            }
            // Reached only after the admin test, so a refused member leaves no room behind that
            // others could join.
            c->db->run(QStringLiteral("INSERT INTO call_rooms (call_id, conversation_id, "
                                      "started_by, created_at) VALUES (?, ?, ?, ?)"),
                       {callId, conv, x.auth.account, c->now()});
        }
        Json j = Json::object();
        j["url"] = str(c->cfg.sfuUrl);
        // The room name holds both conversation and call, so a token for one call does not name
        // another call of the same group.
        j["token"] = str(roomToken(*c, x.auth, conv + QLatin1Char('/') + callId));
        j["expires_in"] = kRoomTokenLifeS;
        return Reply::json(200, j);
    });

    // For an in-process room service of the tests, which checks the tokens.
    core.add(
        "GET", "/dev/calls/room-key", Guard::Dev,
        [c](Ctx&) {
            Json j = Json::object();
            j["key"] = str(b64(c->roomKey));
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/dev/calls/group-calls", Guard::Dev, [c](Ctx& x) {
        const QString account = reqStr(x.body, "account_id");
        const bool on = reqBool(x.body, "on");
        // The row stays even if it equals the configured default, so a later change of that
        // default no longer reaches this account.
        c->db->run(QStringLiteral("INSERT OR REPLACE INTO group_call_switch (account_id, on_) "
                                  "VALUES (?, ?)"),
                   {account, on ? 1 : 0});
        return Reply::none(204);
    });
}

} // namespace devsrv
