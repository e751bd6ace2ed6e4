#pragma once

// What the local server's benches share: the application object and a bounded event-loop wait.
#include "dev_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace bench_loop {

inline void ensureApp() {
    static const bool prepared = (devsrv::prepareProcess(), true);
    (void)prepared;
    static int argc = 1;
    static char name[] = "devserver_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Runs the event loop until pred holds; false when the bound passed first. Each pass sleeps until
// an event comes (processEvents with a time limit would spin instead); the ticker wakes it to look
// at the bound.
inline bool spinUntil(const std::function<bool()>& pred, int boundMs, int tickMs = 20) {
    QElapsedTimer t;
    t.start();
    QTimer ticker;
    ticker.start(tickMs);
    while (!pred()) {
        if (t.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace bench_loop
