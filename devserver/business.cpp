// Business service: seats of a business account, the devices on them, seat links and the audit.
// A caller acts through the seat of the device it signed in with; a device on no seat is no seat,
// and anything outside the caller's own business answers 404.
#include "core.h"
#include "util.h"

#include <QRegularExpression>

namespace devsrv {

namespace {

// In milliseconds, like c.now(). The link route divides it by 1000, so the client is told
// expires_in = 180.
constexpr qint64 kSeatLinkLifeMs = 180 * 1000;
// Counted from the claim, not from the making of the link, so a link claimed in its last second
// still yields a token with the full 600000 ms.
constexpr qint64 kSeatEnrolmentLifeMs = 10 * 60 * 1000;
// Counts unrevoked devices. seatFull compares with >=, so a seat holding 2 refuses the next one.
constexpr int kSeatDevices = 2;
// The audit route takes no cursor or offset, so rows past the newest 200 stay in the table but out
// of its reply.
constexpr int kAuditPage = 200;

// The seat that acts. It is looked up anew for each request, so a changed role counts from the
// next call on, without a new sign-in.
struct Caller {
    QString seat;
    QString role;
    QString account;
};

// The seat acted upon, as against Caller. The PATCH route also edits its copy after each update,
// so that the reply shows the new values without a second read.
struct SeatRow {
    QString id;
    QString label;
    QString role;
};

// Works from x.auth alone, so it belongs in routes behind Guard::Bearer. The account it returns is
// what the handlers pass on to seatIn and audit; they take no account from the request.
Caller callerOf(Core& c, const Ctx& x) {
    const auto seat = seatOfDevice(c, x.auth.device);
    // A device on no seat and a seat in another account give the same 404, so the reply does not
    // tell which it was.
    if (!seat || seat->account != x.auth.account)
        throw Fail{404, "not_found"};
    return Caller{seat->seat, seat->role, seat->account};
}

// Roles are plain words without a rank, so each one allowed must be named; an agent ends in the
// 403.
void requireAdmin(const Caller& me) {
    if (me.role != QLatin1String("owner") && me.role != QLatin1String("admin"))
        throw Fail{403, "not_seat_admin"};
}

// Id and account are matched in one query, so a seat of another business looks just like one that
// does not exist.
SeatRow seatIn(Core& c, const QString& account, const QString& id) {
    Rows q = c.db->run(
        QStringLiteral("SELECT id, label, role FROM seats WHERE id = ? AND account_id = ?"),
        {id, account});
    if (!q.next())
        throw Fail{404, "not_found"};
    return SeatRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

// An admin may manage every seat but the owner's.
void requireManager(const Caller& me, const SeatRow& seat) {
    // Runs first, so an agent gets not_seat_admin even for the owner's seat, and owner_only is
    // left for admins.
    requireAdmin(me);
    if (seat.role == QLatin1String("owner") && me.role != QLatin1String("owner"))
        throw Fail{403, "owner_only"};
}

// Revoked devices are left out, so a row that remains for one takes up no room on the seat. The
// rowid settles the order of devices created in the same millisecond.
QStringList devicesOn(Core& c, const QString& seat) {
    Rows q = c.db->run(QStringLiteral("SELECT d.id FROM seat_devices s JOIN devices d ON d.id = "
                                      "s.device_id WHERE s.seat_id = ? AND d.revoked = 0 ORDER "
                                      "BY d.created_at, d.rowid"),
                       {seat});
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

// Reads the devices at the time of the call, while label and role come from the row passed in;
// after an update the caller must have put the new values in that row. The argument current is the
// id of the calling device and marks its entry.
Json seatJson(Core& c, const SeatRow& s, const QString& current) {
    Json j = Json::object();
    j["id"] = str(s.id);
    j["label"] = str(s.label);
    j["role"] = str(s.role);
    Json devices = Json::array();
    Rows q = c.db->run(QStringLiteral("SELECT d.id, d.name, d.platform, d.kind, d.last_seen_at "
                                      "FROM seat_devices s JOIN devices d ON d.id = s.device_id "
                                      "WHERE s.seat_id = ? AND d.revoked = 0 ORDER BY "
                                      "d.created_at, d.rowid"),
                       {s.id});
    while (q.next()) {
        Json d = Json::object();
        d["id"] = str(q.value(0).toString());
        d["name"] = str(q.value(1).toString());
        d["platform"] = strOrNull(q.value(2));
        d["kind"] = str(q.value(3).toString());
        d["current"] = q.value(0).toString() == current;
        // Without the null test toLongLong would give 0, and a device never seen would show a date
        // in 1970.
        d["last_seen_at"] =
            q.value(4).isNull() ? Json(nullptr) : str(isoUtc(q.value(4).toLongLong()));
        devices.push_back(d);
    }
    j["devices"] = devices;
    return j;
}

// The acting seat decides two columns: null records the actor as "system", a seat id as "seat".
// Roles left out are stored as NULL, as for a removed device. It opens no transaction, so a caller
// that wants change and entry to land together must call it inside its own.
void audit(Core& c, const QString& account, const QString& seat, const char* action,
           const QVariant& actorSeat, const QVariant& oldRole = {}, const QVariant& newRole = {}) {
    c.db->run(QStringLiteral("INSERT INTO audit (account_id, seat_id, action, actor, "
                             "actor_seat_id, old_role, new_role, at) VALUES (?, ?, ?, ?, ?, ?, ?, "
                             "?)"),
              {account, seat, QString::fromLatin1(action),
               actorSeat.isNull() ? QStringLiteral("system") : QStringLiteral("seat"), actorSeat,
               oldRole, newRole, c.now()});
}

// Trims before it measures: "  Desk  " becomes "Desk" with length 4, and a label of blanks alone
// is refused. Length is in UTF-16 units, so 64 passes, 65 fails, and a character outside the basic
// plane counts as two.
QString trimmedLabel(const Json& body) {
    const QString label = reqStr(body, "label").trimmed();
    if (label.isEmpty() || label.size() > 64)
        badRequest();
    return label;
}

// Only the words a seat may be given; the owner's role moves, it is never handed out fresh.
QString seatRole(const Json& body, bool ownerAllowed) {
    // Routes that make a seat pass ownerAllowed as false, so "owner" fails there like an unknown
    // word. Only the PATCH route passes true, where the word means a handover.
    const QString role = reqStr(body, "role");
    if (role == QLatin1String("admin") || role == QLatin1String("agent") ||
        (ownerAllowed && role == QLatin1String("owner")))
        return role;
    // This call must not return, since the function has no value to give after it.
    badRequest();
}

// An unknown seat id has no devices and so counts as not full; seatHasRoom tests for the seat
// itself first.
bool seatFull(Core& c, const QString& seat) {
    return devicesOn(c, seat).size() >= kSeatDevices;
}

// Stores label and role as they come and writes no audit entry: checks, transaction and audit are
// the caller's part.
QString makeSeat(Core& c, const QString& account, const QString& label, const QString& role) {
    const QString id = newUuid();
    c.db->run(QStringLiteral("INSERT INTO seats (id, account_id, label, role, created_at) VALUES "
                             "(?, ?, ?, ?, ?)"),
              {id, account, label, role, c.now()});
    return id;
}

// A dev fixture's device: it must belong to the seat's account and there must be room.
void seatDevice(Core& c, const QString& seat, const QString& device) {
    // The seat's own account is the yardstick for the device. An unknown seat, a device of another
    // account and a revoked device all end in the same 404.
    const QVariant account =
        c.db->scalar(QStringLiteral("SELECT account_id FROM seats WHERE id = ?"), {seat});
    if (account.isNull() ||
        !c.db->exists(QStringLiteral("SELECT 1 FROM devices WHERE id = ? AND account_id = ? AND "
                                     "revoked = 0"),
                      {device, account}))
        throw Fail{404, "not_found"};
    // Must come before the insert. A device already on the seat counts too, so placing it again on
    // a full seat gives 409.
    if (seatFull(c, seat))
        throw Fail{409, "seat_full"};
    c.db->run(QStringLiteral("INSERT OR REPLACE INTO seat_devices (device_id, seat_id) VALUES (?, "
                             "?)"),
              {device, seat});
}

// Leaving a seat goes together with revocation. Deleting the row alone would leave a live device
// on no seat, which callerOf answers with 404.
void revokeSeatDevice(Core& c, const QString& device) {
    c.revokeDevice(device);
    c.db->run(QStringLiteral("DELETE FROM seat_devices WHERE device_id = ?"), {device});
}

Reply seatIdReply(const QString& seat) {
    Json j = Json::object();
    j["seat_id"] = str(seat);
    return Reply::json(200, j);
}

void addDevBusinessRoutes(Core& core) {
    // The handlers copy this pointer and run long after this function has returned, so the Core
    // must outlive its routes.
    Core* c = &core;

    core.add("POST", "/dev/business", Guard::Dev, [c](Ctx& x) {
        const QString account = reqStr(x.body, "account_id");
        const QString name = reqStr(x.body, "name");
        const QString label = reqStr(x.body, "owner_label");
        const auto device = optStr(x.body, "owner_device_id");
        if (!c->db->exists(QStringLiteral("SELECT 1 FROM accounts WHERE id = ?"), {account}))
            throw Fail{404, "not_found"};
        // businessName doubles as the test for being a business, and it also answers for one that
        // is switched off.
        if (businessName(*c, account))
            throw Fail{409, "already_business"};
        // Covers the business, its owner seat and the device. seatDevice may throw 404 or 409
        // before the commit is reached, so a refused device never leads to a committed business.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("INSERT INTO businesses (account_id, name, created_at) VALUES "
                                  "(?, ?, ?)"),
                   {account, name, c->now()});
        const QString seat = makeSeat(*c, account, label, QStringLiteral("owner"));
        if (device)
            seatDevice(*c, seat, *device);
        tx.commit();
        return seatIdReply(seat);
    });

    core.add("POST", "/dev/business/seats", Guard::Dev, [c](Ctx& x) {
        const QString account = reqStr(x.body, "account_id");
        const QString label = reqStr(x.body, "label");
        // No second owner can be made here, which ownerSeat relies on when it reads a single row.
        const QString role = seatRole(x.body, false);
        const auto device = optStr(x.body, "device_id");
        if (!businessName(*c, account))
            throw Fail{404, "not_found"};
        Db::Tx tx(*c->db);
        const QString seat = makeSeat(*c, account, label, role);
        if (device)
            seatDevice(*c, seat, *device);
        tx.commit();
        return seatIdReply(seat);
    });

    core.add("POST", "/dev/business/devices", Guard::Dev, [c](Ctx& x) {
        seatDevice(*c, reqStr(x.body, "seat_id"), reqStr(x.body, "device_id"));
        return Reply::none(204);
    });

    core.add("POST", "/dev/business/off", Guard::Dev, [c](Ctx& x) {
        const QString account = reqStr(x.body, "account_id");
        const bool off = reqBool(x.body, "off");
        // No row touched means the account has no business. SQLite counts matched rows even if the
        // value stays the same, so sending the same state twice still gives 204.
        if (c->db
                ->run(QStringLiteral("UPDATE businesses SET off = ? WHERE account_id = ?"),
                      {off ? 1 : 0, account})
                .numRowsAffected() == 0)
            throw Fail{404, "not_found"};
        return Reply::none(204);
    });
}

} // namespace

// The inner joins demand a seat, its business and an unrevoked device; if one is lacking there is
// no result. The off flag is not looked at, so devices keep their seats while the business is off.
std::optional<SeatOf> seatOfDevice(Core& c, const QString& device) {
    Rows q = c.db->run(QStringLiteral("SELECT s.id, s.role, s.account_id, b.name FROM "
                                      "seat_devices sd JOIN seats s ON s.id = sd.seat_id JOIN "
                                      "businesses b ON b.account_id = s.account_id JOIN devices d "
                                      "ON d.id = sd.device_id WHERE sd.device_id = ? AND "
                                      "d.revoked = 0"),
                       {device});
    if (!q.next())
        return std::nullopt;
    return SeatOf{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                  q.value(3).toString()};
}

std::optional<QString> businessName(Core& c, const QString& account) {
    const QVariant name =
        c.db->scalar(QStringLiteral("SELECT name FROM businesses WHERE account_id = ?"), {account});
    if (name.isNull())
        return std::nullopt;
    return name.toString();
}

// Gives an empty string if the account has no owner seat, so callers must test for that. It reads
// one row and leans on the rule of one owner per account, which the PATCH route keeps during a
// handover.
QString ownerSeat(Core& c, const QString& account) {
    return c.db
        ->scalar(QStringLiteral("SELECT id FROM seats WHERE account_id = ? AND role = 'owner'"),
                 {account})
        .toString();
}

// Unlike seatDevice it checks neither the account nor the room. The caller must know that the
// device belongs to the seat's account, and ask seatHasRoom first.
void placeOnSeat(Core& c, const QString& seat, const QString& device) {
    c.db->run(QStringLiteral("INSERT OR REPLACE INTO seat_devices (device_id, seat_id) VALUES (?, "
                             "?)"),
              {device, seat});
}

// The seat must exist before the count means anything, because seatFull is false for an unknown
// id.
bool seatHasRoom(Core& c, const QString& seat) {
    return c.db->exists(QStringLiteral("SELECT 1 FROM seats WHERE id = ?"), {seat}) &&
           !seatFull(c, seat);
}

void addBusinessRoutes(Core& core) {
    Core* c = &core;

    core.add(
        "GET", "/v1/business/seats", Guard::Bearer,
        [c](Ctx& x) {
            // There is no admin check here: an agent sees all seats and their devices too.
            const Caller me = callerOf(*c, x);
            Json j = Json::object();
            Json mine = Json::object();
            mine["seat_id"] = str(me.seat);
            mine["role"] = str(me.role);
            j["me"] = mine;
            Json org = Json::object();
            org["name"] = str(businessName(*c, me.account).value_or(QString()));
            org["registration_number"] = nullptr;
            j["organisation"] = org;
            // Rows are copied out and the query ends with its block before seatJson runs one of
            // its own per seat, so no read stays open across them.
            std::vector<SeatRow> rows;
            {
                Rows q = c->db->run(QStringLiteral("SELECT id, label, role FROM seats WHERE "
                                                   "account_id = ? ORDER BY created_at, rowid"),
                                    {me.account});
                while (q.next())
                    rows.push_back(SeatRow{q.value(0).toString(), q.value(1).toString(),
                                           q.value(2).toString()});
            }
            Json seats = Json::array();
            for (const SeatRow& s : rows)
                seats.push_back(seatJson(*c, s, x.auth.device));
            j["seats"] = seats;
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/v1/business/seats", Guard::Bearer, [c](Ctx& x) {
        const Caller me = callerOf(*c, x);
        // Rights come before the body, so an agent gets 403 whether or not the label and role are
        // valid.
        requireAdmin(me);
        const QString label = trimmedLabel(x.body);
        const QString role = seatRole(x.body, false);
        // The seat and its audit entry are committed together, so neither is kept without the
        // other.
        Db::Tx tx(*c->db);
        const QString id = makeSeat(*c, me.account, label, role);
        audit(*c, me.account, id, "seat_added", me.seat, {}, role);
        tx.commit();
        return Reply::json(201, seatJson(*c, SeatRow{id, label, role}, x.auth.device));
    });

    core.add("PATCH", "/v1/business/seats/{seat}", Guard::Bearer, [c](Ctx& x) {
        const Caller me = callerOf(*c, x);
        SeatRow seat = seatIn(*c, me.account, x.param("seat"));
        // Judged by the seat's present role, so an admin cannot even rename the owner's seat.
        requireManager(me, seat);
        // Both fields are optional, and both are checked before the first write, so a bad role
        // also stops a good label. With neither of them the seat is returned unchanged.
        const std::optional<QString> label =
            x.body.contains("label") ? std::optional(trimmedLabel(x.body)) : std::nullopt;
        const std::optional<QString> role =
            x.body.contains("role") ? std::optional(seatRole(x.body, true)) : std::nullopt;
        // Sending the role a seat already has is no change. The owner can rename their own seat
        // with "owner" in the body and pass both tests below.
        const bool roleChanges = role && *role != seat.role;
        if (roleChanges && *role == QLatin1String("owner") && me.role != QLatin1String("owner"))
            throw Fail{403, "owner_only"};
        // The owner cannot simply step down. Setting their own seat to "admin" gives
        // owner_required; the role leaves that seat only when the owner sets another seat to
        // "owner".
        if (roleChanges && seat.role == QLatin1String("owner"))
            throw Fail{403, "owner_required"};
        Db::Tx tx(*c->db);
        if (label) {
            c->db->run(QStringLiteral("UPDATE seats SET label = ? WHERE id = ?"),
                       {*label, seat.id});
            seat.label = *label;
        }
        if (roleChanges) {
            // Only the owner gets this far with that word, and a role change on the owner's seat
            // was refused above. So me.seat is the present owner's seat and differs from seat.id.
            if (*role == QLatin1String("owner")) {
                // One owner at a time: the present owner steps down to admin.
                c->db->run(QStringLiteral("UPDATE seats SET role = 'admin' WHERE id = ?"),
                           {me.seat});
                audit(*c, me.account, me.seat, "role_changed", me.seat, QStringLiteral("owner"),
                      QStringLiteral("admin"));
            }
            c->db->run(QStringLiteral("UPDATE seats SET role = ? WHERE id = ?"), {*role, seat.id});
            // Logged before seat.role is overwritten, or the old role would be lost. Handing over
            // to an agent leaves two entries: owner to admin for the caller, then agent to owner
            // for this seat.
            audit(*c, me.account, seat.id, "role_changed", me.seat, seat.role, *role);
            seat.role = *role;
        }
        tx.commit();
        return Reply::json(200, seatJson(*c, seat, x.auth.device));
    });

    core.add(
        "DELETE", "/v1/business/seats/{seat}", Guard::Bearer,
        [c](Ctx& x) {
            const Caller me = callerOf(*c, x);
            const SeatRow seat = seatIn(*c, me.account, x.param("seat"));
            requireAdmin(me);
            // Refused to everyone, the owner included, so requireAdmin is enough above and
            // requireManager is not needed.
            if (seat.role == QLatin1String("owner"))
                throw Fail{403, "owner_required"};
            // Listed before the revoking, since devicesOn would find none afterwards and the reply
            // has to name them.
            const QStringList devices = devicesOn(*c, seat.id);
            for (const QString& d : devices)
                revokeSeatDevice(*c, d);
            Db::Tx tx(*c->db);
            // The rows of the devices listed above are gone already; this also clears rows of
            // devices that were revoked before, which devicesOn leaves out.
            c->db->run(QStringLiteral("DELETE FROM seat_devices WHERE seat_id = ?"), {seat.id});
            c->db->run(QStringLiteral("DELETE FROM seat_links WHERE seat_id = ?"), {seat.id});
            c->db->run(QStringLiteral("DELETE FROM seats WHERE id = ?"), {seat.id});
            // The entry keeps the id of a seat that no longer exists. That works because the audit
            // route reads its table without joining seats.
            audit(*c, me.account, seat.id, "seat_removed", me.seat, seat.role);
            tx.commit();
            Json ids = Json::array();
            for (const QString& d : devices)
                ids.push_back(str(d));
            Json j = Json::object();
            j["removed_devices"] = ids;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "DELETE", "/v1/business/seats/{seat}/devices/{device}", Guard::Bearer,
        [c](Ctx& x) {
            const Caller me = callerOf(*c, x);
            const SeatRow seat = seatIn(*c, me.account, x.param("seat"));
            requireManager(me, seat);
            const QString device = x.param("device");
            // The device must be on the seat named in the path: one on another seat of the same
            // business gives 404, and so does a second delete of the same device.
            if (!devicesOn(*c, seat.id).contains(device))
                throw Fail{404, "not_found"};
            // A caller cannot revoke the device they are signed in with, which can only come up
            // when they manage their own seat.
            if (device == x.auth.device)
                throw Fail{409, "own_device"};
            revokeSeatDevice(*c, device);
            audit(*c, me.account, seat.id, "device_removed", me.seat);
            return Reply::none(204);
        },
        false);

    core.add(
        "POST", "/v1/business/seats/{seat}/links", Guard::Bearer,
        [c](Ctx& x) {
            const Caller me = callerOf(*c, x);
            const SeatRow seat = seatIn(*c, me.account, x.param("seat"));
            requireManager(me, seat);
            if (!c->cfg.businessLinking)
                throw Fail{403, "linking_off"};
            // An early answer only. Several links can be open while one place is free, so the
            // claim counts again.
            if (seatFull(*c, seat.id))
                throw Fail{409, "seat_full"};
            const QString id = newUuid();
            // Only the hash is stored, so the secret exists in this reply alone; if it is lost, a
            // new link is needed.
            const QString secret = newToken();
            c->db->run(QStringLiteral("INSERT INTO seat_links (id, seat_id, secret_hash, "
                                      "expires_at) VALUES (?, ?, ?, ?)"),
                       {id, seat.id, hexSha256(secret), c->now() + kSeatLinkLifeMs});
            Json j = Json::object();
            j["link_id"] = str(id);
            j["link_secret"] = str(secret);
            j["code"] = str(QStringLiteral("varnok-seat:1:") + id + QLatin1Char(':') + secret);
            j["expires_in"] = kSeatLinkLifeMs / 1000;
            return Reply::json(201, j);
        },
        false);

    // The claiming device has no session yet, so the link's id and secret take the place of a
    // bearer token.
    core.add("POST", "/v1/business/seat-links/claim", Guard::None, [c](Ctx& x) {
        // One lower-case letter and up to 31 more characters, so 32 at most. Being static, the
        // pattern is built once for all calls.
        static const QRegularExpression platformWord(QStringLiteral("[a-z][a-z0-9_]{0,31}"));
        const QString linkId = reqStr(x.body, "link_id");
        const QString secret = reqStr(x.body, "link_secret");
        const QString name = reqStr(x.body, "device_name").trimmed();
        const QString platform = reqStr(x.body, "platform");
        const QString digestText = reqStr(x.body, "key_sha256");
        const auto digest = fromB64url(digestText);
        // 32 bytes are 256 bits, at 6 bits a character 42.7, so 43 characters without padding. The
        // text length rules out the padded form of 44, and the decoded size confirms the digest.
        if (name.isEmpty() || name.size() > 64 || !fullMatch(platformWord, platform) ||
            digestText.size() != 43 || !digest || digest->size() != 32)
            badRequest();
        Rows q = c->db->run(QStringLiteral("SELECT l.secret_hash, l.expires_at, l.used, s.id, "
                                           "s.account_id, b.off FROM seat_links l JOIN seats s "
                                           "ON s.id = l.seat_id JOIN businesses b ON "
                                           "b.account_id = s.account_id WHERE l.id = ?"),
                            {linkId});
        // next() must succeed before the values may be read, so the order of these tests matters.
        // An unknown id, a wrong secret, a used link and an expired one share one answer. A link
        // is already expired in the very millisecond of expires_at.
        if (!q.next() ||
            !constantTimeEqual(q.value(0).toString().toLatin1(), hexSha256(secret).toLatin1()) ||
            q.value(2).toInt() != 0 || c->now() >= q.value(1).toLongLong())
            throw Fail{410, "link_expired"};
        const QString seat = q.value(3).toString();
        const QString account = q.value(4).toString();
        const bool off = q.value(5).toInt() != 0;
        // The values are copied out above, so the query can be closed before the count and the
        // writes below use the database.
        q.finish();
        // Comes after the secret check, so only someone who holds the link learns that the
        // business is off.
        if (off)
            throw Fail{403, "business_off"};
        if (seatFull(*c, seat))
            throw Fail{409, "seat_full"};
        const QString token = newToken();
        // Spending the link and storing the enrolment belong together: otherwise a failure between
        // them could use up the link without leaving a token.
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("UPDATE seat_links SET used = 1, device_name = ?, platform = ? "
                                  "WHERE id = ?"),
                   {name, platform, linkId});
        // The row ties the token's hash to the seat and to the key digest given with the claim,
        // the digest as its 32 raw bytes. The token itself is only in the reply.
        c->db->run(
            QStringLiteral("INSERT INTO enrollments (hash, account_id, kind, link_id, "
                           "expires_at, seat_id, key_sha256) VALUES (?, ?, 'seat', ?, ?, ?, "
                           "?)"),
            {hexSha256(token), account, linkId, c->now() + kSeatEnrolmentLifeMs, seat, *digest});
        tx.commit();
        Json j = Json::object();
        j["account_id"] = str(account);
        j["enrollment_token"] = str(token);
        return Reply::json(200, j);
    });

    core.add(
        "GET", "/v1/business/audit", Guard::Bearer,
        [c](Ctx& x) {
            const Caller me = callerOf(*c, x);
            requireAdmin(me);
            // The rowid orders entries of the same millisecond, so the later of a handover's two
            // entries is still listed first.
            Rows q = c->db->run(QStringLiteral("SELECT seat_id, action, actor, actor_seat_id, "
                                               "old_role, new_role, at FROM audit WHERE "
                                               "account_id = ? ORDER BY at DESC, rowid DESC "
                                               "LIMIT ?"),
                                {me.account, kAuditPage});
            Json entries = Json::array();
            while (q.next()) {
                Json e = Json::object();
                e["seat_id"] = str(q.value(0).toString());
                e["action"] = str(q.value(1).toString());
                e["actor"] = str(q.value(2).toString());
                e["actor_seat_id"] = strOrNull(q.value(3));
                e["old_role"] = strOrNull(q.value(4));
                e["new_role"] = strOrNull(q.value(5));
                e["at"] = str(isoUtc(q.value(6).toLongLong()));
                entries.push_back(e);
            }
            Json j = Json::object();
            j["entries"] = entries;
            return Reply::json(200, j);
        },
        false);

    // Added without a condition; the Guard::Dev on each of these routes is what restricts them.
    addDevBusinessRoutes(core);
}

} // namespace devsrv
