#include "kit/main_common.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

std::string currentExceptionType() {
    std::type_info* t = abi::__cxa_current_exception_type();
    if (!t)
        return "unknown";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(t->name());
}

// An exception escaping an event-loop callback would otherwise abort with no hint of its type.
[[noreturn]] void onTerminate() {
    std::fprintf(stderr, "uncaught exception of type %s\n", currentExceptionType().c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

} // namespace

int kit::runAllTests(QCoreApplication& app) {
    std::set_terminate(onTerminate);
    int rc = 1;
    QTimer::singleShot(0, &app, [&] {
        rc = RUN_ALL_TESTS();
        QCoreApplication::exit(rc);
    });
    QCoreApplication::exec();
    return rc;
}
