#include "profiles_public/public_profile_screen.h"

#include "l10n/shell/shell_l10n.h"

PublicProfileScreen::PublicProfileScreen(DiscoverApi& discover, QString handle, QObject* parent)
    : QObject(parent)
    , discover_(discover)
    , handle_(std::move(handle)) {}

QString PublicProfileScreen::title() const {
    return u'@' + handle_;
}

QString PublicProfileScreen::backLabel() const {
    // English until the view-models read the locale of their scope.
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return english->publicProfileBack();
}
