// The settings pages' Discover calls over the real client: what each call sends, what it reads
// back, and how failures and a client that went away reach the pages.
#include "api/api_error.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/recording_proxy.h"
#include "settings/settings_discover.h"
#include "settings/settings_discover_client.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ProxyAnswer;
using kit::RecordingProxy;

// The proxy stands in for the server and records what arrives. settings is built over api but does
// not own it, so a test can destroy the client and keep calling.
struct SettingsDiscoverClient : ::testing::Test {
    RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> api;
    std::unique_ptr<SettingsDiscover> settings;

    SettingsDiscoverClient() {
        // Any request without an answer of its own gets 200 and an empty object, which is what the
        // call that sends the searchable switch receives.
        proxy.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        api = std::make_unique<DiscoverApi>(
            proxy.url() + "/discover",
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); },
            nullptr, DiscoverTimeouts{200ms, 200ms, 200ms, 200ms});
        settings = settingsDiscoverOver(*api);
    }
    // Matches by the start of the target, so an answer for "/v1/me" also serves "/v1/me/settings".
    // The tests rely on a later answer replacing an earlier one for the same prefix.
    void answer(const QByteArray& prefix, int status, const QByteArray& body) {
        proxy.answer(RecordingProxy::targetStartsWith("/discover" + prefix),
                     ProxyAnswer{status, body, {}});
    }
};

} // namespace

TEST_F(SettingsDiscoverClient, TheRecordIsNarrowedFromTheAccountsDiscoverMe) {
    // The second body leaves out the profile and the searchable field: without a profile
    // hasProfile is false, while a missing searchable reads as true.
    struct Row {
        const char* body;
        bool canPost, hasProfile, searchable;
    } rows[] = {
        {R"({"age_band":"adult","can_post":true,"profile":{"handle":"a"},"searchable":false})",
         true, true, false},
        {R"({"age_band":"13_15","can_post":false})", false, false, true},
    };
    for (const Row& row : rows) {
        answer("/v1/me", 200, row.body);
        const SettingsDiscoverMe me = kit::await(settings->me());
        EXPECT_EQ(me.canPost, row.canPost) << row.body;
        EXPECT_EQ(me.hasProfile, row.hasProfile) << row.body;
        EXPECT_EQ(me.searchable, row.searchable) << row.body;
    }
}

TEST_F(SettingsDiscoverClient, EachCallSendsItsRequestAndReadsItsAnswer) {
    kit::await(settings->setSearchable(false));
    EXPECT_EQ(proxy.requests().last().method, "PUT");
    EXPECT_EQ(proxy.requests().last().target, "/discover/v1/me/settings");
    EXPECT_EQ(proxy.requests().last().body, R"({"searchable":false})");

    answer("/v1/notification-settings", 200, R"({"off":["likes","live"]})");
    EXPECT_EQ(kit::await(settings->notificationSettings()), QStringList({"likes", "live"}));
    // The same prefix answers the write too, so the returned list is the server's answer; the body
    // checked below shows what was sent.
    EXPECT_EQ(kit::await(settings->setNotificationsOff({"likes", "live"})),
              QStringList({"likes", "live"}));
    EXPECT_EQ(proxy.requests().last().body, R"({"off":["likes","live"]})");

    answer("/v1/me/profile-views", 200, R"({"on":true,"today":2})");
    EXPECT_TRUE(kit::await(settings->profileViewsOn()));
    // An answer without the field reads as off, not as an error.
    answer("/v1/me/profile-views", 200, R"({})");
    EXPECT_FALSE(kit::await(settings->profileViewsOn()));
}

TEST_F(SettingsDiscoverClient, FailuresReachThePagesAsApiErrorsAndAGoneClientAsUnreachable) {
    answer("/v1/me", 500, R"({"error":"busy"})");
    try {
        kit::await(settings->me());
        // Reached only if nothing was thrown; without it a call that wrongly succeeds would pass
        // the test.
        ADD_FAILURE();
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.error(), "busy");
    }
    const qsizetype sent = proxy.requests().size();
    // settings now outlives the client it was built over. It has to notice that and throw an
    // ApiError instead of using the destroyed client.
    api.reset();
    try {
        kit::await(settings->setSearchable(true));
        ADD_FAILURE();
    } catch (const ApiError& e) {
        // The same error name as a lost network, so a page needs no separate case for a client
        // that has gone.
        EXPECT_EQ(e.error(), "network");
    }
    // The recorded count has not moved, so the error came from this side and not from the proxy.
    EXPECT_EQ(proxy.requests().size(), sent) << "nothing goes out without the client";
}
