#include "settings/linked_devices.h"

#include "l10n/shell/shell_l10n.h"

#include <QCoro/QCoroTask>

LinkedDeviceWatch::LinkedDeviceWatch(DeviceLoader loader, SecureSeenStore seen, QString slot,
                                     const Clock& clock)
    : loader_(std::move(loader))
    , seen_(std::move(seen))
    , slot_(std::move(slot))
    , clock_(clock) {}

QCoro::Task<void> LinkedDeviceWatch::check(QObject*, std::function<void()> openDevices) {
    ++checks_;
    openDevices_ = std::move(openDevices);
    co_return;
}

DevicesPage::DevicesPage(AccountActions& account, QObject* parent)
    : QObject(parent)
    , account_(account) {}

QString DevicesPage::backLabel() const {
    // English until the view-models read the locale of their scope.
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return english->devicesPageBack();
}
