#include "profiles_public/profiles_env.h"

#include "l10n/app_language.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n.h"

#include <memory>

const DiscoverL10n& ProfilesEnv::texts() const {
    if (const DiscoverL10n* scoped = DiscoverL10n::of(ctx))
        return *scoped;
    // Screens the shell builds outside a scope speak the mounted app's language.
    return inAppLanguage(&lookupDiscoverL10n);
}

QString ProfilesEnv::handle(const QString& handle) const {
    return L10nContext::handle(ctx, handle);
}

void ProfilesEnv::say(const QString& text) const {
    if (snack)
        snack(text);
}
