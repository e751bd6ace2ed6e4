// The cover picker: where its slider starts, which frames it fetches while sliding, and what
// Use takes, fetches or says when fetching fails.
#include "discover/reel_editors.h"
#include "discover/reel_text_layer.h"
#include "publish_support.h"

#include <gtest/gtest.h>

using publish_support::english;
using publish_support::VideoChannel;

namespace {

// Drives a CoverPickerScreen over the scripted VideoChannel, which records the positions asked for
// and can hold its answers back until answerNext. The screen reports in two ways that the fixture
// collects: its texts land in said, and its finished signal raises a counter. The tests move the
// position, let settle run the pending fetches, and then compare the shown frame and the result
// with what was asked.
struct CoverFixture {
    VideoChannel video;
    QStringList said;
    std::unique_ptr<CoverPickerScreen> screen;
    int finished = 0;

    explicit CoverFixture(int64_t duration = 10000, int64_t start = 0,
                          QList<ReelOverlay> overlays = {}) {
        screen = std::make_unique<CoverPickerScreen>(video.tools, "/v/reel.mp4", duration, start,
                                                     0.5625, std::move(overlays), english(),
                                                     [this](const QString& text) { said << text; });
        QObject::connect(screen.get(), &CoverPickerScreen::finished, [this] { ++finished; });
    }
};

} // namespace

TEST(CoverPicker, TheSliderStartsAtTheEarlierPositionClampedIntoTheVideo) {
    const struct {
        int64_t duration, start, ms;
        // The position is clamped to 0 and the length, so 12000 in a 10000 ms video becomes 10000.
        // A length of 0 still gives the slider an end of 1, while the position stays at 0.
        double to;
    } cases[] = {{10000, 4000, 4000, 10000},
                 {10000, 12000, 10000, 10000},
                 {10000, -5, 0, 10000},
                 {0, 300, 0, 1}};
    for (const auto& c : cases) {
        CoverFixture f(c.duration, c.start);
        EXPECT_EQ(f.screen->ms(), c.ms) << c.start;
        EXPECT_EQ(f.screen->sliderTo(), c.to) << c.duration;
    }
}

TEST(CoverPicker, SlidingQuicklyFetchesTheFirstPositionAndThenOnlyTheNewest) {
    CoverFixture f;
    f.video.hold = true;
    f.screen->start();
    VideoChannel::settle();
    f.screen->setPosition(1000);
    f.screen->setPosition(2000);
    f.screen->setPosition(3000.4);
    // Three moves during the open fetch for 0 ask nothing new; only the newest one waits for its
    // turn.
    EXPECT_EQ(f.video.asked, (std::vector<int64_t>{0}));
    f.video.answerNext(); // the frame at 0 is outdated on arrival
    EXPECT_FALSE(f.screen->shownFrame());
    // Answers the one follow-up fetch. 3000.4 was asked as 3000, and 1000 and 2000 were skipped.
    f.video.answerNext();
    EXPECT_EQ(f.video.asked, (std::vector<int64_t>{0, 3000}));
    EXPECT_EQ(f.screen->shownFrame(), QByteArray("frame-3000"));
    EXPECT_EQ(f.screen->shownMs(), 3000);
    EXPECT_EQ(f.screen->positionLabel(), "3.0 s");
}

TEST(CoverPicker, UseTakesTheShownFrameOnlyWhenItBelongsToThePosition) {
    CoverFixture f;
    f.screen->start();
    VideoChannel::settle();
    ASSERT_EQ(f.screen->shownMs(), 0);
    f.screen->useNow();
    VideoChannel::settle();
    // Still one request: the shown frame belongs to position 0, so Use takes its bytes without a
    // new fetch.
    EXPECT_EQ(f.video.asked.size(), 1u);
    ASSERT_TRUE(f.screen->result());
    EXPECT_EQ(f.screen->result()->jpeg, QByteArray("frame-0"));
    EXPECT_EQ(f.screen->result()->ms, 0);
    EXPECT_EQ(f.finished, 1);

    // Right after a move the stale picture is not taken: the new position is fetched.
    CoverFixture g;
    g.screen->start();
    VideoChannel::settle();
    // Holding starts only after the first frame has arrived, so frame-0 is on screen when the
    // position moves away from it.
    g.video.holdFromNow();
    g.screen->setPosition(5000);
    g.screen->useNow();
    EXPECT_FALSE(g.screen->useEnabled());
    g.screen->useNow(); // a second press while busy asks nothing
    g.video.answerNext();
    g.video.answerNext();
    ASSERT_TRUE(g.screen->result());
    EXPECT_EQ(g.screen->result()->jpeg, QByteArray("frame-5000"));
    EXPECT_EQ(g.screen->result()->ms, 5000);
    // The second 5000 is the fetch made by Use, which does not wait for the one from the slide.
    EXPECT_EQ(g.video.asked, (std::vector<int64_t>{0, 5000, 5000}));
}

TEST(CoverPicker, AFailedFetchInUseClearsBusyAndSaysTheVideoCouldNotBePrepared) {
    CoverFixture f;
    f.video.failing = {0};
    // Without start there is no frame on screen, so Use has to fetch. Only this first fetch fails;
    // the retry below succeeds with nothing reset.
    f.screen->useNow();
    VideoChannel::settle();
    EXPECT_FALSE(f.screen->result());
    EXPECT_TRUE(f.screen->useEnabled());
    EXPECT_EQ(f.said, (QStringList{"This video couldn't be prepared. Try another one."}));
    EXPECT_EQ(f.finished, 0);
    // The user may try again.
    f.screen->useNow();
    VideoChannel::settle();
    ASSERT_TRUE(f.screen->result());
}

TEST(CoverPicker, TheTextsShownAreThoseOfTheChosenPosition) {
    ReelOverlay early;
    early.text = "early";
    early.endMs = 1000;
    ReelOverlay late = early;
    late.text = "late";
    late.startMs = 1000;
    late.endMs = 3000;
    CoverFixture f(10000, 500, {early, late});
    // shown holds indexes into the overlay list: 500 lies before the end of early, 2000 inside
    // late, and 5000 after both.
    EXPECT_EQ(f.screen->textLayer().shown(), (QList<int>{0}));
    EXPECT_FALSE(f.screen->textLayer().showCaptions());
    f.screen->setPosition(2000);
    EXPECT_EQ(f.screen->textLayer().shown(), (QList<int>{1}));
    f.screen->setPosition(5000);
    EXPECT_TRUE(f.screen->textLayer().shown().isEmpty());
}
