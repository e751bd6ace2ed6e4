/*
 * Drives HttpMediaApi against an in-process FakeMediaServer and checks the requests sent, the
 * bytes that arrive and the errors thrown. A test scripts trouble through `server.fault`, runs a
 * task to its end with kit::await, then compares the server's journal, the stored blob and the
 * recorded waits. Retry waits sit on a manual clock that a 1 ms timer moves forward, so 90 seconds
 * of backoff pass almost at once. Client, fake server and timer share one event loop, so a test
 * that blocked in another way would stall them all.
 */
#include "fake_media_server.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/random_bytes.h"
#include "kit/temp_dir.h"
#include "media/http_media_api.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using media_test::FakeMediaServer;
using media_test::Request;
using media_test::Response;

// 16 MiB, as the literal range ends such as 16777215 in the tests show. Those literals must change
// along with the constant.
constexpr int64_t kRange = HttpMediaApi::kRangeBytes;

// The JSON content type is set even when a test passes a body that is not JSON, so such cases
// check the parsing of the body and not of the header.
Response status(int code, QByteArray body = {}) {
    return Response{code, {{"Content-Type", "application/json"}}, std::move(body)};
}

// Members are built from top to bottom, and the order matters: the server must be listening before
// `api` takes its url, and the clock and timers that `api` is given must exist before it and
// outlive it.
struct Media : ::testing::Test {
    FakeMediaServer server;
    kit::ManualClock clock;
    SystemTimers exchangeTimers;
    std::optional<QString> token = QStringLiteral("tok");
    // The lambda reads `token` when it is called, so a test can take the token away after the
    // client has been built.
    HttpMediaApi api{server.url(),
                     [this]() -> QCoro::Task<std::optional<QString>> {
                         co_return std::optional<QString>(token);
                     },
                     clock, &exchangeTimers};
    kit::TempDir dir;
    std::vector<std::chrono::seconds> waits;
    QTimer advancer;
    bool advancing = false;

    // Retry waits run on the manual clock: take each one as soon as it is pending.
    void SetUp() override {
        advancer.setInterval(1);
        QObject::connect(&advancer, &QTimer::timeout, [this] {
            // Advancing the clock can resume waiting code on the spot. If that code turns the
            // event loop, this timer could fire again inside advance(), and the flag keeps it from
            // advancing twice.
            if (advancing)
                return;
            const auto pending = clock.pendingDelays();
            if (pending.empty())
                return;
            advancing = true;
            // The cast cuts to whole seconds, so a wait of 2500 ms would be recorded as 2 s. The
            // wait is noted before the clock moves, which keeps the list in the order the waits
            // were taken.
            waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(pending.front()));
            clock.advance(pending.front());
            advancing = false;
        });
        advancer.start();
    }

    // Returns the error a task ends with. A TooLargeError comes back as a plain ApiError, so the
    // test that needs its limit catches it itself. When the task succeeds the test is marked
    // failed and a placeholder with status -1 lets the caller's checks run on; other exceptions
    // pass through.
    template <typename T> ApiError failureOf(QCoro::Task<T> task) {
        try {
            kit::await(std::move(task), 60s);
        } catch (const TooLargeError& e) {
            return e;
        } catch (const ApiError& e) {
            return e;
        }
        ADD_FAILURE() << "no ApiError";
        return ApiError(-1, "none");
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        dir.write(name, bytes);
        return dir.path(name);
    }

    // Gives one entry for each PUT in the journal, with "none" for a PUT without the header, so a
    // whole upload would still show up in a comparison.
    QList<QByteArray> contentRanges() const {
        QList<QByteArray> out;
        for (const Request& r : server.journal)
            if (r.method == "PUT")
                out.append(r.header("content-range").value_or("none"));
        return out;
    }

    // Lists method and target in order of arrival, including requests that `fault` answered or
    // dropped.
    QList<QByteArray> steps() const {
        QList<QByteArray> out;
        for (const Request& r : server.journal)
            out.append(r.method + " " + r.target);
        return out;
    }

    // The raw 32 bytes of the hash; the client turns them into base64 itself when it builds the
    // JSON.
    static QByteArray digest(const QByteArray& b) {
        return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    }
};

TEST_F(Media, WholeTransfersCarryTheTokenOnlyOnJsonCalls) {
    const QByteArray blob = kit::randomBytes(3000);
    const QString id = kit::await(api.upload(blob, digest(blob)));
    EXPECT_EQ(id, server.mediaId);
    EXPECT_EQ(server.stored, blob);
    EXPECT_EQ(kit::await(api.download(id)), blob);

    // Fatal on a mismatch, because the checks below index four entries: the upload request at 0,
    // the blob PUT at 1, the lookup at 2 and the blob GET at 3.
    ASSERT_EQ(steps(), (QList<QByteArray>{"POST /v1/media/uploads", "PUT /blob/up",
                                          "GET /v1/media/" + id.toUtf8(), "GET /blob/get"}));
    const QList<Request>& j = server.journal;
    // Compared as text, so the key order and the lack of spaces are part of the check.
    EXPECT_EQ(j[0].body, R"({"size":3000,"sha256":")" + digest(blob).toBase64() + R"("})");
    EXPECT_EQ(j[0].header("authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(j[2].header("authorization"), QByteArray("Bearer tok"));
    EXPECT_FALSE(j[1].header("authorization"));
    EXPECT_FALSE(j[1].header("content-range"));
    EXPECT_FALSE(j[3].header("authorization"));
    EXPECT_FALSE(j[3].header("range"));
    EXPECT_TRUE(waits.empty());
}

TEST_F(Media, RangedUploadSendsExactContentRangesAndReportsProgress) {
    // Two full ranges and a rest of 1000 bytes, 33555432 in all. The last range therefore ends at
    // 33555431, one below the size.
    const QByteArray blob = kit::randomBytes(2 * kRange + 1000);
    const QString path = writeFile("blob", blob);
    QList<std::pair<int64_t, int64_t>> progress;
    const QString id = kit::await(api.uploadFile(path, blob.size(), digest(blob),
                                                 [&](int64_t held, int64_t total) {
                                                     progress.append({held, total});
                                                 }),
                                  60s);
    EXPECT_EQ(id, server.mediaId);
    EXPECT_TRUE(server.complete);
    EXPECT_EQ(server.stored, blob);
    const QByteArray total = QByteArray::number(blob.size());
    EXPECT_EQ(contentRanges(),
              (QList<QByteArray>{"bytes 0-16777215/" + total, "bytes 16777216-33554431/" + total,
                                 "bytes 33554432-33555431/" + total}));
    const int64_t size = blob.size();
    // One report follows each accepted range and gives the bytes held so far, so the last one
    // equals the total.
    EXPECT_EQ(progress, (QList<std::pair<int64_t, int64_t>>{
                            {kRange, size}, {2 * kRange, size}, {size, size}}));
}

TEST_F(Media, RefusedRangesAreResentFromTheServersOffsetAndA202ResetsTheCount) {
    const QByteArray blob = kit::randomBytes(2 * kRange + 1000);
    const QString path = writeFile("blob", blob);
    // Range 2's first attempt gets 400, range 3's first attempt gets 409 offset_mismatch.
    int puts = 0;
    // PUT 1 sends range 1. PUT 2 sends range 2 and gets 400, and PUT 3 repeats it. PUT 4 sends
    // range 3 and gets 409, and PUT 5 finishes. Refused bodies do not reach `stored`, so the HEAD
    // answers point at the start of the refused range.
    server.fault = [&](const Request& r) -> std::optional<Response> {
        if (r.method != "PUT")
            return std::nullopt;
        ++puts;
        if (puts == 2)
            return status(400, R"({"error":"bad_range"})");
        if (puts == 4)
            return status(409, R"({"error":"offset_mismatch"})");
        return std::nullopt;
    };
    kit::await(api.uploadFile(path, blob.size(), digest(blob)), 60s);
    EXPECT_EQ(server.stored, blob);
    EXPECT_EQ(server.count("HEAD", "/blob/up"), 2);
    // The second wait is 2 s and not 4 s because the 202 for PUT 3 set the failure count back.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 2s}));
    EXPECT_EQ(steps(), (QList<QByteArray>{"POST /v1/media/uploads", "PUT /blob/up", "PUT /blob/up",
                                          "HEAD /blob/up", "PUT /blob/up", "PUT /blob/up",
                                          "HEAD /blob/up", "PUT /blob/up"}));
}

TEST_F(Media, MissingOffsetGoesOnAfterTheRangeAndALowerServerOffsetIsResent) {
    const QByteArray blob = kit::randomBytes(kRange + 10);
    const QString path = writeFile("blob", blob);
    int puts = 0;
    server.fault = [&](const Request& r) -> std::optional<Response> {
        if (r.method == "PUT" && ++puts == 1) {
            // An answer from `fault` skips handle(), so the bytes have to be stored here.
            server.stored += r.body;
            return Response{202, {}, {}}; // no upload-offset
        }
        // The condition above has already counted this PUT, so `puts` is not raised again.
        if (r.method == "PUT" && puts == 2)
            return status(400);
        if (r.method == "HEAD") {
            // The store is cut to match the offset reported, or the fake would refuse the resent
            // range, which starts at 100.
            server.stored.truncate(100); // the server lost most of range 1
            return Response{200, {{"upload-offset", "100"}}, {}};
        }
        return std::nullopt;
    };
    kit::await(api.uploadFile(path, blob.size(), digest(blob)), 60s);
    EXPECT_EQ(server.stored, blob);
    const QByteArray total = QByteArray::number(blob.size());
    // Without an offset in the 202 the client takes range 1 as held and goes on at 16777216. After
    // the refusal it trusts the HEAD answer, although 100 is lower than what it has already sent,
    // and resends from there to the end at 16777225.
    EXPECT_EQ(contentRanges(),
              (QList<QByteArray>{"bytes 0-16777215/" + total, "bytes 16777216-16777225/" + total,
                                 "bytes 100-16777225/" + total}));
}

TEST_F(Media, FatalRangeAnswersFailAtOnceWithoutOffsetQuery) {
    struct Case {
        const char* what;
        Response answer;
        int status;
        const char* code;
    };
    // A 409 with digest_mismatch ends the upload while one with offset_mismatch is retried, so the
    // code in the body decides and not the status alone. A body that is not JSON gives the code
    // "unexpected".
    const Case cases[] = {
        {"digest mismatch", status(409, R"({"error":"digest_mismatch"})"), 409, "digest_mismatch"},
        {"server error", status(500, "oops"), 500, "unexpected"},
        {"forbidden", status(403, R"({"error":"expired"})"), 403, "expired"},
    };
    const QByteArray blob = kit::randomBytes(kRange + 10);
    const QString path = writeFile("blob", blob);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by the cases, so what the last one recorded is cleared first.
        server.journal.clear();
        waits.clear();
        int puts = 0;
        server.fault = [&](const Request& r) -> std::optional<Response> {
            // The first range is let through, so the failure hits an upload that is already under
            // way.
            if (r.method == "PUT" && ++puts == 2)
                return c.answer;
            return std::nullopt;
        };
        const ApiError e = failureOf(api.uploadFile(path, blob.size(), digest(blob)));
        EXPECT_EQ(e.status(), c.status);
        EXPECT_EQ(e.error(), QString(c.code));
        // The prefix "/" matches any target, so this rules out offset queries to all addresses.
        EXPECT_EQ(server.count("HEAD", "/"), 0);
        EXPECT_TRUE(waits.empty());
    }
}

TEST_F(Media, SevenFailuresInARowGiveNetworkAfterCappedWaits) {
    const QByteArray blob = kit::randomBytes(1000);
    const QString path = writeFile("blob", blob);
    server.fault = [](const Request& r) -> std::optional<Response> {
        if (r.method == "PUT")
            return Response{.drop = true};
        return std::nullopt;
    };
    const ApiError e = failureOf(api.uploadFile(path, blob.size(), digest(blob)));
    EXPECT_TRUE(e.isNetwork());
    // The wait doubles from 2 s and is capped, so 30 stands where 32 would come. The offset
    // queries in between succeed, yet the waits keep growing: an answered HEAD does not reset the
    // count as an accepted range does.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 30s, 30s}));
    // One offset query after each of the first six failures; the seventh gives up.
    EXPECT_EQ(server.count("HEAD", "/blob/up"), 6);
}

TEST_F(Media, GoneUploadAddressOnOffsetQueryIsNotFound) {
    const QByteArray blob = kit::randomBytes(1000);
    const QString path = writeFile("blob", blob);
    // The 400 alone would be retried; it is the 404 for the offset query that ends the upload.
    // That answer has an empty body, so "not_found" comes from the status.
    server.fault = [](const Request& r) -> std::optional<Response> {
        if (r.method == "PUT")
            return status(400);
        if (r.method == "HEAD")
            return status(404);
        return std::nullopt;
    };
    const ApiError e = failureOf(api.uploadFile(path, blob.size(), digest(blob)));
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.error(), QString("not_found"));
}

TEST_F(Media, CreateUploadRefusalsAndMissingToken) {
    struct Case {
        const char* what;
        Response answer;
        int status;
        const char* code;
        std::optional<int64_t> maxBytes;
    };
    // A limit counts when it is a JSON number, 5000 or 5000.0. The string "5000" is ignored and
    // leaves an ordinary error. Two of the 413 bodies name no error, so "too_large" follows from
    // the status.
    const Case cases[] = {
        {"limit named", status(413, R"({"error":"too_large","max_bytes":5000})"), 413, "too_large",
         5000},
        {"limit as real", status(413, R"({"max_bytes":5000.0})"), 413, "too_large", 5000},
        {"no limit", status(413, R"({"max_bytes":"5000"})"), 413, "too_large", std::nullopt},
        {"other refusal", status(422, R"({"error":"bad_size"})"), 422, "bad_size", std::nullopt},
        {"no json", status(500, "<html>"), 500, "unexpected", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.fault = [&](const Request&) { return std::optional<Response>(c.answer); };
        try {
            kit::await(api.upload("x", digest("x")));
            ADD_FAILURE() << "no failure";
        } catch (const TooLargeError& e) {
            // Reached only when the client found a usable limit, so a case that expects none must
            // not end up here.
            ASSERT_TRUE(c.maxBytes);
            EXPECT_EQ(e.maxBytes(), *c.maxBytes);
            EXPECT_FALSE(e.wait());
        } catch (const ApiError& e) {
            // The reverse check: a case that names a limit must not arrive as a plain error.
            EXPECT_FALSE(c.maxBytes);
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.error(), QString(c.code));
        }
    }
    // Emptied so that the last check proves the missing token stopped the upload before any
    // request was sent.
    server.journal.clear();
    token.reset();
    EXPECT_TRUE(failureOf(api.upload("x", digest("x"))).isUnauthorized());
    EXPECT_TRUE(server.journal.isEmpty());
}

TEST_F(Media, ServerGivenAddressesMustBeHttpsOrLoopbackHttp) {
    // In order: plain http to a host that is not loopback, a scheme other than http or https, text
    // that is no address, a user name in front of a loopback host, and a path without a host.
    const char* bad[] = {"http://example.invalid/blob/x", "ftp://127.0.0.1/x", "not a url",
                         "http://user@127.0.0.1/x", "/relative"};
    for (const char* address : bad) {
        SCOPED_TRACE(address);
        server.journal.clear();
        server.uploadUrl = address;
        server.downloadUrl = address;
        ApiError e = failureOf(api.upload("x", digest("x")));
        // Status 0 marks a refusal by the client itself, as no HTTP answer was involved.
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.error(), QString("insecure_address"));
        e = failureOf(api.download(server.mediaId));
        EXPECT_EQ(e.error(), QString("insecure_address"));
        // Only the two JSON calls reached a server.
        EXPECT_EQ(steps().size(), 2);
    }
    // Called directly, since nothing listens at these addresses. It shows that https is accepted
    // for a host that is not loopback, and that the name localhost passes as well as 127.0.0.1.
    EXPECT_NO_THROW(checkedBlobAddress("https://media.example/blob?sig=1"));
    EXPECT_NO_THROW(checkedBlobAddress("http://localhost:9/x"));
}

TEST_F(Media, OffsetHeaderTakesOnlyNonNegativeIntegers) {
    // Blanks around the number are allowed. The last value has 20 digits and does not fit in 64
    // bits, so it must give nothing rather than a clamped offset.
    const std::pair<std::optional<QByteArray>, std::optional<int64_t>> cases[] = {
        {"0", 0},
        {" 42 ", 42},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(offsetHeader(value), expected) << value.value_or("none").toStdString();
}

TEST_F(Media, RangedDownloadResumesFromThePartialFile) {
    server.stored = kit::randomBytes(2 * kRange + 5);
    // Starts with no bytes, with exactly one range, inside a range, and with the complete file.
    for (const qint64 already :
         {qint64(0), qint64(kRange), qint64(12345), qint64(2 * kRange + 5)}) {
        SCOPED_TRACE(already);
        server.journal.clear();
        const QString target = writeFile("part", server.stored.left(already));
        kit::await(api.downloadFile(server.mediaId, target), 60s);
        EXPECT_EQ(dir.read("part"), server.stored);
        QList<QByteArray> ranges;
        for (const Request& r : server.journal)
            if (r.target == "/blob/get")
                ranges.append(*r.header("range"));
        QList<QByteArray> expected;
        // Ranges count from the bytes already held and are not aligned to multiples of the range
        // size. From 12345 the first is 12345-16789560 and the second 16789561-33554436, the last
        // byte. A complete file gives no range at all, though the lookup is still made once.
        for (qint64 at = already; at < server.stored.size(); at += kRange)
            expected.append(
                "bytes=" + QByteArray::number(at) + "-" +
                QByteArray::number(std::min<qint64>(at + kRange, server.stored.size()) - 1));
        EXPECT_EQ(ranges, expected);
        EXPECT_EQ(server.count("GET", "/v1/media/"), 1);
    }
}

TEST_F(Media, WholeAnswerAtOffsetZeroIsAcceptedOnlyWithTheRightLength) {
    server.stored = kit::randomBytes(5000);
    // Plays a server that ignores the Range header and sends the whole blob with 200.
    server.fault = [&](const Request& r) -> std::optional<Response> {
        if (r.target == "/blob/get")
            return Response{200, {}, server.stored};
        return std::nullopt;
    };
    kit::await(api.downloadFile(server.mediaId, dir.path("a")));
    EXPECT_EQ(dir.read("a"), server.stored);

    // `stored` keeps its 5000 bytes, so the lookup still promises 5000 while the answer brings 10.
    // That fails as a network error without a retry, as the empty `waits` shows.
    server.fault = [&](const Request& r) -> std::optional<Response> {
        if (r.target == "/blob/get")
            return Response{200, {}, server.stored.left(10)};
        return std::nullopt;
    };
    EXPECT_TRUE(failureOf(api.downloadFile(server.mediaId, dir.path("b"))).isNetwork());
    EXPECT_TRUE(waits.empty());
}

TEST_F(Media, ExpiredAddressIsLookedUpAgainAfterTheWait) {
    server.stored = kit::randomBytes(5000);
    int gets = 0;
    server.fault = [&](const Request& r) -> std::optional<Response> {
        // The count rises only for blob requests, because && skips the increment when the target
        // differs.
        if (r.target == "/blob/get" && ++gets == 1)
            return status(403, R"({"error":"expired"})");
        return std::nullopt;
    };
    kit::await(api.downloadFile(server.mediaId, dir.path("a")));
    EXPECT_EQ(dir.read("a"), server.stored);
    const QByteArray lookup = "GET /v1/media/" + server.mediaId.toUtf8();
    // The old address is not tried again: after the wait a fresh lookup supplies the address for
    // the next GET.
    EXPECT_EQ(steps(), (QList<QByteArray>{lookup, "GET /blob/get", lookup, "GET /blob/get"}));
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s}));
}

TEST_F(Media, BrokenDownloadKeepsWhatWasWrittenAndGoneMediaIsNotFound) {
    server.stored = kit::randomBytes(kRange + 100);
    int gets = 0;
    server.fault = [&](const Request& r) -> std::optional<Response> {
        // All requests after the first are dropped, so a resend that Qt makes by itself fails as
        // well.
        if (r.target == "/blob/get" && ++gets > 1)
            return Response{.drop = true};
        return std::nullopt;
    };
    EXPECT_TRUE(failureOf(api.downloadFile(server.mediaId, dir.path("p"))).isNetwork());
    // The first range was complete and stays on disk, so a later call can go on from there.
    EXPECT_EQ(dir.read("p"), server.stored.left(kRange));
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 30s, 30s}));

    waits.clear();
    server.fault = [](const Request& r) -> std::optional<Response> {
        if (r.target == "/blob/get")
            return status(404, R"({"error":"not_found"})");
        return std::nullopt;
    };
    const ApiError e = failureOf(api.downloadFile(server.mediaId, dir.path("p")));
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.error(), QString("not_found"));
    EXPECT_TRUE(waits.empty());
    // A 404 ends the second call at once but leaves the partial file as it was.
    EXPECT_EQ(dir.read("p").size(), kRange);
}

TEST_F(Media, LookupReadsARealSizeByTruncation) {
    server.stored = kit::randomBytes(700);
    // 700.9 must be read as 700, the true length of the blob. Rounded up to 701, the client would
    // expect one byte more than the server holds.
    server.fault = [&](const Request& r) -> std::optional<Response> {
        if (r.target.startsWith("/v1/media/"))
            return status(200, R"({"download_url":")" + server.downloadUrl.toUtf8() +
                                   R"(","size":700.9})");
        return std::nullopt;
    };
    kit::await(api.downloadFile(server.mediaId, dir.path("a")));
    EXPECT_EQ(dir.read("a"), server.stored);
}

} // namespace
