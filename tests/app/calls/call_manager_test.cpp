// The one-to-one call engine over a fake chat, a recording fake media and a manual clock.
#include "calls/call_chat.h"
#include "calls/call_log.h"
#include "calls/call_manager.h"
#include "chat/chat_errors.h"
#include "kit/await.h"
#include "kit/fake_group_call.h"
#include "kit/manual_clock.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* kMe = "me";
constexpr const char* kMyDevice = "me-laptop";
constexpr const char* kPeer = "peer";
constexpr const char* kDirect = "dm-1";

// The chat as the engine sees it: what it sent, and keys of a settable epoch.
class FakeCallChat final : public CallChat {
public:
    QList<Outgoing> sent;
    QSet<QString> failingKinds;
    QSet<QString> readyDirect{kDirect};
    QSet<QString> callsOff;
    QSet<QString> contactsOnlyRefuse;
    // callKey() builds the key from this number: 32 bytes that all hold it, next to the number
    // itself. A test moves it and emits changed() to play a new epoch.
    int64_t epoch = 3;
    bool keyFails = false;
    int keyDerivations = 0;
    std::optional<CallSignal> pendingRing;

    QString accountId() const override { return kMe; }
    QString deviceId() const override { return kMyDevice; }
    bool isReadyDirect(const QString& c) const override { return readyDirect.contains(c); }
    bool callsAllowed(const QString& c) const override { return !callsOff.contains(c); }
    bool acceptsCallFrom(const QString& a) const override {
        return !contactsOnlyRefuse.contains(a);
    }
    QString peerOf(const QString&) const override { return kPeer; }
    QCoro::Task<void> send(Outgoing s) override {
        // Throws before recording, so sent holds only what went through. The exception is raised
        // inside the coroutine and reaches the engine when it awaits the task, not at the call
        // itself.
        if (failingKinds.contains(s.kind))
            throw std::runtime_error("send failed");
        sent << s;
        co_return;
    }
    QCoro::Task<Key> callKey(QString, QString) override {
        ++keyDerivations;
        if (keyFails)
            throw std::runtime_error("no group");
        co_return Key{Bytes(32, char(epoch)), epoch};
    }
    QCoro::Task<std::optional<CallSignal>> takePendingRing() override {
        co_return std::exchange(pendingRing, std::nullopt);
    }

    QStringList kinds() const {
        QStringList out;
        for (const Outgoing& o : sent)
            out << o.kind;
        return out;
    }
    // Emits the signal and then runs the event loop, so the coroutines it set off have gone as far
    // as they can before the test looks at the state. A bare emit could leave later steps, such as
    // the offer after an accept, still pending.
    void deliver(const CallSignal& s) {
        emit signal(s);
        kit::spin();
    }
};

// A media that records what the engine asks of it.
class FakeCallMedia final : public WebRtcCallMedia {
public:
    // Calls in the order they came, with flags written as 0 or 1: createOffer(true) gives "offer
    // 1". Tests compare whole lists, so the order of the steps is checked along with their
    // presence. close() stays out of the list and sets its own flag.
    QStringList ops;
    QList<AudioRoute> routes{AudioRoute::speaker};
    bool videoPath = true;
    bool candidateThrows = false;
    bool closed = false;
    std::optional<std::pair<int64_t, Bytes>> key;

    FakeCallMedia()
        : WebRtcCallMedia(nullptr) {}
    QCoro::Task<QString> createOffer(bool video) override {
        ops << QStringLiteral("offer %1").arg(video);
        co_return QStringLiteral("v=0 offer");
    }
    QCoro::Task<QString> acceptOffer(QString sdp, bool video) override {
        ops << QStringLiteral("acceptOffer %1 %2").arg(sdp).arg(video);
        co_return QStringLiteral("v=0 answer");
    }
    QCoro::Task<void> acceptAnswer(QString sdp) override {
        ops << "acceptAnswer " + sdp;
        co_return;
    }
    QCoro::Task<void> addCandidate(QString c) override {
        if (candidateThrows)
            throw std::runtime_error("candidate is not JSON");
        ops << "candidate " + c;
        co_return;
    }
    QCoro::Task<void> setKey(int64_t epoch, Bytes k) override {
        ops << QStringLiteral("key %1").arg(epoch);
        key = std::make_pair(epoch, k);
        co_return;
    }
    QCoro::Task<void> setCamera(bool on) override {
        ops << QStringLiteral("camera %1").arg(on);
        co_return;
    }
    QCoro::Task<void> setScreenShare(bool on) override {
        ops << QStringLiteral("screen %1").arg(on);
        co_return;
    }
    QCoro::Task<void> setMuted(bool m) override {
        ops << QStringLiteral("muted %1").arg(m);
        co_return;
    }
    QCoro::Task<void> setAudioRoute(AudioRoute r) override {
        ops << "route " + audioRouteDeviceId(r);
        co_return;
    }
    QCoro::Task<QList<AudioRoute>> audioRoutes() override { co_return routes; }
    QCoro::Task<void> close() override {
        closed = true;
        co_return;
    }
    bool hasVideoPath() const override { return videoPath; }
};

CallSignal callSignal(QString kind, QString callId, QString from = kPeer,
                      QString device = "peer-phone") {
    CallSignal s;
    s.conversationId = kDirect;
    s.from = std::move(from);
    s.fromDevice = std::move(device);
    s.callId = std::move(callId);
    s.kind = std::move(kind);
    return s;
}

// The members the manager is given pointers to stand before it, so they are destroyed after it;
// moving calls up would leave it with dangling pointers during teardown. medias holds guarded
// pointers because the manager owns each media, and an entry turns null once its media is deleted.
struct CallEngineFixture : ::testing::Test {
    kit::ManualClock clock;
    FakeCallChat chat;
    kit::FakeGroupCallChat groupChat;
    CallLog log{nullptr, nullptr, &clock};
    QList<QPointer<FakeCallMedia>> medias;
    // What every media the engine makes is like, before it hands it out.
    std::function<void(FakeCallMedia&)> shapeMedia;
    std::unique_ptr<CallManager> calls;

    CallEngineFixture() {
        groupChat.account = "me";
        groupChat.readyGroups.insert(kDirect);
        // The group engine shares the log and the clock with the one-to-one engine. The manual
        // clock is passed twice, once to tell the time and once to run timers, so one advance()
        // moves both.
        auto group =
            std::make_unique<GroupCallManager>(&groupChat, nullptr, &log, nullptr, clock, clock);
        calls = std::make_unique<CallManager>(
            &chat,
            [this]() -> std::unique_ptr<WebRtcCallMedia> {
                auto m = std::make_unique<FakeCallMedia>();
                if (shapeMedia)
                    shapeMedia(*m);
                medias << m.get();
                return m;
            },
            std::move(group), &log, clock, clock);
    }
    FakeCallMedia* media() const { return medias.isEmpty() ? nullptr : medias.last().data(); }
    QString ringIn(bool video = false, QString id = "call-1") {
        CallSignal s = callSignal("ring", id);
        s.video = video;
        chat.deliver(s);
        return id;
    }
    QString placed(bool video = false) { return kit::await(calls->start(kDirect, video)).callId; }
    // A placed call the peer has answered, with offer and answer exchanged and connected.
    QString activeOutgoing(bool video = false) {
        const QString id = placed(video);
        chat.deliver(callSignal("accept", id));
        CallSignal answer = callSignal("answer", id);
        answer.sdp = "v=0 answer";
        chat.deliver(answer);
        emit media()->link(MediaLink::connected);
        return id;
    }
    // Reads through the optional without a check, as end() does, so a test may use it only while a
    // call is set; an ended call stays set until dismiss() or setCurrent(std::nullopt).
    CallState state() const { return calls->call->state; }
    std::optional<CallEnd> end() const { return calls->call->end; }
};

using CallEngine = CallEngineFixture;

// Twenty-two characters is what 16 bytes take without padding: 128 bits at 6 bits a character is
// 21.3, rounded up. The ring must carry the very id start() returned, since later signals are
// matched to the call by it.
TEST_F(CallEngine, ACallIdIsTwentyTwoCharactersOfUnpaddedBase64Url) {
    const QString id = placed();
    EXPECT_EQ(id.size(), 22);
    EXPECT_FALSE(id.contains('=') || id.contains('+') || id.contains('/'));
    ASSERT_EQ(chat.sent.size(), 1);
    EXPECT_EQ(chat.sent[0].kind, "ring");
    EXPECT_EQ(chat.sent[0].callId, id);
}

TEST_F(CallEngine, StartIsRefusedWithItsThreeTexts) {
    struct Row {
        const char* name;
        std::function<void()> setup;
        QString conversation;
        const char* text;
    } rows[] = {
        {"a call runs", [this] { ringIn(); }, kDirect, "already in a call"},
        {"a group or unready chat", [] {}, "group-1", "1:1 calls only, in a ready chat"},
        {"calls are off", [this] { chat.callsOff.insert(kDirect); }, kDirect,
         "calls are off in this chat"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls->dismiss();
        calls->setCurrent(std::nullopt);
        row.setup();
        try {
            kit::await(calls->start(row.conversation, false));
            ADD_FAILURE() << "not refused";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), row.text);
        }
        chat.callsOff.clear();
        if (calls->call && calls->call->state != CallState::ended)
            kit::await(calls->hangUp());
    }
}

// A failed ring shows up twice: the exception reaches whoever awaited start(), and the call stays
// behind as ended, with a failed outgoing record. A caller therefore has a call to dismiss even
// when start() throws.
TEST_F(CallEngine, AFailedRingSendEndsTheCallFailedAndRethrows) {
    chat.failingKinds.insert("ring");
    EXPECT_THROW(kit::await(calls->start(kDirect, true)), std::runtime_error);
    ASSERT_TRUE(calls->call);
    EXPECT_EQ(state(), CallState::ended);
    EXPECT_EQ(end(), CallEnd::failed);
    ASSERT_EQ(log.entries().size(), 1);
    EXPECT_EQ(log.entries()[0].end, CallEnd::failed);
    EXPECT_TRUE(log.entries()[0].outgoing);
}

// The first ring is from my own account on another device, the second from a caller
// acceptsCallFrom() turns away. Neither gets a "busy" or a record, unlike a ring during a running
// call.
TEST_F(CallEngine, RingsFromMyOtherDevicesOrRefusedCallersLeaveNoTrace) {
    chat.contactsOnlyRefuse.insert("stranger");
    chat.deliver(callSignal("ring", "a", kMe, "my-phone"));
    chat.deliver(callSignal("ring", "b", "stranger"));
    EXPECT_FALSE(calls->call);
    EXPECT_TRUE(log.entries().isEmpty());
    EXPECT_TRUE(chat.sent.isEmpty());
}

TEST_F(CallEngine, ARingDuringAnyCallIsLoggedBusyAndAnsweredBusy) {
    struct Row {
        const char* name;
        std::function<void()> running;
    } rows[] = {
        {"ringing in", [this] { ringIn(false, "first"); }},
        {"ringing out", [this] { placed(); }},
        {"active", [this] { activeOutgoing(); }},
        {"a group call",
         [this] {
             GroupCallSession g;
             g.callId = "g";
             g.state = GroupCallState::active;
             calls->group()->setCurrent(g);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls->setCurrent(std::nullopt);
        calls->group()->setCurrent(std::nullopt);
        log.clear();
        row.running();
        const std::optional<CallSession> before = calls->call;
        chat.sent.clear();
        CallSignal other = callSignal("ring", "other", "carol");
        other.video = true;
        chat.deliver(other);
        ASSERT_EQ(chat.sent.size(), 1);
        EXPECT_EQ(chat.sent[0].kind, "busy");
        EXPECT_EQ(chat.sent[0].callId, "other");
        EXPECT_FALSE(chat.sent[0].video) << "busy replies carry no video";
        const CallRecord busy = log.entries().first();
        EXPECT_EQ(busy.id, "other");
        EXPECT_EQ(busy.peer, "carol");
        EXPECT_EQ(busy.end, CallEnd::busy);
        EXPECT_FALSE(busy.outgoing);
        EXPECT_TRUE(busy.video);
        EXPECT_FALSE(busy.duration);
        if (before) {
            EXPECT_EQ(calls->call->callId, before->callId) << "the running call is untouched";
            EXPECT_EQ(calls->call->state, before->state);
        }
        if (calls->call && calls->call->state != CallState::ended)
            kit::await(calls->hangUp());
    }
}

TEST_F(CallEngine, ARepeatedRingOfTheCurrentCallChangesNothing) {
    // The two rings differ in video but share the id "x", and the id decides: the second is a
    // repeat, not another caller. Taken as a new ring it would be answered "busy" and logged, and
    // the call would turn itself away.
    ringIn(true, "x");
    chat.deliver(callSignal("ring", "x"));
    EXPECT_EQ(state(), CallState::ringingIn);
    EXPECT_TRUE(chat.sent.isEmpty());
    EXPECT_TRUE(log.entries().isEmpty());
}

// While ringing in: who sends what, and how the ring ends.
TEST_F(CallEngine, SignalsToARingingCalleeEndItAsTheTableSays) {
    // The sender decides the outcome. From my account on another device, "accept" means the call
    // was taken there; the same "accept" from this device is ignored. From the peer, "end" before
    // an answer counts as noAnswer, not remoteEnded. A wrong sender, a wrong call id or a kind
    // that does not fit the state leaves the ring running.
    struct Row {
        const char* kind;
        QString from;
        QString device;
        QString callId;
        std::optional<CallEnd> end; // none: still ringing
    } rows[] = {
        {"accept", kMe, "my-phone", "call-1", CallEnd::answeredElsewhere},
        {"decline", kMe, "my-phone", "call-1", CallEnd::declined},
        {"accept", kMe, kMyDevice, "call-1", std::nullopt}, // this very device
        {"end", kPeer, "p", "call-1", CallEnd::noAnswer},
        {"decline", kPeer, "p", "call-1", CallEnd::declined},
        {"busy", kPeer, "p", "call-1", CallEnd::busy},
        {"end", "carol", "c", "call-1", std::nullopt},  // a third account
        {"end", kPeer, "p", "other", std::nullopt},     // another call
        {"accept", kPeer, "p", "call-1", std::nullopt}, // only a caller takes "accept"
        {"offer", kPeer, "p", "call-1", std::nullopt},  // only once connecting
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " from " + row.from.toStdString() + "/" +
                     row.device.toStdString() + " for " + row.callId.toStdString());
        calls->setCurrent(std::nullopt);
        chat.sent.clear();
        ringIn();
        chat.deliver(callSignal(row.kind, row.callId, row.from, row.device));
        EXPECT_EQ(end(), row.end);
        EXPECT_EQ(state(), row.end ? CallState::ended : CallState::ringingIn);
        EXPECT_TRUE(chat.sent.isEmpty()) << "nothing is answered";
    }
}

// Walks an outgoing call from ring to record. The offer waits for the peer's "accept", and the key
// is on the media before the offer is made, so the connection is not set up without one. After
// that the peer's answer and candidates go to the media, and the media's own candidates go out
// through the chat.
TEST_F(CallEngine, ThePlacedCallRunsRingAcceptOfferAnswerAndConnects) {
    const QString id = placed(true);
    EXPECT_EQ(state(), CallState::ringingOut);
    EXPECT_TRUE(chat.sent[0].video);
    chat.deliver(callSignal("accept", id));
    ASSERT_TRUE(media());
    EXPECT_EQ(state(), CallState::connecting);
    EXPECT_EQ(calls->call->keyEpoch, 3);
    EXPECT_EQ(chat.kinds(), (QStringList{"ring", "offer"}));
    EXPECT_EQ(chat.sent[1].sdp, "v=0 offer");
    EXPECT_EQ(media()->ops, (QStringList{"key 3", "offer 1", "route speaker"}))
        << "keyed before the offer; the route after it";
    EXPECT_EQ(calls->call->audioRoute, AudioRoute::speaker);

    CallSignal answer = callSignal("answer", id);
    answer.sdp = "v=0 answer";
    chat.deliver(answer);
    CallSignal ice = callSignal("ice", id);
    ice.candidate = R"({"candidate":"c1"})";
    chat.deliver(ice);
    EXPECT_EQ(media()->ops.mid(3),
              (QStringList{"acceptAnswer v=0 answer", R"(candidate {"candidate":"c1"})"}));

    emit media()->localCandidate(R"({"candidate":"mine"})");
    kit::spin();
    EXPECT_EQ(chat.sent.last().kind, "ice");
    EXPECT_EQ(chat.sent.last().candidate, R"({"candidate":"mine"})");

    // Two seconds pass before the link and 61 after it. The record's duration is 61000 ms, counted
    // from connectedAt, while its at is kStart, the moment the call was placed; the two seconds of
    // setup are left out of the duration.
    clock.advance(2s);
    emit media()->link(MediaLink::connected);
    EXPECT_EQ(state(), CallState::active);
    EXPECT_EQ(calls->call->connectedAt, clock.now());
    clock.advance(61s);
    QPointer<FakeCallMedia> m = media();
    kit::await(calls->hangUp());
    EXPECT_EQ(end(), CallEnd::hungUp);
    EXPECT_EQ(chat.sent.last().kind, "end");
    EXPECT_FALSE(calls->media());
    const CallRecord r = log.entries().first();
    EXPECT_TRUE(r.outgoing);
    EXPECT_TRUE(r.video);
    EXPECT_EQ(r.end, CallEnd::hungUp);
    EXPECT_EQ(r.duration, std::optional(61000ms));
    EXPECT_EQ(r.at, kit::ManualClock::kStart);
    // An ended call no longer counts as busy, yet it stays readable until dismiss() removes it,
    // which gives a screen time to show the outcome.
    EXPECT_FALSE(calls->anyBusy());
    calls->dismiss();
    EXPECT_FALSE(calls->call);
}

// accept() sends "accept" and moves to connecting, but the answer waits for the peer's offer. The
// key goes on first here too, and the route is chosen last.
TEST_F(CallEngine, TheCalleeAcceptsKeysItsMediaAndAnswersTheOffer) {
    shapeMedia = [](FakeCallMedia& m) { m.routes = {AudioRoute::earpiece, AudioRoute::speaker}; };
    const QString id = ringIn(false);
    kit::await(calls->accept());
    EXPECT_EQ(state(), CallState::connecting);
    EXPECT_EQ(chat.kinds(), QStringList{"accept"});
    CallSignal offer = callSignal("offer", id);
    offer.sdp = "v=0 offer";
    chat.deliver(offer);
    EXPECT_EQ(media()->ops, (QStringList{"key 3", "acceptOffer v=0 offer 0", "route earpiece"}))
        << "a voice call takes the earpiece when there is one";
    EXPECT_EQ(chat.kinds(), (QStringList{"accept", "answer"}));
    EXPECT_EQ(chat.sent[1].sdp, "v=0 answer");
    // The ring timer went with the answer.
    clock.advance(60s);
    // Sixty seconds also pass the 30 second limit on connecting, so the call may have ended for
    // that reason; the check rules out only the outcome of a ring that ran out.
    EXPECT_NE(end(), CallEnd::noAnswer);
}

// Bluetooth wins over a headset, and either wins over the speaker. Without them a video call takes
// the speaker, and a voice call the earpiece if it is listed. An empty list still gives the
// speaker, so a call has a route even when no output is reported.
TEST_F(CallEngine, TheDefaultRouteFollowsTheOutputsAndTheKindOfCall) {
    struct Row {
        QList<AudioRoute> routes;
        bool video;
        AudioRoute chosen;
    } rows[] = {
        {{AudioRoute::speaker, AudioRoute::bluetooth, AudioRoute::headset},
         false,
         AudioRoute::bluetooth},
        {{AudioRoute::speaker, AudioRoute::headset}, true, AudioRoute::headset},
        {{AudioRoute::earpiece, AudioRoute::speaker}, true, AudioRoute::speaker},
        {{AudioRoute::earpiece, AudioRoute::speaker}, false, AudioRoute::earpiece},
        {{AudioRoute::speaker}, false, AudioRoute::speaker},
        {{}, false, AudioRoute::speaker},
    };
    for (const Row& row : rows) {
        calls->setCurrent(std::nullopt);
        shapeMedia = [&row](FakeCallMedia& m) { m.routes = row.routes; };
        const QString id = placed(row.video);
        chat.deliver(callSignal("accept", id));
        EXPECT_EQ(calls->call->audioRoute, row.chosen);
        EXPECT_EQ(calls->call->audioRoutes, row.routes);
        kit::await(calls->hangUp());
    }
}

// A ring lasts 45 seconds on both sides, and connecting 30 seconds from the accept. The caller
// tells the peer with an "end" when time runs out, and so does either side that fails to connect;
// the callee of an unanswered ring sends nothing.
TEST_F(CallEngine, TimersEndRingsAndCallsThatNeverConnect) {
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::chrono::seconds after;
        CallEnd end;
        bool sendsEnd;
    } rows[] = {
        {"the caller's ring", [this] { placed(); }, 45s, CallEnd::noAnswer, true},
        {"the callee's ring", [this] { ringIn(); }, 45s, CallEnd::noAnswer, false},
        {"connecting on the caller", [this] { chat.deliver(callSignal("accept", placed())); }, 30s,
         CallEnd::failed, true},
        {"connecting on the callee",
         [this] {
             ringIn();
             kit::await(calls->accept());
         },
         30s, CallEnd::failed, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls->setCurrent(std::nullopt);
        row.setup();
        chat.sent.clear();
        clock.advance(row.after - 1s);
        EXPECT_NE(state(), CallState::ended);
        clock.advance(1s);
        EXPECT_EQ(state(), CallState::ended);
        EXPECT_EQ(end(), row.end);
        EXPECT_EQ(chat.kinds().contains("end"), row.sendsEnd);
        EXPECT_FALSE(log.entries().first().duration) << "never connected";
    }
}

// A link that drops and returns only toggles reconnecting. connectedAt keeps the first connection,
// so the duration spans the interruption: 5 seconds before the drop and 40 after it make the 45000
// ms in the record.
TEST_F(CallEngine, LinkChangesMoveTheCallAsTheTableSays) {
    const QString id = placed();
    chat.deliver(callSignal("accept", id));
    emit media()->link(MediaLink::interrupted);
    EXPECT_EQ(state(), CallState::connecting) << "an interruption before the link changes nothing";
    EXPECT_FALSE(calls->call->reconnecting);
    emit media()->link(MediaLink::connected);
    const Time connected = *calls->call->connectedAt;
    clock.advance(5s);
    emit media()->link(MediaLink::interrupted);
    EXPECT_TRUE(calls->call->reconnecting);
    emit media()->link(MediaLink::connected);
    EXPECT_FALSE(calls->call->reconnecting);
    EXPECT_EQ(calls->call->connectedAt, connected) << "the first connection counts";
    // Longer than the 30 second connecting limit, so a timer left running would end the call here.
    clock.advance(40s);
    EXPECT_EQ(state(), CallState::active) << "the connect timer went with the link";
    chat.sent.clear();
    emit media()->link(MediaLink::failed);
    kit::spin();
    EXPECT_EQ(end(), CallEnd::failed);
    EXPECT_EQ(chat.kinds(), QStringList{"end"});
    EXPECT_EQ(log.entries().first().duration, std::optional(45000ms));
}

// Without any one of these three the two sides cannot connect, so the call ends as failed.
// accept() does not throw when its send fails, unlike start() with a failed ring. The "offer" case
// plays the caller, the other two the callee.
TEST_F(CallEngine, FailedSendsOfAcceptOfferOrAnswerEndTheCallFailed) {
    for (const char* kind : {"accept", "offer", "answer"}) {
        SCOPED_TRACE(kind);
        calls->setCurrent(std::nullopt);
        chat.failingKinds = {kind};
        const QString k = kind;
        if (k == "offer") {
            chat.deliver(callSignal("accept", placed()));
        } else {
            const QString id = ringIn();
            kit::await(calls->accept());
            CallSignal offer = callSignal("offer", id);
            offer.sdp = "v=0";
            chat.deliver(offer);
        }
        EXPECT_EQ(end(), CallEnd::failed);
    }
    // Failed "end" and "ice" sends change nothing.
    chat.failingKinds = {"ice", "end"};
    calls->setCurrent(std::nullopt);
    const QString id = activeOutgoing();
    emit media()->localCandidate("{}");
    kit::spin();
    EXPECT_EQ(state(), CallState::active);
    kit::await(calls->hangUp());
    EXPECT_EQ(end(), CallEnd::hungUp);
    (void)id;
}

// Each changed() makes the engine derive a key, but it goes to the media only when the epoch is
// new: 3 after 3 adds no op, 17 after 3 does. When the derivation throws, the call ends at once
// and without an "end" to the peer, which sets it apart from a failed link or a timeout.
TEST_F(CallEngine, ANewEpochReKeysTheMediaAndAFailingDerivationEndsTheCallSilently) {
    activeOutgoing();
    const int before = chat.keyDerivations;
    emit chat.changed();
    kit::spin();
    EXPECT_EQ(chat.keyDerivations, before + 1);
    EXPECT_EQ(media()->ops.count("key 3"), 1) << "same epoch: not applied again";

    chat.epoch = 17;
    emit chat.changed();
    kit::spin();
    EXPECT_EQ(calls->call->keyEpoch, 17);
    EXPECT_EQ(media()->key->first, 17);

    chat.keyFails = true;
    chat.sent.clear();
    emit chat.changed();
    kit::spin();
    EXPECT_EQ(end(), CallEnd::failed);
    EXPECT_TRUE(chat.sent.isEmpty()) << "no end is sent";
}

// The call moves to connecting first, and "accept" goes out only once the key is there. A failure
// therefore leaves the call in connecting, where the 30 second timer picks it up and does send an
// "end". In an active call the same failure ends it immediately.
TEST_F(CallEngine, AKeyThatCannotBeDerivedAtAcceptSendsNoAcceptAndTheTimerEndsTheCall) {
    chat.keyFails = true;
    ringIn();
    EXPECT_THROW(kit::await(calls->accept()), std::runtime_error);
    EXPECT_TRUE(chat.sent.isEmpty());
    EXPECT_EQ(state(), CallState::connecting);
    clock.advance(30s);
    EXPECT_EQ(end(), CallEnd::failed);
    EXPECT_EQ(chat.kinds(), QStringList{"end"});
}

// addCandidate() throws while the engine handles a signal, where no caller waits for the result.
// The engine has to absorb the exception there and keep the call.
TEST_F(CallEngine, AMalformedCandidateFromThePeerLeavesTheAppRunning) {
    shapeMedia = [](FakeCallMedia& m) { m.candidateThrows = true; };
    const QString id = activeOutgoing();
    CallSignal ice = callSignal("ice", id);
    ice.candidate = "not json";
    chat.deliver(ice);
    EXPECT_EQ(state(), CallState::active);
}

// Camera and screen share exclude each other: turning one on turns the other off, and the "media"
// signal carries both values, so the peer learns of the switch in one message. Incoming flags are
// optional, and one that is not set leaves the last known value.
TEST_F(CallEngine, MediaSignalsAndControlsKeepBothSidesFlagsInStep) {
    shapeMedia = [](FakeCallMedia& m) { m.routes = {AudioRoute::earpiece, AudioRoute::speaker}; };
    const QString id = activeOutgoing(false);
    EXPECT_EQ(calls->call->audioRoute, AudioRoute::earpiece);
    CallSignal peerFlags = callSignal("media", id);
    peerFlags.camera = true;
    chat.deliver(peerFlags);
    EXPECT_TRUE(calls->call->remoteCamera);
    EXPECT_FALSE(calls->call->remoteScreen) << "an absent value keeps the old one";

    chat.sent.clear();
    kit::await(calls->setCamera(true));
    EXPECT_TRUE(calls->call->camera);
    EXPECT_EQ(calls->call->audioRoute, AudioRoute::speaker) << "video leaves the earpiece";
    kit::await(calls->setScreenShare(true));
    EXPECT_FALSE(calls->call->camera);
    EXPECT_TRUE(calls->call->screen);
    ASSERT_EQ(chat.sent.size(), 2);
    EXPECT_EQ(chat.sent[1].kind, "media");
    EXPECT_EQ(chat.sent[1].camera, false);
    EXPECT_EQ(chat.sent[1].screen, true);
    kit::await(calls->setCamera(true));
    // The screen is stopped before the camera starts, so the media is not asked to run both at the
    // same time.
    EXPECT_TRUE(media()->ops.mid(media()->ops.size() - 2) == (QStringList{"screen 0", "camera 1"}))
        << media()->ops.join(", ").toStdString();
    EXPECT_FALSE(calls->call->screen);
}

// No media exists yet while the call rings out, so the engine keeps the wish in the call and
// applies it as the first op, ahead of the key and the offer. Applied later, the microphone could
// be heard before the mute took hold.
TEST_F(CallEngine, MutingWhileRingingOutHoldsOnceTheMediaIsMade) {
    const QString id = placed();
    kit::await(calls->setMuted(true));
    EXPECT_TRUE(calls->call->muted);
    chat.deliver(callSignal("accept", id));
    ASSERT_TRUE(media());
    EXPECT_EQ(media()->ops.first(), "muted 1");
}

// First without a call, then on one that has ended. Repeating hangUp() or accept() after decline()
// must add neither a signal nor a second record.
TEST_F(CallEngine, NothingHappensForOperationsOutOfTheirState) {
    kit::await(calls->accept());
    kit::await(calls->decline());
    kit::await(calls->hangUp());
    EXPECT_FALSE(calls->call);
    ringIn();
    kit::await(calls->decline());
    EXPECT_EQ(chat.kinds(), QStringList{"decline"});
    kit::await(calls->hangUp());
    kit::await(calls->accept());
    EXPECT_EQ(chat.kinds(), QStringList{"decline"});
    EXPECT_EQ(log.entries().size(), 1);
    EXPECT_EQ(log.entries()[0].end, CallEnd::declined);
}

// Shutting down is not hanging up: the peer gets no "end" and the log no record.
TEST_F(CallEngine, DisposeWritesNoRecordSendsNothingAndClosesTheMedia) {
    activeOutgoing();
    QPointer<FakeCallMedia> m = media();
    chat.sent.clear();
    ASSERT_FALSE(m->closed);
    calls->dispose();
    // Read before the loop turns, so the media must be closed by dispose() itself and not by work
    // left for later.
    EXPECT_TRUE(m && m->closed);
    kit::spin();
    EXPECT_TRUE(chat.sent.isEmpty());
    EXPECT_TRUE(log.entries().isEmpty());
    chat.deliver(callSignal("ring", "late", "carol"));
    EXPECT_TRUE(chat.sent.isEmpty()) << "a disposed engine answers nothing";
}

// A kept ring goes the way of a live one, and its group flag picks the engine.
TEST_F(CallEngine, APendingRingIsHandledAsIfItHadJustArrived) {
    CallSignal kept = callSignal("ring", "kept");
    kept.video = true;
    chat.pendingRing = kept;
    kit::await(calls->resumePendingRing());
    ASSERT_TRUE(calls->call);
    EXPECT_EQ(calls->call->callId, "kept");
    EXPECT_EQ(state(), CallState::ringingIn);
    EXPECT_TRUE(calls->call->video);

    // Without this the one-to-one call would still ring and the group ring would meet a busy
    // device.
    calls->setCurrent(std::nullopt);
    kept.group = true;
    kept.callId = "group-ring";
    chat.pendingRing = kept;
    kit::await(calls->resumePendingRing());
    EXPECT_FALSE(calls->call);
    ASSERT_TRUE(calls->group()->call);
    EXPECT_EQ(calls->group()->call->callId, "group-ring");
    EXPECT_TRUE(calls->anyBusy());
}

// The fixture never sets busyElsewhere; the manager installs it so that the group engine can ask
// about the one-to-one call. After decline() the call object is still there, but as ended it no
// longer counts.
TEST_F(CallEngine, TheGroupEngineCountsARunningOneToOneCallAsBusy) {
    ASSERT_TRUE(calls->group()->busyElsewhere);
    EXPECT_FALSE(calls->group()->busyElsewhere());
    ringIn();
    EXPECT_TRUE(calls->group()->busyElsewhere());
    kit::await(calls->decline());
    EXPECT_FALSE(calls->group()->busyElsewhere());
}

} // namespace
