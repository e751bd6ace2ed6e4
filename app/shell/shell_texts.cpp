#include "shell/shell_texts.h"

#include "l10n/l10n_locale.h"
#include "l10n/shell/shell_l10n.h"

#include <memory>

const ShellL10n& shellTexts() {
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return *english;
}
