// The download site: the manifest as stored, the download page and the dev route that sets it.
#include "config.h"
#include "dev_server.h"
#include "smoke.h"

#include <gtest/gtest.h>

using namespace smoke;

namespace {

// Building the header list here lets a caller leave the key out and see the route refuse. The body
// goes out as raw bytes, so it need not be valid JSON.
Resp putManifest(Client& c, const QString& base, const QByteArray& body, bool withKey = true) {
    Headers headers = {qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))};
    if (withKey)
        headers << qMakePair(QByteArray("X-Dev-Key"), c.devKey.toUtf8());
    return c.raw("PUT", base + "/dev/downloads/latest.json", body, headers);
}

} // namespace

TEST(DevserverDownloads, TheManifestIsServedAsStoredOnceSet) {
    InProcess s;
    Client& c = *s.client;
    const QString base = s.server->baseUrl();
    // Asked before the first PUT, since a new server holds no manifest and must answer 404.
    Resp none = c.raw("GET", base + "/downloads/latest.json", {});
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.error(), "not_found");

    // Stored byte for byte, invalid JSON included.
    const QByteArray bodies[] = {QByteArray(R"({"windows": {"build": 30}})"), QByteArray("{oops")};
    // The second body replaces the first on the same server, so each GET must return what was
    // stored last.
    for (const QByteArray& body : bodies) {
        EXPECT_EQ(putManifest(c, base, body).status, 204);
        Resp got = c.raw("GET", base + "/downloads/latest.json", {});
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, body);
        // A prefix test, so a charset after the type is allowed. "{oops" is still served as JSON.
        EXPECT_TRUE(got.headers.value("content-type").startsWith("application/json"));
    }
}

TEST(DevserverDownloads, TheDevRouteNeedsTheKeyAndTakesAtMostSixtyFourKib) {
    InProcess s;
    Client& c = *s.client;
    const QString base = s.server->baseUrl();
    EXPECT_EQ(putManifest(c, base, "{}", false).status, 401);
    // 65537 bytes, one above the limit; the 65536 blanks further down are exactly at it and are
    // stored. Blanks will do because the content is not parsed.
    Resp big = putManifest(c, base, QByteArray(64 * 1024 + 1, ' '));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.error(), "too_large");
    EXPECT_EQ(putManifest(c, base, QByteArray(64 * 1024, ' ')).status, 204);
}

TEST(DevserverDownloads, ThePageNamesTheLatestBuild) {
    InProcess s;
    Client& c = *s.client;
    const QString base = s.server->baseUrl();
    EXPECT_EQ(putManifest(c, base, R"({"windows": {"build": 31}})").status, 204);
    Resp page = c.raw("GET", base + "/download", {});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.headers.value("content-type").startsWith("text/html"));
    // The number has to come from the manifest stored above, 31 here.
    EXPECT_TRUE(page.body.contains("build 31"));
}

TEST(DevserverDownloads, FaultRulesApplyToTheManifest) {
    InProcess s;
    Client& c = *s.client;
    const QString base = s.server->baseUrl();
    EXPECT_EQ(putManifest(c, base, R"({"windows": {"build": 30}})").status, 204);
    // An ASSERT, because without the rule the 302 below could not come.
    ASSERT_EQ(c.dev("POST", "/dev/faults",
                    Json{{"route", "GET /downloads/latest.json"},
                         {"times", 1},
                         {"status", 302},
                         {"headers", {{"Location", "https://elsewhere.invalid/latest.json"}}}})
                  .status,
              201);
    // The rule's answer, whatever the client then does with its Location.
    EXPECT_EQ(c.raw("GET", base + "/downloads/latest.json", {}).status, 302);
    // The 302 used up the rule's single turn, so the manifest stored at the start is served again.
    EXPECT_EQ(c.raw("GET", base + "/downloads/latest.json", {}).status, 200);
}
