/*
 * Drives the onboarding controller through sign-up, sign-in and recovery against scripted fakes. A
 * test queues the answers that the server, the passkey platform and the device enrolment will
 * give, triggers one event and awaits it, then reads the step, the error code and the recorded
 * calls. The large table holds one such event per row, and the single tests after it cover longer
 * paths, input formats, time limits and change notices. Answers must be queued before the event
 * that uses them, since a fake with nothing queued throws. Calls made while preparing a state are
 * cleared with forget() before the event under test.
 */
#include "onboarding_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace fixture;

// One edge of the step graph: arrange brings the controller to a state, act is the event, and the
// rest is what must hold afterwards. calls lists, in order, only what act caused, so an empty list
// asserts that nothing was sent.
struct GraphRow {
    const char* what;
    std::function<void(Onboarding&)> arrange;
    // Returns a task even for events that finish at once, so that one test body can await every
    // row.
    std::function<QCoro::Task<void>(Onboarding&)> act;
    Step end;
    const char* error; // "" for none
    QStringList calls;
};

// Wraps a plain call in a task for act. co_return is what makes this a coroutine, and f is taken
// by value so that it is kept in the coroutine frame rather than referring to the caller's
// temporary.
QCoro::Task<void> now(std::function<void()> f) {
    f();
    co_return;
}

// The form the controller is expected to reach from a typed 0701234567 with the default country.
const QString kNumber = QStringLiteral("+46701234567");

std::vector<GraphRow> graph() {
    using O = Onboarding;
    // s is captured by copy because the returned function runs long after this call has ended; a
    // reference to the parameter would dangle.
    const auto at = [](Step s) { return [s](O& o) { o.c.go(s); }; };
    return {
        {"splash tap",
         at(Step::splash),
         [](O& o) { return now([&] { o.c.go(Step::welcome); }); },
         Step::welcome,
         "",
         {}},
        {"get started signs up",
         at(Step::welcome),
         [](O& o) { return now([&] { o.c.startSignUp(); }); },
         Step::privacy,
         "",
         {}},
        {"already have an account",
         at(Step::welcome),
         [](O& o) { return now([&] { o.c.startSignIn(); }); },
         Step::signIn,
         "",
         {}},
        {"birth without a choice",
         at(Step::birth),
         [](O& o) { return now([&] { o.c.confirmBirth(); }); },
         Step::birth,
         "birth_incomplete",
         {}},
        {"birth chosen",
         at(Step::birth),
         [](O& o) {
             return now([&] {
                 // Without a birth month the same call stays at this step with birth_incomplete,
                 // as the row before shows.
                 o.withBirth();
                 o.c.confirmBirth();
             });
         },
         Step::terms,
         "",
         {}},
        {"terms not ticked stays",
         at(Step::terms),
         [](O& o) { return o.c.continueAfterTerms(); },
         Step::terms,
         "",
         {}},
        {"terms ticked without proof goes to phone",
         at(Step::terms),
         [](O& o) {
             // The tick alone decides whether the event moves on: in the row before, the same call
             // stays here and sets no error. No phone has been proved yet, so the way leads to the
             // phone step and not to account creation.
             o.c.setAgreed(true);
             return o.c.continueAfterTerms();
         },
         Step::phone,
         "",
         {}},
        {"sign in with number",
         at(Step::signIn),
         [](O& o) { return now([&] { o.c.useNumberInstead(); }); },
         Step::phone,
         "",
         {}},
        {"sign in with passkey",
         at(Step::signIn),
         [](O& o) {
             // Three answers are queued for the three stages: the server opens the ceremony "c",
             // the platform signs it, the server accepts the result. The platform's part does not
             // appear in the expected calls.
             o.identity.ceremonies.push_back(Ceremony{QStringLiteral("c"), Json::object()});
             o.platform.answers.push_back(Json::object());
             o.identity.finishes.push_back(fakes::Done{});
             return o.c.signInWithPasskey();
         },
         Step::done,
         "",
         {QStringLiteral("loginBegin"), QStringLiteral("loginFinish c")}},
        {"passkey cancelled stays",
         at(Step::signIn),
         [](O& o) {
             o.identity.ceremonies.push_back(Ceremony{QStringLiteral("c"), Json::object()});
             // The cancellation comes from the platform, after loginBegin. No finish is queued, so
             // a loginFinish sent anyway would make the fake throw.
             o.platform.answers.push_back(PasskeyFailure::cancelled);
             return o.c.signInWithPasskey();
         },
         Step::signIn,
         "passkey_cancelled",
         {QStringLiteral("loginBegin")}},
        {"phone sends the code",
         at(Step::phone),
         [](O& o) {
             // Blanks, dash and leading zero must be gone from the number by the time it is sent:
             // the recorded call holds +46701234567.
             o.c.setPhone(QStringLiteral("070-123 45 67"));
             o.identity.starts.push_back(started("v-1"));
             return o.c.sendCode();
         },
         Step::code,
         "",
         {QStringLiteral("startPhone +46701234567 sms")}},
        {"phone already on this device",
         at(Step::phone),
         [](O& o) {
             // The check receives the number in E.164 form, not as typed, so the comparison with
             // kNumber matches. It comes before the server is asked: no start is queued and no
             // call is expected.
             o.here = [](const QString& s) { return s == kNumber; };
             o.c.setPhone(QStringLiteral("0701234567"));
             return o.c.sendCode();
         },
         Step::phone,
         "account_on_phone",
         {}},
        {"server refuses the number",
         at(Step::phone),
         [](O& o) {
             o.c.setPhone(QStringLiteral("0701234567"));
             o.identity.starts.push_back(ApiError(400, QStringLiteral("invalid_phone")));
             return o.c.sendCode();
         },
         Step::phone,
         "invalid_phone",
         {QStringLiteral("startPhone +46701234567 sms")}},
        {"beta e-mail sends the code",
         at(Step::betaEmail),
         [](O& o) {
             // The blanks at both ends must not reach the server; the recorded call holds the
             // trimmed address.
             o.c.setEmail(QStringLiteral("  tester@example.org "));
             o.identity.starts.push_back(started("v-b"));
             return o.c.sendBetaCode();
         },
         Step::code,
         "",
         {QStringLiteral("startBetaEmail tester@example.org")}},
        {"beta e-mail closed",
         at(Step::betaEmail),
         [](O& o) {
             o.c.setEmail(QStringLiteral("tester@example.org"));
             // A closed beta is reported as a plain not_found, which is passed on unchanged as the
             // error code.
             o.identity.starts.push_back(ApiError(404, QStringLiteral("not_found")));
             return o.c.sendBetaCode();
         },
         Step::betaEmail,
         "not_found",
         {QStringLiteral("startBetaEmail tester@example.org")}},
        {"beta e-mail empty",
         at(Step::betaEmail),
         [](O& o) { return o.c.sendBetaCode(); },
         Step::betaEmail,
         "email_missing",
         {}},
        {"sign-up verify creates the account and enrols",
         [](O& o) {
             o.withBirth();
             o.atCode(true);
         },
         [](O& o) {
             // Each answer feeds the next call: the proof "pp" from verification goes into
             // createAccount, and the token "et" from there goes into enroll. The false says that
             // the number has no account yet.
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
             o.identity.accounts.push_back(AccountResult{QStringLiteral("et")});
             o.device.enrolls.push_back(fakes::Done{});
             return o.c.verify(QStringLiteral("123456"));
         },
         Step::done,
         "",
         {QStringLiteral("verifyPhone v-1 123456"), QStringLiteral("createAccount pp SE 1990-04"),
          QStringLiteral("enroll et")}},
        {"wrong code stays",
         [](O& o) { o.atCode(true); },
         [](O& o) {
             o.identity.verifies.push_back(ApiError(400, QStringLiteral("invalid_code")));
             return o.c.verify(QStringLiteral("000000"));
         },
         Step::code,
         "invalid_code",
         {QStringLiteral("verifyPhone v-1 000000")}},
        {"sign-in verify of an existing account",
         [](O& o) { o.atCode(false); },
         [](O& o) {
             // The true, an account exists, makes the controller stop at a choice of how to
             // recover, with nothing further sent.
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), true});
             return o.c.verify(QStringLiteral("123456"));
         },
         Step::existingAccount,
         "",
         {QStringLiteral("verifyPhone v-1 123456")}},
        {"sign-in with a number without account signs up",
         [](O& o) { o.atCode(false); },
         [](O& o) {
             // The same answer that creates an account during sign-up leads to the privacy step
             // here, because neither birth month nor consent has been given on the sign-in road.
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
             return o.c.verify(QStringLiteral("123456"));
         },
         Step::privacy,
         "",
         {QStringLiteral("verifyPhone v-1 123456")}},
        {"age not eligible shows its screen without error",
         [](O& o) {
             o.withBirth();
             o.atCode(true);
         },
         [](O& o) {
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
             // This refusal has a screen of its own, so the expected error code is empty; showing
             // both would report the same thing twice.
             o.identity.accounts.push_back(ApiError(403, QStringLiteral("age_not_eligible")));
             return o.c.verify(QStringLiteral("123456"));
         },
         Step::notEligible,
         "",
         {QStringLiteral("verifyPhone v-1 123456"), QStringLiteral("createAccount pp SE 1990-04")}},
        {"expired proof at creation returns to phone",
         [](O& o) {
             o.withBirth();
             o.atCode(true);
         },
         [](O& o) {
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
             // A spent proof cannot be used again, so the step goes back to where a new one is
             // obtained and the error explains why.
             o.identity.accounts.push_back(ApiError(400, QStringLiteral("invalid_proof")));
             return o.c.verify(QStringLiteral("123456"));
         },
         Step::phone,
         "invalid_proof",
         {QStringLiteral("verifyPhone v-1 123456"), QStringLiteral("createAccount pp SE 1990-04")}},
        {"creation without birth month asks for it",
         [](O& o) { o.atCode(true); },
         [](O& o) {
             // No account answer is queued: verification succeeds, but createAccount must not be
             // sent while the birth month is unknown. It is asked for without an error.
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
             return o.c.verify(QStringLiteral("123456"));
         },
         Step::birth,
         "",
         {QStringLiteral("verifyPhone v-1 123456")}},
        {"enrolment failure stays at device setup",
         [](O& o) {
             o.withBirth();
             o.atCode(true);
         },
         [](O& o) {
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
             o.identity.accounts.push_back(AccountResult{QStringLiteral("et")});
             // The account already exists when this fails, so the controller waits at device
             // setup, from where only the enrolment has to be repeated.
             o.device.enrolls.push_back(ApiError(0, QStringLiteral("device_key_failed")));
             return o.c.verify(QStringLiteral("123456"));
         },
         Step::deviceSetup,
         "device_key_failed",
         {QStringLiteral("verifyPhone v-1 123456"), QStringLiteral("createAccount pp SE 1990-04"),
          QStringLiteral("enroll et")}},
        {"didn't get a code",
         at(Step::code),
         [](O& o) { return now([&] { o.c.go(Step::codeHelp); }); },
         Step::codeHelp,
         "",
         {}},
        {"SMS only, ready",
         [](O& o) { o.atExistingAccount(); },
         [](O& o) {
             o.identity.recoveries.push_back(ready(QStringLiteral("et")));
             o.device.enrolls.push_back(fakes::Done{});
             return o.c.recoverWithSmsOnly();
         },
         Step::done,
         "",
         {QStringLiteral("recover pp"), QStringLiteral("enroll et")}},
        {"SMS only, ready without a token",
         [](O& o) { o.atExistingAccount(); },
         [](O& o) {
             // A ready recovery that carries no enrolment token cannot be completed. It becomes an
             // invalid_recovery error raised on this side, and enroll is not called.
             o.identity.recoveries.push_back(ready(std::nullopt));
             return o.c.recoverWithSmsOnly();
         },
         Step::existingAccount,
         "invalid_recovery",
         {QStringLiteral("recover pp")}},
        {"SMS only, pending",
         [](O& o) { o.atExistingAccount(); },
         [](O& o) {
             // The empty list means that no further factor is offered; the result is still a
             // waiting step and not an error.
             o.identity.recoveries.push_back(pending({}));
             return o.c.recoverWithSmsOnly();
         },
         Step::recoveryPending,
         "",
         {QStringLiteral("recover pp")}},
        {"also confirm with e-mail sends a code there",
         [](O& o) { o.atExistingAccount(); },
         [](O& o) {
             // The request goes out for the same phone number, only with email as its channel.
             o.identity.starts.push_back(started("v-e"));
             return o.c.recoverWithEmailToo();
         },
         Step::code,
         "",
         {QStringLiteral("startPhone +46701234567 email")}},
        {"e-mail code sends both proofs",
         [](O& o) {
             o.atExistingAccount();
             o.identity.starts.push_back(started("v-e"));
             // Runs the e-mail request to its end during arrange, so that its startPhone call is
             // cleared and only the verification and what follows are compared.
             kit::await(o.c.recoverWithEmailToo());
         },
         [](O& o) {
             // The false does not start a sign-up here. With a recovery under way the new proof
             // joins the one kept from the phone, and both are sent as "pp,ep".
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("ep"), false});
             o.identity.recoveries.push_back(ready(QStringLiteral("et")));
             o.device.enrolls.push_back(fakes::Done{});
             return o.c.verify(QStringLiteral("654321"));
         },
         Step::done,
         "",
         {QStringLiteral("verifyPhone v-e 654321"), QStringLiteral("recover pp,ep"),
          QStringLiteral("enroll et")}},
        {"authenticator code finishes a pending recovery",
         [](O& o) { o.atRecoveryPending({QStringLiteral("authenticator")}); },
         [](O& o) {
             o.identity.recoveries.push_back(ready(QStringLiteral("et")));
             o.device.enrolls.push_back(fakes::Done{});
             // The blanks around the code are trimmed before sending, and rt-1 is the token kept
             // from the pending recovery.
             return o.c.recoverWithAuthenticator(QStringLiteral(" 123456 "));
         },
         Step::done,
         "",
         {QStringLiteral("recoverWithAuthenticator rt-1 123456"), QStringLiteral("enroll et")}},
        {"wrong authenticator code stays",
         [](O& o) { o.atRecoveryPending({QStringLiteral("authenticator")}); },
         [](O& o) {
             o.identity.recoveries.push_back(ApiError(400, QStringLiteral("invalid_code")));
             return o.c.recoverWithAuthenticator(QStringLiteral("123456"));
         },
         Step::recoveryPending,
         "invalid_code",
         {QStringLiteral("recoverWithAuthenticator rt-1 123456")}},
        {"try again after an enrolment failure",
         [](O& o) {
             o.withBirth();
             o.atCode(true);
             o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
             o.identity.accounts.push_back(AccountResult{QStringLiteral("et")});
             // A failed enrolment during arrange leaves the token "et" with the controller.
             // finishSetup must reuse it, so the expected calls hold enroll alone and no second
             // createAccount.
             o.device.enrolls.push_back(ApiError(0, QStringLiteral("network")));
             kit::await(o.c.verify(QStringLiteral("123456")));
         },
         [](O& o) {
             o.device.enrolls.push_back(fakes::Done{});
             return o.c.finishSetup();
         },
         Step::done,
         "",
         {QStringLiteral("enroll et")}},
        {"back to start from not eligible",
         at(Step::notEligible),
         [](O& o) { return now([&] { o.c.go(Step::welcome); }); },
         Step::welcome,
         "",
         {}},
    };
}

class StepGraph : public ::testing::TestWithParam<GraphRow> {};

TEST_P(StepGraph, EventLeadsToStepErrorAndServerCalls) {
    const GraphRow& row = GetParam();
    Onboarding o;
    row.arrange(o);
    // Has to stand between arrange and act: earlier, the calls of arrange would be counted; later,
    // those under test would be lost.
    o.forget();
    kit::await(row.act(o));
    EXPECT_EQ(o.c.step(), row.end) << row.what;
    EXPECT_EQ(o.c.errorCode(), QString::fromLatin1(row.error)) << row.what;
    EXPECT_EQ(o.calls(), row.calls) << row.what;
    // Checked for each row, so a path that fails must release the busy state just like one that
    // succeeds.
    EXPECT_FALSE(o.c.busy()) << row.what;
}

// The index serves as the name because the descriptions contain blanks and commas, which
// GoogleTest does not allow in test names. Inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Rows, StepGraph, ::testing::ValuesIn(graph()),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// Follows the road from sign-in to a new account in full. The proof obtained before the privacy
// step has to survive privacy, birth and terms, so that accepting the terms creates the account
// directly.
TEST(Onboarding, SignInWithoutAccountCreatesItAfterTermsWithoutAskingForTheNumberAgain) {
    Onboarding o;
    o.atCode(false);
    o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
    kit::await(o.c.verify(QStringLiteral("123456")));
    ASSERT_EQ(o.c.step(), Step::privacy);
    // The controller has switched roads by itself; startSignUp was not called after the
    // verification.
    EXPECT_TRUE(o.c.signingUp());
    o.c.go(Step::birth);
    // The country given here, not that of the phone number, ends up in the createAccount call,
    // with the month as "2000-12".
    o.c.setBirth(2000, 12, countryByCode(QStringLiteral("FI")));
    o.c.confirmBirth();
    ASSERT_EQ(o.c.step(), Step::terms);
    o.c.setAgreed(true);
    o.forget();
    o.identity.accounts.push_back(AccountResult{QStringLiteral("et")});
    o.device.enrolls.push_back(fakes::Done{});
    kit::await(o.c.continueAfterTerms());
    EXPECT_EQ(o.c.step(), Step::done);
    EXPECT_TRUE(o.c.accountCreated());
    EXPECT_EQ(o.calls(), (QStringList{QStringLiteral("createAccount pp FI 2000-12"),
                                      QStringLiteral("enroll et")}));
    // The token has done its work once the device is enrolled and must not stay behind.
    EXPECT_FALSE(o.c.enrollmentToken().has_value());
    // Done means the slot's session manager holds the enrolled device's session.
    ASSERT_TRUE(o.sessions.current().has_value());
    EXPECT_EQ(o.sessions.current()->deviceId, QStringLiteral("enrolled-device"));
    EXPECT_EQ(o.identity.lastDeviceName, QStringLiteral("Phone"));
}

TEST(Onboarding, FailedEnrolmentLeavesTheSlotSignedOut) {
    Onboarding o;
    o.withBirth();
    o.atCode(true);
    o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
    o.identity.accounts.push_back(AccountResult{QStringLiteral("et")});
    o.device.enrolls.push_back(ApiError(400, QStringLiteral("invalid_enrollment")));
    kit::await(o.c.verify(QStringLiteral("123456")));
    EXPECT_EQ(o.c.step(), Step::deviceSetup);
    EXPECT_EQ(o.c.errorCode(), QStringLiteral("invalid_enrollment"));
    EXPECT_FALSE(o.sessions.isSignedIn());
    // Looks at the stored values too, since being signed out in memory would not reveal a session
    // written to storage.
    EXPECT_TRUE(o.values.dump().isEmpty()) << "a session was stored after a refused enrolment";
}

TEST(Onboarding, ExpiredProofIsDroppedSoTermsAskForTheNumberAgain) {
    Onboarding o;
    o.withBirth();
    o.atCode(true);
    o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
    o.identity.accounts.push_back(ApiError(400, QStringLiteral("invalid_proof")));
    kit::await(o.c.verify(QStringLiteral("123456")));
    // Kept, the refused proof would send the terms step straight into account creation again
    // instead of to the phone step.
    EXPECT_FALSE(o.c.phoneProof().has_value());
    EXPECT_FALSE(o.c.accountCreated());
}

TEST(Onboarding, PhoneNeedsSixAsciiDigits) {
    for (const auto& [typed, sent] :
         {std::pair{QStringLiteral("12345"), false}, std::pair{QStringLiteral("1-2-3-4-5"), false},
          std::pair{QStringLiteral("12345\u0666"), false},
          std::pair{QStringLiteral("123456"), true}}) {
        Onboarding o;
        o.c.go(Step::phone);
        o.c.setPhone(typed);
        // Only the accepted number gets an answer, so a request sent for one of the others would
        // throw.
        if (sent)
            o.identity.starts.push_back(started("v"));
        kit::await(o.c.sendCode());
        EXPECT_EQ(o.c.errorCode(), sent ? QString() : QStringLiteral("phone_missing"))
            << typed.toStdString();
        EXPECT_EQ(o.identity.calls.size(), sent ? 1 : 0);
    }
}

TEST(Onboarding, CodeFormatIsSixAsciiDigitsExactlyForVerifyButTrimmedForAuthenticator) {
    // One code with the verdict of both checks. They differ only where white space surrounds six
    // good digits.
    struct Row {
        QString code;
        bool verifyAccepts;
        bool authenticatorAccepts;
    };
    // The newline row matters for checks written as a regular expression, where $ may also match
    // before a final newline; verify has to refuse it.
    for (const Row& r :
         {Row{QStringLiteral("123456"), true, true},
          Row{QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666"), false, false},
          Row{QStringLiteral("123456\n"), false, true}, Row{QStringLiteral("123456 "), false, true},
          Row{QStringLiteral("12345"), false, false},
          Row{QStringLiteral("1234567"), false, false}}) {
        Onboarding o;
        o.atCode(true);
        o.forget();
        // An accepted code is answered with invalid_code. That keeps the controller where it is
        // and still tells acceptance from refusal, because a refused format gives code_incomplete
        // and no call.
        if (r.verifyAccepts)
            o.identity.verifies.push_back(ApiError(400, QStringLiteral("invalid_code")));
        kit::await(o.c.verify(r.code));
        EXPECT_EQ(o.c.errorCode() == QStringLiteral("code_incomplete"), !r.verifyAccepts)
            << r.code.toStdString();
        EXPECT_EQ(o.identity.calls.size(), r.verifyAccepts ? 1 : 0);

        // Clears the calls of the first half, so that the count below covers the authenticator
        // request alone.
        o.forget();
        if (r.authenticatorAccepts)
            o.identity.recoveries.push_back(ApiError(400, QStringLiteral("invalid_code")));
        kit::await(o.c.recoverWithAuthenticator(r.code));
        EXPECT_EQ(o.c.errorCode() == QStringLiteral("code_incomplete"), !r.authenticatorAccepts)
            << r.code.toStdString();
        EXPECT_EQ(o.identity.calls.size(), r.authenticatorAccepts ? 1 : 0);
    }
}

TEST(Onboarding, EmailShapeUsesTheWideSpaceSet) {
    struct Row {
        QString email;
        const char* error;
    };
    // The no-break space and the ideographic space count as white space inside an address, just
    // like a plain blank. The other rows lack a dot after the @, have two @ signs, or are empty
    // once trimmed, which is reported as missing and not as invalid.
    for (const Row& r :
         {Row{QStringLiteral("ab@c.de"), ""}, Row{QStringLiteral("a\u00A0b@c.de"), "invalid_email"},
          Row{QStringLiteral("a\u3000b@c.de"), "invalid_email"},
          Row{QStringLiteral("a b@c.de"), "invalid_email"},
          Row{QStringLiteral("ab@cde"), "invalid_email"},
          Row{QStringLiteral("a@b@c.de"), "invalid_email"},
          Row{QStringLiteral("   "), "email_missing"}}) {
        Onboarding o;
        o.c.go(Step::betaEmail);
        o.c.setEmail(r.email);
        // An empty error string marks the row that is expected to be sent, and only that one needs
        // an answer.
        if (!*r.error)
            o.identity.starts.push_back(started("v"));
        kit::await(o.c.sendBetaCode());
        EXPECT_EQ(o.c.errorCode(), QString::fromLatin1(r.error)) << r.email.toStdString();
    }
}

TEST(Onboarding, ResendWaitCountsWholeSecondsPlusOneOnTheSameChannelOnly) {
    Onboarding o;
    o.atExistingAccount(); // the SMS went out with a 30 s wait
    // Leaves 29.4 s of the 30: 29 whole seconds plus one gives the 30 expected below. Cutting off
    // the fraction alone would announce 29 and invite a request that comes too early.
    o.clock.advance(600ms);
    o.forget();
    kit::await(o.c.sendCode());
    ASSERT_TRUE(o.c.error().has_value());
    EXPECT_EQ(o.c.errorCode(), QStringLiteral("resend_wait"));
    EXPECT_EQ(o.c.error()->wait(), std::optional(30s)); // 29.4 s left
    // The wait is enforced on this side, before a request is made.
    EXPECT_TRUE(o.identity.calls.isEmpty());
    EXPECT_FALSE(o.c.canResend());

    o.identity.starts.push_back(started("v-e"));
    kit::await(o.c.recoverWithEmailToo()); // another channel is not held back
    EXPECT_EQ(o.c.errorCode(), QString());
    EXPECT_EQ(o.c.channel(), QStringLiteral("email"));

    // The e-mail code was sent at 0.6 s, so its own wait has to be over as well, not just that of
    // the SMS.
    o.clock.advance(30s);
    EXPECT_TRUE(o.c.canResend());
    // What remains may be zero or negative once the time is up, so the exact value is left open.
    EXPECT_EQ(o.c.resendWait().count() <= 0, true);
}

TEST(Onboarding, BirthMonthIsComparedInLocalTime) {
    struct Row {
        const char* tz;
        int year;
        int month;
        const char* error;
    };
    // The clock stands at 2026-01-01 00:00 UTC, which is still 2025-12-31 in New York.
    for (const Row& r : {Row{"UTC", 2026, 1, ""}, Row{"UTC", 2026, 2, "birth_future"},
                         Row{"America/New_York", 2026, 1, "birth_future"},
                         Row{"America/New_York", 2025, 12, ""}}) {
        Onboarding o;
        // Set before confirmBirth, whose verdict depends on the local month. In New York it is
        // still December, so 2026-01 is in the future there, while the current month, 2025-12, is
        // allowed.
        kit::ScopedEnv tz("TZ", r.tz);
        o.c.go(Step::birth);
        o.c.setBirth(r.year, r.month);
        o.c.confirmBirth();
        EXPECT_EQ(o.c.errorCode(), QString::fromLatin1(r.error)) << r.tz << r.year << r.month;
        // A refused month keeps the step; an accepted one moves on to the terms.
        EXPECT_EQ(o.c.step(), *r.error ? Step::birth : Step::terms);
    }
}

TEST(Onboarding, YearListHas101YearsFromNowDown) {
    Onboarding o;
    const QList<int> years = o.c.birthYears();
    // Both ends are included: 2026 down to 1926 makes 101 entries.
    ASSERT_EQ(years.size(), 101);
    EXPECT_EQ(years.front(), 2026);
    EXPECT_EQ(years.back(), 1926);
}

TEST(Onboarding, ProvedWithFollowsTheRoad) {
    Onboarding o;
    o.c.setPhone(QStringLiteral("07012"));
    EXPECT_FALSE(o.c.provedWith().has_value());
    o.c.setPhone(QStringLiteral("070123"));
    EXPECT_EQ(o.c.provedWith(), std::optional(QStringLiteral("+4670123")));
    o.c.setEmail(QStringLiteral("t@e.org"));
    o.identity.starts.push_back(started("v"));
    kit::await(o.c.sendBetaCode());
    // The phone number is still set, but the code went to the e-mail address, so that takes
    // precedence.
    EXPECT_EQ(o.c.provedWith(), std::optional(QStringLiteral("t@e.org")));
}

TEST(Onboarding, PendingRecoveryKeepsTokenFactorsAndReadyTime) {
    Onboarding o;
    o.atRecoveryPending({QStringLiteral("authenticator")});
    EXPECT_EQ(o.c.recoveryToken(), std::optional(QStringLiteral("rt-1")));
    EXPECT_EQ(o.c.factors(), QStringList{QStringLiteral("authenticator")});
    EXPECT_FALSE(o.c.readyAt().has_value());
    // The recovery token takes over from the phone proof, which is dropped once the recovery is
    // pending.
    EXPECT_FALSE(o.c.phoneProof().has_value());
}

TEST(Onboarding, GoClearsTheErrorAndSetPhoneDoesNotNotify) {
    Onboarding o;
    int notified = 0;
    // Counts every change notice. The setters below add none; the failed confirmBirth and the go
    // that clears its error add one each, which makes 2.
    QObject::connect(&o.c, &OnboardingController::changed, [&] { ++notified; });
    o.c.setPhone(QStringLiteral("0701234567"));
    o.c.setEmail(QStringLiteral("a@b.cd"));
    EXPECT_EQ(notified, 0);
    o.c.confirmBirth();
    EXPECT_EQ(o.c.errorCode(), QStringLiteral("birth_incomplete"));
    o.c.go(Step::privacy);
    EXPECT_EQ(o.c.errorCode(), QString());
    EXPECT_EQ(notified, 2);
}

// An exception that is not an ApiError has no code to show, so it must pass through to the caller.
// The busy state still has to end on that way out, or the controller would stay locked.
TEST(Onboarding, FailureOutsideApiErrorEndsBusyAndReachesTheCaller) {
    Onboarding o;
    o.c.go(Step::phone);
    o.c.setPhone(QStringLiteral("0701234567"));
    // Nothing scripted: the fake throws a logic_error, as a malformed reply would.
    EXPECT_THROW(kit::await(o.c.sendCode()), std::logic_error);
    EXPECT_FALSE(o.c.busy());
    EXPECT_EQ(o.c.step(), Step::phone);
    // Empty, because an unexpected exception is not turned into a message of its own.
    EXPECT_EQ(o.c.errorCode(), QString());
}

TEST(Onboarding, BusyIsAnnouncedWhileTheServerWorks) {
    Onboarding o;
    o.c.go(Step::phone);
    o.c.setPhone(QStringLiteral("0701234567"));
    o.identity.starts.push_back(started("v"));
    QList<bool> seen;
    // Records the busy state at each notice. The exact list requires one notice when work begins
    // and one when it ends, so the new step and the end of the work have to be announced together.
    QObject::connect(&o.c, &OnboardingController::changed, [&] { seen.append(o.c.busy()); });
    kit::await(o.c.sendCode());
    EXPECT_EQ(seen, (QList<bool>{true, false}));
}

} // namespace
