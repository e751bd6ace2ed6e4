#include "kit/first_frame.h"

#include <QQuickWindow>
#include <cstdio>

namespace kit {

void announceFirstFrame(QQuickWindow& window) {
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [] {
            std::fputs("first frame\n", stderr);
            std::fflush(stderr);
        },
        Qt::SingleShotConnection);
}

} // namespace kit
