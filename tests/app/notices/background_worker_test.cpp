/*
 * Checks how a background job finds the one place that should do it, and what the worker leaves
 * behind. A job is offered first to a registered app port, then to a fetch worker that is already
 * running; only when neither takes it does the new worker open the slots' chats itself. Outcomes
 * are read from a shared call log, the recorded notices and the push check files. The port
 * registry, the installed notice service and the environment are shared by the whole process, so
 * the cases put them back. Cases on the manual clock start a task, advance the clock past its
 * waits and only then await it.
 */
#include "bridge/native_lib.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/recording_notice_service.h"
#include "kit/scoped_env.h"
#include "notices/app_port.h"
#include "notices/background_chat.h"
#include "notices/background_worker.h"
#include "notices/local_notices.h"
#include "notices/notice_service.h"
#include "notices/push_check.h"
#include "platform/clock.h"
#include "storage/folder_lease.h"
#include "storage/secure_session_store.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Builds the job in the map form that crosses the ports. Only "reply" and "read" concern one
// conversation, so only they carry an id.
QVariantMap workerJob(const QString& word, std::optional<QString> slot = std::nullopt) {
    NoticeAction a;
    a.job = word;
    a.slot = std::move(slot);
    if (word == u"reply" || word == u"read")
        a.conversationId = QStringLiteral("c1");
    return a.toMap();
}

// Ports left by a case must not leak into the next.
struct PortsFixture : ::testing::Test {
    // Removing both names also covers a case that stopped at a failed ASSERT before its own
    // clean-up.
    void TearDown() override {
        PortRegistry::remove(PortRegistry::mainName());
        PortRegistry::remove(PortRegistry::fetchName());
    }
};

using MessagePortTest = PortsFixture;

TEST_F(MessagePortTest, MessagesFromAnotherThreadArriveOnTheOwnersThreadAndAClosedPortRefuses) {
    ReceivePort port;
    QList<QVariant> got;
    QList<QThread*> on;
    // A sender is a separate value that can be held on any thread and after the port is closed,
    // which the last checks rely on.
    const SendPort sender = port.sendPort();
    // Sent before anyone listens: kept for the listener.
    ASSERT_TRUE(sender.send(QStringLiteral("early")));
    std::atomic<bool> sentFromWorker{false};
    std::unique_ptr<QThread> other(QThread::create([&] {
        QVariantMap m;
        m.insert(QStringLiteral("n"), 7);
        // A null value inside the map must not make the message unsendable.
        m.insert(QStringLiteral("none"), QVariant());
        sentFromWorker = sender.send(m);
    }));
    other->start();
    // Waits for the thread and then runs the event loop with no listener yet, so both messages
    // have to be kept by the port until listen is called.
    other->wait();
    kit::spin();
    port.listen([&](const QVariant& v) {
        got << v;
        on << QThread::currentThread();
    });
    ASSERT_TRUE(kit::eventually([&] { return got.size() == 2; }));
    EXPECT_TRUE(sentFromWorker);
    EXPECT_EQ(got[0].toString(), QStringLiteral("early"));
    EXPECT_EQ(got[1].toMap().value(QStringLiteral("n")).toInt(), 7);
    // Handlers run on the thread that owns the port, even for the message sent from the other
    // thread.
    EXPECT_EQ(on, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));

    port.close();
    // A sender that outlives its port sees the closing and reports it through false. A
    // default-made sender has no port and refuses in the same way.
    EXPECT_FALSE(sender.isOpen());
    EXPECT_FALSE(sender.send(1));
    EXPECT_FALSE(SendPort().send(1));
}

TEST_F(MessagePortTest, TheRegistryCountsAClosedPortAsGoneAndKeepsAnOpenOne) {
    // Held by pointer so that the port can be destroyed in the middle of the test.
    auto first = std::make_unique<ReceivePort>();
    ReceivePort second;
    EXPECT_TRUE(PortRegistry::put(PortRegistry::fetchName(), first->sendPort()));
    // The first open port keeps the name; a second one is refused and does not replace it.
    EXPECT_FALSE(PortRegistry::put(PortRegistry::fetchName(), second.sendPort()));
    PortRegistry::removeIf(PortRegistry::fetchName(), second.sendPort()); // not its port
    EXPECT_EQ(PortRegistry::find(PortRegistry::fetchName()), first->sendPort());
    // Destroying the port is enough. The name then reads as free and can be taken without an
    // explicit remove.
    first.reset();
    EXPECT_EQ(PortRegistry::find(PortRegistry::fetchName()), std::nullopt);
    EXPECT_TRUE(PortRegistry::put(PortRegistry::fetchName(), second.sendPort()));
}

// The app's side of the hand-over, on a manual clock.
struct HandOverTest : PortsFixture {
    kit::ManualClock clock;
    QList<NoticeAction> taken;
    // Owns the app's port for the length of the test; destroying it closes the port.
    std::unique_ptr<ReceivePort> app;

    void claim() {
        // The callback holds this fixture's address, which is fine because the port it serves is a
        // member of the same fixture.
        auto claiming = claimForApp([this](const NoticeAction& a) { taken << a; }, clock);
        app = kit::await(std::move(claiming));
    }
};

TEST_F(HandOverTest, AnAbsentAClosedAndALiveButSlowAppPort) {
    {
        auto handing = handToApp(workerJob("wake"), clock);
        EXPECT_FALSE(kit::await(std::move(handing))); // nobody registered
    }

    // A live app that answers only after 3 s still takes the job and keeps its port.
    ReceivePort slow;
    ASSERT_TRUE(PortRegistry::put(PortRegistry::mainName(), slow.sendPort()));
    // Keeps the answer port that came with the job instead of answering at once, so the test
    // decides when the app replies.
    std::optional<SendPort> ack;
    slow.listen(
        [&](const QVariant& v) { ack = v.toMap().value(QStringLiteral("ack")).value<SendPort>(); });
    auto handing = handToApp(workerJob("wake"), clock);
    // A QCoro task runs as soon as it is called, so the job has already been sent and the
    // hand-over is waiting when the clock moves.
    clock.advance(3s);
    ASSERT_TRUE(ack);
    ack->send(true);
    // The answer alone does not finish the hand-over; the clock has to move once more for the
    // waiting side to notice it.
    clock.advance(100ms);
    EXPECT_TRUE(kit::await(std::move(handing)));
    EXPECT_EQ(PortRegistry::find(PortRegistry::mainName()), slow.sendPort());

    // One that never answers: after 30 s the job is dropped rather than fetched beside it.
    ack.reset();
    auto ignored = handToApp(workerJob("wake"), clock);
    clock.advance(31s);
    // True tells the caller not to do the job itself, although nobody confirmed it. Working it
    // here could mean two engines on the same chats.
    EXPECT_TRUE(kit::await(std::move(ignored)));

    // The owner went away while the job waited: refused, and the registration is gone.
    auto dying = handToApp(workerJob("wake"), clock);
    clock.advance(100ms);
    slow.close();
    clock.advance(100ms);
    // False sends the job back to the caller, which then has to work it. Unlike the silent app
    // above, a closed port can no longer take it.
    EXPECT_FALSE(kit::await(std::move(dying)));
    EXPECT_EQ(PortRegistry::find(PortRegistry::mainName()), std::nullopt);
}

TEST_F(HandOverTest, TheAppTakesOurJobsAndDropsForeignMessagesAfterAnsweringThem) {
    claim();
    const SendPort to = app->sendPort();
    ReceivePort reply;
    int acks = 0;
    // Counts only answers that are true.
    reply.listen([&](const QVariant& v) { acks += v.toBool() ? 1 : 0; });
    QVariantMap numberJob;
    numberJob.insert(QStringLiteral("job"), 5);
    QVariantMap numberSlot = workerJob("wake");
    numberSlot.insert(QStringLiteral("slot"), 7);
    to.send(withAck(numberJob, reply.sendPort()));  // no job word: nothing
    to.send(withAck(numberSlot, reply.sendPort())); // a type error, logged and dropped
    to.send(QStringLiteral("not a map"));           // ignored
    to.send(withAck(workerJob("read"), reply.sendPort()));
    // Three of the four messages carry an answer port and each is acknowledged, including the two
    // that are then dropped. Only "read" gets as far as taken.
    ASSERT_TRUE(kit::eventually([&] { return acks == 3 && taken.size() == 1; }));
    EXPECT_EQ(taken[0].job, QStringLiteral("read"));
    EXPECT_EQ(taken[0].conversationId, QStringLiteral("c1"));

    // The same port also serves the real sending side, not just messages built by hand.
    auto handing = handToApp(workerJob("wake"), clock);
    clock.advance(100ms);
    EXPECT_TRUE(kit::await(std::move(handing)));
    EXPECT_EQ(taken.last().job, QStringLiteral("wake"));
}

// A slot's chat as the fetch worker sees it, writing down what it was asked.
struct FakeFetchChat final : FetchChat {
    QString slot;
    // Borrowed from the fixture and shared by all chats, so the log shows the order across slots
    // and not just within one.
    QStringList* log = nullptr;
    kit::ManualClock* clock = nullptr;
    // Zero finishes without suspending. Any other value holds the call until the test moves the
    // manual clock that far.
    std::chrono::microseconds runTakes{0};
    std::chrono::microseconds closeTakes{0};
    bool failing = false;
    bool rings = false;
    bool unnoticed = false;

    // The entry is written before the wait, so finding it in the log means the run has started,
    // not that it has ended.
    QCoro::Task<void> run(NoticeAction action) override {
        *log << slot + QStringLiteral(" run ") + action.job;
        if (runTakes.count() > 0) {
            auto waiting = clock->sleep(runTakes);
            co_await std::move(waiting);
        }
    }
    // Also logged before its wait. The hand-over test below uses this to catch the worker in the
    // middle of a close.
    QCoro::Task<void> close() override {
        *log << slot + QStringLiteral(" close");
        if (closeTakes.count() > 0) {
            auto waiting = clock->sleep(closeTakes);
            co_await std::move(waiting);
        }
    }
    bool failed() const override { return failing; }
    bool ringing() const override { return rings; }
    bool unreadUnnoticed() const override { return unnoticed; }
    QCoro::Task<void> endCall() override {
        *log << slot + QStringLiteral(" endCall");
        // Nothing to wait for; the co_return is what makes this body a coroutine that yields a
        // finished task.
        co_return;
    }
    QCoro::Task<void> newMessageUnread() override {
        *log << slot + QStringLiteral(" unread");
        co_return;
    }
};

struct FetchWorkerTest : PortsFixture {
    kit::ManualClock clock;
    QTemporaryDir dir;
    QStringList log;
    FetchDevice device;
    // Slots for which opening gives no chat.
    QSet<QString> unopenable;
    // Tweaks each chat as it opens.
    std::function<void(FakeFetchChat&)> shape;
    std::shared_ptr<kit::RecordingNoticeService> service =
        std::make_shared<kit::RecordingNoticeService>();

    // The worker raises notices through the process-wide service, so the recorder has to be
    // installed before a job runs.
    void SetUp() override { installNoticeService(service); }
    void TearDown() override {
        installNoticeService({});
        PortsFixture::TearDown();
    }

    // Adds to the accounts already there. A test that wants a fresh set has to reset device first.
    void withSlots(std::initializer_list<const char*> ids, std::optional<QString> active = {}) {
        for (const char* id : ids)
            device.accounts << FetchSlot{QString::fromLatin1(id), std::nullopt};
        device.active = std::move(active);
    }

    // Each call gives a new environment, but its functions all point back at this fixture. Several
    // workers running together therefore share one log, one clock and one set of slots.
    FetchEnv env() {
        FetchEnv e;
        e.timers = &clock;
        e.supportFolder = dir.path();
        e.load = [this]() -> QCoro::Task<FetchDevice> {
            const FetchDevice copy = device; // co_return of a member would move from it
            co_return copy;
        };
        e.open = [this](QString slot, std::optional<QString>,
                        std::optional<QString>) -> QCoro::Task<std::unique_ptr<FetchChat>> {
            // Logged before the check below, so a slot that cannot be opened still shows its
            // attempt.
            log << slot + QStringLiteral(" open");
            if (unopenable.contains(slot))
                co_return std::unique_ptr<FetchChat>();
            auto chat = std::make_unique<FakeFetchChat>();
            chat->slot = slot;
            chat->log = &log;
            chat->clock = &clock;
            // Runs last, so a test can override any of the fields set above.
            if (shape)
                shape(*chat);
            co_return chat;
        };
        e.reels = [this](QString slot, std::optional<QString>) -> QCoro::Task<void> {
            log << slot + QStringLiteral(" reels");
            co_return;
        };
        return e;
    }

    // One second is enough for the hand-over waits when chats take no time. Tests with slow chats
    // drive the clock themselves.
    void runJob(const QVariantMap& job) {
        auto running = runChatJob(job, env());
        clock.advance(1s);
        kit::await(std::move(running));
    }

    std::optional<PushCheck> lastOf(const QString& slot) {
        return kit::await(PushCheck::last(dir.path(), slot));
    }
};

TEST_F(FetchWorkerTest, WithTheAppRunningTheWorkerOpensNothing) {
    QList<NoticeAction> taken;
    // The app has to claim its port before the job starts, or the worker would find nobody and
    // open the slot.
    auto claiming = claimForApp([&](const NoticeAction& a) { taken << a; }, clock);
    const std::unique_ptr<ReceivePort> app = kit::await(std::move(claiming));
    withSlots({"0"});
    runJob(workerJob("wake"));
    EXPECT_TRUE(log.isEmpty());
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].job, QStringLiteral("wake"));
    // The worker must not register as the fetcher when the app has taken its job.
    EXPECT_EQ(PortRegistry::find(PortRegistry::fetchName()), std::nullopt);
}

TEST_F(FetchWorkerTest, AWakeOpensEverySlotInTurnAndRecordsDone) {
    withSlots({"0", "s1", "s2"});
    runJob(workerJob("wake"));
    // Each slot is opened and run before the next one is opened, but the chats stay open until the
    // whole queue is done and are then closed in the same order.
    EXPECT_EQ(log, (QStringList{"0 open", "0 run wake", "s1 open", "s1 run wake", "s2 open",
                                "s2 run wake", "0 close", "s1 close", "s2 close"}));
    for (const QString slot : {"0", "s1", "s2"}) {
        const std::optional<PushCheck> check = lastOf(slot);
        ASSERT_TRUE(check) << slot.toStdString();
        EXPECT_TRUE(check->ok);
        EXPECT_EQ(check->step, QStringLiteral("done"));
    }
    EXPECT_TRUE(service->shows.isEmpty());
    EXPECT_EQ(PortRegistry::find(PortRegistry::fetchName()), std::nullopt);
}

// The three rows: s1 is known and wins over the active s2; s9 is unknown, so the active s2 is
// used; with neither given the first slot, "0", takes the job.
TEST_F(FetchWorkerTest, JobsForOneSlotGoToTheirSlotElseTheActiveElseTheFirst) {
    struct Row {
        std::optional<QString> slot;
        std::optional<QString> active;
        QString ranOn;
    } rows[] = {
        {QStringLiteral("s1"), QStringLiteral("s2"), "s1"},
        {QStringLiteral("s9"), QStringLiteral("s2"), "s2"}, // not on the device
        {std::nullopt, std::nullopt, "0"},
    };
    for (const Row& row : rows) {
        log.clear();
        // withSlots only appends, so without this reset the second row would run with six
        // accounts.
        device = {};
        withSlots({"0", "s1", "s2"}, row.active);
        runJob(workerJob("reply", row.slot));
        EXPECT_EQ(
            log, (QStringList{row.ranOn + " open", row.ranOn + " run reply", row.ranOn + " close"}))
            << row.slot.value_or("none").toStdString();
    }
}

TEST_F(FetchWorkerTest, NoSlotsRecordSignedOutForTheFirstSlotAndRaiseNothing) {
    runJob(workerJob("wake"));
    // There is no slot to name, so the record goes under "0".
    const std::optional<PushCheck> check = lastOf("0");
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->ok);
    EXPECT_EQ(check->step, QStringLiteral("signed_out"));
    EXPECT_TRUE(service->shows.isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(FetchWorkerTest, GenericNoticesWhenEveryOpenFailsOrARingEnds) {
    // Nothing could be opened: the generic "new message" notice.
    withSlots({"0", "s1"});
    unopenable = {"0", "s1"};
    runJob(workerJob("wake"));
    ASSERT_EQ(service->shows.size(), 1);
    EXPECT_EQ(service->shows[0].id, LocalNotices::kNewMessageId);
    // The fake open writes no record, and the worker adds none for a slot that gave it no chat.
    EXPECT_EQ(lastOf("0"), std::nullopt);

    // A call wake-up rings first; no notifier rings after the sync, so the ring goes.
    service->shows.clear();
    // Only "0" fails now, so s1 still opens and the generic message notice is not used.
    unopenable = {"0"};
    runJob(workerJob("wake_call"));
    ASSERT_EQ(service->shows.size(), 1);
    EXPECT_EQ(service->shows[0].id, LocalNotices::kCallId);
    EXPECT_EQ(service->shows[0].payload, QStringLiteral("call:::"));
    // The ring was raised before any chat was open. s1 reports no ringing after its run, so it is
    // asked to end the call.
    EXPECT_TRUE(log.contains("s1 endCall"));

    // A chat that still rings keeps it; failed entries with no notice give the generic one.
    log.clear();
    unopenable = {};
    // s1 keeps ringing, and both chats have unread entries that raised no notice.
    shape = [](FakeFetchChat& c) {
        c.rings = c.slot == u"s1";
        c.unnoticed = true;
    };
    runJob(workerJob("wake_call"));
    // One ringing slot is enough to keep the call: "0" is not ringing itself, yet it is not asked
    // to end it.
    EXPECT_FALSE(log.contains("0 endCall"));
    EXPECT_FALSE(log.contains("0 unread")); // a ring was raised: no generic message notice
    log.clear();
    // The same chats under a plain wake: no ring was raised for this job, so each slot is asked
    // for its generic notice.
    runJob(workerJob("wake"));
    EXPECT_EQ(log.filter("unread"), (QStringList{"0 unread", "s1 unread"}));
}

TEST_F(FetchWorkerTest, AFailedSlotWritesNoDone) {
    withSlots({"0", "s1"});
    shape = [](FakeFetchChat& c) { c.failing = c.slot == u"s1"; };
    runJob(workerJob("wake"));
    ASSERT_TRUE(lastOf("0"));
    EXPECT_EQ(lastOf("0")->step, QStringLiteral("done"));
    // The worker leaves the failed slot without a "done", and that failure does not stop the one
    // for "0".
    EXPECT_EQ(lastOf("s1"), std::nullopt);
}

TEST_F(FetchWorkerTest, LaterJobsJoinTheRunningWorkerAndReelsRunOncePerQueue) {
    withSlots({"0", "s1"});
    // Each run lasts a second, so the first worker is still busy with "0" when the other jobs come
    // in.
    shape = [](FakeFetchChat& c) { c.runTakes = 1s; };
    auto first = runChatJob(workerJob("wake"), env());
    std::vector<QCoro::Task<void>> more;
    for (int i = 0; i < 3; ++i)
        more.push_back(runChatJob(workerJob("wake_reels"), env()));
    more.push_back(runChatJob(workerJob("read", QStringLiteral("s1")), env()));
    clock.advance(100ms);
    // Each of the later workers handed its job over and ended at once.
    for (QCoro::Task<void>& t : more)
        kit::await(std::move(t));
    // Covers the three one-second runs: the wake on both slots and the read on s1.
    clock.advance(5s);
    kit::await(std::move(first));
    // Three queued reels jobs give one pass over the slots. The read then reuses the s1 chat that
    // is already open, so "s1 open" appears once.
    EXPECT_EQ(log, (QStringList{"0 open", "0 run wake", "s1 open", "s1 run wake", "0 reels",
                                "s1 reels", "s1 run read", "0 close", "s1 close"}));
}

// The port takes jobs until it closes: one handed over while the run closes its chats is
// answered, so it must still be worked.
TEST_F(FetchWorkerTest, AJobHandedOverWhileTheRunClosesItsChatsIsWorkedBeforeThePortGoes) {
    withSlots({"0", "s1"});
    // A slow close leaves room to hand over a job after the runs have ended but before the worker
    // is gone.
    shape = [](FakeFetchChat& c) { c.closeTakes = 5s; };
    auto first = runChatJob(workerJob("wake"), env());
    clock.advance(100ms);
    // The records are written off this thread.
    ASSERT_TRUE(kit::eventually([&] { return log.last() == u"0 close"; }));
    auto late = runChatJob(workerJob("read", QStringLiteral("s1")), env());
    // Long enough for the acknowledgement, yet well inside the five-second close of "0".
    clock.advance(500ms);
    kit::await(std::move(late)); // handed over and acknowledged
    EXPECT_FALSE(log.contains("s1 close")) << "the first run was still closing";
    // The close of s1 starts its wait only after the close of "0" has ended, so one long step is
    // not relied on. The clock moves five seconds at a time until all nine entries are there.
    ASSERT_TRUE(kit::eventually([&] {
        clock.advance(5s);
        return log.size() >= 9;
    }));
    // The last "s1 close" is logged before its own wait, so the worker needs another five seconds
    // to finish.
    clock.advance(5s);
    kit::await(std::move(first));
    // s1 is opened a second time because its first chat had already been closed when the late job
    // was worked.
    EXPECT_EQ(log, (QStringList{"0 open", "0 run wake", "s1 open", "s1 run wake", "0 close",
                                "s1 close", "s1 open", "s1 run read", "s1 close"}));
    EXPECT_EQ(PortRegistry::find(PortRegistry::fetchName()), std::nullopt);
}

TEST_F(FetchWorkerTest, AStaleFetchRegistrationIsTakenOver) {
    {
        ReceivePort gone;
        // The port closes at the end of this block while its name stays registered. The worker has
        // to take the name over and not try to hand its job to a dead port.
        PortRegistry::put(PortRegistry::fetchName(), gone.sendPort());
    }
    withSlots({"0"});
    runJob(workerJob("wake"));
    EXPECT_EQ(log.first(), QStringLiteral("0 open"));
}

TEST(PushEntryTest, PushDataSelectsTheJob) {
    struct Row {
        // Holds any type, since push data may carry something other than text under "t".
        QVariant t;
        std::optional<QString> job;
    } rows[] = {
        {QStringLiteral("m"), QStringLiteral("wake")},
        {QStringLiteral("c"), QStringLiteral("wake_call")},
        {QStringLiteral("d"), QStringLiteral("wake_reels")},
        {QStringLiteral("x"), std::nullopt},
        {1, std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Row& row : rows) {
        QVariantMap data;
        // The invalid value leaves the key out altogether, so the last row covers data without
        // "t". The number 1 covers a wrong type.
        if (row.t.isValid())
            data.insert(QStringLiteral("t"), row.t);
        EXPECT_EQ(pushJob(data), row.job) << row.t.toString().toStdString();
    }
}

TEST(PushCheckTest, TheRecordIsWrittenWholeAndReadStrictly) {
    QTemporaryDir dir;
    kit::await(PushCheck::record(dir.path(), false, QStringLiteral("fetch_wake"),
                                 QStringLiteral("s1"), QStringLiteral("ApiError")));
    // The slot id is part of the file name, so slots do not overwrite each other's record.
    QFile file(QDir(dir.path()).filePath(QStringLiteral("push_check-s1.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The time in the middle changes with every run, so only the text before and after it is
    // compared. Together they fix the key order: at, ok, step, error.
    EXPECT_TRUE(text.startsWith("{\"at\":\""));
    EXPECT_TRUE(text.endsWith("\",\"ok\":false,\"step\":\"fetch_wake\",\"error\":\"ApiError\"}"));
    // No temporary file may be left once the record is in place.
    EXPECT_FALSE(QFile::exists(file.fileName() + QStringLiteral(".tmp")));
    const std::optional<PushCheck> read = kit::await(PushCheck::last(dir.path(), "s1"));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->at.isUtc);
    EXPECT_EQ(read->step, QStringLiteral("fetch_wake"));
    EXPECT_EQ(read->error, QStringLiteral("ApiError"));
    // Without a slot argument the record belongs to "0", which is where the next line finds it.
    kit::await(PushCheck::record(dir.path(), true, QStringLiteral("done")));
    EXPECT_TRUE(kit::await(PushCheck::last(dir.path(), "0"))->ok);
    EXPECT_EQ(kit::await(PushCheck::last(dir.path(), "s2")), std::nullopt); // never written

    // Fields differ in how strictly they are read. An "ok" that is not a boolean counts as false
    // and a missing step as empty text, but an error of the wrong type drops the whole record. So
    // does a time that is missing or unreadable, or a text that is not a complete JSON object.
    struct Row {
        const char* text;
        std::optional<bool> ok; // none: no record
        QString step;
    } rows[] = {
        {R"({"at":"2026-01-01T00:00:00.000Z","ok":"true","step":"done"})", false, "done"},
        {R"({"at":"2026-01-01T00:00:00.000Z","ok":true})", true, ""},
        {R"({"at":"2026-01-01T00:00:00.000Z","ok":true,"error":3})", std::nullopt, ""},
        {R"({"at":"yesterday","ok":true})", std::nullopt, ""},
        {R"({"ok":true})", std::nullopt, ""},
        {R"([1])", std::nullopt, ""},
        {R"({"at":)", std::nullopt, ""},
    };
    for (const Row& row : rows) {
        QFile bad(QDir(dir.path()).filePath(QStringLiteral("push_check-s3.json")));
        // Every row reuses the same file, and truncating keeps the tail of a longer row from
        // staying behind a shorter one.
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(row.text);
        // Closing writes out the buffered text before the record is read.
        bad.close();
        const std::optional<PushCheck> check = kit::await(PushCheck::last(dir.path(), "s3"));
        // Must stop the test on a mismatch, because the block below dereferences row.ok whenever a
        // record was read.
        ASSERT_EQ(check.has_value(), row.ok.has_value()) << row.text;
        if (check) {
            EXPECT_EQ(check->ok, *row.ok) << row.text;
            EXPECT_EQ(check->step, row.step) << row.text;
        }
    }
}

TEST(BackgroundWorkerTest, AWorkerRunsItsEntryOnItsOwnThreadAndEnds) {
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> done{false};
    BackgroundWorker::spawn([&]() -> QCoro::Task<void> {
        // Made inside the entry so that the timers belong to the worker's thread and its loop.
        SystemTimers timers;
        auto nap = timers.sleep(10ms); // its own loop serves its own timers
        co_await std::move(nap);
        // Read after the wait, which shows that the entry also resumes on the worker's thread.
        ranOn = QThread::currentThread();
        done = true;
    });
    // The entry writes to locals of this test by reference, so the test waits until no worker is
    // left before moving on.
    EXPECT_TRUE(kit::eventually([&] { return done.load() && BackgroundWorker::live() == 0; }));
    EXPECT_NE(ranOn.load(), QThread::currentThread());

    // A failing entry ends its worker too.
    BackgroundWorker::spawn([]() -> QCoro::Task<void> {
        throw std::runtime_error("boom");
        // Not reached, but it makes the lambda a coroutine, so the exception travels inside the
        // task and does not leave the plain call.
        co_return;
    });
    EXPECT_TRUE(kit::eventually([] { return BackgroundWorker::live() == 0; }));
}

TEST(QueuedNoticeServiceTest, AWorkersNoticesReachTheServiceOnTheUiThread) {
    auto service = std::make_shared<kit::RecordingNoticeService>();
    installNoticeService(service);
    std::atomic<bool> done{false};
    std::atomic<bool> refusedRaised{false};
    // Makes the service refuse the call notice only; the message notice still goes through.
    service->refuse = {LocalNotices::kCallId};
    BackgroundWorker::spawn([&]() -> QCoro::Task<void> {
        auto making = LocalNotices::create(std::nullopt, QStringLiteral("en"), {}, std::nullopt);
        std::unique_ptr<LocalNotices> notices = co_await std::move(making);
        auto raising = notices->newMessageUnread();
        co_await std::move(raising);
        // The refusal happens on the UI thread and has to come back to the waiting worker as an
        // exception.
        try {
            auto ringing = notices->incomingCall(QString(), QString(), std::nullopt, false);
            co_await std::move(ringing);
        } catch (const NoticeServiceError&) {
            refusedRaised = true;
        }
        done = true;
    });
    // The notices are carried out on this thread, so it has to keep running its event loop while
    // it waits. A blocking wait would leave the worker waiting for an answer.
    EXPECT_TRUE(kit::eventually([&] { return done.load(); }));
    EXPECT_TRUE(kit::eventually([] { return BackgroundWorker::live() == 0; }));
    installNoticeService({});
    EXPECT_EQ(service->initialised, 1);
    ASSERT_FALSE(service->shows.isEmpty());
    EXPECT_EQ(service->shows[0].id, LocalNotices::kNewMessageId);
    EXPECT_TRUE(refusedRaised);
}

TEST(BackgroundChatTest, OpenStopsAtTheFirstMissingPieceAndRecordsIt) {
    const QByteArray libraryDir = qgetenv("VARNOK_TEST_MLS_DIR");
    if (libraryDir.isEmpty())
        GTEST_SKIP() << "no native library build (VARNOK_TEST_MLS_DIR)";
    {
        // The folder is named only while the shared library start runs; the checks below do not
        // need the variable.
        kit::ScopedEnv dir("VARNOK_MLS_LIBRARY_DIR", libraryDir);
        kit::await(NativeLib::sharedStart());
    }
    QTemporaryDir support;
    kit::FakeSecureValues secrets;
    kit::ManualClock clock;
    BackgroundChatEnv env;
    env.chat.clock = &clock;
    env.chat.timers = &clock;
    env.chat.secrets = &secrets;
    env.chat.supportFolder = support.path();
    env.chat.messagingBase = QStringLiteral("http://127.0.0.1:9");
    env.identityBase = QStringLiteral("http://127.0.0.1:9");
    auto service = std::make_shared<kit::RecordingNoticeService>();
    installNoticeService(service);
    const auto open = [&](const char* slot) {
        return kit::await(BackgroundChat::open(env, QString::fromLatin1(slot), std::nullopt,
                                               QStringLiteral("en")));
    };
    // Gives "none" when there is no record, so a silent stop can be told apart from a recorded
    // one.
    const auto step = [&](const char* slot) {
        const std::optional<PushCheck> check =
            kit::await(PushCheck::last(support.path(), QString::fromLatin1(slot)));
        return check ? check->step : QStringLiteral("none");
    };

    // No session has been saved for this slot yet.
    EXPECT_EQ(open("0"), nullptr);
    EXPECT_EQ(step("0"), QStringLiteral("signed_out"));

    Session session;
    session.accessToken = QStringLiteral("a");
    session.refreshToken = QStringLiteral("r");
    session.accountId = QStringLiteral("acc");
    session.deviceId = QStringLiteral("dev");
    // An hour ahead on the test's own clock, so the access token has not run out when the chat is
    // opened.
    session.accessExpiresAt = clock.now() + std::chrono::hours(1);
    for (const char* slot : {"s1", "s2", "s3"})
        kit::await(SecureSessionStore(SlotNames::session(slot), secrets).save(session));
    // The session is found now, but the slot has no chat folder, so opening gets one piece
    // further.
    EXPECT_EQ(open("s1"), nullptr);
    EXPECT_EQ(step("s1"), QStringLiteral("no_chat_state"));

    // A folder another engine of this process holds is left to it, without a record.
    const QString folder = QDir(support.path()).filePath(SlotNames::chatDir("s2"));
    QDir().mkpath(folder);
    // Holding the lease here plays the other engine.
    std::optional<FolderLease> held = FolderLease::tryTake(folder);
    ASSERT_TRUE(held);
    EXPECT_EQ(open("s2"), nullptr);
    EXPECT_EQ(step("s2"), QStringLiteral("none"));
    // Lets go of the folder so that the next attempt gets past the lease.
    held.reset();
    // Free, but nothing to open in it: the engine fails at "keys".
    EXPECT_EQ(open("s2"), nullptr);
    EXPECT_EQ(step("s2"), QStringLiteral("keys"));
    EXPECT_FALSE(FolderLease::held(folder)); // a failed open gives the folder back

    // Failures name their step and the error's type.
    kit::await(SecureSessionStore(SlotNames::session("s4"), secrets).save(session));
    const auto error = [&](const char* slot) {
        const std::optional<PushCheck> check =
            kit::await(PushCheck::last(support.path(), QString::fromLatin1(slot)));
        return check && check->error ? *check->error : QStringLiteral("none");
    };
    // A platform failure reads as no session; another kind is a failure.
    secrets.failNext(kit::FakeSecureValues::Op::Read, 1, kit::FakeSecureValues::FailWith::Other);
    EXPECT_EQ(open("s4"), nullptr);
    EXPECT_EQ(step("s4"), QStringLiteral("session"));
    // Only the end is compared, since the recorded type name may have a prefix such as a
    // namespace.
    EXPECT_TRUE(error("s4").endsWith(u"SecureValuesError")) << error("s4").toStdString();
    // Only one read was set to fail, so the session is found this time. s4 has no chat folder
    // either, yet the step is "notifications" and not "no_chat_state": the notice service is tried
    // first.
    installNoticeService(std::make_shared<kit::RefusingNoticeService>());
    EXPECT_EQ(open("s4"), nullptr);
    EXPECT_EQ(step("s4"), QStringLiteral("notifications"));
    EXPECT_TRUE(error("s4").endsWith(u"NoticeServiceUnavailable")) << error("s4").toStdString();

    // Under the harness without a notice service: nothing, and no record.
    installNoticeService({});
    {
        kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
        // s3 has a session but has not been opened before, so a record found below could only come
        // from this call.
        EXPECT_EQ(open("s3"), nullptr);
    }
    EXPECT_EQ(step("s3"), QStringLiteral("none"));
}

} // namespace

namespace {

// A worker starts the native library on its own thread; one that cannot load it stops at "crypto".
TEST(BackgroundChatTest, AWorkerThatCannotStartTheNativeLibraryStopsAtCrypto) {
    QTemporaryDir support;
    QTemporaryDir noLibrary;
    // Points the library search at an empty folder, so the load must fail.
    kit::ScopedEnv dir("VARNOK_MLS_LIBRARY_DIR", noLibrary.path().toUtf8());
    kit::FakeSecureValues secrets;
    // The worker runs on its own thread in real time, so this test uses the system clock and
    // timers.
    SystemClock clock;
    SystemTimers timers;
    Session session;
    session.accessToken = QStringLiteral("a");
    session.refreshToken = QStringLiteral("r");
    session.accountId = QStringLiteral("acc");
    session.deviceId = QStringLiteral("dev");
    session.accessExpiresAt = clock.now() + std::chrono::hours(1);
    // Without a saved session opening would already stop at "signed_out" and not get as far as the
    // library.
    kit::await(SecureSessionStore(SlotNames::session("0"), secrets).save(session));
    BackgroundChatEnv env;
    env.chat.clock = &clock;
    env.chat.timers = &timers;
    env.chat.secrets = &secrets;
    env.chat.supportFolder = support.path();
    env.chat.messagingBase = QStringLiteral("http://127.0.0.1:9");
    env.identityBase = QStringLiteral("http://127.0.0.1:9");
    auto service = std::make_shared<kit::RecordingNoticeService>();
    installNoticeService(service);
    // Starts as true, so the false expected below has to come from the worker.
    std::atomic<bool> opened{true};
    std::atomic<bool> done{false};
    BackgroundWorker::spawn([&]() -> QCoro::Task<void> {
        auto opening =
            BackgroundChat::open(env, QStringLiteral("0"), std::nullopt, QStringLiteral("en"));
        opened = (co_await std::move(opening)) != nullptr;
        done = true;
    });
    // env, secrets, the clock and the timers live in this function and are used by the worker, so
    // it has to be gone before they are.
    EXPECT_TRUE(kit::eventually([&] { return done.load() && BackgroundWorker::live() == 0; }));
    installNoticeService({});
    EXPECT_FALSE(opened);
    const std::optional<PushCheck> check = kit::await(PushCheck::last(support.path(), "0"));
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->ok);
    EXPECT_EQ(check->step, QStringLiteral("crypto"));
    ASSERT_TRUE(check->error);
    EXPECT_TRUE(check->error->endsWith(u"NativeLibLoadError")) << check->error->toStdString();
}

} // namespace
