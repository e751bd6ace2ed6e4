/*
 * Builds the English catalogue on first use and returns that same one afterwards.
 */
#include "settings/english_texts.h"

#include "l10n/l10n_locale.h"
#include "l10n/shell/shell_l10n.h"

const ShellL10n& englishShellTexts() {
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return *english;
}
