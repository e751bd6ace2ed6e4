#include "kit/main_common.h"

#include "kit/stretch.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMetaEnum>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

// The app's count of detached tasks under way, when the program holds the app's task runner.
std::size_t detachedUnderway() __attribute__((weak));

namespace {

// Autotools' code for a skipped test, which the tests' SKIP_RETURN_CODE names.
constexpr int kSkippedExitCode = 77;

std::string currentExceptionType() {
    std::type_info* t = abi::__cxa_current_exception_type();
    if (!t)
        return "unknown";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(t->name());
}

std::string currentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return std::string(": ") + e.what();
    } catch (...) {
        return {};
    }
}

std::string runningTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return "outside any test";
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Last resort for exceptions that escape outside event delivery (a destructor, another thread):
// name the type and the test before the process ends, so the failure is not a bare abort.
[[noreturn]] void onTerminate() {
    std::fprintf(stderr, "[  FAILED  ] %s: uncaught exception of type %s\n", runningTest().c_str(),
                 currentExceptionType().c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

} // namespace

void kit::reportEscapedException(const QObject* receiver, const QEvent* event) {
    const char* eventName =
        event ? QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type()) : nullptr;
    ADD_FAILURE() << "uncaught exception of type " << currentExceptionType()
                  << currentExceptionText() << " (delivering "
                  << (eventName ? eventName : "an event") << " to "
                  << (receiver ? receiver->metaObject()->className() : "nothing") << ")";
}

int kit::listCasesBySource() {
    const char* dir = std::getenv("VARNOK_LIST_CASES_DIR");
    if (!dir || !*dir || !GTEST_FLAG_GET(list_tests))
        return -1;
    // Per file: its listing so far and the suite its last line belongs to.
    std::map<std::string, std::pair<std::string, std::string>> listings;
    const auto* unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const auto* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j) {
            const auto* info = suite->GetTestInfo(j);
            auto& [text, lastSuite] =
                listings[std::filesystem::path(info->file()).lexically_normal().string()];
            if (lastSuite != suite->name()) {
                lastSuite = suite->name();
                text += lastSuite + ".\n";
            }
            text += std::string("  ") + info->name() + "\n";
        }
    }
    for (const auto& [file, listing] : listings) {
        const QByteArray name =
            QCryptographicHash::hash(QByteArray::fromStdString(file), QCryptographicHash::Md5)
                .toHex();
        const std::string path = std::string(dir) + "/" + name.toStdString() + ".txt";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << listing.first;
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write the cases list %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

void kit::usePrivateRuntimeDir() {
    static std::string own;
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (!given || !*given || !std::filesystem::is_directory(given))
        return;
    std::string pattern = std::string(given) + "/test-XXXXXX";
    if (!mkdtemp(pattern.data())) // mode 0700, as a runtime folder must be
        return;
    own = pattern;
    setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(own, ignored);
    });
}

namespace {

// Detached tasks still under way when the last case has ended (a page's load, a request whose
// server has gone) run on to their end before the process does: a request left in flight keeps
// what Qt's network thread made for it, which leak checks then report. The wait ends once none
// has ended for a while, for tasks that wait on a clock nobody moves.
void letDetachedTasksEnd() {
    if (!detachedUnderway || detachedUnderway() == 0)
        return;
    constexpr int kQuietMs = 300 * kit::kStretch;
    constexpr int kBoundMs = 3000 * kit::kStretch;
    const QDeadlineTimer bound(kBoundMs);
    QDeadlineTimer quiet(kQuietMs);
    std::size_t left = detachedUnderway();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const std::size_t now = detachedUnderway();
        if (now != left) {
            left = now;
            quiet.setRemainingTime(kQuietMs);
        }
        if (now == 0 || quiet.hasExpired() || bound.hasExpired())
            loop.quit();
    });
    tick.start(5);
    loop.exec();
    // VARNOK_DRAIN_REPORT=1 tells what is left, to find the tasks that never end.
    if (std::getenv("VARNOK_DRAIN_REPORT"))
        std::fprintf(stderr, "drain: %zu left after %lld ms\n", detachedUnderway(),
                     kBoundMs - bound.remainingTime());
}

} // namespace

int kit::runAllTests(QCoreApplication& app) {
    std::set_terminate(onTerminate);
    int rc = 1;
    QTimer::singleShot(0, &app, [&] {
        rc = RUN_ALL_TESTS();
        // A run whose every case skipped tells ctest so (SKIP_RETURN_CODE): a suite run as one
        // process counts as skipped only then, not when one case among passing ones skipped.
        const auto* unit = ::testing::UnitTest::GetInstance();
        if (rc == 0 && unit->skipped_test_count() > 0 && unit->successful_test_count() == 0)
            rc = kSkippedExitCode;
        letDetachedTasksEnd();
        QCoreApplication::exit(rc);
    });
    QCoreApplication::exec();
    return rc;
}
