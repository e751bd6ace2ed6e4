#include "notices/chat_notifier.h"

#include "chat/chat_engine.h"
#include "platform/detach.h"

ChatNotifier::ChatNotifier(ChatEngine* engine, LocalNotices* notices, bool keepRings,
                           QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , notices_(notices)
    , keepRings_(keepRings) {}

ChatNotifier::~ChatNotifier() {
    stop();
}

void ChatNotifier::start() {
    if (running_ || !engine_)
        return;
    running_ = true;
    arrivals_ = connect(engine_, &ChatEngine::arrivals, this, &ChatNotifier::onArrival);
    if (keepRings_)
        calls_ = connect(engine_, &ChatEngine::calls, this, &ChatNotifier::onCall);
}

void ChatNotifier::stop() {
    if (!running_)
        return;
    running_ = false;
    disconnect(arrivals_);
    disconnect(calls_);
}

void ChatNotifier::onArrival(const ChatMessage&) {}

void ChatNotifier::onCall(const CallSignal& signal) {
    if (!engine_)
        return;
    if (signal.kind == QLatin1String("ring")) {
        detach(this, engine_->keepPendingRing(signal), QStringLiteral("keeping a ring"));
    } else if (signal.kind == QLatin1String("end") || signal.kind == QLatin1String("decline") ||
               signal.kind == QLatin1String("accept") || signal.kind == QLatin1String("busy")) {
        detach(this, engine_->forgetPendingRing(), QStringLiteral("forgetting a ring"));
    }
}
