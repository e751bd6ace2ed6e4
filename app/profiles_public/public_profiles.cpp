/*
 * Keeps the pending link handle in one process-wide object and couples a client's acting profile
 * to the settings through two callbacks running in opposite directions.
 */
#include "profiles_public/public_profiles.h"

#include "discover/discover_api.h"
#include "notices/reels_notices.h"
#include "platform/detach.h"
#include "settings/app_settings.h"

#include <QCoro/QCoroTask>
#include <QPointer>

void ProfileLinkRequests::setPending(const QString& handle) {
    if (handle == pending_)
        return;
    pending_ = handle;
    emit changed();
}

ProfileLinkRequests& profileLinkRequests() {
    static ProfileLinkRequests requests;
    return requests;
}

std::function<void()> bindReelsProfile(DiscoverApi& discover, AppSettings& settings) {
    QPointer<DiscoverApi> client(&discover);
    QPointer<AppSettings> stored(&settings);
    // This runs before onProfileChanged is assigned, so the first restore is not reported back to
    // the binding's own callback.
    discover.restoreProfile(settings.reelsProfile());
    const QMetaObject::Connection listening =
        QObject::connect(&settings, &AppSettings::changed, &discover, [client, stored] {
            if (client && stored)
                client->restoreProfile(stored->reelsProfile());
        });
    discover.onProfileChanged = [stored](std::optional<QString> id) {
        if (!stored || stored->reelsProfile() == id)
            return;
        // The slot is fixed when the switch is reported, so the write still lands there if the
        // current slot changes before the update applies it.
        const QString slot = stored->currentSlot();
        // Not notified: the listener above would otherwise restore from its own write.
        detach(stored,
               stored->update([slot, id](AppSettings& s) { s.valuesOf(slot).reelsProfile = id; },
                              false),
               QStringLiteral("acting profile store"));
    };
    // The weak pointer lets this closure run after the client is gone.
    return [client, listening] {
        QObject::disconnect(listening);
        if (client)
            client->onProfileChanged = nullptr;
    };
}
