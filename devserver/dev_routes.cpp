// Development endpoints under /dev/: fixtures, the clock, faults, the journal and the demo.
// Each needs the dev key, so another local user can read no codes.
#include "backup_seed.h"
#include "core.h"
#include "push_hub.h"
#include "push_service.h"
#include "util.h"

#include <QRegularExpression>

namespace devsrv {

namespace {

// Turns the body of POST /dev/faults into a rule, refusing it as a whole at the first field that
// does not fit. badRequest() has to leave the function, since the code after each check relies on
// that check having held. The field order matters: "status" is read before "body" and "raw_body",
// because both ask whether a status was set.
FaultRule readRule(const Json& j) {
    FaultRule f;
    f.route = reqStr(j, "route");
    f.times = static_cast<int>(reqInt(j, "times"));
    // A rule has to count for at least one use, so 0 and negative numbers are refused.
    if (f.times < 1)
        badRequest();
    if (j.contains("status")) {
        const qint64 s = reqInt(j, "status");
        // Both ends are allowed: 100 and 599 pass, 99 and 600 do not.
        if (s < 100 || s > 599)
            badRequest();
        f.status = static_cast<int>(s);
    }
    // A JSON body only makes sense with a status to send it under, so "body" without "status" is
    // refused.
    if (j.contains("body")) {
        if (!f.status)
            badRequest();
        f.body = j["body"];
    }
    // The raw body is the alternative to "body": it comes as base64, so it can hold bytes that are
    // not valid JSON. It needs a status too, and giving both kinds of body is refused.
    if (j.contains("raw_body")) {
        if (!f.status || f.body)
            badRequest();
        const std::string text = reqStr(j, "raw_body").toStdString();
        QByteArray raw;
        if (!decodeB64(text.data(), text.size(), &raw))
            badRequest();
        f.rawBody = raw;
        // The content type belongs to the raw body alone. It may be left out here, and the branch
        // below refuses it when there is no "raw_body".
        if (const auto type = optStr(j, "content_type"))
            f.rawType = type->toUtf8();
    } else if (j.contains("content_type")) {
        badRequest();
    }
    if (j.contains("headers")) {
        if (!j["headers"].is_object())
            badRequest();
        for (const auto& [k, v] : j["headers"].items()) {
            // Header values must be JSON strings; a number such as 5 is refused, not converted.
            if (!v.is_string())
                badRequest();
            f.headers.append(qMakePair(QByteArray::fromStdString(k),
                                       QByteArray::fromStdString(v.get<std::string>())));
        }
    }
    if (j.contains("delay_ms")) {
        const qint64 d = reqInt(j, "delay_ms");
        // The delay is at most one minute, 60000 ms included. The range is checked on the 64-bit
        // value, so the narrowing to int below cannot change it.
        if (d < 0 || d > 60000)
            badRequest();
        f.delayMs = static_cast<int>(d);
    }
    if (j.contains("drop"))
        f.drop = reqBool(j, "drop");
    if (j.contains("reject"))
        f.reject = reqBool(j, "reject");
    if (j.contains("close_after_ready"))
        f.closeAfterReady = static_cast<int>(reqInt(j, "close_after_ready"));
    if (j.contains("silence"))
        f.silence = reqBool(j, "silence");
    if (j.contains("cut_after_bytes")) {
        const qint64 n = reqInt(j, "cut_after_bytes");
        // Zero is accepted, and there is no upper limit; only a negative count is refused.
        if (n < 0)
            badRequest();
        f.cutAfterBytes = n;
    }
    if (j.contains("stall_ms")) {
        const qint64 d = reqInt(j, "stall_ms");
        if (d < 0 || d > 60000)
            badRequest();
        f.stallMs = static_cast<int>(d);
    }
    // A rule must have at least one effect. One with only "route" and "times" is refused, and so
    // is one that adds nothing but "headers", as headers are not among the effects tested here.
    // The bodies need no test of their own, since they cannot be given without a status.
    if (!f.status && !f.drop && !f.delayMs && !f.reject && !f.closeAfterReady && !f.silence &&
        !f.cutAfterBytes && !f.stallMs)
        badRequest();
    return f;
}

// Any name other than "alice" gets Bob's phone, so the caller must check the name first, as
// /dev/demo/approve does. The result is an empty string when no account has that phone.
QString demoAccount(Core& core, const QString& name) {
    const QString phone = name == QLatin1String("alice") ? QStringLiteral("+15550100001")
                                                         : QStringLiteral("+15550100002");
    return core.db->scalar(QStringLiteral("SELECT id FROM accounts WHERE phone = ?"), {phone})
        .toString();
}

} // namespace

// Can run again on a database that already holds the demo: accounts are looked up by phone before
// they are made, contacts are inserted with OR IGNORE, and the business is added only when Alice
// has none. The demo lines are appended on each run, with the ids found or made.
void seedDemo(Core& core) {
    struct Seed {
        const char* username;
        const char* phone;
        const char* phoneName;
    };
    // Carol's phone never registers for messaging: she is a member without a welcome.
    const Seed seeds[] = {{"alice", "+15550100001", "Alice's phone"},
                          {"bob", "+15550100002", "Bob's phone"},
                          {"carol", "+15550100003", "Carol's phone"}};
    // Filled in the order of the seeds, so ids[0] is Alice, ids[1] Bob and ids[2] Carol. The code
    // below relies on these positions.
    QStringList ids;
    // An exception before the commit below rolls the transaction back, so that a failed run does
    // not leave half of the demo accounts behind.
    Db::Tx tx(*core.db);
    for (const Seed& s : seeds) {
        QVariant id = core.db->scalar(QStringLiteral("SELECT id FROM accounts WHERE phone = ?"),
                                      {QString::fromLatin1(s.phone)});
        // A null id means that no row has this phone. An account that exists already skips the
        // whole block, so a second run neither resets its username nor gives it another device.
        if (id.isNull()) {
            const QString account =
                core.makeAccount(QString::fromLatin1(s.phone), QStringLiteral("US"),
                                 QStringLiteral("1990-01"), QStringLiteral("adult"));
            // The seed usernames are already in lower case, so the same text serves for username
            // and username_lc. A seed with capitals would need lowering for the second column,
            // which /dev/accounts compares against.
            core.db->run(
                QStringLiteral("UPDATE accounts SET username = ?, username_lc = ?, "
                               "findable = 1 WHERE id = ?"),
                {QString::fromLatin1(s.username), QString::fromLatin1(s.username), account});
            // The simulated phone holds a session but never registers for messaging.
            const QString device = newUuid();
            core.db->run(QStringLiteral("INSERT INTO devices (id, account_id, kind, name, "
                                        "created_at) VALUES (?, ?, 'primary', ?, ?)"),
                         {device, account, QString::fromUtf8(s.phoneName), core.now()});
            // The result is dropped here; /dev/sessions sends the same call's result back as its
            // reply.
            core.issueSession(account, device);
            if (QLatin1String(s.username) == QLatin1String("alice")) {
                // A computer she linked earlier, so the devices page shows both kinds. It holds
                // no keys and never connects.
                const qint64 day = 24LL * 60 * 60 * 1000;
                // The times are in milliseconds, with a day being 86,400,000: the laptop was added
                // three days before the current clock and last seen one day before it.
                core.db->run(QStringLiteral("INSERT INTO devices (id, account_id, kind, name, "
                                            "platform, created_at, last_seen_at) VALUES (?, ?, "
                                            "'linked', 'Work laptop', 'macos', ?, ?)"),
                             {newUuid(), account, core.now() - 3 * day, core.now() - day});
            }
            // From here on a new account and one found by phone are handled alike.
            id = account;
        }
        ids << id.toString();
    }
    // Each demo account is a contact of the other two.
    for (const QString& a : ids)
        for (const QString& b : ids)
            if (a != b)
                core.db->run(QStringLiteral("INSERT OR IGNORE INTO contacts (account_id, "
                                            "contact_id) VALUES (?, ?)"),
                             {a, b});
    // Alice's account is a business with her owner seat; her window takes the seat when it
    // links.
    const QString bakery = QStringLiteral("Alice's Bakery");
    // The business and its owner seat are added under the same condition, so a second run does not
    // give Alice a second seat.
    if (!businessName(core, ids[0])) {
        core.db->run(QStringLiteral("INSERT INTO businesses (account_id, name, created_at) VALUES "
                                    "(?, ?, ?)"),
                     {ids[0], bakery, core.now()});
        core.db->run(QStringLiteral("INSERT INTO seats (id, account_id, label, role, created_at) "
                                    "VALUES (?, ?, 'Alice', 'owner', ?)"),
                     {newUuid(), ids[0], core.now()});
    }
    // The accounts, contacts and business are stored at this point. The two seeders below run
    // after the commit and take their account ids from rows that are already there; a failure in
    // them does not undo these rows.
    tx.commit();
    seedDiscoverDemo(core, ids);
    seedDemoBackup(core, ids[0], ids[1]);
    // Seeds and ids are read with the same index, so the bound has to follow the number of seeds.
    for (int i = 0; i < 3; ++i)
        core.demoLines << QStringLiteral("demo account %1: %2 %3")
                              .arg(QString::fromLatin1(seeds[i].username),
                                   QString::fromLatin1(seeds[i].phone), ids[i]);
    // Prints the name that is stored, which may differ from the seed if the business was there
    // before this run.
    core.demoLines << QStringLiteral("demo business alice: %1 %2")
                          .arg(businessName(core, ids[0]).value_or(bakery),
                               ownerSeat(core, ids[0]));
    core.demoLines << QStringLiteral("demo backup key alice: %1").arg(demoBackupCode());
}

// Registers the handlers, each behind Guard::Dev. Handlers refuse a request by throwing Fail or
// through badRequest(), so the lines after a check can assume that it passed.
void addDevRoutes(Core& core) {
    // The handlers copy this pointer and run long after this function has returned, so the Core
    // must outlive its routes.
    Core* c = &core;

    core.add(
        "GET", "/dev/codes", Guard::Dev,
        [c](Ctx& x) {
            // Newest first, with rowid settling codes made in the same millisecond, so the first
            // entry is the latest code sent. FullyDecoded is needed for phone numbers:
            // "%2B15550100001" must become "+15550100001" to match sent_to.
            Rows q =
                c->db->run(QStringLiteral("SELECT id, code, channel, created_at FROM "
                                          "verifications WHERE sent_to = ? ORDER BY "
                                          "created_at DESC, rowid DESC"),
                           {x.req.query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded)});
            Json list = Json::array();
            while (q.next()) {
                Json e = Json::object();
                e["verification_id"] = str(q.value(0).toString());
                e["code"] = str(q.value(1).toString());
                e["channel"] = str(q.value(2).toString());
                e["created_at"] = str(isoUtc(q.value(3).toLongLong()));
                list.push_back(e);
            }
            Json j = Json::object();
            j["codes"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "GET", "/dev/reports", Guard::Dev,
        [c](Ctx& x) {
            // Oldest first, the reverse of /dev/codes, with rowid keeping the order of reports
            // made in the same millisecond.
            Rows q = c->db->run(
                QStringLiteral("SELECT id, reporter, reported, conversation_id, reason, "
                               "message_count, blocked, created_at FROM reports WHERE reporter = ? "
                               "ORDER BY created_at, rowid"),
                {x.req.query.queryItemValue(QStringLiteral("reporter"), QUrl::FullyDecoded)});
            Json list = Json::array();
            while (q.next()) {
                Json e = Json::object();
                e["report_id"] = str(q.value(0).toString());
                e["reporter"] = str(q.value(1).toString());
                e["reported_account_id"] = str(q.value(2).toString());
                // This column may be NULL, which goes out as a JSON null and not as an empty
                // string.
                e["conversation_id"] = strOrNull(q.value(3));
                e["reason"] = str(q.value(4).toString());
                e["message_count"] = q.value(5).toLongLong();
                e["blocked"] = q.value(6).toInt() != 0;
                e["created_at"] = str(isoUtc(q.value(7).toLongLong()));
                list.push_back(e);
            }
            Json j = Json::object();
            j["reports"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "GET", "/dev/links", Guard::Dev,
        [c](Ctx& x) {
            // Only the exact value "pending" filters the list; without it, or with another value,
            // links of both kinds are listed.
            const bool pendingOnly =
                x.req.query.queryItemValue(QStringLiteral("status")) == QLatin1String("pending");
            Rows q = c->db->run(QStringLiteral("SELECT id, device_name, platform, "
                                               "created_at, expires_at, account_id, "
                                               "consumed FROM links ORDER BY created_at, "
                                               "rowid"));
            Json list = Json::array();
            while (q.next()) {
                // A link is pending while no account has taken it, it is not consumed and its
                // expiry lies ahead. With expires_at 5000 it is pending at 4999 and closed at
                // 5000. /dev/demo/approve applies the same test in SQL, so the two must change
                // together.
                const bool pending = q.value(5).isNull() && q.value(6).toInt() == 0 &&
                                     c->now() < q.value(4).toLongLong();
                if (pendingOnly && !pending)
                    continue;
                Json e = Json::object();
                e["link_id"] = str(q.value(0).toString());
                e["device_name"] = str(q.value(1).toString());
                e["platform"] = str(q.value(2).toString());
                e["created_at"] = str(isoUtc(q.value(3).toLongLong()));
                // "closed" covers approved, consumed and expired links alike.
                e["status"] = pending ? "pending" : "closed";
                list.push_back(e);
            }
            Json j = Json::object();
            j["links"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/dev/links/{link_id}/approve", Guard::Dev, [c](Ctx& x) {
        // approveLink answers with an error word, or an empty string on success. The device limit
        // is told apart first, because the next test turns every other error into a 404.
        const QString err = c->approveLink(x.param("link_id"), reqStr(x.body, "account_id"));
        if (err == QLatin1String("too_many_devices"))
            throw Fail{409, "too_many_devices"};
        if (!err.isEmpty())
            throw Fail{404, "not_found"};
        return Reply::none(204);
    });

    core.add("POST", "/dev/accounts", Guard::Dev, [c](Ctx& x) {
        // A plus sign and then 7 to 15 digits, the first not zero; "+15550100001" has 11. The
        // pattern has no anchors, so it has to be used with fullMatch, or a number inside longer
        // text would pass.
        static const QRegularExpression phoneRe(QStringLiteral("\\+[1-9][0-9]{6,14}"));
        const QString phone = reqStr(x.body, "phone");
        const QString country = reqStr(x.body, "country");
        const QString birth = reqStr(x.body, "birth_month");
        const auto username = optStr(x.body, "username");
        const auto email = optStr(x.body, "email");
        if (!fullMatch(phoneRe, phone))
            throw Fail{400, "invalid_phone"};
        int age = 0;
        // The band is worked out against the server's own clock, not the machine's date. No band
        // means that the birth month cannot be used; the age is filled in by the call but not
        // needed here.
        const auto band = ageBand(birth, c->now(), &age);
        if (!band)
            badRequest();
        // Both uniqueness checks come before makeAccount, so a refused request leaves no account
        // behind.
        if (c->db->exists(QStringLiteral("SELECT 1 FROM accounts WHERE phone = ?"), {phone}))
            throw Fail{409, "account_exists"};
        // Compared in lower case, so "Alice" is taken once "alice" exists. The update below stores
        // the name as given beside its lower-case form.
        if (username && c->db->exists(QStringLiteral("SELECT 1 FROM accounts WHERE username_lc "
                                                     "= ?"),
                                      {username->toLower()}))
            throw Fail{409, "username_taken"};
        // makeAccount takes neither username nor email, so each is added by its own update, and
        // only when the request gave it.
        const QString id = c->makeAccount(phone, country, birth, *band);
        if (username)
            c->db->run(QStringLiteral("UPDATE accounts SET username = ?, username_lc = ? WHERE "
                                      "id = ?"),
                       {*username, username->toLower(), id});
        if (email)
            c->db->run(QStringLiteral("UPDATE accounts SET email = ? WHERE id = ?"), {*email, id});
        Json j = Json::object();
        j["account_id"] = str(id);
        return Reply::json(201, j);
    });

    core.add("POST", "/dev/sessions", Guard::Dev, [c](Ctx& x) {
        const QString account = reqStr(x.body, "account_id");
        const QString name = reqStr(x.body, "device_name");
        // Checked first so that an unknown account gets a 404 and no device row is written for it.
        if (!c->db->exists(QStringLiteral("SELECT 1 FROM accounts WHERE id = ?"), {account}))
            throw Fail{404, "not_found"};
        const QString device = newUuid();
        // Each call inserts a new primary device under a fresh id, even if the account already has
        // one of the same name.
        c->db->run(QStringLiteral("INSERT INTO devices (id, account_id, kind, name, created_at) "
                                  "VALUES (?, ?, 'primary', ?, ?)"),
                   {device, account, name, c->now()});
        return Reply::json(201, c->issueSession(account, device));
    });

    core.add("POST", "/dev/faults", Guard::Dev, [c](Ctx& x) {
        FaultRule rule = readRule(x.body);
        // Silence acts at once on open sockets, and that counts as one use. With "times" 3, the
        // sockets open now use one and 2 are left for later; with "times" 1 the rule is stored
        // with 0 left.
        if (rule.silence) {
            // The sockets open now go quiet; the rule's other counts go to later ones.
            if (rule.route == u"WS /v1/push-service")
                c->pushService->silenceAll();
            else
                c->push->silenceAll();
            rule.times -= 1;
        }
        // Stored after the count was lowered, so the reply and GET /dev/faults show the uses still
        // left.
        c->faults.push_back(rule);
        return Reply::json(201, rule.asJson());
    });

    core.add(
        "GET", "/dev/faults", Guard::Dev,
        [c](Ctx&) {
            Json list = Json::array();
            for (const FaultRule& f : c->faults)
                list.push_back(f.asJson());
            Json j = Json::object();
            j["faults"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add("DELETE", "/dev/faults", Guard::Dev, [c](Ctx&) {
        c->faults.clear();
        return Reply::none(204);
    });

    core.add("POST", "/dev/clock", Guard::Dev, [c](Ctx& x) {
        const qint64 s = reqInt(x.body, "advance_s");
        // The clock cannot be turned back here; zero is accepted.
        if (s < 0)
            badRequest();
        // Seconds become milliseconds: 90 advances the clock by 90000. The reply reads the clock
        // after the move, so it shows the new time.
        c->advanceClock(s * 1000);
        Json j = Json::object();
        j["now"] = str(isoUtc(c->now()));
        return Reply::json(200, j);
    });

    core.add(
        "GET", "/dev/sockets", Guard::Dev,
        [c](Ctx&) {
            Reply r;
            r.status = 200;
            r.contentType = "application/json";
            // listJson returns finished JSON text, so the reply is put together by hand;
            // Reply::json takes a Json value and would need the text parsed again.
            r.body = QByteArray::fromStdString(c->push->listJson());
            return r;
        },
        false);

    // The push service: a wake-up by hand, a new token for an install, and the live installs.
    core.add("POST", "/dev/push-service/send", Guard::Dev, [c](Ctx& x) {
        const QString account = reqStr(x.body, "account_id");
        const auto data = x.body.find("data");
        // The order of the tests matters: the end iterator must be ruled out before it is
        // followed, and "t" must exist before its type is read. Other members of "data" are
        // ignored.
        if (data == x.body.end() || !data->is_object() || !data->contains("t") ||
            !(*data)["t"].is_string())
            badRequest();
        // Nothing is read back from this call, so the 204 does not tell whether an install was
        // woken.
        c->pushService->wakeAccount(account,
                                    QString::fromStdString((*data)["t"].get<std::string>()));
        return Reply::none(204);
    });

    core.add("POST", "/dev/push-service/rotate", Guard::Dev, [c](Ctx& x) {
        // A false result is reported as a 404 for the device.
        if (!c->pushService->rotate(reqStr(x.body, "device_id")))
            throw Fail{404, "not_found"};
        return Reply::none(204);
    });

    core.add(
        "GET", "/dev/push-service", Guard::Dev,
        [c](Ctx&) {
            Reply r;
            r.status = 200;
            r.contentType = "application/json";
            r.body = QByteArray::fromStdString(c->pushService->listJson());
            return r;
        },
        false);

    core.add("POST", "/dev/push/drop", Guard::Dev, [c](Ctx& x) {
        const qint64 code = reqInt(x.body, "code");
        // The range is that of WebSocket close codes, with 1000 and 4999 both allowed.
        if (code < 1000 || code > 4999)
            badRequest();
        // A device id takes precedence, and "account_id" is then not read at all. Without a device
        // id, the account id is required.
        if (auto d = optStr(x.body, "device_id"))
            c->push->closeDevice(*d, static_cast<int>(code));
        else
            c->push->closeAccount(reqStr(x.body, "account_id"), static_cast<int>(code));
        return Reply::none(204);
    });

    core.add(
        "GET", "/dev/requests", Guard::Dev,
        [c](Ctx& x) {
            // A missing or unreadable "since" turns into 0. A caller can pass the last seq it saw
            // to get only what came after: since=7 starts with entry 8.
            const qint64 since = x.req.query.queryItemValue(QStringLiteral("since")).toLongLong();
            Json list = Json::array();
            for (const JournalEntry& e : c->journal) {
                if (e.seq <= since)
                    continue;
                Json j = Json::object();
                j["seq"] = e.seq;
                j["method"] = str(e.method);
                j["route"] = str(e.route);
                j["status"] = e.status;
                // A request without an account has an empty string in the journal, which is given
                // as null; the device id below is treated the same way.
                j["account_id"] = e.account.isEmpty() ? Json(nullptr) : str(e.account);
                j["device_id"] = e.device.isEmpty() ? Json(nullptr) : str(e.device);
                list.push_back(j);
            }
            Json j = Json::object();
            j["requests"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/dev/demo/approve", Guard::Dev, [c](Ctx& x) {
        // Outside demo mode the route answers as if it did not exist, even with a valid dev key.
        if (!c->cfg.demo)
            throw Fail{404, "not_found"};
        const QString name = reqStr(x.body, "account");
        // Needed because demoAccount would take any other name for Bob.
        if (name != QLatin1String("alice") && name != QLatin1String("bob"))
            badRequest();
        QString link;
        if (auto given = optStr(x.body, "link_id")) {
            link = *given;
        } else {
            // Without a link id the oldest pending link is taken, with rowid deciding between
            // links made in the same millisecond. When none is pending, scalar gives an invalid
            // value, which becomes the empty string tested below.
            link = c->db
                       ->scalar(QStringLiteral("SELECT id FROM links WHERE account_id IS NULL "
                                               "AND consumed = 0 AND expires_at > ? ORDER BY "
                                               "created_at, rowid LIMIT 1"),
                                {c->now()})
                       .toString();
            if (link.isEmpty())
                throw Fail{404, "not_found"};
        }
        const QString account = demoAccount(*c, name);
        // The enrolment of the link lands on a seat: the one named, or the business's owner seat.
        QString seat = optStr(x.body, "seat").value_or(ownerSeat(*c, account));
        // The seat must belong to the approving account, and this is checked before approveLink so
        // that a wrong seat leaves the link unapproved. The seat is empty when none was named and
        // the account has no owner seat; both this check and the update below are then skipped.
        if (!seat.isEmpty() &&
            !c->db->exists(QStringLiteral("SELECT 1 FROM seats WHERE id = ? AND account_id = ?"),
                           {seat, account}))
            throw Fail{404, "not_found"};
        const QString err = c->approveLink(link, account);
        if (err == QLatin1String("too_many_devices"))
            throw Fail{409, "too_many_devices"};
        if (!err.isEmpty())
            throw Fail{404, "not_found"};
        // Written only once the approval has succeeded, so a refused link does not get a seat.
        if (!seat.isEmpty())
            c->db->run(QStringLiteral("UPDATE links SET seat_id = ? WHERE id = ?"), {seat, link});
        Json j = Json::object();
        j["link_id"] = str(link);
        return Reply::json(200, j);
    });
}

} // namespace devsrv
