#pragma once

// Businesses in a chat world: seats set up through the local server's dev routes, and a real
// business controller per device over the device's own engine, store, vault and secret store.

#include "business/business_controller.h"
#include "business/business_storage.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kit {
class ChatWorld;
struct ChatDevice;
} // namespace kit

namespace businesstest {

struct BusinessDevice {
    explicit BusinessDevice(kit::ChatDevice& device);
    ~BusinessDevice();

    kit::ChatDevice& device;
    BusinessDirectory directory;
    std::unique_ptr<BusinessController> controller;
    BusinessVault* vault = nullptr; // the controller's
    QStringList removedNames;
    int refreshes = 0;
};

class BusinessWorld {
public:
    explicit BusinessWorld(kit::ChatWorld& world);
    ~BusinessWorld();

    // Makes the account a business whose owner seat holds the device; the owner seat's id.
    QString makeBusiness(const QString& account, const QString& name, kit::ChatDevice& owner);
    // A seat of the business (admin or agent) holding the device; its id.
    QString addSeat(const QString& account, const QString& label, const QString& role,
                    kit::ChatDevice& device);
    // A controller over the device, not started yet. The world owns it.
    BusinessDevice& business(kit::ChatDevice& device);
    // Starts the controller and lets its first requests finish.
    void start(BusinessDevice& b);

private:
    kit::ChatWorld& world_;
    std::vector<std::unique_ptr<BusinessDevice>> devices_;
};

} // namespace businesstest
