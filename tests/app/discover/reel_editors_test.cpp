// The frame loader works towards the newest slider position with one request in flight, and the
// seconds label rounds tenths half up.
#include "discover/reel_editors.h"
#include "media/video_tools.h"
#include "platform/native_channels.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

// A video channel whose frame requests wait until the test answers them.
class HeldFrames : public QObject {
    Q_OBJECT

public:
    // The tools are built over this object, so it has to stay declared before them.
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    std::vector<int64_t> asked;
    int released = 0;
    std::vector<bool> failing;

    HeldFrames() {
        // A request takes its place in the queue before it waits: index is the number asked so
        // far. The handler runs as a coroutine, so a held request leaves the test free to go on.
        channels.registerHandler(
            "tambrisol/video", [this](QString, ChannelValue args) -> QCoro::Task<ChannelValue> {
                const int64_t ms = *args.get<ChannelMap>()->find("ms")->get<int64_t>();
                const size_t index = asked.size();
                asked.push_back(ms);
                // One signal wakes every waiting handler, so each checks its own turn again. With
                // two held, the first release makes released 1: index 0 goes on and index 1 waits
                // once more.
                while (released <= int(index))
                    co_await qCoro(this, &HeldFrames::release);
                if (index < failing.size() && failing[index])
                    throw std::runtime_error("no decoder");
                co_return ChannelValue(QByteArray::number(ms));
            });
    }
    // The count goes up before the signal, or the woken handler would find its turn not yet come
    // and wait again. The event rounds afterwards let the answer reach the loader and a follow-up
    // request reach `asked`.
    void answerNext() {
        ++released;
        emit release();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

signals:
    void release();
};

TEST(ReelFrameLoader, OnlyTheNewestPositionIsFetchedAndOutdatedFramesAreDropped) {
    HeldFrames video;
    std::vector<std::pair<int64_t, QByteArray>> delivered;
    Frames frames(video.tools, "/v/a.mp4",
                  [&](int64_t ms, QByteArray jpeg) { delivered.emplace_back(ms, jpeg); });

    frames.show(100);
    QCoreApplication::processEvents();
    frames.show(200);
    frames.show(300);
    // Positions 200 and 300 came while 100 was held, so neither has been asked for yet.
    EXPECT_EQ(video.asked, (std::vector<int64_t>{100}));
    video.answerNext(); // 100 arrives after newer positions: dropped
    EXPECT_TRUE(delivered.empty());
    // Position 200 was overtaken before its turn and is skipped altogether.
    EXPECT_EQ(video.asked, (std::vector<int64_t>{100, 300}));
    video.answerNext();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (std::pair<int64_t, QByteArray>{300, "300"}));
    EXPECT_FALSE(frames.running());

    // A frame that arrives with nothing newer pending is delivered.
    frames.show(400);
    QCoreApplication::processEvents();
    video.answerNext();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].first, 400);
}

TEST(ReelFrameLoader, AFailedRequestIsSkippedAndTheLoaderGoesOn) {
    HeldFrames video;
    // Just the first request fails; later indexes lie past the end of this list and are answered
    // normally.
    video.failing = {true};
    std::vector<int64_t> delivered;
    Frames frames(video.tools, "/v/a.mp4",
                  [&](int64_t ms, QByteArray) { delivered.push_back(ms); });
    frames.show(100);
    QCoreApplication::processEvents();
    video.answerNext();
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(frames.running());
    frames.show(200);
    QCoreApplication::processEvents();
    video.answerNext();
    EXPECT_EQ(delivered, std::vector<int64_t>{200});
}

// No handler is registered for the video channel, so the request ends without a frame. The loader
// must still come to rest instead of staying marked as running.
TEST(ReelFrameLoader, WithoutANativeSideNothingIsEverDelivered) {
    NativeChannels channels;
    DeviceVideoTools tools{channels};
    int calls = 0;
    Frames frames(tools, "/v/a.mp4", [&](int64_t, QByteArray) { ++calls; });
    frames.show(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(frames.running());
}

// The label counts in seconds even past a minute. 1250 ms is 12.5 tenths and becomes 13, while
// 59999 ms is 599.99 tenths and becomes 600, which reads as 60.0.
TEST(ReelSecondsLabel, TenthsAreRoundedHalfUp) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0.0 s"},    {49, "0.0 s"},     {50, "0.1 s"},     {1234, "1.2 s"},
        {1250, "1.3 s"}, {59999, "60.0 s"}, {60000, "60.0 s"}, {125000, "125.0 s"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(secondsLabel(ms), QString(text)) << ms;
}

} // namespace

#include "reel_editors_test.moc"
