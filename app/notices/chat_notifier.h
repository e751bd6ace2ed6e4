#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class ChatEngine;
class LocalNotices;
struct CallSignal;
struct ChatMessage;

// Turns the engine's arrivals (and, with keepRings, its call signals) into notices. Until the
// notification work lands it shows nothing; with keepRings it keeps a ring for a notice action
// that comes later and forgets it when the ring stops.
class ChatNotifier : public QObject {
    Q_OBJECT
public:
    ChatNotifier(ChatEngine* engine, LocalNotices* notices, bool keepRings = false,
                 QObject* parent = nullptr);
    ~ChatNotifier() override;

    void start();
    // Cancels the subscriptions and flushes pending lines.
    void stop();
    bool running() const { return running_; }

    bool inBackground = true;

private:
    void onArrival(const ChatMessage& message);
    void onCall(const CallSignal& signal);

    QPointer<ChatEngine> engine_;
    LocalNotices* notices_;
    bool keepRings_;
    bool running_ = false;
    QMetaObject::Connection arrivals_;
    QMetaObject::Connection calls_;
};
