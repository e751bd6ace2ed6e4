#pragma once

// Makes Tokens, TextStyles, AppTheme and the brand marks known to QML under "Varnok" 1.0.
// Safe to call more than once.
void registerThemeTypes();
