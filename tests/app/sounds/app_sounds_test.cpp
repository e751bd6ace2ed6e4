/*
 * Checks which sounds and vibrations follow from incoming messages and from changes of a call. The
 * fixture builds a real chat engine, call managers and AppSounds, then drives them by emitting the
 * engine's and the call manager's signals directly. The player and the vibration sink write into
 * one shared log, so a test sees both what was played and in which order. Message gaps are
 * measured on a clock the test sets, apart from the manual timers. The last test uses the real
 * device player, on machines without an audio output.
 */
#include "api/http_messaging_api.h"
#include "calls/call_chat.h"
#include "calls/call_manager.h"
#include "calls/group/group_call_manager.h"
#include "calls/group/group_call_ports.h"
#include "chat/chat_engine.h"
#include "kit/chat_engine_access.h"
#include "kit/debug_lines.h"
#include "kit/manual_clock.h"
#include "platform/haptics.h"
#include "settings/app_settings.h"
#include "sounds/app_sounds.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A clock a test may also set back.
class SettableClock final : public Clock {
public:
    Time at = kit::ManualClock::kStart;
    Time now() const override { return at; }
    // Takes negative steps too, which stand for a system clock that was set back.
    void move(std::chrono::microseconds by) { at = at + by; }
};

// A player that only records what it was asked.
class RecordingPlayer final : public DeviceSoundPlayer {
public:
    explicit RecordingPlayer(QStringList& log)
        : log_(log) {}
    void messageSignal() override { log_ << "message"; }
    void startRingtone() override { log_ << "ring"; }
    void stopRingtone() override { log_ << "stop"; }
    void dispose() override { log_ << "dispose"; }

private:
    // A reference to the fixture's list: AppSounds owns the player, and the test still reads the
    // log after the player was disposed.
    QStringList& log_;
};

class SoundsTest : public ::testing::Test {
protected:
    // Each object is built from the ones above it, so the order of these members matters for
    // building and for tearing down.
    SettableClock clock;
    kit::ManualClock timers;
    QStringList log;
    std::unique_ptr<ChatEngine> engine;
    std::unique_ptr<CallChat> callChat;
    std::unique_ptr<GroupCallChat> groupChat;
    std::unique_ptr<CallManager> calls;
    std::unique_ptr<AppSounds> sounds;
    AppSettings settings;

    SoundsTest() {
        ChatEngineParts parts;
        parts.accountId = QStringLiteral("me");
        parts.deviceId = QStringLiteral("d1");
        parts.api = std::make_shared<HttpMessagingApi>(QStringLiteral("http://127.0.0.1:9"),
                                                       TokenSource{}, timers);
        engine = std::make_unique<ChatEngine>(parts, clock, timers);
        callChat = callChatOf(engine.get());
        groupChat = groupCallChatOf(engine.get());
        calls = std::make_unique<CallManager>(
            callChat.get(), CallManager::MediaFactory{},
            std::make_unique<GroupCallManager>(groupChat.get(), nullptr, nullptr,
                                               GroupCallManager::RoomFactory{}, clock, timers),
            nullptr, clock, timers);
        sounds = std::make_unique<AppSounds>(calls.get(), engine.get(),
                                             std::make_unique<RecordingPlayer>(log));
        // The sink is global and captures the fixture, so the destructor clears it before the log
        // goes away.
        Haptics::useSink([this] { log << "vibrate"; });
    }
    ~SoundsTest() override {
        Haptics::useSink({});
        // `settings` is declared after `sounds` and would be destroyed first; resetting here ends
        // AppSounds while the settings it may point to still exist.
        sounds.reset();
    }
    void arrive(const QString& conversation = QStringLiteral("c1"),
                const QString& sender = QStringLiteral("peer")) {
        ChatMessage m;
        // The running number gives each message its own id, so none can be taken for a repeat of
        // an earlier one.
        m.id = conversation + QString::number(++count_);
        m.conversationId = conversation;
        m.sender = sender;
        m.seen = false;
        emit engine->arrivals(m);
    }
    void ringIn() {
        CallSession call;
        call.callId = QStringLiteral("call-1");
        call.state = CallState::ringingIn;
        // The state is set before the signal, because changed() carries no data and listeners read
        // the call from the manager.
        calls->call = call;
        emit calls->changed();
    }
    void callState(std::optional<CallState> state) {
        // A state can be set only while there is a call, so ringIn() has to come first; nullopt
        // removes the call.
        if (state)
            calls->call->state = *state;
        else
            calls->call.reset();
        emit calls->changed();
    }

private:
    int count_ = 0;
};

} // namespace

TEST_F(SoundsTest, MessageSignalsKeepATwoSecondGap) {
    struct Step {
        std::chrono::milliseconds after;
        const char* conversation;
        int heard;
    };
    // The open conversation neither signals nor moves the window.
    engine->viewing = QStringLiteral("open");
    // The steps add up from the first signal at 0 ms: 300, 600, 1600 and 1999 ms are inside the
    // gap, 2000 ms signals again, 3999 ms does not and 4000 ms does. Held-back messages do not
    // restart the gap, and it is shared by all conversations, which is why c2 at 600 ms is silent.
    const std::vector<Step> steps = {
        {0ms, "c1", 1},   {300ms, "c1", 1}, {300ms, "c2", 1},  {1000ms, "open", 1},
        {399ms, "c1", 1}, {1ms, "c1", 2},   {1999ms, "c1", 2}, {1ms, "c2", 3},
    };
    for (const Step& step : steps) {
        clock.move(step.after);
        arrive(QString::fromLatin1(step.conversation));
        EXPECT_EQ(log.count("message"), step.heard) << step.after.count();
        EXPECT_EQ(log.count("vibrate"), step.heard);
    }
}

TEST_F(SoundsTest, AClockSetBackAnHourStillSignals) {
    arrive();
    // The time since the last signal is now minus one hour. Were that taken as less than two
    // seconds, messages would stay silent until the clock had caught up.
    clock.move(-1h);
    arrive();
    EXPECT_EQ(log.count("message"), 2);
}

TEST_F(SoundsTest, TheSwitchesComeFromTheSettingsOnceHandedOver) {
    struct Row {
        bool sounds;
        bool vibrate;
        QStringList heard;
    };
    // Without settings both are on.
    arrive();
    EXPECT_EQ(log, (QStringList{"message", "vibrate"}));
    sounds->setSettings(&settings);
    for (const Row& row : {Row{true, true, {"message", "vibrate"}}, Row{false, true, {"vibrate"}},
                           Row{true, false, {"message"}}, Row{false, false, {}}}) {
        settings.messageSounds = row.sounds;
        settings.vibrate = row.vibrate;
        log.clear();
        // Three seconds is past the gap, so only the switches decide what is heard.
        clock.move(3s);
        arrive();
        EXPECT_EQ(log, row.heard) << row.sounds << row.vibrate;
    }
    // Both off does not use up the gap: the next message right after still signals.
    settings.messageSounds = true;
    // The clock has not moved since the row with both switches off. Vibration is still off from
    // that row, so only the sound is logged.
    arrive();
    EXPECT_EQ(log, QStringList{"message"});
}

TEST_F(SoundsTest, MutedChatsBlockedSendersAndRingsMakeNoMessageSound) {
    // An end of 0 is a mute without an end; the mute further down has a real end time.
    ChatEngineTestAccess::mute(*engine, QStringLiteral("muted"), 0);
    ChatEngineTestAccess::block(*engine, QStringLiteral("pest"));
    arrive(QStringLiteral("muted"));
    arrive(QStringLiteral("c1"), QStringLiteral("pest"));
    EXPECT_TRUE(log.isEmpty());
    ringIn();
    // Drops the ring's own entries, so that anything logged next comes from the message.
    log.clear();
    arrive();
    EXPECT_TRUE(log.isEmpty()) << "no message signal over a ringtone";
    // A mute that has run out no longer holds the sound back.
    ChatEngineTestAccess::mute(*engine, QStringLiteral("was-muted"), clock.at.micros / 1000000);
    // The call has to go first, or its ringing would hold this message back as well. The earlier
    // silent messages did not use up the gap, so no time has to pass.
    callState(std::nullopt);
    log.clear();
    arrive(QStringLiteral("was-muted"));
    EXPECT_EQ(log, (QStringList{"message", "vibrate"}));
}

TEST_F(SoundsTest, ARingStartsOnceAndStopsOnceWhenAnsweredOrEnded) {
    for (CallState after : {CallState::connecting, CallState::ended}) {
        log.clear();
        ringIn();
        // The same ringing state announced again must not start a second ring.
        emit calls->changed();
        EXPECT_EQ(log, (QStringList{"ring", "vibrate"}));
        callState(after);
        callState(after);
        EXPECT_EQ(log, (QStringList{"ring", "vibrate", "stop"}));
        // Clears the call, so the next round starts from no call and rings anew.
        callState(std::nullopt);
    }
}

TEST_F(SoundsTest, AGroupCallRingsLikeAOneToOneCall) {
    GroupCallSession call;
    call.callId = QStringLiteral("g-1");
    // The state is left at its default, which already counts as ringing; moving to joining below
    // stops the ring.
    calls->group()->setCurrent(call);
    EXPECT_EQ(log, (QStringList{"ring", "vibrate"}));
    call.state = GroupCallState::joining;
    calls->group()->setCurrent(call);
    EXPECT_EQ(log, (QStringList{"ring", "vibrate", "stop"}));
}

TEST_F(SoundsTest, ARingWhilePausedIsSilentUntilResumed) {
    sounds->setSettings(&settings);
    settings.vibrate = false;
    sounds->paused = true;
    ringIn();
    // The message that arrives while paused is dropped, not kept: resuming brings back only the
    // ring, since the call is still ringing then.
    arrive();
    EXPECT_TRUE(log.isEmpty());
    sounds->resume();
    EXPECT_EQ(log, QStringList{"ring"});
    // Resumed after the ring ended: nothing.
    callState(CallState::ended);
    log.clear();
    sounds->paused = true;
    // Resuming looks at the call as it is now, and an ended one does not ring.
    sounds->resume();
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(SoundsTest, TheRingtoneSwitchSilencesOnlyTheRing) {
    sounds->setSettings(&settings);
    settings.ringtone = false;
    ringIn();
    EXPECT_EQ(log, QStringList{"vibrate"});
}

TEST_F(SoundsTest, DisposeStopsARingAndEndsThePlayerOnce) {
    ringIn();
    log.clear();
    kit::ManualClock unused;
    // dispose() runs as a coroutine, so its task is kept and the event loop gets a turn to finish
    // it. The ringtone is stopped before the player is ended.
    auto disposing = sounds->dispose();
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{"stop", "dispose"}));
    EXPECT_TRUE(sounds->disposed());
    arrive();
    // Ending the call would normally stop the ring; after dispose it must not log a second stop.
    callState(std::nullopt);
    EXPECT_EQ(log, (QStringList{"stop", "dispose"})) << "nothing heard after dispose";
}

TEST(DeviceSoundsWithoutOutput, EachPlayerSaysSoOnce) {
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio output";
    kit::DebugLines lines;
    DeviceSoundPlayer player;
    // Six attempts to play give two lines, one for the message sound and one for the ringtone:
    // each reports its failure the first time and is quiet after that.
    for (int i = 0; i < 3; ++i) {
        player.messageSignal();
        player.startRingtone();
        player.stopRingtone();
    }
    EXPECT_EQ(lines.lines.filter("sound failed"),
              (QStringList{"sound failed: no audio output", "sound failed: no audio output"}));
    // Stopping with nothing ringing and then disposing must both work when no output was ever
    // opened.
    player.stopRingtone();
    player.dispose();
    EXPECT_FALSE(player.ringing());
}
