#pragma once

#include <QCoro/QCoroFwd>

// Whether the computer is on Wi-Fi or Ethernet; anything else, or a failing query, is no.
class Connectivity {
public:
    virtual ~Connectivity();
    virtual QCoro::Task<bool> onWifiOrEthernet() = 0;
};

// Qt's network information backend.
class SystemConnectivity final : public Connectivity {
public:
    QCoro::Task<bool> onWifiOrEthernet() override;
};
