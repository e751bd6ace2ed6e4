#pragma once

// The chats, calls and rooms that the services' end-to-end cases start over the local server.

#include "accounts/account_actions.h"
#include "accounts/phone_accounts.h"
#include "api/http_messaging_api.h"
#include "api/identity_api.h"
#include "bridge/native_lib.h"
#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "calls/calls_scope.h"
#include "calls/group/group_call_manager.h"
#include "calls/group/live_kit_group_room.h"
#include "calls/screens/call_screen_host.h"
#include "calls/screens/call_screen_model.h"
#include "calls/screens/calls_tab_model.h"
#include "calls/screens/group_call_view.h"
#include "chat/chat_engine.h"
#include "chat/chat_screen_engine.h"
#include "chat/chat_services.h"
#include "chat/conversation_model.h"
#include "contacts/contact_sync.h"
#include "contacts/device_address_book.h"
#include "contacts/new_chat_model.h"
#include "contacts/open_chat.h"
#include "contacts/open_chat_with.h"
#include "crypto/mls_vault.h"
#include "crypto/secure_state_key_store.h"
#include "discover/discover_api.h"
#include "gst_webrtc_stack.h"
#include "kit/await.h"
#include "kit/chat_world.h"
#include "kit/debug_lines.h"
#include "kit/fake_address_book.h"
#include "kit/fake_notification_server.h"
#include "kit/fake_room_service.h"
#include "kit/manual_clock.h"
#include "kit/private_bus.h"
#include "kit/recording_notice_service.h"
#include "kit/reel_media_bytes.h"
#include "kit/scoped_env.h"
#include "l10n/calls/calls_l10n.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/l10n_locale.h"
#include "l10n/locale_scope.h"
#include "notices/app_port.h"
#include "notices/background_chat.h"
#include "notices/background_worker.h"
#include "notices/chat_notifier.h"
#include "notices/freedesktop_notice_service.h"
#include "notices/local_notices.h"
#include "notices/notice_action.h"
#include "notices/notice_service.h"
#include "notices/push_check.h"
#include "notices/reels_notices.h"
#include "notices/run_on_engine.h"
#include "notices/socket_push_provider.h"
#include "platform/detach.h"
#include "platform/paths.h"
#include "settings/app_settings.h"
#include "shell/chat_wiring.h"
#include "storage/local_store.h"
#include "storage/secure_session_store.h"
#include "storage/slot_names.h"

#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QUuid>
#include <atomic>
#include <deque>
#include <gtest/gtest.h>

namespace services_e2e {

using namespace std::chrono_literals;
using kit::ChatDevice;
using kit::eventually;

inline const CallsL10n& englishCalls() {
    static const auto texts = lookupCallsL10n(Locale::parse(QStringLiteral("en")));
    return *texts;
}

inline TokenSource fixedToken(QString token) {
    return [token]() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(token);
    };
}

// Chat services started for real devices of the world: A1 through startDeviceChat.
class ServicesE2E : public ::testing::Test {
protected:
    // The manual clock of runOnManualClock; made before the chats, so it outlives them.
    std::unique_ptr<kit::ManualClock> clock;
    std::unique_ptr<kit::ChatWorld> world;
    QString a, b;
    struct Started {
        std::unique_ptr<AccountActions> actions;
        std::unique_ptr<ChatServices> services;
        ChatDevice* device = nullptr;
    };
    // A deque: a test holds on to each started chat while it starts more.
    std::deque<Started> started;
    // Chats started while this is set run their calls on the GStreamer stack with generated
    // sources; each account's stacks are kept to read their frame counters.
    bool withMedia = false;
    std::map<QString, calls::gst::StackKnobs> stackKnobs;
    std::map<QString, std::vector<std::shared_ptr<calls::gst::GstWebRtcStack>>> stacks;

    // Options of the local server, set before SetUp.
    QStringList serverArgs;

    // Chats started from now on run their engines on a manual clock started at the real time,
    // so a test can reach their timers.
    void runOnManualClock() {
        clock = std::make_unique<kit::ManualClock>(world->systemClock.now());
        tweakEnv = [this](ChatEnvironment& e, ChatDevice&) {
            e.clock = clock.get();
            e.timers = clock.get();
        };
    }

    void SetUp() override {
        world = std::make_unique<kit::ChatWorld>(false, serverArgs);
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

    // Changes a case makes to every environment it starts.
    std::function<void(ChatEnvironment&, ChatDevice&)> tweakEnv;

    ChatEnvironment env(ChatDevice& d) {
        ChatEnvironment e;
        e.clock = &world->systemClock;
        e.timers = &world->systemTimers;
        e.secrets = &d.values;
        e.supportFolder = d.dir.path();
        e.messagingBase = world->proxy.url();
        e.mediaBase = world->proxy.url();
        e.callsBase = world->proxy.url();
        if (tweakEnv)
            tweakEnv(e, d);
        if (withMedia) {
            calls::gst::StackKnobs knobs = stackKnobs[d.accountId];
            knobs.testSources = true;
            auto* kept = &stacks[d.accountId];
            e.callStacks = [knobs, kept]() -> std::shared_ptr<webrtc::Stack> {
                kept->push_back(std::make_shared<calls::gst::GstWebRtcStack>(knobs));
                return kept->back();
            };
        }
        return e;
    }
    // The frames the account's latest call opened, of one kind.
    frames::FrameCounters opened(const QString& account, frames::FrameKind kind) {
        if (stacks[account].empty())
            return {};
        return stacks[account].back()->framesOf(frames::FrameCryptor::Direction::receive, kind);
    }
    // Bob's chat on B1, and a direct chat that Alice's device A1 made with him and B1 joined.
    struct BobAndAlice {
        Started& chatB;
        ChatDevice& b1;
        ChatDevice& a1;
        QString dm;
    };
    BobAndAlice bobBesideAlice() {
        Started& chatB = startChat(b, QStringLiteral("B1"));
        ChatDevice& a1 = world->device(a, QStringLiteral("A1"));
        world->befriend(a1, *chatB.device);
        const QString dm = world->direct(a1, b).id;
        if (!eventually([&] { return chatB.device->chat().thread(dm).has_value(); }))
            throw std::runtime_error("B1 did not join the direct chat");
        return {chatB, *chatB.device, a1, dm};
    }
    // A device of the account whose chat runs through startDeviceChat.
    Started& startChat(const QString& account, const QString& name) {
        std::unique_ptr<ChatDevice> d = world->enrol(account, name, false);
        Started s;
        s.actions = world->accountActions(*d);
        s.services =
            kit::await(ChatServices::startDeviceChat(
                           env(*d), d->session, fixedToken(d->session.accessToken), {}, *s.actions),
                       30s);
        s.device = &world->adopt(std::move(d), s.services->engine());
        started.push_back(std::move(s));
        return started.back();
    }
};

// Alice calls Bob with video over the local server: the ring, the answer and every candidate
// cross the encrypted direct chat, and sealed frames flow both ways until Alice hangs up.
class CallMediaE2E : public ServicesE2E {
protected:
    Started* chatA = nullptr;
    Started* chatB = nullptr;
    QString dm;

    // `beforeDirect` may make more devices of the two accounts: they are members from the start.
    void startBoth(const std::function<void()>& beforeDirect = {}) {
        withMedia = true;
        chatA = &startChat(a, QStringLiteral("A1"));
        chatB = &startChat(b, QStringLiteral("B1"));
        world->befriend(*chatA->device, *chatB->device);
        if (beforeDirect)
            beforeDirect();
        dm = world->direct(*chatB->device, a).id;
        ASSERT_TRUE(eventually([&] { return chatA->device->chat().thread(dm).has_value(); }));
        kit::await(chatA->services->refresh());
        kit::await(chatB->services->refresh());
    }
    CallManager& alice() { return chatA->services->callManager(); }
    CallManager& bob() { return chatB->services->callManager(); }
    // The side's calls tab and calls scope as the app makes them; the scope's asks for a call
    // page go to `openPage`.
    std::unique_ptr<CallsTabModel> callsTabOf(Started& s, const CallsContext& context) {
        ChatEngine* engine = &s.services->engine();
        return std::make_unique<CallsTabModel>(&s.services->callLog(), callsTabChatOf(engine),
                                               &s.services->callManager(), engine, context,
                                               world->systemClock);
    }
    std::unique_ptr<CallsScope> callsScopeOf(Started& s, const CallsContext& context,
                                             std::function<void()> openPage) {
        ChatEngine* engine = &s.services->engine();
        CallsScope::Hooks hooks;
        hooks.texts = context.texts;
        hooks.peerName = [engine](const QString& id) {
            return callNamesOf(engine).displayNameOf(id);
        };
        hooks.openCallScreen = std::move(openPage);
        return std::make_unique<CallsScope>(&s.services->callManager(), engine, nullptr,
                                            world->systemClock, world->systemTimers, hooks);
    }
    void connectVideoCall() {
        kit::await(alice().start(dm, true), 30s);
        ASSERT_TRUE(eventually([&] { return bob().ringsIncoming(); }, 30s));
        kit::await(bob().accept(), 30s);
        ASSERT_TRUE(eventually(
            [&] {
                return alice().call && alice().call->state == CallState::active && bob().call &&
                       bob().call->state == CallState::active;
            },
            60s));
    }
};

// Three members of a group call through the local server's room tokens and one in-process room
// service that checks them under the server's room key.
class GroupCallE2E : public ServicesE2E {
protected:
    std::unique_ptr<kit::FakeRoomService> rooms;
    QString c;
    Started* chatA = nullptr;
    Started* chatB = nullptr;
    Started* chatC = nullptr;
    ChatDevice* a2 = nullptr; // commits past the running engines
    QString groupId;

    void SetUp() override {
        ServicesE2E::SetUp();
        if (IsSkipped())
            return;
        c = world->account();
        const Json key = world->server.dev("GET", "/dev/calls/room-key");
        rooms = std::make_unique<kit::FakeRoomService>(
            QByteArray::fromBase64(QByteArray::fromStdString(key["key"].get<std::string>())),
            world->systemClock);
        tweakEnv = [this](ChatEnvironment& e, ChatDevice&) {
            e.roomClients = [this] { return rooms->client(); };
        };
        for (const QString& account : {a, b, c}) {
            const Json body = {{"account_id", account.toStdString()}, {"on", true}};
            int status = 0;
            world->server.dev("POST", "/dev/calls/group-calls", &body, &status);
            ASSERT_EQ(status, 204);
        }
    }
    void TearDown() override {
        ServicesE2E::TearDown();
        rooms.reset();
    }

    void startThree() {
        chatA = &startChat(a, QStringLiteral("A1"));
        chatB = &startChat(b, QStringLiteral("B1"));
        chatC = &startChat(c, QStringLiteral("C1"));
        a2 = &world->device(a, QStringLiteral("A2"));
        groupId = world->group(*chatA->device, {b, c}).id;
        for (Started* s : {chatA, chatB, chatC}) {
            ASSERT_TRUE(eventually([&] { return s->device->chat().thread(groupId).has_value(); }));
            kit::await(s->services->refresh());
            kit::await(group(*s).refreshConfig());
            ASSERT_TRUE(group(*s).groupCallsOn());
        }
    }
    static GroupCallManager& group(Started& s) { return *s.services->callManager().group(); }
    static QString identity(Started& s) { return s.device->identity(); }
    QString room() const { return groupId + u'/' + group(*chatA).call->callId; }
    // The sealed frames the viewer's tile of that member has shown.
    quint64 shown(Started& viewer, Started& member) {
        kit::FakeRoomClient* client = rooms->clientOf(identity(viewer));
        VideoTrack* track = client ? client->trackOf(identity(member)) : nullptr;
        return track ? track->frames() : 0;
    }
    // Frames keep coming while the condition is awaited.
    bool framesUntil(const std::function<bool()>& done) {
        return eventually(
            [&] {
                rooms->sendFrames();
                return done();
            },
            30s);
    }
    int tokenRequestsOf(Started& s) const {
        int n = 0;
        const QByteArray bearer = "Bearer " + s.device->session.accessToken.toUtf8();
        for (const kit::RecordedRequest& r : world->proxy.requests())
            if (r.target.endsWith("/sfu-token") && r.header("authorization") == bearer)
                ++n;
        return n;
    }
    void aliceStartsAndBobJoins() {
        const GroupCallSession placed = kit::await(group(*chatA).start(groupId, true), 30s);
        ASSERT_EQ(placed.state, GroupCallState::active);
        for (Started* s : {chatB, chatC})
            ASSERT_TRUE(eventually(
                [&] {
                    return group(*s).call && group(*s).call->state == GroupCallState::ringing &&
                           group(*s).call->callId == placed.callId;
                },
                30s));
        kit::await(group(*chatB).accept(), 30s);
        ASSERT_TRUE(
            eventually([&] { return group(*chatB).call->state == GroupCallState::active; }, 30s));
        ASSERT_TRUE(eventually([&] { return rooms->people(room()).size() == 2; }));
    }
};

} // namespace services_e2e
