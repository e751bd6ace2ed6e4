#include "shell/snack_messenger.h"

#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

// Hides the bar numbered `serial` once its time is over, unless another replaced it.
QCoro::Task<void> hideLater(QPointer<SnackMessenger> messenger, Timers& timers, int serial,
                            std::chrono::milliseconds duration) {
    auto waiting = timers.sleep(duration);
    co_await std::move(waiting);
    if (messenger && messenger->shown() && messenger->serial() == serial)
        messenger->hide();
}

} // namespace

SnackMessenger::SnackMessenger(Timers& timers, QObject* parent)
    : QObject(parent)
    , timers_(timers) {}

SnackMessenger::~SnackMessenger() = default;

void SnackMessenger::show(const QString& text, std::chrono::milliseconds duration) {
    if (text.isEmpty()) {
        hide();
        return;
    }
    text_ = text;
    shown_ = true;
    ++serial_;
    emit changed();
    detach(this, hideLater(QPointer<SnackMessenger>(this), timers_, serial_, duration),
           QStringLiteral("snack bar time"));
}

void SnackMessenger::hide() {
    if (!shown_)
        return;
    shown_ = false;
    emit changed();
}
