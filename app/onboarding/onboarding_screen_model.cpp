#include "onboarding/onboarding_screen_model.h"

OnboardingScreenModel::OnboardingScreenModel(OnboardingController& controller, QObject* parent)
    : QObject(parent)
    , controller_(&controller)
    , plan_(planFor(controller)) {
    connect(&controller, &OnboardingController::changed, this, &OnboardingScreenModel::refresh);
}

void OnboardingScreenModel::refresh() {
    if (!controller_)
        return;
    plan_ = planFor(*controller_);
    emit changed();
}

void OnboardingScreenModel::goBack() {
    if (controller_ && plan_.back)
        controller_->go(*plan_.back);
}
