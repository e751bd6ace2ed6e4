#include "settings/settings_scope.h"

#include "settings/app_settings.h"
#include "shell/app_scope.h"

namespace SettingsScope {

AppSettings& fallback() {
    // Never loaded, so it never gains a target and no update of it writes.
    static AppSettings* const shared = new AppSettings();
    return *shared;
}

AppSettings& lookup(const QQuickItem* item) {
    AppScope* scope = item ? AppScope::of(item) : nullptr;
    return scope ? scope->settings() : fallback();
}

AppSettings& of(const QQuickItem* item, QObject* dependent, std::function<void()> rebuild) {
    AppSettings& settings = lookup(item);
    if (dependent && rebuild)
        QObject::connect(&settings, &AppSettings::changed, dependent, std::move(rebuild));
    return settings;
}

} // namespace SettingsScope
