// The creator screens' view-models over a real Discover client and a recording proxy.
#include "creator/creator_tools_screen.h"
#include "discover/discover_api.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "l10n/locale_scope.h"
#include "shell/app_navigator.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

using kit::ProxyAnswer;
using kit::RecordingProxy;

// Drives CreatorToolsScreen through loading, saving the hold switch and returning from a page it
// opened. A real DiscoverApi sends its requests to a local proxy whose answers the test sets
// beforehand. After an action the test waits until the screen is neither loading nor busy, then
// checks its state, the snack text and the number of requests. The screen sits on the navigator's
// stack, because the return from a page is part of what is tested.
struct CreatorHub : ::testing::Test {
    RecordingProxy proxy;
    std::unique_ptr<DiscoverApi> discover;
    kit::ManualClock clock;
    // Members are built in declaration order, so the clock has to stand above the messenger that
    // is made from it.
    SnackMessenger snacks{clock};
    AppNavigator navigator;
    std::unique_ptr<LocaleScope> scope = std::make_unique<LocaleScope>(appDelegates());

    CreatorHub() {
        using namespace std::chrono_literals;
        // This catch-all comes first; the answers that tests add later for the settings must win
        // over it.
        proxy.answer(RecordingProxy::any(), ProxyAnswer{200, "{}", {}});
        discover = std::make_unique<DiscoverApi>(
            proxy.url() + "/discover",
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); },
            nullptr, DiscoverTimeouts{3s, 3s, 3s, 3s});
    }
    // The match is on the target alone, so this answer also serves a PUT until a test adds a rule
    // for that method.
    void settingsAre(int status, const QByteArray& body) {
        proxy.answer(RecordingProxy::targetStartsWith("/discover/v1/creator/settings"),
                     ProxyAnswer{status, body, {}});
    }
    // The caller owns the screen, while the navigator is given a plain pointer to it.
    std::unique_ptr<creator::CreatorToolsScreen> hub() {
        auto h = std::make_unique<creator::CreatorToolsScreen>(*discover, "alice", navigator,
                                                               snacks, contextOf(*scope));
        navigator.push(QStringLiteral("creatorTools"), h.get());
        return h;
    }
    int settingsRequests(const QByteArray& method) const {
        int n = 0;
        for (const kit::RecordedRequest& r : proxy.requests())
            n += r.method == method && r.target == "/discover/v1/creator/settings";
        return n;
    }
};

// A load shows in loading() and a save in busy(), so both must be over before a result is checked.
bool settled(const creator::CreatorToolsScreen& h) {
    return !h.loading() && !h.busy();
}

} // namespace

TEST_F(CreatorHub, LoadsTheSettingsAndFallsBackToFiveModerators) {
    // The answer leaves out max_moderators, so the 5 in the hint below is the screen's own
    // fallback.
    settingsAre(200, R"({"hold_comments":true})");
    auto h = hub();
    h->reload();
    EXPECT_TRUE(h->loading());
    ASSERT_TRUE(kit::eventually([&] { return settled(*h); }));
    EXPECT_TRUE(h->holdComments());
    EXPECT_TRUE(h->holdEnabled());
    EXPECT_EQ(h->moderatorsHint(),
              "Up to 5 people who can hold, approve and delete comments on your reels.");

    settingsAre(500, "{}");
    h->reload();
    ASSERT_TRUE(kit::eventually([&] { return settled(*h); }));
    EXPECT_TRUE(h->failed());
    EXPECT_FALSE(h->holdEnabled()) << "no row shows until a load succeeds";
}

TEST_F(CreatorHub, TheSwitchMovesOnlyOnTheServersAnswer) {
    settingsAre(200, R"({"hold_comments":false})");
    auto h = hub();
    h->reload();
    ASSERT_TRUE(kit::eventually([&] { return settled(*h); }));

    // The dropped request gets no answer at all, so there is no status or error code to choose a
    // text by and the general one appears.
    proxy.drop(RecordingProxy::methodAndTarget("PUT", "/discover/v1/creator/settings"));
    h->setHold(true);
    EXPECT_TRUE(h->busy());
    EXPECT_FALSE(h->holdComments()) << "the old value shows while saving";
    ASSERT_TRUE(kit::eventually([&] { return settled(*h); }));
    EXPECT_FALSE(h->holdComments());
    EXPECT_EQ(snacks.text(), "Something went wrong. Try again.");

    proxy.answer(RecordingProxy::methodAndTarget("PUT", "/discover/v1/creator/settings"),
                 ProxyAnswer{429, R"({"error":"rate_limited"})", {}});
    h->setHold(true);
    ASSERT_TRUE(kit::eventually([&] { return settled(*h); }));
    EXPECT_FALSE(h->holdComments());
    EXPECT_EQ(snacks.text(), "Too many tries. Wait a moment.");

    // The answer differs from the screen's state in both values, the switch and the limit, so the
    // checks below show that each was taken from the PUT's answer.
    proxy.answer(RecordingProxy::methodAndTarget("PUT", "/discover/v1/creator/settings"),
                 ProxyAnswer{200, R"({"hold_comments":true,"max_moderators":3})", {}});
    // Earlier saves in this test are already in the counts, so the checks below compare against
    // these starting values.
    const int gets = settingsRequests("GET");
    const int puts = settingsRequests("PUT");
    h->setHold(true);
    // This call comes before the first save is answered. If it were sent, the PUT count would rise
    // by two and the switch could end up off.
    h->setHold(false);
    ASSERT_TRUE(kit::eventually([&] { return settled(*h); }));
    EXPECT_EQ(settingsRequests("PUT"), puts + 1) << "a second tap while saving does nothing";
    EXPECT_TRUE(h->holdComments());
    EXPECT_EQ(settingsRequests("GET"), gets) << "the answer is shown without a new load";
    EXPECT_EQ(h->moderatorsHint(),
              "Up to 3 people who can hold, approve and delete comments on your reels.");
}

TEST_F(CreatorHub, EachReturnFromAPageLoadsTheSettingsOnce) {
    settingsAre(200, R"({"hold_comments":false})");
    auto h = hub();
    // A bare QObject is enough, since the test needs something on the stack and not a working
    // page.
    h->pages = [](const QString&) { return new QObject; };
    h->reload();
    ASSERT_TRUE(kit::eventually([&] { return settled(*h); }));
    const int before = settingsRequests("GET");
    h->open(QStringLiteral("moderators"));
    ASSERT_EQ(navigator.topKind(), "moderators");
    QObject* page = navigator.top();
    navigator.pop(page);
    // No view runs here, so the test itself reports the page as removed after the pop.
    navigator.removed(page);
    ASSERT_TRUE(
        kit::eventually([&] { return settingsRequests("GET") == before + 1 && settled(*h); }));
    // eventually stops at the first match, so a second, unwanted load could still be on its way.
    // The extra turns give it time to show up in the count.
    kit::spin();
    kit::spin();
    EXPECT_EQ(settingsRequests("GET"), before + 1);

    // Closed together with the hub: nothing loads for a hub that no longer shows.
    h->open(QStringLiteral("analytics"));
    // This takes the opened page and the hub off the stack together, unlike the pop above, which
    // left the hub on top.
    navigator.popToHome();
    kit::spin();
    kit::spin();
    EXPECT_EQ(settingsRequests("GET"), before + 1);
}
