#include "chat/frame_clock.h"

#include <QQuickWindow>

FrameClock::~FrameClock() = default;

WindowFrameClock::WindowFrameClock(QQuickWindow* window, QObject* parent)
    : FrameClock(parent)
    , window_(window) {
    // Swapped frames may be reported from the render thread.
    if (window)
        connect(window, &QQuickWindow::frameSwapped, this, &FrameClock::frameDrawn,
                Qt::QueuedConnection);
}

void WindowFrameClock::requestFrame() {
    if (window_)
        window_->update();
}
