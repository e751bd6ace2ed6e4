#pragma once

#include "notices/local_notices.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

class ChatEngine;
struct CallSignal;
struct ChatMessage;
struct ChatThread;

// Turns one engine's arrivals into message notices, batched for 300 ms per conversation. With
// keepRings (no call manager runs for the engine) it also announces rings, keeps them for a
// later answer and turns an unanswered one into a missed call.
class ChatNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBatch{300};

    ChatNotifier(ChatEngine* engine, Notices* notices, bool keepRings = false,
                 QObject* parent = nullptr);
    ~ChatNotifier() override;

    void start();
    // Cancels the subscriptions, then sends what is pending.
    QCoro::Task<void> stop();
    // Sends the pending lines at once.
    QCoro::Task<void> flush();
    bool running() const { return running_; }

    QString titleOf(const ChatThread& thread) const;

    // While false, arrivals are dropped (the app is in front).
    bool showing = true;
    // Message notices raised since construction.
    int shown() const { return shown_; }
    // The kept ring's call, while it rings.
    const std::optional<QString>& ringingCallId() const { return ringingCallId_; }

private:
    struct Batch {
        QString conversationId;
        QList<NoticeLine> lines;
    };
    struct Armed {
        bool cancelled = false;
    };
    void onArrival(const ChatMessage& message);
    void onCall(const CallSignal& signal);
    QCoro::Task<void> ring(CallSignal signal);
    QCoro::Task<void> missed(QString conversationId, QString caller);
    QCoro::Task<void> stopRinging();
    QString callerOf(const CallSignal& signal) const;
    void disarm();

    QPointer<ChatEngine> engine_;
    Notices* notices_;
    bool keepRings_;
    bool running_ = false;
    int shown_ = 0;
    QList<Batch> pending_;
    std::shared_ptr<Armed> timer_;
    std::optional<QString> ringingCallId_;
    std::optional<QString> ringingConversation_;
    QMetaObject::Connection arrivals_;
    QMetaObject::Connection calls_;
};
