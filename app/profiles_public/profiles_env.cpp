#include "profiles_public/profiles_env.h"

#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n.h"

#include <memory>

const DiscoverL10n& ProfilesEnv::texts() const {
    if (const DiscoverL10n* scoped = DiscoverL10n::of(ctx))
        return *scoped;
    static const std::unique_ptr<DiscoverL10n> english =
        lookupDiscoverL10n(Locale(QStringLiteral("en")));
    return *english;
}

QString ProfilesEnv::handle(const QString& handle) const {
    return L10nContext::handle(ctx, handle);
}

void ProfilesEnv::say(const QString& text) const {
    if (snack)
        snack(text);
}
