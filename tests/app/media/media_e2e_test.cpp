/*
 * Runs HttpMediaApi against a development server in its own process, so client and server are
 * checked together over real HTTP. The fixture signs in an account, builds the client with that
 * token and lets a 1 ms timer advance the manual clock, which records retry waits without sitting
 * through them. Tests queue fault rules on the server before a transfer, then check the bytes, the
 * error, the waits and the server's own journal of requests.
 */
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/manual_clock.h"
#include "kit/random_bytes.h"
#include "kit/temp_dir.h"
#include "media/http_media_api.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr int64_t kRangeSize = HttpMediaApi::kRangeBytes;
const char* kUploadRoute = "PUT /upload/{capability}";

QByteArray sha(const QByteArray& b) {
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

// GoogleTest builds a new fixture for each test, so tokens, waits and the temporary directory are
// not carried from one test to the next.
struct MediaE2E : ::testing::Test {
    kit::DevServerProcess server;
    kit::ManualClock clock;
    SystemTimers exchangeTimers;
    QString token;
    std::unique_ptr<HttpMediaApi> api;
    kit::TempDir dir;
    std::vector<std::chrono::seconds> waits;
    QTimer advancer;

    void SetUp() override {
        // A fatal failure in SetUp also skips the test body, so no test goes on to use the `api`
        // pointer while it is still null.
        ASSERT_TRUE(server.ok());
        const QString account = server.fixtureAccount("+15550100031");
        token =
            QString::fromStdString(server.phoneSession(account)["access_token"].get<std::string>());
        // Built here and not as a plain member, because the server must be known to be up first.
        // The lambda reads `token` at the time of the call.
        api = std::make_unique<HttpMediaApi>(
            server.url(),
            [this]() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(token);
            },
            clock, &exchangeTimers);
        advancer.setInterval(1);
        QObject::connect(&advancer, &QTimer::timeout, [this] {
            const auto pending = clock.pendingDelays();
            if (pending.empty())
                return;
            waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(pending.front()));
            clock.advance(pending.front());
        });
        advancer.start();
    }

    // Counts journal entries whose method is equal and whose route contains the given part. The
    // defaults given to value() mean that an entry without one of these fields is passed over
    // instead of throwing.
    int count(const char* method, const char* routePart, qint64 since = 0) {
        int n = 0;
        for (const Json& e : server.journal(since))
            n += e.value("method", "") == method &&
                 e.value("route", "").find(routePart) != std::string::npos;
        return n;
    }

    // Marks a point in the journal, so that count() can leave out the requests of earlier steps.
    // An empty journal gives 0.
    qint64 lastSeq() {
        const Json j = server.journal();
        return j.empty() ? 0 : j.back()["seq"].get<qint64>();
    }

    template <typename T> ApiError failureOf(QCoro::Task<T> task) {
        try {
            kit::await(std::move(task), 120s);
        } catch (const ApiError& e) {
            return e;
        }
        ADD_FAILURE() << "no ApiError";
        return ApiError(-1, "none");
    }

    // 40 MiB is two full ranges of 16 MiB and one of 8 MiB, so an undisturbed upload takes three
    // PUTs. The blob is handed back through the pointer for later comparison.
    QString upload40MiB(QByteArray* blob) {
        *blob = kit::randomBytes(40 * 1024 * 1024);
        dir.write("blob", *blob);
        return kit::await(api->uploadFile(dir.path("blob"), blob->size(), sha(*blob)), 120s);
    }
};

TEST_F(MediaE2E, WholeBlobGoesUpAndComesBack) {
    const QByteArray blob = kit::randomBytes(300 * 1024);
    const QString id = kit::await(api->upload(blob, sha(blob)));
    EXPECT_EQ(kit::await(api->download(id)), blob);
}

// A "pass" rule lets one request through; the server refuses a rule of delay 0, so it waits 1 ms.
TEST_F(MediaE2E, RefusedRangesResumeFromTheServersOffset) {
    // Each rule is used up by one PUT: the first range passes, the second gets 400 and then passes
    // when resent, and the third gets 409. The fifth PUT meets no rule and completes the upload.
    for (const Json& rule : {Json{{"route", kUploadRoute}, {"times", 1}, {"delay_ms", 1}},
                             Json{{"route", kUploadRoute}, {"times", 1}, {"status", 400}},
                             Json{{"route", kUploadRoute}, {"times", 1}, {"delay_ms", 1}},
                             Json{{"route", kUploadRoute},
                                  {"times", 1},
                                  {"status", 409},
                                  {"body", {{"error", "offset_mismatch"}}}}})
        ASSERT_TRUE(server.fault(rule));
    QByteArray blob;
    const QString id = upload40MiB(&blob);
    EXPECT_EQ(count("HEAD", "/upload/"), 2);
    // Three ranges and two resends.
    EXPECT_EQ(count("PUT", "/upload/"), 5);
    // Both waits are 2 s because the range accepted between the refusals resets the backoff.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 2s}));
    kit::await(api->downloadFile(id, dir.path("back")), 120s);
    EXPECT_EQ(dir.read("back"), blob);
}

TEST_F(MediaE2E, DigestMismatchOnARangeFailsAtOnce) {
    // Lets the first range through, so the mismatch below meets the second and last one.
    ASSERT_TRUE(server.fault(Json{{"route", kUploadRoute}, {"times", 1}, {"delay_ms", 1}}));
    ASSERT_TRUE(server.fault(Json{{"route", kUploadRoute},
                                  {"times", 1},
                                  {"status", 409},
                                  {"body", {{"error", "digest_mismatch"}}}}));
    const QByteArray blob = kit::randomBytes(2 * kRangeSize);
    dir.write("blob", blob);
    const ApiError e = failureOf(api->uploadFile(dir.path("blob"), blob.size(), sha(blob)));
    EXPECT_EQ(e.status(), 409);
    EXPECT_EQ(e.error(), QString("digest_mismatch"));
    EXPECT_EQ(count("HEAD", "/upload/"), 0);
    EXPECT_TRUE(waits.empty());
}

TEST_F(MediaE2E, BrokenDownloadKeepsItsPartAndTheNextCallResumes) {
    QByteArray blob;
    const QString id = upload40MiB(&blob);
    // Seeds the file with exactly the first range, so the download starts at the second.
    dir.write("part", blob.left(kRangeSize));
    // Qt resends a dropped request once by itself, so each failure takes two drops.
    ASSERT_TRUE(server.fault(Json{{"route", "GET /blob/{id}"}, {"times", 14}, {"drop", true}}));
    // Fourteen drops at two per failure cover the seven failures after which the client gives up;
    // the six waits lie between them.
    EXPECT_TRUE(failureOf(api->downloadFile(id, dir.path("part"))).isNetwork());
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 30s, 30s}));
    EXPECT_EQ(dir.read("part").size(), kRangeSize);

    // Clears the rules, so that none left over can disturb the resumed download.
    server.dev("DELETE", "/dev/faults");
    const qint64 since = lastSeq();
    kit::await(api->downloadFile(id, dir.path("part")), 120s);
    EXPECT_EQ(dir.read("part"), blob);
    // Of the 40 MiB, 24 are still to come: one range of 16 and one of 8. Starting from zero would
    // take three requests.
    EXPECT_EQ(count("GET", "/blob/", since), 2);
}

TEST_F(MediaE2E, ExpiredDownloadAddressIsLookedUpAgain) {
    const QByteArray blob = kit::randomBytes(5000);
    const QString id = kit::await(api->upload(blob, sha(blob)));
    ASSERT_TRUE(server.fault(Json{{"route", "GET /blob/{id}"},
                                  {"times", 1},
                                  {"status", 403},
                                  {"body", {{"error", "expired"}}}}));
    // Taken after the upload, so the count below covers the download alone.
    const qint64 since = lastSeq();
    kit::await(api->downloadFile(id, dir.path("a")));
    EXPECT_EQ(dir.read("a"), blob);
    // The first lookup gave the address that was refused with 403, and the second replaced it.
    EXPECT_EQ(count("GET", "/v1/media/", since), 2);
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s}));
}

TEST_F(MediaE2E, LookupNamingAnInsecureAddressSendsNothingThere) {
    ASSERT_TRUE(server.fault(
        Json{{"route", "GET /v1/media/{id}"},
             {"times", 1},
             {"status", 200},
             {"body", {{"download_url", "http://example.invalid/blob/x"}, {"size", 562}}}}));
    // Nothing was uploaded under this id; the rule answers the lookup in its place.
    const ApiError e = failureOf(api->download("0b6e1c2a-3f4d-4e5f-8a9b-0c1d2e3f4a5b"));
    // Status 0 shows that the client refused the address itself, without an HTTP answer from it.
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.error(), QString("insecure_address"));
}

} // namespace
