#include "accounts/account_actions.h"
#include "api/http_messaging_api.h"
#include "api/identity_api.h"
#include "bridge/native_lib.h"
#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "chat/chat_engine.h"
#include "chat/chat_services.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "notices/chat_notifier.h"
#include "notices/local_notices.h"
#include "notices/notice_action.h"
#include "platform/paths.h"
#include "storage/local_store.h"
#include "storage/slot_names.h"

#include <QDir>
#include <deque>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kit::ChatDevice;
using kit::eventually;

TokenSource fixedToken(QString token) {
    return [token]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(token);
    };
}

// Chat services started for real devices of the world: A1 through startDeviceChat.
class ServicesE2E : public ::testing::Test {
protected:
    std::unique_ptr<kit::ChatWorld> world;
    QString a, b;
    struct Started {
        std::unique_ptr<AccountActions> actions;
        std::unique_ptr<ChatServices> services;
        ChatDevice* device = nullptr;
    };
    // A deque: a test holds on to each started chat while it starts more.
    std::deque<Started> started;

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>();
        if (!world->ready())
            GTEST_SKIP() << world->skipReason().toStdString();
        a = world->account();
        b = world->account();
    }
    void TearDown() override {
        for (Started& s : started)
            if (s.services && !s.services->stopped())
                kit::await(s.services->stop(), 30s);
    }

    ChatEnvironment env(ChatDevice& d) {
        ChatEnvironment e;
        e.clock = &world->systemClock;
        e.timers = &world->systemTimers;
        e.secrets = &d.values;
        e.supportFolder = d.dir.path();
        e.messagingBase = world->proxy.url();
        e.mediaBase = world->proxy.url();
        e.callsBase = world->proxy.url();
        return e;
    }
    std::unique_ptr<AccountActions> actionsFor(ChatDevice& d) {
        return std::make_unique<AccountActions>(
            world->identity(), fixedToken(d.session.accessToken),
            []() -> QCoro::Task<void> { co_return; }, std::nullopt, QStringLiteral("0"),
            AccountActions::CreatePasskey{});
    }
    // A device of the account whose chat runs through startDeviceChat.
    Started& startChat(const QString& account, const QString& name) {
        std::unique_ptr<ChatDevice> d = world->enrol(account, name, false);
        Started s;
        s.actions = actionsFor(*d);
        s.services =
            kit::await(ChatServices::startDeviceChat(
                           env(*d), d->session, fixedToken(d->session.accessToken), {}, *s.actions),
                       30s);
        s.device = &world->adopt(std::move(d), s.services->engine());
        started.push_back(std::move(s));
        return started.back();
    }
};

TEST_F(ServicesE2E, TextArrivesOverThePushSocketAndIsAcknowledgedThere) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    ChatDevice& a1 = *chatA.device;
    ChatDevice& b1 = world->device(b, QStringLiteral("B1"));
    world->befriend(a1, b1);
    const QString dm = world->direct(b1, a).id;
    // Joining comes through the push socket too; wait for the socket first.
    ASSERT_TRUE(eventually([&] { return a1.chat().thread(dm).has_value(); }));

    const ChatMessage sent = kit::await(b1.chat().sendText(dm, QStringLiteral("live")));
    ASSERT_EQ(sent.status, MessageStatus::sent);
    ASSERT_TRUE(eventually([&] { return a1.chat().findMessage(dm, sent.key()).has_value(); }));
    EXPECT_TRUE(eventually([&] { return kit::await(a1.api->sync(0)).entries.isEmpty(); }));
}

TEST_F(ServicesE2E, ChatsOfTwoAccountsShareOneNativeStart) {
    startChat(a, QStringLiteral("A1"));
    startChat(b, QStringLiteral("B1"));
    EXPECT_EQ(NativeLib::sharedStartRuns(), 1);
}

TEST_F(ServicesE2E, CurrentMessagingClientFollowsTheForegroundAccountOnly) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    const auto mine = chatA.services->engine().api();
    EXPECT_EQ(ChatServices::currentMessagingApi(), mine);

    std::unique_ptr<ChatDevice> other = world->enrol(b, QStringLiteral("B1"), false);
    const QString folder = joinPath(other->dir.path(), SlotNames::chatDir(QStringLiteral("s1")));
    QDir().mkpath(folder);
    std::unique_ptr<ChatEngine> bare = kit::await(
        ChatServices::openAccountEngine(env(*other), QStringLiteral("s1"), other->session,
                                        fixedToken(other->session.accessToken), folder),
        30s);
    EXPECT_EQ(ChatServices::currentMessagingApi(), mine);
    kit::await(bare->close());

    kit::await(chatA.services->stop());
    EXPECT_EQ(ChatServices::currentMessagingApi(), nullptr);
}

TEST_F(ServicesE2E, VaultOfAnotherDeviceFailsTheBareEngineAndIsReplacedByTheChatStart) {
    std::unique_ptr<ChatDevice> d = world->enrol(a, QStringLiteral("A1"), false);
    const QString folder = joinPath(d->dir.path(), SlotNames::chatDir(QStringLiteral("0")));
    QDir().mkpath(folder);
    auto store = FileLocalStore::create(folder);
    {
        SecureStateKeyStore keys(SlotNames::vaultKey(QStringLiteral("0")), d->values);
        kit::await(MlsVault::openIn(a + QStringLiteral(":an-older-device"), keys, store));
    }
    kit::await(store->write(QStringLiteral("history/old.bin"), QByteArray("old history")));

    EXPECT_THROW(
        kit::await(ChatServices::openAccountEngine(env(*d), QStringLiteral("0"), d->session,
                                                   fixedToken(d->session.accessToken), folder),
                   30s),
        MlsVaultBroken);
    EXPECT_TRUE(kit::await(store->exists(QStringLiteral("history/old.bin"))));

    auto actions = actionsFor(*d);
    std::unique_ptr<ChatServices> s =
        kit::await(ChatServices::startDeviceChat(env(*d), d->session,
                                                 fixedToken(d->session.accessToken), {}, *actions),
                   30s);
    EXPECT_FALSE(kit::await(store->exists(QStringLiteral("history/old.bin"))));
    SecureStateKeyStore keys(SlotNames::vaultKey(QStringLiteral("0")), d->values);
    EXPECT_EQ(kit::await(MlsVault::storedIdentity(keys, store)), d->identity());
    kit::await(s->stop());
}

// Notices that launched the app from a message notice.
class LaunchedNotices final : public LocalNotices {
public:
    std::optional<NotificationResponse> launchResponse() override {
        return NotificationResponse{QStringLiteral("chat:0:some-conversation"), std::nullopt,
                                    std::nullopt};
    }
    void clearMessages() override {}
    void endCall() override {}
    void clearConversation(const QString&) override {}
    void incomingCall(const QString&, const QString&, const std::optional<QString>&,
                      bool) override {}
    void missedCall(const QString&, const QString&) override {}
    void message(const QString&, const QString&, const QString&) override {}
};

TEST_F(ServicesE2E, NoticesOfTheSlotAreUsedAndTheLaunchingTapReachesTheActionStream) {
    QList<NoticeAction> actions;
    QObject::connect(&appNoticeActions(), &NoticeActions::actions,
                     [&actions](const NoticeAction& a) { actions << a; });
    QStringList slotsAsked;
    LocalNotices::setFactory(
        [&slotsAsked](std::optional<QString>, QString, LocalNotices::OnAction,
                      QString slot) -> QCoro::Task<std::unique_ptr<LocalNotices>> {
            slotsAsked << slot;
            co_return std::make_unique<LaunchedNotices>();
        });
    Started& chat = startChat(a, QStringLiteral("A1"));
    LocalNotices::setFactory({});
    QObject::disconnect(&appNoticeActions(), nullptr, nullptr, nullptr);
    EXPECT_EQ(slotsAsked, QStringList{"0"});
    ASSERT_NE(chat.services->localNotices(), nullptr);
    ASSERT_NE(chat.services->chatNotifier(), nullptr);
    EXPECT_TRUE(chat.services->chatNotifier()->running());
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].job, QStringLiteral("open"));
    EXPECT_EQ(actions[0].conversationId, QStringLiteral("some-conversation"));
}

TEST_F(ServicesE2E, NotificationServiceThatFailsLeavesTheChatRunningWithoutNotices) {
    LocalNotices::setFactory([](std::optional<QString>, QString, LocalNotices::OnAction,
                                QString) -> QCoro::Task<std::unique_ptr<LocalNotices>> {
        throw std::runtime_error("no notification service");
        co_return std::unique_ptr<LocalNotices>();
    });
    Started& chat = startChat(a, QStringLiteral("A1"));
    LocalNotices::setFactory({});
    EXPECT_EQ(chat.services->localNotices(), nullptr);
    EXPECT_TRUE(chat.services->push().running());
}

} // namespace

namespace {

// The running chat's call log is sealed under the account's vault and reads back after a fresh
// load, as a later start reads it.
TEST_F(ServicesE2E, TheCallLogIsSealedAndReadsBackAfterAFreshLoad) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    CallLog& log = chatA.services->callLog();
    EXPECT_FALSE(log.broken());
    CallRecord r;
    r.id = QStringLiteral("call-visible-id");
    r.conversationId = QStringLiteral("dm");
    r.peer = b;
    r.outgoing = true;
    r.video = true;
    r.at = Time{1767225600000000, true};
    r.duration = 4200ms;
    r.end = CallEnd::remoteEnded;
    log.add(r);
    log.toggleFavorite(QStringLiteral("dm"));
    kit::await(log.saved());

    const std::shared_ptr<LocalStore> history =
        chatA.services->engine().store()->sub(QStringLiteral("history"));
    const std::optional<Bytes> sealed = kit::await(history->read(CallLog::kFile));
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(sealed->contains("call-visible-id")) << "the file is sealed";
    const std::unique_ptr<CallLog> again = CallLog::on(history, chatA.services->engine().vault());
    kit::await(again->load());
    EXPECT_FALSE(again->broken());
    ASSERT_EQ(again->entries().size(), 1);
    EXPECT_EQ(again->entries()[0], r);
    EXPECT_EQ(again->favorites(), QStringList{QStringLiteral("dm")});
}

} // namespace

namespace {

// Bob's call engine rings Alice's through their encrypted direct chat; Alice declines, the
// decline goes back the same way, and each call log keeps its side's record.
TEST_F(ServicesE2E, ARingThroughTheDirectChatRingsTheOtherEngineAndADeclineEndsBoth) {
    Started& chatA = startChat(a, QStringLiteral("A1"));
    Started& chatB = startChat(b, QStringLiteral("B1"));
    ChatDevice& a1 = *chatA.device;
    ChatDevice& b1 = *chatB.device;
    world->befriend(a1, b1);
    const QString dm = world->direct(b1, a).id;
    ASSERT_TRUE(eventually([&] { return a1.chat().thread(dm).has_value(); }));
    // Both chats learn the new contact, whom the reach may require for calls.
    kit::await(chatA.services->refresh());
    kit::await(chatB.services->refresh());

    CallManager& alice = chatA.services->callManager();
    CallManager& bob = chatB.services->callManager();
    const CallSession placed = kit::await(bob.start(dm, true));
    ASSERT_TRUE(eventually([&] { return alice.ringsIncoming(); }));
    EXPECT_EQ(alice.call->callId, placed.callId);
    EXPECT_EQ(alice.call->peer, b);
    EXPECT_TRUE(alice.call->video);

    kit::await(alice.decline());
    EXPECT_EQ(alice.call->end, CallEnd::declined);
    ASSERT_TRUE(eventually([&] { return bob.call && bob.call->state == CallState::ended; }));
    EXPECT_EQ(bob.call->end, CallEnd::declined);
    struct Side {
        CallLog& log;
        bool outgoing;
    } sides[] = {{chatA.services->callLog(), false}, {chatB.services->callLog(), true}};
    for (const Side& side : sides) {
        const QList<CallRecord> entries = side.log.entries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].id, placed.callId);
        EXPECT_EQ(entries[0].end, CallEnd::declined);
        EXPECT_EQ(entries[0].outgoing, side.outgoing);
        EXPECT_TRUE(entries[0].video);
        EXPECT_FALSE(entries[0].duration);
    }
}

} // namespace

namespace {

// While Bob's call rings Alice, Carol's ring is answered busy: Carol's call ends busy, Alice's
// log gets an incoming busy record and the ringing call stays. Bob then hangs up: Alice's ring
// ends as a missed call.
TEST_F(ServicesE2E, ARingDuringARingIsAnsweredBusyAndAHangUpLeavesAMissedCall) {
    const QString c = world->account();
    Started& chatA = startChat(a, QStringLiteral("A1"));
    Started& chatB = startChat(b, QStringLiteral("B1"));
    Started& chatC = startChat(c, QStringLiteral("C1"));
    world->befriend(*chatA.device, *chatB.device);
    world->befriend(*chatA.device, *chatC.device);
    const QString withBob = world->direct(*chatB.device, a).id;
    const QString withCarol = world->direct(*chatC.device, a).id;
    ASSERT_TRUE(eventually([&] {
        return chatA.device->chat().thread(withBob) && chatA.device->chat().thread(withCarol);
    }));
    for (Started* s : {&chatA, &chatB, &chatC})
        kit::await(s->services->refresh());

    CallManager& alice = chatA.services->callManager();
    CallManager& bob = chatB.services->callManager();
    CallManager& carol = chatC.services->callManager();
    const CallSession fromBob = kit::await(bob.start(withBob, false));
    ASSERT_TRUE(eventually([&] { return alice.ringsIncoming(); }));
    const CallSession fromCarol = kit::await(carol.start(withCarol, true));
    ASSERT_TRUE(eventually([&] { return carol.call->state == CallState::ended; }));
    EXPECT_EQ(carol.call->end, CallEnd::busy);
    EXPECT_EQ(alice.call->callId, fromBob.callId) << "the ringing call is untouched";
    EXPECT_EQ(alice.call->state, CallState::ringingIn);
    ASSERT_EQ(chatA.services->callLog().entries().size(), 1);
    const CallRecord busy = chatA.services->callLog().entries()[0];
    EXPECT_EQ(busy.id, fromCarol.callId);
    EXPECT_EQ(busy.end, CallEnd::busy);
    EXPECT_EQ(busy.peer, c);
    EXPECT_FALSE(busy.outgoing);

    kit::await(bob.hangUp());
    EXPECT_EQ(bob.call->end, CallEnd::hungUp);
    ASSERT_TRUE(eventually([&] { return alice.call->state == CallState::ended; }));
    EXPECT_EQ(alice.call->end, CallEnd::noAnswer);
    EXPECT_EQ(chatA.services->callLog().unseenMissed(), 2);
}

} // namespace
