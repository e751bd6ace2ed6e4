/*
 * Checks the object that ties a chat engine to its push socket, call manager, sounds and local
 * notices, from start to stop. One fixture assembles it around a ready engine, so that notice
 * actions, background changes and rings can be tried alone; the others go through the real start
 * or engine opening, with the vault and messaging API supplied by the test device. Timers run on a
 * manual clock, and push connections fail at once, so refresh counts depend just on how far a test
 * moves the time. The reopening tests launch twice or more over one device folder and need the
 * native library. Services and engines are stopped or closed before the next launch.
 */
#include "api/api_error.h"
#include "api/push_socket.h"
#include "bridge/native_lib.h"
#include "calls/call_manager.h"
#include "chat/chat_services.h"
#include "chat/expression/expression_store.h"
#include "chat/payloads.h"
#include "chat_world.h"
#include "crypto/secure_state_key_store.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/recording_notice_service.h"
#include "kit/scoped_env.h"
#include "notices/local_notices.h"
#include "platform/native_channels.h"
#include "sounds/app_sounds.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace chattest;
using namespace std::chrono_literals;

namespace {

const QString kMe = QStringLiteral("alice-account-id");
const QString kPeer = QStringLiteral("bob-account-id");
const QString kDm = QStringLiteral("dm");
const QString kGroup = QStringLiteral("grp");

// The recording service logs a cancelled notice as "cancel" and its id, and a conversation's id is
// derived from the conversation id, so expected entries are computed here rather than written as
// numbers.
QString cancelOf(const QString& conversation) {
    return QStringLiteral("cancel %1").arg(LocalNotices::noticeId(conversation));
}

// Members are destroyed in reverse order, so the services go before the notice service, the device
// and the clock that they were built on.
class ServicesTest : public ::testing::Test {
protected:
    kit::ManualClock clock;
    Device me{kMe, QStringLiteral("d1"), clock};
    std::shared_ptr<kit::RecordingNoticeService> noticeService =
        std::make_shared<kit::RecordingNoticeService>();
    // A reference to the service's own log: clearing it in a test clears the record itself, and
    // later calls are appended to the same list.
    QStringList& notices = noticeService->log;
    std::unique_ptr<ChatServices> services;
    int connects = 0;

    void SetUp() override {
        // Both conversations are made ready while the device still owns its engine; the engine is
        // moved into the services further down.
        me.ready(direct(kDm, kMe, kPeer));
        me.ready(
            group(kGroup, {{kMe, QStringLiteral("member")}, {kPeer, QStringLiteral("admin")}}));
        ChatEnvironment env;
        env.clock = &clock;
        env.timers = &clock;
        env.messagingBase = QStringLiteral("http://127.0.0.1:9");
        env.callsBase = QStringLiteral("http://127.0.0.1:9");
        // A socket that never opens: the push client keeps trying on the manual clock.
        env.connectPush =
            [this](QString, std::chrono::milliseconds) -> QCoro::Task<std::unique_ptr<PushSocket>> {
            ++connects;
            // The throw travels through the awaited task because the co_return after it, though
            // not reached, makes this lambda a coroutine. Without that line the error would leave
            // the call itself, before there was a task to await.
            throw ApiError(0, QStringLiteral("network"));
            co_return std::unique_ptr<PushSocket>();
        };
        auto tokens = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("token");
        };
        // The engine changes owner here, so tests reach it through engine() and no longer through
        // the device. The store, API and MLS objects of the device remain usable for looking at
        // the results.
        services = ChatServices::assemble(
            env, std::move(me.engine), {}, std::make_unique<DeviceSoundPlayer>(),
            QStringLiteral("ws://127.0.0.1:9/v1/ws"), me.store, tokens);
        // Wraps the recording service in the real notice class, so tests see the ids, titles and
        // payloads that it produces.
        services->useNotices(std::make_unique<LocalNotices>(noticeService, QStringLiteral("en"),
                                                            QStringLiteral("0"), std::nullopt));
    }
    // A test may stop the services itself, so a second stop is skipped. The null check covers a
    // SetUp that failed before assembling them.
    void TearDown() override {
        if (services && !services->stopped())
            kit::await(services->stop());
    }
    ChatEngine& engine() { return services->engine(); }
    // Runs one notice action to its end, so a test can check the results on the next line. The
    // callback for opening a chat is left empty; tests that need it call handle themselves.
    void act(const QString& job, std::optional<QString> conv = {}, std::optional<QString> call = {},
             std::optional<QString> input = {}, std::function<void()> openCall = {}) {
        NoticeAction a;
        a.job = job;
        a.conversationId = conv;
        a.callId = call;
        a.input = input;
        kit::await(services->handle(a, std::move(openCall), {}));
    }
};

TEST_F(ServicesTest, LinkApprovalRefreshesAtFixedDelaysAndASecondApprovalStartsOver) {
    services->afterLinkApproved();
    struct Step {
        std::chrono::seconds advance;
        int refreshes;
    };
    // 5 and 20 s after the first approval, then a second one at 30 s: 35, 50, 90 and 180 s.
    const std::vector<Step> steps{{4s, 0}, {1s, 1}, {15s, 2}, {10s, 2}};
    // The sums are 4, 5, 20 and 30 s. The first step stops one second short of the first delay,
    // which shows that the approval itself does not refresh.
    for (const Step& s : steps) {
        clock.advance(s.advance);
        EXPECT_EQ(services->refreshes(), s.refreshes) << clock.now().micros;
    }
    services->afterLinkApproved();
    // These steps end 35, 50, 90, 120, 180 and 380 s after the first approval. Had its remaining
    // delays stayed in force, a refresh at 60 s would make the count 6 instead of 5 at 90 s. The
    // last long step shows that the series ends.
    const std::vector<Step> again{{5s, 3}, {15s, 4}, {40s, 5}, {30s, 5}, {60s, 6}, {200s, 6}};
    for (const Step& s : again) {
        clock.advance(s.advance);
        EXPECT_EQ(services->refreshes(), s.refreshes) << clock.now().micros;
    }
}

// A reply of spaces is dropped before anything is sent, and the notice stays so the user can still
// act on it. A real reply is trimmed, and its conversation's notice is then cancelled.
TEST_F(ServicesTest, BlankReplySendsNothingAndLeavesTheNotices) {
    act(QStringLiteral("reply"), kDm, {}, QStringLiteral("   "));
    EXPECT_TRUE(me.api->posts.empty());
    EXPECT_EQ(notices, QStringList());

    act(QStringLiteral("reply"), kDm, {}, QStringLiteral("  on my way "));
    ASSERT_EQ(engine().messages(kDm).size(), 1);
    EXPECT_EQ(engine().messages(kDm)[0].text, QStringLiteral("on my way"));
    EXPECT_EQ(notices, QStringList{cancelOf(kDm)});
}

// No call is set in the manager, so the decline has to be built from the ids in the notice action
// alone.
TEST_F(ServicesTest, DeclineWithoutRingingSessionSendsOneDeclineSignalAndEndsTheNotice) {
    act(QStringLiteral("decline"), kDm, QStringLiteral("call-1"));
    ASSERT_EQ(me.api->posts.size(), 1);
    // The post holds ciphertext, so the device's own MLS object opens it again. decodeCall takes
    // the sender and conversation from an entry and the content from the plaintext, which is why
    // the entry can have an empty body.
    const MlsReceived opened = kit::await(me.mls->process(kDm, me.api->posts[0].ciphertext));
    const SyncEntry entry = me.entryFrom(kMe, QStringLiteral("d1"), kDm, {});
    const std::optional<CallSignal> sent = decodeCall(entry, opened.plaintext.value(), false);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, QStringLiteral("decline"));
    EXPECT_EQ(sent->callId, QStringLiteral("call-1"));
    EXPECT_EQ(notices, QStringList{"cancel 1"});
}

// The harness variable makes this run count as a device that takes calls; the next test unsets it
// to get the opposite case.
TEST_F(ServicesTest, AnswerWithoutAnyCallLocksTheWindowAgainAndStillOpensTheCallScreen) {
    kit::ScopedEnv takesCalls("VARNOK_TEST_HARNESS", "1");
    QList<ChannelValue> asked;
    // The channel registry is shared by the whole process and the handler refers to a local list,
    // so the handler must be removed before this test returns.
    NativeChannels::instance().registerHandler(
        QStringLiteral("tambrisol/lockscreen"),
        [&asked](QString method, ChannelValue args) -> QCoro::Task<ChannelValue> {
            // Other methods on this channel are answered too but not recorded, so the expectation
            // below concerns the window lock alone.
            if (method == QLatin1String("showWhenLocked"))
                asked << args;
            co_return ChannelValue();
        });
    int opened = 0;
    act(QStringLiteral("answer"), {}, {}, {}, [&opened] { ++opened; });
    // One request with false is expected: with no call to show, the window must not stay above the
    // lock screen.
    EXPECT_EQ(asked, QList<ChannelValue>{ChannelValue(false)});
    EXPECT_EQ(opened, 1);

    // Without a handler the same action still opens the screen.
    NativeChannels::instance().registerHandler(QStringLiteral("tambrisol/lockscreen"), {});
    act(QStringLiteral("answer"), {}, {}, {}, [&opened] { ++opened; });
    EXPECT_EQ(opened, 2);
}

// Both jobs arrive for a call that is really ringing, so a wrong path would show: the screen
// callback would count, the lock channel would be asked, or the session would leave ringingIn.
TEST_F(ServicesTest, OnAComputerThatTakesNoCallsAnswerAndOpenCallOnlyResumeTheKeptRing) {
    kit::ScopedEnv noCalls("VARNOK_TEST_HARNESS", kit::unset);
    int lockAsked = 0;
    NativeChannels::instance().registerHandler(
        QStringLiteral("tambrisol/lockscreen"),
        [&lockAsked](QString, ChannelValue) -> QCoro::Task<ChannelValue> {
            ++lockAsked;
            co_return ChannelValue();
        });
    CallSession ring;
    ring.callId = QStringLiteral("c1");
    ring.conversationId = kDm;
    ring.peer = kPeer;
    ring.state = CallState::ringingIn;
    services->callManager().setCurrent(ring);
    int opened = 0;
    for (const QString job : {"answer", "open_call"})
        act(job, kDm, QStringLiteral("c1"), {}, [&opened] { ++opened; });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(lockAsked, 0);
    EXPECT_EQ(services->callManager().call->state, CallState::ringingIn);
    // Removes the handler, which refers to the local counter, before that counter goes out of
    // scope.
    NativeChannels::instance().registerHandler(QStringLiteral("tambrisol/lockscreen"), {});
}

// An active call needs the socket for its signals, so going to the background keeps it running.
// Sounds are paused in both cases.
TEST_F(ServicesTest, BackgroundPausesThePushSocketOnlyWithoutACallAndForegroundRefreshes) {
    // The fixture assembles the services without starting the push client, so the test starts it;
    // otherwise the socket would be idle for the wrong reason.
    services->push().start();
    CallSession call;
    call.callId = QStringLiteral("c1");
    call.conversationId = kDm;
    call.peer = kPeer;
    call.state = CallState::active;
    services->callManager().setCurrent(call);
    services->background();
    EXPECT_TRUE(services->push().running());
    EXPECT_TRUE(services->sounds().paused);

    services->callManager().setCurrent(std::nullopt);
    services->background();
    // The manual clock moves just when told, so work that the pause leaves to a timer gets its
    // turn here, before the check.
    clock.advance(1ms);
    EXPECT_FALSE(services->push().running());

    // Compares with a count taken just before, so that refreshes from earlier steps do not matter.
    const int before = services->refreshes();
    services->foreground();
    EXPECT_TRUE(services->push().running());
    EXPECT_EQ(services->refreshes(), before + 1);
    EXPECT_FALSE(services->sounds().paused);
}

// The services are in the background before the first ring is set, since the notices checked here
// belong to that state. The group has no title, so the app's name stands in front of the caller's.
TEST_F(ServicesTest, RingNoticesInTheBackgroundNameTheCallerAndUntitledGroupsAsVarnok) {
    services->background();
    GroupCallSession ring;
    ring.callId = QStringLiteral("g1");
    ring.conversationId = kGroup;
    ring.startedBy = kPeer;
    services->callManager().group()->setCurrent(ring);
    const QString groupCaller = QStringLiteral("Varnok \u00B7 ") + engine().nameIn(kGroup, kPeer);
    ASSERT_EQ(noticeService->shows.size(), 1);
    EXPECT_EQ(noticeService->shows[0].id, LocalNotices::kCallId);
    EXPECT_EQ(noticeService->shows[0].title, groupCaller);
    // The payload carries the conversation and the call id, which lets a tap on the notice find
    // its way back to this ring.
    EXPECT_EQ(noticeService->shows[0].payload, QStringLiteral("call:0:grp:g1"));

    // The ring ends unanswered: a missed call while in the background.
    ring.state = GroupCallState::ended;
    ring.end = CallEnd::noAnswer;
    services->callManager().group()->setCurrent(ring);
    // The missed call has an id of its own, derived from "missed:" and the conversation, so it
    // does not share the ring's notice. Its payload names the chat and no longer the call.
    EXPECT_EQ(noticeService->shows.last().id, LocalNotices::noticeId(u"missed:grp"));
    EXPECT_EQ(noticeService->shows.last().title, groupCaller);
    EXPECT_EQ(noticeService->shows.last().payload, QStringLiteral("chat:0:grp"));

    // A one-to-one ring shows once, however often the manager changes.
    CallSession one;
    one.callId = QStringLiteral("c2");
    one.conversationId = kDm;
    one.peer = kPeer;
    services->callManager().setCurrent(one);
    services->callManager().setCurrent(one);
    // The group ring above used the same call notice id, so the title is compared as well; the id
    // alone would count both rings.
    const auto rings = std::count_if(noticeService->shows.cbegin(), noticeService->shows.cend(),
                                     [this](const kit::RecordingNoticeService::Shown& s) {
                                         return s.id == LocalNotices::kCallId &&
                                                s.title == engine().displayNameOf(kPeer);
                                     });
    EXPECT_EQ(rings, 1);
    one.state = CallState::ended;
    one.end = CallEnd::declined;
    // A declined call ends with the ring notice being cancelled as the last entry in the log.
    services->callManager().setCurrent(one);
    EXPECT_EQ(notices.last(), QStringLiteral("cancel 1"));
}

// Each row is one action with its full expected effect, so an action that does too much fails as
// surely as one that does too little.
TEST_F(ServicesTest, NoticeActionsByJobWordAndFailuresNeverReachTheCaller) {
    struct Row {
        QString job;
        std::optional<QString> conversation;
        std::optional<QString> input;
        QStringList notices;
        int refreshes;
        QStringList opened;
    };
    // The reply row names a conversation that the engine does not know: the failure stays inside
    // handle, nothing is cancelled and nothing is thrown. An unknown job is ignored in the same
    // way.
    const std::vector<Row> rows{
        {"wake", {}, {}, {}, 1, {}},
        {"wake_call", {}, {}, {}, 1, {}},
        {"read", kDm, {}, {cancelOf(kDm)}, 0, {}},
        {"mute", kDm, {}, {cancelOf(kDm)}, 0, {}},
        {"open", kDm, {}, {cancelOf(kDm)}, 0, {"dm"}},
        {"reply", QStringLiteral("no-such-group"), QStringLiteral("hi"), {}, 0, {}},
        {"unknown", kDm, {}, {}, 0, {}},
    };
    for (const Row& r : rows) {
        notices.clear();
        // The services are shared by all rows, so refreshes are compared as a difference; the log
        // and the list of opened chats start empty for each row.
        const int before = services->refreshes();
        QStringList opened;
        NoticeAction a;
        a.job = r.job;
        a.conversationId = r.conversation;
        a.input = r.input;
        EXPECT_NO_THROW(kit::await(services->handle(a, {}, [&opened](const QString& id) {
            opened << id;
        }))) << r.job.toStdString();
        EXPECT_EQ(notices, r.notices) << r.job.toStdString();
        EXPECT_EQ(services->refreshes() - before, r.refreshes) << r.job.toStdString();
        EXPECT_EQ(opened, r.opened) << r.job.toStdString();
    }
}

// The engine has to close last because the steps before it belong to parts that work on it. The
// list is compared whole, so a new step or a changed order must be entered here.
TEST_F(ServicesTest, StopRunsItsStepsInOrderAndClosesTheEngineLast) {
    // Puts a message notice up first, so that stopping has something to clear. The log is then
    // emptied and holds just what the stop itself does.
    kit::await(services->localNotices()->message(kDm, QStringLiteral("Bob"), false,
                                                 {NoticeLine{"Bob", "hi", {}}}, true));
    notices.clear();
    kit::await(services->stop(true, true));
    EXPECT_EQ(services->stopSteps(),
              (QStringList{"timers", "link subscription", "one-shot refreshes", "chat notifier",
                           "notices cleared", "call watch", "sounds", "call manager", "push client",
                           "engine"}));
    EXPECT_TRUE(services->sounds().disposed());
    EXPECT_TRUE(services->callManager().disposed());
    EXPECT_FALSE(services->push().running());
    EXPECT_TRUE(engine().isClosed());
    // The conversation's notice is cancelled before the call notice, and the second cancel comes
    // even though no call was ringing.
    EXPECT_EQ(notices, (QStringList{cancelOf(kDm), "cancel 1"}));
}

} // namespace

namespace {

TEST(ServicesStartTest, RefreshAndExpiryRunOnTheInjectedClockUntilStop) {
    kit::ManualClock clock;
    Device me{kMe, QStringLiteral("d1"), clock};
    kit::FakeSecureValues values;
    ChatEnvironment env;
    env.clock = &clock;
    env.timers = &clock;
    env.secrets = &values;
    env.messagingBase = QStringLiteral("http://127.0.0.1:9");
    env.mediaBase = QStringLiteral("http://127.0.0.1:9");
    env.connectPush = [](QString,
                         std::chrono::milliseconds) -> QCoro::Task<std::unique_ptr<PushSocket>> {
        throw ApiError(0, QStringLiteral("network"));
        co_return std::unique_ptr<PushSocket>();
    };
    // Hands the services the device's ready vault; the key store argument is not used by this
    // callback.
    env.openVault = [&me](QString, SecureStateKeyStore&,
                          std::shared_ptr<LocalStore>) -> QCoro::Task<std::shared_ptr<MlsVault>> {
        co_return me.vault;
    };
    // The device's API object is shared under the type that the services expect, so what they send
    // ends up where a test can look.
    env.makeMessagingApi = [&me](const QString&, TokenSource) {
        return std::static_pointer_cast<HttpMessagingApi>(me.api);
    };
    SecureStateKeyStore keys(QStringLiteral("vault"), values);
    ChatServices::StartArgs args;
    args.accountId = kMe;
    args.deviceId = QStringLiteral("d1");
    args.folder = me.dir.path();
    args.keys = &keys;
    args.store = me.store;
    args.tokens = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); };
    // The services are declared after everything their arguments point to, so they are destroyed
    // before the clock, the key store and the device.
    std::unique_ptr<ChatServices> s = kit::await(ChatServices::start(env, args));
    EXPECT_TRUE(s->push().running());
    EXPECT_EQ(s->refreshes(), 1); // the first refresh at start

    // The interval is 300 s: at 299 s the count is still 1, one second later it is 2, and at 600 s
    // it is 3.
    clock.advance(299s);
    EXPECT_EQ(s->refreshes(), 1);
    clock.advance(1s);
    EXPECT_EQ(s->refreshes(), 2);
    clock.advance(300s);
    EXPECT_EQ(s->refreshes(), 3);

    kit::await(s->stop());
    // Three more intervals pass after the stop, so a timer left running would raise the count to
    // as much as 6.
    clock.advance(900s);
    EXPECT_EQ(s->refreshes(), 3);
    EXPECT_EQ(ChatServices::currentMessagingApi(), nullptr); // start alone never sets it
}

} // namespace

namespace {

// Two opens of the same chat folder, as two launches of the app would make them.
class ServicesReopenTest : public ::testing::Test {
protected:
    // The key store refers to the secure values and the device to the clock, so each is declared
    // after what it needs. All four last for the whole test and form the state that both launches
    // share.
    kit::ManualClock clock;
    Device me{kMe, QStringLiteral("d1"), clock};
    kit::FakeSecureValues values;
    SecureStateKeyStore keys{QStringLiteral("vault"), values};
    const QString dm = QStringLiteral("0b7c2e4a-1f3d-4c5e-9a8b-7d6e5f4a3b2c");

    // Builds a new engine on every call from the same folder, store, MLS state and API. The caller
    // owns it and has to close it before opening the next.
    std::unique_ptr<ChatEngine> open() {
        ChatEnvironment env;
        env.clock = &clock;
        env.timers = &clock;
        env.secrets = &values;
        env.messagingBase = QStringLiteral("http://127.0.0.1:9");
        env.mediaBase = QStringLiteral("http://127.0.0.1:9");
        env.openVault =
            [this](QString, SecureStateKeyStore&,
                   std::shared_ptr<LocalStore>) -> QCoro::Task<std::shared_ptr<MlsVault>> {
            // Each launch opens its own vault over the same device state and folder.
            co_return std::make_shared<MlsVault>(me.mls, me.store, Bytes(32, 'v'));
        };
        env.makeMessagingApi = [this](const QString&, TokenSource) {
            return std::static_pointer_cast<HttpMessagingApi>(me.api);
        };
        ChatServices::EngineArgs args;
        args.accountId = kMe;
        args.deviceId = QStringLiteral("d1");
        args.keys = &keys;
        args.tokens = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("t");
        };
        args.directory = me.dir.path();
        args.store = me.store;
        return kit::await(ChatServices::openEngine(env, args));
    }
};

TEST_F(ServicesReopenTest, HistoryAndOwnProfileSurviveAReopenOfTheEngine) {
    // The history and profile files are sealed by the native library.
    const QByteArray libraryDir = qgetenv("VARNOK_TEST_MLS_DIR");
    if (libraryDir.isEmpty())
        GTEST_SKIP() << "no native library build (VARNOK_TEST_MLS_DIR)";
    {
        // The two variables are needed while the library starts, so their scope ends with this
        // block and the engines below run without them.
        kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
        kit::ScopedEnv dir("VARNOK_MLS_LIBRARY_DIR", libraryDir);
        kit::await(NativeLib::sharedStart());
    }
    const Conversation c = direct(dm, kMe, kPeer);
    // Registers the conversation with the MLS and API objects, which outlive both engines, so each
    // launch meets the same group.
    me.mls->epochs.insert(dm, 0);
    me.api->conversationsById.insert(dm, c);
    {
        std::unique_ptr<ChatEngine> first = open();
        // Puts the thread into the first engine as ready, so that a message can be sent at once.
        // The second engine gets no such help, which is what makes its thread a proof of the
        // stored history.
        ChatEngineTestAccess::upsert(*first, c, ThreadState::ready);
        const ChatMessage sent = kit::await(first->sendText(dm, QStringLiteral("kept")));
        ASSERT_EQ(sent.status, MessageStatus::sent);
        kit::await(
            first->setMyProfile(Profile(clock.now(), QStringLiteral("Alice"), std::nullopt)));
        // The close is awaited before the block destroys the engine, so the second open finds the
        // files complete.
        kit::await(first->close());
    }
    std::unique_ptr<ChatEngine> second = open();
    ASSERT_TRUE(second->thread(dm)) << "the thread must come back from the history files";
    const QList<ChatMessage> messages = second->messages(dm);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().text, QStringLiteral("kept"));
    EXPECT_EQ(messages.first().status, MessageStatus::sent);
    // Must hold before the profile is read through it in the next check.
    ASSERT_TRUE(second->mine);
    EXPECT_EQ(second->mine->displayName(), QStringLiteral("Alice"));
    kit::await(second->close());
}

TEST_F(ServicesReopenTest, OpenedEngineHasAnAttachmentStoreThatRefusesBadMediaIds) {
    std::unique_ptr<ChatEngine> engine = open();
    Attachment a;
    a.mediaId = QStringLiteral("../not-a-media-id");
    // Without a store this is a StateError; the store itself answers 404 for an id that may
    // not name a file.
    try {
        // Reaching the line after this one means that the id was accepted. Another kind of
        // exception is not caught below and fails the test by leaving its body.
        kit::await(engine->openAttachment(a));
        ADD_FAILURE() << "a bad media id must not open";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 404);
    }
    kit::await(engine->close());
}

} // namespace

namespace {

// Launches of the app over one device's chat folder, each with its own services.
class ServicesExpressionsTest : public ::testing::Test {
protected:
    // The stored files are sealed by the native library, so without a build of it the tests of
    // this fixture are skipped before their bodies run.
    void SetUp() override {
        const QByteArray libraryDir = qgetenv("VARNOK_TEST_MLS_DIR");
        if (libraryDir.isEmpty())
            GTEST_SKIP() << "no native library build (VARNOK_TEST_MLS_DIR)";
        kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
        kit::ScopedEnv dir("VARNOK_MLS_LIBRARY_DIR", libraryDir);
        kit::await(NativeLib::sharedStart());
    }

    // Goes through the full start, unlike the engine opening above, because loading the expression
    // store is a step of the start. Each launch has its own vault over the shared device state,
    // and the 32 bytes given to it are the same each time.
    std::unique_ptr<ChatServices> start() {
        ChatEnvironment env;
        env.clock = &clock;
        env.timers = &clock;
        env.secrets = &values;
        env.messagingBase = QStringLiteral("http://127.0.0.1:9");
        env.mediaBase = QStringLiteral("http://127.0.0.1:9");
        env.connectPush =
            [](QString, std::chrono::milliseconds) -> QCoro::Task<std::unique_ptr<PushSocket>> {
            throw ApiError(0, QStringLiteral("network"));
            co_return std::unique_ptr<PushSocket>();
        };
        env.openVault =
            [this](QString, SecureStateKeyStore&,
                   std::shared_ptr<LocalStore>) -> QCoro::Task<std::shared_ptr<MlsVault>> {
            co_return std::make_shared<MlsVault>(me.mls, me.store, Bytes(32, 'v'));
        };
        env.makeMessagingApi = [this](const QString&, TokenSource) {
            return std::static_pointer_cast<HttpMessagingApi>(me.api);
        };
        ChatServices::StartArgs args;
        args.accountId = kMe;
        args.deviceId = QStringLiteral("d1");
        args.folder = me.dir.path();
        args.keys = &keys;
        args.store = me.store;
        args.tokens = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("t");
        };
        return kit::await(ChatServices::start(env, args));
    }

    // The index file's path, once a start has written it.
    QString indexPath() const {
        // Searches the whole device folder, so the tests do not depend on the subfolder the store
        // chose. The result is empty while no such file exists.
        QDirIterator it(me.dir.path(), {QStringLiteral("expressions.bin")}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    // The order matters here as well: the device takes the clock, and the key store keeps to the
    // secure values declared before it.
    kit::ManualClock clock;
    Device me{kMe, QStringLiteral("d1"), clock};
    kit::FakeSecureValues values;
    SecureStateKeyStore keys{QStringLiteral("vault"), values};
};

// Three launches are needed. The second adds an emoji to the loaded list, and the third shows what
// it wrote: had the second begun with an empty list, its save would have left one emoji instead of
// two.
TEST_F(ServicesExpressionsTest, TheStartLoadsTheStoreSoAFirstEmojiKeepsWhatWasOnDisk) {
    {
        std::unique_ptr<ChatServices> first = start();
        first->expressions().useEmoji(QStringLiteral("😀"));
        // useEmoji returns before its write is done, so the test waits for the store to settle
        // before it stops the services.
        kit::await(first->expressions().settled());
        kit::await(first->stop());
    }
    std::unique_ptr<ChatServices> second = start();
    // Read before start returned, not after.
    EXPECT_EQ(second->expressions().recentEmoji(), QStringList{QStringLiteral("😀")});
    second->expressions().useEmoji(QStringLiteral("🙂"));
    kit::await(second->expressions().settled());
    kit::await(second->stop());
    second.reset();

    std::unique_ptr<ChatServices> third = start();
    // The latest emoji comes first, so the one from the second launch stands before the one from
    // the first.
    EXPECT_EQ(third->expressions().recentEmoji(), (QStringList{"🙂", "😀"}));
    kit::await(third->stop());
}

// A failed read must not pass for an empty store, because the next save would then replace what
// the user had.
TEST_F(ServicesExpressionsTest, AStoreReadErrorFailsTheStart) {
    {
        std::unique_ptr<ChatServices> first = start();
        first->expressions().useEmoji(QStringLiteral("😀"));
        kit::await(first->expressions().settled());
        kit::await(first->stop());
    }
    const QString index = indexPath();
    // Guards the steps below: with an empty path they would not touch the index, and the test
    // would prove nothing.
    ASSERT_FALSE(index.isEmpty());
    // A folder where the file was: the read itself fails, unlike a file that does not open.
    ASSERT_TRUE(QFile::remove(index));
    // Creating the inner folder also creates its parent, so a directory now has the exact path of
    // the index file.
    ASSERT_TRUE(QDir().mkpath(index + QStringLiteral("/x")));
    EXPECT_ANY_THROW(start());
}

} // namespace
