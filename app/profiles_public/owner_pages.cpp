/*
 * Maps a kind to a new page that gets no parent here, so the caller takes charge of it; a missing
 * client gives null, just as an unknown kind does.
 */
#include "profiles_public/owner_pages.h"

#include "profiles_public/profile_views.h"
#include "profiles_public/verified_screen.h"
#include "profiles_public/wallet/wallet_screen.h"

QObject* ownerPageFor(const QString& kind, ProfilesEnv env, AppLifecycle* lifecycle) {
    if (!env.discover)
        return nullptr;
    if (kind == u"profileViews")
        return new ProfileViewsScreen(std::move(env));
    if (kind == u"verified")
        return new VerifiedScreen(std::move(env), lifecycle);
    if (kind == u"wallet")
        return new WalletScreen(std::move(env));
    return nullptr;
}
