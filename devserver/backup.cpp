// Chat backups: one copy per account, found by the bearer token alone, so no request can name
// another account's copy or any file.
#include "core.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace devsrv {

namespace {

// Only works out the path and creates nothing; routes that read or delete use it through copyPath,
// while uploads go through ensureBackupDir.
QString backupDir(Core& c) {
    return QDir(c.mediaDir).filePath(QStringLiteral("backups"));
}

// Called both when an upload's temporary path is chosen and when it is finished. An existing
// folder counts as success for mkpath.
QString ensureBackupDir(Core& c) {
    const QString dir = backupDir(c);
    if (!QDir().mkpath(dir))
        throw Fail{500, "internal"};
    // Set on every call, so a folder that already existed with wider rights is narrowed to its
    // owner as well.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

struct Copy {
    // A bare name rather than a path: copyPath joins it to the current media folder.
    QString file; // the server's id, inside the backups folder
    qint64 size = 0;
    qint64 createdAt = 0;
};

// Returns nullopt when the account has no row. Callers pass the account from the request's
// authentication, never a value the client sent as a parameter.
std::optional<Copy> findCopy(Core& c, const QString& account) {
    Rows q =
        c.db->run(QStringLiteral("SELECT file, size, created_at FROM backups WHERE account_id = ?"),
                  {account});
    if (!q.next())
        return std::nullopt;
    return Copy{q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong()};
}

QString copyPath(Core& c, const Copy& copy) {
    return QDir(backupDir(c)).filePath(copy.file);
}

// Shared by HEAD and GET so both report the same headers. The size and time come from the row, and
// the reply carries the file's path instead of its bytes.
Reply headOf(Core& c, const Copy& copy) {
    Reply r = Reply::none(200);
    r.contentType = "application/octet-stream";
    r.headers.append(qMakePair(QByteArray("x-backup-size"), QByteArray::number(copy.size)));
    r.headers.append(qMakePair(QByteArray("x-backup-created-at"), isoUtc(copy.createdAt).toUtf8()));
    r.file = copyPath(c, copy);
    r.fileSize = copy.size;
    return r;
}

} // namespace

void addBackupRoutes(Core& core) {
    Core* c = &core;

    // The first callback sees only the announced length and either refuses or sets the path for
    // the body; the second finishes the upload.
    core.addFileBody(
        "PUT", "/v1/backup", Guard::Bearer,
        [c](Ctx&, qint64 length, QString* path) -> std::optional<Reply> {
            // A body of exactly the limit is accepted. The refusal tells the client the limit in
            // max_bytes.
            if (length > c->cfg.maxBackupBytes) {
                Json extra = Json::object();
                extra["max_bytes"] = c->cfg.maxBackupBytes;
                return Reply::error(413, "too_large", extra);
            }
            *path = QDir(ensureBackupDir(*c)).filePath(newUuid() + QStringLiteral(".part"));
            return std::nullopt;
        },
        [c](Ctx& x) {
            // The whole announced body is in the ".part" file; only now does it replace the
            // previous copy: rename, row, then the old file goes.
            const QString part = x.req.bodyPath;
            // Measured before the rename, after which nothing exists at this path.
            const qint64 size = QFileInfo(part).size();
            // A fresh id keeps the new file apart from the old one, so the old row still names an
            // intact copy until the commit.
            const QString id = newUuid();
            const QString target = QDir(ensureBackupDir(*c)).filePath(id);
            if (!QFile::rename(part, target))
                throw Fail{500, "internal"};
            const qint64 now = c->now();
            std::optional<Copy> old;
            try {
                // Reading the old row and replacing it share one transaction, so the file removed
                // later is the one whose row was replaced.
                Db::Tx tx(*c->db);
                old = findCopy(*c, x.auth.account);
                c->db->run(QStringLiteral("INSERT OR REPLACE INTO backups (account_id, file, size, "
                                          "created_at) VALUES (?, ?, ?, ?)"),
                           {x.auth.account, id, size, now});
                tx.commit();
            } catch (...) {
                // No committed row names the new file at this point, so it would otherwise stay
                // behind unused. The error then goes on to the caller.
                QFile::remove(target);
                throw;
            }
            // Must follow the commit: removed any earlier, a failed insert would leave the old row
            // pointing at a missing file.
            if (old)
                QFile::remove(copyPath(*c, *old));
            Json j = Json::object();
            j["size"] = size;
            j["created_at"] = isoUtc(now).toStdString();
            // 201 marks the account's first copy, 200 a replacement.
            return Reply::json(old ? 200 : 201, j);
        });

    core.add(
        "HEAD", "/v1/backup", Guard::Bearer,
        [c](Ctx& x) {
            const auto copy = findCopy(*c, x.auth.account);
            // A missing copy gives a bare 404 here, whereas GET raises a Fail with a "not_found"
            // code.
            return copy ? headOf(*c, *copy) : Reply::none(404);
        },
        false);

    core.add(
        "GET", "/v1/backup", Guard::Bearer,
        [c](Ctx& x) {
            const auto copy = findCopy(*c, x.auth.account);
            if (!copy)
                throw Fail{404, "not_found"};
            return headOf(*c, *copy);
        },
        false);

    core.add(
        "DELETE", "/v1/backup", Guard::Bearer,
        [c](Ctx& x) {
            const auto copy = findCopy(*c, x.auth.account);
            if (!copy)
                return Reply::none(404);
            // The row goes before the file, so an interruption between them leaves a stray file
            // rather than a row naming a missing one. A repeated DELETE finds no row and gets 404.
            c->db->run(QStringLiteral("DELETE FROM backups WHERE account_id = ?"),
                       {x.auth.account});
            QFile::remove(copyPath(*c, *copy));
            return Reply::none(204);
        },
        false);
}

} // namespace devsrv
