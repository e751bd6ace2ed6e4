// Messaging routes: devices and key packages, conversations and their messages, the queue,
// reach, contacts, blocks, reports and the push token.
#include "core.h"
#include "push_hub.h"
#include "send_stage.h"
#include "util.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <tuple>

namespace devsrv {

namespace {

// Measured on the decoded bytes, not on the longer base64 text of the request.
constexpr qsizetype kMaxCiphertext = 256 * 1024;
constexpr qsizetype kMaxKeyPackage = 64 * 1024;
// Limits the one-time packages of one device. The last-resort package is not counted.
constexpr int kMaxStoredPackages = 200;

// The true-or-false settings the PATCH route accepts; other keys in a request are ignored.
// group_calls is missing because its value is a word and is checked separately.
const char* const kSettingKeys[] = {"protected",   "member_direct", "show_handles", "calls",
                                    "admins_only", "reactions",     "hide_members"};

// Start values for groups and direct chats alike, stored as JSON text in the conversation row. A
// direct chat begun as a request changes "calls" to false before storing them.
Json defaultSettings() {
    Json s = Json::object();
    s["protected"] = false;
    s["member_direct"] = true;
    s["show_handles"] = true;
    s["calls"] = true;
    s["admins_only"] = false;
    s["reactions"] = true;
    s["hide_members"] = false;
    s["group_calls"] = "everyone";
    return s;
}

// One conversation row as read by loadConv. The QVariant members keep a null column apart from an
// empty text, which the JSON builders depend on.
struct Conv {
    QString id;
    QString kind;
    qint64 epoch = 0;
    // The account that still has to answer a message request. Accepting sets it to null, and only
    // this account may accept or decline.
    QVariant requestTo;
    // Set only when a direct chat began as a request. It stays after the request is accepted, so
    // the rule about who may change "calls" goes on working.
    QVariant createdBy;
    Json settings;
    // True once an admin has set the openness. Until then convJson leaves the "openness" part out,
    // and the group can be neither listed nor joined as a public one.
    bool hasOpenness = false;
    QString visibility;
    QVariant name;
    QVariant about;
    bool joinApproval = false;
};

// The value() indexes follow the column order of the SELECT, so a new column is best added at the
// end. An unknown id gives nullopt; what to answer then is left to the caller.
std::optional<Conv> loadConv(Core& c, const QString& id) {
    Rows q = c.db->run(
        QStringLiteral("SELECT kind, current_epoch, request_to, created_by, settings, "
                       "has_openness, visibility, name, about, join_approval FROM conversations "
                       "WHERE id = ?"),
        {id});
    if (!q.next())
        return std::nullopt;
    Conv v;
    v.id = id;
    v.kind = q.value(0).toString();
    v.epoch = q.value(1).toLongLong();
    v.requestTo = q.value(2);
    v.createdBy = q.value(3);
    v.settings = Json::parse(q.value(4).toString().toStdString());
    v.hasOpenness = q.value(5).toInt() != 0;
    v.visibility = q.value(6).toString();
    v.name = q.value(7);
    v.about = q.value(8);
    v.joinApproval = q.value(9).toInt() != 0;
    return v;
}

// Gives an empty string when there is no member row. Callers use that as the membership test, so a
// stored role must not be empty.
QString roleOf(Core& c, const QString& conv, const QString& account) {
    return c.db
        ->scalar(QStringLiteral("SELECT role FROM members WHERE conversation_id = ? AND "
                                "account_id = ?"),
                 {conv, account})
        .toString();
}

// Members only; everyone else learns nothing, not even that the conversation exists.
Conv memberConv(Core& c, const QString& id, const QString& account) {
    // A missing conversation and one the caller is not in end in the same 404.
    auto conv = loadConv(c, id);
    if (!conv || roleOf(c, id, account).isEmpty())
        throw Fail{404, "not_found"};
    return *conv;
}

// The refusals come in a fixed order: 404 for someone outside, 400 for a direct chat, 403 for a
// member who is not an admin. An outsider therefore does not learn what kind of conversation the
// id belongs to.
Conv adminGroup(Core& c, const QString& id, const QString& account) {
    Conv conv = memberConv(c, id, account);
    if (conv.kind != QLatin1String("group"))
        badRequest();
    if (roleOf(c, id, account) != QLatin1String("admin"))
        throw Fail{403, "not_admin"};
    return conv;
}

int memberCount(Core& c, const QString& conv) {
    return c.db
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM members WHERE conversation_id = ?"), {conv})
        .toInt();
}

// What someone outside may see before joining: a member count and no member ids, and neither epoch
// nor settings.
Json previewJson(Core& c, const Conv& v) {
    Json p = Json::object();
    p["id"] = str(v.id);
    p["visibility"] = str(v.visibility);
    p["members"] = memberCount(c, v.id);
    p["name"] = strOrNull(v.name);
    p["about"] = strOrNull(v.about);
    p["join_approval"] = v.joinApproval;
    return p;
}

Json convJson(Core& c, const Conv& v) {
    Json j = Json::object();
    j["id"] = str(v.id);
    j["kind"] = str(v.kind);
    j["current_epoch"] = v.epoch;
    Json members = Json::array();
    // Members who joined in the same millisecond, as when a group is created, fall back to rowid
    // and so to the order they were inserted in.
    Rows q = c.db->run(QStringLiteral("SELECT account_id, role FROM members WHERE "
                                      "conversation_id = ? ORDER BY joined_at, rowid"),
                       {v.id});
    while (q.next()) {
        Json m = Json::object();
        m["account_id"] = str(q.value(0).toString());
        m["role"] = str(q.value(1).toString());
        members.push_back(m);
    }
    j["members"] = members;
    // Present only while the request is open, so a client can tell an unanswered request by this
    // key.
    if (!v.requestTo.isNull())
        j["request_to"] = str(v.requestTo.toString());
    if (!v.createdBy.isNull()) {
        j["from_request"] = true;
        j["created_by"] = str(v.createdBy.toString());
    }
    j["settings"] = v.settings;
    if (v.hasOpenness) {
        Json o = Json::object();
        o["visibility"] = str(v.visibility);
        o["name"] = strOrNull(v.name);
        o["about"] = strOrNull(v.about);
        o["join_approval"] = v.joinApproval;
        o["members"] = memberCount(c, v.id);
        j["openness"] = o;
    }
    return j;
}

// An account with a deletion date already counts as absent, although its row is still there. The
// routes that check through here answer 404 for it.
bool accountExists(Core& c, const QString& id) {
    return c.db->exists(
        QStringLiteral("SELECT 1 FROM accounts WHERE id = ? AND delete_after IS NULL"), {id});
}

// Contacts have a direction: this asks whether owner has saved contact. The reach rules ask it of
// the person being contacted, so saving somebody does not open that person's reach.
bool hasContact(Core& c, const QString& owner, const QString& contact) {
    return c.db->exists(
        QStringLiteral("SELECT 1 FROM contacts WHERE account_id = ? AND contact_id = ?"),
        {owner, contact});
}

bool hasBlocked(Core& c, const QString& owner, const QString& blocked) {
    return c.db->exists(
        QStringLiteral("SELECT 1 FROM blocks WHERE account_id = ? AND blocked_id = ?"),
        {owner, blocked});
}

// Messages and groups have separate reach columns, chosen by the flag. A value other than
// "contacts" counts as open, and so does the null of an unknown account, so the account has to be
// checked first.
bool reachIsContacts(Core& c, const QString& account, bool groups) {
    const QVariant v =
        groups ? c.db->scalar(QStringLiteral("SELECT reach_groups FROM accounts WHERE id = ?"),
                              {account})
               : c.db->scalar(QStringLiteral("SELECT reach_messages FROM accounts WHERE id = ?"),
                              {account});
    return v.toString() == QLatin1String("contacts");
}

// One answer for a block and for a reach that excludes the caller, so a block never shows.
bool mayMessage(Core& c, const QString& caller, const QString& peer) {
    // Looks at the peer's block list, not the caller's. Someone who has blocked the peer is not
    // stopped by this line.
    if (hasBlocked(c, peer, caller))
        return false;
    // With reach "contacts" the peer must have saved the caller. If A has saved B but B has not
    // saved A, then A may not write to B, while B may write to A.
    return !reachIsContacts(c, peer, false) || hasContact(c, peer, caller);
}

// The same rule as for messages, but on the groups reach: the account being added must have saved
// the adder when its reach is "contacts".
bool mayAddToGroup(Core& c, const QString& adder, const QString& account) {
    return !reachIsContacts(c, account, true) || hasContact(c, account, adder);
}

// OR IGNORE drops a row that clashes with an existing one, so adding a current member again does
// not turn an admin into a plain member or change the time of joining.
void addMember(Core& c, const QString& conv, const QString& account, const QString& role) {
    c.db->run(QStringLiteral("INSERT OR IGNORE INTO members (conversation_id, account_id, role, "
                             "joined_at) VALUES (?, ?, ?, ?)"),
              {conv, account, role, c.now()});
}

// A device counts as registered once POST /v1/devices has stored its signature key and as long as
// it is not revoked. Without that it may not publish key packages.
void requireRegistered(Core& c, const QString& device) {
    if (!c.db->exists(QStringLiteral("SELECT 1 FROM devices WHERE id = ? AND revoked = 0 AND "
                                     "signature_key IS NOT NULL"),
                      {device}))
        throw Fail{403, "device_not_registered"};
}

// The target is the caller's own account or shares a conversation with it.
void requireReachable(Core& c, const QString& caller, const QString& target) {
    // Unknown accounts and accounts without a shared conversation get the same 404, so the answer
    // does not reveal whether an account exists. The caller's own account needs no conversation.
    if (!accountExists(c, target) || (caller != target && !c.sharesConversation(caller, target)))
        throw Fail{404, "not_found"};
}

// Reads the columns in the order of kEntrySelect. storeMessage writes the same fields by hand for
// live frames, so a field added here has to be added there too, or live and synced messages will
// differ.
Json entryJson(const Rows& q) {
    Json e = Json::object();
    e["cursor"] = q.value(0).toLongLong();
    e["message_id"] = str(q.value(1).toString());
    e["conversation_id"] = str(q.value(2).toString());
    e["seq"] = q.value(3).toLongLong();
    e["sender_account_id"] = str(q.value(4).toString());
    e["sender_device_id"] = str(q.value(5).toString());
    e["kind"] = str(q.value(6).toString());
    e["ciphertext"] = str(b64(q.value(7).toByteArray()));
    e["epoch"] = q.value(8).toLongLong();
    e["created_at"] = str(isoUtc(q.value(9).toLongLong()));
    return e;
}

// Ends in a space because the caller appends its WHERE clause directly.
const char* const kEntrySelect =
    "SELECT q.cursor, m.id, m.conversation_id, m.seq, m.sender_account_id, m.sender_device_id, "
    "m.kind, m.ciphertext, m.epoch, m.created_at FROM queue q JOIN messages m ON m.id = "
    "q.message_id ";

QString newInviteToken() {
    return b64url(randomBytes(16));
} // 22 characters

// A link without an expiry shows null in expires_at, so the key is there either way.
Json inviteJson(Core& c, const QString& token, const QVariant& expires, qint64 uses) {
    Json j = Json::object();
    j["token"] = str(token);
    j["url"] = str(QStringLiteral("https://%1/g/%2").arg(c.cfg.webHost, token));
    j["expires_at"] = expires.isNull() ? Json(nullptr) : str(isoUtc(expires.toLongLong()));
    j["uses"] = uses;
    return j;
}

// The status carries the difference: 202 for a request that waits for an admin, 200 for an actual
// member. The invite route reads this status to decide whether a use is counted.
Reply joined(const QString& conv, bool requested) {
    Json j = Json::object();
    j["conversation_id"] = str(conv);
    if (requested) {
        j["requested"] = true;
        return Reply::json(202, j);
    }
    return Reply::json(200, j);
}

// True when there is no room for one more. With a limit of 100, a group of 99 still takes a member
// and one of 100 does not.
bool groupFull(Core& c, const QString& conv) {
    return memberCount(c, conv) >= c.cfg.maxGroupMembers;
}

// A 13 to 15 year old joins no open group, and a private one only by link and only when one of
// its members is among their contacts.
bool ageRestricted(Core& c, const Conv& conv, const QString& account) {
    const QString band =
        c.db->scalar(QStringLiteral("SELECT age_band FROM accounts WHERE id = ?"), {account})
            .toString();
    if (band != QLatin1String("13_15"))
        return false;
    if (conv.hasOpenness && conv.visibility == QLatin1String("public"))
        return true;
    // Looks for a member among the contacts this account has saved itself. Having been saved by a
    // member is not enough.
    return !c.db->exists(QStringLiteral("SELECT 1 FROM members m JOIN contacts k ON "
                                        "k.contact_id = m.account_id WHERE m.conversation_id = ? "
                                        "AND k.account_id = ?"),
                         {conv.id, account});
}

// Shared by public joins and invite links; the caller has already decided that the group may be
// approached. Membership is checked first, so somebody already inside gets "already_member" even
// when the group is full.
Reply joinGroup(Core& c, const Conv& conv, const QString& account) {
    if (!roleOf(c, conv.id, account).isEmpty())
        throw Fail{409, "already_member"};
    if (ageRestricted(c, conv, account))
        throw Fail{403, "age_restricted"};
    if (groupFull(c, conv.id))
        throw Fail{409, "group_full"};
    // The age and size checks come before this, so an account they refuse leaves no join request.
    // Asking again while a request waits gives the same 202.
    if (conv.joinApproval) {
        c.db->run(QStringLiteral("INSERT OR IGNORE INTO join_requests (conversation_id, "
                                 "account_id) VALUES (?, ?)"),
                  {conv.id, account});
        return joined(conv.id, true);
    }
    addMember(c, conv.id, account, QStringLiteral("member"));
    return joined(conv.id, false);
}

Reply listOf(const char* key, const QStringList& items) {
    Json list = Json::array();
    for (const QString& s : items)
        list.push_back(str(s));
    Json j = Json::object();
    j[key] = list;
    return Reply::json(200, j);
}

// Reads the first column to the end into a list, so callers can run further queries for each item
// without the first one still being open.
QStringList column(Rows q) {
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The queue rows of a send go in one statement per up to kQueueChunk targets, the message id
// bound once. Cursors come from one counter, written back once per transaction.
constexpr int kQueueChunk = 16;
// The limit for the kept rosters and, separately, for the kept device answers. Either store is
// emptied as a whole when it gets there.
constexpr qsizetype kRostersKept = 10000;

// Returns the statement text for that many rows, 1 to kQueueChunk; entry 0 stays empty. The texts
// are built once on first use. ?1 is the message id and row n takes ?(2n) and ?(2n+1), so two rows
// read (?2, ?3, ?1), (?4, ?5, ?1).
const QString& queueInsertSql(int rows) {
    static const std::vector<QString> texts = [] {
        std::vector<QString> t(kQueueChunk + 1);
        QString sql = QStringLiteral("INSERT OR FAIL INTO queue (device_no, cursor, message_id) "
                                     "VALUES (?2, ?3, ?1)");
        for (int n = 1; n <= kQueueChunk; ++n) {
            t[static_cast<size_t>(n)] = sql;
            sql += QStringLiteral(", (?%1, ?%2, ?1)").arg(2 * n + 2).arg(2 * n + 3);
        }
        return t;
    }();
    return texts[static_cast<size_t>(rows)];
}

// targets: indexes into the roster's devices.
std::vector<SendOutcome::Target> insertQueueRows(Core& c, const QString& messageId,
                                                 const QList<qsizetype>& targets,
                                                 const Core::Roster& roster) {
    // Returns each target's queue number with the cursor it was given, in the order of the
    // targets. An empty list touches neither the table nor the counter.
    std::vector<SendOutcome::Target> cursors;
    if (targets.isEmpty())
        return cursors;
    cursors.reserve(static_cast<size_t>(targets.size()));
    // A negative value means the counter has not been read yet. After this one read the number in
    // memory is the current one.
    if (c.lastCursor < 0)
        c.lastCursor = c.savedCursor =
            c.db->scalar(QStringLiteral("SELECT last FROM queue_cursor")).toLongLong();
    qint64 cursor = c.lastCursor;
    QVariantList values;
    // Takes the targets in groups of up to 16: 35 targets become statements of 16, 16 and 3 rows.
    for (qsizetype from = 0; from < targets.size(); from += kQueueChunk) {
        const int n = static_cast<int>(std::min<qsizetype>(kQueueChunk, targets.size() - from));
        values.clear();
        values << messageId;
        for (int i = 0; i < n; ++i) {
            const qint64 device = roster.numbers[targets[from + i]];
            // The order must match the placeholders: message id first, then device and cursor by
            // turns. With the counter at 100, two targets get 101 and 102. Devices share the
            // counter, so one device sees rising cursors with gaps.
            values << device << ++cursor;
            cursors.push_back({device, cursor});
        }
        // A target without its queue row would miss the message, so a short count is an error. The
        // shared counter has not been moved at this point.
        if (c.db->run(queueInsertSql(n), values).numRowsAffected() != n)
            throw DbError("queue rows missing after insert");
    }
    c.lastCursor = cursor; // stored with the transaction, by saveSendCounters
    return cursors;
}

// A JSON string as the serializer writes it: printable ASCII without quote or backslash stands
// as it is, anything else goes through the serializer.
void appendJsonString(QString& out, const QString& s) {
    // The whole string is checked before anything is written. On the first character that needs
    // care the serializer's text is used instead, and it brings its own quotes, hence the early
    // return.
    const auto* p = reinterpret_cast<const char16_t*>(s.constData());
    for (const char16_t* end = p + s.size(); p < end; ++p) {
        const char16_t u = *p;
        if (u < 0x20 || u > 0x7e || u == u'"' || u == u'\\') {
            out += QString::fromStdString(Json(s.toStdString()).dump());
            return;
        }
    }
    out += QLatin1Char('"');
    out += s;
    out += QLatin1Char('"');
}

// The current reach settings, in the shape both privacy routes return. "minor" covers both bands
// under 18.
Json reachJson(Core& c, const QString& account) {
    Rows q = c.db->run(QStringLiteral("SELECT reach_messages, reach_calls, reach_groups, "
                                      "age_band FROM accounts WHERE id = ?"),
                       {account});
    if (!q.next())
        throw Fail{404, "not_found"};
    Json j = Json::object();
    j["messages"] = str(q.value(0).toString());
    j["calls"] = str(q.value(1).toString());
    j["groups"] = str(q.value(2).toString());
    const QString band = q.value(3).toString();
    j["minor"] = band == QLatin1String("13_15") || band == QLatin1String("16_17");
    return j;
}

// The conversation's roster, read when it is not kept; nothing when there is no such
// conversation.
std::optional<Core::Roster> rosterOf(Core& c, const QString& convId) {
    // Returns a copy. storeMessage later changes the kept roster while it still works with the
    // values it began with.
    if (auto kept = c.rosters.constFind(convId); kept != c.rosters.cend())
        return *kept;
    // The braces around the queries end each one before the next starts.
    Core::Roster r;
    {
        Rows q = c.db->run(
            QStringLiteral("SELECT current_epoch, next_seq FROM conversations WHERE id = ?"),
            {convId});
        if (!q.next())
            return std::nullopt;
        r.epoch = q.value(0).toLongLong();
        r.nextSeq = q.value(1).toLongLong();
    }
    // Posts of the open transaction may have moved them already.
    if (auto moved = c.unsavedCounters.constFind(convId); moved != c.unsavedCounters.cend()) {
        r.epoch = moved->epoch;
        r.nextSeq = moved->nextSeq;
    }
    {
        // Holds every member account, even one without a registered device, because storeMessage
        // uses this set to decide whether the sender belongs here.
        Rows q = c.db->run(
            QStringLiteral("SELECT account_id FROM members WHERE conversation_id = ?"), {convId});
        while (q.next())
            r.accounts.insert(q.value(0).toString());
    }
    // Sorted here: an ORDER BY over the join would build a temporary table.
    struct Device {
        qint64 createdAt;
        QString id;
        qint64 number;
        // Oldest device first, with the id deciding between equal times, so the order does not
        // depend on how rows come back. It is the order the device routes ask for in SQL.
        bool operator<(const Device& o) const {
            return std::tie(createdAt, id) < std::tie(o.createdAt, o.id);
        }
    };
    QList<Device> devices;
    {
        Rows q = c.db->run(
            QStringLiteral("SELECT d.created_at, d.id, d.queue_no FROM devices d JOIN members m ON "
                           "m.account_id = d.account_id WHERE m.conversation_id = ? AND "
                           "d.revoked = 0 AND d.signature_key IS NOT NULL"),
            {convId});
        while (q.next())
            devices.append(
                {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong()});
    }
    std::sort(devices.begin(), devices.end());
    // The two lists run in parallel: entry i of both is the same device, once as id and once as
    // queue number. storeMessage keeps only such indexes, so an entry must go into both or
    // neither.
    r.devices.reserve(devices.size());
    for (const Device& d : devices) {
        r.devices << d.id;
        r.numbers << d.number;
    }
    // Clearing loses no counter of the open transaction, since rosterOf takes those from
    // unsavedCounters when it reads a conversation again.
    if (c.rosters.size() >= kRostersKept)
        c.rosters.clear(); // bounded; a miss costs three reads
    c.rosters.insert(convId, r);
    return r;
}

// Keeps negative answers as well as positive ones, so repeated sends from one device take a single
// query. The condition is the one requireRegistered uses.
bool isSendingDevice(Core& c, const QString& device) {
    if (auto kept = c.sendingDevices.constFind(device); kept != c.sendingDevices.cend())
        return *kept;
    const bool yes = c.db->exists(QStringLiteral("SELECT 1 FROM devices WHERE id = ? AND revoked "
                                                 "= 0 AND signature_key IS NOT NULL"),
                                  {device});
    if (c.sendingDevices.size() >= kRostersKept)
        c.sendingDevices.clear();
    c.sendingDevices.insert(device, yes);
    return yes;
}

} // namespace

// Checks the request, chooses the target devices, then stores the message, moves the counters and
// fills the queue. The outcome holds the reply, the cursors given out, the two halves of the live
// frame and the devices to wake. A retry returns only a reply, so nothing is sent twice.
SendOutcome storeMessage(Core& core, const Auth& auth, const QString& convId, const Json& body) {
    // The busiest route: the conversation's members, devices, epoch and sequence come from the
    // kept roster, and frames are built from what the request already holds instead of reading
    // each queue entry back. The caller holds the transaction. Every refusal comes before the
    // first write.
    Core* c = &core;
    const std::optional<Core::Roster> roster = rosterOf(*c, convId);
    // A missing conversation and a sender who is not a member look the same from outside.
    if (!roster || !roster->accounts.contains(auth.account))
        throw Fail{404, "not_found"};
    const QString clientId = reqStr(body, "client_message_id");
    const QString kind = reqStr(body, "kind");
    const qint64 epoch = reqInt(body, "epoch");
    const QByteArray ciphertext = reqB64(body, "ciphertext");
    // Absent and empty are different here: a welcome must name recipients, and the other kinds
    // must not have the key at all.
    std::optional<QStringList> recipients;
    if (body.contains("recipient_device_ids"))
        recipients = reqStrList(body, "recipient_device_ids");
    const auto wake = optStr(body, "wake");
    static const QStringList kinds = {QStringLiteral("application"), QStringLiteral("proposal"),
                                      QStringLiteral("commit"), QStringLiteral("welcome")};
    // The client id is what recognises a retry, so it cannot be empty; its length is limited to
    // 128.
    if (!kinds.contains(kind) || clientId.isEmpty() || clientId.size() > 128)
        badRequest();
    if (ciphertext.size() > kMaxCiphertext)
        throw Fail{413, "too_large"};
    if (!isSendingDevice(*c, auth.device))
        throw Fail{403, "device_not_registered"};

    // A retry of a message the server already holds gets the first answer again and fans out
    // nothing; that answer comes before the epoch and recipient checks.
    const auto duplicate = [&]() -> std::optional<SendOutcome> {
        // Searches by sending device and client id, the same pair the insert below treats as a
        // conflict. The answer has status 200 and "duplicate", where a first send gets 201.
        Rows q = c->db->run(QStringLiteral("SELECT id, seq, epoch FROM messages WHERE "
                                           "sender_device_id = ? AND client_message_id = ?"),
                            {auth.device, clientId});
        if (!q.next())
            return std::nullopt;
        Json j = Json::object();
        j["message_id"] = str(q.value(0).toString());
        j["seq"] = q.value(1).toLongLong();
        j["epoch"] = q.value(2).toLongLong();
        j["duplicate"] = true;
        SendOutcome out;
        out.reply = Reply::json(200, j);
        return out;
    };
    const qint64 currentEpoch = roster->epoch;
    // Every registered device of every member, the sender's own device excepted, oldest first.
    QList<qsizetype> targets; // indexes into the roster's devices
    // Kept instead of thrown, because a retry may fail these checks through its own first attempt.
    // A commit sent at epoch 5 moves the conversation to 6; its retry still says 5 and must get
    // the first answer, not "stale_epoch".
    std::optional<Fail> refusal;
    // The epoch must match exactly; one ahead is refused like one behind. The reply carries the
    // current number so the client can catch up.
    if (epoch != currentEpoch) {
        Json extra = Json::object();
        extra["current_epoch"] = currentEpoch;
        refusal = Fail{409, "stale_epoch", extra};
    } else if (kind == QLatin1String("welcome")) {
        // A welcome goes to the named devices only. With own device D1 and others D2 and D3, the
        // list D2, D2 gives one target, while D1 or an unknown id refuses the whole message.
        if (!recipients || recipients->isEmpty())
            refusal = Fail{400, "invalid_recipients"};
        else
            for (const QString& r : *recipients) {
                const qsizetype at = roster->devices.indexOf(r);
                if (r == auth.device || at < 0) {
                    refusal = Fail{400, "invalid_recipients"};
                    break;
                }
                if (!targets.contains(at))
                    targets << at;
            }
    } else if (recipients) {
        refusal = Fail{400, "invalid_recipients"};
    } else {
        // A sender whose device is the only one leaves this list empty. The message is then stored
        // and numbered but gets no queue row and no frame.
        targets.reserve(roster->devices.size());
        for (qsizetype i = 0; i < roster->devices.size(); ++i)
            if (roster->devices[i] != auth.device)
                targets << i;
    }
    if (refusal) {
        // The lookup for an earlier message runs here only when there is a refusal. In the normal
        // case the insert below finds a retry by itself and the extra query is saved.
        if (std::optional<SendOutcome> earlier = duplicate())
            return std::move(*earlier);
        throw *refusal;
    }
    const QString messageId = newUuid();
    const qint64 createdAt = c->now();
    // The number comes from the roster and not from the table, since earlier posts of the open
    // transaction may have counted on without being written there yet.
    const qint64 seq = roster->nextSeq;
    // The message first: a client id already taken (by a post of this same batch, say) leaves
    // nothing written and is answered as the retry it is.
    if (c->db
            ->run(QStringLiteral("INSERT INTO messages (id, conversation_id, seq, epoch, "
                                 "kind, sender_account_id, sender_device_id, "
                                 "client_message_id, ciphertext, wake, created_at) VALUES "
                                 "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT "
                                 "(sender_device_id, client_message_id) DO NOTHING"),
                  {messageId, convId, seq, epoch, kind, auth.account, auth.device, clientId,
                   ciphertext, wake ? QVariant(*wake) : QVariant(), createdAt})
            .numRowsAffected() != 1) {
        // No row was inserted, so the pair of device and client id is already stored. Neither
        // counters nor queue have been touched, and the first answer is returned.
        if (std::optional<SendOutcome> earlier = duplicate())
            return std::move(*earlier);
        throw DbError("message neither stored nor found");
    }
    // A commit is stored under the epoch it was sent in and moves the conversation on by one.
    // After a commit at epoch 5, the next message must say 6.
    const qint64 bump = kind == QLatin1String("commit") ? 1 : 0;
    // The first post to a conversation in a transaction creates its entry from the present values;
    // later posts find that entry and move it further.
    auto counters = c->unsavedCounters.find(convId);
    if (counters == c->unsavedCounters.end())
        counters = c->unsavedCounters.insert(convId, {seq, currentEpoch, seq, currentEpoch});
    counters->nextSeq = seq + 1;
    counters->epoch = currentEpoch + bump;
    // The next post of the same transaction reads the kept roster first, so it must see the moved
    // values too. Otherwise two messages would get the same seq.
    if (auto kept = c->rosters.find(convId); kept != c->rosters.end()) {
        kept->nextSeq = counters->nextSeq;
        kept->epoch = counters->epoch;
    }
    SendOutcome out;
    out.targets = insertQueueRows(*c, messageId, targets, *roster);
    // Only application messages wake devices. An absent wake is not equal to "none" and so counts
    // as an ordinary message: "call" gives "c", and the rest gives "m".
    if (kind == QLatin1String("application") && wake != QStringLiteral("none")) {
        out.wakeKind = wake == QStringLiteral("call") ? QStringLiteral("c") : QStringLiteral("m");
        for (const qsizetype at : targets)
            out.wakeDevices << roster->devices[at];
    }
    if (!out.targets.empty()) {
        // The entry is written once; only its cursor differs between devices. Written here key
        // by key in the order sync gives them: the serializer escaped every character of the
        // ids and of the base64, which need no escaping.
        QString& t = out.frameTail;
        // Base64 turns 3 bytes into 4 characters, so 3000 bytes need 4000; the 256 is room for the
        // other fields. A wrong guess only costs a reallocation.
        t.reserve(256 + ciphertext.size() * 4 / 3);
        t += QStringLiteral(R"(,"message_id":)");
        appendJsonString(t, messageId);
        t += QStringLiteral(R"(,"conversation_id":)");
        appendJsonString(t, convId);
        t += QStringLiteral(R"(,"seq":)") + QString::number(seq);
        t += QStringLiteral(R"(,"sender_account_id":)");
        appendJsonString(t, auth.account);
        t += QStringLiteral(R"(,"sender_device_id":)");
        appendJsonString(t, auth.device);
        t += QStringLiteral(R"(,"kind":)");
        appendJsonString(t, kind);
        // The request's own text: it was taken only in its canonical form, which is what
        // encoding the bytes again would give.
        const std::string& cipherText = body.at("ciphertext").get_ref<const std::string&>();
        // The opening quote of the value is part of this literal and the closing one starts the
        // next, since the text between is appended without escaping.
        t += QStringLiteral(R"(,"ciphertext":")");
        t += QLatin1String(cipherText.data(), static_cast<qsizetype>(cipherText.size()));
        t += QStringLiteral(R"(","epoch":)") + QString::number(epoch);
        t += QStringLiteral(R"(,"created_at":)");
        appendJsonString(t, isoUtc(createdAt));
        t += QLatin1Char('}');
        // A frame is this head, the device's cursor and then the tail:
        // {"type":"message","cursor":101 is followed by ,"message_id": and the rest. The tail
        // therefore starts with a comma and closes the object.
        out.frameHead = QStringLiteral(R"({"type":"message","cursor":)");
    }
    Json j = Json::object();
    j["message_id"] = str(messageId);
    j["seq"] = seq;
    j["epoch"] = epoch;
    out.reply = Reply::json(201, j);
    return out;
}

// The handlers capture a plain pointer to the core, so it must outlive the routes. In general they
// check everything first and write afterwards, and a refusal is thrown as Fail.
void addMessagingRoutes(Core& core) {
    Core* c = &core;

    core.add("POST", "/v1/devices", Guard::Bearer, [c](Ctx& x) {
        const QByteArray key = reqB64(x.body, "signature_key");
        if (key.isEmpty() || key.size() > 1024)
            badRequest();
        // Storing the key is what makes the device registered: from then on it can send, receives
        // queue rows and is listed to others. Calling again replaces the key.
        c->db->run(QStringLiteral("UPDATE devices SET signature_key = ? WHERE id = ?"),
                   {key, x.auth.device});
        return Reply::none(204);
    });

    core.add("POST", "/v1/key-packages", Guard::Bearer, [c](Ctx& x) {
        requireRegistered(*c, x.auth.device);
        auto it = x.body.find("key_packages");
        if (it == x.body.end() || !it->is_array())
            badRequest();
        if (it->size() > 100)
            throw Fail{400, "too_many"};
        // Everything is decoded and measured before the transaction begins, so one bad package
        // refuses the whole request and none of it is stored.
        QList<QByteArray> packages;
        for (const Json& p : *it) {
            if (!p.is_string())
                badRequest();
            auto bytes = fromB64(QString::fromStdString(p.get<std::string>()));
            if (!bytes || bytes->isEmpty())
                badRequest();
            if (bytes->size() > kMaxKeyPackage)
                throw Fail{413, "too_large"};
            packages << *bytes;
        }
        std::optional<QByteArray> lastResort;
        if (auto lr = optStr(x.body, "last_resort")) {
            auto bytes = fromB64(*lr);
            if (!bytes || bytes->isEmpty())
                badRequest();
            if (bytes->size() > kMaxKeyPackage)
                throw Fail{413, "too_large"};
            lastResort = *bytes;
        }
        Db::Tx tx(*c->db);
        // Counts on from the present stock. With 195 stored and 10 sent, 5 are taken and the reply
        // says 200: it gives the total held, not the number added.
        int stored = c->db
                         ->scalar(QStringLiteral("SELECT COUNT(*) FROM key_packages WHERE "
                                                 "device_id = ? AND last_resort = 0"),
                                  {x.auth.device})
                         .toInt();
        for (const QByteArray& p : packages) {
            if (stored >= kMaxStoredPackages)
                break; // the device's stock is full; "stored" tells it so
            c->db->run(QStringLiteral("INSERT INTO key_packages (device_id, data) VALUES (?, ?)"),
                       {x.auth.device, p});
            ++stored;
        }
        if (lastResort) {
            // The old last-resort package goes first, so a device has one at most. Without
            // "last_resort" in the request the stored one stays.
            c->db->run(QStringLiteral("DELETE FROM key_packages WHERE device_id = ? AND "
                                      "last_resort = 1"),
                       {x.auth.device});
            c->db->run(QStringLiteral("INSERT INTO key_packages (device_id, data, last_resort) "
                                      "VALUES (?, ?, 1)"),
                       {x.auth.device, *lastResort});
        }
        tx.commit();
        Json j = Json::object();
        j["stored"] = stored;
        return Reply::json(200, j);
    });

    // Gives out one package for each registered device of the target account, using up a one-time
    // package where there is one and the last resort otherwise.
    core.add("POST", "/v1/key-packages/claim", Guard::Bearer, [c](Ctx& x) {
        const QString target = reqStr(x.body, "account_id");
        requireReachable(*c, x.auth.account, target);
        // Picking a package and deleting it belong to one transaction, so a failure part way does
        // not use up packages that were not handed out.
        Db::Tx tx(*c->db);
        // Leaves out the calling device, which matters when somebody claims for the other devices
        // of their own account.
        Rows d = c->db->run(QStringLiteral("SELECT id, signature_key FROM devices WHERE "
                                           "account_id = ? AND revoked = 0 AND "
                                           "signature_key IS NOT NULL AND id != ? ORDER BY "
                                           "created_at, id"),
                            {target, x.auth.device});
        // The devices are collected before the loop because the loop deletes rows while it runs.
        QList<QPair<QString, QByteArray>> devices;
        while (d.next())
            devices.append({d.value(0).toString(), d.value(1).toByteArray()});
        d.finish();
        Json list = Json::array();
        for (const auto& [device, sigKey] : devices) {
            // The lowest id comes first, so a device's packages are used in the order they were
            // stored.
            Rows k = c->db->run(QStringLiteral("SELECT id, data FROM key_packages WHERE "
                                               "device_id = ? AND last_resort = 0 ORDER BY "
                                               "id LIMIT 1"),
                                {device});
            Json e = Json::object();
            e["device_id"] = str(device);
            if (k.next()) {
                const qint64 id = k.value(0).toLongLong();
                e["key_package"] = str(b64(k.value(1).toByteArray()));
                k.finish();
                c->db->run(QStringLiteral("DELETE FROM key_packages WHERE id = ?"), {id});
                e["signature_key"] = str(b64(sigKey));
            } else {
                k.finish();
                // The last resort is handed out again and again, never consumed.
                const QVariant lr = c->db->scalar(QStringLiteral("SELECT data FROM key_packages "
                                                                 "WHERE device_id = ? AND "
                                                                 "last_resort = 1"),
                                                  {device});
                // A device with neither kind of package is left out of the reply, so the list can
                // be shorter than the account's list of devices.
                if (lr.isNull())
                    continue;
                e["key_package"] = str(b64(lr.toByteArray()));
                e["signature_key"] = str(b64(sigKey));
                e["last_resort"] = true;
            }
            list.push_back(e);
        }
        tx.commit();
        Json j = Json::object();
        j["key_packages"] = list;
        return Reply::json(200, j);
    });

    core.add(
        "GET", "/v1/accounts/{account}/devices", Guard::Bearer,
        [c](Ctx& x) {
            requireReachable(*c, x.auth.account, x.param("account"));
            // Unlike the claim route, this includes the calling device when the account is the
            // caller's own.
            Rows q = c->db->run(QStringLiteral("SELECT id, signature_key FROM devices WHERE "
                                               "account_id = ? AND revoked = 0 AND "
                                               "signature_key IS NOT NULL ORDER BY "
                                               "created_at, id"),
                                {x.param("account")});
            Json list = Json::array();
            while (q.next()) {
                Json d = Json::object();
                d["device_id"] = str(q.value(0).toString());
                d["signature_key"] = str(b64(q.value(1).toByteArray()));
                list.push_back(d);
            }
            Json j = Json::object();
            j["devices"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/v1/conversations", Guard::Bearer, [c](Ctx& x) {
        const QString kind = reqStr(x.body, "kind");
        const QString me = x.auth.account;
        if (kind == QLatin1String("direct")) {
            const QString peer = reqStr(x.body, "peer_account_id");
            const auto proof = optStr(x.body, "number_proof");
            if (peer == me)
                badRequest();
            if (!accountExists(*c, peer))
                throw Fail{404, "not_found"};
            // The smaller id is put first so that both sides build the same key. Whether A opens
            // the chat with B or B with A, the result is "A|B" and the one existing chat is found.
            const QString key =
                me < peer ? me + QLatin1Char('|') + peer : peer + QLatin1Char('|') + me;
            const QVariant existing = c->db->scalar(
                QStringLiteral("SELECT id FROM conversations WHERE direct_key = ?"), {key});
            // An existing chat is returned with 200 before the reach, block and business rules.
            // They decide about starting a chat, not about finding one.
            if (!existing.isNull())
                return Reply::json(200, convJson(*c, *loadConv(*c, existing.toString())));
            if (!mayMessage(*c, me, peer))
                throw Fail{403, "not_allowed"};
            // A business answers people; it does not start with strangers or with minors.
            if (businessName(*c, me)) {
                // A business needs to be among the contacts of the person, whichever reach that
                // person has set.
                if (!hasContact(*c, peer, me))
                    throw Fail{403, "business_first_contact"};
                if (c->db
                        ->scalar(QStringLiteral("SELECT age_band FROM accounts WHERE id = ?"),
                                 {peer})
                        .toString() != QLatin1String("adult"))
                    throw Fail{403, "business_minor"};
            }
            // The proof counts only for the account it was issued for and for the caller who
            // asked. One passed on by somebody else, or used for another peer, proves nothing.
            const bool proven =
                proof && c->db->exists(QStringLiteral("SELECT 1 FROM discovered WHERE proof = ? "
                                                      "AND account_id = ? AND asked_by = ?"),
                                       {*proof, peer, me});
            // The chat starts as a request when the peer has not saved the caller and no valid
            // proof came with it. Whether the caller has saved the peer plays no part.
            const bool request = !hasContact(*c, peer, me) && !proven;
            const QString id = newUuid();
            // A chat begun as a request keeps calls off until the person asked allows them.
            Json settings = defaultSettings();
            if (request)
                settings["calls"] = false;
            // The conversation and both member rows are stored together, so a chat with only one
            // side cannot remain.
            Db::Tx tx(*c->db);
            c->db->run(QStringLiteral("INSERT INTO conversations (id, kind, direct_key, "
                                      "request_to, created_by, settings, created_at) VALUES (?, "
                                      "'direct', ?, ?, ?, ?, ?)"),
                       {id, key, request ? QVariant(peer) : QVariant(),
                        request ? QVariant(me) : QVariant(),
                        QString::fromStdString(settings.dump()), c->now()});
            addMember(*c, id, me, QStringLiteral("member"));
            addMember(*c, id, peer, QStringLiteral("member"));
            tx.commit();
            return Reply::json(201, convJson(*c, *loadConv(*c, id)));
        }
        if (kind != QLatin1String("group"))
            badRequest();
        // The creator and repeated names are dropped first, so the size check counts people: for
        // creator A, the list A, B, B leaves only B and makes a group of two.
        QStringList others;
        for (const QString& a : reqStrList(x.body, "member_account_ids"))
            if (a != me && !others.contains(a))
                others << a;
        // The 1 stands for the creator, who is not in the list.
        if (others.size() + 1 > c->cfg.maxGroupMembers)
            throw Fail{400, "too_many"};
        // Each account is checked before the first write, so one that cannot be added prevents the
        // whole group.
        for (const QString& a : others) {
            if (!accountExists(*c, a))
                throw Fail{404, "not_found"};
            if (!mayAddToGroup(*c, me, a))
                throw Fail{403, "recipient_restricted"};
        }
        const QString id = newUuid();
        Db::Tx tx(*c->db);
        c->db->run(QStringLiteral("INSERT INTO conversations (id, kind, settings, created_at) "
                                  "VALUES (?, 'group', ?, ?)"),
                   {id, QString::fromStdString(defaultSettings().dump()), c->now()});
        // Inserted before the others, and the only admin at the start. The routes that need an
        // admin depend on this row.
        addMember(*c, id, me, QStringLiteral("admin"));
        for (const QString& a : others)
            addMember(*c, id, a, QStringLiteral("member"));
        tx.commit();
        return Reply::json(201, convJson(*c, *loadConv(*c, id)));
    });

    core.add(
        "GET", "/v1/conversations", Guard::Bearer,
        [c](Ctx& x) {
            // A request the caller has declined is left out of the list. Its member row still
            // exists, so the chat can still be fetched by id.
            const QStringList ids =
                column(c->db->run(QStringLiteral("SELECT conversation_id FROM members WHERE "
                                                 "account_id = ? AND declined = 0 ORDER BY "
                                                 "joined_at, rowid"),
                                  {x.auth.account}));
            Json list = Json::array();
            for (const QString& id : ids)
                list.push_back(convJson(*c, *loadConv(*c, id)));
            Json j = Json::object();
            j["conversations"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "GET", "/v1/conversations/{id}", Guard::Bearer,
        [c](Ctx& x) {
            return Reply::json(200, convJson(*c, memberConv(*c, x.param("id"), x.auth.account)));
        },
        false);

    core.addStaged("POST", "/v1/conversations/{id}/messages", Guard::Bearer,
                   [c](Ctx& x, Answer done) {
                       // Nothing is answered here. The raw body goes to the send stage together
                       // with the callback, which takes the reply later.
                       c->sends->submit({x.auth, x.param("id"), x.req.body, std::move(done), {}});
                   });

    core.add(
        "GET", "/v1/sync", Guard::Bearer,
        [c](Ctx& x) {
            bool ok = true;
            qint64 after = 0;
            qint64 limit = 100;
            if (x.req.query.hasQueryItem(QStringLiteral("after")))
                after = x.req.query.queryItemValue(QStringLiteral("after")).toLongLong(&ok);
            // A value that is not a number, an empty one included, is refused instead of being
            // read as 0.
            if (!ok)
                badRequest();
            if (x.req.query.hasQueryItem(QStringLiteral("limit")))
                limit = x.req.query.queryItemValue(QStringLiteral("limit")).toLongLong(&ok);
            if (!ok || limit < 1)
                badRequest();
            // A larger limit is lowered to 100 without an error, so clients should rely on "more"
            // and not on the page size.
            limit = std::min<qint64>(limit, 100);
            // Asks for one row more than the page holds, only to learn whether anything follows.
            // With limit 2 and cursors 5, 7 and 9 the page has 5 and 7, next_cursor is 7 and
            // "more" is true.
            Rows q = c->db->run(QString::fromLatin1(kEntrySelect) +
                                    QStringLiteral("WHERE q.device_no = (SELECT queue_no FROM "
                                                   "devices WHERE id = ?) AND q.cursor > ? "
                                                   "ORDER BY q.cursor LIMIT ?"),
                                {x.auth.device, after, limit + 1});
            Json list = Json::array();
            // Starts at the given position, so an empty page returns the same cursor and the
            // client can ask again with it.
            qint64 next = after;
            bool more = false;
            while (q.next()) {
                if (list.size() == static_cast<size_t>(limit)) {
                    more = true;
                    break;
                }
                list.push_back(entryJson(q));
                next = q.value(0).toLongLong();
            }
            Json j = Json::object();
            j["messages"] = list;
            j["next_cursor"] = next;
            j["more"] = more;
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/v1/ack", Guard::Bearer, [c](Ctx& x) {
        const QStringList ids = reqStrList(x.body, "message_ids");
        if (ids.size() > 200)
            throw Fail{400, "too_many"};
        int acked = 0;
        Db::Tx tx(*c->db);
        // Removes only the calling device's queue rows; other devices keep theirs until they
        // confirm. An id that is unknown or already confirmed adds 0, so repeating a confirmation
        // does no harm.
        for (const QString& id : ids)
            acked += c->db
                         ->run(QStringLiteral("DELETE FROM queue WHERE device_no = (SELECT "
                                              "queue_no FROM devices WHERE id = ?) AND "
                                              "message_id = ?"),
                               {x.auth.device, id})
                         .numRowsAffected();
        tx.commit();
        Json j = Json::object();
        j["acked"] = acked;
        return Reply::json(200, j);
    });

    core.add("POST", "/v1/conversations/{id}/members", Guard::Bearer, [c](Ctx& x) {
        const QString id = x.param("id");
        Conv conv = memberConv(*c, id, x.auth.account);
        QStringList add, remove;
        if (x.body.contains("add"))
            add = reqStrList(x.body, "add");
        if (x.body.contains("remove"))
            remove = reqStrList(x.body, "remove");
        if (conv.kind != QLatin1String("group"))
            badRequest();
        const bool admin = roleOf(*c, id, x.auth.account) == QLatin1String("admin");
        // Leaving a group: a request that only removes the caller needs no admin rights.
        const bool onlySelf = add.isEmpty() && remove.size() == 1 && remove[0] == x.auth.account;
        // A request with nothing to add or remove passes for any member of the group and ends in
        // 204 without a change.
        if (!admin && !onlySelf && !(add.isEmpty() && remove.isEmpty()))
            throw Fail{403, "not_admin"};
        for (const QString& a : add) {
            if (!accountExists(*c, a))
                throw Fail{404, "not_found"};
            // Reach is asked only for people who are not in the group yet, since adding a present
            // member changes nothing for them.
            if (roleOf(*c, id, a).isEmpty() && !mayAddToGroup(*c, x.auth.account, a))
                throw Fail{403, "recipient_restricted"};
        }
        // Removals in the same request are not subtracted. With a limit of 10 and 9 members,
        // adding two is refused even if one leaves at the same time.
        if (memberCount(*c, id) + add.size() > c->cfg.maxGroupMembers)
            throw Fail{400, "too_many"};
        Db::Tx tx(*c->db);
        // Additions run before removals, so an account named in both lists ends up outside.
        for (const QString& a : add)
            addMember(*c, id, a, QStringLiteral("member"));
        for (const QString& r : remove)
            c->db->run(QStringLiteral("DELETE FROM members WHERE conversation_id = ? AND "
                                      "account_id = ?"),
                       {id, r});
        tx.commit();
        return Reply::none(204);
    });

    core.add("PATCH", "/v1/conversations/{id}/settings", Guard::Bearer, [c](Ctx& x) {
        const QString id = x.param("id");
        Conv conv = memberConv(*c, id, x.auth.account);
        // In a group only admins change settings. In a direct chat either side may, apart from the
        // rule about calls below.
        if (conv.kind == QLatin1String("group") &&
            roleOf(*c, id, x.auth.account) != QLatin1String("admin"))
            throw Fail{403, "not_admin"};
        // In a direct chat only the person who did not start it decides about calls.
        if (conv.kind == QLatin1String("direct") && x.body.contains("calls") &&
            conv.createdBy.toString() == x.auth.account)
            throw Fail{403, "not_allowed"};
        // Starts from the stored settings and overwrites only the keys that were sent, so a
        // partial request leaves the rest as it was.
        Json settings = conv.settings;
        for (const char* key : kSettingKeys)
            if (x.body.contains(key))
                settings[key] = reqBool(x.body, key);
        if (x.body.contains("group_calls")) {
            const QString v = reqStr(x.body, "group_calls");
            if (v != QLatin1String("admins") && v != QLatin1String("everyone"))
                badRequest();
            settings["group_calls"] = str(v);
        }
        c->db->run(QStringLiteral("UPDATE conversations SET settings = ? WHERE id = ?"),
                   {QString::fromStdString(settings.dump()), id});
        return Reply::json(200, convJson(*c, *loadConv(*c, id)));
    });

    core.add("PATCH", "/v1/conversations/{id}/openness", Guard::Bearer, [c](Ctx& x) {
        const QString id = x.param("id");
        // Called for its refusals only; the row is not needed, because the update below replaces
        // all openness fields.
        adminGroup(*c, id, x.auth.account);
        const QString visibility = reqStr(x.body, "visibility");
        if (visibility != QLatin1String("public") && visibility != QLatin1String("private"))
            badRequest();
        // Both keys must be present even when their value is null. Null clears the stored text, so
        // a forgotten key must not be taken for it.
        if (!x.body.contains("name") || !x.body.contains("about"))
            badRequest();
        const auto name = optStr(x.body, "name");
        const auto about = optStr(x.body, "about");
        const bool approval = reqBool(x.body, "join_approval");
        if ((name && name->size() > 100) || (about && about->size() > 500))
            badRequest();
        // A public group is found by name, so one made only of spaces is refused too. A private
        // group may have none.
        if (visibility == QLatin1String("public") && (!name || name->trimmed().isEmpty()))
            throw Fail{400, "public_needs_name"};
        c->db->run(QStringLiteral("UPDATE conversations SET has_openness = 1, visibility = ?, "
                                  "name = ?, about = ?, join_approval = ? WHERE id = ?"),
                   {visibility, name ? QVariant(*name) : QVariant(),
                    about ? QVariant(*about) : QVariant(), approval ? 1 : 0, id});
        return Reply::json(200, previewJson(*c, *loadConv(*c, id)));
    });

    // Builds the handlers for accept and decline, which differ only in the final update.
    auto answerRequest = [c](bool accept) {
        return [c, accept](Ctx& x) {
            const QString id = x.param("id");
            Conv conv = memberConv(*c, id, x.auth.account);
            // Only the account that was asked may answer. Once accepted there is no open request
            // left, so a second answer gets 403 as well.
            if (conv.requestTo.isNull() || conv.requestTo.toString() != x.auth.account)
                throw Fail{403, "not_allowed"};
            if (accept)
                c->db->run(QStringLiteral("UPDATE conversations SET request_to = NULL WHERE id "
                                          "= ?"),
                           {id});
            else
                c->db->run(QStringLiteral("UPDATE members SET declined = 1 WHERE "
                                          "conversation_id = ? AND account_id = ?"),
                           {id, x.auth.account});
            return Reply::none(204);
        };
    };
    core.add("POST", "/v1/conversations/{id}/accept", Guard::Bearer, answerRequest(true), false);
    core.add("POST", "/v1/conversations/{id}/decline", Guard::Bearer, answerRequest(false), false);

    core.add(
        "GET", "/v1/conversations/{id}/invite-links", Guard::Bearer,
        [c](Ctx& x) {
            adminGroup(*c, x.param("id"), x.auth.account);
            // Lists the links that still work, by the same conditions inviteConv uses: not
            // revoked, and an expiry that is absent or still ahead.
            Rows q = c->db->run(QStringLiteral("SELECT token, expires_at, uses FROM invites "
                                               "WHERE conversation_id = ? AND revoked = 0 "
                                               "AND (expires_at IS NULL OR expires_at > ?) "
                                               "ORDER BY rowid"),
                                {x.param("id"), c->now()});
            Json list = Json::array();
            while (q.next())
                list.push_back(
                    inviteJson(*c, q.value(0).toString(), q.value(1), q.value(2).toLongLong()));
            Json j = Json::object();
            j["links"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add("POST", "/v1/conversations/{id}/invite-links", Guard::Bearer, [c](Ctx& x) {
        adminGroup(*c, x.param("id"), x.auth.account);
        const qint64 hours = reqInt(x.body, "expires_in_hours");
        // Three choices: 0 for no expiry, 24 hours or 168 hours. For 24 the product below is 24 *
        // 3600 * 1000 = 86400000 milliseconds.
        if (hours != 0 && hours != 24 && hours != 168)
            badRequest();
        const QString token = newInviteToken();
        const QVariant expires = hours ? QVariant(c->now() + hours * 3600 * 1000) : QVariant();
        c->db->run(QStringLiteral("INSERT INTO invites (token, conversation_id, expires_at) "
                                  "VALUES (?, ?, ?)"),
                   {token, x.param("id"), expires});
        return Reply::json(201, inviteJson(*c, token, expires, 0));
    });

    core.add(
        "DELETE", "/v1/conversations/{id}/invite-links/{token}", Guard::Bearer,
        [c](Ctx& x) {
            adminGroup(*c, x.param("id"), x.auth.account);
            // The conversation is part of the condition, so an admin cannot revoke another group's
            // link. The row stays and is only marked, which lets inviteConv answer 410 instead of
            // 404 later.
            const int n = c->db
                              ->run(QStringLiteral("UPDATE invites SET revoked = 1 WHERE token = "
                                                   "? AND conversation_id = ? AND revoked = 0"),
                                    {x.param("token"), x.param("id")})
                              .numRowsAffected();
            if (n == 0)
                throw Fail{404, "not_found"};
            return Reply::none(204);
        },
        false);

    core.add(
        "GET", "/v1/conversations/{id}/join-requests", Guard::Bearer,
        [c](Ctx& x) {
            adminGroup(*c, x.param("id"), x.auth.account);
            return listOf("account_ids",
                          column(c->db->run(QStringLiteral("SELECT account_id FROM join_requests "
                                                           "WHERE conversation_id = ? ORDER BY "
                                                           "rowid"),
                                            {x.param("id")})));
        },
        false);

    // Builds the handlers for approve and decline. Both take the request away, and approving also
    // adds the member.
    auto answerJoin = [c](bool approve) {
        return [c, approve](Ctx& x) {
            const QString id = x.param("id");
            const QString account = x.param("account");
            adminGroup(*c, id, x.auth.account);
            // A full group keeps the request, so it can be let in once there is room.
            if (approve && groupFull(*c, id) &&
                c->db->exists(QStringLiteral("SELECT 1 FROM join_requests WHERE "
                                             "conversation_id = ? AND account_id = ?"),
                              {id, account}))
                throw Fail{409, "group_full"};
            // The delete is also the test for a waiting request: no row removed means there was
            // none, so nobody becomes a member without having asked.
            const int n = c->db
                              ->run(QStringLiteral("DELETE FROM join_requests WHERE "
                                                   "conversation_id = ? AND account_id = ?"),
                                    {id, account})
                              .numRowsAffected();
            if (n == 0)
                throw Fail{404, "not_found"};
            if (approve)
                addMember(*c, id, account, QStringLiteral("member"));
            return Reply::none(204);
        };
    };
    core.add("POST", "/v1/conversations/{id}/join-requests/{account}/approve", Guard::Bearer,
             answerJoin(true), false);
    core.add("POST", "/v1/conversations/{id}/join-requests/{account}/decline", Guard::Bearer,
             answerJoin(false), false);

    core.add(
        "GET", "/v1/groups/public", Guard::Bearer,
        [c](Ctx& x) {
            // Query components carry a space as "+" (a real plus arrives as "%2B"); QUrlQuery
            // leaves "+" alone, so it is turned back into a space before decoding.
            QByteArray raw =
                x.req.query.queryItemValue(QStringLiteral("q"), QUrl::FullyEncoded).toUtf8();
            // Works on the still encoded text, so a real plus is not touched: "a+b%2Bc" becomes "a
            // b%2Bc" here and "a b+c" after decoding.
            raw.replace('+', ' ');
            const QString q = QUrl::fromPercentEncoding(raw);
            Json list = Json::array();
            Json j = Json::object();
            // This band gets an empty list, in line with ageRestricted, which refuses it every
            // public group.
            if (c->db
                    ->scalar(QStringLiteral("SELECT age_band FROM accounts WHERE id = ?"),
                             {x.auth.account})
                    .toString() == QLatin1String("13_15")) {
                j["groups"] = list;
                return Reply::json(200, j);
            }
            Rows rows = c->db->run(QStringLiteral("SELECT id FROM conversations WHERE kind "
                                                  "= 'group' AND has_openness = 1 AND "
                                                  "visibility = 'public' AND name IS NOT "
                                                  "NULL ORDER BY created_at, id"));
            for (const QString& id : column(std::move(rows))) {
                Conv v = *loadConv(*c, id);
                // An empty search text is contained in every name, so it lists all public groups
                // up to the limit.
                if (!v.name.toString().contains(q, Qt::CaseInsensitive))
                    continue;
                list.push_back(previewJson(*c, v));
                // Counts matches and not rows read, so groups skipped by name do not shorten the
                // result.
                if (list.size() == 50)
                    break;
            }
            j["groups"] = list;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "POST", "/v1/groups/{id}/join", Guard::Bearer,
        [c](Ctx& x) {
            auto conv = loadConv(*c, x.param("id"));
            // A private group gets the same 404 as an unknown id, so this route does not reveal
            // that it exists. Private groups are joined by invite link.
            if (!conv || conv->kind != QLatin1String("group") || !conv->hasOpenness ||
                conv->visibility != QLatin1String("public"))
                throw Fail{404, "not_found"};
            return joinGroup(*c, *conv, x.auth.account);
        },
        false);

    // An unknown token is 404; a revoked or expired one is gone (410).
    auto inviteConv = [c](const QString& token) {
        // The second column is worked out in SQL and says whether the link still works. Taking the
        // state as a value, not as a filter, keeps an ended link apart from an unknown token.
        Rows q = c->db->run(QStringLiteral("SELECT conversation_id, revoked = 0 AND (expires_at "
                                           "IS NULL OR expires_at > ?) FROM invites WHERE token "
                                           "= ?"),
                            {c->now(), token});
        if (!q.next())
            throw Fail{404, "not_found"};
        if (!q.value(1).toBool())
            throw Fail{410, "link_gone"};
        auto conv = loadConv(*c, q.value(0).toString());
        if (!conv)
            throw Fail{404, "not_found"};
        return *conv;
    };
    core.add(
        "GET", "/v1/invites/{token}", Guard::Bearer,
        [c, inviteConv](Ctx& x) {
            // A look at the group behind the link needs no membership and does not count as a use.
            return Reply::json(200, previewJson(*c, inviteConv(x.param("token"))));
        },
        false);
    core.add(
        "POST", "/v1/invites/{token}/join", Guard::Bearer,
        [c, inviteConv](Ctx& x) {
            Conv conv = inviteConv(x.param("token"));
            Reply r = joinGroup(*c, conv, x.auth.account);
            // Only a real join counts. When the group asks for approval the status is 202 and the
            // number of uses stays as it is.
            if (r.status == 200)
                c->db->run(QStringLiteral("UPDATE invites SET uses = uses + 1 WHERE token = ?"),
                           {x.param("token")});
            return r;
        },
        false);

    core.add(
        "GET", "/v1/reach/{account}", Guard::Bearer,
        [c](Ctx& x) {
            const QString peer = x.param("account");
            if (!accountExists(*c, peer))
                throw Fail{404, "not_found"};
            // False for the caller's own account, matching the conversation route, which refuses a
            // chat with oneself.
            const bool can = peer != x.auth.account && mayMessage(*c, x.auth.account, peer);
            Json j = Json::object();
            j["can_message"] = can;
            // Tells the client that a chat started now would begin as a request. A number_proof
            // sent when the chat is created can still change that.
            j["request"] = can && !hasContact(*c, peer, x.auth.account);
            if (const auto name = businessName(*c, peer)) {
                Json b = Json::object();
                b["name"] = str(*name);
                j["business"] = b;
            } else {
                j["business"] = nullptr;
            }
            return Reply::json(200, j);
        },
        false);

    core.add(
        "GET", "/v1/privacy", Guard::Bearer,
        [c](Ctx& x) { return Reply::json(200, reachJson(*c, x.auth.account)); }, false);

    // Replaces the three reach settings at once: each must be sent and valid before the update
    // runs, so none can be left half changed.
    core.add("PUT", "/v1/privacy", Guard::Bearer, [c](Ctx& x) {
        const QString m = reqStr(x.body, "messages");
        const QString k = reqStr(x.body, "calls");
        const QString g = reqStr(x.body, "groups");
        for (const QString& v : {m, k, g})
            if (v != QLatin1String("everyone") && v != QLatin1String("contacts"))
                badRequest();
        c->db->run(QStringLiteral("UPDATE accounts SET reach_messages = ?, reach_calls = ?, "
                                  "reach_groups = ? WHERE id = ?"),
                   {m, k, g, x.auth.account});
        return Reply::json(200, reachJson(*c, x.auth.account));
    });

    // These three builders serve contacts and blocks alike. They keep the plain pointer to the
    // SQL, so the text has to be a literal. The caller's account is bound first and the other
    // account second, and the statements must keep that order.
    auto listRoute = [c](const char* sql, const char* key) {
        return [c, sql, key](Ctx& x) {
            return listOf(key, column(c->db->run(QString::fromLatin1(sql), {x.auth.account})));
        };
    };
    auto addRoute = [c](const char* sql) {
        return [c, sql](Ctx& x) {
            const QString other = reqStr(x.body, "account_id");
            if (other == x.auth.account)
                badRequest();
            if (!accountExists(*c, other))
                throw Fail{404, "not_found"};
            // Adding somebody already in the list also ends in 204, because the statements passed
            // in ignore a clash.
            c->db->run(QString::fromLatin1(sql), {x.auth.account, other});
            return Reply::none(204);
        };
    };
    auto removeRoute = [c](const char* sql) {
        return [c, sql](Ctx& x) {
            // Removing somebody who is not in the list gives 204 too; the account is not checked,
            // so an entry for a deleted one can still be removed.
            c->db->run(QString::fromLatin1(sql), {x.auth.account, x.param("account")});
            return Reply::none(204);
        };
    };
    core.add("GET", "/v1/contacts", Guard::Bearer,
             listRoute("SELECT contact_id FROM contacts WHERE account_id = ? ORDER BY rowid",
                       "contact_account_ids"),
             false);
    core.add("POST", "/v1/contacts", Guard::Bearer,
             addRoute("INSERT OR IGNORE INTO contacts (account_id, contact_id) VALUES (?, ?)"));
    core.add("DELETE", "/v1/contacts/{account}", Guard::Bearer,
             removeRoute("DELETE FROM contacts WHERE account_id = ? AND contact_id = ?"), false);
    core.add("GET", "/v1/blocks", Guard::Bearer,
             listRoute("SELECT blocked_id FROM blocks WHERE account_id = ? ORDER BY rowid",
                       "blocked_account_ids"),
             false);
    core.add("POST", "/v1/blocks", Guard::Bearer,
             addRoute("INSERT OR IGNORE INTO blocks (account_id, blocked_id) VALUES (?, ?)"));
    core.add("DELETE", "/v1/blocks/{account}", Guard::Bearer,
             removeRoute("DELETE FROM blocks WHERE account_id = ? AND blocked_id = ?"), false);

    core.add("POST", "/v1/reports", Guard::Bearer, [c](Ctx& x) {
        // Who, where, why, how many and whether blocked: a report never carries content.
        static const QStringList reasons = {
            QStringLiteral("harassment"),   QStringLiteral("violence"),  QStringLiteral("sexual"),
            QStringLiteral("child_safety"), QStringLiteral("self_harm"), QStringLiteral("scam"),
            QStringLiteral("spam"),         QStringLiteral("other"),
        };
        const QString reported = reqStr(x.body, "reported_account_id");
        // The key must be there, but null is allowed for a report that belongs to no conversation.
        if (!x.body.contains("conversation_id"))
            badRequest();
        const auto conv = optStr(x.body, "conversation_id");
        const QString reason = reqStr(x.body, "reason");
        const qint64 count = reqInt(x.body, "message_count");
        const bool blocked = reqBool(x.body, "blocked");
        if (!reasons.contains(reason) || count < 0 || count > 50 || reported == x.auth.account)
            badRequest();
        if (!accountExists(*c, reported))
            throw Fail{404, "not_found"};
        // The reporter must be a member of the conversation named, so a report cannot be used to
        // find out which conversation ids exist.
        if (conv && roleOf(*c, *conv, x.auth.account).isEmpty())
            throw Fail{404, "not_found"};
        const QString id = newUuid();
        c->db->run(QStringLiteral("INSERT INTO reports (id, reporter, reported, conversation_id, "
                                  "reason, message_count, blocked, created_at) VALUES (?, ?, ?, "
                                  "?, ?, ?, ?, ?)"),
                   {id, x.auth.account, reported, conv ? QVariant(*conv) : QVariant(), reason,
                    count, blocked ? 1 : 0, c->now()});
        Json j = Json::object();
        j["report_id"] = str(id);
        return Reply::json(202, j);
    });

    core.add("PUT", "/v1/push-token", Guard::Bearer, [c](Ctx& x) {
        const QString platform = reqStr(x.body, "platform");
        const QString token = reqStr(x.body, "token");
        // One platform is accepted at present, and the token may be up to 4096 characters long.
        // Both are checked before the token is hashed.
        if (platform != u"fcm" || token.isEmpty() || token.size() > 4096)
            badRequest();
        // Like every token, kept only as its digest.
        c->db->run(QStringLiteral("INSERT OR REPLACE INTO push_tokens (device_id, platform, "
                                  "token) VALUES (?, ?, ?)"),
                   {x.auth.device, platform, hexSha256(token)});
        return Reply::none(204);
    });

    core.add(
        "DELETE", "/v1/push-token", Guard::Bearer,
        [c](Ctx& x) {
            // A device without a stored token gets the same 204, so the call can be repeated.
            c->db->run(QStringLiteral("DELETE FROM push_tokens WHERE device_id = ?"),
                       {x.auth.device});
            return Reply::none(204);
        },
        false);

    core.add(
        "GET", "/v1/me/device-removals", Guard::Bearer,
        [c](Ctx& x) {
            // Oldest removal first, with rowid deciding between removals of the same millisecond.
            Rows q = c->db->run(QStringLiteral("SELECT device_id, removed_at FROM "
                                               "device_removals WHERE account_id = ? ORDER "
                                               "BY removed_at, rowid"),
                                {x.auth.account});
            Json list = Json::array();
            while (q.next()) {
                Json r = Json::object();
                r["device_id"] = str(q.value(0).toString());
                r["removed_at"] = str(isoUtc(q.value(1).toLongLong()));
                list.push_back(r);
            }
            Json j = Json::object();
            j["removed_devices"] = list;
            return Reply::json(200, j);
        },
        false);
}

} // namespace devsrv
