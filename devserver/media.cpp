// Media routes: announced uploads, whole and ranged PUT with resume, and capability downloads.
#include "core.h"
#include "util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace devsrv {

namespace {

// One ranged PUT may carry this much plus kRangeSlack: 16777216 + 65536 = 16842752 bytes. A whole
// PUT is held to kWholeLimit instead, so a larger file has to arrive in ranges.
constexpr qint64 kRange = 16LL * 1024 * 1024;
constexpr qint64 kRangeSlack = 64 * 1024;
constexpr qint64 kWholeLimit = 100LL * 1024 * 1024;
// Ten minutes in milliseconds, the unit of Core::now(), to which it is added.
constexpr qint64 kDownloadLifeMs = 10 * 60 * 1000;

// A copy of one media row taken at lookup. Changing it does not change the row, so the handlers
// write new offsets back themselves.
struct Upload {
    QString id;
    qint64 size = 0;
    QByteArray digest;
    qint64 received = 0;
    bool complete = false;
};

// Only the hash of the capability is stored, so the one presented is hashed and the row is found
// by that. The selected columns and the value() indexes must stay in the same order.
std::optional<Upload> findUpload(Core& c, const QString& capability) {
    Rows q = c.db->run(QStringLiteral("SELECT id, size, sha256, received, complete FROM "
                                      "media WHERE upload_hash = ?"),
                       {hexSha256(capability)});
    if (!q.next())
        return std::nullopt;
    return Upload{q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toByteArray(),
                  q.value(3).toLongLong(), q.value(4).toInt() != 0};
}

// File names are the server's own ids, never anything from a request.
QString partPath(Core& c, const QString& id) {
    return QDir(c.mediaDir).filePath(id + QStringLiteral(".part"));
}

QString blobPath(Core& c, const QString& id) {
    return QDir(c.mediaDir).filePath(id + QStringLiteral(".blob"));
}

// Reads in pieces of 1 MiB, so a large blob is not held in memory at once. A file that cannot be
// opened gives an empty result, which cannot equal the 32-byte digest an upload was announced
// with.
QByteArray fileDigest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    while (!f.atEnd())
        h.addData(f.read(1 << 20));
    return h.result();
}

// Checks the finished blob on disk: 204 and kept, or 409 and the upload is gone.
Reply finishUpload(Core& c, const Upload& u) {
    const QString part = partPath(c, u.id);
    if (fileDigest(part) != u.digest) {
        QFile::remove(part);
        c.db->run(QStringLiteral("DELETE FROM media WHERE id = ?"), {u.id});
        throw Fail{409, "digest_mismatch"};
    }
    // QFile::rename does not overwrite, so a blob left under this name has to go first.
    QFile::remove(blobPath(c, u.id));
    if (!QFile::rename(part, blobPath(c, u.id)))
        throw Fail{500, "internal"};
    // Marked complete only after the rename, so a row with complete = 1 has had its blob put in
    // place. If the rename fails, the row keeps its old offset and the upload stays open.
    c.db->run(QStringLiteral("UPDATE media SET received = ?, complete = 1 WHERE id = ?"),
              {u.size, u.id});
    return Reply::none(204);
}

Reply offsetReply(int status, qint64 offset) {
    Reply r = Reply::none(status);
    r.headers.append(qMakePair(QByteArray("upload-offset"), QByteArray::number(offset)));
    return r;
}

} // namespace

void addMediaRoutes(Core& core) {
    Core* c = &core;

    core.add("POST", "/v1/media/uploads", Guard::Bearer, [c](Ctx& x) {
        const qint64 size = reqInt(x.body, "size");
        const auto digest = fromB64(reqStr(x.body, "sha256"));
        // 32 bytes is the length of a SHA-256 result. A size of 0 is refused as well, so an upload
        // has at least one byte.
        if (!digest || digest->size() != 32 || size < 1)
            badRequest();
        if (size > c->cfg.maxMediaBytes) {
            Json extra = Json::object();
            extra["max_bytes"] = c->cfg.maxMediaBytes;
            throw Fail{413, "too_large", extra};
        }
        const QString id = newUuid();
        const QString capability = newToken();
        // Creates the empty part file before the row, so a row is not announced without a file
        // that could be opened for writing.
        QFile part(partPath(*c, id));
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Fail{500, "internal"};
        part.close();
        c->db->run(QStringLiteral("INSERT INTO media (id, owner, size, sha256, upload_hash, "
                                  "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                   {id, x.auth.account, size, *digest, hexSha256(capability), c->now()});
        Json j = Json::object();
        j["media_id"] = str(id);
        j["upload_url"] = str(c->baseUrl() + QStringLiteral("/upload/") + capability);
        return Reply::json(201, j);
    });

    core.add(
        "PUT", "/upload/{capability}", Guard::None,
        [c](Ctx& x) {
            auto u = findUpload(*c, x.param("capability"));
            if (!u)
                throw Fail{404, "not_found"};
            if (u->complete)
                throw Fail{409, "upload_complete"};
            const QByteArray& body = x.req.body;
            const QByteArray range = x.req.header("content-range");
            QFile part(partPath(*c, u->id));
            // Without a Content-Range header the body must be the whole file. It replaces whatever
            // earlier ranges wrote and ignores the stored offset.
            if (range.isEmpty()) {
                if (body.size() > kWholeLimit)
                    throw Fail{413, "too_large"};
                if (body.size() != u->size)
                    throw Fail{400, "size_mismatch"};
                if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                    part.write(body) != body.size())
                    throw Fail{500, "internal"};
                part.close();
                return finishUpload(*c, *u);
            }
            static const QRegularExpression re(QStringLiteral("bytes ([0-9]{1,19})-([0-9]{1,19})"
                                                              "/([0-9]{1,19})"));
            const auto m = QRegularExpression(QRegularExpression::anchoredPattern(re.pattern()))
                               .match(QString::fromLatin1(range));
            if (!m.hasMatch())
                throw Fail{400, "bad_range"};
            const qint64 first = m.captured(1).toLongLong();
            const qint64 last = m.captured(2).toLongLong();
            const qint64 total = m.captured(3).toLongLong();
            if (body.size() > kRange + kRangeSlack)
                throw Fail{413, "too_large"};
            // The range must agree with the announced size and with the body. For a size of 10,
            // "bytes 4-9/10" needs 9 - 4 + 1 = 6 body bytes; the end position is inclusive.
            if (total != u->size || last < first || last >= total ||
                last - first + 1 != body.size())
                throw Fail{400, "bad_range"};
            // Ranges are taken strictly in order. After 4 bytes only a range starting at 4 fits; a
            // client that lost count asks with HEAD and goes on from there.
            if (first != u->received)
                throw Fail{409, "offset_mismatch"};
            // Cutting the file to the stored offset drops bytes of an earlier write whose offset
            // was not recorded. Without it they could stay behind the new data.
            if (!part.open(QIODevice::ReadWrite) || !part.resize(first) || !part.seek(first) ||
                part.write(body) != body.size())
                throw Fail{500, "internal"};
            part.close();
            const qint64 offset = first + body.size();
            // The last range goes to the digest check without storing its offset first;
            // finishUpload writes the size and the complete flag together.
            if (offset == u->size)
                return finishUpload(*c, *u);
            c->db->run(QStringLiteral("UPDATE media SET received = ? WHERE id = ?"),
                       {offset, u->id});
            return offsetReply(202, offset);
        },
        false);

    core.add(
        "HEAD", "/upload/{capability}", Guard::None,
        [c](Ctx& x) {
            auto u = findUpload(*c, x.param("capability"));
            if (!u)
                throw Fail{404, "not_found"};
            // A client resumes from this offset. For a finished upload it equals the size, which
            // tells the client that nothing is left to send.
            return offsetReply(200, u->complete ? u->size : u->received);
        },
        false);

    // Any signed-in account may look up any media id: ids are random and travel only inside
    // end-to-end encrypted payloads, and the blob itself is sealed.
    core.add(
        "GET", "/v1/media/{id}", Guard::Bearer,
        [c](Ctx& x) {
            Rows q =
                c->db->run(QStringLiteral("SELECT size FROM media WHERE id = ? AND complete = 1"),
                           {x.param("id")});
            if (!q.next())
                throw Fail{404, "not_found"};
            const qint64 size = q.value(0).toLongLong();
            // Ends the read before the insert that follows on the same database.
            q.finish();
            const QString capability = newToken();
            // Each lookup makes a new capability with its own expiry, so earlier links keep
            // working until theirs runs out. The token itself goes only into the reply; the table
            // gets its hash.
            c->db->run(QStringLiteral("INSERT INTO downloads (hash, media_id, expires_at) VALUES "
                                      "(?, ?, ?)"),
                       {hexSha256(capability), x.param("id"), c->now() + kDownloadLifeMs});
            Json j = Json::object();
            j["download_url"] = str(c->baseUrl() + QStringLiteral("/blob/") + x.param("id") +
                                    QStringLiteral("?t=") + capability);
            j["size"] = size;
            return Reply::json(200, j);
        },
        false);

    core.add(
        "GET", "/blob/{id}", Guard::None,
        [c](Ctx& x) {
            const QString id = x.param("id");
            const QString capability = x.req.query.queryItemValue(QStringLiteral("t"));
            Rows q = c->db->run(
                QStringLiteral("SELECT media_id, expires_at FROM downloads WHERE hash = ?"),
                {hexSha256(capability)});
            // The token must have been issued for this very id, so a link to one blob does not
            // open another. Missing, unknown and mismatched tokens get the same answer.
            if (capability.isEmpty() || !q.next() || q.value(0).toString() != id)
                throw Fail{403, "forbidden"};
            // The link ends at the stored moment itself. Its row is not removed on use, so one
            // link can serve repeated and ranged requests until then.
            if (c->now() >= q.value(1).toLongLong())
                throw Fail{403, "expired"};
            q.finish();
            const QVariant stored = c->db->scalar(
                QStringLiteral("SELECT size FROM media WHERE id = ? AND complete = 1"), {id});
            QFile blob(blobPath(*c, id));
            if (stored.isNull() || !blob.open(QIODevice::ReadOnly))
                throw Fail{404, "not_found"};
            Reply r = rangedReply(blob, x.req.header("range"));
            r.contentType = "application/octet-stream";
            return r;
        },
        false);
}

} // namespace devsrv
