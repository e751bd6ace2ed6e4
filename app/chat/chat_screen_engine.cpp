/*
 * Connects the chat screens to the running chat engine and to the safety verifier. The base
 * ChatScreenEngine derives search, shared media, topic lists, request use and folder lookup from
 * its own basic queries. LiveChatScreenEngine answers those queries by forwarding to ChatEngine,
 * converting a few types and errors into the screens' own and relaying change signals.
 * VerifierSafetySource does the same for Verifier. Neither adapter keeps chat data of its own, so
 * a read reflects the engine's state at that moment.
 */
#include "chat/chat_screen_engine.h"

#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "chat/save_attachment.h"

#include <algorithm>

ChatScreenEngine::~ChatScreenEngine() = default;
SafetySource::~SafetySource() = default;

// Shorthand for asking without naming an account. It hands back the other overload's task
// directly, so no extra coroutine frame is created.
QCoro::Task<SafetyState> SafetySource::state(QString conversationId) {
    return state(std::move(conversationId), std::nullopt);
}

// The two callbacks let searchChats ask for names and messages as it needs them, without knowing
// this class. Candidates come from threads() only, so chats listed solely under requests() are not
// passed in.
QList<SearchHit> ChatScreenEngine::search(const QString& query) const {
    return searchChats(
        query, threads(),
        [this](const ChatThread& t) { return searchName(t, displayNameOf(peerOf(t))); },
        [this](const QString& id) { return messages(id); });
}

SharedInChat ChatScreenEngine::sharedIn(const QString& conversationId) const {
    return collectShared(messages(conversationId));
}

// Each message belongs to the topic it names, and the first topic also collects the strays:
// messages with no topic, or with one the group does not list. With topics A and B, a message
// tagged C and an untagged one both appear under A, and neither under B.
QList<ChatMessage> ChatScreenEngine::topicMessages(const QString& conversationId,
                                                   const QString& topicId) const {
    const auto t = thread(conversationId);
    const QList<GroupTopic> topics = t ? t->topics : QList<GroupTopic>{};
    // With no topics, or for an unknown conversation, whatever id is asked for counts as first, so
    // all messages are returned.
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

// Tells whether an outgoing request already carries a message from this account. Conversations
// that are not outgoing requests answer false, whatever they contain.
bool ChatScreenEngine::requestUsed(const QString& conversationId) const {
    if (!isOutgoingRequest(conversationId))
        return false;
    for (const ChatMessage& m : messages(conversationId)) {
        // System lines and failed sends do not count, so after a failed first message the request
        // is still unused.
        if (m.out && !m.system && m.status != MessageStatus::failed)
            return true;
    }
    return false;
}

// Returns a copy of the first folder with this id, or nothing if there is none. Changing the copy
// does not alter the stored folder.
std::optional<ChatFolderView> ChatScreenEngine::folder(const QString& id) const {
    for (const ChatFolderView& f : folders()) {
        if (f.id == id)
            return f;
    }
    return std::nullopt;
}

// --- the running engine ---------------------------------------------------------------------

namespace {
// How many chats the list keeps pinned at most.
constexpr int kPinnedChatLimit = 10;
} // namespace

// Keeps a reference to the engine, not ownership, so the engine must outlive the calls made
// through this object.
LiveChatScreenEngine::LiveChatScreenEngine(ChatEngine& engine, QObject* parent)
    : ChatScreenEngine(parent)
    , e_(engine) {
    // Signal to signal: listeners connect to the base class and need not know ChatEngine.
    connect(&e_, &ChatEngine::changed, this, &ChatScreenEngine::changed);
    connect(&e_, &ChatEngine::mutedChanged, this, &ChatScreenEngine::mutedChanged);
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
    // The list shows requests in the threads' order: newest last message first.
    QList<ChatThread> out = e_.requests();
    // A request without messages gets time 0 and so sorts after those with messages. Times 0, 300,
    // 500 come out as 500, 300, 0. The stable sort keeps the engine's order between equal times.
    const auto at = [this](const ChatThread& t) {
        const auto last = e_.lastMessage(t.conversation.id);
        return last ? last->sentAt.micros : int64_t(0);
    };
    std::stable_sort(out.begin(), out.end(),
                     [&at](const ChatThread& a, const ChatThread& b) { return at(a) > at(b); });
    return out;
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

bool LiveChatScreenEngine::isFavorite(const QString& id) const {
    return e_.isFavorite(id);
}
QStringList LiveChatScreenEngine::pinnedChats() const {
    return e_.pinnedChats();
}
bool LiveChatScreenEngine::isMuted(const QString& id) const {
    return e_.isMuted(id);
}
// Builds new view objects on each call, in the engine's folder order. The screens get a snapshot
// and change folders through the methods further down.
QList<ChatFolderView> LiveChatScreenEngine::folders() const {
    QList<ChatFolderView> out;
    for (const ChatFolder& f : e_.folders())
        out.append(ChatFolderView{f.id, f.name, f.chats});
    return out;
}
QStringList LiveChatScreenEngine::phoneContacts() const {
    return e_.phoneContacts();
}
bool LiveChatScreenEngine::inPhoneContacts(const QString& a) const {
    return e_.inPhoneContacts(a);
}
std::optional<QString> LiveChatScreenEngine::phoneOf(const QString& a) const {
    return e_.phoneOf(a);
}
// Reduces the engine's member records to account ids, keeping their order.
QStringList LiveChatScreenEngine::visibleMembers(const QString& id) const {
    QStringList out;
    for (const Member& m : e_.visibleMembers(id))
        out.append(m.accountId);
    return out;
}
// The lookup is an optional callable, and this tests whether one is set. Screens can ask here
// before calling lookupUsername, which throws when it is missing.
bool LiveChatScreenEngine::hasUsernameLookup() const {
    return bool(e_.usernameLookup());
}
// Since this is a coroutine, the StateError reaches the caller through the returned task. An empty
// result is a normal answer and differs from having no lookup at all.
QCoro::Task<std::optional<QString>> LiveChatScreenEngine::lookupUsername(QString username) {
    // The local copy sits in the coroutine frame, so the callable stays alive across the await
    // even if the engine's own is replaced.
    const UsernameLookup lookup = e_.usernameLookup();
    if (!lookup)
        throw StateError(QStringLiteral("no username lookup"));
    auto asking = lookup(std::move(username));
    const std::optional<QString> found = co_await std::move(asking);
    co_return found;
}

std::optional<QString> LiveChatScreenEngine::lastError() const {
    return e_.lastError;
}
std::optional<QString> LiveChatScreenEngine::viewing() const {
    return e_.viewing;
}
// Writes the engine's field directly and emits no signal itself. An empty value means that no
// conversation is being viewed.
void LiveChatScreenEngine::setViewing(std::optional<QString> id) {
    e_.viewing = std::move(id);
}
void LiveChatScreenEngine::openTopic(const QString& id, std::optional<QString> topicId) {
    e_.openTopic(id, topicId);
}

// Like most of the forwarding methods, this is not a coroutine: it moves its arguments into the
// engine's call and returns that task. Failures therefore reach the caller unchanged. The two
// flags before the reply are fixed to false, so screens cannot set them here.
QCoro::Task<ChatMessage> LiveChatScreenEngine::sendText(QString id, QString text,
                                                        std::optional<MessageRef> replyTo) {
    return e_.sendText(std::move(id), std::move(text), false, false, std::move(replyTo));
}
// Takes the content as bytes in memory; sendAttachmentFile below takes a path and a progress
// callback instead. The flag between duration and waveform is fixed to false.
QCoro::Task<ChatMessage> LiveChatScreenEngine::sendAttachment(
    QString id, Bytes bytes, std::optional<AttachmentKind> kind, QString mime, QString name,
    std::optional<std::chrono::milliseconds> duration, std::optional<Bytes> waveform) {
    return e_.sendAttachment(std::move(id), std::move(bytes), kind, std::move(mime),
                             std::move(name), duration, false, std::move(waveform));
}
QCoro::Task<Bytes> LiveChatScreenEngine::openAttachment(Attachment a) {
    return e_.openAttachment(std::move(a));
}
QCoro::Task<QString> LiveChatScreenEngine::openAttachmentFile(Attachment a) {
    return e_.openAttachmentFile(std::move(a));
}
QCoro::Task<bool> LiveChatScreenEngine::saveAttachment(Attachment a) {
    // The leading :: is needed. Without it, name lookup would stop at this member function of the
    // same name and never reach the free function.
    return ::saveAttachment(e_, std::move(a));
}
QCoro::Task<ChatMessage>
LiveChatScreenEngine::sendAttachmentFile(QString id, QString path, QString mime, QString name,
                                         std::function<void(int64_t, int64_t)> progress) {
    return e_.sendAttachmentFile(std::move(id), std::move(path), std::move(mime), std::move(name),
                                 std::move(progress));
}
std::optional<QString> LiveChatScreenEngine::ageBand() const {
    return e_.ageBand;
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
// Translates one failure: PeerUnavailable from the engine becomes PeerUnreachable for the screens.
// Other exceptions pass through as they are.
QCoro::Task<ChatThread> LiveChatScreenEngine::openDirect(QString accountId) {
    bool unreachable = false;
    ChatThread opened;
    try {
        auto opening = e_.openDirect(std::move(accountId));
        opened = co_await std::move(opening);
    } catch (const PeerUnavailable&) {
        // Only noted here; the new exception is thrown once the handler has been left.
        unreachable = true;
    }
    // The screens know the engine's failure by their own name for it.
    if (unreachable)
        throw PeerUnreachable();
    co_return opened;
}
void LiveChatScreenEngine::rememberName(const QString& accountId, const QString& username) {
    e_.rememberName(accountId, username);
}
QCoro::Task<void> LiveChatScreenEngine::unblock(QString accountId) {
    return e_.unblock(std::move(accountId));
}
QCoro::Task<void> LiveChatScreenEngine::setFavorite(QString id, bool on) {
    return e_.setFavorite(std::move(id), on);
}
QCoro::Task<void> LiveChatScreenEngine::setArchived(QString id, bool on) {
    return e_.setArchived(std::move(id), on);
}
// Looks at the current pin state and does the opposite. The outcome of pinning is not passed on,
// so a caller that needs to know whether it worked uses pinChat, which returns a bool.
QCoro::Task<void> LiveChatScreenEngine::togglePinChat(QString id) {
    if (e_.isPinnedChat(id)) {
        auto unpinning = e_.unpinChat(id);
        co_await std::move(unpinning);
        co_return;
    }
    // Applies the fixed limit of 10, whereas pinChat below takes its limit from the caller.
    auto pinning = e_.pinChat(id, kPinnedChatLimit);
    co_await std::move(pinning);
}
QCoro::Task<QStringList> LiveChatScreenEngine::keyMismatches(QString id) {
    return e_.keyMismatches(std::move(id));
}
QCoro::Task<void> LiveChatScreenEngine::setTopics(QString id, QList<GroupTopic> topics) {
    return e_.setTopics(std::move(id), std::move(topics));
}
QCoro::Task<bool> LiveChatScreenEngine::pinChat(QString id, int limit) {
    return e_.pinChat(std::move(id), limit);
}
QCoro::Task<void> LiveChatScreenEngine::unpinChat(QString id) {
    return e_.unpinChat(std::move(id));
}
// An empty result from the engine means no folder was made and is passed on as such. Otherwise the
// new folder is returned as a view, so the caller has its id without searching folders().
QCoro::Task<std::optional<ChatFolderView>>
LiveChatScreenEngine::createFolder(QString name, QStringList chats, int limit) {
    auto creating = e_.createFolder(std::move(name), std::move(chats), limit);
    const std::optional<ChatFolder> made = co_await std::move(creating);
    if (!made)
        co_return std::nullopt;
    const ChatFolderView view{made->id, made->name, made->chats};
    co_return view;
}
QCoro::Task<void> LiveChatScreenEngine::renameFolder(QString id, QString name) {
    return e_.renameFolder(std::move(id), std::move(name));
}
QCoro::Task<void> LiveChatScreenEngine::deleteFolder(QString id) {
    return e_.deleteFolder(std::move(id));
}
QCoro::Task<void> LiveChatScreenEngine::moveFolder(int from, int to) {
    return e_.moveFolder(from, to);
}
// One method covers both directions: add decides whether the chat is put into the folder or taken
// out.
QCoro::Task<void> LiveChatScreenEngine::setInFolder(QString folderId, QString id, bool add) {
    return e_.setInFolder(std::move(folderId), std::move(id), add);
}

// Concerns messages pinned inside one conversation. Chats pinned in the chat list are a separate
// matter, handled by pinnedChats, pinChat and togglePinChat.
QList<ChatMessage> LiveChatScreenEngine::pinnedMessages(const QString& id) const {
    return e_.pinned(id);
}
bool LiveChatScreenEngine::canPin(const ChatMessage& m) const {
    return e_.canPin(m);
}
QCoro::Task<void> LiveChatScreenEngine::setPinned(ChatMessage m, bool on) {
    return e_.setPinned(std::move(m), on);
}
bool LiveChatScreenEngine::canEdit(const ChatMessage& m) const {
    return e_.canEdit(m);
}
bool LiveChatScreenEngine::canDeleteForEveryone(const ChatMessage& m) const {
    return e_.canDeleteForEveryone(m);
}
QCoro::Task<void> LiveChatScreenEngine::deleteForMe(ChatMessage m) {
    return e_.deleteForMe(std::move(m));
}
QCoro::Task<void> LiveChatScreenEngine::deleteForEveryone(ChatMessage m) {
    return e_.deleteForEveryone(std::move(m));
}
QCoro::Task<ChatMessage> LiveChatScreenEngine::forward(ChatMessage m, QString target) {
    return e_.forward(std::move(m), std::move(target));
}
QCoro::Task<void> LiveChatScreenEngine::acceptRequest(QString id) {
    return e_.acceptRequest(std::move(id));
}
QCoro::Task<void> LiveChatScreenEngine::declineRequest(QString id) {
    return e_.declineRequest(std::move(id));
}
QCoro::Task<void> LiveChatScreenEngine::block(QString accountId) {
    return e_.block(std::move(accountId));
}
QCoro::Task<void> LiveChatScreenEngine::report(QString accountId, bool block,
                                               std::optional<QString> id, int64_t count,
                                               ReportReason reason) {
    return e_.report(std::move(accountId), block, std::move(id), count, reason);
}
bool LiveChatScreenEngine::canSetDisappearing(const QString& id) const {
    return e_.canSetDisappearing(id);
}
QCoro::Task<void> LiveChatScreenEngine::setDisappearing(QString id,
                                                        std::optional<std::chrono::seconds> timer) {
    return e_.setDisappearing(std::move(id), timer);
}
bool LiveChatScreenEngine::callsAllowed(const QString& id) const {
    return e_.callsAllowed(id);
}
std::optional<GroupCallInfo> LiveChatScreenEngine::runningGroupCall(const QString& id) const {
    return e_.runningGroupCall(id);
}
bool LiveChatScreenEngine::canStartGroupCall(const QString& id) const {
    return e_.canStartGroupCall(id);
}
bool LiveChatScreenEngine::canJoinGroupCall(const QString& id) const {
    return e_.canJoinGroupCall(id);
}

QCoro::Task<ChatThread> LiveChatScreenEngine::createGroupChat(QStringList members, QString title) {
    return e_.createGroupChat(std::move(members), std::move(title));
}

std::optional<int64_t> LiveChatScreenEngine::mutedUntil(const QString& id) const {
    return e_.mutedUntil(id);
}
QCoro::Task<void> LiveChatScreenEngine::mute(QString id,
                                             std::optional<std::chrono::seconds> duration) {
    return e_.mute(std::move(id), duration);
}
QCoro::Task<void> LiveChatScreenEngine::unmute(QString id) {
    return e_.unmute(std::move(id));
}
bool LiveChatScreenEngine::canChangeSettings(const QString& id) const {
    return e_.canChangeSettings(id);
}
bool LiveChatScreenEngine::canAllowCalls(const QString& id) const {
    return e_.canAllowCalls(id);
}
QCoro::Task<void> LiveChatScreenEngine::updateChatSettings(QString id, SettingsChange change) {
    return e_.updateChatSettings(std::move(id), change);
}
// Reads the engine's general setting. Whether receipts go out in one particular chat is answered
// by sendsReceiptsIn.
bool LiveChatScreenEngine::sendReadReceipts() const {
    return e_.sendReadReceipts;
}
bool LiveChatScreenEngine::sendsReceiptsIn(const QString& id) const {
    return e_.sendsReceiptsIn(id);
}
QCoro::Task<void> LiveChatScreenEngine::setReceiptsIn(QString id, bool on) {
    return e_.setReceiptsIn(std::move(id), on);
}
QCoro::Task<void> LiveChatScreenEngine::addToGroup(QString id, QStringList accountIds) {
    return e_.addToGroup(std::move(id), std::move(accountIds));
}
QCoro::Task<void> LiveChatScreenEngine::removeFromGroup(QString id, QString accountId) {
    return e_.removeFromGroup(std::move(id), std::move(accountId));
}
QCoro::Task<void> LiveChatScreenEngine::renameGroup(QString id, QString title) {
    return e_.renameGroup(std::move(id), std::move(title));
}
// Uses the engine's own search instead of the base class version built on threads() and
// messages(). A change to the base version therefore does not affect the running app's results;
// sharedIn below works the same way.
QList<SearchHit> LiveChatScreenEngine::search(const QString& query) const {
    return e_.search(query);
}
SharedInChat LiveChatScreenEngine::sharedIn(const QString& id) const {
    return e_.sharedIn(id);
}
QCoro::Task<void> LiveChatScreenEngine::reconcileDevices() {
    return e_.reconcileDevices();
}
QCoro::Task<void> LiveChatScreenEngine::leaveGroup(QString id) {
    return e_.leaveGroup(std::move(id));
}
bool LiveChatScreenEngine::membersHiddenIn(const QString& id) const {
    return e_.membersHiddenIn(id);
}
bool LiveChatScreenEngine::showsHandleIn(const QString& id, const QString& accountId) const {
    return e_.showsHandleIn(id, accountId);
}

// --- the verifier ---------------------------------------------------------------------------

VerifierSafetySource::VerifierSafetySource(Verifier& verifier, QObject* parent)
    : SafetySource(parent)
    , verifier_(&verifier) {
    connect(&verifier, &Verifier::changed, this, &SafetySource::changed);
}

// Tests the verifier before using it and throws StateError if it is null; the two writing methods
// below do likewise. The exception is delivered when the task is awaited, not at the call.
QCoro::Task<SafetyState> VerifierSafetySource::state(QString id, std::optional<QString> account) {
    if (!verifier_)
        throw StateError(QStringLiteral("verifier gone"));
    auto reading = verifier_->state(std::move(id), std::move(account));
    const SafetyState s = co_await std::move(reading);
    co_return s;
}

// Finishes only after the verifier's own task has, so a caller that awaits it can read the state
// afterwards. Failures in the verifier are passed on to that caller.
QCoro::Task<void> VerifierSafetySource::acknowledge(QString id, std::optional<QString> account) {
    if (!verifier_)
        throw StateError(QStringLiteral("verifier gone"));
    auto writing = verifier_->acknowledge(std::move(id), std::move(account));
    co_await std::move(writing);
}

// Kept separate from acknowledge because the verifier treats them as two different operations. The
// optional account is handed on as given, including when it is empty.
QCoro::Task<void> VerifierSafetySource::markVerified(QString id, std::optional<QString> account) {
    if (!verifier_)
        throw StateError(QStringLiteral("verifier gone"));
    auto writing = verifier_->markVerified(std::move(id), std::move(account));
    co_await std::move(writing);
}
