#pragma once

// Makes Tokens, TextStyles, AppTheme, the brand marks and Icon known to QML under "Varnok" 1.0, and
// picks the app's control style. Call it before any QML imports QtQuick.Controls; safe to call
// more than once.
void registerThemeTypes();
