/*
 * Runs the tests under a plain QCoreApplication, unless the program was only asked to list its
 * cases.
 */
#include "kit/main_common.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const int listed = kit::listCasesBySource(); listed >= 0)
        return listed;
    kit::usePrivateRuntimeDir();
    kit::GuardedApp<QCoreApplication> app(argc, argv);
    return kit::runAllTests(app);
}
