#include "settings/linked_devices.h"

#include "l10n/shell/shell_l10n.h"

#include <QCoro/QCoroTask>

DevicesPage::DevicesPage(AccountActions& account, QObject* parent)
    : QObject(parent)
    , account_(account) {}

QString DevicesPage::backLabel() const {
    // English until the view-models read the locale of their scope.
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return english->devicesPageBack();
}
