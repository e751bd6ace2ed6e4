#pragma once

class QCoreApplication;
class QEvent;
class QObject;

namespace kit {

// Called from a catch block: records the exception that escaped event delivery as a failure of
// the running test, naming its type.
void reportEscapedException(const QObject* receiver, const QEvent* event);

// The application class of the test mains. Qt cannot carry an exception through its event loop;
// catching it at delivery turns it into a failure of the test that was running and lets the
// loop, and the remaining tests, go on.
template <typename App> class GuardedApp final : public App {
public:
    using App::App;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return App::notify(receiver, event);
        } catch (...) {
            reportEscapedException(receiver, event);
            return false;
        }
    }
};

// Runs every test inside the application's event loop and returns GoogleTest's result.
int runAllTests(QCoreApplication& app);

// In a program several tests share, asked for its cases (--gtest_list_tests) with
// VARNOK_LIST_CASES_DIR naming a folder: writes there, for each source file that defines cases,
// a file named by the MD5 of the file's normalised path (hex, ".txt") holding those cases in
// GoogleTest's listing form, and returns 0 (1 when a file cannot be written). Each test's
// discovery then reads only its own sources' files, and the program runs once for all of them.
// Else returns -1 and does nothing. Call it after InitGoogleTest.
int listCasesBySource();

// Gives this test process a runtime folder of its own below the one it was handed, removed at
// exit. The app keeps its private temporary files there, and its start clears its media scratch
// folder: test processes running side by side must not clear each other's takes.
void usePrivateRuntimeDir();

} // namespace kit
