/*
 * Checks what detach() does with a coroutine that nobody awaits: an exception is caught and either
 * named by type in one log line or passed to a handler, and the task leaves the count of those
 * under way. The coroutines here fail at once, after a turn of the event loop, or when a Gate
 * opens, which covers failures before and after detach() receives the task. CapturedLog swaps the
 * process-wide message handler and clears a shared list, so each test builds it before detaching
 * and reads the lines while it lives.
 */
#include "async_support.h"
#include "kit/await.h"
#include "kit/printers.h"
#include "platform/detach.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace platform_test {

// Not derived from std::exception.
struct TokenRejected {
    // Lets a test see that the handler gets the very object thrown: it throws 403, which a
    // default-made copy with 401 could not pass for.
    int status = 401;
};

} // namespace platform_test

namespace {

using platform_test::CapturedLog;
using platform_test::Gate;
using platform_test::yieldOnce;

// The function is taken by value because the coroutine goes on after the call has returned, when a
// reference to the argument could dangle. The throw happens once the event loop resumes it, with
// the task already handed over.
QCoro::Task<void> failAfterATurn(std::function<void()> thrower) {
    co_await yieldOnce();
    thrower();
}

// QCoro starts a task when it is called, so the exception is already stored in the task that is
// returned. The co_return is what makes this a coroutine; without it the throw would leave the
// call itself.
QCoro::Task<void> failAtOnce(std::function<void()> thrower) {
    thrower();
    co_return;
}

// True once a timer started now has fired: the event loop survived.
bool laterTimerFires() {
    // Shared with the callback instead of captured by reference, so the flag stays valid even if
    // the timer fires after this function has returned.
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(0, [fired] { *fired = true; });
    kit::await(QCoro::sleepFor(std::chrono::milliseconds(1)));
    platform_test::drainEvents();
    return *fired;
}

TEST(Detach, CatchesEveryThrowAndPrintsOneLineWithTheType) {
    // Only the int and the C string are expected as "unknown"; class types are named in full. Two
    // of the thrown values contain the word "secret", so a line that included the message would be
    // caught by the last check below.
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* line;
    } cases[] = {
        {"std", [] { throw std::runtime_error("Bearer secret-token"); },
         "sync failed (std::runtime_error)"},
        {"custom", [] { throw platform_test::TokenRejected{}; },
         "sync failed (platform_test::TokenRejected)"},
        {"int", [] { throw 42; }, "sync failed (unknown)"},
        {"c string", [] { throw "secret-token"; }, "sync failed (unknown)"},
    };
    for (const bool async : {false, true}) {
        for (const auto& c : cases) {
            CapturedLog log;
            QObject context;
            detach(&context, async ? failAfterATurn(c.thrower) : failAtOnce(c.thrower),
                   QStringLiteral("sync"));
            // This also runs the event loop, which the asynchronous variant needs before it can
            // throw, so the lines may only be counted afterwards.
            ASSERT_TRUE(laterTimerFires()) << c.name;
            ASSERT_EQ(CapturedLog::lines().size(), 1) << c.name << " async=" << async;
            EXPECT_EQ(CapturedLog::lines().front(), QLatin1String(c.line));
            EXPECT_FALSE(CapturedLog::lines().front().contains("secret")) << c.name;
        }
    }
}

TEST(Detach, SuccessfulTaskPrintsNothing) {
    CapturedLog log;
    bool ran = false;
    // The flag is passed as a parameter and not captured: captures live in the lambda object, a
    // temporary that is gone after this statement, while its coroutine still has to resume.
    detach(
        nullptr,
        [](bool& r) -> QCoro::Task<void> {
            co_await yieldOnce();
            r = true;
        }(ran),
        QStringLiteral("quiet"));
    EXPECT_TRUE(laterTimerFires());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(CapturedLog::lines().isEmpty());
}

TEST(Detach, OwnHandlerReplacesTheDefaultLine) {
    CapturedLog log;
    QObject context;
    std::vector<DetachFailure> seen;
    detach(&context, failAfterATurn([] { throw platform_test::TokenRejected{403}; }),
           QStringLiteral("chat"), [&](const DetachFailure& f) {
               seen.push_back(f);
               qDebug().noquote() << "chat not started: " + f.type;
           });
    EXPECT_TRUE(laterTimerFires());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, "chat");
    EXPECT_EQ(seen[0].type, "platform_test::TokenRejected");
    try {
        std::rethrow_exception(seen[0].error);
    } catch (const platform_test::TokenRejected& e) {
        EXPECT_EQ(e.status, 403);
    }
    EXPECT_EQ(CapturedLog::lines(),
              QStringList({"chat not started: platform_test::TokenRejected"}));
}

TEST(Detach, DestroyedContextLetsTheTaskFinishWithoutCallingItsHandler) {
    CapturedLog log;
    Gate gate;
    bool finished = false;
    bool handlerCalled = false;
    auto context = std::make_unique<QObject>();
    detach(
        context.get(),
        [](Gate& g, bool& done) -> QCoro::Task<void> {
            co_await g.wait();
            done = true;
            throw std::logic_error("late");
        }(gate, finished),
        QStringLiteral("screen load"), [&](const DetachFailure&) { handlerCalled = true; });
    // The order matters: the context dies while the task waits at the gate, so the failure arises
    // with no context left. The task still runs to its throw, and the default line is expected in
    // place of the handler.
    context.reset();
    gate.open();
    EXPECT_TRUE(laterTimerFires());
    EXPECT_TRUE(finished);
    EXPECT_FALSE(handlerCalled);
    EXPECT_EQ(CapturedLog::lines(), QStringList({"screen load failed (std::logic_error)"}));
}

QCoro::Task<void> openedThen(Gate& gate, bool fail) {
    co_await gate.wait();
    if (fail)
        throw std::runtime_error("late");
}

// The tasks under way are a list each task leaves as it ends: it must stay whole whichever ends
// first, and a task that fails leaves it as well as one that succeeds.
TEST(Detach, EachTaskIsUnderwayUntilItEndsInAnyOrderAndEitherWay) {
    // Task 1 is the one that fails. It ends second in the first and last rows and first in the
    // middle row.
    const struct Case {
        const char* name;
        int order[3];
    } cases[] = {
        {"first started ends first", {0, 1, 2}},
        {"middle ends first", {1, 0, 2}},
        {"last started ends first", {2, 1, 0}},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        // Tasks left over from elsewhere may be in this count, so the checks below use only the
        // difference from it.
        const std::size_t before = detachedUnderway();
        Gate gates[3];
        for (int i = 0; i < 3; ++i)
            detach(nullptr, openedThen(gates[i], i == 1), QStringLiteral("job"));
        EXPECT_EQ(detachedUnderway(), before + 3) << c.name;
        for (int k = 0; k < 3; ++k) {
            // open() resumes the waiting coroutine before it returns, so the count must fall
            // without a turn of the event loop: before + 2, then + 1, then back to before.
            gates[c.order[k]].open();
            EXPECT_EQ(detachedUnderway(), before + 2 - k) << c.name << " after " << k + 1;
        }
        EXPECT_EQ(CapturedLog::lines(), QStringList({"job failed (std::runtime_error)"})) << c.name;
    }
}

TEST(Detach, ThrowingHandlerFallsBackToTheDefaultLine) {
    CapturedLog log;
    // Two exceptions are in play, and the line must name the task's own, not the int thrown by the
    // handler.
    detach(nullptr, failAtOnce([] { throw std::runtime_error("x"); }), QStringLiteral("job"),
           [](const DetachFailure&) { throw 1; });
    EXPECT_TRUE(laterTimerFires());
    EXPECT_EQ(CapturedLog::lines(), QStringList({"job failed (std::runtime_error)"}));
}

} // namespace
