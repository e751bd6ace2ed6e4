#pragma once

// SQLite through Qt Sql. Every statement is prepared and takes its values bound, never pasted.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <stdexcept>

namespace devsrv {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db {
public:
    explicit Db(const QString& path); // ":memory:" or a file; throws DbError
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one prepared statement with positional values; throws DbError on failure.
    QSqlQuery run(const QString& sql, std::initializer_list<QVariant> values = {});
    QSqlQuery run(const QString& sql, const QVariantList& values);
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, std::initializer_list<QVariant> values = {});
    bool exists(const QString& sql, std::initializer_list<QVariant> values = {});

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
    QString name_;
    QSqlDatabase db_;
};

} // namespace devsrv
