/*
 * Turns a password prompt into something a coroutine can await. The flow calls next(), which
 * publishes a shared answer object and suspends on it; submit(), cancel(), close() or the
 * destructor then completes that object. An answer leaves the prompt open, so the caller decides
 * what follows: setBusy() during a check, showError() and another next() to ask again, or close().
 */
#include "settings/device_lock_prompt.h"

#include "l10n/shell/shell_l10n.h"
#include "settings/english_texts.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

DeviceLockPrompt::DeviceLockPrompt(Texts texts, QObject* parent)
    : QObject(parent)
    , texts_(texts ? std::move(texts) : Texts(englishShellTexts)) {}

DeviceLockPrompt::~DeviceLockPrompt() {
    // A waiter wakes as cancelled.
    if (pending_) {
        const std::shared_ptr<DeviceLockAnswer> pending = std::move(pending_);
        pending->done = true;
        emit pending->ready();
    }
}

QString DeviceLockPrompt::fieldLabel() const {
    return texts_().deviceLockPassword();
}

QString DeviceLockPrompt::okText() const {
    return texts_().unlock();
}

QString DeviceLockPrompt::cancelText() const {
    return texts_().cancel();
}

void DeviceLockPrompt::submit(const QString& password) {
    if (!okEnabled() || password.isEmpty() || !pending_)
        return;
    answer(password);
}

void DeviceLockPrompt::cancel() {
    if (!asking_)
        return;
    answer(std::nullopt);
}

// Takes pending_ out before signalling, so a waiter that resumes inside the emit and calls next()
// does not meet its old answer.
void DeviceLockPrompt::answer(std::optional<QString> password) {
    const std::shared_ptr<DeviceLockAnswer> pending = std::move(pending_);
    pending_.reset();
    if (!pending)
        return;
    pending->password = std::move(password);
    pending->done = true;
    emit pending->ready();
}

QCoro::Task<std::optional<QString>> DeviceLockPrompt::next(QString reason) {
    if (pending_)
        answer(std::nullopt);
    // Held by the coroutine too: after the wait only this object is read, since the prompt may be
    // gone.
    auto pending = std::make_shared<DeviceLockAnswer>();
    pending_ = pending;
    const bool opening = !asking_;
    asking_ = true;
    reason_ = std::move(reason);
    // A repeated question keeps the error from the last attempt visible.
    if (opening)
        error_.clear();
    emit changed();
    // A handler of changed() may already have answered, and that signal would be missed.
    if (!pending->done)
        co_await qCoro(pending.get(), &DeviceLockAnswer::ready);
    std::optional<QString> password = pending->password;
    co_return password;
}

void DeviceLockPrompt::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit changed();
}

void DeviceLockPrompt::showError(QString error) {
    error_ = std::move(error);
    emit changed();
}

void DeviceLockPrompt::close() {
    if (pending_)
        answer(std::nullopt);
    asking_ = false;
    busy_ = false;
    error_.clear();
    emit changed();
}
