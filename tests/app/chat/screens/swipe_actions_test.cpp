/*
 * Checks that a sideways drag on a message turns into a reply or a forward, that the offset
 * springs back afterwards, and that taps are passed on only when wanted. A drag is fed to update()
 * as relative steps; offset, arming and indicator can be read while it lasts, and end() then fires
 * the signal, disarms and starts the spring. Haptic ticks come during the drag through a static
 * sink, so a scoped counter catches them.
 */
#include "chat/swipe_actions.h"
#include "platform/haptics.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Haptic {
    int ticks = 0;
    Haptic() {
        Haptics::useSink([this] { ++ticks; });
    }
    // The sink captures this counter, so it has to go before the counter does; a later tick would
    // otherwise write to a dead object.
    ~Haptic() { Haptics::useSink({}); }
};

TEST(SwipeActions, DragSequencesActAtTheThresholdAndTickOncePerCrossing) {
    struct Case {
        const char* name;
        bool rtl, reply, forward;
        // Steps add up: {70, -20, 20} passes 70, 50 and 70, so 64 is crossed upwards twice and two
        // ticks are due, while {70, 5, 5} crosses it once.
        std::vector<double> drags;
        double offset; // before release
        int ticks;
        int replies, forwards;
    };
    const Case cases[] = {
        {"63 towards the end springs back", false, true, true, {30, 33}, 63, 0, 0, 0},
        {"64 towards the end replies", false, true, true, {30, 34}, 64, 1, 1, 0},
        {"64 towards the start forwards", false, true, true, {-64}, -64, 1, 0, 1},
        {"a fast swipe stops at 89.6", false, true, true, {200}, 89.6, 1, 1, 0},
        {"and at -89.6", false, true, true, {-200}, -89.6, 1, 0, 1},
        {"right to left: to the left replies", true, true, true, {-70}, -70, 1, 1, 0},
        {"right to left: to the right forwards", true, true, true, {70}, 70, 1, 0, 1},
        {"no forward: towards the start stays", false, true, false, {-80}, 0, 0, 0, 0},
        {"no forward in right to left", true, true, false, {80}, 0, 0, 0, 0},
        {"one tick while staying over", false, true, true, {70, 5, 5}, 80, 1, 1, 0},
        {"a new crossing ticks again", false, true, true, {70, -20, 20}, 70, 2, 1, 0},
        {"back below before release", false, true, true, {70, -20}, 50, 1, 0, 0},
        {"a failed message does not move", false, false, false, {80}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Haptic haptic;
        SwipeActions s;
        s.setRightToLeft(c.rtl);
        s.setHasReply(c.reply);
        s.setHasForward(c.forward);
        QSignalSpy replies(&s, &SwipeActions::replyRequested);
        QSignalSpy forwards(&s, &SwipeActions::forwardRequested);
        for (double dx : c.drags)
            s.update(dx);
        EXPECT_DOUBLE_EQ(s.offset(), c.offset) << c.name;
        // Exactly 64 counts as armed and 63 does not, in either direction.
        EXPECT_EQ(s.armed(), std::abs(c.offset) >= 64) << c.name;
        EXPECT_EQ(s.indicatorVisible(), c.offset != 0) << c.name;
        s.end();
        EXPECT_EQ(haptic.ticks, c.ticks) << c.name;
        EXPECT_EQ(replies.size(), c.replies) << c.name;
        EXPECT_EQ(forwards.size(), c.forwards) << c.name;
        EXPECT_FALSE(s.armed()) << c.name;
        // The release point survives end() even when no action fired, as with 50 after {70, -20}.
        EXPECT_DOUBLE_EQ(s.releaseOffset(), c.offset) << c.name;
    }
}

TEST(SwipeActions, TheIndicatorSitsAtTheStartForAReplyAndShowsTheProgress) {
    SwipeActions s;
    s.setHasReply(true);
    s.setHasForward(true);
    s.update(32);
    EXPECT_TRUE(s.indicatorAtStart());
    EXPECT_EQ(s.indicatorIcon(), QStringLiteral("reply"));
    EXPECT_DOUBLE_EQ(s.progress(), 0.5);
    s.update(-64);
    EXPECT_FALSE(s.indicatorAtStart());
    EXPECT_EQ(s.indicatorIcon(), QStringLiteral("forward"));
    // 32 - 64 - 40 is -72, beyond the threshold, so 72 / 64 is capped at 1.
    s.update(-40);
    EXPECT_DOUBLE_EQ(s.progress(), 1.0);
    EXPECT_FALSE(s.indicatorOnLeft());
    s.setRightToLeft(true);
    EXPECT_TRUE(s.indicatorAtStart()) << "the same offset replies in right to left";
    EXPECT_FALSE(s.indicatorOnLeft()) << "whose start side is the right";
}

TEST(SwipeActions, SpringBackEasesOutToRest) {
    SwipeActions s;
    s.setHasReply(true);
    s.update(80);
    QSignalSpy spring(&s, &SwipeActions::springRequested);
    s.end();
    EXPECT_EQ(spring.size(), 1);
    EXPECT_EQ(s.springMs(), 180);
    // The eased share is the part already covered: at t = 0.5 about 0.68 of the 80 is gone and
    // some 25.6 remain.
    const std::pair<double, double> points[] = {
        {0.0, 80.0}, {0.5, 80.0 * (1 - SwipeActions::easeOut(0.5))}, {1.0, 0.0}};
    for (const auto& [t, offset] : points) {
        s.setSpringT(t);
        EXPECT_NEAR(s.offset(), offset, 1e-9) << t;
    }
    // The curve itself: cubic Bézier (0, 0, 0.58, 1) passes y = 0.5 well before x = 0.5.
    EXPECT_DOUBLE_EQ(SwipeActions::easeOut(0), 0);
    EXPECT_DOUBLE_EQ(SwipeActions::easeOut(1), 1);
    EXPECT_NEAR(SwipeActions::easeOut(0.5), 0.68, 0.01);
    EXPECT_LT(SwipeActions::easeOut(0.25), SwipeActions::easeOut(0.5));
}

TEST(SwipeActions, TapsCallOnlyTheGivenCallbacks) {
    SwipeActions s;
    QSignalSpy likes(&s, &SwipeActions::likeRequested);
    QSignalSpy holds(&s, &SwipeActions::longPressed);
    s.doubleTap();
    s.longPress();
    EXPECT_EQ(likes.size(), 0);
    EXPECT_EQ(holds.size(), 0);
    s.setHasLike(true);
    s.setHasLongPress(true);
    s.doubleTap();
    s.longPress();
    EXPECT_EQ(likes.size(), 1);
    EXPECT_EQ(holds.size(), 1);
    // With neither reply nor forward set there is nothing a drag could do.
    EXPECT_FALSE(s.dragEnabled());
}

} // namespace
