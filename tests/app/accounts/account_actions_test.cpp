/*
 * Exercises AccountActions against a recording proxy that gives prepared answers. The fixture
 * supplies the access tokens, the sign-out, the deletion and the passkey creation as small
 * coroutines that count their calls or keep their input. A test scripts tokens and answers, builds
 * the actions with make, awaits an operation, and then checks the recorded requests and the
 * counters. Tokens are consumed in order, so the script must match the sequence of token requests.
 */
#include "accounts/account_actions.h"
#include "accounts/device_passkeys.h"
#include "api/api_error.h"
#include "api/identity_api.h"
#include "kit/await.h"
#include "kit/manual_clock.h"
#include "kit/recording_proxy.h"
#include "platform/clock.h"
#include "platform/json.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A session manager's token source scripted per call; none once the script is used up.
struct ScriptedTokens {
    // Consumed from the front, one entry for each call; an entry may itself be nullopt to script a
    // missing token.
    std::deque<std::optional<QString>> script;
    int calls = 0;
    TokenSource source() {
        // The closure holds a pointer to this object, so the script has to outlive the
        // AccountActions that uses it.
        return [this]() -> QCoro::Task<std::optional<QString>> {
            ++calls;
            std::optional<QString> next;
            if (!script.empty()) {
                next = script.front();
                script.pop_front();
            }
            co_return next;
        };
    }
};

struct Fixture : ::testing::Test {
    SystemTimers timers;
    kit::ManualClock clock;
    kit::RecordingProxy proxy;
    // Members are initialised in declaration order, so the proxy, clock and timers must stay
    // declared above the client that is built from them.
    IdentityApi api{proxy.url(), clock, timers};
    ScriptedTokens tokens;
    int signOuts = 0;
    int deletions = 0;
    // Set only by the default passkey creator, so an empty value shows that this creator never
    // ran.
    std::optional<Json> passkeyOptions;

    AccountActions make(bool withDeleted, AccountActions::CreatePasskey create = {}) {
        // A test that passes its own creator replaces this one, and passkeyOptions then stays
        // empty.
        if (!create)
            create = [this](Json options) -> QCoro::Task<Json> {
                passkeyOptions = options;
                co_return Json::parse(R"({"id":"cred"})");
            };
        // Left empty unless asked for, which makes AccountActions fall back to the sign-out when
        // the account ends.
        std::optional<AccountActions::Operation> deleted;
        if (withDeleted)
            deleted = [this]() -> QCoro::Task<void> {
                ++deletions;
                co_return;
            };
        return AccountActions(
            api, tokens.source(),
            [this]() -> QCoro::Task<void> {
                ++signOuts;
                co_return;
            },
            deleted, "s1", create);
    }

    // Matches by prefix, so an answer for "/v1/me" would also serve "/v1/me/devices".
    void answer(QByteArray prefix, int status, QByteArray body) {
        proxy.answer(kit::RecordingProxy::targetStartsWith(prefix),
                     kit::ProxyAnswer{status, std::move(body), {}});
    }
};

using AccountActionsTest = Fixture;

TEST_F(AccountActionsTest, SignedOutAccountSendsNothingAndFailsUnauthorized) {
    // The token script is left empty, so each request for a token yields nothing.
    AccountActions actions = make(false);
    // Wrapping the operations as coroutines without a result lets one loop run them despite their
    // different return types. The array also keeps the closures alive while their coroutines run.
    const std::function<QCoro::Task<void>()> calls[] = {
        [&]() -> QCoro::Task<void> { co_await actions.me(); },
        [&]() -> QCoro::Task<void> { co_await actions.setUsername("u"); },
        [&]() -> QCoro::Task<void> { co_await actions.lookupUsername("u"); },
        [&]() -> QCoro::Task<void> { co_await actions.discoverContacts("SE", {}); },
        [&]() -> QCoro::Task<void> { co_await actions.setFindable(true); },
        [&]() -> QCoro::Task<void> { co_await actions.protection(); },
        [&]() -> QCoro::Task<void> { co_await actions.authenticatorSetup(); },
        [&]() -> QCoro::Task<void> { co_await actions.authenticatorConfirm("1"); },
        [&]() -> QCoro::Task<void> { co_await actions.authenticatorDisable("1"); },
        [&]() -> QCoro::Task<void> { co_await actions.recoveries(); },
        [&]() -> QCoro::Task<void> { co_await actions.cancelRecovery("r"); },
        [&]() -> QCoro::Task<void> { co_await actions.devices(); },
        [&]() -> QCoro::Task<void> { co_await actions.revokeDevice("d"); },
        [&]() -> QCoro::Task<void> { co_await actions.linkPreview("l"); },
        [&]() -> QCoro::Task<void> { co_await actions.approveLink("l"); },
        [&]() -> QCoro::Task<void> { co_await actions.addPasskey(); },
        [&]() -> QCoro::Task<void> { co_await actions.deleteAccount(); },
    };
    for (const auto& call : calls) {
        try {
            kit::await(call());
            // Reached only when the call did not throw; an exception of another type escapes the
            // handler and fails the test as well.
            ADD_FAILURE() << "succeeded";
        } catch (const ApiError& e) {
            EXPECT_TRUE(e.isUnauthorized()) << e.what();
        }
    }
    // Asking for the token directly reports its absence as an empty value and does not throw.
    EXPECT_FALSE(kit::await(actions.accessToken()).has_value());
    // Shows that the operations were refused before anything went over the network.
    EXPECT_TRUE(proxy.requests().isEmpty());
    EXPECT_EQ(signOuts, 0);
    EXPECT_EQ(passkeyOptions, std::nullopt);
}

TEST_F(AccountActionsTest, OperationsCarryTheCurrentTokenAndTheirArguments) {
    answer("/v1/me/devices", 200, R"({"devices":[{"id":"d1"}]})");
    // The 404 is expected to come back as an empty result, not as an ApiError.
    answer("/v1/usernames/lookup", 404, R"({"error":"not_found"})");
    // Two different tokens, so that a token kept from the first call would show up in the second
    // request.
    tokens.script = {QString("t1"), QString("t2")};
    AccountActions actions = make(false);
    EXPECT_EQ(kit::await(actions.devices()).size(), 1);
    EXPECT_FALSE(kit::await(actions.lookupUsername("nobody")).has_value());
    // An ASSERT, because the lines below index into the list and must not run if a request is
    // missing.
    ASSERT_EQ(proxy.requests().size(), 2);
    EXPECT_EQ(proxy.requests()[0].header("authorization"), QByteArray("Bearer t1"));
    EXPECT_EQ(proxy.requests()[1].header("authorization"), QByteArray("Bearer t2"));
    EXPECT_EQ(proxy.requests()[1].body, R"({"username":"nobody"})");
}

TEST_F(AccountActionsTest, AddPasskeyAsksForTheTokenBeforeEachServerCall) {
    answer("/v1/me/passkeys/begin", 200,
           R"({"ceremony_id":"c1","options":{"publicKey":{"rp":1}}})");
    answer("/v1/me/passkeys/finish", 204, "");
    // The token expired while the platform dialog was open: the finish call gets the new one.
    tokens.script = {QString("old"), QString("new")};
    AccountActions actions = make(false);
    kit::await(actions.addPasskey());
    EXPECT_EQ(tokens.calls, 2);
    ASSERT_TRUE(passkeyOptions.has_value());
    // Only the inner object reaches the creator: {"publicKey":{"rp":1}} is unwrapped to {"rp":1}.
    EXPECT_EQ(dumpCompact(*passkeyOptions), R"({"rp":1})");
    ASSERT_EQ(proxy.requests().size(), 2);
    EXPECT_EQ(proxy.requests()[0].header("authorization"), QByteArray("Bearer old"));
    EXPECT_EQ(proxy.requests()[1].header("authorization"), QByteArray("Bearer new"));
    // The finish body joins the ceremony id from the begin answer with the credential that the
    // creator returned.
    EXPECT_EQ(proxy.requests()[1].body, R"({"ceremony_id":"c1","credential":{"id":"cred"}})");
}

TEST_F(AccountActionsTest, UnavailablePasskeysEndAddPasskeyBeforeFinish) {
    answer("/v1/me/passkeys/begin", 200, R"({"ceremony_id":"c1","options":{"publicKey":{}}})");
    // A second token is available, so a missing finish request cannot be put down to a lack of
    // tokens.
    tokens.script = {QString("t"), QString("t")};
    UnavailablePasskeys passkeys;
    AccountActions actions =
        make(false, [&](Json options) { return passkeys.create(std::move(options)); });
    try {
        kit::await(actions.addPasskey());
        ADD_FAILURE() << "succeeded";
    } catch (const ApiError& e) {
        // Status 0 sets this error apart from one that carries an HTTP status from the server.
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.error(), "passkeys_unavailable");
    }
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy.requests()[0].target, "/v1/me/passkeys/begin");
}

TEST_F(AccountActionsTest, DeletionEndsWithTheDeletedOperationOrTheSignOut) {
    struct Case {
        bool withDeleted;
        int status;
        int signOuts;
        int deletions;
        bool fails;
    };
    // An accepted deletion runs exactly one of the two endings, with the deleted operation taking
    // precedence over the sign-out. A server error runs neither, so the user stays signed in.
    const Case cases[] = {
        {true, 202, 0, 1, false},
        {false, 202, 1, 0, false},
        {true, 500, 0, 0, true},
        {false, 503, 0, 0, true},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so the previous answer for the same path and the counters
        // have to be reset before each round.
        proxy.clearRules();
        answer("/v1/me", c.status, "");
        signOuts = deletions = 0;
        // Assigning the script replaces whatever an earlier case left unused.
        tokens.script = {QString("t")};
        AccountActions actions = make(c.withDeleted);
        bool failed = false;
        try {
            kit::await(actions.deleteAccount());
        } catch (const ApiError&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(signOuts, c.signOuts);
        EXPECT_EQ(deletions, c.deletions);
    }
}

} // namespace

namespace {

TEST_F(Fixture, TheForcedRefreshAndTheEndOfTheAccountUseTheirOwnSources) {
    auto plain = make(false);
    // A single token, used up by the first refresh; the later "fresh" can therefore come only from
    // the forced source.
    tokens.script = {QString("tok")};
    EXPECT_TRUE(kit::await(plain.refreshAccessToken()) == QString("tok"))
        << "without a forced source, the plain one";
    int forced = 0;
    plain.setForcedRefresh([&]() -> QCoro::Task<std::optional<QString>> {
        ++forced;
        co_return QString("fresh");
    });
    EXPECT_TRUE(kit::await(plain.refreshAccessToken()) == QString("fresh"));
    EXPECT_EQ(forced, 1);
    kit::await(plain.endHere());
    EXPECT_EQ(signOuts, 1);
    auto withDeleted = make(true);
    kit::await(withDeleted.endHere());
    EXPECT_EQ(deletions, 1);
    // The counters belong to the fixture and span both objects: still 1 from the first, which
    // shows that the second ran its deleted operation without signing out.
    EXPECT_EQ(signOuts, 1);
}

} // namespace
