/*
 * Keeps the window's message bar and builds callbacks that choose a way of speaking at call time.
 */
#include "shell/window_sayer.h"

#include "shell/snack_messenger.h"

WindowSayer::~WindowSayer() = default;

void WindowSayer::setMessenger(SnackMessenger* messenger) {
    messenger_ = messenger;
}

SnackMessenger* WindowSayer::windowMessenger() const {
    return messenger_;
}

std::function<void(const QString&)>
WindowSayer::sayThrough(QObject* screen, std::function<void(const QString&)> own) const {
    // Copies guarded pointers and not `this`, so a later setMessenger leaves this callback
    // unchanged.
    return [alive = QPointer<QObject>(screen), own = std::move(own),
            host = messenger_](const QString& text) {
        if (alive)
            own(text);
        else if (host)
            host->show(text);
    };
}
