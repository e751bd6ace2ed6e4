#pragma once

#include <functional>

class AppSettings;
class QObject;
class QQuickItem;

// The settings of the nearest app frame above a screen.
namespace SettingsScope {

// The settings above `item`, and `rebuild` called on `dependent` whenever they notify. Without a
// frame: one shared object with every default that has no target and is never written.
AppSettings& of(const QQuickItem* item, QObject* dependent, std::function<void()> rebuild);
// The same settings without a dependency, for code that must not rebuild when they change.
AppSettings& lookup(const QQuickItem* item);
// The shared default object.
AppSettings& fallback();

} // namespace SettingsScope
