/*
 * Gathers incoming messages per conversation into batches for a Notices object and, with
 * keepRings_ set, also reports calls that ring, stop or go unanswered. After start has connected
 * the engine's signals, onArrival fills pending_ and arms one timer, whose end runs flush; stop
 * runs flush directly. Calls skip the batching: onCall launches ring, missed or stopRinging at
 * once. Coroutines that need the notifier after a wait check a QPointer first, since it may have
 * been deleted meanwhile.
 */
#include "notices/chat_notifier.h"

#include "chat/chat_engine.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>

ChatNotifier::ChatNotifier(ChatEngine* engine, Notices* notices, bool keepRings, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , notices_(notices)
    , keepRings_(keepRings) {}

// The sleeping timer coroutine shares the Armed flag, so it sees the cancellation even after this
// object is gone. Lines still in pending_ are not sent.
ChatNotifier::~ChatNotifier() {
    disarm();
    disconnect(arrivals_);
    disconnect(calls_);
}

void ChatNotifier::start() {
    if (running_ || !engine_)
        return;
    running_ = true;
    arrivals_ = connect(engine_, &ChatEngine::arrivals, this, &ChatNotifier::onArrival);
    if (keepRings_)
        calls_ = connect(engine_, &ChatEngine::calls, this, &ChatNotifier::onCall);
}

QCoro::Task<void> ChatNotifier::stop() {
    if (running_) {
        running_ = false;
        disconnect(arrivals_);
        disconnect(calls_);
    }
    // Runs even if the notifier was already stopped. The connections are cut first, so no new
    // arrival gets in behind the flush.
    auto flushing = flush();
    co_await std::move(flushing);
}

void ChatNotifier::disarm() {
    if (timer_)
        timer_->cancelled = true;
    timer_.reset();
}

void ChatNotifier::onArrival(const ChatMessage& m) {
    if (!showing || !engine_ || !notices_)
        return;
    if (m.out || m.system || m.sender == engine_->accountId())
        return;
    if (engine_->isMuted(m.conversationId) || engine_->isBlocked(m.sender))
        return;
    const NoticeLine line{engine_->displayNameOf(m.sender), m.text, m.sentAt};
    auto batch = std::find_if(pending_.begin(), pending_.end(), [&m](const Batch& b) {
        return b.conversationId == m.conversationId;
    });
    if (batch == pending_.end())
        pending_.append({m.conversationId, {line}});
    else
        batch->lines.append(line);
    if (timer_)
        return;
    // One timer per batch: later arrivals join it and do not push it back.
    timer_ = std::make_shared<Armed>();
    // The lambda captures nothing and takes its state as parameters, because those live in the
    // coroutine frame while the lambda object dies with this statement.
    detach(
        this,
        [](QPointer<ChatNotifier> self, std::shared_ptr<Armed> armed,
           Timers& timers) -> QCoro::Task<void> {
            auto waiting = timers.sleep(kBatch);
            co_await std::move(waiting);
            // Keeps an old timer from cutting the next batch short: after a flush at 100 ms and a
            // new line at 200 ms, the old timer wakes at 300 ms and ends here, and the new one
            // fires at 500 ms.
            if (!self || armed->cancelled)
                co_return;
            auto flushing = self->flush();
            co_await std::move(flushing);
        }(this, timer_, engine_->timers()),
        QStringLiteral("message notices"));
}

QString ChatNotifier::titleOf(const ChatThread& thread) const {
    if (thread.isGroup()) {
        const QString title = thread.title.value_or(QString()).trimmed();
        return title.isEmpty() ? QStringLiteral("Varnok") : title;
    }
    return engine_->displayNameOf(engine_->peerOf(thread));
}

QCoro::Task<void> ChatNotifier::flush() {
    disarm();
    // Emptied before the first wait: a message that arrives during sending starts a new batch with
    // its own timer, since disarm has reset timer_.
    const QList<Batch> batches = std::exchange(pending_, {});
    QPointer<ChatNotifier> self(this);
    for (const Batch& b : batches) {
        if (!self || !engine_ || !notices_)
            co_return;
        const std::optional<ChatThread> thread = engine_->thread(b.conversationId);
        // A batch is created with its first line, so last is valid here.
        const QString title = thread ? titleOf(*thread) : b.lines.last().sender;
        const bool group = thread && thread->isGroup();
        const bool request = thread && !group && thread->conversation.requestTo &&
                             *thread->conversation.requestTo == engine_->accountId();
        const bool preview = engine_->notificationPreview;
        try {
            auto showing =
                notices_->message(b.conversationId, title, group, b.lines, preview, request);
            co_await std::move(showing);
            if (self)
                ++shown_;
        } catch (...) {
            // One notice the service refused does not hold back the others.
        }
    }
}

// A group call reads like "Team · Ann", the group first. Without a known thread only the caller's
// name is left.
QString ChatNotifier::callerOf(const CallSignal& signal) const {
    const std::optional<ChatThread> thread = engine_->thread(signal.conversationId);
    if (!signal.group || !thread)
        return engine_->displayNameOf(signal.from);
    return titleOf(*thread) + QStringLiteral(" \u00B7 ") +
           engine_->nameIn(signal.conversationId, signal.from);
}

void ChatNotifier::onCall(const CallSignal& signal) {
    if (!engine_ || !notices_)
        return;
    const QString& kind = signal.kind;
    if (signal.from == engine_->accountId()) {
        // Another of my devices took or refused the ring.
        if (ringingCallId_ == signal.callId &&
            (kind == u"accept" || kind == u"join" || kind == u"decline"))
            detach(this, stopRinging(), QStringLiteral("ring notice"));
        return;
    }
    if (kind == u"ring") {
        if (!engine_->acceptsCallFrom(signal.from))
            return;
        if (signal.group &&
            (engine_->isBlocked(signal.from) || !engine_->canJoinGroupCall(signal.conversationId)))
            return;
        // Set before the first wait, so an end that comes while the notice is raised matches.
        ringingCallId_ = signal.callId;
        ringingConversation_ = signal.conversationId;
        detach(this, ring(signal), QStringLiteral("ring notice"));
    } else if (kind == u"end" && ringingCallId_ == signal.callId) {
        // Copied out first, because missed begins with stopRinging, which clears
        // ringingConversation_.
        const QString conversation = ringingConversation_.value_or(signal.conversationId);
        detach(this, missed(conversation, callerOf(signal)), QStringLiteral("missed call notice"));
    }
}

// Takes the signal by value because the coroutine can outlive the emitter's reference. The
// caller's name is read before the wait, while the engine is known to exist, and the ring is kept
// before its notice goes up.
QCoro::Task<void> ChatNotifier::ring(CallSignal signal) {
    QPointer<ChatNotifier> self(this);
    const QString caller = callerOf(signal);
    Notices* notices = notices_;
    auto keeping = engine_->keepPendingRing(signal);
    co_await std::move(keeping);
    if (!self)
        co_return;
    auto showing =
        notices->incomingCall(signal.callId, signal.conversationId, caller, signal.video);
    co_await std::move(showing);
}

QCoro::Task<void> ChatNotifier::missed(QString conversationId, QString caller) {
    QPointer<ChatNotifier> self(this);
    Notices* notices = notices_;
    auto stopping = stopRinging();
    co_await std::move(stopping);
    if (!self)
        co_return;
    auto showing = notices->missedCall(conversationId, caller);
    co_await std::move(showing);
}

QCoro::Task<void> ChatNotifier::stopRinging() {
    // Cleared before the first wait, so a repeated end for the same call no longer matches in
    // onCall.
    ringingCallId_.reset();
    ringingConversation_.reset();
    Notices* notices = notices_;
    QPointer<ChatNotifier> self(this);
    auto forgetting = engine_->forgetPendingRing();
    co_await std::move(forgetting);
    if (!self)
        co_return;
    auto ending = notices->endCall();
    co_await std::move(ending);
}
