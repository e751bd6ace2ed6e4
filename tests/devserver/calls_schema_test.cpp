/*
 * Opens a new database file, lowers its schema to one without the calls tables, then reopens it to
 * check that opening alone raises it to the current version and keeps the rows already stored.
 */
#include "db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file of the previous version gains the calls tables and keeps its rows.
TEST(CallsServerSchema, APreviousVersionFileGainsTheCallsTables) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.db"));
    {
        devsrv::Db db(path);
        // Version 6: the last one without the calls tables.
        devsrv::lowerSchema(db, 6);
        EXPECT_FALSE(
            db.exists(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'call_rooms'")));
        db.run(QStringLiteral("INSERT INTO accounts (id, country, birth_month, age_band, "
                              "created_at) VALUES ('a-1', 'US', '1990-01', 'adult', 0)"));
    }
    // The first handle was destroyed with its scope, so this constructor finds the lowered file
    // and has to raise it: nothing else runs before the version is read.
    devsrv::Db db(path);
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")).toInt(), devsrv::schemaVersion());
    EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM accounts WHERE id = 'a-1'")));
    db.run(QStringLiteral("INSERT INTO call_rooms (call_id, conversation_id, started_by, "
                          "created_at) VALUES ('c', 'g', 'a-1', 0)"));
    db.run(QStringLiteral("INSERT INTO group_call_switch (account_id, on_) VALUES ('a-1', 1)"));
    EXPECT_TRUE(db.exists(QStringLiteral("SELECT 1 FROM call_rooms WHERE call_id = 'c'")));
}

} // namespace
