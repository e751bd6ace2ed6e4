/*
 * Checks how planFor turns the controller's state into a description of the screen, with its
 * headings, buttons and back step, and how OnboardingScreenModel passes that on with a change
 * signal, all without loading QML. Cases bring a fixture to a state by go() or by real calls over
 * queued answers, then read the plan. Labels are message keys such as backToStart, so wording and
 * translation play no part. A plan describes one moment, so it is asked for again after the
 * controller or the clock has moved.
 */
#include "onboarding/onboarding_screen_model.h"
#include "onboarding/screen_plan.h"
#include "onboarding_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace fixture;

// One way of reaching a screen and the step its back button leads to; nullopt means the screen has
// no back button. The same screen may have several rows, because its back step can depend on the
// road taken.
struct BackRow {
    const char* what;
    std::function<void(Onboarding&)> arrange;
    std::optional<Step> back;
};

TEST(ScreenPlan, EveryScreenBacksToItsStepOrHasNoBack) {
    // Makes an arrange function that jumps straight to a step, for screens whose back step does
    // not depend on how they were reached. The inner lambda copies s, as it runs long after this
    // call has returned.
    const auto at = [](Step s) { return [s](Onboarding& o) { o.c.go(s); }; };
    const BackRow rows[] = {
        {"splash", at(Step::splash), std::nullopt},
        {"welcome", at(Step::welcome), std::nullopt},
        {"privacy", at(Step::privacy), Step::welcome},
        {"birth", at(Step::birth), Step::privacy},
        {"not eligible", at(Step::notEligible), std::nullopt},
        {"terms", at(Step::terms), Step::birth},
        {"sign in", at(Step::signIn), Step::welcome},
        {"phone signing up",
         [](Onboarding& o) {
             // The phone screen serves both roads: signing up it backs to the terms, signing in to
             // the sign-in screen. A bare go() would leave the road unset, so each row starts its
             // own.
             o.c.startSignUp();
             o.c.go(Step::phone);
         },
         Step::terms},
        {"phone signing in",
         [](Onboarding& o) {
             o.c.startSignIn();
             o.c.useNumberInstead();
         },
         Step::signIn},
        {"beta e-mail", at(Step::betaEmail), Step::phone},
        {"code after SMS", [](Onboarding& o) { o.atCode(true); }, Step::phone},
        {"code after recovery e-mail",
         [](Onboarding& o) {
             // The code screen backs to wherever the code was asked for: the phone after an SMS,
             // the existing account after a recovery e-mail, the beta e-mail screen after a beta
             // code. The extra start answer is for the second code, as the walk used up the first.
             o.atExistingAccount();
             o.identity.starts.push_back(started("v-e"));
             kit::await(o.c.recoverWithEmailToo());
         },
         Step::existingAccount},
        {"code after beta e-mail",
         [](Onboarding& o) {
             o.c.setEmail(QStringLiteral("t@e.org"));
             o.identity.starts.push_back(started("v-b"));
             kit::await(o.c.sendBetaCode());
         },
         Step::betaEmail},
        {"code help", at(Step::codeHelp), Step::code},
        {"existing account", at(Step::existingAccount), std::nullopt},
        {"recovery pending", at(Step::recoveryPending), std::nullopt},
        {"device setup", at(Step::deviceSetup), std::nullopt},
        {"done", at(Step::done), std::nullopt},
    };
    for (const BackRow& r : rows) {
        // A new fixture for each row keeps the road, channel and queued answers of one row from
        // reaching the next.
        Onboarding o;
        r.arrange(o);
        EXPECT_EQ(planFor(o.c).back, r.back) << r.what;
        // The back action is the controller's go: it lands where the plan says.
        if (r.back) {
            o.c.go(*r.back);
            EXPECT_EQ(o.c.step(), *r.back);
        }
    }
}

TEST(ScreenPlan, TermsButtonFollowsTheTickAndBusy) {
    Onboarding o;
    o.c.go(Step::terms);
    EXPECT_FALSE(planFor(o.c).primary->enabled);
    o.c.setAgreed(true);
    EXPECT_TRUE(planFor(o.c).primary->enabled);
    o.c.setAgreed(false);
    EXPECT_FALSE(planFor(o.c).primary->enabled);
}

TEST(ScreenPlan, ButtonsAndCardsWaitWhileBusy) {
    Onboarding o;
    o.atExistingAccount();
    o.c.setAgreed(true);
    // Plain copies of what the plans said while the recovery was running. By the time await
    // returns the controller is no longer busy, so the values must be taken inside the signal.
    struct Seen {
        bool cards;
        bool passkey;
        bool termsEnabled;
        bool termsBusy;
    };
    std::optional<Seen> during;
    o.identity.recoveries.push_back(pending({}));
    QObject::connect(&o.c, &OnboardingController::changed, [&] {
        // Takes only the first busy moment. If none comes, during stays empty and the ASSERT below
        // reports it.
        if (!o.c.busy() || during)
            return;
        const ScreenPlan existing = planFor(o.c);
        // go() emits changed, which would call this same lambda again while during is still empty,
        // and so on without end. Signals stay blocked until the sample is taken.
        o.c.blockSignals(true);
        const Step was = o.c.step();
        OnboardingController& c = o.c;
        // Reading other screens' plans in the same busy state.
        c.go(Step::signIn);
        const ScreenPlan signIn = planFor(c);
        c.go(Step::terms);
        const ScreenPlan terms = planFor(c);
        // Puts the step back before signals are unblocked, so the running recovery carries on from
        // the screen it started on.
        c.go(was);
        c.blockSignals(false);
        during = Seen{existing.cardsEnabled, signIn.secondary->enabled, terms.primary->enabled,
                      terms.primary->busy};
    });
    kit::await(o.c.recoverWithSmsOnly());
    ASSERT_TRUE(during.has_value());
    EXPECT_FALSE(during->cards);
    EXPECT_FALSE(during->passkey);
    EXPECT_FALSE(during->termsEnabled);
    EXPECT_TRUE(during->termsBusy);
    // The recovery ended on the pending screen, so the case returns to the cards to see them
    // enabled again once nothing is running.
    o.c.go(Step::existingAccount);
    EXPECT_TRUE(planFor(o.c).cardsEnabled);
}

TEST(ScreenPlan, HeadingsFollowTheRoadAndTheChannel) {
    Onboarding o;
    o.atCode(true);
    EXPECT_EQ(planFor(o.c).subtitle, QStringLiteral("codeSentToNumber"));
    o.c.go(Step::phone);
    EXPECT_EQ(planFor(o.c).title, QStringLiteral("phoneTitle"));
    // Starting the other road on the same controller must change the title of the same phone
    // screen.
    o.c.startSignIn();
    o.c.useNumberInstead();
    EXPECT_EQ(planFor(o.c).title, QStringLiteral("signIn"));

    Onboarding e;
    e.atExistingAccount();
    e.identity.starts.push_back(started("v-e"));
    kit::await(e.c.recoverWithEmailToo());
    EXPECT_EQ(planFor(e.c).subtitle, QStringLiteral("codeSentToEmail"));

    Onboarding b;
    b.c.setEmail(QStringLiteral("t@e.org"));
    b.identity.starts.push_back(started("v-b"));
    kit::await(b.c.sendBetaCode());
    EXPECT_EQ(planFor(b.c).subtitle, QStringLiteral("codeSentToAddress"));
}

TEST(ScreenPlan, ResendCardCountsDownThenOffersTheChannel) {
    Onboarding o;
    o.atCode(true); // 30 s wait
    o.c.go(Step::codeHelp);
    // After 0.6 s of the 30 s wait 29.4 s remain, and the plan says 30: part seconds are rounded
    // up, so the count does not reach zero early. Another 30 s makes 30.6 s in all, past the wait,
    // and the card offers the SMS instead.
    o.clock.advance(600ms);
    ScreenPlan p = planFor(o.c);
    EXPECT_EQ(p.resendBody, QStringLiteral("resendAvailableIn"));
    EXPECT_EQ(p.resendSeconds, std::optional(30));
    o.clock.advance(30s);
    p = planFor(o.c);
    EXPECT_EQ(p.resendBody, QStringLiteral("resendBySms"));
    EXPECT_FALSE(p.resendSeconds.has_value());

    Onboarding b;
    b.c.setEmail(QStringLiteral("t@e.org"));
    // A wait of zero offers the resend at once, here by e-mail because the code went out that way.
    b.identity.starts.push_back(started("v-b", 0s));
    kit::await(b.c.sendBetaCode());
    b.c.go(Step::codeHelp);
    EXPECT_EQ(planFor(b.c).resendBody, QStringLiteral("resendByEmail"));
}

TEST(ScreenPlan, PendingRecoveryArrangement) {
    Onboarding with;
    // The authenticator section takes the main place, so there is no primary button and the way
    // back is the secondary one. Without the factor the way back moves up to primary and no
    // secondary is left.
    with.atRecoveryPending({QStringLiteral("authenticator")});
    ScreenPlan p = planFor(with.c);
    EXPECT_TRUE(p.authenticatorSection);
    EXPECT_FALSE(p.primary.has_value());
    EXPECT_EQ(p.secondary->label, QStringLiteral("backToStart"));
    EXPECT_EQ(p.title, QStringLiteral("recoveryReadyLater")); // no ready time given

    Onboarding without;
    without.atRecoveryPending({});
    p = planFor(without.c);
    EXPECT_FALSE(p.authenticatorSection);
    EXPECT_FALSE(p.secondary.has_value());
    EXPECT_EQ(p.primary->label, QStringLiteral("backToStart"));
}

TEST(ScreenPlan, DeviceSetupOffersTryAgainOnlyAfterAFailure) {
    Onboarding o;
    o.c.go(Step::deviceSetup);
    // The step was reached by go(), so no enrolment has run or failed: the button shows the setup
    // title and is neither enabled nor busy. Only the failed enrolment below turns it into an
    // enabled tryAgain.
    EXPECT_EQ(planFor(o.c).primary, (ScreenButton{QStringLiteral("setupTitle"), false, false}));
    o.withBirth();
    o.atCode(true);
    o.identity.verifies.push_back(VerifyResult{QStringLiteral("pp"), false});
    o.identity.accounts.emplace_back(AccountResult{QStringLiteral("et")});
    o.device.enrolls.push_back(ApiError(0, QStringLiteral("network")));
    kit::await(o.c.verify(QStringLiteral("123456")));
    ASSERT_EQ(o.c.step(), Step::deviceSetup);
    EXPECT_EQ(planFor(o.c).primary, (ScreenButton{QStringLiteral("tryAgain"), true, false}));
}

} // namespace

namespace {

TEST(ScreenModel, FollowsTheControllerAndBacksAlongThePlan) {
    Onboarding o;
    OnboardingScreenModel model(o.c);
    int notified = 0;
    QObject::connect(&model, &OnboardingScreenModel::changed, [&] { ++notified; });
    EXPECT_FALSE(model.hasBack()); // splash
    // With no back step in the plan, goBack() must leave the controller where it is.
    model.goBack();
    EXPECT_EQ(o.c.step(), Step::splash);

    o.c.startSignIn();
    o.c.useNumberInstead();
    // One notification for each of the two calls above; more would mean needless refreshes for
    // whoever listens.
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(model.titleKey(), QStringLiteral("signIn"));
    EXPECT_TRUE(model.hasBack());
    model.goBack();
    EXPECT_EQ(o.c.step(), Step::signIn);
    EXPECT_EQ(model.secondaryKey(), QStringLiteral("signInWithPasskey"));
    EXPECT_TRUE(model.secondaryEnabled());
}

TEST(ScreenModel, OutlivingTheControllerIsHarmless) {
    // Held by pointer so that the controller can be destroyed while the model, a local, lives on.
    // That is the reverse of the usual order, where the later local goes first.
    auto o = std::make_unique<Onboarding>();
    OnboardingScreenModel model(o->c);
    o->c.go(Step::privacy);
    o.reset();
    // Both calls run with the controller gone, so the model must not reach for it: goBack() has to
    // return quietly and stepNumber() still has to answer 1.
    model.goBack();
    EXPECT_EQ(model.stepNumber(), 1);
}

} // namespace
