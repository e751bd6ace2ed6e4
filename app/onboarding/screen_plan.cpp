/*
 * Maps the controller's current step and state to a ScreenPlan, with no side effects. Each case
 * sets only what its screen shows and leaves the rest at the struct's defaults, so an unset button
 * or back step means the screen has none. Texts are catalogue keys, which the screen model
 * resolves later. The buttons chosen here must match the actions its primary() and secondary() run
 * for the same step.
 */
#include "onboarding/screen_plan.h"

using Step = OnboardingController::Step;

namespace {

// A busy button is also disabled: on the terms step with agreed and busy both true, the result is
// enabled false, busy true.
ScreenButton button(const char* label, bool hasAction, bool busy) {
    return {QString::fromLatin1(label), hasAction && !busy, busy};
}

} // namespace

ScreenPlan planFor(const OnboardingController& c) {
    ScreenPlan p;
    const bool busy = c.busy();
    const auto text = [](const char* key) { return QString::fromLatin1(key); };
    switch (c.step()) {
    // The splash keeps an empty plan; it has no buttons and moves on by a tap.
    case Step::splash:
        break;
    case Step::welcome:
        p.title = text("welcomeHeadline");
        p.subtitle = text("welcomeBody");
        p.primary = button("getStarted", true, false);
        p.secondary = button("haveAccount", true, false);
        break;
    case Step::privacy:
        p.back = Step::welcome;
        p.stepNumber = 1;
        p.title = text("privacyTitle");
        p.subtitle = text("privacySubtitle");
        p.primary = button("continueLabel", true, false);
        break;
    case Step::birth:
        p.back = Step::privacy;
        p.stepNumber = 2;
        p.title = text("birthTitle");
        p.subtitle = text("birthSubtitle");
        p.primary = button("continueLabel", true, false);
        break;
    case Step::notEligible:
        p.title = text("notEligibleTitle");
        p.subtitle = text("notEligibleBody");
        p.primary = button("backToStart", true, false);
        break;
    case Step::terms:
        p.back = Step::birth;
        p.stepNumber = 3;
        p.title = text("termsTitle");
        p.subtitle = text("termsSubtitle");
        p.primary = button("acceptAndContinue", c.agreed(), busy);
        break;
    case Step::signIn:
        p.back = Step::welcome;
        p.title = text("welcomeBack");
        p.subtitle = text("signInSubtitleNumber");
        p.primary = button("signInWithNumber", true, false);
        // Built directly because button() would also mark it busy; here it is just disabled during
        // a request.
        p.secondary = ScreenButton{text("signInWithPasskey"), !busy, false};
        break;
    case Step::phone:
        // The phone step is shared by sign-up and sign-in, so the back target and the title depend
        // on which one is running.
        p.back = c.signingUp() ? Step::terms : Step::signIn;
        p.title = text(c.signingUp() ? "phoneTitle" : "signIn");
        p.subtitle = text("phoneSubtitle");
        p.primary = button("sendCode", true, busy);
        break;
    case Step::betaEmail:
        p.back = Step::phone;
        p.title = text("betaEmailTitle");
        p.subtitle = text("betaEmailSubtitle");
        p.primary = button("sendCode", true, busy);
        break;
    case Step::code:
        // The channel tells where the code was asked for, and back returns to that step.
        if (c.channel() == QLatin1String("email")) {
            p.back = Step::existingAccount;
            p.subtitle = text("codeSentToEmail");
        } else if (c.channel() == QLatin1String("beta_email")) {
            p.back = Step::betaEmail;
            p.subtitle = text("codeSentToAddress");
        } else {
            p.back = Step::phone;
            p.subtitle = text("codeSentToNumber");
        }
        p.title = text("codeTitle");
        p.primary = button("verify", true, busy);
        // Stays enabled during verification, so help remains reachable.
        p.secondary = ScreenButton{text("noCode"), true, false};
        break;
    case Step::codeHelp:
        p.back = Step::code;
        p.title = text("noCode");
        p.subtitle = text("codeHelpSubtitle");
        if (c.canResend()) {
            p.resendBody =
                text(c.channel() == QLatin1String("beta_email") ? "resendByEmail" : "resendBySms");
        } else {
            p.resendBody = text("resendAvailableIn");
            // The cast drops the fraction and 1 is added: 29.4 s shows 30 and 0.3 s shows 1, so
            // the countdown doesn't read 0 while the wait still runs.
            p.resendSeconds =
                int(std::chrono::duration_cast<std::chrono::seconds>(c.resendWait()).count()) + 1;
        }
        p.cardsEnabled = true;
        break;
    case Step::existingAccount:
        p.title = text("welcomeBack");
        p.subtitle = text("existingAccountSubtitle");
        p.cardsEnabled = !busy;
        break;
    case Step::recoveryPending:
        // The dated title is chosen only when a ready time exists, since title() needs it to fill
        // in the day.
        p.title = text(c.readyAt() ? "recoveryReadyOn" : "recoveryReadyLater");
        p.subtitle = text("recoverySubtitle");
        p.authenticatorSection = c.factors().contains(QStringLiteral("authenticator"));
        // The way back to the start moves to the secondary button when the authenticator section
        // is shown.
        if (p.authenticatorSection)
            p.secondary = ScreenButton{text("backToStart"), true, false};
        else
            p.primary = button("backToStart", true, false);
        break;
    case Step::deviceSetup:
    case Step::done:
        p.title = text("setupTitle");
        p.subtitle = text("setupSubtitle");
        // Without an error the button only shows progress: it repeats the title as its label and
        // can't be pressed.
        p.primary = c.error() ? button("tryAgain", true, busy) : button("setupTitle", false, busy);
        break;
    }
    return p;
}
