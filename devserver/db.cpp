/*
 * Opens a SQLite database through Qt's driver, brings its tables to the current schema, and runs
 * its statements on the raw SQLite handle. Db::run finds or prepares a statement, binds the
 * values, takes the first step and returns a Rows, which hands out the rows and gives the
 * statement back when it ends. Prepared statements are kept by SQL text and marked busy while a
 * Rows holds them, so a nested run of the same text gets its own. A Rows has to end before its Db.
 * Failures are thrown as DbError.
 */
#include "db.h"

#include "util.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QStringEncoder>
#include <QUuid>
#include <cstring>
#include <sqlite3.h>
#include <utility>

namespace devsrv {

namespace {

// A new or upgraded database ends at this number. Raising it takes three matching changes: the new
// tables in kSchema, an upgrade step in createSchema, and a step in lowerSchema that takes them
// away again. If only one of the first two is made, new and upgraded databases differ although
// both carry the same version.
constexpr int kSchemaVersion = 11;

// Each device gets a number of its own when it is made, whichever statement makes it: one more
// than any number given before, so none is given twice.
const char* const kDeviceNumbers =
    "CREATE TRIGGER devices_queue_no AFTER INSERT ON devices WHEN NEW.queue_no IS NULL BEGIN "
    "UPDATE devices SET queue_no = (SELECT COALESCE(MAX(queue_no), 0) + 1 FROM devices) WHERE "
    "id = NEW.id; END";

// The calls service's tables (version 7): the conversation each group call id is bound to, and
// the per-account group calls switch.
#define CALLS_TABLES                                                                               \
    "CREATE TABLE call_rooms (call_id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, "           \
    "started_by TEXT NOT NULL, created_at INTEGER NOT NULL)",                                      \
        "CREATE TABLE group_call_switch (account_id TEXT PRIMARY KEY, on_ INTEGER NOT NULL)"

// The business service's tables (version 5): a business is an account whose devices sit on
// seats; a seat holds at most two devices, and every change of a seat leaves an audit row.
#define BUSINESS_TABLES                                                                            \
    "CREATE TABLE businesses (account_id TEXT PRIMARY KEY, name TEXT NOT NULL, off INTEGER NOT "   \
    "NULL DEFAULT 0, created_at INTEGER NOT NULL)",                                                \
        "CREATE TABLE seats (id TEXT PRIMARY KEY, account_id TEXT NOT NULL, label TEXT NOT NULL, " \
        "role TEXT NOT NULL, created_at INTEGER NOT NULL)",                                        \
        "CREATE INDEX seats_account ON seats (account_id, created_at)",                            \
        "CREATE TABLE seat_devices (device_id TEXT PRIMARY KEY, seat_id TEXT NOT NULL)",           \
        "CREATE INDEX seat_devices_seat ON seat_devices (seat_id)",                                \
        "CREATE TABLE seat_links (id TEXT PRIMARY KEY, seat_id TEXT NOT NULL, secret_hash TEXT "   \
        "NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0, device_name "     \
        "TEXT, platform TEXT)",                                                                    \
        "CREATE TABLE audit (account_id TEXT NOT NULL, seat_id TEXT NOT NULL, action TEXT NOT "    \
        "NULL, actor TEXT NOT NULL, actor_seat_id TEXT, old_role TEXT, new_role TEXT, at INTEGER " \
        "NOT NULL)",                                                                               \
        "ALTER TABLE enrollments ADD COLUMN seat_id TEXT",                                         \
        "ALTER TABLE enrollments ADD COLUMN key_sha256 BLOB",                                      \
        "ALTER TABLE links ADD COLUMN seat_id TEXT"

// The Discover service's tables (version 4). Profiles, reels and what people do with them; every
// row names the profile that acted, and account-level data names the account.
#define DISCOVER_TABLES                                                                            \
    "CREATE TABLE d_profiles (id TEXT PRIMARY KEY, account_id TEXT NOT NULL, handle TEXT UNIQUE "  \
    "NOT NULL, display_name TEXT NOT NULL, bio TEXT NOT NULL DEFAULT '', photo_media TEXT, "       \
    "verified INTEGER NOT NULL DEFAULT 0, private INTEGER NOT NULL DEFAULT 0, searchable INTEGER " \
    "NOT NULL DEFAULT 1, comments TEXT NOT NULL DEFAULT 'everyone', allow_download INTEGER NOT "   \
    "NULL DEFAULT 0, call_from INTEGER, call_to INTEGER, call_offset INTEGER, views_on INTEGER "   \
    "NOT NULL DEFAULT 0, notices_off TEXT NOT NULL DEFAULT '[]', seen_up_to INTEGER NOT NULL "     \
    "DEFAULT 0, comment_filter TEXT NOT NULL DEFAULT '[]', created_at INTEGER NOT NULL)",          \
        "CREATE INDEX d_profiles_account ON d_profiles (account_id)",                              \
        "CREATE TABLE d_reels (id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, kind TEXT NOT "      \
        "NULL, "                                                                                   \
        "caption TEXT NOT NULL, category TEXT NOT NULL, duration_ms INTEGER NOT NULL DEFAULT 0, "  \
        "size "                                                                                    \
        "INTEGER NOT NULL DEFAULT 0, sha256 BLOB, photos INTEGER NOT NULL DEFAULT 0, audience "    \
        "TEXT "                                                                                    \
        "NOT NULL, expires_in_h INTEGER NOT NULL DEFAULT 0, comments_off INTEGER NOT NULL "        \
        "DEFAULT 0, "                                                                              \
        "likes_off INTEGER NOT NULL DEFAULT 0, overlays TEXT NOT NULL DEFAULT '[]', publish_at "   \
        "INTEGER, time_zone TEXT, status TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', "         \
        "decided_by "                                                                              \
        "TEXT, rules TEXT NOT NULL DEFAULT '[]', appealable INTEGER NOT NULL DEFAULT 0, appeal "   \
        "TEXT, "                                                                                   \
        "only_me INTEGER NOT NULL DEFAULT 0, pinned_at INTEGER, shares INTEGER NOT NULL DEFAULT "  \
        "0, "                                                                                      \
        "created_at INTEGER NOT NULL, submitted_at INTEGER, published_at INTEGER)",                \
        "CREATE INDEX d_reels_profile ON d_reels (profile_id)",                                    \
        "CREATE INDEX d_reels_screening ON d_reels (status, submitted_at)",                        \
        "CREATE TABLE d_media (id TEXT PRIMARY KEY, reel_id TEXT, profile_id TEXT NOT NULL, role " \
        "TEXT NOT NULL, idx INTEGER NOT NULL DEFAULT 0, content_type TEXT NOT NULL, size INTEGER " \
        "NOT "                                                                                     \
        "NULL, created_at INTEGER NOT NULL)",                                                      \
        "CREATE INDEX d_media_reel ON d_media (reel_id, role, idx)",                               \
        "CREATE TABLE d_likes (profile_id TEXT NOT NULL, reel_id TEXT NOT NULL, at INTEGER NOT "   \
        "NULL, "                                                                                   \
        "PRIMARY KEY (profile_id, reel_id))",                                                      \
        "CREATE TABLE d_saves (profile_id TEXT NOT NULL, reel_id TEXT NOT NULL, at INTEGER NOT "   \
        "NULL, "                                                                                   \
        "PRIMARY KEY (profile_id, reel_id))",                                                      \
        "CREATE TABLE d_reposts (profile_id TEXT NOT NULL, reel_id TEXT NOT NULL, at INTEGER NOT " \
        "NULL, PRIMARY KEY (profile_id, reel_id))",                                                \
        "CREATE TABLE d_acted (profile_id TEXT NOT NULL, reel_id TEXT NOT NULL, kind TEXT NOT "    \
        "NULL, "                                                                                   \
        "PRIMARY KEY (profile_id, reel_id, kind))",                                                \
        "CREATE TABLE d_not_interested (profile_id TEXT NOT NULL, reel_id TEXT NOT NULL, PRIMARY " \
        "KEY "                                                                                     \
        "(profile_id, reel_id))",                                                                  \
        "CREATE TABLE d_follows (follower TEXT NOT NULL, followee TEXT NOT NULL, at INTEGER NOT "  \
        "NULL, "                                                                                   \
        "PRIMARY KEY (follower, followee))",                                                       \
        "CREATE TABLE d_follow_requests (id TEXT PRIMARY KEY, requester TEXT NOT NULL, target "    \
        "TEXT "                                                                                    \
        "NOT NULL, at INTEGER NOT NULL, UNIQUE (requester, target))",                              \
        "CREATE TABLE d_blocks (blocker TEXT NOT NULL, blocked TEXT NOT NULL, PRIMARY KEY "        \
        "(blocker, "                                                                               \
        "blocked))",                                                                               \
        "CREATE TABLE d_comments (id TEXT PRIMARY KEY, reel_id TEXT NOT NULL, profile_id TEXT "    \
        "NOT "                                                                                     \
        "NULL, text TEXT NOT NULL, reply_to TEXT, held INTEGER NOT NULL DEFAULT 0, created_at "    \
        "INTEGER NOT NULL, seq INTEGER NOT NULL)",                                                 \
        "CREATE INDEX d_comments_reel ON d_comments (reel_id, seq)",                               \
        "CREATE TABLE d_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, subject TEXT NOT NULL, "    \
        "subject_id TEXT NOT NULL, profile_id TEXT, reason TEXT NOT NULL, at INTEGER NOT NULL)",   \
        "CREATE TABLE d_notices (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id TEXT NOT NULL, " \
        "kind TEXT NOT NULL, actor_id TEXT, reel_id TEXT, live_id TEXT, gift TEXT, coins INTEGER " \
        "NOT "                                                                                     \
        "NULL DEFAULT 0, at INTEGER NOT NULL)",                                                    \
        "CREATE INDEX d_notices_profile ON d_notices (profile_id, id)",                            \
        "CREATE TABLE d_views (seq INTEGER PRIMARY KEY AUTOINCREMENT, reel_id TEXT NOT NULL, "     \
        "viewer TEXT NOT NULL, source TEXT NOT NULL, day TEXT NOT NULL, report TEXT, at INTEGER "  \
        "NOT "                                                                                     \
        "NULL)",                                                                                   \
        "CREATE INDEX d_views_reel ON d_views (reel_id, seq)",                                     \
        "CREATE TABLE d_captions (reel_id TEXT PRIMARY KEY, state TEXT NOT NULL, vtt TEXT)"

// The Discover service's creator tables (version 6): lives and announced lives, wallets and
// gifts, verification, shelves and ads. Wallets, hidden ads and blocked advertisers are the
// account's; the rest names a profile.
// The creator tools (version 8): each profile's settings and the accounts it asked to moderate
// its comments ("invited" or "active").
#define CREATOR_TOOL_TABLES                                                                        \
    "CREATE TABLE d_creator_settings (profile_id TEXT PRIMARY KEY, hold_comments INTEGER NOT "     \
    "NULL DEFAULT 0)",                                                                             \
        "CREATE TABLE d_moderators (profile_id TEXT NOT NULL, account_id TEXT NOT NULL, status "   \
        "TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (profile_id, account_id))",               \
        "CREATE INDEX d_moderators_account ON d_moderators (account_id)",                          \
        "CREATE INDEX d_views_reel_day ON d_views (reel_id, day)"

// Chat backups (version 9): one copy per account, in a file named by the server's own id.
#define BACKUP_TABLES                                                                              \
    "CREATE TABLE backups (account_id TEXT PRIMARY KEY, file TEXT NOT NULL, size INTEGER NOT "     \
    "NULL, created_at INTEGER NOT NULL)"

// The caption maker (version 11): the transcript for reels submitted next, and the captions
// still to be made, with the lines copied at submit.
#define CAPTION_MAKER_TABLES                                                                       \
    "CREATE TABLE d_caption_transcript (id INTEGER PRIMARY KEY CHECK (id = 1), lines TEXT NOT "    \
    "NULL)",                                                                                       \
        "CREATE TABLE d_caption_jobs (reel_id TEXT PRIMARY KEY, due_at INTEGER NOT NULL, "         \
        "duration_ms INTEGER NOT NULL, lines TEXT NOT NULL)"

// The commas here part the elements of an array initializer, while literals with no comma between
// them join into one statement. A lost comma would glue two statements into text that SQLite
// cannot parse. The macro feeds both kSchema and kFromVersion5, so new and upgraded databases get
// identical tables. An edit here does not reach a database already past version 5; that needs an
// upgrade step of its own.
#define DISCOVER_CREATOR_TABLES                                                                    \
    "CREATE TABLE d_lives (id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, title TEXT NOT NULL, "   \
    "token_sha256 BLOB NOT NULL, hearts INTEGER NOT NULL DEFAULT 0, started_at INTEGER NOT NULL, " \
    "ended_at INTEGER)",                                                                           \
        "CREATE INDEX d_lives_profile ON d_lives (profile_id, ended_at)",                          \
        "CREATE TABLE d_live_apps (profile_id TEXT PRIMARY KEY, note TEXT NOT NULL, state TEXT "   \
        "NOT NULL, banned INTEGER NOT NULL DEFAULT 0, at INTEGER NOT NULL)",                       \
        "CREATE TABLE d_scheduled (id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, title TEXT NOT " \
        "NULL, starts_at INTEGER NOT NULL, created_at INTEGER NOT NULL)",                          \
        "CREATE TABLE d_reminders (scheduled_id TEXT NOT NULL, profile_id TEXT NOT NULL, PRIMARY " \
        "KEY (scheduled_id, profile_id))",                                                         \
        "CREATE TABLE d_wallets (account_id TEXT PRIMARY KEY, coins INTEGER NOT NULL DEFAULT 0, "  \
        "bonus_coins INTEGER NOT NULL DEFAULT 0, earned REAL NOT NULL DEFAULT 0, earned_bonus "    \
        "REAL NOT NULL DEFAULT 0)",                                                                \
        "CREATE TABLE d_gifts (seq INTEGER PRIMARY KEY AUTOINCREMENT, account_id TEXT NOT NULL, "  \
        "from_profile TEXT, gift TEXT NOT NULL, coins INTEGER NOT NULL, earned REAL NOT NULL, "    \
        "from_varnok INTEGER NOT NULL DEFAULT 0, reel_id TEXT, live_id TEXT, at INTEGER NOT "      \
        "NULL)",                                                                                   \
        "CREATE INDEX d_gifts_account ON d_gifts (account_id, seq)",                               \
        "CREATE TABLE d_verification (profile_id TEXT PRIMARY KEY, status TEXT NOT NULL, kind "    \
        "TEXT, org_number TEXT, reason TEXT NOT NULL DEFAULT '', capability TEXT UNIQUE, at "      \
        "INTEGER NOT NULL)",                                                                       \
        "CREATE TABLE d_shelves (id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, title TEXT NOT "   \
        "NULL, visibility TEXT NOT NULL, position INTEGER NOT NULL)",                              \
        "CREATE INDEX d_shelves_profile ON d_shelves (profile_id, position)",                      \
        "CREATE TABLE d_shelf_reels (shelf_id TEXT NOT NULL, reel_id TEXT NOT NULL, position "     \
        "INTEGER NOT NULL, PRIMARY KEY (shelf_id, reel_id))",                                      \
        "CREATE TABLE d_ads (id TEXT PRIMARY KEY, reel_id TEXT NOT NULL, advertiser_id TEXT NOT "  \
        "NULL, advertiser_name TEXT NOT NULL, button TEXT NOT NULL, url TEXT, handle TEXT, "       \
        "account_id TEXT, media TEXT NOT NULL, countries TEXT NOT NULL DEFAULT '[]', langs TEXT "  \
        "NOT NULL DEFAULT '[]', impressions INTEGER NOT NULL DEFAULT 0, taps INTEGER NOT NULL "    \
        "DEFAULT 0, hides INTEGER NOT NULL DEFAULT 0, reports INTEGER NOT NULL DEFAULT 0, "        \
        "created_at INTEGER NOT NULL)",                                                            \
        "CREATE TABLE d_ad_hidden (account_id TEXT NOT NULL, ad_id TEXT NOT NULL, PRIMARY KEY "    \
        "(account_id, ad_id))",                                                                    \
        "CREATE TABLE d_advertiser_blocks (account_id TEXT NOT NULL, advertiser_id TEXT NOT "      \
        "NULL, "                                                                                   \
        "at INTEGER NOT NULL, PRIMARY KEY (account_id, advertiser_id))",                           \
        "CREATE TABLE d_ad_tokens (token TEXT PRIMARY KEY, ad_id TEXT NOT NULL, account_id TEXT "  \
        "NOT NULL)"

// Run from top to bottom on an empty database. The order matters in places: the trigger needs the
// devices table, the first queue_cursor row needs its table, and BUSINESS_TABLES alters
// enrollments and links, so both must be made before it. The columns those ALTER statements add
// are left out of the two CREATE statements; naming them there as well would make the ALTER fail
// on a duplicate column.
const char* const kSchema[] = {
    "CREATE TABLE accounts (id TEXT PRIMARY KEY, phone TEXT UNIQUE, email TEXT, beta_email TEXT "
    "UNIQUE, country TEXT NOT NULL, birth_month TEXT NOT NULL, age_band TEXT NOT NULL, username "
    "TEXT, username_lc TEXT UNIQUE, findable INTEGER NOT NULL DEFAULT 1, reach_messages TEXT NOT "
    "NULL DEFAULT 'everyone', reach_calls TEXT NOT NULL DEFAULT 'everyone', reach_groups TEXT NOT "
    "NULL DEFAULT 'everyone', totp_secret TEXT, totp_pending TEXT, totp_last_step INTEGER "
    "NOT NULL DEFAULT 0, delete_after INTEGER, created_at INTEGER NOT NULL)",
    "CREATE TABLE devices (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), "
    "kind TEXT NOT NULL, name TEXT NOT NULL, platform TEXT, public_key BLOB, created_at INTEGER "
    "NOT NULL, last_seen_at INTEGER, revoked INTEGER NOT NULL DEFAULT 0, signature_key BLOB, "
    "queue_no INTEGER)",
    kDeviceNumbers,
    "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT NOT NULL "
    "REFERENCES devices(id), account_id TEXT NOT NULL, access_hash TEXT UNIQUE NOT NULL, "
    "access_expires INTEGER NOT NULL, refresh_hash TEXT UNIQUE NOT NULL, revoked INTEGER NOT NULL "
    "DEFAULT 0)",
    "CREATE TABLE verifications (id TEXT PRIMARY KEY, subject TEXT NOT NULL, sent_to TEXT NOT "
    "NULL, channel TEXT NOT NULL, code TEXT NOT NULL, created_at INTEGER NOT NULL, expires_at "
    "INTEGER NOT NULL, wrong INTEGER NOT NULL DEFAULT 0, dead INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE proofs (hash TEXT PRIMARY KEY, subject TEXT NOT NULL, channel TEXT NOT NULL, "
    "expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE enrollments (hash TEXT PRIMARY KEY, account_id TEXT NOT NULL, kind TEXT NOT "
    "NULL, link_id TEXT, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE challenges (id TEXT PRIMARY KEY, device_id TEXT NOT NULL, challenge BLOB NOT "
    "NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE links (id TEXT PRIMARY KEY, poll_hash TEXT NOT NULL, device_name TEXT NOT NULL, "
    "platform TEXT NOT NULL, key_sha256 BLOB NOT NULL, created_at INTEGER NOT NULL, expires_at "
    "INTEGER NOT NULL, account_id TEXT, consumed INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE recoveries (id TEXT PRIMARY KEY, account_id TEXT NOT NULL, token_hash TEXT NOT "
    "NULL, phone TEXT NOT NULL, created_at INTEGER NOT NULL, ready_at INTEGER NOT NULL, state "
    "TEXT NOT NULL DEFAULT 'pending')",
    "CREATE TABLE device_removals (device_id TEXT NOT NULL, account_id TEXT NOT NULL, removed_at "
    "INTEGER NOT NULL)",
    "CREATE TABLE discovered (proof TEXT PRIMARY KEY, account_id TEXT NOT NULL, asked_by TEXT NOT "
    "NULL)",
    "CREATE TABLE key_packages (id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT NOT NULL, "
    "data BLOB NOT NULL, last_resort INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE conversations (id TEXT PRIMARY KEY, kind TEXT NOT NULL, direct_key TEXT UNIQUE, "
    "current_epoch INTEGER NOT NULL DEFAULT 0, next_seq INTEGER NOT NULL DEFAULT 1, request_to "
    "TEXT, created_by TEXT, settings TEXT NOT NULL, has_openness INTEGER NOT NULL DEFAULT 0, "
    "visibility TEXT NOT NULL DEFAULT 'private', name TEXT, about TEXT, join_approval INTEGER NOT "
    "NULL DEFAULT 0, created_at INTEGER NOT NULL)",
    "CREATE TABLE members (conversation_id TEXT NOT NULL REFERENCES conversations(id), account_id "
    "TEXT NOT NULL, role TEXT NOT NULL, declined INTEGER NOT NULL DEFAULT 0, joined_at INTEGER NOT "
    "NULL, PRIMARY KEY (conversation_id, account_id))",
    "CREATE TABLE messages (id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, seq INTEGER NOT "
    "NULL, epoch INTEGER NOT NULL, kind TEXT NOT NULL, sender_account_id TEXT NOT NULL, "
    "sender_device_id TEXT NOT NULL, client_message_id TEXT NOT NULL, ciphertext BLOB NOT NULL, "
    "wake TEXT, created_at INTEGER NOT NULL, UNIQUE (sender_device_id, client_message_id))",
    // One b-tree keyed the way every reader walks it: a device's entries in cursor order, the
    // device by its number rather than its text id, which made every key comparison a text one.
    "CREATE TABLE queue (device_no INTEGER NOT NULL, cursor INTEGER NOT NULL, message_id TEXT "
    "NOT NULL, PRIMARY KEY (device_no, cursor)) WITHOUT ROWID",
    // The last cursor handed out, so that none is used twice even after its entry was acked.
    "CREATE TABLE queue_cursor (last INTEGER NOT NULL)",
    "INSERT INTO queue_cursor (last) VALUES (0)",
    "CREATE INDEX devices_account ON devices (account_id)",
    "CREATE TABLE contacts (account_id TEXT NOT NULL, contact_id TEXT NOT NULL, PRIMARY KEY "
    "(account_id, contact_id))",
    "CREATE TABLE blocks (account_id TEXT NOT NULL, blocked_id TEXT NOT NULL, PRIMARY KEY "
    "(account_id, blocked_id))",
    "CREATE TABLE reports (id TEXT PRIMARY KEY, reporter TEXT NOT NULL, reported TEXT NOT NULL, "
    "conversation_id TEXT, reason TEXT NOT NULL, message_count INTEGER NOT NULL, blocked INTEGER "
    "NOT NULL, created_at INTEGER NOT NULL)",
    "CREATE TABLE push_tokens (device_id TEXT PRIMARY KEY, platform TEXT NOT NULL, token TEXT NOT "
    "NULL)",
    "CREATE TABLE invites (token TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, expires_at "
    "INTEGER, uses INTEGER NOT NULL DEFAULT 0, revoked INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE join_requests (conversation_id TEXT NOT NULL, account_id TEXT NOT NULL, "
    "PRIMARY KEY (conversation_id, account_id))",
    "CREATE TABLE media (id TEXT PRIMARY KEY, owner TEXT NOT NULL, size INTEGER NOT NULL, sha256 "
    "BLOB NOT NULL, upload_hash TEXT UNIQUE NOT NULL, received INTEGER NOT NULL DEFAULT 0, "
    "complete INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)",
    "CREATE TABLE downloads (hash TEXT PRIMARY KEY, media_id TEXT NOT NULL, expires_at INTEGER NOT "
    "NULL)",
    "CREATE TABLE passkeys (credential_id TEXT PRIMARY KEY, account_id TEXT NOT NULL, public_key "
    "BLOB NOT NULL, sign_count INTEGER NOT NULL, suspended INTEGER NOT NULL DEFAULT 0, created_at "
    "INTEGER NOT NULL)",
    "CREATE TABLE ceremonies (id TEXT PRIMARY KEY, kind TEXT NOT NULL, account_id TEXT, challenge "
    "BLOB NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
    DISCOVER_TABLES,
    BUSINESS_TABLES,
    DISCOVER_CREATOR_TABLES,
    CALLS_TABLES,
    CREATOR_TOOL_TABLES,
    BACKUP_TABLES,
    CAPTION_MAKER_TABLES,
};

// What a version 1 database lacks: the indexes of the ack and of the recipients of a send.
const char* const kFromVersion1[] = {
    "CREATE INDEX devices_account ON devices (account_id)",
};

// Version 3 keys the queue by device number and cursor, without a row id and its second
// b-tree; the entries and their cursors carry over, and so does the highest cursor ever used.
const char* const kFromVersion2[] = {
    "ALTER TABLE devices ADD COLUMN queue_no INTEGER",
    "UPDATE devices SET queue_no = rowid",
    kDeviceNumbers,
    "CREATE TABLE queue_v3 (device_no INTEGER NOT NULL, cursor INTEGER NOT NULL, message_id "
    "TEXT NOT NULL, PRIMARY KEY (device_no, cursor)) WITHOUT ROWID",
    "INSERT INTO queue_v3 (device_no, cursor, message_id) SELECT d.queue_no, q.cursor, "
    "q.message_id FROM queue q JOIN devices d ON d.id = q.device_id",
    "CREATE TABLE queue_cursor (last INTEGER NOT NULL)",
    "INSERT INTO queue_cursor (last) SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE "
    "name = 'queue'), 0), COALESCE((SELECT MAX(cursor) FROM queue), 0))",
    "DROP INDEX queue_device",
    "DROP TABLE queue",
    "ALTER TABLE queue_v3 RENAME TO queue",
};

// Version 4 adds the Discover service; chats and media stay as they are.
const char* const kFromVersion3[] = {
    DISCOVER_TABLES,
};

// Version 5 adds the business service; existing rows stay as they are.
const char* const kFromVersion4[] = {
    BUSINESS_TABLES,
};

// Version 6 adds the Discover creator tables; everything before stays as it is.
const char* const kFromVersion5[] = {
    DISCOVER_CREATOR_TABLES,
};

// Version 7 adds the calls service; everything before stays as it is.
const char* const kFromVersion6[] = {
    CALLS_TABLES,
};

// Version 8 adds the creator tools' settings and moderators, and reads views by reel and day.
const char* const kFromVersion7[] = {
    CREATOR_TOOL_TABLES,
};

// Version 10 keeps one chat backup per account; the file name is the server's own id.
const char* const kFromVersion9[] = {
    BACKUP_TABLES,
};

// Version 11 adds the two caption maker tables, both empty; no existing row is touched.
const char* const kFromVersion10[] = {
    CAPTION_MAKER_TABLES,
};

// Reads the connection's latest error text, so call it before an unrelated SQLite call on db can
// replace that text.
[[noreturn]] void fail(const char* what, sqlite3* db) {
    throw DbError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Null as Qt Sql binds it: an empty variant, or a null string, byte array or date. Read in
// place: a copy per value showed in every statement's cost.
bool isNullValue(const QVariant& v) {
    // In Qt 6 QVariant::isNull does not look inside a string or byte array, so a variant holding a
    // null QString answers false here and needs the switch below. The difference reaches the
    // database: QString() is stored as NULL, while an empty but non-null string is stored as empty
    // text.
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(v.constData())->isNull();
    default:
        return false;
    }
}

// A statement text that is a literal: its characters never move or change, so its address names
// it.
bool isLiteral(const QString& sql) {
    // A QString over a literal has no heap block of its own, and a null block pointer shows that.
    // Nothing is written through the cast. QString::fromRawData also yields a string without a
    // block, so SQL built that way must stay in place and unchanged for as long as the Db lives.
    return !const_cast<QString&>(sql).data_ptr().d_ptr();
}

} // namespace

Rows::Kept::~Kept() {
    sqlite3_finalize(stmt);
}

// With a Kept the statement is borrowed: it is marked busy here and stays so until finish. With a
// null Kept this Rows owns the statement and finish finalizes it.
Rows::Rows(sqlite3_stmt* stmt, Kept* kept)
    : stmt_(stmt)
    , kept_(kept) {
    if (kept_)
        kept_->busy = true;
}

// The statement and its busy mark pass to the new object. The old one is left with a null stmt_,
// so its finish returns early and cannot reset or finalize a statement being read elsewhere.
Rows::Rows(Rows&& other) noexcept
    : db_(other.db_)
    , stmt_(std::exchange(other.stmt_, nullptr))
    , kept_(std::exchange(other.kept_, nullptr))
    , pending_(std::exchange(other.pending_, false))
    , row_(std::exchange(other.row_, false))
    , changes_(other.changes_)
    , insertId_(other.insertId_) {}

Rows::~Rows() {
    finish();
}

// Takes the first step at once, so an INSERT or UPDATE has done its work when run returns, even if
// nobody calls next. A first row found here is only noted in pending_. With two rows, start steps
// to row 1, the first next hands it out without stepping, the second steps to row 2, and the third
// finds the end.
void Rows::start(sqlite3* db) {
    db_ = db;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        pending_ = true;
    } else if (rc != SQLITE_DONE) {
        // Copied before finish, since resetting or finalizing the statement may change or free the
        // text that sqlite3_errmsg points to.
        const std::string why = sqlite3_errmsg(db);
        finish();
        throw DbError("statement failed: " + why);
    }
    // Both figures belong to the connection, so they are saved before another statement can change
    // them. After a SELECT they still tell of an earlier write.
    changes_ = sqlite3_changes(db);
    insertId_ = sqlite3_last_insert_rowid(db);
    if (rc == SQLITE_DONE)
        sqlite3_reset(stmt_); // done: no read stays open
}

bool Rows::next() {
    if (!stmt_)
        return false;
    if (pending_) {
        pending_ = false;
        row_ = true;
        return true;
    }
    // No current row means that the rows have run out or that there were none. The test also
    // guards the statement: sqlite3_step on a statement that was reset runs it again from the
    // beginning, which for a write would repeat the write.
    if (!row_)
        return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    // The state is cleared and the statement reset before a possible throw, so a caller that
    // catches the error and calls next again gets false.
    row_ = false;
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE)
        fail("statement failed", db_);
    return false;
}

// Columns count from 0. Without a current row, or with a column out of range, the result is an
// invalid QVariant; a NULL in the database gives a valid one that holds a null string. Strings and
// bytes are copied, so a value stays good after the next step.
QVariant Rows::value(int i) const {
    if (!row_ || i < 0 || i >= sqlite3_column_count(stmt_))
        return {};
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, i));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB: {
        // The data is asked for first and its length second, because the first call may convert
        // the value and change the length. For a blob of zero bytes the pointer is null, which
        // makes a null QByteArray.
        const void* data = sqlite3_column_blob(stmt_, i);
        return QVariant(QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, i)));
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt_, i)));
    }
    }
}

// SQLite reports 0 until the connection has inserted a row, and that becomes an invalid QVariant.
// Otherwise this is the connection's latest row id, so it means something only after an INSERT
// into a table with row ids; queue, made WITHOUT ROWID, never sets it.
QVariant Rows::lastInsertId() const {
    return insertId_ ? QVariant(insertId_) : QVariant();
}

// Gives the statement back; calling it again does nothing. The reset comes before busy is cleared,
// because a statement in mid-read cannot take new bindings and the next run may pick this one up.
// Without the reset the read would also stay open, which can block a DROP TABLE.
void Rows::finish() {
    pending_ = false;
    row_ = false;
    if (!stmt_)
        return;
    sqlite3_reset(stmt_);
    if (kept_) {
        kept_->busy = false;
        kept_ = nullptr;
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

// Qt keeps connections by name in a table shared by the whole process, so each Db takes a random
// name; two Db objects on the same path then do not replace each other's connection.
Db::Db(const QString& path)
    : name_(QUuid::createUuid().toString()) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    const bool memory = path == QLatin1String(":memory:");
    if (memory) {
        // SQLite keeps every page of a ":memory:" database dirty in its page cache, and each
        // commit walks all of them: a send grew slower as the queue grew. Its memdb file system
        // holds the database as a file in memory instead, so a commit writes only its own pages.
        // A name without a leading "/" is private to this connection.
        db_.setDatabaseName(QStringLiteral("file:varnok-%1?vfs=memdb")
                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    } else {
        db_.setDatabaseName(path);
    }
    if (!db_.open())
        throw DbError("cannot open database: " + db_.lastError().text().toStdString());
    // The driver hands out its sqlite3 pointer inside a QVariant. The type name is compared before
    // the cast, since the contents of another type would be misread as a pointer. handle_ is
    // borrowed: closing db_ closes the connection, so nothing here calls sqlite3_close.
    const QVariant h = db_.driver()->handle();
    if (!h.isValid() || std::strcmp(h.typeName(), "sqlite3*") != 0 ||
        !(handle_ = *static_cast<sqlite3* const*>(h.constData())))
        throw DbError("the database driver gives no SQLite handle");
    if (memory) {
        // The in-memory file stops at 1 GiB unless told otherwise; ":memory:" had no such limit.
        sqlite3_int64 limit = sqlite3_int64(1) << 40;
        // The limit is 2 to the power 40 bytes, 1 TiB; the 1 is widened to 64 bits before the
        // shift because a 32-bit int has no bit 40. SQLite also writes the resulting limit back
        // through the pointer, so it needs a variable.
        if (sqlite3_file_control(handle_, "main", SQLITE_FCNTL_SIZE_LIMIT, &limit) != SQLITE_OK)
            throw DbError("cannot lift the in-memory database's size limit");
    }
    createSchema(!memory);
}

// The hooks go first because they carry this object's address. literals_ holds plain pointers to
// statements that kept_ owns, so it is emptied before kept_. Assigning an empty QSqlDatabase drops
// the reference held here, as removeDatabase expects no copy of the connection to be alive.
Db::~Db() {
    sqlite3_update_hook(handle_, nullptr, nullptr);
    sqlite3_rollback_hook(handle_, nullptr, nullptr);
    literals_.clear();
    kept_.clear(); // statements go before their connection
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void Db::createSchema(bool file) {
    if (file) {
        run(QStringLiteral("PRAGMA journal_mode=WAL")).finish();
        // A test server: after a crash of the process nothing is lost; after a power loss the
        // last commits may be, but the file stays whole. FULL would sync every send.
        run(QStringLiteral("PRAGMA synchronous=NORMAL")).finish();
    }
    run(QStringLiteral("PRAGMA foreign_keys=ON")).finish();
    const int version = scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version == kSchemaVersion)
        return;
    // A higher number comes from a newer schema whose tables this code does not know, so it is
    // refused before any table is changed.
    if (version < 0 || version > kSchemaVersion)
        throw DbError("database has an unknown schema version");
    // Tables and version number change in one transaction. If a statement throws, tx rolls all of
    // it back, the old number included, and the next open starts again from the same state. New
    // tables left under an old number would make the next upgrade fail on CREATE TABLE.
    Tx tx(*this);
    // finish ends each statement before the next, since SQLite refuses to drop a table that an
    // open statement reads.
    const auto runAll = [this](const auto& statements) {
        for (const char* sql : statements)
            run(QString::fromLatin1(sql)).finish();
    };
    if (version == 0) {
        runAll(kSchema);
    } else {
        // The steps run in order, each building on the one before. A database at version 8 fails
        // the seven tests up to version < 8, then has its push tokens hashed, gains the backups
        // table and last the caption maker tables, and leaves with version 11.
        if (version < 2)
            runAll(kFromVersion1);
        if (version < 3)
            runAll(kFromVersion2);
        if (version < 4)
            runAll(kFromVersion3);
        if (version < 5)
            runAll(kFromVersion4);
        if (version < 6)
            runAll(kFromVersion5);
        if (version < 7)
            runAll(kFromVersion6);
        if (version < 8)
            runAll(kFromVersion7);
        // Version 9 changes rows and no tables. The version test keeps a later open from hashing
        // the hashes.
        if (version < 9)
            hashPushTokens();
        if (version < 10)
            runAll(kFromVersion9);
        if (version < 11)
            runAll(kFromVersion10);
    }
    // PRAGMA takes no bound values; the number is our own constant, never request data.
    run(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion)).finish();
    tx.commit();
}

// Replaces each stored token by its hexSha256 value. The rows are read into a list first, and the
// inner block ends the read before the first UPDATE, so the table is not changed while it is being
// walked. The caller's transaction makes it all or nothing; a stop halfway would otherwise leave
// hashed and plain tokens mixed.
void Db::hashPushTokens() {
    QList<std::pair<QString, QString>> rows;
    {
        Rows q = run(QStringLiteral("SELECT device_id, token FROM push_tokens"));
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
    }
    for (const auto& [device, token] : rows)
        run(QStringLiteral("UPDATE push_tokens SET token = ? WHERE device_id = ?"),
            {hexSha256(token), device})
            .finish();
}

// SQLite calls the hooks through plain function pointers, so the lambdas capture nothing and get
// this object as self; the Db must stay at its address while they are set. A second call replaces
// both functions. They run in the middle of a statement and must not use this connection. onRow
// hears of a row before its transaction is committed, and onRollback tells that such changes were
// undone.
void Db::setChangeHooks(std::function<void(const char*)> onRow, std::function<void()> onRollback) {
    onRow_ = std::move(onRow);
    onRollback_ = std::move(onRollback);
    sqlite3_update_hook(
        handle_,
        [](void* self, int, const char*, const char* table, sqlite3_int64) {
            // SQLite does not report changes in WITHOUT ROWID tables, so writes to queue never
            // arrive here. An empty function is allowed and means no call.
            if (auto& f = static_cast<Db*>(self)->onRow_)
                f(table);
        },
        this);
    sqlite3_rollback_hook(
        handle_,
        [](void* self) {
            // Also reached when SQLite itself rolls back after an error, not only on the ROLLBACK
            // of a Tx.
            if (auto& f = static_cast<Db*>(self)->onRollback_)
                f();
        },
        this);
}

// Compiles one statement and hands the caller ownership. keep is only a hint to SQLite that the
// statement will live long. SQLite recompiles statements prepared this way when the schema
// changes, so kept ones stay usable after an upgrade step.
sqlite3_stmt* Db::prepare(const QString& sql, bool keep) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    ++prepares_;
    if (sqlite3_prepare_v3(handle_, text.constData(), static_cast<int>(text.size()),
                           keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail) != SQLITE_OK)
        fail("prepare failed", handle_);
    // Text that is empty or only a comment compiles without error, but to no statement.
    if (!stmt)
        throw DbError("prepare failed: no statement");
    // SQLite compiles the first statement and leaves tail at the rest. "SELECT 1; " passes, as
    // only a space remains; "SELECT 1; SELECT 2" is refused, because the second statement would
    // silently never run. The semicolons inside kDeviceNumbers belong to the trigger body and are
    // consumed with it. The statement is finalized before the throw, as no Rows owns it yet.
    for (; tail && *tail; ++tail) {
        if (!QChar::isSpace(static_cast<uchar>(*tail))) {
            sqlite3_finalize(stmt);
            throw DbError("prepare failed: more than one statement");
        }
    }
    return stmt;
}

// Fills the parameters from values in order, values[0] going to parameter 1. The counts have to
// match, because a reset leaves old bindings in place: a list too short would run with what the
// last caller bound.
void Db::bind(sqlite3_stmt* stmt, const QVariantList& values) {
    if (values.size() != sqlite3_bind_parameter_count(stmt))
        throw DbError("statement failed: parameter count mismatch");
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        const QVariant& v = values[i];
        const int at = i + 1;
        int rc = SQLITE_OK;
        // Tested before the type, or a null string would go in as empty text and a null byte array
        // as a blob of no bytes.
        if (isNullValue(v)) {
            rc = sqlite3_bind_null(stmt, at);
        } else {
            switch (v.typeId()) {
            case QMetaType::QString: {
                // Through one buffer kept for the purpose; SQLite copies the bytes.
                const QString& str = *static_cast<const QString*>(v.constData());
                // requiredSpace gives an upper bound, and n is the length really written: "é" is
                // one UTF-16 unit and makes 2 bytes. SQLITE_TRANSIENT is needed because the next
                // text value overwrites this buffer before the statement has run.
                QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
                utf8_.resize(toUtf8.requiredSpace(str.size()));
                const qsizetype n = toUtf8.appendToBuffer(utf8_.data(), str) - utf8_.data();
                rc =
                    sqlite3_bind_text64(stmt, at, utf8_.constData(), static_cast<sqlite3_uint64>(n),
                                        SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray& b = *static_cast<const QByteArray*>(v.constData());
                // An empty array that is not null still has a valid pointer, so it is stored as a
                // blob of length 0 and not as NULL.
                rc = sqlite3_bind_blob64(stmt, at, b.constData(),
                                         static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                // Booleans become 0 or 1. SQLite's integers are signed 64-bit, so an unsigned
                // value above 9223372036854775807 is stored as a negative number.
                rc = sqlite3_bind_int64(stmt, at, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, at, v.toDouble());
                break;
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, at, t.constData(),
                                         static_cast<sqlite3_uint64>(t.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            fail("statement failed", handle_);
    }
}

// Looks for a statement by the literal's address, then by its text, and prepares one if both fail.
// It has already been started when this returns, and the kept one is free for reuse once the
// returned Rows has finished. run never removes an entry, so values belong in the parameters: SQL
// with values written into it would add a kept statement for each different value.
Rows Db::run(const QString& sql, const QVariantList& values) {
    if (beforeUse_)
        beforeUse_();
    // A literal is found by its address, without hashing and comparing its text.
    const bool literal = isLiteral(sql);
    const std::pair<const void*, qsizetype> at(sql.constData(), sql.size());
    Rows::Kept* kept = literal ? literals_.value(at) : nullptr;
    if (!kept) {
        // The same text at two places in the source may have two addresses but has one entry here,
        // so both share one statement. The Kept sits behind a shared_ptr, so the plain pointer put
        // in literals_ stays good when kept_ grows and moves its entries.
        auto it = kept_.find(sql);
        if (it == kept_.end())
            it = kept_.insert(sql, std::make_shared<Rows::Kept>(prepare(sql, true)));
        kept = it->get();
        if (literal)
            literals_.insert(at, kept);
    }
    // The kept one may be being read further up the stack: this run then gets its own.
    Rows rows = kept->busy ? Rows(prepare(sql, false), nullptr) : Rows(kept->stmt, kept);
    // Every parameter is bound below, so none keeps a value of the last run.
    try {
        // A bind that throws leaves the statement unstarted yet already marked busy, and finish
        // clears the mark. start does the same for its own errors, so it can stand outside the
        // try.
        bind(rows.stmt_, values);
    } catch (...) {
        rows.finish();
        throw;
    }
    rows.start(handle_);
    return rows;
}

Rows Db::run(const QString& sql, std::initializer_list<QVariant> values) {
    return run(sql, QVariantList(values));
}

// Reads the first column of the first row; further rows are dropped when q ends. No row gives an
// invalid QVariant and a NULL gives a valid one, so isValid tells them apart, while toInt makes 0
// of both.
QVariant Db::scalar(const QString& sql, const QVariantList& values) {
    Rows q = run(sql, values);
    return q.next() ? q.value(0) : QVariant();
}

QVariant Db::scalar(const QString& sql, std::initializer_list<QVariant> values) {
    return scalar(sql, QVariantList(values));
}

// Asks whether there is a row at all, whatever it holds. SELECT COUNT(*) gives a row even when it
// counts 0 and would be true here.
bool Db::exists(const QString& sql, std::initializer_list<QVariant> values) {
    Rows q = run(sql, values);
    return q.next();
}

// A plain BEGIN takes no lock yet; the first read or write does. SQLite has no nested BEGIN, so a
// Tx made inside another throws here. Its destructor then never runs, and the outer transaction is
// left as it was.
Db::Tx::Tx(Db& db)
    : db_(db) {
    db_.run(QStringLiteral("BEGIN")).finish();
}

// Ends a transaction that was not committed, so an exception on the way undoes the work. Throwing
// from here during another exception would end the program, so a DbError from ROLLBACK is held
// back.
Db::Tx::~Tx() {
    if (done_)
        return;
    try {
        db_.run(QStringLiteral("ROLLBACK")).finish();
    } catch (const DbError&) {
        // Nothing was begun that a rollback could end; the error that brought us here counts.
    }
}

void Db::Tx::commit() {
    db_.run(QStringLiteral("COMMIT")).finish();
    // Set only after COMMIT has succeeded. If that throws, for instance because another connection
    // holds a lock, the destructor still rolls back.
    done_ = true;
}

int schemaVersion() {
    return kSchemaVersion;
}

// Undoes the upgrade steps from the newest down to the layout of version 3, dropping tables with
// their rows. db has to be at kSchemaVersion, because DROP without IF EXISTS throws for a table
// that is not there. With version 7 the caption maker tables, backups and the creator tools go,
// and the calls tables stay. Version 9 changed no table and has no step. No transaction is opened
// here; the caller needs one if a failure is to undo everything.
void lowerSchema(Db& db, int version) {
    if (version < 11) {
        for (const char* table : {"d_caption_transcript", "d_caption_jobs"})
            db.run(QStringLiteral("DROP TABLE ") + QString::fromLatin1(table)).finish();
    }
    if (version < 10)
        db.run(QStringLiteral("DROP TABLE backups")).finish();
    // The index sits on d_views, a table of version 4. It goes before the block for version 4
    // drops that table, because a table takes its indexes with it and DROP INDEX would then find
    // nothing.
    if (version < 8) {
        for (const char* sql : {"DROP TABLE d_creator_settings", "DROP TABLE d_moderators",
                                "DROP INDEX d_views_reel_day"})
            db.run(QString::fromLatin1(sql)).finish();
    }
    if (version < 7) {
        for (const char* table : {"call_rooms", "group_call_switch"})
            db.run(QStringLiteral("DROP TABLE ") + QString::fromLatin1(table)).finish();
    }
    if (version < 6) {
        for (const char* table :
             {"d_lives", "d_live_apps", "d_scheduled", "d_reminders", "d_wallets", "d_gifts",
              "d_verification", "d_shelves", "d_shelf_reels", "d_ads", "d_ad_hidden",
              "d_advertiser_blocks", "d_ad_tokens"})
            db.run(QStringLiteral("DROP TABLE ") + QString::fromLatin1(table)).finish();
    }
    // The indexes on seats and seat_devices go with their tables. enrollments and links are older
    // than version 5, so only the columns added to them are removed and their rows stay.
    if (version < 5) {
        for (const char* sql : {"DROP TABLE businesses", "DROP TABLE seats",
                                "DROP TABLE seat_devices", "DROP TABLE seat_links",
                                "DROP TABLE audit", "ALTER TABLE enrollments DROP COLUMN seat_id",
                                "ALTER TABLE enrollments DROP COLUMN key_sha256",
                                "ALTER TABLE links DROP COLUMN seat_id"})
            db.run(QString::fromLatin1(sql)).finish();
    }
    // The blocks above have dropped the later d_ tables, and the pattern finds the rest. In LIKE a
    // bare underscore matches any character, so without the escape 'd_%' would also take devices,
    // downloads and discovered. The names are collected first because SQLite refuses to drop a
    // table while a statement is still reading.
    if (version < 4) {
        QStringList tables;
        {
            Rows q = db.run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                           "AND name LIKE 'd\\_%' ESCAPE '\\'"));
            while (q.next())
                tables << q.value(0).toString();
        }
        for (const QString& table : tables)
            db.run(QStringLiteral("DROP TABLE ") + table).finish();
    }
    // Written last, so that a Db opening this database again starts its upgrade at the right step.
    db.run(QStringLiteral("PRAGMA user_version=%1").arg(version)).finish();
}

} // namespace devsrv
