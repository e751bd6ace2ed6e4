#pragma once

// SQLite through Qt Sql. Every statement is prepared and takes its values bound, never pasted.
// Qt Sql opens and owns the connection; statements run on its SQLite handle directly, prepared
// once per SQL text and kept. Parsing them again per request, and Qt Sql's own per-statement
// bookkeeping, cost the server more than running them.
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace devsrv {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db;

// The result of one statement. While it lives, its kept statement belongs to it alone: running the
// same SQL text meanwhile (a nested loop) prepares a statement of its own instead of resetting
// this one under the reader. Dropping it resets the statement, which also ends its read.
class Rows {
public:
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&&) = delete;
    Rows(const Rows&) = delete;
    ~Rows();

    bool next();                 // throws DbError when the step fails
    QVariant value(int i) const; // INTEGER as qint64, REAL, TEXT as QString, BLOB, NULL as null
    int numRowsAffected() const { return changes_; }
    QVariant lastInsertId() const; // invalid when nothing was inserted
    void finish();

    struct Kept {
        explicit Kept(sqlite3_stmt* s)
            : stmt(s) {}
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        ~Kept();
        sqlite3_stmt* stmt;
        bool busy = false;
    };

private:
    friend class Db;
    Rows(sqlite3_stmt* stmt, Kept* kept);
    void start(sqlite3* db); // first step, as Qt Sql did on exec: a change is done on return
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    Kept* kept_ = nullptr; // null: the statement is this result's own, finalized with it
    bool pending_ = false; // the first row is stepped and not yet handed out
    bool row_ = false;     // value() reads a row
    int changes_ = 0;
    qint64 insertId_ = 0;
};

class Db {
public:
    explicit Db(const QString& path); // ":memory:" or a file; throws DbError
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one prepared statement with positional values; throws DbError on failure.
    Rows run(const QString& sql, std::initializer_list<QVariant> values = {});
    Rows run(const QString& sql, const QVariantList& values);
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, std::initializer_list<QVariant> values = {});
    QVariant scalar(const QString& sql, const QVariantList& values);
    bool exists(const QString& sql, std::initializer_list<QVariant> values = {});

    // Called before every statement. The server sets it so that posts waiting in the storage
    // stage are stored before any other statement runs.
    void setBeforeUse(std::function<void()> hook) { beforeUse_ = std::move(hook); }

    // Told of every row that changes in a table with row ids (all but the queue) and of every
    // rolled-back transaction, whatever statement did it: what is kept beside the database is
    // dropped from here, so no route can forget to.
    void setChangeHooks(std::function<void(const char* table)> onRow,
                        std::function<void()> onRollback);

    // How many statements were prepared, over the connection's life (for tests of the cache).
    qint64 prepares() const { return prepares_; }

    // One transaction; rolls back unless commit() was called.
    class Tx {
    public:
        explicit Tx(Db& db);
        ~Tx();
        void commit();

    private:
        Db& db_;
        bool done_ = false;
    };

private:
    void createSchema(bool file);
    // Rows written before version 9 held the push token itself: keep its digest instead.
    void hashPushTokens();
    sqlite3_stmt* prepare(const QString& sql, bool keep);
    void bind(sqlite3_stmt* stmt, const QVariantList& values);
    QString name_;
    QSqlDatabase db_;
    sqlite3* handle_ = nullptr; // owned by db_
    QHash<QString, std::shared_ptr<Rows::Kept>> kept_;
    QHash<std::pair<const void*, qsizetype>, Rows::Kept*> literals_; // entries of kept_
    qint64 prepares_ = 0;
    std::function<void()> beforeUse_;
    std::function<void(const char*)> onRow_;
    std::function<void()> onRollback_;
    QByteArray utf8_; // a bound text's bytes, until SQLite has copied them
};

// The schema version a new file gets.
int schemaVersion();
// Takes a file of the present schema back to an older version's tables and columns, empty ones
// gone, so that a test can stand it for a file an older server left.
void lowerSchema(Db& db, int version);

} // namespace devsrv
