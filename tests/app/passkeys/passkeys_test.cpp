/*
 * Tests passkey sign-in from the error codes up to a stored session. A sign-in asks the server for
 * a ceremony, hands its options to the authenticator, returns the assertion to the server and
 * keeps the resulting session in the session manager. The fakes answer from queues and log their
 * calls, so answers are pushed before signIn() and the logs show how far it came.
 */
#include "../onboarding/onboarding_fakes.h"
#include "accounts/device_passkeys.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "passkeys/identity_passkeys.h"
#include "session/session_manager.h"
#include "storage/secure_session_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Runs a task to its end and returns the error code it threw. It expects status 0, the mark of a
// failure on the device rather than a server reply. A task that succeeds gives a text that matches
// no code, so the caller's comparison fails and prints it.
template <typename Task> QString errorOf(Task task) {
    try {
        kit::await(std::move(task));
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 0);
        return e.error();
    }
    return QStringLiteral("<no error>");
}

TEST(Passkeys, EveryAuthenticatorFailureKindHasItsOwnCode) {
    const std::pair<PasskeyFailure, const char*> table[] = {
        {PasskeyFailure::unsupported, "passkeys_unavailable"},
        {PasskeyFailure::timeout, "passkey_timeout"},
        {PasskeyFailure::domain, "passkey_domain"},
        {PasskeyFailure::noCredential, "no_passkey"},
        {PasskeyFailure::excludedCredential, "passkey_exists"},
        {PasskeyFailure::cancelled, "passkey_cancelled"},
        {PasskeyFailure::other, "passkey_failed"},
    };
    for (const auto& [kind, code] : table) {
        const ApiError e = passkeyError(kind);
        EXPECT_EQ(e.status(), 0) << code;
        EXPECT_EQ(e.error(), QString::fromLatin1(code));
        // None of these failures carries a wait time, so callers have no delay to show before a
        // new try.
        EXPECT_FALSE(e.wait().has_value());
    }
}

TEST(Passkeys, LinuxStandInRefusesBothCallsAsUnavailable) {
    UnavailablePasskeys device;
    EXPECT_EQ(errorOf(device.create(Json::object())), QStringLiteral("passkeys_unavailable"));
    EXPECT_EQ(errorOf(device.get(Json::object())), QStringLiteral("passkeys_unavailable"));
}

// googletest builds a new fixture for each case, so queues, logs and the session start empty. The
// session manager and passkeys are built from the members above them, which fixes the order.
struct SignInFixture : ::testing::Test {
    kit::ManualClock clock;
    kit::FakeSecureValues values;
    fakes::FakeIdentityApi identity;
    fakes::FakePasskeys device;
    SessionManager sessions{identity, SecureSessionStore(QStringLiteral("session-0"), values),
                            clock};
    IdentityPasskeys passkeys{identity, device, sessions};
};

TEST_F(SignInFixture, SignInHandsThePublicKeyOptionsAndFinishesWithTheAssertion) {
    const Json options = {{"challenge", "abc"}, {"rpId", "varnok.test"}};
    identity.ceremonies.push_back(Ceremony{QStringLiteral("c-1"), options});
    const Json assertion = {{"id", "cred"}, {"type", "public-key"}};
    device.answers.push_back(assertion);
    identity.finishes.push_back(fakes::Done{});

    kit::await(passkeys.signIn());

    EXPECT_EQ(device.calls, QStringList{QStringLiteral("get")});
    // The options must reach the authenticator just as the server gave them, and the assertion
    // must travel back the same way.
    EXPECT_EQ(device.lastOptions, options);
    EXPECT_EQ(identity.calls,
              (QStringList{QStringLiteral("loginBegin"), QStringLiteral("loginFinish c-1")}));
    EXPECT_EQ(identity.lastCredential, assertion);
    ASSERT_TRUE(sessions.current().has_value());
    EXPECT_EQ(sessions.current()->deviceId, QStringLiteral("passkey-device"));
    // The session manager alone could hold the session in memory; a non-empty store shows it was
    // also written.
    EXPECT_FALSE(values.dump().isEmpty()) << "the session was not stored for the slot";
}

TEST_F(SignInFixture, CancelledDialogNeverFinishesTheSignIn) {
    identity.ceremonies.push_back(Ceremony{QStringLiteral("c-1"), Json::object()});
    device.answers.push_back(PasskeyFailure::cancelled);
    EXPECT_EQ(errorOf(passkeys.signIn()), QStringLiteral("passkey_cancelled"));
    // Without an assertion there is nothing to finish, so the log must stop after loginBegin and
    // no session may appear.
    EXPECT_EQ(identity.calls, QStringList{QStringLiteral("loginBegin")});
    EXPECT_FALSE(sessions.isSignedIn());
}

TEST_F(SignInFixture, ServerFailuresPassThroughUnchanged) {
    identity.ceremonies.push_back(Ceremony{QStringLiteral("c-1"), Json::object()});
    device.answers.push_back(Json::object());
    identity.finishes.push_back(ApiError(403, QStringLiteral("passkey_suspended")));
    // Caught here rather than through errorOf, which expects status 0. The 403 has to arrive with
    // its own status and code, not turned into a passkey failure.
    try {
        kit::await(passkeys.signIn());
        FAIL() << "no failure";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.error(), QStringLiteral("passkey_suspended"));
    }
    EXPECT_FALSE(sessions.isSignedIn());
}

} // namespace
