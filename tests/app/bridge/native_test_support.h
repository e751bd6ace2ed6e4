#pragma once

#include "bridge/native_lib.h"
#include "kit/await.h"
#include "kit/scoped_env.h"

#include <QThread>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace nativetest {

// The folder with a build of the native library, or empty.
inline QByteArray libraryDir() {
    return qgetenv("VARNOK_TEST_MLS_DIR");
}

// Points the binding at the test build, in harness mode, for the life of the object.
struct LibraryEnv {
    kit::ScopedEnv harness{"VARNOK_TEST_HARNESS", ""};
    kit::ScopedEnv dir{"VARNOK_MLS_LIBRARY_DIR", libraryDir()};
};

// Starts the binding on this thread once.
inline void startHere() {
    if (!NativeLib::started()) {
        LibraryEnv env;
        kit::await(NativeLib::init());
    }
}

// Whether a failure says this build of the library lacks the operation.
inline bool notAvailable(const std::exception& e) {
    return std::string(e.what()).find("not available") != std::string::npos;
}

// Runs fn on a new thread (with its own event loop and its own binding state) and rethrows
// what it threw.
inline void onFreshThread(const std::function<void()>& fn) {
    std::exception_ptr error;
    std::unique_ptr<QThread> t(QThread::create([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    }));
    t->start();
    t->wait();
    if (error)
        std::rethrow_exception(error);
}

} // namespace nativetest

#define VARNOK_SKIP_WITHOUT_MLS_LIBRARY()                                                          \
    do {                                                                                           \
        if (nativetest::libraryDir().isEmpty())                                                    \
            GTEST_SKIP() << "no native library build (VARNOK_TEST_MLS_DIR)";                       \
    } while (0)
