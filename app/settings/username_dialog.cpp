/*
 * Asks for a username and gives the answer to a waiting coroutine exactly once. A save sends the
 * trimmed field and either shows the refusal and stays open or ends the dialog with the stored
 * name; cancelling or destroying it ends it without a name. Each ending sets outcome_ and then
 * releases the latch that result() waits on. The holder wraps this in one awaitable call and shows
 * one dialog at a time.
 */
#include "settings/username_dialog.h"

#include "api/api_error.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/answer_latch.h"
#include "settings/settings_blocks.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

QString usernameErrorText(const ShellL10n& t, const ApiError& error) {
    // Tested first, so a failed connection is worded as offline whatever code it carries. A code
    // not listed below gets the general text.
    if (error.isNetwork())
        return t.offline();
    const QString& code = error.error();
    if (code == u"username_taken")
        return t.usernameTaken();
    if (code == u"username_reserved")
        return t.usernameReserved();
    if (code == u"invalid_username")
        return t.usernameInvalid();
    if (code == u"retry_later")
        return t.usernameRetryLater();
    return t.somethingWrong();
}

UsernameDialog::UsernameDialog(std::optional<QString> current, Save save, const ShellL10n* texts,
                               QObject* parent)
    : QObject(parent)
    , save_(std::move(save))
    , texts_(texts)
    , field_(current.value_or(QString()))
    , latch_(std::make_shared<AnswerLatch>()) {}

UsernameDialog::~UsernameDialog() {
    // A waiting caller hears of a dialog that went without an answer.
    if (!outcome_) {
        // outcome_ is an optional in an optional: the outer one says that the dialog ended, the
        // inner one holds the name. An empty inner value means ended without a name, whereas
        // std::nullopt here would mean still open. It is set before the latch so that a caller
        // resumed at once can read it.
        outcome_ = std::optional<QString>();
        latch_->answer(false);
    }
}

const ShellL10n& UsernameDialog::texts() const {
    return shellTextsOr(texts_);
}

QString UsernameDialog::title() const {
    return texts().username();
}
QString UsernameDialog::hint() const {
    return texts().usernameHint();
}
QString UsernameDialog::cancelText() const {
    return texts().cancel();
}
QString UsernameDialog::saveText() const {
    return texts().save();
}

void UsernameDialog::setField(const QString& text) {
    // Unchanged text sends no signal, so a field that writes its own value back causes no loop.
    if (text == field_)
        return;
    field_ = text;
    emit changed();
}

void UsernameDialog::save() {
    if (busy_ || outcome_)
        return;
    detach(this, saveName(), QStringLiteral("username save"));
}

void UsernameDialog::cancel() {
    // Works during a save too. The caller then gets no name, and the save's later result is
    // dropped by finish(), although the server may have stored it.
    finish(std::nullopt);
}

QCoro::Task<void> UsernameDialog::saveName() {
    // Repeated from save() because this method is public and can be awaited directly.
    if (busy_ || outcome_)
        co_return;
    QPointer<UsernameDialog> self(this);
    busy_ = true;
    error_.clear();
    emit changed();
    // " sky " is sent as "sky", while the field keeps the spaces.
    const QString name = field_.trimmed();
    std::optional<QString> stored;
    try {
        auto saving = save_(name);
        stored = co_await std::move(saving);
    } catch (const ApiError& refused) {
        // The dialog may have been destroyed while the save ran, so members are touched only after
        // this test.
        if (self) {
            error_ = usernameErrorText(texts(), refused);
            busy_ = false;
            emit changed();
        }
        co_return;
    } catch (...) {
        if (self) {
            busy_ = false;
            emit changed();
        }
        throw;
    }
    if (!self)
        co_return;
    busy_ = false;
    emit changed();
    finish(stored);
}

QCoro::Task<std::optional<QString>> UsernameDialog::result() {
    if (!outcome_) {
        QPointer<UsernameDialog> self(this);
        // The wait is given the shared latch, which therefore outlives a dialog destroyed in the
        // meantime.
        auto ending = AnswerLatch::wait(latch_);
        co_await std::move(ending);
        if (!self)
            co_return std::nullopt;
    }
    std::optional<QString> name = *outcome_;
    co_return name;
}

void UsernameDialog::finish(std::optional<QString> name) {
    // The first ending wins; later ones are ignored.
    if (outcome_)
        return;
    outcome_ = std::move(name);
    emit changed();
    latch_->answer(true);
}

UsernameDialogHolder::UsernameDialogHolder(QObject* parent)
    : QObject(parent) {}

UsernameDialogHolder::~UsernameDialogHolder() = default;

QCoro::Task<std::optional<QString>> UsernameDialogHolder::ask(std::optional<QString> current,
                                                              UsernameDialog::Save save,
                                                              const ShellL10n* texts) {
    // The older ask() call resumes with no name and deletes its own dialog.
    if (dialog_)
        dialog_->cancel();
    QPointer<UsernameDialogHolder> self(this);
    QPointer<UsernameDialog> dialog =
        new UsernameDialog(std::move(current), std::move(save), texts, this);
    dialog_ = dialog;
    emit changed();
    auto waiting = dialog->result();
    std::optional<QString> name = co_await std::move(waiting);
    // Clears the slot only if it still shows this dialog. If a second ask() has replaced A with B,
    // the first call finds B here and leaves it open.
    if (self && dialog_ == dialog) {
        dialog_ = nullptr;
        emit changed();
    }
    // Later: the QML dialog may still be closing over it.
    if (dialog)
        dialog->deleteLater();
    co_return name;
}
