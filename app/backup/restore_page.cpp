/*
 * Drives the restore page as a small state machine. lookUpNow finds out whether a server copy
 * exists, take obtains a file and learns which kind of secret it needs, restoreWith runs the
 * import, and finish discards the file and leaves the page. Each of these coroutines holds its own
 * reference to the alive_ flag and checks it after waiting, before it writes members or emits
 * changed, since the page may be destroyed meanwhile. The texts are derived from the members on
 * each read.
 */
#include "backup/restore_page.h"

#include "backup/backup_format.h"
#include "backup/backup_keys.h"
#include "backup/backup_service.h"
#include "backup/device_backup_files.h"
#include "l10n/app_language.h"
#include "l10n/number_format.h"
#include "l10n/onboarding/onboarding_l10n.h"
#include "platform/detach.h"
#include "platform/time.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <cmath>

// For example, 12,345,678 bytes give 12.345678, then 123 tenths, then "12.3 MB". The unit is not
// translated; the number follows the locale.
QString backupSize(qint64 bytes, const QString& localeName) {
    // The unit follows the byte count itself, so 999,999 bytes read "1,000 KB".
    const double b = static_cast<double>(bytes);
    // The floor makes 0 or 500 bytes read "1 KB" rather than "0 KB" or "0.5 KB".
    double value = std::max(b / 1e3, 1.0);
    const char* unit = "KB";
    if (bytes >= 1000000000) {
        value = b / 1e9;
        unit = "GB";
    } else if (bytes >= 1000000) {
        value = b / 1e6;
        unit = "MB";
    }
    const double tenths = std::round(value * 10.0); // half away from zero
    const QLocale locale = l10n::formatLocaleFor(localeName);
    // A whole value drops its decimal: 12,000,000 bytes are 120 tenths and read "12 MB", while
    // 1,250,000 bytes round from 12.5 to 13 tenths and read "1.3 MB".
    const bool whole = std::fmod(tenths, 10.0) == 0.0;
    const QString number = locale.toString(tenths / 10.0, 'f', whole ? 0 : 1);
    return number + QLatin1Char(' ') + QLatin1String(unit);
}

RestorePage::RestorePage(BackupService* backup, std::function<void()> done, QObject* parent)
    : QObject(parent)
    , backup_(backup)
    , done_(std::move(done)) {}

// Coroutines still waiting keep the shared flag alive through their own pointer and see false when
// they resume.
RestorePage::~RestorePage() {
    *alive_ = false;
}

const OnboardingL10n& RestorePage::texts() const {
    return inAppLanguage(&lookupOnboardingL10n);
}

// These strings are the values QML sees in the `step` property, so changing one means changing the
// QML that compares against it.
QString RestorePage::stepName() const {
    switch (step_) {
    case Step::choose:
        return QStringLiteral("choose");
    case Step::fetching:
        return QStringLiteral("fetching");
    case Step::secret:
        return QStringLiteral("secret");
    case Step::working:
        return QStringLiteral("working");
    case Step::done:
        return QStringLiteral("done");
    }
    return QStringLiteral("choose");
}

QString RestorePage::title() const {
    return texts().restoreTitle();
}
QString RestorePage::intro() const {
    return texts().restoreIntro();
}
QString RestorePage::serverTitle() const {
    return texts().restoreFromServer();
}
QString RestorePage::fileTitle() const {
    return texts().restoreFromFile();
}
QString RestorePage::skipLabel() const {
    return texts().notNow();
}
QString RestorePage::fetchingText() const {
    return texts().restoreFetching();
}
QString RestorePage::goLabel() const {
    return texts().restoreButton();
}
QString RestorePage::workingText() const {
    return texts().restoreWorking();
}
QString RestorePage::doneLabel() const {
    return texts().continueLabel();
}
bool RestorePage::secretIsCode() const {
    return code_;
}

// Three states: no lookup finished yet, finished with nothing found (a failed lookup looks the
// same), and found with its local date and size.
QString RestorePage::serverSubtitle() const {
    if (!lookedUp_)
        return texts().restoreFetching();
    if (!remote_)
        return texts().restoreServerNone();
    const QDateTime at = toLocalDateTime(remote_->createdAt);
    const QString language = AppLanguage::instance().locale().language;
    const QString date = l10n::formatMediumDate(language, at.date()) + QLatin1Char(' ') +
                         l10n::formatShortTime(language, at.time());
    return texts().restoreServerFound(date, backupSize(remote_->size, language));
}

QString RestorePage::secretPrompt() const {
    return code_ ? texts().restoreEnterKey() : texts().restoreEnterPassword();
}

QString RestorePage::secretLabel() const {
    return code_ ? texts().restoreKeyLabel() : texts().passwordLabel();
}

QString RestorePage::doneText() const {
    return result_ ? texts().restoreDone(result_->messages) : QString();
}

void RestorePage::setFile(std::optional<QString> file) {
    // Each file replaced is discarded at once, not only the last one at close.
    if (file_ && backup_ && file_ != file)
        backup_->discard(*file_);
    file_ = std::move(file);
}

QCoro::Task<void> RestorePage::lookUpNow() {
    // lookingUp_ stops a second lookup while one is waiting; lookedUp_ stops later ones, even
    // after a failure.
    if (lookedUp_ || lookingUp_ || !backup_)
        co_return;
    lookingUp_ = true;
    const std::shared_ptr<bool> alive = alive_;
    std::optional<RemoteBackup> found;
    try {
        auto asking = backup_->serverBackup();
        found = co_await std::move(asking);
    } catch (...) {
        found.reset();
    }
    if (!*alive)
        co_return;
    lookingUp_ = false;
    lookedUp_ = true;
    remote_ = found;
    emit changed();
}

// QML cannot await, so this and the other invokable verbs start the awaited version detached.
void RestorePage::lookUp() {
    detach(this, lookUpNow(), QStringLiteral("restore lookup"));
}

namespace {

QString problemText(const OnboardingL10n& t, BackupProblem p) {
    switch (p) {
    case BackupProblem::notABackup:
        return t.restoreNotBackup();
    case BackupProblem::wrongKey:
        return t.restoreWrong();
    case BackupProblem::damaged:
        return t.restoreDamaged();
    }
    return t.restoreDamaged();
}

// Cuts off the fraction: 59.9 s gives 59, and anything under a second gives 0.
int wholeSeconds(std::chrono::microseconds left) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(left).count());
}

} // namespace

// Calling it again from the secret step is allowed and replaces the file. A call while fetching or
// working is ignored, as is a server request before a copy was found.
QCoro::Task<void> RestorePage::take(bool server) {
    if (!backup_ || step_ == Step::fetching || step_ == Step::working)
        co_return;
    if (server && !remote_)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    // Set before the first wait, so a second tap meets the guard above.
    step_ = Step::fetching;
    error_.reset();
    emit changed();
    std::optional<QString> chosen;
    std::optional<QString> failure;
    try {
        if (server) {
            auto downloading = backup_->downloadServerBackup();
            chosen = co_await std::move(downloading);
        } else if (backup_->files()) {
            auto picking = backup_->files()->pick();
            chosen = co_await std::move(picking);
        }
        if (chosen && *alive) {
            // Stored before its header is examined, so a file that needs() refuses is still
            // discarded later, by the next setFile or by finish.
            setFile(chosen);
            auto reading = backup_->needs(*chosen);
            code_ = co_await std::move(reading) == BackupKdf::code;
        }
    } catch (const BackupRefused& e) {
        failure = problemText(texts(), e.problem());
    } catch (...) {
        failure = texts().restoreFetchFailed();
    }
    if (!*alive)
        co_return;
    // Both tests are needed: a cancelled picker leaves no file and no error, while a refused file
    // leaves `chosen` set together with a failure.
    step_ = chosen && !failure ? Step::secret : Step::choose;
    error_ = failure;
    emit changed();
}

void RestorePage::takeServer() {
    detach(this, take(true), QStringLiteral("restore from the server"));
}

void RestorePage::takeFile() {
    detach(this, take(false), QStringLiteral("restore from a file"));
}

// Works on the file that take stored and does nothing outside the secret step, which also blocks a
// second submit while one is running.
QCoro::Task<void> RestorePage::restoreWith(QString secret) {
    if (!file_ || !backup_ || step_ != Step::secret)
        co_return;
    if (code_ && !BackupKeyCode::isValid(secret)) {
        error_ = texts().restoreKeyTypo(); // costs no attempt
        emit changed();
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    step_ = Step::working;
    error_.reset();
    progress_.reset();
    emit changed();
    std::optional<RestoreResult> result;
    std::optional<QString> failure;
    // By default a failure returns to the secret step, so the user can try again with the same
    // file.
    Step after = Step::secret;
    QPointer<RestorePage> self(this);
    try {
        // Progress may arrive after the page is gone, hence the guarded pointer. A total of 0 is
        // skipped to avoid dividing by it, which leaves progress unknown; 3 of 12 reports 0.25.
        auto restoring = backup_->restore(*file_, secret, [self](uint64_t done, uint64_t total) {
            if (!self || total == 0)
                return;
            self->progress_ = static_cast<double>(done) / static_cast<double>(total);
            emit self->changed();
        });
        result = co_await std::move(restoring);
    } catch (const RestoreWait& e) {
        // A wait below one second is shown as 1, not 0.
        failure = texts().restoreWait(std::max(1, wholeSeconds(e.left())));
    } catch (const BackupRefused& e) {
        failure = problemText(texts(), e.problem());
        // The service is checked again because it may have gone during the wait. Once five
        // failures are counted, the message also names the time left, up to 60 s.
        if (*alive && backup_ && e.problem() == BackupProblem::wrongKey) {
            const auto left = backup_->throttle().waitLeft(backup_->throttleNow());
            if (left.count() > 0)
                *failure += QLatin1Char(' ') + texts().restoreWait(wholeSeconds(left));
        }
    } catch (const OtherAccountBackup&) {
        failure = texts().restoreOtherAccount();
        // Another secret cannot help with this file, so the user goes back to choosing one.
        after = Step::choose;
    } catch (...) {
        failure = texts().restoreDamaged();
    }
    if (!*alive)
        co_return;
    if (result) {
        result_ = result;
        step_ = Step::done;
    } else {
        step_ = after;
        error_ = failure;
    }
    emit changed();
}

void RestorePage::submit(const QString& secret) {
    detach(this, restoreWith(secret), QStringLiteral("restore"));
}

void RestorePage::finish() {
    if (file_ && backup_)
        backup_->discard(*file_);
    // Cleared so that a second call does not discard the file again.
    file_.reset();
    // done_ is emptied before the action runs, so an action that calls finish again does not run
    // twice, and the local copy keeps it valid meanwhile.
    if (auto done = std::exchange(done_, nullptr))
        done();
}
