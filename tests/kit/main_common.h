#pragma once

class QCoreApplication;

namespace kit {
// Runs every test inside the application's event loop and returns gtest's result.
int runAllTests(QCoreApplication& app);
} // namespace kit
