#pragma once

#include "onboarding/onboarding_controller.h"

#include <QString>
#include <optional>

// A bottom button of an onboarding screen: the catalogue key of its label and its state.
struct ScreenButton {
    QString label;
    bool enabled = false;
    bool busy = false;

    friend bool operator==(const ScreenButton&, const ScreenButton&) = default;
};

// Everything an onboarding screen decides from the controller, so that the QML only binds.
// Texts are catalogue keys; the view-models look them up.
struct ScreenPlan {
    // Where the back action leads; none when the screen has no back action.
    std::optional<OnboardingController::Step> back;
    // The "n of 3" label of the sign-up steps, 0 for none.
    int stepNumber = 0;
    QString title;
    QString subtitle;
    std::optional<ScreenButton> primary;
    std::optional<ScreenButton> secondary;
    // The code-help resend card: its body key, and the seconds it shows while waiting.
    QString resendBody;
    std::optional<int> resendSeconds;
    // The existing-account cards and the code-help cards take taps.
    bool cardsEnabled = false;
    // The pending-recovery screen offers an authenticator code.
    bool authenticatorSection = false;
};

ScreenPlan planFor(const OnboardingController& c);
