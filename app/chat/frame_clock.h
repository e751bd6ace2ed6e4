#pragma once

#include <QObject>
#include <QPointer>

class QQuickWindow;

// Tells a screen that the frame it asked for has been drawn. The app drives it from the
// window's swapped frames; tests fire it by hand.
class FrameClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FrameClock() override;
    // Asks for a frame to be drawn soon; frameDrawn() follows it.
    virtual void requestFrame() = 0;

signals:
    void frameDrawn();
};

class WindowFrameClock final : public FrameClock {
    Q_OBJECT
public:
    explicit WindowFrameClock(QQuickWindow* window, QObject* parent = nullptr);
    void requestFrame() override;

private:
    QPointer<QQuickWindow> window_;
};

// Frames only when the test says so.
class ManualFrameClock final : public FrameClock {
    Q_OBJECT
public:
    using FrameClock::FrameClock;
    void requestFrame() override { ++requests; }
    void fire() { emit frameDrawn(); }
    int requests = 0;
};
