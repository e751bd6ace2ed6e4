#pragma once

#include "profiles_public/profiles_env.h"

class AppLifecycle;
class QObject;

// The profile owner's pages the settings home opens by kind ("profileViews", "verified",
// "wallet"); none for any other kind.
QObject* ownerPageFor(const QString& kind, ProfilesEnv env, AppLifecycle* lifecycle);
