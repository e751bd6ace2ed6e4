#include "db.h"

#include <QSqlError>
#include <QUuid>
#include <utility>

namespace devsrv {

namespace {

constexpr int kSchemaVersion = 1;

const char* const kSchema[] = {
    "CREATE TABLE accounts (id TEXT PRIMARY KEY, phone TEXT UNIQUE, email TEXT, beta_email TEXT "
    "UNIQUE, country TEXT NOT NULL, birth_month TEXT NOT NULL, age_band TEXT NOT NULL, username "
    "TEXT, username_lc TEXT UNIQUE, findable INTEGER NOT NULL DEFAULT 1, reach_messages TEXT NOT "
    "NULL DEFAULT 'everyone', reach_calls TEXT NOT NULL DEFAULT 'everyone', reach_groups TEXT NOT "
    "NULL DEFAULT 'everyone', totp_secret TEXT, totp_pending TEXT, totp_last_step INTEGER "
    "NOT NULL DEFAULT 0, delete_after INTEGER, created_at INTEGER NOT NULL)",
    "CREATE TABLE devices (id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), "
    "kind TEXT NOT NULL, name TEXT NOT NULL, platform TEXT, public_key BLOB, created_at INTEGER "
    "NOT NULL, last_seen_at INTEGER, revoked INTEGER NOT NULL DEFAULT 0, signature_key BLOB)",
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
    "CREATE TABLE queue (cursor INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT NOT NULL, "
    "message_id TEXT NOT NULL)",
    "CREATE INDEX queue_device ON queue (device_id, cursor)",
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
};

} // namespace

Rows::Rows(Kept* kept)
    : kept_(kept) {
    kept_->busy = true;
}

Rows::Rows(QSqlQuery own)
    : own_(std::move(own)) {}

Rows::Rows(Rows&& other) noexcept
    : kept_(std::exchange(other.kept_, nullptr))
    , own_(std::move(other.own_)) {
    other.own_.reset();
}

Rows::~Rows() {
    finish();
}

QSqlQuery& Rows::query() const {
    return kept_ ? kept_->query : *own_;
}

void Rows::finish() {
    if (kept_) {
        kept_->query.finish();
        kept_->busy = false;
        kept_ = nullptr;
    } else if (own_) {
        own_->finish();
    }
}

Db::Db(const QString& path)
    : name_(QUuid::createUuid().toString()) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    if (!db_.open())
        throw DbError("cannot open database: " + db_.lastError().text().toStdString());
    createSchema(path != QLatin1String(":memory:"));
}

Db::~Db() {
    kept_.clear(); // statements go before their connection
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void Db::createSchema(bool file) {
    if (file)
        run(QStringLiteral("PRAGMA journal_mode=WAL")).finish();
    run(QStringLiteral("PRAGMA foreign_keys=ON")).finish();
    const int version = scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version == kSchemaVersion)
        return;
    if (version != 0)
        throw DbError("database has an unknown schema version");
    Tx tx(*this);
    for (const char* sql : kSchema)
        run(QString::fromLatin1(sql)).finish();
    // PRAGMA takes no bound values; the number is our own constant, never request data.
    run(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion)).finish();
    tx.commit();
}

void Db::execute(QSqlQuery& q, const QVariantList& values) {
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(static_cast<int>(i), values[i]);
    if (!q.exec())
        throw DbError("statement failed: " + q.lastError().text().toStdString());
}

Rows Db::run(const QString& sql, const QVariantList& values) {
    auto it = kept_.find(sql);
    if (it == kept_.end() || (*it)->busy) {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        ++prepares_;
        if (!q.prepare(sql))
            throw DbError("prepare failed: " + q.lastError().text().toStdString());
        if (it != kept_.end()) {
            // The kept one is being read further up the stack: this run gets its own.
            execute(q, values);
            return Rows(std::move(q));
        }
        it = kept_.insert(sql, std::make_shared<Rows::Kept>(Rows::Kept{std::move(q), false}));
    }
    Rows rows(it->get());
    execute(rows.query(), values);
    return rows;
}

Rows Db::run(const QString& sql, std::initializer_list<QVariant> values) {
    return run(sql, QVariantList(values));
}

QVariant Db::scalar(const QString& sql, const QVariantList& values) {
    Rows q = run(sql, values);
    return q.next() ? q.value(0) : QVariant();
}

QVariant Db::scalar(const QString& sql, std::initializer_list<QVariant> values) {
    return scalar(sql, QVariantList(values));
}

bool Db::exists(const QString& sql, std::initializer_list<QVariant> values) {
    Rows q = run(sql, values);
    return q.next();
}

Db::Tx::Tx(Db& db)
    : db_(db) {
    db_.run(QStringLiteral("BEGIN")).finish();
}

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
    done_ = true;
}

} // namespace devsrv
