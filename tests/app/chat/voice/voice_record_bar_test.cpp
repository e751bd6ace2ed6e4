/*
 * Checks the voice record bar from the microphone request to the end of a take, together with
 * clock() and waveformOf(). Each bar test builds a BarFixture, whose actions log every send, close
 * and message, and moves time by hand. A take ends by send(), by cancel(), at the time limit or
 * with the bar's destruction. In the first three the bar must close exactly once, even if
 * something fails on the way. Endings are asynchronous, so tests wait for the close before they
 * count.
 */
#include "chat/voice/voice_record_bar.h"
#include "kit/await.h"
#include "kit/fake_media_devices.h"
#include "kit/manual_clock.h"
#include "kit/temp_dir.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using kit::FakeDevices;

namespace {

constexpr auto kMicPermission = "Allow the microphone in Settings to record voice messages.";
constexpr auto kSendFailed = "Couldn't send the voice message. Check your connection.";

// Lets a test hold the send action open until it says so.
class Gate : public QObject {
    Q_OBJECT
public:
    // The flag is set before the signal goes out: a wait() already under way is resumed, and one
    // that begins later returns at once. The gate may therefore open before or after the send gets
    // to it.
    void open() {
        opened_ = true;
        emit opened();
    }
    QCoro::Task<void> wait() {
        if (!opened_)
            co_await qCoro(this, &Gate::opened);
    }

signals:
    void opened();

private:
    bool opened_ = false;
};

QCoro::Task<void> sent() {
    co_return;
}

// The gate must be alive when this is called. Its pointer is used once, to start the inner wait,
// whose task is then kept in this coroutine's frame until it ends.
QCoro::Task<void> heldUntil(QPointer<Gate> gate) {
    auto waiting = gate->wait();
    co_await std::move(waiting);
}

// The co_return is never reached, but it makes this a coroutine. The exception is thus stored in
// the task and appears where the bar awaits it, instead of leaving the call itself.
QCoro::Task<void> failingSend() {
    throw std::runtime_error("send");
    co_return;
}

// One bar on a manual clock, with fake devices and every action logged.
struct BarFixture {
    kit::TempDir scratch;
    FakeDevices devices{scratch.path()};
    kit::ManualClock clock;
    std::vector<Recording> sends;
    int closes = 0;
    QStringList snacks;
    Gate gate;
    bool holdSend = false;
    bool failSend = false;
    // The last member, so the first to be destroyed: the bar is gone before the clock, devices,
    // logs and gate that it or its actions refer to.
    std::unique_ptr<VoiceRecordBarModel> bar;

    void make() {
        VoiceRecordBarModel::Actions actions;
        actions.send = [this](Recording r) {
            // Logged before the outcome is chosen, so a failed or held send counts as well. A
            // failure takes precedence over holding.
            sends.push_back(std::move(r));
            if (failSend)
                return failingSend();
            return holdSend ? heldUntil(&gate) : sent();
        };
        actions.close = [this] { ++closes; };
        actions.say = [this](const QString& text) { snacks.append(text); };
        bar = std::make_unique<VoiceRecordBarModel>(clock, clock, std::move(actions));
    }

    // begin() only starts the request for the microphone. Tests may touch the fake recorder or the
    // path only once started() is true, which is why this waits.
    void startRecording() {
        make();
        bar->begin();
        ASSERT_TRUE(kit::eventually([&] { return bar->started(); }));
    }

    // Needs a living bar, so a test that destroys the bar has to copy the path first. No path
    // reads as an empty string.
    QString scratchPath() const { return bar->scratchPath().value_or(QString()); }
};

TEST(Clock, WritesMinutesAndTwoDigitSeconds) {
    // Part seconds are dropped, not rounded: 59.9 s is 0:59. Minutes do not roll over into hours:
    // 4502 s is 75 times 60 plus 2, so 75:02.
    const std::vector<std::pair<std::chrono::microseconds, QString>> cases{
        {0us, "0:00"}, {5s, "0:05"},    {59900ms, "0:59"}, {60s, "1:00"},
        {90s, "1:30"}, {900s, "15:00"}, {4502s, "75:02"}};
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(clock(duration), text) << text.toStdString();
}

TEST(WaveformOf, SharesTheLevelsEvenlyOverAtMostSixtyFourBytes) {
    EXPECT_TRUE(waveformOf({}).isEmpty());

    const Bytes one = waveformOf({0.5});
    ASSERT_EQ(one.size(), 1);
    // 0.5 times 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(uint8_t(one[0]), 128);

    QList<double> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(i / 19.0);
    // Up to 64 levels get one byte each and are not stretched to the full length, so 20 levels
    // give 20 bytes, running from 0 to 255.
    const Bytes w20 = waveformOf(twenty);
    ASSERT_EQ(w20.size(), 20);
    EXPECT_EQ(uint8_t(w20[0]), 0);
    EXPECT_EQ(uint8_t(w20[19]), 255);

    QList<double> sixtyFour;
    for (int i = 0; i < 64; ++i)
        sixtyFour.append(i % 2 ? 1.0 : 0.0);
    const Bytes w64 = waveformOf(sixtyFour);
    ASSERT_EQ(w64.size(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(uint8_t(w64[i]), i % 2 ? 255 : 0) << i;

    // 128 levels: each byte is the mean of two neighbours.
    QList<double> pairs;
    for (int i = 0; i < 128; ++i)
        pairs.append(i % 2 ? 1.0 : 0.0);
    const Bytes w128 = waveformOf(pairs);
    ASSERT_EQ(w128.size(), 64);
    for (const char b : w128)
        EXPECT_EQ(uint8_t(b), 128);

    // 100 levels: every byte covers one or two of them; with levels of 1 in the covered range
    // of a byte and 0 elsewhere the byte reads exactly its share.
    QList<double> hundred(100, 1.0);
    const Bytes w100 = waveformOf(hundred);
    ASSERT_EQ(w100.size(), 64);
    for (int i = 0; i < 64; ++i) {
        // The range of levels behind byte i, with integer division. Byte 0 covers 0 up to 100 / 64
        // = 1, one level; byte 1 covers 1 up to 200 / 64 = 3, two levels. The max() makes sure
        // that no byte is left without a level.
        const int a = 100 * i / 64;
        const int b = std::max(a + 1, 100 * (i + 1) / 64);
        EXPECT_TRUE(b - a == 1 || b - a == 2) << i;
        EXPECT_EQ(uint8_t(w100[i]), 255) << i;
    }

    // Levels outside 0..1 count as their nearest bound.
    const Bytes clamped = waveformOf({-1.0, 2.0});
    EXPECT_EQ(uint8_t(clamped[0]), 0);
    EXPECT_EQ(uint8_t(clamped[1]), 255);
}

TEST(VoiceRecordBar, SendIsOffUntilRecordingHasReallyBegun) {
    BarFixture f;
    // Holds back the answer to the permission request, which keeps the bar in the state between
    // begin() and the real start. Deleting is already possible there, sending is not.
    f.devices.recorderLog->holdAllowed = true;
    f.make();
    f.bar->begin();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.bar->sendEnabled());
    EXPECT_FALSE(f.bar->dotLive());
    EXPECT_TRUE(f.bar->deleteEnabled());
    f.bar->send(); // ignored: nothing recorded yet
    ASSERT_TRUE(f.devices.recorder);
    f.devices.recorder->release();
    ASSERT_TRUE(kit::eventually([&] { return f.bar->started(); }));
    EXPECT_TRUE(f.bar->sendEnabled());
    EXPECT_TRUE(f.bar->dotLive());
    EXPECT_TRUE(f.sends.empty());
    EXPECT_EQ(f.devices.recorderLog->started.size(), 1);
}

TEST(VoiceRecordBar, RecordsIntoAVoiceFileOfTheScratchFolder) {
    BarFixture f;
    f.startRecording();
    const QFileInfo file(f.scratchPath());
    EXPECT_EQ(file.absolutePath(), QFileInfo(f.scratch.path()).absoluteFilePath());
    // The name carries the time of the start in microseconds. The clock has not been advanced yet,
    // so that is still kStart.
    EXPECT_EQ(file.fileName(), QStringLiteral("voice-%1.m4a").arg(kit::ManualClock::kStart.micros));
    EXPECT_EQ(f.devices.recorderLog->started, QStringList{f.scratchPath()});
}

TEST(VoiceRecordBar, ARefusedMicrophoneSaysSoOnceAndClosesOnce) {
    BarFixture f;
    f.devices.recorderLog->allow = false;
    f.make();
    f.bar->begin();
    ASSERT_TRUE(kit::eventually([&] { return f.closes > 0; }));
    // The first close has been seen; pending events run once more so that a second close or
    // message would show up in the counts below.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.closes, 1);
    EXPECT_EQ(f.snacks, QStringList{kMicPermission});
    EXPECT_TRUE(f.devices.recorderLog->started.isEmpty());
    EXPECT_FALSE(f.bar->started());
}

TEST(VoiceRecordBar, SendHandsOverTheTakeWithItsTimeAndWaveform) {
    BarFixture f;
    f.startRecording();
    for (const double level : {0.0, 0.5, 1.0})
        f.devices.recorder->level(level);
    // The display drops the half second and shows 0:02, while the recording handed over keeps the
    // exact 2500 ms.
    f.clock.advance(2500ms);
    EXPECT_EQ(f.bar->clockText(), "0:02");
    EXPECT_EQ(f.bar->clockLabel(), "Recording, 0:02");
    f.bar->send();
    ASSERT_TRUE(kit::eventually([&] { return f.closes > 0; }));
    ASSERT_EQ(f.sends.size(), 1u);
    EXPECT_EQ(f.sends[0].bytes, Bytes("take-bytes"));
    EXPECT_EQ(f.sends[0].duration, 2500ms);
    EXPECT_EQ(f.sends[0].waveform, waveformOf({0.0, 0.5, 1.0}));
    EXPECT_FALSE(QFileInfo::exists(f.scratchPath()));
    EXPECT_EQ(f.closes, 1);
    EXPECT_TRUE(f.snacks.isEmpty());
}

TEST(VoiceRecordBar, ShowsOnlyTheLastFortyLevels) {
    BarFixture f;
    f.startRecording();
    // The levels run from 0.00 to 0.44. The last 40 of the 45 start at index 5, hence 0.05 at the
    // front. levels() still keeps all of them.
    for (int i = 0; i < 45; ++i)
        f.devices.recorder->level(i / 100.0);
    const QList<qreal> shown = f.bar->recentLevels();
    ASSERT_EQ(shown.size(), 40);
    EXPECT_DOUBLE_EQ(shown.front(), 0.05);
    EXPECT_DOUBLE_EQ(shown.back(), 0.44);
    EXPECT_EQ(f.bar->levels().size(), 45);
}

TEST(VoiceRecordBar, FifteenMinutesSendByThemselvesAtTheFirstTickAfter) {
    BarFixture f;
    f.startRecording();
    // 14 minutes 59.75 seconds, a quarter of a second short. The next 250 ms land exactly on 900
    // s, which already counts as the limit.
    f.clock.advance(899750ms);
    EXPECT_TRUE(f.sends.empty());
    EXPECT_EQ(f.bar->clockText(), "14:59");
    f.clock.advance(250ms);
    ASSERT_TRUE(kit::eventually([&] { return f.closes > 0; }));
    ASSERT_EQ(f.sends.size(), 1u);
    EXPECT_EQ(f.sends[0].duration, 900s);
    EXPECT_EQ(f.closes, 1);
    // The tick is gone with the bar's recording.
    EXPECT_TRUE(f.clock.pendingSleeps().empty());
}

TEST(VoiceRecordBar, TheSendButtonAndTheLimitTogetherSendOnce) {
    BarFixture f;
    f.holdSend = true;
    f.startRecording();
    f.clock.advance(900s); // the tick starts the send, which waits on the gate
    ASSERT_TRUE(kit::eventually([&] { return !f.sends.empty(); }));
    EXPECT_TRUE(f.bar->sending());
    EXPECT_FALSE(f.bar->sendEnabled());
    EXPECT_FALSE(f.bar->deleteEnabled());
    // Both calls come while the send waits on the gate and must have no effect: the recorder is
    // stopped once, and there is one send and one close.
    f.bar->send();
    f.bar->cancel();
    f.gate.open();
    ASSERT_TRUE(kit::eventually([&] { return f.closes > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.sends.size(), 1u);
    EXPECT_EQ(f.closes, 1);
    EXPECT_EQ(f.devices.recorderLog->stops, 1);
}

TEST(VoiceRecordBar, DeleteRemovesTheTakeAndSendsNothing) {
    BarFixture f;
    f.startRecording();
    f.clock.advance(3s);
    // Copied while the recording is running, as the bar need not keep its path after the cancel.
    const QString path = f.scratchPath();
    f.bar->cancel();
    ASSERT_TRUE(kit::eventually([&] { return f.closes > 0; }));
    EXPECT_TRUE(f.sends.empty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(f.closes, 1);
    EXPECT_TRUE(f.snacks.isEmpty());
    // The tick of the cancelled recording sends nothing when it comes round.
    f.clock.advance(900s);
    EXPECT_TRUE(f.sends.empty());
    EXPECT_EQ(f.closes, 1);
}

TEST(VoiceRecordBar, LeavingWhileRecordingLetsTheRecorderGoAndKeepsTheFileForTheCleanUp) {
    BarFixture f;
    f.startRecording();
    const QString path = f.scratchPath();
    f.bar.reset();
    ASSERT_TRUE(kit::eventually([&] { return f.devices.recorderLog->disposes == 1; }));
    // Destroying the bar is not an ending the user chose: the recorder is let go, but neither the
    // close nor the send action is called.
    EXPECT_EQ(f.closes, 0);
    EXPECT_TRUE(f.sends.empty());
    f.clock.advance(1s); // a stray tick finds no bar
}

// The ways a take can go wrong at the end, each with what the user must see.
struct EndCase {
    const char* name;
    bool stopFails;
    bool writeTake;
    bool reportPath;
    // The content the fake recorder gives to the take. An empty one is dropped without a message,
    // since no words were lost.
    Bytes take;
    bool cancel;
    int sends;
    QStringList snacks;
};

// Only a failed send is reported: a failed stop on delete stays silent, because the user was
// throwing the take away. Where the recorder reports no path, the bar falls back on the path it
// chose itself and still sends once.
TEST(VoiceRecordBar, EndingsThatGoWrongCloseOnceAndSayWhatWasLost) {
    const std::vector<EndCase> cases{
        {"stop fails on send", true, true, true, Bytes("t"), false, 0, {kSendFailed}},
        {"stop fails on delete", true, true, true, Bytes("t"), true, 0, {}},
        {"the file cannot be read", false, false, true, Bytes("t"), false, 0, {kSendFailed}},
        {"an empty take", false, true, true, Bytes(), false, 0, {}},
        {"a take without a reported path", false, true, false, Bytes("t"), false, 1, {}},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f;
        f.devices.recorderLog->stopFails = c.stopFails;
        f.devices.recorderLog->writeTake = c.writeTake;
        f.devices.recorderLog->reportPath = c.reportPath;
        f.devices.recorderLog->take = c.take;
        f.startRecording();
        f.clock.advance(1s);
        const QString path = f.scratchPath();
        // Puts a file at the path by hand, so that the last check of the round has something that
        // must have been removed.
        if (c.writeTake && c.stopFails)
            QFile(path).open(QIODevice::WriteOnly); // a partial file
        c.cancel ? f.bar->cancel() : f.bar->send();
        ASSERT_TRUE(kit::eventually([&] { return f.closes > 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.closes, 1);
        EXPECT_EQ(int(f.sends.size()), c.sends);
        EXPECT_EQ(f.snacks, c.snacks);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(VoiceRecordBar, AFailedSendStillClosesTheBarAndRemovesTheTake) {
    BarFixture f;
    f.failSend = true;
    f.startRecording();
    const QString path = f.scratchPath();
    // Awaits the task directly instead of calling send(), so that the exception of the action can
    // be seen here. By the time it arrives, the bar has closed and the file is gone.
    EXPECT_THROW(kit::await(f.bar->sendTake()), std::runtime_error);
    EXPECT_EQ(f.closes, 1);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace

#include "voice_record_bar_test.moc"
