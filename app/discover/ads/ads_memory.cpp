/*
 * Keeps the hidden ad ids and blocked advertiser ids of one Discover client and decides from them
 * whether a reel has to disappear. Changes emit changed(), even when the sets stay the same.
 */
#include "discover/ads/ads_memory.h"

#include "discover/discover_api.h"
#include "discover/reel_records.h"
#include "l10n/l10n_locale.h"

AdsMemory::AdsMemory(QObject* parent)
    : QObject(parent) {}

void AdsMemory::hide(const QString& adId) {
    hidden_.insert(adId);
    emit changed();
}

void AdsMemory::block(const QString& advertiserId, bool on) {
    if (on)
        blocked_.insert(advertiserId);
    else
        blocked_.remove(advertiserId);
    emit changed();
}

bool AdsMemory::gone(const Reel& reel) const {
    // An unsponsored reel is never gone, whatever the sets hold.
    if (!reel.sponsored)
        return false;
    if (!reel.ad)
        return true;
    return hidden_.contains(reel.ad->id) || blocked_.contains(reel.ad->advertiserId);
}

AdsMemory& adsMemory(DiscoverApi& client) {
    // Looks among direct children only, matching how the memory is created below.
    if (auto* found = client.findChild<AdsMemory*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new AdsMemory(&client);
}

QString adsLanguage(const QString& localeName) {
    if (localeName.isEmpty())
        return QStringLiteral("en");
    return appLanguage(canonicalLanguage(Locale::parse(localeName).language));
}
