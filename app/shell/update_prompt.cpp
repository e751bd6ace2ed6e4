/*
 * Runs one round of asking per check(): quiet time, version query, dialog, then the update or a
 * note of the time. The coroutine stays suspended while the dialog is open, and answer() resumes
 * it through the `answered` signal. The time of "later" is held in memory only, so a new prompt
 * starts without a quiet time.
 */
#include "shell/update_prompt.h"

#include "l10n/app_language.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/clock.h"
#include "shell/update_source.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

const ShellL10n& texts() {
    return inAppLanguage(&lookupShellL10n);
}

} // namespace

UpdatePrompt::UpdatePrompt(DesktopUpdateSource* source, const Clock& clock, QObject* parent)
    : QObject(parent)
    , source_(source)
    , clock_(clock) {}

UpdatePrompt::~UpdatePrompt() = default;

QString UpdatePrompt::title() const {
    return texts().updateTitle();
}

QString UpdatePrompt::body() const {
    return texts().updateBody();
}

QString UpdatePrompt::later() const {
    return texts().updateLater();
}

QString UpdatePrompt::now() const {
    return texts().updateNow();
}

QCoro::Task<bool> UpdatePrompt::check() {
    QPointer<UpdatePrompt> self(this);
    if (!source_ || showing_)
        co_return false;
    if (laterAt_) {
        // A clock set back counts as time passed.
        const std::chrono::microseconds since = clock_.now() - *laterAt_;
        // After "later" at 10:00, a check at 15:59 stays quiet and one at 16:00 asks again.
        if (since >= std::chrono::microseconds(0) && since < kQuiet)
            co_return false;
    }
    std::optional<int> newer;
    try {
        auto asking = source_->newerVersion();
        newer = co_await std::move(asking);
    } catch (...) {
        // Quietly: the next trigger asks again.
        newer.reset();
    }
    // `self` is tested before `showing_`, which is a member of it. Another check may have opened
    // the dialog during the query.
    if (!newer || !self || showing_)
        co_return false;
    showing_ = true;
    emit changed();
    const bool yes = co_await qCoro(this, &UpdatePrompt::answered);
    // The dialog was shown, so the result is true, but no member may be touched any more.
    if (!self)
        co_return true;
    showing_ = false;
    emit changed();
    if (yes) {
        auto updating = source_->update();
        co_await std::move(updating);
    } else {
        laterAt_ = clock_.now();
    }
    co_return true;
}

void UpdatePrompt::answer(bool now) {
    if (showing_)
        emit answered(now);
}
