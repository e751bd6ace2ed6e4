/*
 * Registers one QML singleton and one type that QML may name but not create, with a static flag
 * that makes repeated calls do nothing.
 */
#include "settings/settings_types.h"

#include "settings/settings_blocks.h"

#include <QQmlEngine>

void registerSettingsTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The QML engine takes ownership of the returned object.
    qmlRegisterSingletonType<SettingsIcons>(
        "Varnok", 1, 0, "SettingsIcons",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new SettingsIcons; });
    qmlRegisterUncreatableType<SearchableTileModel>("Varnok", 1, 0, "SearchableTileModel",
                                                    "made by its page");
}
