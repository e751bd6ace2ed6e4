// Media server: announced uploads, whole and ranged PUT with resume, and capability downloads.
#include "config.h"
#include "dev_server.h"
#include "smoke.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace smoke;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The fixed seed makes the bytes repeatable, and a longer blob starts with the same bytes as a
// shorter one. The last step copies fewer than four bytes when the size isn't a multiple of four:
// blob(601) takes one byte from its final word.
QByteArray blob(qint64 size) {
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (qint64 i = 0; i < size; i += 4) {
        const quint32 v = gen.generate();
        std::memcpy(b.data() + i, &v, std::min<qint64>(4, size - i));
    }
    return b;
}

std::string digest(const QByteArray& b) {
    return b64(QCryptographicHash::hash(b, QCryptographicHash::Sha256)).toStdString();
}

struct Upload {
    std::string mediaId;
    QString url;
};

// Only announces the size and digest; no content moves yet. The returned address is itself the
// permission to upload, so the later PUT and HEAD calls carry no session.
Upload create(Client& c, const Session& s, qint64 size, const std::string& sha) {
    Resp r = c.call("POST", "/v1/media/uploads", Json{{"size", size}, {"sha256", sha}}, s.access);
    EXPECT_EQ(r.status, 201) << r.body.constData();
    return {r.json().value("media_id", ""),
            QString::fromStdString(r.json().value("upload_url", ""))};
}

// The end of a Content-Range is inclusive, hence the minus one: 16 MiB sent from 16 MiB of a 40
// MiB file gives "bytes 16777216-33554431/41943040". The data must not be empty, or the end would
// fall before the start.
Resp putRange(Client& c, const QString& url, const QByteArray& data, qint64 first, qint64 total) {
    const QByteArray range = "bytes " + QByteArray::number(first) + '-' +
                             QByteArray::number(first + data.size() - 1) + '/' +
                             QByteArray::number(total);
    return c.raw("PUT", url, data, {qMakePair(QByteArray("Content-Range"), range)});
}

} // namespace

TEST(DevserverMedia, RangedUploadResumesAfterADroppedRangeAndDownloadsByRanges) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15553000001")));
    // 40 MiB goes up as two ranges of 16 MiB and a last one of 8 MiB, so the final range is a
    // short one.
    const QByteArray data = blob(40 * kMiB);
    Upload u = create(c, me, data.size(), digest(data));
    EXPECT_TRUE(u.url.startsWith(s.server->baseUrl() + QStringLiteral("/upload/")));

    Resp first = putRange(c, u.url, data.left(16 * kMiB), 0, data.size());
    EXPECT_EQ(first.status, 202);
    // The header gives the next byte the server expects, which is also the number of bytes it
    // holds.
    EXPECT_EQ(first.headers.value("upload-offset"), QByteArray::number(16 * kMiB));
    // Qt's HTTP client resends a request once by itself when the connection closes without an
    // answer, so the rule covers the request and its resend.
    ASSERT_EQ(c.dev("POST", "/dev/faults",
                    Json{{"route", "PUT /upload/{capability}"}, {"times", 2}, {"drop", true}})
                  .status,
              201);
    EXPECT_EQ(putRange(c, u.url, data.mid(16 * kMiB, 16 * kMiB), 16 * kMiB, data.size()).status, 0);
    // Both uses are spent, one by the request and one by its resend, so no drop is left over to
    // hit the PUTs below.
    EXPECT_EQ(c.dev("GET", "/dev/faults").json()["faults"][0]["times"], 0);
    // This is how a client resumes: it asks for the offset and goes on from there. The dropped
    // range left nothing behind, so the answer is still 16 MiB.
    Resp head = c.raw("HEAD", u.url, {});
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    const qint64 offset = head.headers.value("upload-offset").toLongLong();
    EXPECT_EQ(offset, 16 * kMiB);

    // Sending from the start again is refused and leaves the offset alone, as the next PUT at the
    // old offset shows.
    Resp wrong = putRange(c, u.url, data.mid(0, kMiB), 0, data.size());
    EXPECT_EQ(wrong.status, 409);
    EXPECT_EQ(wrong.error(), "offset_mismatch");
    EXPECT_EQ(putRange(c, u.url, data.mid(offset, 16 * kMiB), offset, data.size()).status, 202);
    Resp done = putRange(c, u.url, data.mid(32 * kMiB), 32 * kMiB, data.size());
    EXPECT_EQ(done.status, 204);

    // Any signed-in account may look a media id up.
    Session other = c.phoneSession(c.account(QStringLiteral("+15553000002")));
    Resp look = c.call("GET", QString::fromStdString("/v1/media/" + u.mediaId), {}, other.access);
    ASSERT_EQ(look.status, 200);
    EXPECT_EQ(look.json()["size"], data.size());
    const QString url = QString::fromStdString(look.json()["download_url"].get<std::string>());
    QByteArray assembled;
    for (qint64 at = 0; at < data.size(); at += 16 * kMiB) {
        // Range ends are inclusive and the last one is cut to the file's end: 0-16777215,
        // 16777216-33554431, then 33554432-41943039.
        const qint64 last = std::min(at + 16 * kMiB, qint64(data.size())) - 1;
        Resp part = c.raw("GET", url, {},
                          {qMakePair(QByteArray("Range"), "bytes=" + QByteArray::number(at) + '-' +
                                                              QByteArray::number(last))});
        ASSERT_EQ(part.status, 206);
        EXPECT_EQ(part.headers.value("content-range"), "bytes " + QByteArray::number(at) + '-' +
                                                           QByteArray::number(last) + '/' +
                                                           QByteArray::number(data.size()));
        assembled += part.body;
    }
    EXPECT_TRUE(assembled == data);
    EXPECT_EQ(
        c.raw("GET", url, {}, {qMakePair(QByteArray("Range"), QByteArray("bytes=99999999999-"))})
            .status,
        416);
    Resp whole = c.raw("GET", url, {});
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), data.size());

    // Takes the clock past the life of the download address. The media itself stays: a new look-up
    // gives a fresh address for the same bytes.
    c.advance(601);
    Resp expired = c.raw("GET", url, {});
    EXPECT_EQ(expired.status, 403);
    EXPECT_EQ(expired.error(), "expired");
    Session later = c.phoneSession(other.account);
    Resp again = c.call("GET", QString::fromStdString("/v1/media/" + u.mediaId), {}, later.access);
    EXPECT_EQ(c.raw("GET", QString::fromStdString(again.json()["download_url"].get<std::string>()),
                    {}, {qMakePair(QByteArray("Range"), QByteArray("bytes=0-9"))})
                  .body,
              data.left(10));
}

TEST(DevserverMedia, UploadsRefuseWrongDigestsRangesSizesAndCapabilities) {
    devsrv::Config cfg;
    // A small limit lets 1001 bytes, one over, test the refusal without a large body.
    cfg.maxMediaBytes = 1000;
    InProcess s(cfg);
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15553000010")));
    const QByteArray data = blob(600);

    Resp big = c.call("POST", "/v1/media/uploads", Json{{"size", 1001}, {"sha256", digest(data)}},
                      me.access);
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.json(), Json({{"error", "too_large"}, {"max_bytes", 1000}}));
    // The sizes next to the bad digests are within the limit, so the digest is what gets refused.
    // Bytes of 0xff encode to '/' in the standard alphabet and '_' in the URL one, so that case
    // really does differ.
    const std::pair<Json, const char*> badCreates[] = {
        {Json{{"size", 10}, {"sha256", "abc"}}, "short digest"},
        {Json{{"size", 10}, {"sha256", b64url(QByteArray(32, '\xff')).toStdString()}},
         "url alphabet"},
        {Json{{"size", 0}, {"sha256", digest(data)}}, "empty"},
        {Json{{"size", "10"}, {"sha256", digest(data)}}, "size as text"},
    };
    for (const auto& [body, label] : badCreates)
        EXPECT_EQ(c.call("POST", "/v1/media/uploads", body, me.access).status, 400) << label;

    // A whole upload with the wrong digest is refused and gone.
    Upload bad = create(c, me, data.size(), digest(blob(601).left(600) + "x"));
    Resp mismatch = c.raw("PUT", bad.url, data);
    EXPECT_EQ(mismatch.status, 409);
    EXPECT_EQ(mismatch.error(), "digest_mismatch");
    EXPECT_EQ(c.raw("HEAD", bad.url, {}).status, 404);

    // One upload serves the whole table. Each refusal must leave its offset at 0, or the range
    // from 0 further down would not be accepted.
    Upload u = create(c, me, data.size(), digest(data));
    struct RangeCase {
        QByteArray header;
        qsizetype length;
        int status;
        const char* code;
    } ranges[] = {
        {"bytes 0-99/700", 100, 400, "bad_range"},  // total is not the size
        {"bytes 0-99/600", 99, 400, "bad_range"},   // body shorter than the range
        {"bytes 0-600/600", 601, 400, "bad_range"}, // past the end
        {"bytes=0-99/600", 100, 400, "bad_range"},  // not the header's form
        {"bytes 100-199/600", 100, 409, "offset_mismatch"},
    };
    // The last case is well formed and matches its body, but starts at 100 while the server
    // expects 0. That makes it a 409 the client can recover from by asking for the offset, not a
    // 400.
    for (const RangeCase& k : ranges) {
        Resp r = c.raw("PUT", u.url, data.left(k.length),
                       {qMakePair(QByteArray("Content-Range"), k.header)});
        EXPECT_EQ(r.status, k.status) << k.header.constData();
        EXPECT_EQ(r.error(), k.code) << k.header.constData();
    }
    // Without a Content-Range the body must be the whole file, so one byte short is refused.
    EXPECT_EQ(c.raw("PUT", u.url, data.left(599)).error(), "size_mismatch");
    EXPECT_EQ(putRange(c, u.url, data.left(300), 0, 600).status, 202);
    EXPECT_EQ(c.call("GET", QString::fromStdString("/v1/media/" + u.mediaId), {}, me.access).status,
              404); // not complete yet
    QByteArray tampered = data.mid(300);
    // Flipping one bit keeps the length right, so the range itself is acceptable. The digest
    // covers the whole file and can be judged only when the last byte is in.
    tampered[0] = char(tampered[0] ^ 1);
    EXPECT_EQ(putRange(c, u.url, tampered, 300, 600).error(), "digest_mismatch");

    Upload ok = create(c, me, data.size(), digest(data));
    EXPECT_EQ(c.raw("PUT", ok.url, data).status, 204);
    EXPECT_EQ(c.raw("PUT", s.server->baseUrl() + "/upload/forged", data).status, 404);
    Resp look = c.call("GET", QString::fromStdString("/v1/media/" + ok.mediaId), {}, me.access);
    QString url = QString::fromStdString(look.json()["download_url"].get<std::string>());
    // Keeps the real path and replaces only the token, so the 403 is about the token. An unknown
    // upload address gives 404 instead.
    QString forged = url.left(url.indexOf(QLatin1String("?t="))) + QStringLiteral("?t=forged");
    EXPECT_EQ(c.raw("GET", forged, {}).status, 403);
    EXPECT_EQ(c.raw("GET", url, {}).body, data);
}
