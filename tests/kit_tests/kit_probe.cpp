// A helper binary the kit's own tests run as a subprocess: its one test must fail exactly when the
// harness sees a fault in the QML it loads, which an in-process test cannot show.
#include "kit/qml_harness.h"
#include "platform/detach.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QQuickItem>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

TEST(Probe, Load) {
    QVariantMap properties;
    const QString property = qEnvironmentVariable("KIT_PROBE_PROPERTY");
    if (!property.isEmpty())
        properties.insert(property.section('=', 0, 0), property.section('=', 1));
    kit::QmlHarness harness(kit::QmlSource::file(qEnvironmentVariable("KIT_PROBE_FILE")),
                            properties);
    QCoreApplication::processEvents();
}

TEST(Probe, ThrowOnAnotherThread) {
    std::thread([] { throw std::logic_error("from a worker"); }).join();
}

TEST(Probe, Skip) {
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Probe, Pass) {}

// One task ends soon after the last case, the other waits far longer than any run.
TEST(Probe, LeaveDetachedTasks) {
    using namespace std::chrono_literals;
    detach(
        nullptr,
        []() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(50ms);
            std::printf("the late task ended\n");
            std::fflush(stdout);
        }(),
        QStringLiteral("late task"));
    detach(
        nullptr, []() -> QCoro::Task<void> { co_await QCoro::sleepFor(1h); }(),
        QStringLiteral("endless task"));
}
