#include "kit/main_common.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // Without a display the xcb platform aborts before any test runs; offscreen lets the
    // real-window tests report themselves skipped instead.
    if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    if (const int listed = kit::listCasesBySource(); listed >= 0)
        return listed;
    kit::usePrivateRuntimeDir();
    kit::GuardedApp<QGuiApplication> app(argc, argv);
    return kit::runAllTests(app);
}
