/*
 * Drives the step that turns an authenticator app on. The user hands the setup address to an app
 * or copies the key, then types a code that confirmCode() sends through the deps. While that
 * request runs, canConfirm() is false, so a second one cannot start. Success and back() both end
 * in finish(), which reports the result through close at most once.
 */
#include "settings/authenticator_setup_screen.h"

#include "accounts/account_actions.h"
#include "api/api_error.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/protection_page.h"
#include "settings/settings_blocks.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>
#include <optional>

bool isAuthenticatorUri(const QString& uri) {
    const qsizetype colon = uri.indexOf(u':');
    return colon > 0 && uri.first(colon).compare(u"otpauth", Qt::CaseInsensitive) == 0;
}

QString groupedKey(const QString& key) {
    QString grouped;
    for (qsizetype i = 0; i < key.size(); ++i) {
        grouped.append(key[i]);
        // Ten characters "ABCDEFGHIJ" become "ABCD EFGH IJ"; eight would end in a space, which the
        // trim removes.
        if (i % 4 == 3)
            grouped.append(u' ');
    }
    return grouped.trimmed();
}

AuthenticatorSetupScreen::Deps AuthenticatorSetupScreen::depsOf(AccountActions& account) {
    Deps deps;
    // The lambda keeps a plain pointer, so the account must outlive these deps. The copy, say and
    // close members are left for the caller to set.
    AccountActions* a = &account;
    deps.confirm = [a](QString code) { return a->authenticatorConfirm(std::move(code)); };
    deps.openUrl = [](const QString& uri) { return QDesktopServices::openUrl(QUrl(uri)); };
    return deps;
}

AuthenticatorSetupScreen::AuthenticatorSetupScreen(AuthenticatorSetup setup, Deps deps,
                                                   const ShellL10n* texts, QObject* parent)
    : QObject(parent)
    , setup_(std::move(setup))
    , deps_(std::move(deps))
    , texts_(texts) {}

AuthenticatorSetupScreen::~AuthenticatorSetupScreen() {
    *alive_ = false;
}

const ShellL10n& AuthenticatorSetupScreen::texts() const {
    return shellTextsOr(texts_);
}

QVariantMap AuthenticatorSetupScreen::labels() const {
    const ShellL10n& t = texts();
    return {{"title", t.authenticatorTitle()},
            {"step1", t.authenticatorStep1()},
            {"openApp", t.authenticatorOpenApp()},
            {"manual", t.authenticatorManual()},
            {"copy", t.copyButton()},
            {"step2", t.authenticatorStep2()},
            {"hint", t.sixDigitHint()},
            {"confirm", t.authenticatorConfirm()},
            {"back", t.settingsBack()}};
}

void AuthenticatorSetupScreen::openApp() {
    bool opened = false;
    // Anything but an authenticator's address stays away from the system's handlers.
    if (isAuthenticatorUri(setup_.uri) && deps_.openUrl) {
        try {
            opened = deps_.openUrl(setup_.uri);
        } catch (...) {
            opened = false;
        }
    }
    // A refused scheme, an unset handler, a false result and an exception all end in this one
    // message.
    if (!opened && !closed_ && deps_.say)
        deps_.say(texts().authenticatorNoApp());
}

void AuthenticatorSetupScreen::copyKey() {
    if (deps_.copy)
        deps_.copy(setup_.secret);
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(setup_.secret);
    if (deps_.say)
        deps_.say(texts().copied());
}

void AuthenticatorSetupScreen::setField(const QString& typed) {
    field_ = sixDigitsOf(typed);
    emit changed();
}

void AuthenticatorSetupScreen::confirm() {
    if (canConfirm())
        detach(this, confirmCode(), QStringLiteral("authenticator confirm"));
}

QCoro::Task<void> AuthenticatorSetupScreen::confirmCode() {
    // Checked again because this coroutine is public and can be started without confirm().
    if (!canConfirm() || !deps_.confirm)
        co_return;
    const std::shared_ptr<bool> alive = alive_;
    running_ = true;
    error_.clear();
    emit changed();
    std::optional<QString> refusal;
    bool failed = false;
    try {
        auto confirming = deps_.confirm(field_);
        co_await std::move(confirming);
    } catch (const ApiError& refused) {
        failed = true;
        refusal = refused.error();
    } catch (...) {
        failed = true;
    }
    // The flag comes first, since closed_ may be read only while the screen exists. If back()
    // closed it during the wait, the late result is dropped.
    if (!*alive || closed_)
        co_return;
    running_ = false;
    if (failed)
        error_ =
            refusal == u"invalid_code" ? texts().protectionWrongCode() : texts().somethingWrong();
    emit changed();
    const bool on = !failed;
    if (on)
        finish(true);
}

void AuthenticatorSetupScreen::back() {
    finish(false);
}

void AuthenticatorSetupScreen::finish(bool on) {
    if (closed_)
        return;
    // Set before the call, so a close handler that comes back into finish() does nothing. Nothing
    // touches the screen after the call, as the handler may end its life.
    closed_ = true;
    if (deps_.close)
        deps_.close(on);
}
