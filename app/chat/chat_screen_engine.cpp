#include "chat/chat_screen_engine.h"

#include "chat/chat_engine.h"
#include "chat/chat_errors.h"

ChatScreenEngine::~ChatScreenEngine() = default;
SafetySource::~SafetySource() = default;

QList<ChatMessage> ChatScreenEngine::topicMessages(const QString& conversationId,
                                                   const QString& topicId) const {
    const auto t = thread(conversationId);
    const QList<GroupTopic> topics = t ? t->topics : QList<GroupTopic>{};
    const bool first = topics.isEmpty() || topics.first().id == topicId;
    const auto listed = [&topics](const QString& id) {
        for (const GroupTopic& g : topics) {
            if (g.id == id)
                return true;
        }
        return false;
    };
    QList<ChatMessage> out;
    for (const ChatMessage& m : messages(conversationId)) {
        if (m.topic == topicId || (first && (!m.topic || !listed(*m.topic))))
            out.append(m);
    }
    return out;
}

bool ChatScreenEngine::requestUsed(const QString& conversationId) const {
    if (!isOutgoingRequest(conversationId))
        return false;
    for (const ChatMessage& m : messages(conversationId)) {
        if (m.out && !m.system && m.status != MessageStatus::failed)
            return true;
    }
    return false;
}

std::optional<ChatFolderView> ChatScreenEngine::folder(const QString& id) const {
    for (const ChatFolderView& f : folders()) {
        if (f.id == id)
            return f;
    }
    return std::nullopt;
}

// --- the running engine ---------------------------------------------------------------------

namespace {
[[noreturn]] void notYet() {
    throw StateError(QStringLiteral("not available in this build"));
}
} // namespace

LiveChatScreenEngine::LiveChatScreenEngine(ChatEngine& engine, QObject* parent)
    : ChatScreenEngine(parent)
    , e_(engine) {
    connect(&e_, &ChatEngine::changed, this, &ChatScreenEngine::changed);
}

LiveChatScreenEngine::~LiveChatScreenEngine() = default;

QString LiveChatScreenEngine::accountId() const {
    return e_.accountId();
}
std::optional<ChatThread> LiveChatScreenEngine::thread(const QString& id) const {
    return e_.thread(id);
}
QList<ChatThread> LiveChatScreenEngine::threads() const {
    return e_.threads();
}
QList<ChatThread> LiveChatScreenEngine::requests() const {
    // The engine lists incoming requests once its request work lands; until then none show.
    return {};
}
std::optional<ChatMessage> LiveChatScreenEngine::lastMessage(const QString& id) const {
    return e_.lastMessage(id);
}
int LiveChatScreenEngine::unreadCount(const QString& id) const {
    return e_.unreadCount(id);
}
QList<ChatMessage> LiveChatScreenEngine::messages(const QString& id) const {
    return e_.messages(id);
}
QStringList LiveChatScreenEngine::typingIn(const QString& id) const {
    return e_.typingIn(id);
}
std::optional<ChatMessage> LiveChatScreenEngine::findMessage(const QString& id,
                                                             const MessageRef& ref) const {
    return e_.findMessage(id, ref);
}
bool LiveChatScreenEngine::isIncomingRequest(const QString& id) const {
    return e_.isIncomingRequest(id);
}
bool LiveChatScreenEngine::isOutgoingRequest(const QString& id) const {
    return e_.isOutgoingRequest(id);
}
bool LiveChatScreenEngine::isBlocked(const QString& a) const {
    return e_.isBlocked(a);
}
QString LiveChatScreenEngine::displayNameOf(const QString& a) const {
    return e_.displayNameOf(a);
}
QString LiveChatScreenEngine::nameIn(const QString& id, const QString& a) const {
    return e_.nameIn(id, a);
}
QString LiveChatScreenEngine::handleOf(const QString& a) const {
    return e_.handleOf(a);
}
QString LiveChatScreenEngine::peerOf(const ChatThread& t) const {
    return e_.peerOf(t);
}
std::optional<Profile> LiveChatScreenEngine::profileOf(const QString& a) const {
    return e_.profileOf(a);
}
std::optional<QString> LiveChatScreenEngine::usernameOf(const QString& a) const {
    return e_.usernameOf(a);
}
bool LiveChatScreenEngine::canPost(const QString& id) const {
    return e_.canPost(id);
}
bool LiveChatScreenEngine::canReact(const QString& id) const {
    return e_.canReact(id);
}
bool LiveChatScreenEngine::mayReact(const QString& id, const QString& a) const {
    return e_.mayReact(id, a);
}
bool LiveChatScreenEngine::isProtected(const QString& id) const {
    return e_.isProtected(id);
}

// The list marks, people and their verbs come with the engine's preference and contact work.
bool LiveChatScreenEngine::isFavorite(const QString&) const {
    return false;
}
QStringList LiveChatScreenEngine::pinnedChats() const {
    return {};
}
bool LiveChatScreenEngine::isMuted(const QString&) const {
    return false;
}
QList<ChatFolderView> LiveChatScreenEngine::folders() const {
    return {};
}
QStringList LiveChatScreenEngine::phoneContacts() const {
    return {};
}
bool LiveChatScreenEngine::inPhoneContacts(const QString&) const {
    return false;
}
std::optional<QString> LiveChatScreenEngine::phoneOf(const QString&) const {
    return std::nullopt;
}
QStringList LiveChatScreenEngine::visibleMembers(const QString& id) const {
    QStringList out;
    if (const auto t = e_.thread(id)) {
        for (const Member& m : t->conversation.members)
            out.append(m.accountId);
    }
    return out;
}
bool LiveChatScreenEngine::hasUsernameLookup() const {
    return false;
}
QCoro::Task<std::optional<QString>> LiveChatScreenEngine::lookupUsername(QString) {
    notYet();
    co_return std::nullopt;
}

std::optional<QString> LiveChatScreenEngine::lastError() const {
    return e_.lastError;
}
std::optional<QString> LiveChatScreenEngine::viewing() const {
    return e_.viewing;
}
void LiveChatScreenEngine::setViewing(std::optional<QString> id) {
    e_.viewing = std::move(id);
}
void LiveChatScreenEngine::openTopic(const QString& id, std::optional<QString> topicId) {
    e_.openTopic(id, topicId);
}

QCoro::Task<ChatMessage> LiveChatScreenEngine::sendText(QString id, QString text,
                                                        std::optional<MessageRef> replyTo) {
    return e_.sendText(std::move(id), std::move(text), false, false, std::move(replyTo));
}
QCoro::Task<ChatMessage>
LiveChatScreenEngine::sendAttachment(QString, Bytes, std::optional<AttachmentKind>, QString,
                                     QString, std::optional<std::chrono::milliseconds>,
                                     std::optional<Bytes>) {
    notYet();
    co_return ChatMessage{};
}
QCoro::Task<void> LiveChatScreenEngine::retry(ChatMessage m) {
    return e_.retry(std::move(m));
}
QCoro::Task<void> LiveChatScreenEngine::react(ChatMessage m, std::optional<QString> emoji) {
    return e_.react(std::move(m), std::move(emoji));
}
QCoro::Task<void> LiveChatScreenEngine::editMessage(ChatMessage m, QString text) {
    return e_.editMessage(std::move(m), std::move(text));
}
QCoro::Task<void> LiveChatScreenEngine::markRead(QString id) {
    return e_.markRead(std::move(id));
}
QCoro::Task<void> LiveChatScreenEngine::notifyTyping(QString id) {
    return e_.notifyTyping(std::move(id));
}
QCoro::Task<ChatThread> LiveChatScreenEngine::openDirect(QString) {
    notYet();
    co_return ChatThread{};
}
void LiveChatScreenEngine::rememberName(const QString&, const QString&) {}
QCoro::Task<void> LiveChatScreenEngine::unblock(QString) {
    notYet();
    co_return;
}
QCoro::Task<void> LiveChatScreenEngine::setFavorite(QString, bool) {
    notYet();
    co_return;
}
QCoro::Task<void> LiveChatScreenEngine::setArchived(QString, bool) {
    notYet();
    co_return;
}
QCoro::Task<void> LiveChatScreenEngine::togglePinChat(QString) {
    notYet();
    co_return;
}
QCoro::Task<QStringList> LiveChatScreenEngine::keyMismatches(QString) {
    // No mismatch reported until the engine compares keys with the server.
    co_return QStringList{};
}

// --- the verifier ---------------------------------------------------------------------------

VerifierSafetySource::VerifierSafetySource(Verifier& verifier, QObject* parent)
    : SafetySource(parent)
    , verifier_(&verifier) {
    connect(&verifier, &Verifier::changed, this, &SafetySource::changed);
}

QCoro::Task<SafetyState> VerifierSafetySource::state(QString id) {
    if (!verifier_)
        throw StateError(QStringLiteral("verifier gone"));
    auto reading = verifier_->state(std::move(id));
    const SafetyState s = co_await std::move(reading);
    co_return s;
}
