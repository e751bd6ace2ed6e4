/*
 * Drives the load cycle shared by the creator pages. reload() shows the running state and starts
 * the subclass's load(), which ends in settle(); each step emits changed() so bound properties are
 * read again.
 */
#include "creator/creator_page.h"

#include "chat/topics/topics_screens.h"
#include "creator/creator_format.h"
#include "l10n/creator/creator_l10n.h"
#include "platform/detach.h"
#include "shell/snack_messenger.h"

#include <QCoro/QCoroTask>

namespace creator {

CreatorPage::CreatorPage(CreatorEnv env, QObject* parent)
    : QObject(parent)
    , env_(env)
    , question_(env.ctx) {}

CreatorPage::~CreatorPage() = default;

QString CreatorPage::loadFailedText() const {
    return texts().loadFailed();
}

QString CreatorPage::retryText() const {
    return texts().retry();
}

QString CreatorPage::backTooltip() const {
    return backText(env_.ctx);
}

const CreatorL10n& CreatorPage::texts() const {
    return CreatorL10nContext::creatorL10n(env_.ctx);
}

// The state is set first because load() may settle before it returns. Raising generation_ makes
// current() false for the earlier load, so its late answer can't overwrite this one.
void CreatorPage::reload() {
    state_ = State::running;
    ++loads_;
    emit changed();
    detach(this, load(++generation_), QStringLiteral("creator page load"));
}

void CreatorPage::settle(bool ok) {
    state_ = ok ? State::done : State::failed;
    emit changed();
}

void CreatorPage::snack(const QString& text) {
    if (env_.snacks)
        env_.snacks->show(text);
}

void CreatorPage::snackFailure(std::exception_ptr failure) {
    snack(creatorError(env_.ctx, std::move(failure)));
}

} // namespace creator
