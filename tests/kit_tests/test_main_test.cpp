/*
 * Checks two promises of the test main and the QML harness. An exception that escapes from a timer
 * callback must become exactly one test failure naming its type, while the event loop keeps
 * delivering events. The harness must throw a kit::Failure when no QGuiApplication is running.
 */
#include "kit/await.h"
#include "kit/qml_harness.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

struct CustomFault {};

// Posts a throwing timer at 0 ms and a second one at 5 ms, then runs the loop for 20 ms. The wait
// has to outlast the second timer, because its callback writes to a local of this function.
template <typename E> void throwFromTimer(E e) {
    bool fired = false;
    QTimer::singleShot(0, [e] { throw e; });
    QTimer::singleShot(5, [&fired] { fired = true; });
    kit::await(QCoro::sleepFor(20ms));
    // The event loop survived the throw and went on delivering.
    EXPECT_TRUE(fired);
}

} // namespace

TEST(TestMain, ExceptionEscapingIntoTheEventLoopFailsTheTestWithItsType) {
    struct Row {
        void (*run)();
        const char* type;
    } rows[] = {
        {[] { throwFromTimer(std::runtime_error("boom")); }, "std::runtime_error: boom"},
        {[] { throwFromTimer(CustomFault{}); }, "CustomFault"},
        {[] { throwFromTimer(42); }, "of type int"},
    };
    for (const auto& row : rows) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            row.run();
        }
        // Checked after the reporter's scope has closed, or these failures would be intercepted
        // too. A timer that did not fire after the throw shows up here as a second failure. The
        // assert stops before index 0 of an empty array is read.
        ASSERT_EQ(failures.size(), 1) << row.type;
        EXPECT_THAT(failures.GetTestPartResult(0).message(), HasSubstr(row.type));
        EXPECT_THAT(failures.GetTestPartResult(0).message(), HasSubstr("uncaught exception"));
    }
}

TEST(QmlHarnessWithoutGui, RefusesToStartUnderTheCoreMain) {
    // This binary runs the Core main; a Quick window here would take the whole process down.
    try {
        kit::QmlHarness ui(kit::QmlSource::file("unused.qml"));
        ADD_FAILURE() << "the harness started without a QGuiApplication";
    } catch (const kit::Failure& e) {
        EXPECT_THAT(e.what(), HasSubstr("give GUI to varnok_add_test"));
    }
}
