/*
 * Runs the session manager against a scripted identity API, a fake value store and a clock that
 * moves when a test says so. A test makes a session current, queues the server's answers in
 * refreshAnswers, asks for a token and then compares the answer, the number of refresh calls and
 * the stored session. Answers are queued ahead of the request that uses them, because a refresh
 * without one raises a logic error. With holdRefresh set, a refresh stays open until the clock
 * advances, which lets a test place other calls in the middle of it.
 */
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "scripted_identity.h"
#include "session/session_manager.h"
#include "storage/slot_names.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::FakeSecureValues;

// Members are built in the order they are declared: api and manager both take the clock, and
// manager also takes api, values and key, so those four have to stay above it.
class SessionManagerTest : public ::testing::Test {
protected:
    kit::ManualClock clock;
    ScriptedIdentity api{clock};
    FakeSecureValues values;
    const QString key = SlotNames::session("0");
    // The manager's store and the ones built by the helpers share key and values. That is why
    // store() can plant what the manager later reads, and stored() sees what the manager wrote.
    SessionManager manager{api, SecureSessionStore(key, values), clock};

    // The expiry counts from the clock's present time, so two calls with the same arguments give
    // the same expiry while the clock stands still. After clock.advance(1s) the second one would
    // expire a second later.
    Session session(const char* tag, std::chrono::seconds expiresIn) {
        return {QString("access-") + tag, QString("refresh-") + tag, "acc", "dev",
                clock.now() + expiresIn};
    }
    // Writes past the manager: its current session does not change until restore() or load() reads
    // the store.
    void store(const Session& s) { kit::await(SecureSessionStore(key, values).save(s)); }
    std::optional<Session> stored() { return kit::await(SecureSessionStore(key, values).load()); }
    std::optional<QString> token() { return kit::await(manager.accessToken()); }
};

TEST_F(SessionManagerTest, TokenIsRefreshedOnlyWithin30SecondsOfExpiry) {
    const struct {
        const char* name;
        std::chrono::seconds expiresIn;
        bool refreshes;
    } cases[] = {
        {"31 s away", 31s, false},
        {"exactly 30 s away", 30s, true},
        {"already expired", -5s, true},
    };
    // All cases share one manager and one API, so each round resets the call count, signs in with
    // "old" again and drops leftover answers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.refreshCalls = 0;
        kit::await(manager.signedIn(session("old", c.expiresIn)));
        // Queued in the 31 s case too, where it must stay unused: a wrongly started refresh then
        // shows as "access-new" and a count of 1.
        api.refreshAnswers.push_back(session("new", 900s));
        const auto t = token();
        ASSERT_TRUE(t.has_value());
        EXPECT_TRUE(*t == (c.refreshes ? "access-new" : "access-old"));
        EXPECT_EQ(api.refreshCalls, c.refreshes ? 1 : 0);
        if (c.refreshes) {
            // The refresh has to send the refresh token of the session it replaces, not the access
            // token.
            EXPECT_TRUE(api.refreshTokens.back() == "refresh-old");
            EXPECT_TRUE(stored() == session("new", 900s));
        }
        // In the 31 s case the answer is still in the queue here and would otherwise be served to
        // the next round.
        api.refreshAnswers.clear();
    }
}

TEST_F(SessionManagerTest, SignedOutHasNoTokenAndSendsNothing) {
    EXPECT_FALSE(token().has_value());
    EXPECT_EQ(api.refreshCalls, 0);
}

TEST_F(SessionManagerTest, SimultaneousRequestsShareOneRefresh) {
    kit::await(manager.signedIn(session("old", 10s)));
    // Holds the first refresh open, so that the second and third request arrive while it is still
    // running.
    api.holdRefresh = true;
    // One answer for three requests. A second refresh would find nothing scripted and fail.
    api.refreshAnswers.push_back(session("new", 900s));
    auto a = manager.accessToken();
    auto b = manager.accessToken();
    auto c = manager.accessToken();
    // Has to come before the awaits, since the held refresh answers once the clock has moved.
    clock.advance(1s);
    for (auto* t : {&a, &b, &c})
        EXPECT_TRUE(kit::await(std::move(*t)) == QString("access-new"));
    EXPECT_EQ(api.refreshCalls, 1);
}

TEST_F(SessionManagerTest, FailedRefreshIsRaisedAndTheNextRequestStartsAnother) {
    kit::await(manager.signedIn(session("old", 10s)));
    api.refreshAnswers.push_back(ApiError::network());
    EXPECT_THROW(token(), ApiError);
    // A network failure says nothing about the session itself, so it stays and the next request
    // can try again.
    EXPECT_TRUE(manager.isSignedIn());
    api.refreshAnswers.push_back(ApiError(503, "unavailable"));
    EXPECT_THROW(token(), ApiError);
    api.refreshAnswers.push_back(session("new", 900s));
    EXPECT_TRUE(token() == QString("access-new"));
    // Each request made its own refresh: network error, 503, then success. A finished failure is
    // not kept and handed to later callers.
    EXPECT_EQ(api.refreshCalls, 3);
}

TEST_F(SessionManagerTest, RefusedRefreshFallsBackToDeviceReloginForEveryWaiter) {
    kit::await(manager.signedIn(session("old", 10s)));
    QStringList reloginFor;
    // The callback stands in for the refused refresh. It receives the fourth field of the session,
    // "dev", and notes it, so the length of the list also tells how often it ran.
    manager.setRelogin([&](QString deviceId) -> QCoro::Task<std::optional<Session>> {
        reloginFor << deviceId;
        co_return session("relogin", 900s);
    });
    api.holdRefresh = true;
    api.refreshAnswers.push_back(ApiError(401, "invalid_refresh"));
    auto a = manager.accessToken();
    auto b = manager.accessToken();
    clock.advance(1s);
    EXPECT_TRUE(kit::await(std::move(a)) == QString("access-relogin"));
    EXPECT_TRUE(kit::await(std::move(b)) == QString("access-relogin"));
    // Two waiters, one entry: they share the relogin just as they share the refresh.
    EXPECT_EQ(reloginFor, QStringList{"dev"});
    EXPECT_TRUE(stored() == session("relogin", 900s));
}

TEST_F(SessionManagerTest, RefusedRefreshWithoutAUsableReloginForgetsTheSession) {
    // The round without a relogin has to come first, because a callback once set stays on the
    // shared manager.
    for (const bool withRelogin : {false, true}) {
        SCOPED_TRACE(withRelogin ? "relogin yields nothing" : "no relogin");
        // Signing in again is needed in the second round, as the first one ended with the session
        // forgotten.
        kit::await(manager.signedIn(session("old", 10s)));
        if (withRelogin)
            manager.setRelogin(
                [](QString) -> QCoro::Task<std::optional<Session>> { co_return std::nullopt; });
        api.refreshAnswers.push_back(ApiError(401, "invalid_refresh"));
        try {
            token();
            // Reached when token() returns instead of throwing. An exception of another type would
            // pass the catch below and fail the test as well.
            ADD_FAILURE() << "no error";
        } catch (const ApiError& e) {
            EXPECT_EQ(e.error(), "invalid_refresh");
        }
        EXPECT_FALSE(stored().has_value());
        // The refusal is raised once, to the request that met it. Later requests find no session
        // and get an empty answer without another refresh.
        EXPECT_FALSE(token().has_value());
    }
}

TEST_F(SessionManagerTest, NetworkFailureOfTheReloginIsRaisedAndTheSessionRemains) {
    kit::await(manager.signedIn(session("old", 10s)));
    manager.setRelogin([](QString) -> QCoro::Task<std::optional<Session>> {
        throw ApiError::network();
        // Follows a throw, but the co_return makes the lambda a coroutine. Without it the
        // exception would leave at the call instead of travelling through the task.
        co_return std::nullopt;
    });
    api.refreshAnswers.push_back(ApiError(401, "invalid_refresh"));
    EXPECT_THROW(token(), ApiError);
    EXPECT_TRUE(manager.isSignedIn());
    EXPECT_TRUE(stored().has_value());
}

TEST_F(SessionManagerTest, RestoreWithNothingStoredIsSignedOutWithoutARequest) {
    EXPECT_EQ(kit::await(manager.restore()), StartState::signedOut);
    EXPECT_EQ(api.refreshCalls, 0);
}

TEST_F(SessionManagerTest, RestoreRefreshesWhateverTheExpiry) {
    // With an hour left accessToken() would hand out "access-old" as it is. Restoring asks the
    // server all the same.
    store(session("old", 3600s));
    api.refreshAnswers.push_back(session("new", 900s));
    EXPECT_EQ(kit::await(manager.restore()), StartState::signedIn);
    EXPECT_EQ(api.refreshCalls, 1);
    EXPECT_TRUE(manager.current() == session("new", 900s));
}

TEST_F(SessionManagerTest, RestoreKeepsTheSessionOnPassingFailuresOnly) {
    // Three outcomes: status 0, 408, 429 and the 5xx rows start signed in. The other 4xx rows
    // start signed out but keep the session in memory and in the store. The last row alone forgets
    // it, and it differs from the other 401 by its code, so the status is not enough to decide.
    const struct {
        int status;
        const char* code;
        StartState state;
        bool current;
        bool stored;
    } cases[] = {
        {0, "network", StartState::signedIn, true, true},
        {0, "closed", StartState::signedIn, true, true},
        {408, "timeout", StartState::signedIn, true, true},
        {429, "rate_limited", StartState::signedIn, true, true},
        {500, "internal", StartState::signedIn, true, true},
        {502, "bad_gateway", StartState::signedIn, true, true},
        {503, "unavailable", StartState::signedIn, true, true},
        {400, "bad_request", StartState::signedOut, true, true},
        {401, "unauthorized", StartState::signedOut, true, true},
        {403, "forbidden", StartState::signedOut, true, true},
        {404, "not_found", StartState::signedOut, true, true},
        {410, "gone", StartState::signedOut, true, true},
        {401, "invalid_refresh", StartState::signedOut, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
        // Fresh objects for each row, since most rows leave a session behind that would hide what
        // the next one does.
        kit::ManualClock localClock;
        ScriptedIdentity localApi(localClock);
        FakeSecureValues localValues;
        SecureSessionStore(key, localValues);
        kit::await(SecureSessionStore(key, localValues).save(session("old", 3600s)));
        SessionManager m(localApi, SecureSessionStore(key, localValues), localClock);
        localApi.refreshAnswers.push_back(ApiError(c.status, c.code));
        EXPECT_EQ(kit::await(m.restore()), c.state);
        // Not the same question as the line above: after a 403 the start state is signedOut while
        // isSignedIn() is still true.
        EXPECT_EQ(m.isSignedIn(), c.current);
        EXPECT_EQ(kit::await(SecureSessionStore(key, localValues).load()).has_value(), c.stored);
    }
}

TEST_F(SessionManagerTest, RestoreRaisesFailuresThatAreNoApiError) {
    store(session("old", 3600s));
    api.refreshAnswers.clear(); // the fake raises a logic error for an unscripted call
    // An error that is no ApiError comes through to the caller instead of being turned into a
    // start state.
    EXPECT_THROW(kit::await(manager.restore()), std::logic_error);
}

TEST_F(SessionManagerTest, SignOutDuringARefreshBringsNothingBack) {
    kit::await(manager.signedIn(session("old", 10s)));
    api.holdRefresh = true;
    api.refreshAnswers.push_back(session("new", 900s));
    auto waiting = manager.accessToken();
    // Completes while the refresh is still held, so the new session arrives after the old one was
    // given up.
    kit::await(manager.signOut());
    EXPECT_EQ(api.logoutTokens, QStringList{"access-old"});
    clock.advance(1s); // the refresh answers now
    // The waiter gets an empty answer, neither "access-new" nor an exception.
    EXPECT_FALSE(kit::await(std::move(waiting)).has_value());
    EXPECT_FALSE(manager.isSignedIn());
    // The late answer must not be saved either, or the next start would sign the user in again.
    EXPECT_FALSE(stored().has_value());
    EXPECT_FALSE(token().has_value());
}

TEST_F(SessionManagerTest, SignOutForgetsLocallyWhateverTheServerSays) {
    kit::await(manager.signedIn(session("old", 600s)));
    api.logoutError = ApiError::network();
    kit::await(manager.signOut());
    EXPECT_FALSE(stored().has_value());
    EXPECT_FALSE(manager.isSignedIn());

    // Drops the token noted by the first sign-out, so that an empty list proves the second one
    // sent nothing.
    api.logoutTokens.clear();
    kit::await(manager.signOut()); // no session: nothing sent
    EXPECT_TRUE(api.logoutTokens.isEmpty());
}

TEST_F(SessionManagerTest, LoadMakesTheStoredSessionCurrentWithoutTheServer) {
    EXPECT_FALSE(kit::await(manager.load()));
    store(session("old", 5s));
    EXPECT_TRUE(kit::await(manager.load()));
    // Five seconds left is inside the 30 s window, yet loading leaves the session as stored. A
    // refresh waits for a request that needs a token.
    EXPECT_TRUE(manager.current() == session("old", 5s));
    EXPECT_EQ(api.refreshCalls, 0);
}

TEST(DeviceEventsTest, LateListenerHearsOnlyLaterApprovals) {
    // Sent before the spy exists. The signal is not kept for later listeners, so the count starts
    // at 0.
    DeviceEvents::approvedLink();
    QSignalSpy spy(&DeviceEvents::instance(), &DeviceEvents::linkApproved);
    EXPECT_EQ(spy.count(), 0);
    DeviceEvents::approvedLink();
    EXPECT_EQ(spy.count(), 1);
}

} // namespace

namespace {

TEST_F(SessionManagerTest, AForcedRefreshIgnoresTheExpiryAndJoinsARunningRefresh) {
    EXPECT_FALSE(kit::await(manager.refreshNow()).has_value()) << "signed out: nothing";
    EXPECT_EQ(api.refreshCalls, 0);
    // 900 s is far outside the 30 s window, so any refresh seen here comes from refreshNow() and
    // not from the expiry.
    kit::await(manager.signedIn(session("old", 900s)));
    api.holdRefresh = true;
    api.refreshAnswers.push_back(session("new", 900s));
    auto forced = manager.refreshNow();
    auto other = manager.refreshNow();
    clock.advance(1s);
    EXPECT_TRUE(kit::await(std::move(forced)) == QString("access-new"));
    EXPECT_TRUE(kit::await(std::move(other)) == QString("access-new"));
    EXPECT_EQ(api.refreshCalls, 1);
    // The new session has 899 s left after the one second step, so this is answered from memory
    // and needs no further scripted answer.
    EXPECT_TRUE(token() == QString("access-new"));
}

} // namespace
