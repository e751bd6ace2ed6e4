/*
 * Covers the way from a locked app to an unlocked one: the password prompt and its checker, the
 * free functions canLockApp() and deviceUnlock(), the PAM checker, and the gate that decides when
 * to ask. Requests are coroutines that stay open until a test submits, cancels or sets an answer,
 * so the tests start them, turn the event loop with spin() and look at the state in between.
 * Errors from a checker are expected to end as a plain "no" and not to reach the caller.
 */
#include "kit/await.h"
#include "kit/scripted_device_auth.h"
#include "platform/pam_password_check.h"
#include "settings/app_lock_gate.h"
#include "settings/device_auth.h"
#include "settings/device_lock_prompt.h"
#include "settings/login_password_auth.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Records every password it is asked about; `correct` is the one it accepts. With `hold` set a
// check waits until the test lets it go.
class RecordingPasswordCheck final : public PasswordCheck {
public:
    QString correct = QStringLiteral("hunter22");
    bool availableAnswer = true;
    // Makes both methods fail. As they are coroutines, the exception reaches whoever awaits the
    // task, not the line that calls it.
    bool throws = false;
    QStringList checked;

    QCoro::Task<bool> available() override {
        if (throws)
            throw std::runtime_error("no service");
        co_return availableAnswer;
    }
    QCoro::Task<bool> verify(QString password) override {
        // Noted before the failure, so a check that throws still shows up in the list.
        checked.append(password);
        if (throws)
            throw std::runtime_error("no service");
        co_return password == correct;
    }
};

using kit::spin;

// Writes the answer once the request ends, so an empty out means it is still running. Both
// arguments are references and have to outlive the task.
QCoro::Task<void> unlockInto(LoginPasswordDeviceAuth& auth, std::optional<bool>& out) {
    auto asking = deviceUnlock(&auth, QStringLiteral("Unlock Varnok"));
    out = co_await std::move(asking);
}

// Connects a prompt, a recording checker and the authenticator between them. auth uses the two
// members above it, and the running tasks refer to auth and answer, which is why they are declared
// last and destroyed first.
struct PromptFixture {
    DeviceLockPrompt prompt;
    std::shared_ptr<RecordingPasswordCheck> check = std::make_shared<RecordingPasswordCheck>();
    LoginPasswordDeviceAuth auth{prompt, check};
    std::optional<bool> answer;

    // Opens a request and returns with the prompt showing. The task is kept and not awaited,
    // because it ends only after the test has answered the prompt.
    void start() {
        answer.reset();
        detachedRuns.push_back(unlockInto(auth, answer));
        spin();
    }
    std::vector<QCoro::Task<void>> detachedRuns;
};

} // namespace

// What the prompt shows and takes at each answer, and how the request ends.
TEST(LoginPasswordDeviceAuth, TheRightPasswordAnswersTrueAWrongOneKeepsThePromptOpen) {
    PromptFixture f;
    f.start();
    // Everything below talks to an open prompt, so the test stops here if none appeared.
    ASSERT_TRUE(f.prompt.asking());
    EXPECT_EQ(f.prompt.reason(), "Unlock Varnok");
    EXPECT_FALSE(f.prompt.errorShown());
    EXPECT_EQ(f.prompt.okText(), "Unlock");

    f.prompt.submit(QString());
    spin();
    EXPECT_TRUE(f.check->checked.isEmpty()) << "an empty password is not taken";

    // One character short of the accepted "hunter22", so this is a real comparison and not a
    // refusal of empty input.
    f.prompt.submit(QStringLiteral("hunter2"));
    spin();
    EXPECT_TRUE(f.prompt.asking()) << "a wrong password keeps the prompt open";
    EXPECT_EQ(f.prompt.error(), "That's not the password.");
    // No answer yet, which is different from the answer false: the user may try again.
    EXPECT_FALSE(f.answer);

    f.prompt.submit(QStringLiteral("hunter22"));
    spin();
    ASSERT_TRUE(f.answer);
    EXPECT_TRUE(*f.answer);
    EXPECT_FALSE(f.prompt.asking());
    EXPECT_FALSE(f.prompt.errorShown()) << "the next request starts clean";
    // The empty submission is missing from the list, so it was dropped before it reached the
    // checker.
    EXPECT_EQ(f.check->checked, (QStringList{"hunter2", "hunter22"}));
}

TEST(LoginPasswordDeviceAuth, CancelOrABrokenCheckAnswersFalse) {
    struct Row {
        const char* name;
        bool cancel;
        bool throws;
    } rows[] = {{"cancel", true, false}, {"broken check", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PromptFixture f;
        // Set before the request starts. The prompt opens all the same, and the failure shows up
        // when a password is submitted.
        f.check->throws = row.throws;
        f.start();
        if (row.cancel)
            f.prompt.cancel();
        else
            f.prompt.submit(QStringLiteral("hunter22"));
        spin();
        if (row.throws) {
            EXPECT_TRUE(f.prompt.asking()) << "a check that fails counts as a wrong password";
            // The broken check leaves the request open, so it takes a cancel to bring it to its
            // answer, false.
            f.prompt.cancel();
            spin();
        }
        ASSERT_TRUE(f.answer);
        EXPECT_FALSE(*f.answer);
        EXPECT_FALSE(f.prompt.asking());
    }
}

TEST(LoginPasswordDeviceAuth, ASecondRequestWhileOneRunsIsRefused) {
    PromptFixture f;
    f.start();
    // Answered at once with false. The reason checked next shows that the first request was not
    // replaced, and its password still unlocks it.
    EXPECT_FALSE(kit::await(f.auth.authenticate(QStringLiteral("again"))));
    EXPECT_EQ(f.prompt.reason(), "Unlock Varnok");
    f.prompt.submit(QStringLiteral("hunter22"));
    spin();
    EXPECT_EQ(f.answer, true);
}

TEST(LoginPasswordDeviceAuth, AvailableFollowsTheCheckAndAFailureIsFalse) {
    struct Row {
        // In the last row the checker would say yes but throws first, and the error counts as not
        // available.
        bool available, throws, expected;
    } rows[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Row& row : rows) {
        PromptFixture f;
        f.check->availableAnswer = row.available;
        f.check->throws = row.throws;
        EXPECT_EQ(kit::await(canLockApp(&f.auth)), row.expected) << row.available << row.throws;
    }
    // Without an authenticator the app cannot be locked, so nobody can shut themselves out, and an
    // unlock request is refused.
    EXPECT_FALSE(kit::await(canLockApp(nullptr)));
    EXPECT_FALSE(kit::await(deviceUnlock(nullptr, QStringLiteral("Unlock Varnok"))));
}

TEST(DeviceAuth, TheFreeFunctionsAnswerFalseForEveryError) {
    kit::ScriptedDeviceAuth auth;
    auth.throws = true;
    EXPECT_FALSE(kit::await(canLockApp(&auth)));
    EXPECT_FALSE(kit::await(deviceUnlock(&auth, QStringLiteral("Unlock Varnok"))));
}

// The real PAM stack, run by ctest under pam_wrapper with a test service (settings_pam_test).
TEST(PamPasswordCheck, ChecksAPasswordThroughATestService) {
    // Outside the wrapper the test service is not set up, so the test skips instead of asking the
    // PAM configuration of the machine.
    if (qEnvironmentVariableIsEmpty("PAM_WRAPPER"))
        GTEST_SKIP() << "needs the pam_wrapper environment of settings_pam_test";
    PamPasswordCheck check(QStringLiteral("varnok-test"), QStringLiteral("owner"));
    EXPECT_TRUE(kit::await(check.available()));
    EXPECT_TRUE(kit::await(check.verify(QStringLiteral("right horse"))));
    EXPECT_FALSE(kit::await(check.verify(QStringLiteral("wrong horse"))));
    EXPECT_FALSE(kit::await(check.verify(QString()))) << "an empty password is never sent";
    // Uses the password that was right for "owner", so the refusal depends on the user name.
    PamPasswordCheck stranger(QStringLiteral("varnok-test"), QStringLiteral("stranger"));
    EXPECT_FALSE(kit::await(stranger.verify(QStringLiteral("right horse"))));
}

namespace {

// Drives a gate through the covered flag. The gate sees a change of it after refresh(), and takes
// its first value in make(), so a test that wants another start sets the flag before that.
struct GateFixture {
    bool covered = true;
    int unlocked = 0;
    std::shared_ptr<kit::ScriptedDeviceAuth> auth = std::make_shared<kit::ScriptedDeviceAuth>();
    std::unique_ptr<AppLockGate> gate;

    void make() {
        gate = std::make_unique<AppLockGate>(
            [this] { return covered; },
            [this](QString reason) { return deviceUnlock(auth.get(), std::move(reason)); },
            [this] { ++unlocked; });
    }
};

// A request the test answers when it likes.
struct HeldAuth final : DeviceAuth {
    int asked = 0;
    std::optional<bool> answer;
    QCoro::Task<bool> available() override { co_return true; }
    QCoro::Task<bool> authenticate(QString) override {
        ++asked;
        // Looks for the answer every millisecond, so the request ends shortly after the test sets
        // it, provided the event loop is running.
        while (!answer) {
            auto nap = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await std::move(nap);
        }
        co_return *answer;
    }
};

} // namespace

TEST(AppLockGate, AsksOnceAfterTheFrameThatShowsTheCover) {
    GateFixture f;
    // A refusal keeps the app covered, so the second frame below really tests that one cover asks
    // once.
    f.auth->answer = false;
    f.make();
    EXPECT_TRUE(f.gate->covered());
    EXPECT_TRUE(f.gate->askAfterFrame()) << "created covering";
    EXPECT_EQ(f.auth->asked, 0) << "not before the frame";
    f.gate->frameShown();
    spin();
    f.gate->frameShown();
    spin();
    EXPECT_EQ(f.auth->asked, 1) << "once per cover";
    EXPECT_EQ(f.auth->reasons, QStringList{"Unlock Varnok"});
    EXPECT_EQ(f.unlocked, 0);

    // Uncovered, then covered again: it asks again after the new frame.
    f.covered = false;
    // The gate does not watch the flag. It has to be told to read it again, here and after the new
    // cover.
    f.gate->refresh();
    EXPECT_FALSE(f.gate->covered());
    f.covered = true;
    f.gate->refresh();
    EXPECT_TRUE(f.gate->askAfterFrame());
    f.auth->answer = true;
    f.gate->frameShown();
    spin();
    // One request for each of the two covers, and just the second was answered with yes.
    EXPECT_EQ(f.auth->asked, 2);
    EXPECT_EQ(f.unlocked, 1);
}

TEST(AppLockGate, NoSecondRequestWhileOneRunsAndNoUnlockOnceUncovered) {
    bool covered = true;
    int unlocked = 0;
    auto auth = std::make_shared<HeldAuth>();
    AppLockGate gate([&covered] { return covered; },
                     [auth](QString reason) { return deviceUnlock(auth.get(), std::move(reason)); },
                     [&unlocked] { ++unlocked; });
    gate.ask();
    spin();
    // Comes while the first request still waits, so it must not start another.
    gate.ask();
    spin();
    EXPECT_EQ(auth->asked, 1);
    EXPECT_TRUE(gate.asking());
    // A call uncovers the app while the request runs: its yes unlocks nothing.
    covered = false;
    gate.refresh();
    auth->answer = true;
    // The answer is picked up by a timer, so the loop turns until the gate is done. The limit of
    // two seconds makes a gate that never finishes fail the check below instead of hanging the
    // run.
    QElapsedTimer waited;
    waited.start();
    while (gate.asking() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(gate.asking());
    // The yes arrived after the cover was gone, so the unlock callback must not run.
    EXPECT_EQ(unlocked, 0);
    gate.ask();
    spin();
    EXPECT_EQ(auth->asked, 1) << "nothing to ask while uncovered";
}

TEST(AppLockGate, NotCoveredAtCreationItWaitsForNoFrame) {
    GateFixture f;
    f.covered = false;
    f.make();
    EXPECT_FALSE(f.gate->askAfterFrame());
    f.gate->frameShown();
    // Neither a frame nor a direct request asks for a password while nothing is covered.
    f.gate->ask();
    spin();
    EXPECT_EQ(f.auth->asked, 0);
    EXPECT_EQ(f.gate->lockedText(), "Varnok is locked");
    EXPECT_EQ(f.gate->unlockText(), "Unlock");
}
