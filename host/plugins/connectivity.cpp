/*
 * Answers the app's connectivity question over a channel by mapping Qt's reachability to three
 * words. Registration only installs the handler; the network backend is looked up when a call
 * arrives.
 */
#include "entry/app_entry.h"
#include "platform/native_channels.h"
#include "plugins/plugins.h"

#include <QCoro/QCoroTask>
#include <QNetworkInformation>

// "check": "online", "offline" or "unknown", from the platform's network information.
void registerConnectivity(PluginRegistrar& registrar) {
    registrar.channels().registerHandler(
        QStringLiteral("varnok/connectivity"),
        [](QString method, ChannelValue) -> QCoro::Task<ChannelValue> {
            if (method != u"check")
                throw ChannelError(QStringLiteral("unimplemented"), method);
            // The backend is loaded on the first check and reused afterwards. When none offers
            // reachability, the answer is "unknown" instead of an error, and the next check tries
            // again.
            if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(
                                                        QNetworkInformation::Feature::Reachability))
                co_return ChannelValue("unknown");
            switch (QNetworkInformation::instance()->reachability()) {
            case QNetworkInformation::Reachability::Online:
            case QNetworkInformation::Reachability::Site:
            // Reaching just the local network or site already counts as online.
            case QNetworkInformation::Reachability::Local:
                co_return ChannelValue("online");
            case QNetworkInformation::Reachability::Disconnected:
                co_return ChannelValue("offline");
            default:
                co_return ChannelValue("unknown");
            }
        });
}
