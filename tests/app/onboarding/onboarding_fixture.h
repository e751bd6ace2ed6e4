#pragma once

#include "device/device_key.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "onboarding/onboarding_controller.h"
#include "onboarding_fakes.h"
#include "passkeys/identity_passkeys.h"
#include "session/identity_device.h"
#include "session/session_manager.h"
#include "storage/secure_session_store.h"

#include <chrono>

// A controller over a scripted identity server and authenticator, with the real device
// enrolment, passkey sign-in and session manager of a slot over an in-memory secret store, a manual
// clock at 2026-01-01 00:00 UTC and TZ=UTC, with helpers that walk it to the screens many cases
// start from.
namespace fixture {

using Step = OnboardingController::Step;
using namespace std::chrono_literals;

inline StartResult started(const char* id, std::chrono::seconds resendAfter = 30s) {
    return {QString::fromLatin1(id), resendAfter};
}

inline RecoverResult ready(std::optional<QString> token) {
    RecoverResult r;
    r.ready = true;
    r.enrollmentToken = std::move(token);
    return r;
}

inline RecoverResult pending(QStringList factors) {
    RecoverResult r;
    r.recoveryToken = QStringLiteral("rt-1");
    r.factors = std::move(factors);
    return r;
}

struct Onboarding {
    kit::ScopedEnv tz{"TZ", "UTC"};
    kit::ManualClock clock;
    fakes::FakeIdentityApi identity;
    kit::FakeSecureValues values;
    SoftwareDeviceKey key;
    SessionManager sessions{identity, SecureSessionStore(QStringLiteral("session-0"), values),
                            clock};
    IdentityDevice enrolment{identity, key, sessions, QStringLiteral("Phone")};
    fakes::FakePasskeys platform;
    IdentityPasskeys passkeys{identity, platform, sessions};
    // The enrolments' script and log, under the name the cases use.
    struct {
        fakes::Answers<fakes::Done>& enrolls;
        QStringList& calls;
    } device{identity.enrolls, identity.enrollCalls};
    std::function<bool(const QString&)> here;
    OnboardingController c{identity, enrolment, passkeys, clock,
                           [this](const QString& s) { return here && here(s); }};

    QStringList calls() const { return identity.calls + device.calls; }
    void forget() {
        identity.calls.clear();
        device.calls.clear();
    }

    // The code screen after an SMS to a Swedish number, signing up or signing in.
    void atCode(bool signingUp) {
        signingUp ? c.startSignUp() : c.startSignIn();
        c.setPhone(QStringLiteral("070 123 45 67"));
        identity.starts.push_back(started("v-1"));
        kit::await(c.sendCode());
        ASSERT_EQ(c.step(), Step::code);
    }
    void atExistingAccount() {
        atCode(false);
        identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), true});
        kit::await(c.verify(QStringLiteral("123456")));
        ASSERT_EQ(c.step(), Step::existingAccount);
    }
    void atRecoveryPending(QStringList factors) {
        atExistingAccount();
        identity.recoveries.push_back(pending(std::move(factors)));
        kit::await(c.recoverWithSmsOnly());
        ASSERT_EQ(c.step(), Step::recoveryPending);
    }
    void withBirth() { c.setBirth(1990, 4); }
};

} // namespace fixture
