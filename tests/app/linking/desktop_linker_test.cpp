/*
 * Drives DesktopLinker through its whole loop against a scripted service and a clock moved by
 * hand. The loop reads the device key, asks for a code, polls it every two seconds, and then
 * enrols, fetches another code, or waits out a trouble first. Tests script the answers before the
 * clock reaches the poll that consumes them, then read the phase, trouble, current code and
 * pending delays. Disposal has its own tests, because an approval may arrive while the linker is
 * being disposed.
 */
#include "fake_link_service.h"
#include "kit/manual_clock.h"
#include "linking/desktop_linker.h"
#include "platform/base64.h"

#include <QCryptographicHash>
#include <QPointer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Phase = DesktopLinker::Phase;
using Trouble = DesktopLinker::Trouble;

namespace {

class DesktopLinkerTest : public ::testing::Test {
protected:
    // The clock and service are declared before the linker, which is constructed with both.
    kit::ManualClock clock;
    FakeLinkService api;
    // QPointer does not own the linker. It turns null when the object is destroyed, which is how
    // the disposal tests observe the deletion.
    QPointer<DesktopLinker> linker = new DesktopLinker(api, "my-pc", clock, clock);

    // Runs while the clock and service still exist, since members are destroyed after this body.
    // Advancing 600 s lets waits left in the loop run out before the deferred delete is delivered.
    ~DesktopLinkerTest() override {
        if (linker)
            linker->dispose();
        clock.advance(600s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Drops the returned task on purpose: a QCoro coroutine keeps running without its task object.
    // Processing events then brings the loop to its first wait.
    void begin() {
        auto loop = linker->start();
        Q_UNUSED(loop);
        QCoreApplication::processEvents();
    }
    std::vector<std::chrono::microseconds> delays() const { return clock.pendingDelays(); }
};

} // namespace

TEST_F(DesktopLinkerTest, ShowsACodeNamingTheDeviceAndItsKeyDigest) {
    begin();
    EXPECT_EQ(linker->phase(), Phase::showing);
    ASSERT_TRUE(linker->current());
    EXPECT_EQ(linker->current()->code(), "varnok-link:1:00000000-0000-4000-8000-000000000001");
    // The fake's public key is the bytes "der-key", so the service must receive the base64url form
    // of their SHA-256 hash and not the key itself.
    const QString digest = b64url(QCryptographicHash::hash("der-key", QCryptographicHash::Sha256));
    EXPECT_EQ(api.calls, QStringList({"publicKey", "begin my-pc windows " + digest}));
    // The one pending delay is the wait before the first poll.
    EXPECT_EQ(delays(), std::vector<std::chrono::microseconds>({2s}));
}

TEST_F(DesktopLinkerTest, EachFailureShowsItsTroubleAndWaitsItsTime) {
    struct Row {
        const char* what;
        LinkFailure failure;
        Trouble trouble;
        std::optional<std::chrono::seconds> wait; // none: a new code at once
    } rows[] = {
        {"gone", LinkFailure(410, "gone"), Trouble::none, std::nullopt},
        {"no answer", LinkFailure(0, "network"), Trouble::offline, 5s},
        {"linking off", LinkFailure(403, "linking_off"), Trouble::off, 60s},
        {"too many", LinkFailure(409, "too_many_devices"), Trouble::tooMany, 10s},
        {"throttled", LinkFailure(429, "slow_down", 42s), Trouble::failed, 42s},
        {"throttled without a header", LinkFailure(429, "slow_down"), Trouble::failed, 30s},
        {"other", LinkFailure(500, "server"), Trouble::failed, 10s},
    };
    // Each row has its own clock, service and linker, so pending delays and link numbers start
    // afresh. The fixture's own linker is never started here.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        kit::ManualClock c;
        FakeLinkService fake;
        QPointer<DesktopLinker> l = new DesktopLinker(fake, "pc", c, c);
        fake.polls.push_back(row.failure);
        auto loop = l->start();
        QCoreApplication::processEvents();
        c.advance(2s); // the first poll fails
        // Without a wait, as for "gone", the second code is already showing after the same
        // two-second advance, so there is no starting phase to check. A throttled answer waits the
        // 42 s it carries, or 30 s when it carries none.
        if (row.wait) {
            EXPECT_EQ(l->phase(), Phase::starting);
            EXPECT_EQ(l->trouble(), row.trouble);
            EXPECT_FALSE(l->current());
            // Expecting exactly one delay also shows that no poll timer survives the failure.
            EXPECT_EQ(c.pendingDelays(), std::vector<std::chrono::microseconds>({*row.wait}));
            // The trouble stays while the next code is fetched, and the next code clears it.
            c.advance(*row.wait);
        }
        EXPECT_EQ(l->phase(), Phase::showing);
        EXPECT_EQ(l->trouble(), Trouble::none);
        // The fake numbers its codes from 1, so a link ending in 2 proves that a second code was
        // requested.
        EXPECT_EQ(l->current()->linkId, "00000000-0000-4000-8000-000000000002");
        // Disposing and then running the clock on lets this row's loop finish before its clock and
        // service go out of scope.
        l->dispose();
        c.advance(600s);
    }
}

TEST_F(DesktopLinkerTest, ACodeIsPolledAboutNinetyTimesThenReplacedWithoutTrouble) {
    begin();
    // The default code lives 180 s and is polled every 2 s. At 178 s the 89th poll has passed and
    // the first code stays; the 90th poll at 180 s is its last.
    clock.advance(178s);
    EXPECT_EQ(linker->current()->linkId, "00000000-0000-4000-8000-000000000001");
    clock.advance(2s);
    EXPECT_EQ(api.pollCount, 90);
    EXPECT_EQ(linker->phase(), Phase::showing);
    EXPECT_EQ(linker->trouble(), Trouble::none);
    EXPECT_EQ(linker->current()->linkId, "00000000-0000-4000-8000-000000000002");
}

TEST_F(DesktopLinkerTest, AShortLivedCodeIsReplacedWhenItsTimeRunsOut) {
    api.begins.push_back(FakeLinkService::code("aaaaaaaa-0000-4000-8000-000000000000", 5s));
    begin();
    // With a 5 s life the polls fall at 2, 4 and 6 s, and the code is replaced after the third.
    clock.advance(6s);
    EXPECT_EQ(api.pollCount, 3);
    // The replacement ends in 1 because a scripted code does not use up a number.
    EXPECT_EQ(linker->current()->linkId, "00000000-0000-4000-8000-000000000001");
}

TEST_F(DesktopLinkerTest, NoKeyringIsFinal) {
    api.keyFails = true;
    begin();
    EXPECT_EQ(linker->phase(), Phase::starting);
    EXPECT_EQ(linker->trouble(), Trouble::noKeyring);
    EXPECT_TRUE(linker->loopDone());
    // Five minutes later the key has not been read again and no timer is pending, unlike the other
    // troubles, which retry.
    clock.advance(300s);
    EXPECT_EQ(api.calls, QStringList({"publicKey"}));
    EXPECT_TRUE(delays().empty());
}

TEST_F(DesktopLinkerTest, ApprovalEnrolsAndEndsLinked) {
    // The first poll at 2 s keeps waiting and the second at 4 s brings the token.
    api.polls = {std::nullopt, QString("enrol-token")};
    std::vector<Phase> seen;
    QObject::connect(linker, &DesktopLinker::changed, [&] { seen.push_back(linker->phase()); });
    begin();
    clock.advance(4s);
    EXPECT_EQ(linker->phase(), Phase::linked);
    EXPECT_TRUE(linker->loopDone());
    EXPECT_EQ(api.calls.last(), "enroll enrol-token");
    EXPECT_EQ(seen.back(), Phase::linked);
    // Linking is passed through within a single clock advance, so it can be seen only by recording
    // the phase at every change signal.
    EXPECT_NE(std::find(seen.begin(), seen.end(), Phase::linking), seen.end());
}

TEST_F(DesktopLinkerTest, AFailedEnrolmentFetchesANewCode) {
    api.polls = {QString("enrol-token")};
    api.enrollFails = LinkFailure(0, "network");
    begin();
    clock.advance(2s);
    EXPECT_EQ(linker->phase(), Phase::starting);
    EXPECT_EQ(linker->trouble(), Trouble::offline);
    // The failure stays set until cleared. It must go before the 5 s offline wait ends.
    api.enrollFails.reset();
    clock.advance(5s);
    EXPECT_EQ(linker->phase(), Phase::showing);
}

TEST_F(DesktopLinkerTest, DisposingStopsPollingAndFreesTheLinker) {
    begin();
    clock.advance(2s);
    const int polls = api.pollCount;
    linker->dispose();
    clock.advance(10s);
    EXPECT_EQ(api.pollCount, polls);
    // Destruction is deferred through the event queue, so the delete event has to be delivered
    // explicitly before the pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(linker.isNull());
}

TEST_F(DesktopLinkerTest, AnApprovalAnsweredWhileDisposingStillEnrols) {
    api.polls = {QString("late-token")};
    bool enrolled = false;
    api.onEnroll = [&] { enrolled = true; };
    // The owner disposes while the poll is in flight: its approval still enrols this device.
    api.onPoll = [&] { linker->dispose(); };
    begin();
    clock.advance(2s);
    EXPECT_TRUE(enrolled);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(linker.isNull());
}

TEST_F(DesktopLinkerTest, AnUnexpectedFailureEndsTheLoopAndIsFlagged) {
    // Makes the fake throw a logic_error, which is not a LinkFailure and so matches none of the
    // troubles above.
    api.throwUnexpected = true;
    begin();
    EXPECT_TRUE(linker->loopDone());
    EXPECT_TRUE(linker->endedUnexpectedly());
    clock.advance(60s);
    // The two calls are the key read and the failed code request; a minute later there is no
    // third.
    EXPECT_EQ(api.calls.size(), 2);
}

TEST_F(DesktopLinkerTest, StartReturnsTheSameLoopToEveryCaller) {
    api.polls = {QString("t")};
    auto first = linker->start();
    auto second = linker->start();
    QCoreApplication::processEvents();
    EXPECT_EQ(api.calls.count(), 2); // one key read, one code
    bool firstDone = false, secondDone = false;
    // Takes the task by value so that it lives in the coroutine's own frame while awaited. The
    // flag is a reference and must outlive the watcher.
    auto watch = [](QCoro::Task<void> t, bool& flag) -> QCoro::Task<void> {
        co_await std::move(t);
        flag = true;
    };
    auto w1 = watch(std::move(first), firstDone);
    auto w2 = watch(std::move(second), secondDone);
    // The first poll answers with the token, the loop enrols and ends, and both waiting callers
    // must then resume.
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(secondDone);
}
