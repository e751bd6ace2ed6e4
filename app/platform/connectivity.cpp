/*
 * Answers from Qt's network information backend, loading one that reports the transport medium if
 * none is there yet.
 */
#include "platform/connectivity.h"

#include <QCoro/QCoroTask>
#include <QNetworkInformation>

Connectivity::~Connectivity() = default;

QCoro::Task<bool> SystemConnectivity::onWifiOrEthernet() {
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium))
        co_return false;
    const QNetworkInformation* info = QNetworkInformation::instance();
    // An instance that already existed skipped the load above, so its support for the feature must
    // be checked here.
    if (!info || !info->supports(QNetworkInformation::Feature::TransportMedium))
        co_return false;
    const auto medium = info->transportMedium();
    co_return medium == QNetworkInformation::TransportMedium::WiFi ||
        medium == QNetworkInformation::TransportMedium::Ethernet;
}
