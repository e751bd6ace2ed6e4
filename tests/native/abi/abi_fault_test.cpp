/*
 * Runs the fault-injecting build of the library and checks what a caller sees when something
 * breaks inside it. A test arms one fault with testInject, makes the call that meets it, and reads
 * the reply: a failure text, with or without a stack, or a poisoned device. Whether the stack
 * appears depends on an environment variable and on kInitApp having been called.
 */
#include "abi_fixture.h"

#include <cstdlib>

namespace {

using namespace qmabi;

// These share the number space of testInject with the operation codes, which end at 30, so a fault
// site cannot be mistaken for an operation.
constexpr int32_t kKeyStoreWrite = 100;
constexpr int32_t kSealRandom = 200;

class Faults : public AbiTest {
protected:
    const char* libraryVariable() const override { return "QUILLMOOR_MLS_FAULTINJECT_PATH"; }
    void SetUp() override {
        AbiTest::SetUp();
        ASSERT_NE(lib.testInject, nullptr);
    }
    // The variable is set before kInitApp so that the call already finds it. Null removes it, so a
    // value left by an earlier test does not carry over.
    void start(const char* backtrace) {
        if (backtrace)
            ::setenv("QUILLMOOR_MLS_BACKTRACE", backtrace, 1);
        else
            ::unsetenv("QUILLMOOR_MLS_BACKTRACE");
        ASSERT_EQ(call(kInitApp), Bytes{0});
    }
    Bytes seal() { return call(kSealBytes, Msg().bytes(counting(32)).bytes({}).bytes({1})); }
};

TEST_F(Faults, FaultInsideTheDeviceLockPoisonsOnlyThatDevice) {
    start(nullptr);
    const uint64_t a = create("a1:d1");
    const uint64_t b = create("b1:d1");
    // The fault fires once, in the next kIdentity call. The calls after it meet only the poisoned
    // lock, which is why they expect a different reply.
    lib.testInject(kIdentity);
    const std::string text = failureText(call(kIdentity, device(a)));
    EXPECT_NE(text.find("injected fault"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  at "), std::string::npos) << text;
    const Bytes poisoned = failureReply(internal, "device lock poisoned");
    for (int32_t op : {kIdentity, kSignatureKey, kGroupIds})
        EXPECT_EQ(call(op, device(a)), poisoned) << op;
    EXPECT_EQ(call(kExportState, device(a).bytes(counting(32))), poisoned);
    EXPECT_EQ(call(kIdentity, device(b)), valueReply(Msg().text("b1:d1")));
    // A poisoned device still leaves the table with its last count.
    lib.release(a);
    // The bare handle is sent instead of device(), because it has left the table and there is no
    // entry to add a count to.
    EXPECT_TRUE(isFailureText(call(kIdentity, Msg().u64(a))));
}

TEST_F(Faults, FailedRandomDrawOfSealGivesAFailureTextWithItsStack) {
    start(nullptr);
    lib.testInject(kSealRandom);
    const std::string text = failureText(seal());
    EXPECT_NE(text.find("injected fault"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  at "), std::string::npos) << text;
    EXPECT_EQ(seal()[0], 0); // fires once
}

TEST_F(Faults, StackIsLeftOutWhenTheSettingIsZeroOrInitAppDidNotRun) {
    lib.testInject(kSealRandom);
    std::string text = failureText(seal()); // no hook installed yet
    EXPECT_EQ(text.find("  at "), std::string::npos) << text;
    start("0");
    lib.testInject(kSealRandom);
    text = failureText(seal());
    EXPECT_NE(text.find("injected fault"), std::string::npos);
    EXPECT_EQ(text.find("  at "), std::string::npos) << text;
}

TEST_F(Faults, FaultInTheSignerWriteMakesNoDevice) {
    lib.testInject(kKeyStoreWrite);
    EXPECT_TRUE(isFailureText(call(kCreate, Msg().text("a1:d1"))));
    // Handle 1 shows that the failed attempt used up no handle number.
    EXPECT_EQ(call(kCreate, Msg().text("a1:d1")), valueReply(Msg().u64(1).i32(672)));
}

} // namespace
