/*
 * Turns drag deltas into a clamped offset, an armed flag and at most one request signal on
 * release. While the finger moves, update shifts the offset; end keeps it as the release offset,
 * reports the action and asks for the spring, and setSpringT then shrinks the offset from that
 * kept value to zero.
 */
#include "chat/swipe_actions.h"

#include "platform/haptics.h"

#include <algorithm>
#include <cmath>

SwipeActions::SwipeActions(QObject* parent)
    : QObject(parent) {}

void SwipeActions::setHasReply(bool on) {
    if (reply_ != on) {
        reply_ = on;
        emit changed();
    }
}
void SwipeActions::setHasForward(bool on) {
    if (forward_ != on) {
        forward_ = on;
        emit changed();
    }
}
void SwipeActions::setHasLike(bool on) {
    if (like_ != on) {
        like_ = on;
        emit changed();
    }
}
void SwipeActions::setHasLongPress(bool on) {
    if (longPress_ != on) {
        longPress_ = on;
        emit changed();
    }
}
void SwipeActions::setRightToLeft(bool on) {
    if (rtl_ != on) {
        rtl_ = on;
        emit changed();
    }
}

double SwipeActions::progress() const {
    return std::clamp(std::abs(offset_) / kThreshold, 0.0, 1.0);
}

QString SwipeActions::indicatorIcon() const {
    return indicatorAtStart() ? QStringLiteral("reply") : QStringLiteral("forward");
}

void SwipeActions::update(double dx) {
    if (!dragEnabled())
        return;
    double next = offset_ + dx;
    // With only forward available in a left-to-right layout, 10 becomes 0 while -10 stays.
    if (!reply_ && towardsEnd(next) > 0)
        next = 0;
    if (!forward_ && towardsEnd(next) < 0)
        next = 0;
    next = std::clamp(next, -kMost, kMost);
    // The pulse marks the crossing only: 60 to 70 gives one, 70 to 80 none, and falling below 64
    // readies it again.
    const bool wasArmed = armed_;
    armed_ = std::abs(next) >= kThreshold;
    offset_ = next;
    springT_ = 1;
    if (armed_ && !wasArmed)
        Haptics::lightImpact();
    emit changed();
}

void SwipeActions::end() {
    // Both are read before changed goes out, because a connected slot could alter the offset.
    const bool acted = armed_;
    const bool toEnd = towardsEnd(offset_) > 0;
    armed_ = false;
    release_ = offset_;
    springT_ = 0;
    emit changed();
    if (acted) {
        if (toEnd && reply_)
            emit replyRequested();
        else if (!toEnd && forward_)
            emit forwardRequested();
    }
    // With no offset left there is nothing to animate, so the spring finishes at once.
    if (release_ != 0.0)
        emit springRequested();
    else
        setSpringT(1);
}

void SwipeActions::setSpringT(double t) {
    t = std::clamp(t, 0.0, 1.0);
    springT_ = t;
    offset_ = release_ * (1.0 - easeOut(t));
    if (t >= 1.0) {
        offset_ = 0;
        release_ = 0;
    }
    emit changed();
}

void SwipeActions::doubleTap() {
    if (like_)
        emit likeRequested();
}

void SwipeActions::longPress() {
    if (longPress_)
        emit longPressed();
}

double SwipeActions::easeOut(double t) {
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // x(s) = 3(1-s)s²·0.58 + s³ grows with s; find s for x = t, then y(s).
    const auto x = [](double s) { return 3 * (1 - s) * s * s * 0.58 + s * s * s; };
    // x only grows, so bisection finds s; sixty halvings narrow the interval to under 1e-18.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (x(mid) < t ? lo : hi) = mid;
    }
    const double s = (lo + hi) / 2;
    return 3 * (1 - s) * s * s + s * s * s;
}
