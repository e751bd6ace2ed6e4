/*
 * Checks how messages are fetched for a signed-in account that is not the active one, and how that
 * work shares a chat folder with the rest of the app. The stored slots and sessions are written
 * first, then the state is started. Its chat start, or an action added to appNoticeActions(), sets
 * off background runs that open an engine for the other slot and close it again. Results are read
 * mostly from the lines in the fixture's log, so a test clears the log before the step it wants to
 * see alone. Waiting runs on a manual clock: a test advances it and then calls settle() to let the
 * pending work go on. The closing tests cover the folder lease, first as the chat start waits for
 * it and then by itself.
 */
#include "chat/chat_engine.h"
#include "kit/chat_engine_access.h"
#include "notices/push_wakeups.h"
#include "shell_fixture.h"
#include "storage/folder_lease.h"

using namespace std::chrono_literals;

namespace {

NoticeAction job(const char* word, std::optional<QString> slot = std::nullopt) {
    NoticeAction a;
    a.job = QString::fromLatin1(word);
    a.slot = std::move(slot);
    return a;
}

} // namespace

// Alice in slot "0" with her chat; Carol in slot "s1", fetched by bare background engines.
class BackgroundFetch : public ShellFixture {
protected:
    // The start-up sweep has already run, or begun, when this returns, so whatever should shape
    // that sweep (runTakes, a held lease, a wake token) has to be set before the call. Passing
    // false leaves slot "s1" without a chat folder, one of the reasons for which a sweep passes a
    // slot over.
    void startTwo(bool carolHasFolder = true) {
        storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"},)"
                   R"({"slot":"s1","account_id":"c","label":"Carol"}],"active":"0"})");
        storeSession("0", "a");
        storeSession("s1", "c");
        if (carolHasFolder)
            storeSlotData("s1");
        bareEngines = true;
        startAndSettle();
    }
    void wake() {
        appNoticeActions().add(job("wake"));
        settle();
    }
    QString carolsFolder() const { return dir.path("data/" + SlotNames::chatDir("s1")); }
    // The token is set through a free function and not through the state, so it is taken back
    // here; otherwise a token from one test could reach the next, which may count on having none.
    ~BackgroundFetch() override { setDeviceWakeToken(std::nullopt); }
};

TEST_F(BackgroundFetch, TheChatStartSweepsTheOtherSlotOnlyWithTwoOrMore) {
    startTwo();
    EXPECT_EQ(log.filter("run "), QStringList{"run wake s1"});
    EXPECT_TRUE(log.contains("engine gone s1")) << "the background engine is closed and let go";
    EXPECT_FALSE(FolderLease::held(carolsFolder()));

    // The old state goes before the slots file is rewritten, so that the next one starts from a
    // single account. Clearing the log removes Carol's engine lines, which would otherwise spoil
    // the check for none.
    state.reset();
    log.clear();
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    startAndSettle();
    // Proves that the chat did start; without it, the empty engine list below would also pass if
    // nothing had run.
    ASSERT_TRUE(log.contains("start 0"));
    EXPECT_TRUE(log.filter("engine ").isEmpty());
}

TEST_F(BackgroundFetch, WakesDuringASweepFoldIntoExactlyOneMorePass) {
    // A run now lasts five seconds of the manual clock, which holds the first pass open while the
    // wakes arrive.
    runTakes = 5s;
    startTwo();
    // The start-up sweep is still in its first pass.
    ASSERT_EQ(log.filter("run ").size(), 1);
    // Two wakes during pass one ask for one further pass together: pass two starts at 5 s and ends
    // at 10 s, and at 15 s the count is still 2, not 3.
    wake();
    wake();
    clock.advance(5s);
    settle();
    EXPECT_EQ(log.filter("run ").size(), 2);
    clock.advance(5s);
    settle();
    clock.advance(5s);
    settle();
    EXPECT_EQ(log.filter("run ").size(), 2) << "no pass beyond the one asked for";
    // Once the sweep has ended, a wake starts a new one.
    wake();
    clock.advance(5s);
    settle();
    EXPECT_EQ(log.filter("run ").size(), 3);
}

TEST_F(BackgroundFetch, SlotsThatCannotBeFetchedAreSkippedWithoutALine) {
    struct Row {
        const char* what;
        bool folder;
        bool leaseHeld;
    };
    // The order of the rows matters: the second creates Carol's folder in the directory both rows
    // share, so the row without a folder has to come first.
    for (const Row row : {Row{"no chat folder", false, false}, Row{"lease held", true, true}}) {
        SCOPED_TRACE(row.what);
        state.reset();
        log.clear();
        DebugLines lines;
        std::optional<FolderLease> held;
        if (row.leaseHeld) {
            storeSlotData("s1");
            // Taken before the start, since the start-up sweep would otherwise get the lease
            // first. The handle lives until the end of this row.
            held = FolderLease::tryTake(carolsFolder());
            ASSERT_TRUE(held);
        }
        startTwo(row.folder);
        EXPECT_TRUE(log.filter("engine s1").isEmpty());
        EXPECT_TRUE(lines.lines.filter("account s1").isEmpty());
        EXPECT_EQ(state->phones().unread("s1"), 0);
    }
}

TEST_F(BackgroundFetch, AFailingRunStillClosesTheEngineAndSetsNoCount) {
    startTwo();
    // Set after the start-up sweep, and not zero, so that a failed run which reset or rewrote the
    // count would show.
    state->phones().setUnread(QStringLiteral("s1"), 5);
    runFails = {QStringLiteral("wake")};
    DebugLines lines;
    log.clear();
    wake();
    EXPECT_EQ(log.filter("run "), QStringList{"run wake s1"});
    EXPECT_TRUE(log.contains("engine gone s1"));
    EXPECT_EQ(state->phones().unread("s1"), 5);
    // The line carries the type of the exception in its brackets.
    EXPECT_EQ(lines.lines.filter("account s1: not fetched ("),
              QStringList{"account s1: not fetched (std::runtime_error)"});
    EXPECT_FALSE(FolderLease::held(carolsFolder()));
    // Alice's chat goes on.
    EXPECT_EQ(log.filter("handle "), QStringList{"handle wake 0"});
}

TEST_F(BackgroundFetch, AStateGoneWhileASlotsNoticesAreMadeDoesNothingMoreThroughIt) {
    // The two jobs reach the wait for the notices in different conditions: "wake" has an engine
    // open by then, which must still be closed, while "wake_reels" has opened none.
    const struct Row {
        const char* job;
        bool opensTheEngine;
    } rows[] = {{"wake", true}, {"wake_reels", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.job);
        state.reset();
        startTwo();
        kit::Pulse notificationServer;
        // Set after startTwo(), so that only the job added below is held at this point.
        noticeService->holdInitialise = &notificationServer;
        log.clear();
        DebugLines lines;
        const int asked = noticeService->initialised;
        appNoticeActions().add(job(row.job));
        settle();
        // A higher count shows that the job has reached the held call. Only then does dropping the
        // state test a job that is resumed after its state is gone.
        ASSERT_GT(noticeService->initialised, asked) << "waits for the notices";
        EXPECT_EQ(log.contains("engine s1"), row.opensTheEngine);
        state.reset();
        notificationServer.fire();
        settle();
        // The pulse is local to this row, so the service must let go of its pointer before the row
        // ends.
        noticeService->holdInitialise = nullptr;
        EXPECT_TRUE(log.filter("run ").isEmpty());
        EXPECT_EQ(log.contains("engine gone s1"), row.opensTheEngine) << "closed all the same";
        EXPECT_FALSE(FolderLease::held(carolsFolder()));
        EXPECT_EQ(lines.lines.filter("account s1"), QStringList());
    }
}

TEST_F(BackgroundFetch, AReplyForAnotherSlotRunsThereAndLeavesTheWindowOnTheActiveSlot) {
    startTwo();
    log.clear();
    NoticeAction reply = job("reply", QStringLiteral("s1"));
    reply.conversationId = QStringLiteral("conv-1");
    reply.input = QStringLiteral("On my way");
    appNoticeActions().add(reply);
    settle();
    EXPECT_EQ(log.filter("run "), QStringList{"run reply s1"});
    EXPECT_EQ(state->slot(), "0");
    EXPECT_TRUE(log.filter("handle ").isEmpty());
}

TEST_F(BackgroundFetch, TheWakeTokenIsRegisteredOncePerSlotAndAgainAfterForgetAndReAdd) {
    setDeviceWakeToken(QStringLiteral("wake-1"));
    startTwo();
    EXPECT_EQ(log.filter("push token"), QStringList{"push token fcm wake-1 as at-c"});
    EXPECT_EQ(state->tokenSentTo(), QSet<QString>{"s1"});
    wake();
    EXPECT_EQ(log.filter("push token").size(), 1);

    // Signing out takes the slot from the set of those already sent the token, which is why the
    // same slot id registers again below.
    kit::await(state->signOutSlot(QStringLiteral("s1")));
    settle();
    EXPECT_TRUE(state->tokenSentTo().isEmpty());
    // Carol comes back in the same slot.
    storeSession("s1", "c");
    // The folder has to be there before the wake, because a slot without one is skipped and would
    // register nothing.
    storeSlotData("s1");
    kit::await(state->phones().put(AccountSlot{"s1", "c", "Carol", {}, clock.now()}));
    log.clear();
    wake();
    EXPECT_EQ(log.filter("push token"), QStringList{"push token fcm wake-1 as at-c"});
}

TEST_F(BackgroundFetch, WithoutAWakeTokenNothingIsRegistered) {
    startTwo();
    EXPECT_TRUE(log.filter("push token").isEmpty());
    EXPECT_TRUE(state->tokenSentTo().isEmpty());
}

TEST_F(BackgroundFetch, UnreadCountsEveryConversationRequestsIncluded) {
    kit::ManualClock time;
    ChatEngineParts parts;
    parts.accountId = QStringLiteral("me");
    parts.deviceId = QStringLiteral("d1");
    QStringList unused;
    parts.api = std::make_shared<RecordingMessaging>(TokenSource{}, time, unused);
    ChatEngine engine(parts, time, time);
    EXPECT_EQ(QuillmoorAppState::unread(engine), 0);
    Conversation direct;
    direct.id = QStringLiteral("c-direct");
    direct.kind = QStringLiteral("direct");
    Conversation request = direct;
    request.id = QStringLiteral("c-request");
    // A request addressed to the engine's own account id, "me", counts as incoming, as the
    // assertion further down confirms.
    request.requestTo = QStringLiteral("me");
    ChatEngineTestAccess::upsert(engine, direct, ThreadState::ready);
    ChatEngineTestAccess::upsert(engine, request, ThreadState::ready);
    auto message = [](const QString& conversation, int n, bool seen, bool out) {
        ChatMessage m;
        m.id = conversation + QString::number(n);
        m.conversationId = conversation;
        m.seen = seen;
        m.out = out;
        return m;
    };
    // Only messages that are neither seen nor sent by this account count: the first of these three
    // does, the second is seen and the third is outgoing. With the two unseen ones in the request,
    // the total is 1 + 2 = 3.
    ChatEngineTestAccess::list(engine, "c-direct") = {message("c-direct", 1, false, false),
                                                      message("c-direct", 2, true, false),
                                                      message("c-direct", 3, false, true)};
    ChatEngineTestAccess::list(engine, "c-request") = {message("c-request", 1, false, false),
                                                       message("c-request", 2, false, false)};
    ASSERT_TRUE(engine.isIncomingRequest("c-request"));
    EXPECT_EQ(QuillmoorAppState::unread(engine), 3);
}

TEST_F(BackgroundFetch, TheChatStartWaitsForAHeldLeaseThenStarts) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    std::optional<FolderLease> held =
        FolderLease::tryTake(dir.path("data/" + SlotNames::chatDir("0")));
    ASSERT_TRUE(held);
    startAndSettle();
    EXPECT_FALSE(log.contains("start 0"));
    clock.advance(10s);
    settle();
    EXPECT_FALSE(log.contains("start 0"));
    // The waiting start is not told to begin; it finds the lease free within the next 200 ms of
    // clock time.
    held->release();
    clock.advance(200ms);
    settle();
    EXPECT_TRUE(log.contains("start 0"));
}

TEST_F(BackgroundFetch, AChatStartGivesUpOnALeaseHeldForThirtySeconds) {
    storeSlots(R"({"accounts":[{"slot":"0","account_id":"a"}],"active":"0"})");
    storeSession("0", "a");
    std::optional<FolderLease> held =
        FolderLease::tryTake(dir.path("data/" + SlotNames::chatDir("0")));
    DebugLines lines;
    startAndSettle();
    // Time passes a second at a time, with a settle after each, so that the waiting start can run
    // in between; 31 steps carry the clock beyond the thirty seconds.
    for (int i = 0; i < 31; ++i) {
        clock.advance(1s);
        settle();
    }
    EXPECT_FALSE(log.contains("start 0"));
    EXPECT_EQ(lines.lines.filter("chat not started"),
              QStringList{"chat not started: LeaseTimeout"});
}

TEST(FolderLeaseTest, OneHolderPerCleanedPathUntilReleasedOrGone) {
    kit::TempDir dir;
    const QString folder = dir.path("chat");
    std::optional<FolderLease> first = FolderLease::tryTake(folder);
    ASSERT_TRUE(first);
    // Both spellings clean to the folder already held, so they are refused, while "other" is a
    // different path and can be taken.
    EXPECT_FALSE(FolderLease::tryTake(folder + "/./"));
    EXPECT_FALSE(FolderLease::tryTake(dir.path("x/../chat")));
    EXPECT_TRUE(FolderLease::tryTake(dir.path("other")));
    FolderLease moved = std::move(*first);
    // Destroys the handle that was moved from while the lease lives on in the new one; a release
    // here would free the folder under its holder.
    first.reset();
    EXPECT_TRUE(FolderLease::held(folder)) << "a moved-from handle gives nothing back";
    moved.release();
    EXPECT_FALSE(FolderLease::held(folder));
    {
        // Never released by hand: the end of the block destroys the handle, and that alone must
        // free the folder.
        std::optional<FolderLease> again = FolderLease::tryTake(folder);
        EXPECT_TRUE(again);
    }
    EXPECT_FALSE(FolderLease::held(folder));
}
