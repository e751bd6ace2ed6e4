/*
 * Holds what the route handlers share: JSON replies, typed reading of request bodies, route
 * registration, scripted faults, sessions and devices. A body goes through readJsonBody, and
 * handlers then pull fields with the req and opt readers, which throw Fail on a bad field. Replies
 * are written by Reply::json, with a quick writer for flat objects and dump() for the rest. Core
 * also keeps sessions, rosters and send counters in memory beside the database, so code that
 * changes the stored rows, or rolls a change back, must drop or write back these copies in step.
 */
#include "core.h"

#include "push_hub.h"
#include "send_stage.h"
#include "util.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <charconv>
#include <cstring>

namespace devsrv {

// Names compare without regard to case and the first match wins. A header that is absent and one
// that is present but empty both give an empty array.
QByteArray Request::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

namespace {

// Text that dump() writes as it stands: printable ASCII without quote or backslash.
bool plainText(const std::string& s) {
    // Bytes of 0x80 and above are refused whether char is signed or not: signed they are negative
    // and fall below 0x20, unsigned they exceed 0x7e. Non-ASCII text thus goes to dump().
    for (const char ch : s)
        if (ch < 0x20 || ch > 0x7e || ch == '"' || ch == '\\')
            return false;
    return true;
}

// Writes the common shape of an answer, one flat object of plain strings, integers, booleans and
// nulls, as dump() would; false for anything else, which dump() writes. dump() spent more on its
// own set-up than on a short answer.
bool writeFlatObject(const Json& body, QByteArray* out) {
    if (!body.is_object())
        return false;
    const Json::object_t& object = body.get_ref<const Json::object_t&>();
    qsizetype size = 2; // an upper bound: quotes, colon and comma per key, 20 bytes per number
    // This pass both sizes the buffer and vets every key and value. All the false returns come
    // before out is resized, so a refused body leaves it unchanged and the writing pass below
    // cannot fail.
    for (const auto& [k, v] : object) {
        if (!plainText(k))
            return false;
        size += static_cast<qsizetype>(k.size()) + 4;
        if (v.is_string()) {
            const std::string& t = v.get_ref<const std::string&>();
            if (!plainText(t))
                return false;
            size += static_cast<qsizetype>(t.size()) + 2;
        } else if (v.is_number_integer() || v.is_boolean() || v.is_null()) {
            // 20 covers the widest cases: the largest uint64_t has 20 digits, and the smallest
            // int64_t has 19 digits and a sign.
            size += 20;
        } else {
            return false;
        }
    }
    out->resize(size);
    char* const begin = out->data();
    char* p = begin;
    const auto put = [&p](const char* text, size_t n) {
        std::memcpy(p, text, n);
        p += n;
    };
    *p++ = '{';
    for (const auto& [k, v] : object) {
        // p is still just past the brace only before the first key, so a comma goes before each
        // later key and none trails.
        if (p != begin + 1)
            *p++ = ',';
        *p++ = '"';
        put(k.data(), k.size());
        *p++ = '"';
        *p++ = ':';
        if (v.is_string()) {
            const std::string& t = v.get_ref<const std::string&>();
            *p++ = '"';
            put(t.data(), t.size());
            *p++ = '"';
        } else if (v.is_boolean()) {
            v.get<bool>() ? put("true", 4) : put("false", 5);
        } else if (v.is_null()) {
            put("null", 4);
        } else if (v.is_number_unsigned()) {
            // is_number_integer() above holds for signed and unsigned values alike. Unsigned ones
            // are read as uint64_t, since those above INT64_MAX would turn negative in the other
            // branch.
            p = std::to_chars(p, p + 20, v.get<std::uint64_t>()).ptr;
        } else {
            p = std::to_chars(p, p + 20, v.get<std::int64_t>()).ptr;
        }
    }
    *p++ = '}';
    // Cuts the buffer from the upper bound to what was written: {"a":1} reserves 2 + 5 + 20 = 27
    // bytes and uses 7.
    out->truncate(p - begin);
    return true;
}

} // namespace

Reply Reply::json(int status, const Json& body) {
    Reply r;
    r.status = status;
    if (!writeFlatObject(body, &r.body))
        r.body = QByteArray::fromStdString(body.dump());
    r.contentType = QByteArrayLiteral("application/json");
    return r;
}

Reply Reply::none(int status) {
    Reply r;
    r.status = status;
    return r;
}

// The keys of extra are copied in after the code, so an "error" key there would replace it. An
// empty extra leaves just the code.
Reply Reply::error(int status, const std::string& code, const Json& extra) {
    Json body = Json::object();
    body["error"] = code;
    for (const auto& [k, v] : extra.items())
        body[k] = v;
    return json(status, body);
}

// Throws instead of returning, so the readers below can use their iterator after a failed check
// has been ruled out, and a handler needs no test after each field.
[[noreturn]] void badRequest() {
    throw Fail{400, "bad_request"};
}

// An empty string passes; limits on content are left to the caller.
QString reqStr(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        badRequest();
    return QString::fromStdString(it->get<std::string>());
}

// A missing key and an explicit null both mean "not given". An empty string is returned as a
// value, and any other type is still a bad request.
std::optional<QString> optStr(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        badRequest();
    return QString::fromStdString(it->get<std::string>());
}

qint64 reqInt(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !(it->is_number_integer()))
        badRequest();
    // Without this test a number above INT64_MAX would wrap in the conversion: 9223372036854775808
    // would come back as the smallest negative value.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        badRequest();
    return it->get<std::int64_t>();
}

bool reqBool(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean())
        badRequest();
    return it->get<bool>();
}

// An empty array gives an empty list, but one element that is not a string fails the whole
// request. Order and duplicates are kept.
QStringList reqStrList(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_array())
        badRequest();
    QStringList out;
    for (const Json& v : *it) {
        if (!v.is_string())
            badRequest();
        out << QString::fromStdString(v.get<std::string>());
    }
    return out;
}

QByteArray reqB64(const Json& o, const char* key) {
    // Decoded from the JSON text's own bytes: any byte outside the alphabet fails the decoding.
    auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        badRequest();
    const std::string& text = it->get_ref<const std::string&>();
    QByteArray decoded;
    if (!decodeB64(text.data(), text.size(), &decoded))
        badRequest();
    return decoded;
}

Json str(const QString& s) {
    return s.toStdString();
}

// Only a null variant becomes JSON null; a number is turned into text, so 5 is sent as "5".
Json strOrNull(const QVariant& v) {
    if (v.isNull())
        return nullptr;
    return v.toString().toStdString();
}

// *age is set only when a band is returned. The band does not test a minimum age: anything under
// 16, 10 included, gives "13_15", so a caller that enforces a minimum has to compare *age itself.
std::optional<QString> ageBand(const QString& birthMonth, qint64 nowMs, int* age) {
    static const QRegularExpression re(QStringLiteral("[0-9]{4}-[0-9]{2}"));
    if (!fullMatch(re, birthMonth))
        return std::nullopt;
    const int y = birthMonth.left(4).toInt();
    const int m = birthMonth.mid(5, 2).toInt();
    if (m < 1 || m > 12)
        return std::nullopt;
    // The date is taken in UTC. Sixteen calendar years after the birth year, someone born in June
    // counts as 15 until the end of May and as 16 from the first of June.
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).date();
    // The day is unknown; the birthday counts from the first of the month.
    *age = today.year() - y - (today.month() < m ? 1 : 0);
    if (*age < 16)
        return QStringLiteral("13_15");
    if (*age < 18)
        return QStringLiteral("16_17");
    return QStringLiteral("adult");
}

// Only the knobs that are set appear. times is the number of uses left, since takeFault and
// rejectUpgrade lower it in place.
Json FaultRule::asJson() const {
    Json j = Json::object();
    j["route"] = route.toStdString();
    j["times"] = times;
    // Asks whether a value is held, not whether it is nonzero, so a stored 0 is still listed.
    if (status)
        j["status"] = *status;
    if (body)
        j["body"] = *body;
    if (rawBody) {
        // Base64, because a raw body may hold bytes that a JSON string cannot carry. Its content
        // type is listed only along with it.
        j["raw_body"] = b64(*rawBody).toStdString();
        if (!rawType.isEmpty())
            j["content_type"] = rawType.toStdString();
    }
    if (!headers.isEmpty()) {
        Json h = Json::object();
        for (const auto& [k, v] : headers)
            h[k.toStdString()] = v.toStdString();
        j["headers"] = h;
    }
    if (delayMs)
        j["delay_ms"] = *delayMs;
    if (drop)
        j["drop"] = true;
    if (reject)
        j["reject"] = true;
    if (closeAfterReady)
        j["close_after_ready"] = *closeAfterReady;
    if (silence)
        j["silence"] = true;
    if (cutAfterBytes)
        j["cut_after_bytes"] = *cutAfterBytes;
    if (stallMs)
        j["stall_ms"] = *stallMs;
    return j;
}

// Expiry checks and stored times in this code use this clock, not the system's, so advanceClock
// moves them all together.
qint64 Core::now() const {
    return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs;
}

QString Core::liveRoomBase() const {
    if (!cfg.liveRoomUrl.isEmpty())
        return cfg.liveRoomUrl;
    QString base = baseUrl();
    base.replace(0, 4, QStringLiteral("ws"));
    return base + QStringLiteral("/discover/v1/live-room");
}

QString Core::baseUrl() const {
    QString host = cfg.bind;
    // An IPv6 address has colons of its own and needs brackets to keep it apart from the port:
    // "::1" becomes "[::1]".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

void Core::add(const char* method, const char* path, Guard guard, std::function<Reply(Ctx&)> h,
               bool jsonBody) {
    Route r;
    r.method = QString::fromLatin1(method);
    // A path must start with a slash: "/a/b" splits into "", "a" and "b", and mid(1) drops the
    // empty first part. Without the slash the first real segment would be lost.
    r.pattern = QString::fromLatin1(path).split(QLatin1Char('/')).mid(1);
    r.name = r.method + QLatin1Char(' ') + QString::fromLatin1(path);
    r.guard = guard;
    r.jsonBody = jsonBody;
    r.handler = std::move(h);
    routes.push_back(std::move(r));
}

void Core::addStaged(const char* method, const char* path, Guard guard,
                     std::function<void(Ctx&, Answer)> h) {
    // Leaves the plain handler empty. Calling an empty std::function throws, so whoever runs a
    // route has to look at staged first. The next line relies on add() having just appended this
    // route.
    add(method, path, guard, {});
    routes.back().staged = std::move(h);
}

void Core::addFileBody(const char* method, const char* path, Guard guard,
                       std::function<std::optional<Reply>(Ctx&, qint64, QString*)> open,
                       std::function<Reply(Ctx&)> h) {
    // The false turns off jsonBody for this route; the open callback is then attached to the entry
    // just added.
    add(method, path, guard, std::move(h), false);
    routes.back().bodyFile = std::move(open);
}

void Core::settle() {
    if (sends)
        sends->settle();
}

namespace {

// Reads the common shape of a request body at once: one flat object whose keys and string values
// are printable ASCII without escapes and whose numbers are short integers. Anything else, and
// any repeated key, returns false and the full parser reads the body, so both give one result.
// A message post spent more on building the parser's tree than on the rest of its reading.
bool readFlatObject(const char* p, const char* end, Json* out) {
    const auto space = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    };
    // Copies the bytes between the quotes as they stand, which is right only because a backslash
    // makes it fail. On success p is just past the closing quote.
    const auto text = [&](std::string* into) {
        if (p == end || *p != '"')
            return false;
        const char* from = ++p;
        while (p < end && *p != '"') {
            const unsigned char ch = static_cast<unsigned char>(*p);
            if (ch < 0x20 || ch > 0x7e || ch == '\\')
                return false;
            ++p;
        }
        if (p == end)
            return false;
        into->assign(from, p);
        ++p;
        return true;
    };
    // Filled locally and moved to *out at the very end, so a false return leaves *out as it was
    // for the full parser.
    Json obj = Json::object();
    space();
    if (p == end || *p != '{')
        return false;
    ++p;
    space();
    if (p < end && *p == '}') {
        ++p;
    } else {
        for (;;) {
            std::string key;
            space();
            // emplace() would silently keep the first of two equal keys, so a repeat has to be
            // caught here. A trailing comma also ends here, because "}" is not the start of a key.
            if (!text(&key) || obj.contains(key))
                return false;
            space();
            if (p == end || *p != ':')
                return false;
            ++p;
            space();
            if (p == end)
                return false;
            if (*p == '"') {
                std::string value;
                if (!text(&value))
                    return false;
                obj.emplace(std::move(key), std::move(value));
            } else {
                // Values such as true, null, "[" and "{" come this way too; they have no digits,
                // so n is 0 and the full parser takes over.
                const bool negative = *p == '-';
                if (negative)
                    ++p;
                const char* digits = p;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
                // Eighteen digits reach at most 999999999999999999, below INT64_MAX, so the sum
                // built below cannot overflow.
                const auto n = p - digits;
                // No leading zero, no fraction or exponent, and small enough for any integer.
                if (n == 0 || n > 18 || (*digits == '0' && n > 1) ||
                    (p < end && (*p == '.' || *p == 'e' || *p == 'E')))
                    return false;
                std::int64_t v = 0;
                for (const char* d = digits; d < p; ++d)
                    v = v * 10 + (*d - '0');
                // Negative numbers are stored as signed and the rest as unsigned, as the full
                // parser does, so type tests such as the one in reqInt give the same answer on
                // both paths.
                if (negative)
                    obj.emplace(std::move(key), -v);
                else
                    obj.emplace(std::move(key), static_cast<std::uint64_t>(v));
            }
            space();
            if (p == end)
                return false;
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',')
                return false;
            ++p;
        }
    }
    space();
    if (p != end)
        return false;
    *out = std::move(obj);
    return true;
}

} // namespace

// nullopt means the body was accepted; a Reply is the refusal to send. Text that is not JSON makes
// Json::parse throw, which the caller must expect.
std::optional<Reply> readJsonBody(const QByteArray& raw, Json* out) {
    constexpr qsizetype kJsonLimit = 1 << 20;
    // Checked before any parsing. Exactly 1048576 bytes still pass; one more gives 413.
    if (raw.size() > kJsonLimit)
        return Reply::error(413, "too_large");
    if (readFlatObject(raw.constData(), raw.constData() + raw.size(), out))
        return std::nullopt;
    // An empty or all-blank body counts as accepted and leaves *out as the caller passed it, so
    // the caller chooses what "no body" looks like.
    if (!raw.trimmed().isEmpty()) {
        *out = Json::parse(raw.constData(), raw.constData() + raw.size());
        if (!out->is_object())
            return Reply::error(400, "bad_request");
    }
    return std::nullopt;
}

// The first live rule that matches wins, so the order of the list matters. A spent rule stays in
// the list with times at 0 and is skipped.
std::optional<FaultRule> Core::takeFault(const QString& route) {
    for (FaultRule& f : faults) {
        if (f.times <= 0 || (f.route != route && f.route != QLatin1String("*")))
            continue;
        // A wildcard never reaches the push socket's own knobs.
        if (f.route == QLatin1String("*") && (f.reject || f.closeAfterReady || f.silence))
            continue;
        // Lowered before the copy is returned, so a rule with times 2 comes back showing 1.
        --f.times;
        return f;
    }
    return std::nullopt;
}

// Only an exact route counts here, not "*". The first live rule for the route decides, and if it
// neither rejects nor drops it is left unspent for a later takeFault.
bool Core::rejectUpgrade(const QString& route) {
    for (FaultRule& f : faults) {
        if (f.times <= 0 || f.route != route)
            continue;
        if (!f.reject && !f.drop)
            return false; // the next rule acts on the socket itself
        --f.times;
        record(QStringLiteral("GET"), route, 0, {});
        return true;
    }
    return false;
}

void Core::record(const QString& method, const QString& route, int status, const Auth& auth) {
    // Sequence numbers go on rising while old entries fall off the front, so a number is not
    // reused. Each call adds one entry, so removing one is enough to hold the limit.
    journal.push_back({++journalSeq, method, route, status, auth.account, auth.device});
    if (journal.size() > kJournalKeep)
        journal.pop_front();
}

// Reports what it finds and refuses nothing: the caller must check found, revoked, deviceRevoked
// and expired. An empty or unknown token leaves found at its default.
SessionInfo Core::lookupSession(const QString& token) {
    SessionInfo s;
    if (token.isEmpty())
        return s;
    // The table holds only the hash of a token, so both the cache and the query go by the digest.
    const QString digest = hexSha256(token);
    if (auto hit = sessionCache.constFind(digest); hit != sessionCache.cend()) {
        s = *hit;
        // Worked out again on each hit, because the cached flag dates from when the entry was
        // stored and the clock has moved since.
        s.expired = now() >= s.expiresAt;
        return s;
    }
    Rows q = db->run(
        QStringLiteral("SELECT s.id, s.account_id, s.device_id, s.access_expires, s.revoked, "
                       "d.revoked FROM sessions s JOIN devices d ON d.id = s.device_id "
                       "WHERE s.access_hash = ?"),
        {digest});
    if (!q.next())
        return s;
    s.found = true;
    s.id = q.value(0).toLongLong();
    s.account = q.value(1).toString();
    s.device = q.value(2).toString();
    s.expiresAt = q.value(3).toLongLong();
    s.revoked = q.value(4).toInt() != 0;
    s.deviceRevoked = q.value(5).toInt() != 0;
    s.expired = now() >= s.expiresAt;
    // Revoked sessions are not cached, so a cached entry says "not revoked" until it is dropped.
    // Code that revokes must therefore clear the cache, as revokeDevice does.
    if (!s.revoked && !s.deviceRevoked) {
        if (sessionCache.size() >= 10000)
            sessionCache.clear(); // bounded; a miss only costs one query
        sessionCache.insert(digest, s);
    }
    return s;
}

// Writes back the numbers that sends advanced in memory. With a stored next_seq of 7 and three
// sends, the update sets 10 where the row still says 7; if something else moved it to 8, no row
// matches and DbError is thrown. Call it inside the transaction of those sends, so that a failure
// undoes them as well.
void Core::saveSendCounters() {
    // Tells rosterChanged to ignore the updates made here, which change counters and not who
    // belongs to a conversation. The scope guard resets the flag when an update throws, too; left
    // set, it would hide real roster changes.
    savingCounters = true;
    const auto done = qScopeGuard([this] { savingCounters = false; });
    // Guarded by the stored numbers: a change that did not come through here is a failure, and
    // the rollback drops what was kept, instead of a number given twice.
    for (auto it = unsavedCounters.cbegin(); it != unsavedCounters.cend(); ++it)
        if (db->run(QStringLiteral("UPDATE conversations SET next_seq = ?, current_epoch = ? "
                                   "WHERE id = ? AND next_seq = ? AND current_epoch = ?"),
                    {it->nextSeq, it->epoch, it.key(), it->storedSeq, it->storedEpoch})
                .numRowsAffected() != 1)
            throw DbError("conversation changed during a send");
    unsavedCounters.clear();
    // Skipped when no queue number was handed out, and also after rolledBack, where both cursors
    // are -1.
    if (lastCursor > savedCursor) {
        if (db->run(QStringLiteral("UPDATE queue_cursor SET last = ? WHERE last = ?"),
                    {lastCursor, savedCursor})
                .numRowsAffected() != 1)
            throw DbError("queue cursor changed during a send");
        savedCursor = lastCursor;
    }
}

void Core::rosterChanged(const char* table) {
    if (savingCounters)
        return;
    // Compares the text of the name, not the pointer. Rosters are dropped whole and not by
    // conversation, since only the table is known here.
    if (std::strcmp(table, "conversations") == 0 || std::strcmp(table, "members") == 0 ||
        std::strcmp(table, "devices") == 0)
        forgetRosters();
}

void Core::forgetRosters() {
    rosters.clear();
    sendingDevices.clear();
}

void Core::rolledBack() {
    forgetRosters();
    // What was kept for the transaction went with it; the database holds the stored numbers.
    unsavedCounters.clear();
    // Equal values keep saveSendCounters from writing a cursor that belonged to the lost
    // transaction.
    lastCursor = savedCursor = -1;
}

Json Core::issueSession(const QString& account, const QString& device) {
    const QString access = newToken();
    const QString refresh = newToken();
    // Only hashes are stored, so the reply built below is the one chance to hand out the tokens.
    // The lifetime is in seconds and the clock in milliseconds: 900 becomes 900000.
    db->run(
        QStringLiteral("INSERT INTO sessions (device_id, account_id, access_hash, "
                       "access_expires, refresh_hash) VALUES (?, ?, ?, ?, ?)"),
        {device, account, hexSha256(access), now() + cfg.accessTtlS * 1000, hexSha256(refresh)});
    db->run(QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE id = ?"), {now(), device});
    Json j = Json::object();
    j["access_token"] = str(access);
    j["refresh_token"] = str(refresh);
    j["account_id"] = str(account);
    j["device_id"] = str(device);
    j["expires_in"] = cfg.accessTtlS;
    return j;
}

// The marks, the clean-up and the removal record are one transaction, so a device is not left half
// revoked.
void Core::revokeDevice(const QString& device) {
    QString account;
    {
        Db::Tx tx(*db);
        account =
            db->scalar(QStringLiteral("SELECT account_id FROM devices WHERE id = ?"), {device})
                .toString();
        // Sessions stay, marked, so the push socket can still tell their tokens apart.
        db->run(QStringLiteral("UPDATE devices SET revoked = 1, signature_key = NULL WHERE id = ?"),
                {device});
        db->run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE device_id = ?"), {device});
        // Needed because lookupSession may still hold these sessions as not revoked.
        forgetSessions();
        db->run(QStringLiteral("DELETE FROM key_packages WHERE device_id = ?"), {device});
        // Queue rows go by the device's queue_no, not its id. The subquery still finds it because
        // the device row is marked and not deleted.
        db->run(QStringLiteral("DELETE FROM queue WHERE device_no = (SELECT queue_no FROM devices "
                               "WHERE id = ?)"),
                {device});
        db->run(QStringLiteral("DELETE FROM push_tokens WHERE device_id = ?"), {device});
        db->run(QStringLiteral("INSERT INTO device_removals (device_id, account_id, removed_at) "
                               "VALUES (?, ?, ?)"),
                {device, account, now()});
        tx.commit();
    }
    // Comes after the commit, so a client that reconnects at once already finds its session
    // revoked. If the transaction throws, the socket is left alone.
    if (push)
        push->closeDevice(device, 4403);
}

// Joins the members table to itself on the conversation. With a equal to b it is true as soon as
// that account is in any conversation.
bool Core::sharesConversation(const QString& a, const QString& b) {
    return db->exists(QStringLiteral("SELECT 1 FROM members x JOIN members y ON x.conversation_id "
                                     "= y.conversation_id WHERE x.account_id = ? AND "
                                     "y.account_id = ? LIMIT 1"),
                      {a, b});
}

// Returns an empty string on success and an error code otherwise. Approving again for the same
// account succeeds while the link is open, because this does not mark it consumed.
QString Core::approveLink(const QString& linkId, const QString& account) {
    Rows q =
        db->run(QStringLiteral("SELECT expires_at, account_id, consumed FROM links WHERE id = ?"),
                {linkId});
    if (!q.next())
        return QStringLiteral("not_found");
    const qint64 expires = q.value(0).toLongLong();
    const QVariant owner = q.value(1);
    const bool consumed = q.value(2).toInt() != 0;
    // The values were copied out above, so the query can be closed before the next statements run.
    q.finish();
    // Consumed, expired and claimed by another account give the same code as an unknown id, so the
    // answer does not tell these cases apart.
    if (consumed || now() >= expires || (!owner.isNull() && owner.toString() != account))
        return QStringLiteral("not_found");
    const int linked = db->scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE account_id = "
                                                 "? AND kind = 'linked' AND revoked = 0"),
                                  {account})
                           .toInt();
    // Counts linked devices that are not revoked: with three the link goes ahead, with four it is
    // refused. Revoking one frees a place.
    if (linked >= 4)
        return QStringLiteral("too_many_devices");
    db->run(QStringLiteral("UPDATE links SET account_id = ? WHERE id = ?"), {account, linkId});
    return {};
}

// Stores what it is given without checking it, so the month and band must already agree, as
// ageBand works them out. An empty phone is stored as NULL, not as empty text.
QString Core::makeAccount(const QString& phone, const QString& country, const QString& birthMonth,
                          const QString& band) {
    const QString id = newUuid();
    db->run(QStringLiteral("INSERT INTO accounts (id, phone, country, birth_month, age_band, "
                           "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
            {id, phone.isEmpty() ? QVariant() : QVariant(phone), country, birthMonth, band, now()});
    return id;
}

void Core::advanceClock(qint64 ms) {
    // The offset must change first, so that checkTokens sees the new time and tokens that ran out
    // in the jump are noticed at once. The session cache needs no clearing, since lookupSession
    // works out expiry on each hit.
    clockOffsetMs += ms;
    if (push)
        push->checkTokens();
}

} // namespace devsrv
