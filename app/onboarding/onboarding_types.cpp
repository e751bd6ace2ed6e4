/*
 * Makes both onboarding classes known to QML: QML can create the screen model itself but only
 * receives the controller from C++, and a static flag turns repeated calls into no-ops.
 */
#include "onboarding/onboarding_types.h"

#include "onboarding/onboarding_controller.h"
#include "onboarding/onboarding_screen_model.h"

#include <QQmlEngine>

void registerOnboardingTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    qmlRegisterUncreatableType<OnboardingController>("Varnok", 1, 0, "OnboardingController",
                                                     QStringLiteral("made by the app state"));
    qmlRegisterType<OnboardingScreenModel>("Varnok", 1, 0, "OnboardingScreenModel");
}
