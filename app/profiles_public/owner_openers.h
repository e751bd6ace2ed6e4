#pragma once

#include "profiles_public/call_hours_screen.h"
#include "profiles_public/profiles_env.h"

class AppLifecycle;
class ReelSheetHost;
struct StudioOpeners;

struct StudioInputs;

// Fills the studio's openers of the owner's tools that are still empty: profile views, call
// hours, verification, the photo, the switcher, sharing, follow lists, the hearts dialog and the
// shelves section. Sheets show on `sheets`; without it the switcher and the hearts dialog stay
// empty.
void fillOwnerOpeners(StudioOpeners& open, const ProfilesEnv& env, ReelSheetHost* sheets,
                      AppLifecycle* lifecycle = nullptr, CallHoursScreen::PickTime pickTime = {});
// The same over a studio's own inputs.
void fillOwnerOpeners(StudioOpeners& open, const StudioInputs& in);
// Changes the acting profile's photo from the one at this address (empty: none) and lets the
// image cache forget the old one; true once a new one was stored.
std::function<QCoro::Task<bool>(QString photoUrl)> profilePhotoChanger(const ProfilesEnv& env);
// Makes every studio fill its empty openers with the owner's tools (studioProfileOpeners).
void installOwnerOpeners();
// Lets the windows' image cache forget pictures no item shows any more, so a replaced photo is
// read afresh.
void releasePictureCache();
