// The session manager over the real identity client against the local server: the shared refresh,
// the fall-back to a device re-login the server verifies, and a restore the server cannot serve.
#include "api/api_error.h"
#include "api/identity_api.h"
#include "device/device_key.h"
#include "kit/await.h"
#include "kit/devserver_process.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "session/identity_device.h"
#include "session/session_manager.h"
#include "storage/secure_session_store.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Shared by the managers and stored(), so they all read and write the same entry.
constexpr char kSlot[] = "quillmoor.session.v1";

struct SessionManagerE2E : ::testing::Test {
    kit::DevServerProcess server;
    // The client's clock decides when a token is near its end; exchanges time out on real time.
    kit::ManualClock clock;
    SystemTimers timers;
    kit::FakeSecureValues values;
    SoftwareDeviceKey key;
    // Built in SetUp once the server is known to run. The device refers to the other two, and
    // being declared last it is destroyed first.
    std::unique_ptr<IdentityApi> api;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<IdentityDevice> device;

    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.log().toStdString();
        api = std::make_unique<IdentityApi>(server.url(), clock, timers);
        sessions = manager();
        device = std::make_unique<IdentityDevice>(*api, key, *sessions, QStringLiteral("Desktop"));
        // A desktop linked to a fixture account, enrolled with the device key.
        const QString account = server.fixtureAccount(QStringLiteral("+15557000001"));
        // The link is begun with the SHA-256 hash of the same public key that enrols below.
        const Bytes digest =
            QCryptographicHash::hash(key.publicKeyNow(), QCryptographicHash::Sha256);
        const LinkStart link = kit::await(api->linkBegin(QStringLiteral("Desktop"), digest));
        // Approval comes before the poll, so a single poll is expected to bring the token.
        ASSERT_TRUE(server.approveLink(link.linkId, account));
        const auto token = kit::await(api->linkPoll(link.linkId, link.pollToken));
        ASSERT_TRUE(token.has_value());
        kit::await(device->enroll(*token));
        ASSERT_TRUE(sessions->isSignedIn());
    }

    // Each call gives a manager with nothing in memory over the same stored values, which also
    // serves to imitate a restart.
    std::unique_ptr<SessionManager> manager() {
        auto m = std::make_unique<SessionManager>(*api, SecureSessionStore(kSlot, values), clock);
        // SetUp calls this before the device exists. The lambda captures the fixture and looks up
        // the device only when a re-login is needed, so the device must be set by then.
        m->setRelogin(
            [this](QString deviceId) { return device->signInAgain(std::move(deviceId)); });
        return m;
    }

    // Reads through a new store, so it shows what was saved and not what a manager holds.
    std::optional<Session> stored() { return kit::await(SecureSessionStore(kSlot, values).load()); }

    // Statuses the journal shows for a route, in order.
    std::vector<int> statuses(const char* route) {
        // The length counts as much as the values: a result of {200} means exactly one request
        // reached that route.
        std::vector<int> out;
        for (const Json& e : server.journal())
            if (e.value("route", "") == route)
                out.push_back(e["status"].get<int>());
        return out;
    }

    // Asks the server directly, past the session manager, so checking an old token cannot set off
    // a refresh.
    int meStatus(const QString& token) {
        return server
            .request("GET", QStringLiteral("/v1/me"), {},
                     {{"Authorization", "Bearer " + token.toUtf8()}})
            .status;
    }

    // Both clocks to 20 s before the token's end: the next token asked for needs a refresh.
    void nearExpiry() {
        // 880 s leaves 20 s of a 900 s token. The client judges expiry by its own clock and the
        // server by its own, so both have to move by the same amount.
        clock.advance(880s);
        ASSERT_TRUE(server.advanceClock(880));
    }
};

TEST_F(SessionManagerE2E, SimultaneousCallersNearExpiryShareOneRefresh) {
    const QString before = sessions->current()->accessToken;
    nearExpiry();
    // A QCoro task runs to its first suspension as soon as it is called, so all three requests are
    // under way before any is awaited.
    auto a = sessions->accessToken();
    auto b = sessions->accessToken();
    auto c = sessions->accessToken();
    const auto ta = kit::await(std::move(a));
    const auto tb = kit::await(std::move(b));
    const auto tc = kit::await(std::move(c));
    ASSERT_TRUE(ta.has_value());
    EXPECT_NE(*ta, before);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(ta, tc);
    EXPECT_EQ(statuses("POST /v1/auth/refresh"), std::vector<int>{200});
    EXPECT_EQ(meStatus(*ta), 200);
    EXPECT_EQ(meStatus(before), 401); // rotated away
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->accessToken, *ta);
}

TEST_F(SessionManagerE2E, RefusedRefreshFallsBackToAReloginTheServerVerifies) {
    const Session before = *sessions->current();
    // The fault applies once, to the refresh route only, so the device login that follows meets
    // the server's real checks.
    ASSERT_TRUE(server.fault(Json{{"route", "POST /v1/auth/refresh"},
                                  {"times", 1},
                                  {"status", 401},
                                  {"body", {{"error", "invalid_refresh"}}}}));
    nearExpiry();
    const auto token = kit::await(sessions->accessToken());
    ASSERT_TRUE(token.has_value());
    EXPECT_NE(*token, before.accessToken);
    EXPECT_EQ(statuses("POST /v1/auth/refresh"), std::vector<int>{401});
    EXPECT_EQ(statuses("POST /v1/auth/device/finish"), std::vector<int>{200});
    EXPECT_EQ(meStatus(*token), 200);
    const auto kept = stored();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->accessToken, *token);
    // The re-login brings new tokens for the same device and account; it must not switch identity.
    EXPECT_EQ(kept->deviceId, before.deviceId);
    EXPECT_EQ(kept->accountId, before.accountId);
}

TEST_F(SessionManagerE2E, RestoreWhileTheRefreshIsUnavailableStaysSignedInWithTheStoredSession) {
    const Session before = *sessions->current();
    ASSERT_TRUE(
        server.fault(Json{{"route", "POST /v1/auth/refresh"}, {"times", 1}, {"status", 503}}));
    // The clocks have not moved, so the token is far from its end; the 503 in the journal shows
    // that restore asks for a refresh anyway.
    auto restarted = manager(); // as at the next start of the app
    EXPECT_EQ(kit::await(restarted->restore()), StartState::signedIn);
    EXPECT_EQ(statuses("POST /v1/auth/refresh"), std::vector<int>{503});
    ASSERT_TRUE(restarted->current().has_value());
    // A 503 says nothing about the session itself, so unlike the 401 above it must leave both
    // tokens in place, in memory and in storage.
    EXPECT_EQ(restarted->current()->accessToken, before.accessToken);
    EXPECT_EQ(restarted->current()->refreshToken, before.refreshToken);
    EXPECT_EQ(stored()->refreshToken, before.refreshToken);
    // No refresh went through, so nothing was rotated and the old access token still works.
    EXPECT_EQ(meStatus(before.accessToken), 200);
}

} // namespace
