#pragma once

#include "discover/ui/shared_reel.h"
#include "l10n/catalogue.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class AppNavigator;
class DiscoverApi;
class DiscoverL10n;
class QObject;

// What every public-profile screen is made with: the account's Discover client, the app's
// navigator and snack bar, and the scope its texts come from. A screen without a navigator
// opens nothing; without a snack bar it says nothing.
struct ProfilesEnv {
    DiscoverApi* discover = nullptr;
    AppNavigator* navigator = nullptr;
    std::function<void(const QString&)> snack;
    // A bar that stays until dismissed, with one button; none: such bars are said as plain ones.
    std::function<void(const QString& text, const QString& label, std::function<void()> run)>
        stickySnack;
    BuildContext ctx;
    // Watches a list of reels from the given index, returning when the viewer closes; none:
    // tiles open nothing.
    std::function<QCoro::Task<void>(std::vector<SharedReelPtr> reels, int index)> openReels;
    // The share page of a profile; none: the menu's share entry does nothing.
    std::function<void(const PublicProfile& profile)> openShareProfile;
    // The app's web address, which profile links name.
    QString webBase;

    // The scope's catalogue, English when the scope holds none.
    const DiscoverL10n& texts() const;
    // "@" and the handle, isolated under a right-to-left direction.
    QString handle(const QString& handle) const;
    void say(const QString& text) const;
    void sayWithAction(const QString& text, const QString& label, std::function<void()> run) const;
    // Pushes an owned page of `kind` and yields once it has left the stack; nothing without a
    // navigator.
    QCoro::Task<void> pushAndWait(QString kind, QObject* page) const;
    // Takes the page off the stack; false when no navigator holds it (its QML then goes itself).
    bool pop(QObject* page) const;
};

// The count a plural word picks its form from: counts past int keep the plural form.
inline int countForm(int64_t n) {
    return n > 1000000000 ? 1000000000 : n < 0 ? 0 : int(n);
}
