#pragma once

#include <QObject>
#include <QString>

// The gestures of one message item: a horizontal swipe towards the end side replies, towards
// the start side forwards; a double tap likes and a long press opens the actions. The item
// reports its drag deltas here and draws what this decides.
class SwipeActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasReply READ hasReply WRITE setHasReply NOTIFY changed)
    Q_PROPERTY(bool hasForward READ hasForward WRITE setHasForward NOTIFY changed)
    Q_PROPERTY(bool hasLike READ hasLike WRITE setHasLike NOTIFY changed)
    Q_PROPERTY(bool hasLongPress READ hasLongPress WRITE setHasLongPress NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY changed)
    Q_PROPERTY(bool dragEnabled READ dragEnabled NOTIFY changed)
    Q_PROPERTY(double offset READ offset NOTIFY changed)
    Q_PROPERTY(double releaseOffset READ releaseOffset NOTIFY changed)
    Q_PROPERTY(bool armed READ armed NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool indicatorVisible READ indicatorVisible NOTIFY changed)
    // The indicator sits on the start side for a reply and on the end side for a forward.
    Q_PROPERTY(bool indicatorAtStart READ indicatorAtStart NOTIFY changed)
    // The same side on screen: left in left-to-right layouts for a reply.
    Q_PROPERTY(bool indicatorOnLeft READ indicatorOnLeft NOTIFY changed)
    Q_PROPERTY(QString indicatorIcon READ indicatorIcon NOTIFY changed)
    // The spring back's time, 0 to 1, driven linearly over springMs by the item.
    Q_PROPERTY(double springT READ springT WRITE setSpringT NOTIFY changed)
    Q_PROPERTY(int springMs READ springMs CONSTANT)

public:
    static constexpr double kThreshold = 64.0;
    static constexpr double kMost = 89.6;
    static constexpr int kSpringMs = 180;

    explicit SwipeActions(QObject* parent = nullptr);

    bool hasReply() const { return reply_; }
    void setHasReply(bool on);
    bool hasForward() const { return forward_; }
    void setHasForward(bool on);
    bool hasLike() const { return like_; }
    void setHasLike(bool on);
    bool hasLongPress() const { return longPress_; }
    void setHasLongPress(bool on);
    bool rightToLeft() const { return rtl_; }
    void setRightToLeft(bool on);

    bool dragEnabled() const { return reply_ || forward_; }
    double offset() const { return offset_; }
    double releaseOffset() const { return release_; }
    bool armed() const { return armed_; }
    double progress() const;
    bool indicatorVisible() const { return offset_ != 0.0; }
    bool indicatorAtStart() const { return towardsEnd(offset_) > 0; }
    bool indicatorOnLeft() const { return indicatorAtStart() != rtl_; }
    QString indicatorIcon() const;
    double springT() const { return springT_; }
    void setSpringT(double t);
    int springMs() const { return kSpringMs; }

    // x as seen from the layout: positive towards the end side.
    double towardsEnd(double x) const { return rtl_ ? -x : x; }

    // One horizontal drag step of dx screen units.
    Q_INVOKABLE void update(double dx);
    // The finger lifted: acts when armed, then springs back.
    Q_INVOKABLE void end();
    Q_INVOKABLE void doubleTap();
    Q_INVOKABLE void longPress();

    // The standard ease-out curve, cubic Bézier (0, 0, 0.58, 1), at t in 0..1.
    static double easeOut(double t);

signals:
    void changed();
    void replyRequested();
    void forwardRequested();
    void likeRequested();
    void longPressed();
    // The item starts its spring-back animation from 0.
    void springRequested();

private:
    bool reply_ = false, forward_ = false, like_ = false, longPress_ = false, rtl_ = false;
    double offset_ = 0, release_ = 0, springT_ = 1;
    bool armed_ = false;
};
