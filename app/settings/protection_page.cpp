/*
 * Runs the protection page: it loads the server's record, switches the app lock, adds passkeys and
 * turns the authenticator on or off. The actions are coroutines that check a QPointer to the page
 * after waiting, since the page may be destroyed meanwhile. A successful passkey or authenticator
 * change ends in load(), so the rows show a fresh record instead of a local guess. Turning the
 * authenticator off first waits for CodeDialog, which delivers a single outcome through a latch.
 */
#include "settings/protection_page.h"

#include "accounts/account_actions.h"
#include "api/api_error.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/answer_latch.h"
#include "settings/app_settings.h"
#include "settings/settings_blocks.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdint>

// Rethrows the stored exception to sort it by type, so failure must not be null. The error name is
// tested before the status: an invalid_code reply with status 429 reads as a wrong code.
// Everything unrecognised, including exceptions other than ApiError, gets the general message.
QString protectionFailureText(const ShellL10n& t, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        if (error.error() == u"invalid_code")
            return t.protectionWrongCode();
        if (error.status() == 429)
            return t.protectionTooMany();
    } catch (...) {
    }
    return t.somethingWrong();
}

// Typing "12a 34-567" gives "123456": the letter, space and dash are skipped and the 7 exceeds the
// limit. Only ASCII digits pass; digits of other scripts are dropped.
QString sixDigitsOf(const QString& typed) {
    QString code;
    for (const QChar c : typed) {
        if (c >= u'0' && c <= u'9' && code.size() < 6)
            code.append(c);
    }
    return code;
}

// --- the code dialog ------------------------------------------------------------------------

CodeDialog::CodeDialog(QString title, QString text, const ShellL10n* texts, QObject* parent)
    : QObject(parent)
    , title_(std::move(title))
    , text_(std::move(text))
    , texts_(texts)
    , latch_(std::make_shared<AnswerLatch>()) {}

CodeDialog::~CodeDialog() {
    // Destroying an unanswered dialog counts as no code and wakes whoever waits in result().
    if (!outcome_) {
        outcome_ = std::optional<QString>();
        latch_->answer(false);
    }
}

QString CodeDialog::hint() const {
    return shellTextsOr(texts_).sixDigitHint();
}
QString CodeDialog::cancelText() const {
    return shellTextsOr(texts_).cancel();
}
QString CodeDialog::confirmText() const {
    return shellTextsOr(texts_).confirm();
}

void CodeDialog::setField(const QString& typed) {
    const QString code = sixDigitsOf(typed);
    // The field shows what was kept even when the code itself did not change.
    field_ = code;
    emit changed();
}

void CodeDialog::confirm() {
    if (field_.size() == 6)
        finish(field_);
}

void CodeDialog::cancel() {
    finish(std::nullopt);
}

void CodeDialog::finish(std::optional<QString> code) {
    // The first ending wins, so a cancel after a confirm changes nothing. The outer optional tells
    // whether the dialog has ended, the inner one whether there is a code.
    if (outcome_)
        return;
    outcome_ = std::move(code);
    latch_->answer(true);
}

QCoro::Task<std::optional<QString>> CodeDialog::result() {
    // An outcome that is already set is returned without waiting.
    if (!outcome_) {
        QPointer<CodeDialog> self(this);
        auto ending = AnswerLatch::wait(latch_);
        co_await std::move(ending);
        // The destructor also answers the latch, so the dialog may be gone here and outcome_ must
        // not be read before this check.
        if (!self)
            co_return std::nullopt;
    }
    std::optional<QString> code = *outcome_;
    co_return code;
}

// --- the page -------------------------------------------------------------------------------

ProtectionPageModel::Deps ProtectionPageModel::depsOf(AccountActions& account) {
    Deps deps;
    // The closures keep this bare pointer, so the account must outlive the page and any copy of
    // its Deps.
    AccountActions* a = &account;
    deps.protection = [a] { return a->protection(); };
    deps.addPasskey = [a] { return a->addPasskey(); };
    deps.authenticatorSetup = [a] { return a->authenticatorSetup(); };
    deps.authenticatorDisable = [a](QString code) {
        return a->authenticatorDisable(std::move(code));
    };
    return deps;
}

ProtectionPageModel::ProtectionPageModel(AppSettings* settings, Deps deps, const ShellL10n* texts,
                                         SettingsSay say, QObject* parent)
    : SettingsPageModel(settings, texts, std::move(say), parent)
    , deps_(std::move(deps)) {
    load();
}

ProtectionPageModel::~ProtectionPageModel() {
    // The dialog is created without a parent, so the page has to delete it. That also ends a
    // pending authenticatorOffFlow() wait with no code.
    delete codeDialog_.data();
}

QString ProtectionPageModel::title() const {
    return texts().settingsProtection();
}

QString ProtectionPageModel::state() const {
    if (loading_)
        return QStringLiteral("loading");
    return protection_ ? QStringLiteral("loaded") : QStringLiteral("failed");
}

QVariantMap ProtectionPageModel::labels() const {
    const ShellL10n& t = texts();
    return {{"intro", t.protectionIntro()},
            {"loadFailed", t.loadFailed()},
            {"authenticator", t.authenticatorTitle()},
            {"passkey", t.passkeyTitle()},
            {"add", t.add()},
            {"email", t.recoveryEmail()},
            {"appLock", t.appLockTitle()},
            {"appLockHint", t.appLockHint()}};
}

QString ProtectionPageModel::authenticatorSubtitle() const {
    return authenticatorOn() ? texts().on() : texts().authenticatorHint();
}

QString ProtectionPageModel::authenticatorButton() const {
    return authenticatorOn() ? texts().turnOffButton() : texts().turnOnButton();
}

QString ProtectionPageModel::passkeySubtitle() const {
    const int64_t count = protection_ ? protection_->passkeys : 0;
    if (count < 1)
        return texts().passkeyHint();
    // The count is capped before narrowing to int: 3000000000 becomes 2147483647 instead of
    // wrapping.
    return texts().passkeyCount(int(std::min<int64_t>(count, INT32_MAX)));
}

QString ProtectionPageModel::emailSubtitle() const {
    return emailEnabled() ? texts().emailHint() : texts().comingSoon();
}

bool ProtectionPageModel::appLock() const {
    return settings_ && settings_->appLock;
}

QObject* ProtectionPageModel::codeDialog() const {
    return codeDialog_.data();
}

void ProtectionPageModel::load() {
    loading_ = true;
    // Dropping the old record first makes a failed reload show "failed" rather than outdated
    // values.
    protection_.reset();
    const int round = ++round_;
    emit changed();
    // Without a protection call the page goes straight to "failed".
    if (!deps_.protection) {
        loading_ = false;
        emit changed();
        return;
    }
    QPointer<ProtectionPageModel> self(this);
    // Deps is passed by value so the call's closure stays alive in the coroutine frame even if the
    // page is destroyed during the wait.
    auto run = [](QPointer<ProtectionPageModel> self, Deps deps, int round) -> QCoro::Task<void> {
        std::optional<Protection> protection;
        try {
            auto loading = deps.protection();
            protection = co_await std::move(loading);
        } catch (...) {
        }
        // A later load replaces this one.
        if (!self || self->round_ != round)
            co_return;
        self->loading_ = false;
        self->protection_ = protection;
        emit self->changed();
    };
    detach(this, run(self, deps_, round), QStringLiteral("protection"));
}

void ProtectionPageModel::retry() {
    load();
}

void ProtectionPageModel::setAppLock(bool on) {
    detach(this, switchAppLock(on), QStringLiteral("app lock switch"));
}

QCoro::Task<void> ProtectionPageModel::switchAppLock(bool on) {
    QPointer<ProtectionPageModel> self(this);
    // Only turning the lock on asks anything: first whether the device can lock the app, then for
    // the owner's unlock. An unset dependency counts as a no.
    if (on) {
        bool can = false;
        if (deps_.canLockApp) {
            auto asking = deps_.canLockApp();
            can = co_await std::move(asking);
        }
        if (!self)
            co_return;
        if (!can) {
            say(texts().appLockUnavailable());
            // The switch moved under the finger; it goes back.
            emit changed();
            co_return;
        }
        bool owner = false;
        if (deps_.deviceUnlock) {
            auto unlocking = deps_.deviceUnlock(texts().appLockReason());
            owner = co_await std::move(unlocking);
        }
        if (!self)
            co_return;
        // A refused unlock shows no message; changed() makes the switch read the unchanged setting
        // again.
        if (!owner) {
            emit changed();
            co_return;
        }
    }
    write([on](AppSettings& s) { s.appLock = on; });
}

void ProtectionPageModel::addPasskey() {
    detach(this, passkey(), QStringLiteral("passkey"));
}

QCoro::Task<void> ProtectionPageModel::passkey() {
    if (!deps_.addPasskey)
        co_return;
    QPointer<ProtectionPageModel> self(this);
    try {
        auto adding = deps_.addPasskey();
        co_await std::move(adding);
    } catch (...) {
        if (self)
            say(texts().passkeyNotAdded());
        co_return;
    }
    if (!self)
        co_return;
    say(texts().passkeyAdded());
    // Loads again so that the passkey count includes the new one.
    load();
}

void ProtectionPageModel::toggleAuthenticator() {
    if (authenticatorOn())
        detach(this, authenticatorOffFlow(), QStringLiteral("authenticator off"));
    else
        detach(this, authenticatorOnFlow(), QStringLiteral("authenticator on"));
}

// Taking the call by value keeps its closure, and so its captures, alive in this frame until the
// call finishes.
QCoro::Task<bool> ProtectionPageModel::succeeded(std::function<QCoro::Task<void>()> call) {
    QPointer<ProtectionPageModel> self(this);
    std::exception_ptr failure;
    try {
        auto running = call();
        co_await std::move(running);
    } catch (...) {
        // The failure is only stored here, so that the page is checked before its texts and say()
        // are used.
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        say(protectionFailureText(texts(), failure));
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> ProtectionPageModel::authenticatorOnFlow() {
    // Both are checked up front, so no setup is requested from the server when there is no screen
    // to show it.
    if (!deps_.authenticatorSetup || !deps_.openSetup)
        co_return;
    QPointer<ProtectionPageModel> self(this);
    std::optional<AuthenticatorSetup> setup;
    // The lambda may write to the local setup by reference because this flow stays suspended until
    // succeeded() returns.
    auto asking = succeeded([this, &setup]() -> QCoro::Task<void> {
        auto call = deps_.authenticatorSetup();
        setup = co_await std::move(call);
    });
    const bool got = co_await std::move(asking);
    if (!got)
        co_return;
    // The setup is certain to be filled here, because succeeded() returns true only after the
    // lambda has run to its end.
    auto showing = deps_.openSetup(*setup);
    const bool on = co_await std::move(showing);
    if (!self || !on)
        co_return;
    say(texts().authenticatorOn());
    load();
}

QCoro::Task<void> ProtectionPageModel::authenticatorOffFlow() {
    // While a code dialog is open, a second press does nothing.
    if (!deps_.authenticatorDisable || codeDialog_)
        co_return;
    QPointer<ProtectionPageModel> self(this);
    const ShellL10n& t = texts();
    QPointer<CodeDialog> dialog =
        new CodeDialog(t.authenticatorOffTitle(), t.authenticatorOffText(), texts_);
    codeDialog_ = dialog;
    emit changed();
    auto asking = dialog->result();
    const std::optional<QString> code = co_await std::move(asking);
    // Deletion is left to the event loop, as the dialog's own confirm() or cancel() may still be
    // on the call stack.
    if (dialog)
        dialog->deleteLater();
    if (!self)
        co_return;
    // The dialog leaves the page before the server is asked. After a wrong code the user therefore
    // sees the message and starts over with the button, which opens an empty dialog.
    codeDialog_ = nullptr;
    emit changed();
    if (!code)
        co_return;
    const QString typed = *code;
    auto disabling = succeeded([this, typed] { return deps_.authenticatorDisable(typed); });
    const bool off = co_await std::move(disabling);
    if (!off)
        co_return;
    say(texts().authenticatorOff());
    load();
}
