/*
 * Exercises the handle table that keeps devices alive, the lock each device works under, and how
 * faults are raised, recorded and injected. The table tests work on the one object that instance()
 * returns, so they give back the handles they enter. The stack tests call initApp first because
 * recording depends on an environment setting, and the test that changes this setting restores it
 * for the cases after it. Expected failures, faults and foreign exceptions go through the same
 * locked() call, which shows which of them poison a device.
 */
#include "api/mls/device.h"
#include "bridge_generated/codec.h"
#include "bridge_generated/device_table.h"
#include "bridge_generated/fault.h"
#include "test_bytes.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

extern "C" void quillmoor_mls_test_inject(int32_t point) noexcept;

namespace {

using namespace qmtest;
using qm::DeviceTable;

TEST(DeviceTable, CountsKeepADeviceUntilTheLastHolderDrops) {
    auto& table = DeviceTable::instance();
    const uint64_t h = table.enter(qm::Device::create("a:1"));
    EXPECT_EQ(table.count(h), 1);
    table.addRef(h); // a call in flight
    qm::DeviceRef job = table.resolve(h);
    // A weak pointer shows when the record dies without keeping it alive itself.
    std::weak_ptr<qm::DeviceRecord> watch = job.record;
    EXPECT_EQ(table.count(h), 2); // resolving takes over the call's count
    table.release(h);             // the app lets go of its handle while the job runs
    EXPECT_EQ(table.count(h), 1);
    EXPECT_FALSE(watch.expired());
    // The record must be gone while job is still in scope, so drop has to clear the reference
    // inside job as well as the count.
    table.drop(job);
    EXPECT_EQ(table.count(h), 0);
    EXPECT_TRUE(watch.expired());
    EXPECT_THROW(table.resolve(h), qm::CodecError);
}

TEST(DeviceTable, HandlesWrapToOneAndSkipValuesInUse) {
    auto& table = DeviceTable::instance();
    const uint64_t one = table.enter(qm::Device::create("first"));
    // Moving the counter to its last value makes the second enter from here wrap.
    table.setNextHandleForTest(DeviceTable::kLastHandle);
    const uint64_t last = table.enter(qm::Device::create("last"));
    EXPECT_EQ(last, DeviceTable::kLastHandle);
    const uint64_t wrapped = table.enter(qm::Device::create("wrapped"));
    // The first handle is 1 when nothing has advanced the counter before, as when this test runs
    // alone, and the wrapped handle must then be 2. After other tests have used up handles, 1 is
    // free again and is the one expected.
    EXPECT_EQ(wrapped, one == 1 ? 2u : 1u); // 1 is skipped while still held
    for (uint64_t h : {one, last, wrapped})
        table.release(h);
}

TEST(DeviceLock, FaultInsideTheLockPoisonsEveryLaterOperationButFailuresDoNot) {
    auto d = qm::Device::create("a:1");
    // An expected failure leaves the lock usable.
    EXPECT_THROW(d->locked([]() -> int { qm::failInternal("x"); }), qm::MlsFailure);
    EXPECT_FALSE(d->poisoned());
    EXPECT_EQ(d->locked([&] { return d->identity(); }), "a:1");
    // A fault poisons it for good.
    EXPECT_THROW(d->locked([]() -> int { qm::raiseFault("boom"); }), qm::Fault);
    EXPECT_TRUE(d->poisoned());
    // A poisoned lock answers with an MlsFailure of kind internal, not with another Fault, and the
    // callback's identity is not returned.
    const auto f = failureOf([&] { d->locked([&] { return d->identity(); }); });
    EXPECT_EQ(f.kind(), qm::MlsFailureKind::internal);
    EXPECT_STREQ(f.what(), "device lock poisoned");
}

TEST(DeviceLock, ForeignExceptionPoisonsToo) {
    auto d = qm::Device::create("a:1");
    // An exception that is neither an MlsFailure nor a Fault leaves locked() with its own type and
    // still poisons the device.
    EXPECT_THROW(d->locked([]() -> int { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_STREQ(failureOf([&] { d->locked([] { return 0; }); }).what(), "device lock poisoned");
}

// The fault raised by fn, which must raise one.
qm::Fault faultOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const qm::Fault& f) {
        return f;
    }
    // ADD_FAILURE records the failure without leaving the function, so a placeholder fault has to
    // be returned.
    ADD_FAILURE() << "no fault";
    return qm::Fault("none");
}

TEST(FaultHook, FaultCarriesTheStackRecordedWhereItWasRaised) {
    qm::initApp();
    ASSERT_NE(std::getenv(qm::kBacktraceSetting), nullptr);
    const qm::Fault f = faultOf([] { qm::raiseFault("check failed"); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(f.stack().rfind("  at ", 0), 0u) << f.stack();
    const std::string text = qm::failureText(f.what(), f.stack());
    EXPECT_EQ(text.rfind("check failed\n  at ", 0), 0u) << text;
    EXPECT_EQ(qm::failureText("again"), "again");
    EXPECT_EQ(qm::failureText(""), "unexpected fault");
}

TEST(FaultHook, CaughtFaultLeavesNoStackForALaterFailureOfTheSameThread) {
    qm::initApp();
    // Caught where it happened and answered otherwise, as a failed group load is.
    try {
        qm::raiseFault("swallowed");
    } catch (const qm::Fault&) {
    }
    // The text must be the bare message. A stack kept per thread and not cleared by the catch
    // would show up here.
    EXPECT_EQ(qm::failureText("later"), "later");
}

TEST(FaultHook, DefaultReportIsOneLineOnStandardError) {
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(qm::raiseFault("table check"), qm::Fault);
    // The whole captured output is compared, so a stack printed after the line would fail the
    // test.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quillmoor_mls: fault: table check\n");
}

TEST(FaultHook, SettingZeroRecordsNothing) {
    ::setenv(qm::kBacktraceSetting, "0", 1);
    qm::initApp(); // leaves a present setting alone
    EXPECT_STREQ(std::getenv(qm::kBacktraceSetting), "0");
    EXPECT_EQ(faultOf([] { qm::raiseFault("quiet"); }).stack(), "");
    ::unsetenv(qm::kBacktraceSetting);
    qm::initApp(); // the setting back as a start finds it, for the cases after this one
}

TEST(FaultInjection, ArmedPointFiresOnceAtItsOwnPlace) {
    quillmoor_mls_test_inject(qm::fault_point::kSealRandom);
    // Checking another point neither fires nor uses up the armed one.
    EXPECT_NO_THROW(qm::checkFaultPoint(qm::fault_point::kKeyStoreWrite));
    EXPECT_THROW(qm::checkFaultPoint(qm::fault_point::kSealRandom), qm::Fault);
    // The first hit disarmed the point, so passing it again is quiet.
    EXPECT_NO_THROW(qm::checkFaultPoint(qm::fault_point::kSealRandom));
}

} // namespace
