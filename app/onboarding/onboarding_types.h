#pragma once

// Registers the onboarding controller and screen model with QML (module "Varnok"); once per
// process, before the onboarding QML loads.
void registerOnboardingTypes();
