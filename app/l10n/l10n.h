#pragma once

// What screens use of the localization framework besides the family accessors.

#include "l10n/catalogue.h"
#include "l10n/l10n_locale.h"

#include <QString>

namespace L10nContext {

// U+2066 + text + U+2069 when the direction in force is right to left; else the text.
QString ltrText(const BuildContext& ctx, const QString& text);
// ltrText of "@" and the handle.
QString handle(const BuildContext& ctx, const QString& handle);

} // namespace L10nContext
