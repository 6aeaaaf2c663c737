/*
 * Turns the system's network notifications into the connection-kind lists that Connectivity
 * subscribers receive. start() loads a QNetworkInformation backend that supports reachability.
 * Only when one loads does it mark itself available and connect both the reachability and the
 * transport-medium change signals to report(). report() then reads the current state and emits a
 * one-element list.
 */
#include "data/sync/connectivity.h"

#include <QNetworkInformation>

namespace talvora {

void SystemConnectivity::start() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    m_available = true;
    connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemConnectivity::report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &SystemConnectivity::report);
}

void SystemConnectivity::report() {
    const QNetworkInformation* info = QNetworkInformation::instance();
    const auto reachability = info->reachability();
    // A disconnected machine reports "none" whatever its medium, which is what the sync service
    // reads as offline.
    if (reachability == QNetworkInformation::Reachability::Disconnected) {
        emit reported({QStringLiteral("none")});
        return;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        emit reported({QStringLiteral("ethernet")});
        break;
    case QNetworkInformation::TransportMedium::WiFi:
        emit reported({QStringLiteral("wifi")});
        break;
    case QNetworkInformation::TransportMedium::Cellular:
        emit reported({QStringLiteral("mobile")});
        break;
    case QNetworkInformation::TransportMedium::Bluetooth:
        emit reported({QStringLiteral("bluetooth")});
        break;
    // Any medium not named above, an unknown one included, is reported as "other".
    default:
        emit reported({QStringLiteral("other")});
        break;
    }
}

} // namespace talvora
