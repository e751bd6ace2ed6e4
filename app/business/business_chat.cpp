/*
 * Adapts the chat engine to the interface the business code uses. Queries build fresh
 * BusinessThread values or pass the engine's messages on, so the adapter keeps no chat state of
 * its own. Sending, group creation and device reconciliation each await one engine task and return
 * at most an id or a count. The engine's signals are forwarded unchanged, and payloads travel the
 * other way through one hook slot on the engine.
 */
#include "business/business_chat.h"

#include "chat/chat_engine.h"
#include "crypto/verifier.h"

namespace {

BusinessThread describe(const ChatThread& t) {
    BusinessThread d;
    d.group = t.isGroup();
    d.id = t.conversation.id;
    // The conversation may list an account more than once. The first occurrence wins, so members
    // A, B, A become A, B.
    for (const auto& m : t.conversation.members) {
        if (!d.members.contains(m.accountId))
            d.members << m.accountId;
    }
    d.ready = t.state == ThreadState::ready;
    return d;
}

} // namespace

BusinessChat::~BusinessChat() = default;

EngineBusinessChat::EngineBusinessChat(ChatEngine& engine, QObject* parent)
    : BusinessChat(parent)
    , engine_(engine) {
    connect(&engine_, &ChatEngine::changed, this, &BusinessChat::changed);
    connect(&engine_, &ChatEngine::arrivals, this, &BusinessChat::arrived);
}

QString EngineBusinessChat::accountId() const {
    return engine_.accountId();
}

QString EngineBusinessChat::deviceId() const {
    return engine_.deviceId();
}

std::optional<BusinessThread> EngineBusinessChat::thread(const QString& conversationId) const {
    const auto t = engine_.thread(conversationId);
    if (!t)
        return std::nullopt;
    return describe(*t);
}

QList<BusinessThread> EngineBusinessChat::threads() const {
    QList<BusinessThread> out;
    for (const auto& t : engine_.threads())
        out << describe(t);
    return out;
}

QList<ChatMessage> EngineBusinessChat::messages(const QString& conversationId) const {
    return engine_.messages(conversationId);
}

QCoro::Task<int> EngineBusinessChat::devicesIn(QString conversationId, QString accountId) {
    auto keys = engine_.memberKeys(std::move(conversationId), std::move(accountId));
    const MemberKeys k = co_await keys;
    co_return int(k.theirs.size());
}

QCoro::Task<void> EngineBusinessChat::sendControl(QString conversationId, Bytes payload) {
    auto sent = engine_.sendControl(std::move(conversationId), std::move(payload));
    co_await sent;
}

QCoro::Task<QString> EngineBusinessChat::sendAutomatic(QString conversationId, QString text) {
    auto sent = engine_.sendText(std::move(conversationId), std::move(text), true);
    const ChatMessage m = co_await sent;
    co_return m.id;
}

void EngineBusinessChat::hide(const QString& conversationId) {
    // Hiding twice must stay silent: a listener of the change signal may call hide again for the
    // same thread, and without this return the two would trigger each other endlessly.
    if (engine_.hidden.contains(conversationId))
        return;
    engine_.hidden.insert(conversationId);
    // The engine's own change signal: the chat list and every other listener drop the thread.
    emit engine_.changed();
}

QCoro::Task<QString> EngineBusinessChat::createTeamGroup() {
    // The empty member list invites no other account.
    auto created = engine_.createGroupChat({}, kTeamGroupTitle);
    const ChatThread t = co_await created;
    co_return t.conversation.id;
}

QCoro::Task<void> EngineBusinessChat::reconcileDevices() {
    auto done = engine_.reconcileDevices();
    co_await done;
}

// The engine has one slot, so a new hook replaces the previous one.
void EngineBusinessChat::setPayloadHook(std::optional<PayloadHook> hook) {
    if (hook)
        engine_.onPayload = std::move(*hook);
    else
        engine_.onPayload = nullptr;
}
