/*
 * Asks inAppLanguage on every call and stores no result here.
 */
#include "shell/shell_texts.h"

#include "l10n/app_language.h"
#include "l10n/l10n_locale.h"
#include "l10n/shell/shell_l10n.h"

#include <memory>

const ShellL10n& shellTexts() {
    return inAppLanguage(&lookupShellL10n);
}
