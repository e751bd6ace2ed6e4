#include "backup/restore_page.h"

#include "backup/backup_service.h"
#include "l10n/shell/shell_l10n.h"

RestorePage::RestorePage(BackupService* backup, std::function<void()> done, QObject* parent)
    : QObject(parent)
    , backup_(backup)
    , done_(std::move(done)) {}

QString RestorePage::doneLabel() const {
    // English until the view-models read the locale of their scope.
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return english->restorePageDone();
}

void RestorePage::finish() {
    if (auto done = std::exchange(done_, nullptr))
        done();
}
