/*
 * Builds a controller for the given chat services, publishes it in the hub and then starts it.
 * Making is asynchronous, so the result is checked against the services held at that moment before
 * it is installed. When the controller reports its removal, a coroutine shows the dialog, waits
 * for dialogClosed and only then runs the account's ending. Replacing the services or destroying
 * the runner takes the controller out of the hub before disposing of it.
 */
#include "business/business_runner.h"

#include "business/business_controller.h"
#include "business/business_hub.h"
#include "l10n/business/business_l10n.h"
#include "platform/detach.h"

#include <QCoroSignal>
#include <QPointer>

namespace {

const BusinessL10n& texts() {
    static const std::unique_ptr<BusinessL10n> english =
        lookupBusinessL10n(Locale(QStringLiteral("en")));
    return *english;
}

} // namespace

QString BusinessRunner::removedTitle() const {
    return texts().removedTitle(removedName_);
}

QString BusinessRunner::removedBody() const {
    return texts().removedBody();
}

QString BusinessRunner::okText() const {
    return texts().ok();
}

BusinessRunner::BusinessRunner(Make make, EndAccount endAccount, QObject* parent)
    : QObject(parent)
    , make_(std::move(make))
    , endAccount_(std::move(endAccount)) {}

BusinessRunner::~BusinessRunner() {
    stopController();
}

void BusinessRunner::setServices(ChatRun* services) {
    // Setting the same services again must not restart a controller that is running or still being
    // made.
    if (!services || services == services_)
        return;
    stopController();
    services_ = services;
    detach(this, run(services), QStringLiteral("business: start controller"));
}

QCoro::Task<void> BusinessRunner::run(ChatRun* services) {
    // The runner can be destroyed during any await below, so the coroutine and the removal
    // callback hold a guarded pointer. The callback needs its own because the controller outlives
    // stopController until the event loop deletes it.
    QPointer<BusinessRunner> self(this);
    auto making = make_(*services, [self](QString name) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto telling = self->removed(std::move(name));
        co_await telling;
    });
    std::unique_ptr<BusinessController> made = co_await making;
    // Made too late: the runner went, or other services came meanwhile.
    if (!self || self->services_ != services) {
        if (made)
            made->dispose();
        co_return;
    }
    if (!made)
        co_return;
    controller_ = std::move(made);
    BusinessController* running = controller_.get();
    BusinessHub::instance().setCurrent(running);
    auto starting = running->start();
    co_await starting;
}

QCoro::Task<void> BusinessRunner::removed(QString businessName) {
    // Destroying the runner while the dialog is open must not lead to endAccount_, a member that
    // is gone by then.
    QPointer<BusinessRunner> self(this);
    removedName_ = businessName;
    removedShowing_ = true;
    emit removedChanged();
    auto closed = qCoro(this, &BusinessRunner::dialogClosed);
    co_await closed;
    if (!self)
        co_return;
    if (endAccount_) {
        auto ending = endAccount_();
        co_await ending;
    }
}

void BusinessRunner::removedClosed() {
    // A second close, such as the button followed by the window's own close, emits nothing more.
    if (!removedShowing_)
        return;
    removedShowing_ = false;
    removedName_.clear();
    emit removedChanged();
    // Emitted last: it can resume removed(), which goes on to end the account, so the dialog state
    // is already cleared by then.
    emit dialogClosed();
}

void BusinessRunner::stopController() {
    // Moved out first, so controller() is already null when clearIf makes the hub's listeners look
    // again.
    auto running = std::move(controller_);
    if (!running)
        return;
    BusinessHub::instance().clearIf(running.get());
    running->dispose();
    // Tasks of the controller still in flight see it gone through their guards.
    running.release()->deleteLater();
}
