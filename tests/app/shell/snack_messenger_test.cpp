#include "kit/manual_clock.h"
#include "shell/snack_messenger.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

struct Heard {
    QString text;
    bool shown;
    int serial;
};

class Messenger : public testing::Test {
protected:
    kit::ManualClock clock;
    SnackMessenger messenger{clock};
    std::vector<Heard> heard;

    Messenger() {
        QObject::connect(&messenger, &SnackMessenger::changed, [this] {
            heard.push_back({messenger.text(), messenger.shown(), messenger.serial()});
        });
    }
};

TEST_F(Messenger, ABarGoesByItselfAfterItsTime) {
    EXPECT_FALSE(messenger.shown());
    messenger.show(QStringLiteral("Copied"));
    EXPECT_TRUE(messenger.shown());
    EXPECT_EQ(messenger.text(), QStringLiteral("Copied"));
    clock.advance(SnackMessenger::kShort - milliseconds(1));
    EXPECT_TRUE(messenger.shown());
    clock.advance(milliseconds(1));
    EXPECT_FALSE(messenger.shown());
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(heard[1].shown);

    // A longer bar keeps its own time.
    messenger.show(QStringLiteral("Preparing the video…"), std::chrono::seconds(600));
    clock.advance(std::chrono::seconds(599));
    EXPECT_TRUE(messenger.shown());
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(messenger.shown());
}

// The time of the bar that was replaced never cuts the new one short, also for the same text.
TEST_F(Messenger, ANewBarReplacesTheOneShownAndStartsItsTimeAfresh) {
    messenger.show(QStringLiteral("Couldn't do that. Check your connection."));
    clock.advance(milliseconds(3000));
    messenger.show(QStringLiteral("Couldn't do that. Check your connection."));
    const int second = messenger.serial();
    clock.advance(milliseconds(1500));
    EXPECT_TRUE(messenger.shown()) << "the first bar's end does not hide the second";
    EXPECT_EQ(messenger.serial(), second);
    messenger.show(QStringLiteral("Forwarded"));
    EXPECT_EQ(messenger.text(), QStringLiteral("Forwarded"));
    EXPECT_GT(messenger.serial(), second);
    clock.advance(SnackMessenger::kShort);
    EXPECT_FALSE(messenger.shown());

    // One bar at a time: every show is heard as its own bar, shown.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_TRUE(heard[0].shown && heard[1].shown && heard[2].shown);
    EXPECT_LT(heard[0].serial, heard[1].serial);
    EXPECT_LT(heard[1].serial, heard[2].serial);
}

TEST_F(Messenger, HidingOrAnEmptyTextTakesTheBarAwayAndNothingElse) {
    messenger.hide();
    EXPECT_TRUE(heard.empty()) << "nothing shown, nothing to hide";
    messenger.show(QStringLiteral("Copied"));
    messenger.show(QString());
    EXPECT_FALSE(messenger.shown());
    messenger.show(QStringLiteral("Copied"));
    messenger.hide();
    EXPECT_FALSE(messenger.shown());
    EXPECT_EQ(heard.size(), 4u);
    clock.advance(SnackMessenger::kShort);
    EXPECT_EQ(heard.size(), 4u) << "a bar already gone is not hidden again";
}

// A progress bar shows its line from its first frame, moves without restarting its time, and a
// bar that replaced it is never written over by the job's late progress.
TEST_F(Messenger, AProgressBarMovesInPlaceUntilAnotherBarReplacesIt) {
    messenger.showProgress(QStringLiteral("Sending… 0 %"), 0, std::chrono::seconds(3600));
    ASSERT_EQ(heard.size(), 1u) << "one change, already with its progress";
    EXPECT_EQ(messenger.progress(), 0);
    EXPECT_TRUE(messenger.hasProgress());
    const int serial = messenger.serial();

    messenger.updateProgress(QStringLiteral("Sending… 42 %"), 42);
    EXPECT_EQ(messenger.text(), QStringLiteral("Sending… 42 %"));
    EXPECT_DOUBLE_EQ(messenger.progressFraction(), 0.42);
    EXPECT_EQ(messenger.serial(), serial) << "the same bar, not a new one";
    messenger.updateProgress(QStringLiteral("Sending… 140 %"), 140);
    EXPECT_EQ(messenger.progress(), 100);

    messenger.show(QStringLiteral("Couldn't send the file. Try again."));
    EXPECT_FALSE(messenger.hasProgress());
    messenger.updateProgress(QStringLiteral("Sending… 99 %"), 99);
    EXPECT_EQ(messenger.text(), QStringLiteral("Couldn't send the file. Try again."));
    EXPECT_FALSE(messenger.hasProgress());
}

} // namespace

// A queued bar waits for the shown one's time and never hides it early; with nothing shown it
// shows at once.
TEST_F(Messenger, AQueuedBarShowsAfterTheShownOneEnds) {
    messenger.queue(QStringLiteral("Saved"));
    EXPECT_EQ(messenger.text(), QStringLiteral("Saved")) << "nothing was shown";
    messenger.queue(QStringLiteral("Too many tries. Wait a moment."));
    messenger.queue(QStringLiteral("Third"));
    clock.advance(SnackMessenger::kShort - milliseconds(1));
    EXPECT_EQ(messenger.text(), QStringLiteral("Saved"));
    clock.advance(milliseconds(1));
    EXPECT_TRUE(messenger.shown());
    EXPECT_EQ(messenger.text(), QStringLiteral("Too many tries. Wait a moment."));
    clock.advance(SnackMessenger::kShort);
    EXPECT_EQ(messenger.text(), QStringLiteral("Third"));
    clock.advance(SnackMessenger::kShort);
    EXPECT_FALSE(messenger.shown());

    // A shown bar replaced by show() keeps the queue behind it.
    messenger.show(QStringLiteral("First"));
    messenger.queue(QStringLiteral("Later"));
    messenger.show(QStringLiteral("Replaced"));
    EXPECT_EQ(messenger.text(), QStringLiteral("Replaced"));
    clock.advance(SnackMessenger::kShort);
    EXPECT_EQ(messenger.text(), QStringLiteral("Later"));
}

// A bar that waits to be dismissed outlasts any time; its action runs once, from the bar that
// carried it, and a bar that replaced it carries none.
TEST_F(Messenger, ABarWithAnActionStaysUntilDismissedAndActsOnlyForItself) {
    int opened = 0;
    const SnackAction wallet{QStringLiteral("Wallet"), [&opened] { ++opened; }};
    messenger.show(QStringLiteral("Not enough coins."), SnackMessenger::kUntilDismissed, wallet);
    EXPECT_TRUE(messenger.sticky());
    EXPECT_TRUE(messenger.hasAction());
    EXPECT_EQ(messenger.actionLabel(), QStringLiteral("Wallet"));
    clock.advance(std::chrono::hours(24));
    EXPECT_TRUE(messenger.shown());
    messenger.queue(QStringLiteral("Saved"));
    EXPECT_EQ(messenger.text(), QStringLiteral("Not enough coins.")) << "a queued bar waits";

    messenger.act();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(messenger.text(), QStringLiteral("Saved")) << "the queue goes on after the tap";
    EXPECT_FALSE(messenger.hasAction());
    EXPECT_FALSE(messenger.sticky());
    messenger.act();
    EXPECT_EQ(opened, 1) << "a bar without an action does nothing";
    clock.advance(SnackMessenger::kShort);
    EXPECT_FALSE(messenger.shown());

    struct Case {
        const char* name;
        std::function<void()> end;
    } ends[] = {
        {"replaced by a plain bar", [this] { messenger.show(QStringLiteral("Copied")); }},
        {"hidden", [this] { messenger.hide(); }},
    };
    for (const Case& c : ends) {
        messenger.show(QStringLiteral("Not enough coins."), SnackMessenger::kUntilDismissed,
                       wallet);
        c.end();
        EXPECT_FALSE(messenger.hasAction()) << c.name;
        messenger.act();
        EXPECT_EQ(opened, 1) << c.name;
        messenger.hide();
    }

    // An action on a bar with a time ends with that time.
    messenger.show(QStringLiteral("Moved"), SnackMessenger::kShort, wallet);
    EXPECT_FALSE(messenger.sticky());
    clock.advance(SnackMessenger::kShort);
    EXPECT_FALSE(messenger.shown());
    messenger.act();
    EXPECT_EQ(opened, 1);
}
