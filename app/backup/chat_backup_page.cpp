/*
 * Turns the backup service's state into texts and flags for a view, and the view's taps into
 * coroutine flows. Getters read the service afresh at each call, and the changed signal, passed on
 * from the service or emitted by a flow, tells the view to read again. The plain invokable methods
 * check whether the action is allowed now and then start a flow detached, and the flows ask for a
 * key, an owner check or a confirmation before they call the service. The page can be destroyed
 * while a flow is suspended, so flows copy the shared alive flag before their first wait and test
 * it before touching members again.
 */
#include "backup/chat_backup_page.h"

#include "api/http_backup_api.h"
#include "backup/backup_key_setup_page.h"
#include "backup/backup_service.h"
#include "backup/restore_page.h"
#include "l10n/number_format.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "platform/time.h"
#include "settings/answer_latch.h"
#include "settings/settings_blocks.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

// The service sits in a QPointer and may be destroyed before the page, after which the getters
// fall back to their values for no service. The two text objects are kept as raw pointers, so they
// must outlive the page.
ChatBackupPage::ChatBackupPage(BackupService* service, Deps deps, const ShellL10n* texts,
                               const PlusL10n* plus, QObject* parent)
    : QObject(parent)
    , service_(service)
    , deps_(std::move(deps))
    , texts_(texts)
    , plus_(plus) {
    if (service)
        connect(service, &BackupService::changed, this, &ChatBackupPage::changed);
}

// The flag has to be false before the latch is answered: a turn-off flow woken by that answer then
// sees a dead page and returns without using its members. Without the answer that flow would stay
// suspended on a dialog nobody can close.
ChatBackupPage::~ChatBackupPage() {
    *alive_ = false;
    if (offAnswer_)
        offAnswer_->answer(false);
}

const ShellL10n& ChatBackupPage::texts() const {
    return shellTextsOr(texts_);
}

// The English fallback is built once, on the first call, and shared by all pages, so the returned
// reference stays valid after this page is gone.
const PlusL10n& ChatBackupPage::plus() const {
    static const std::unique_ptr<PlusL10n> english = lookupPlusL10n(Locale(QStringLiteral("en")));
    return plus_ ? *plus_ : *english;
}

// A page without a say callback drops its messages silently.
void ChatBackupPage::say(const QString& text) const {
    if (deps_.say)
        deps_.say(text);
}

QString ChatBackupPage::title() const {
    return texts().chatBackup();
}

QString ChatBackupPage::backLabel() const {
    return texts().settingsBack();
}

// The property is CONSTANT, so a binding has no signal to read it again. Only texts that don't
// depend on backup state belong here; those that do, such as the server hint, have their own
// property notified by changed.
QVariantMap ChatBackupPage::labels() const {
    const ShellL10n& t = texts();
    return {{"intro", t.backupIntro()},
            {"lostWarning", t.backupLostWarning()},
            {"turnOn", t.backupTurnOn()},
            {"phoneOnly", t.backupPhoneOnly()},
            {"restore", t.backupRestore()},
            {"saveToFile", t.backupSaveToFile()},
            {"saveToFileHint", t.backupSaveToFileHint()},
            {"attachments", t.backupAttachments()},
            {"attachmentsHint", t.backupAttachmentsHint()},
            {"server", t.backupServer()},
            {"auto", t.backupAuto()},
            {"wifiOnly", t.backupWifiOnly()},
            {"changeKey", t.backupChangeKey()},
            {"turnOff", t.backupTurnOff()},
            {"turnOffBody", t.backupTurnOffBody()},
            {"turnOffConfirm", t.backupTurnOffConfirm()},
            {"cancel", t.cancel()},
            {"deriving", t.backupDeriving()}};
}

bool ChatBackupPage::on() const {
    return service_ && service_->isOn();
}

bool ChatBackupPage::backsUpHere() const {
    return service_ && service_->backsUpHere();
}

bool ChatBackupPage::running() const {
    return service_ && service_->running();
}

bool ChatBackupPage::attachments() const {
    return service_ && service_->attachments();
}

bool ChatBackupPage::server() const {
    return service_ && service_->server();
}

bool ChatBackupPage::wifiOnly() const {
    return service_ && service_->wifiOnly();
}

// Dereferences both the service and its last backup time without a check, so callers must test
// both first, as lastLine does.
QString ChatBackupPage::when() const {
    const QDateTime at = toLocalDateTime(*service_->lastAt());
    return l10n::formatMediumDate(deps_.localeName, at.date()) + QLatin1Char(' ') +
           l10n::formatLocaleFor(deps_.localeName).toString(at.time(), QLocale::ShortFormat);
}

QString ChatBackupPage::lastLine() const {
    if (!service_ || !service_->lastAt())
        return texts().backupNever();
    // A backup time without a stored size is shown as a size of 0 bytes.
    return texts().backupLast(when(),
                              backupSize(service_->lastSize().value_or(0), deps_.localeName));
}

QString ChatBackupPage::tooLargeText(qint64 maxBytes) const {
    return plus().backupTooLargeMax(backupSize(maxBytes, deps_.localeName));
}

// Rethrows the stored exception because its type can only be examined in a catch clause. The
// pointer must not be null, since std::rethrow_exception has undefined behaviour then; errorText
// and backUpFlow test it before calling.
QString ChatBackupPage::failureText(std::exception_ptr failure) const {
    try {
        std::rethrow_exception(failure);
    } catch (const BackupTooLarge& e) {
        return tooLargeText(e.maxBytes());
    } catch (...) {
        return texts().backupFailed();
    }
}

QString ChatBackupPage::errorText() const {
    if (!service_ || !service_->lastError())
        return {};
    return failureText(service_->lastError());
}

QString ChatBackupPage::nowLabel() const {
    return running() ? texts().backupWorking() : texts().backupNow();
}

// Covers the server backup only. Without a service, running is false but server is false too, so
// the result is false. Saving to a file needs no server and is held back by running alone.
bool ChatBackupPage::nowEnabled() const {
    return !running() && server();
}

QString ChatBackupPage::serverHint() const {
    return attachments() ? plus().backupServerAttachments() : texts().backupServerHint();
}

// With the server off this explains why the schedule can't be used, in step with setSchedule and
// setWifiOnly, which ignore calls in that state.
QString ChatBackupPage::autoHint() const {
    return server() ? texts().backupAutoHint() : texts().backupAutoNeedsServer();
}

// Builds one segment per schedule and marks the one equal to the current value, or weekly without
// a service. The name in each segment is what the view hands back to setSchedule, so
// backupScheduleName and backupScheduleNamed must agree on it.
QVariantList ChatBackupPage::schedule() const {
    const ShellL10n& t = texts();
    const BackupSchedule current = service_ ? service_->schedule() : BackupSchedule::weekly;
    const std::pair<BackupSchedule, QString> rows[] = {{BackupSchedule::daily, t.backupDaily()},
                                                       {BackupSchedule::weekly, t.backupWeekly()},
                                                       {BackupSchedule::monthly, t.backupMonthly()},
                                                       {BackupSchedule::off, t.off()}};
    QVariantList segments;
    for (const auto& [value, label] : rows) {
        const QString name = QString::fromLatin1(backupScheduleName(value));
        segments.append(QVariantMap{{"key", QStringLiteral("backup-schedule-") + name},
                                    {"name", name},
                                    {"label", label},
                                    {"selected", value == current}});
    }
    return segments;
}

// Anything but a password-derived key, including no key at all, gets the key text.
QString ChatBackupPage::keyKind() const {
    const bool password =
        service_ && service_->key() && service_->key()->params.kdf == BackupKdf::password;
    return password ? texts().backupUsesPassword() : texts().backupUsesKey();
}

// --- flows ---------------------------------------------------------------------------------

QCoro::Task<void> ChatBackupPage::deriving(std::function<QCoro::Task<void>()> step) {
    const std::shared_ptr<bool> alive = alive_;
    // A counter rather than a flag, so overlapping runs keep the dialog up: two runs take it from
    // 0 to 2, the first to finish leaves 1 and it still shows, the second brings it to 0.
    ++deriving_;
    emit changed();
    std::exception_ptr failure;
    try {
        auto running = step(); // started once the dialog shows
        co_await std::move(running);
    } catch (...) {
        // The failure is kept instead of passed on at once, so the counter goes down and the
        // dialog closes on failure as well as on success. The caller receives it even if the page
        // has gone meanwhile.
        failure = std::current_exception();
    }
    if (*alive) {
        --deriving_;
        emit changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Changing a key hands both optionals to the service. Turning on prefers the password when both
// are set, and does nothing when neither is.
QCoro::Task<void> ChatBackupPage::derive(BackupKeyChoice choice, bool change) {
    BackupService* service = service_;
    if (!service)
        co_return;
    if (change) {
        auto changing = service->changeKey(choice.code, choice.password);
        co_await std::move(changing);
    } else if (choice.password) {
        auto turning = service->turnOnWithPassword(*choice.password);
        co_await std::move(turning);
    } else if (choice.code) {
        auto turning = service->turnOnWithCode(*choice.code);
        co_await std::move(turning);
    }
}

QCoro::Task<void> ChatBackupPage::turnOnFlow() {
    if (!service_ || !deps_.chooseKey)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    auto choosing = deps_.chooseKey();
    const std::optional<BackupKeyChoice> choice = co_await std::move(choosing);
    // The key page can stay open for long, so the page and the service are both tested again
    // before the choice is used.
    if (!choice || !*alive || !service_)
        co_return;
    try {
        const BackupKeyChoice chosen = *choice;
        auto waiting = deriving([this, chosen] { return derive(chosen, false); });
        co_await std::move(waiting);
    } catch (...) {
        co_return; // the service keeps its previous state; nothing to say
    }
    // The first backup starts right away, but only if the service really is on and uses the
    // server. backUpFlow reports its outcome, so nothing is said here.
    if (*alive && service_ && service_->isOn() && service_->server()) {
        auto first = backUpFlow(BackupWhere::server);
        co_await std::move(first);
    }
}

QCoro::Task<void> ChatBackupPage::backUpFlow(BackupWhere where) {
    if (!service_)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    bool done = false;
    std::exception_ptr failure;
    try {
        auto backing = service_->backUpNow(where);
        done = co_await std::move(backing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    // A backup that returns false without throwing leaves the user without a message; only a
    // failure or a finished backup is announced.
    if (failure)
        say(failureText(failure));
    else if (done)
        say(texts().backupDone());
}

QCoro::Task<void> ChatBackupPage::setServerFlow(bool on) {
    if (!service_)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    bool failed = false;
    try {
        auto setting = service_->setServer(on);
        co_await std::move(setting);
    } catch (...) {
        failed = true;
    }
    if (!*alive)
        co_return;
    if (failed) {
        say(texts().backupServerOffFailed());
        emit changed(); // the switch shows the service's value again
        co_return;
    }
    // Switching the server on starts a backup at once instead of waiting for the schedule.
    // Switching it off ends here.
    if (on) {
        auto backing = backUpFlow(BackupWhere::server);
        co_await std::move(backing);
    }
}

// A missing appLockOn callback counts as the lock being off and gives yes. With the lock on but no
// deviceUnlock callback the answer is no, so the action is refused when the owner can't be asked.
QCoro::Task<bool> ChatBackupPage::confirmOwner(QString reason) {
    if (!deps_.appLockOn || !deps_.appLockOn())
        co_return true;
    if (!deps_.deviceUnlock)
        co_return false;
    auto asking = deps_.deviceUnlock(std::move(reason));
    const bool yes = co_await std::move(asking);
    co_return yes;
}

QCoro::Task<void> ChatBackupPage::changeKeyFlow() {
    if (!service_ || !deps_.chooseKey)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    // The owner is confirmed before the key page opens, so a refusal ends the flow before any new
    // key is chosen.
    auto confirming = confirmOwner(texts().backupChangeReason());
    const bool owner = co_await std::move(confirming);
    if (!owner || !*alive)
        co_return;
    auto choosing = deps_.chooseKey();
    const std::optional<BackupKeyChoice> choice = co_await std::move(choosing);
    if (!choice || !*alive || !service_)
        co_return;
    try {
        const BackupKeyChoice chosen = *choice;
        auto waiting = deriving([this, chosen] { return derive(chosen, true); });
        co_await std::move(waiting);
    } catch (...) {
        co_return;
    }
    if (*alive)
        say(texts().backupKeyChanged());
}

QCoro::Task<void> ChatBackupPage::turnOffFlow() {
    // A set latch means the dialog is already open, so a second request returns instead of
    // replacing the latch and leaving the first flow without an answer.
    if (!service_ || offAnswer_)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    auto latch = std::make_shared<AnswerLatch>();
    offAnswer_ = latch;
    confirmingOff_ = true;
    emit changed();
    auto answering = AnswerLatch::wait(latch);
    const bool yes = co_await std::move(answering);
    if (!*alive)
        co_return;
    // Cleared for a no as well as a yes, otherwise the guard at the top would block every later
    // attempt to turn off.
    offAnswer_.reset();
    confirmingOff_ = false;
    emit changed();
    if (!yes)
        co_return;
    // The device check comes after the dialog, so someone who cancels is not asked to
    // authenticate.
    auto confirming = confirmOwner(texts().backupOffReason());
    const bool owner = co_await std::move(confirming);
    if (!owner || !*alive || !service_)
        co_return;
    try {
        auto turning = service_->turnOff();
        co_await std::move(turning);
    } catch (...) {
        if (*alive)
            say(texts().backupServerOffFailed());
    }
}

// Does nothing when no dialog is waiting, so a late answer is harmless.
void ChatBackupPage::answerOff(bool yes) {
    if (offAnswer_)
        offAnswer_->answer(yes);
}

void ChatBackupPage::turnOn() {
    detach(this, turnOnFlow(), QStringLiteral("backup turn on"));
}

void ChatBackupPage::backUpToServer() {
    if (nowEnabled())
        detach(this, backUpFlow(BackupWhere::server), QStringLiteral("backup to the server"));
}

void ChatBackupPage::backUpToFile() {
    if (!running())
        detach(this, backUpFlow(BackupWhere::file), QStringLiteral("backup to a file"));
}

void ChatBackupPage::setAttachments(bool on) {
    if (service_)
        detach(this, service_->setAttachments(on), QStringLiteral("backup attachments"));
}

void ChatBackupPage::setServer(bool on) {
    if (!running())
        detach(this, setServerFlow(on), QStringLiteral("backup server"));
}

// A name that matches no schedule is ignored, as is any choice while the server is off.
void ChatBackupPage::setSchedule(const QString& name) {
    const std::optional<BackupSchedule> schedule = backupScheduleNamed(name);
    if (service_ && schedule && server())
        detach(this, service_->setSchedule(*schedule), QStringLiteral("backup schedule"));
}

void ChatBackupPage::setWifiOnly(bool on) {
    if (service_ && server())
        detach(this, service_->setWifiOnly(on), QStringLiteral("backup wifi"));
}

void ChatBackupPage::changeKey() {
    detach(this, changeKeyFlow(), QStringLiteral("backup key change"));
}

void ChatBackupPage::turnOff() {
    detach(this, turnOffFlow(), QStringLiteral("backup turn off"));
}

void ChatBackupPage::restore() {
    if (deps_.openRestore)
        deps_.openRestore();
}
