#pragma once

// SQLite through Qt Sql. Every statement is prepared and takes its values bound, never pasted.
// A statement is prepared once per SQL text and kept; parsing it again on every request cost the
// server more than running it.
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>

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

    bool next() { return query().next(); }
    QVariant value(int i) const { return query().value(i); }
    int numRowsAffected() const { return query().numRowsAffected(); }
    QVariant lastInsertId() const { return query().lastInsertId(); }
    void finish();

    struct Kept {
        QSqlQuery query;
        bool busy = false;
    };

private:
    friend class Db;
    explicit Rows(Kept* kept);
    explicit Rows(QSqlQuery own);
    QSqlQuery& query() const;
    Kept* kept_ = nullptr;
    mutable std::optional<QSqlQuery> own_;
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
    static void execute(QSqlQuery& q, const QVariantList& values);
    QString name_;
    QSqlDatabase db_;
    QHash<QString, std::shared_ptr<Rows::Kept>> kept_;
    qint64 prepares_ = 0;
};

} // namespace devsrv
