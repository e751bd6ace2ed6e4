#pragma once

#include "profiles_public/call_hours_screen.h"
#include "profiles_public/profiles_env.h"

class AppLifecycle;
class ReelSheetHost;
struct StudioOpeners;

// Fills the studio's openers of the owner's tools that are still empty: profile views, call
// hours, verification, the photo, the switcher, sharing, follow lists and the hearts dialog.
// Sheets show on `sheets`; without it the switcher and the hearts dialog stay empty.
void fillOwnerOpeners(StudioOpeners& open, const ProfilesEnv& env, ReelSheetHost* sheets,
                      AppLifecycle* lifecycle = nullptr, CallHoursScreen::PickTime pickTime = {});
