/*
 * Keeps the in-memory tables of threads and messages, answers what screens ask of them, and
 * decides who may post, edit, pin, react or see a username. State enters through upsert, add and
 * addNotice; queries look a conversation up by id and hand back copies, with a fixed answer for an
 * unknown id. Threads and messages sit in separate tables joined by the conversation id, so
 * messages can exist before their thread. Time limits are judged against the injected clock at
 * each call, so an answer can change while the state does not. close() waits for queued jobs
 * first, then for preference saves.
 */
#include "chat/chat_engine.h"

#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "crypto/mls_vault.h"
#include "l10n/app_text_rtl.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "storage/local_store.h"

#include <QCoro/QCoroSignal>
#include <QLocale>
#include <algorithm>

namespace {
constexpr auto kTypingShown = std::chrono::seconds(6);
constexpr auto kEditWindow = std::chrono::hours(24);
constexpr auto kDeleteWindow = std::chrono::hours(48);
} // namespace

ChatEngine::ChatEngine(ChatEngineParts parts, Clock& clock, Timers& timers, QObject* parent)
    : QObject(parent)
    , accountId_(std::move(parts.accountId))
    , api_(std::move(parts.api))
    , deviceId_(std::move(parts.deviceId))
    , lookupUsername_(std::move(parts.lookupUsername))
    , myUsername_(std::move(parts.myUsername))
    , store_(std::move(parts.store))
    , vault_(std::move(parts.vault))
    , attachments_(std::move(parts.attachments))
    , clock_(clock)
    , timers_(timers)
    , history_(std::move(parts.history))
    , profileStore_(std::move(parts.profiles)) {
    // Reads the member, since parts.myUsername has already been moved from. Seeding the table lets
    // handleOf answer for the own account through the same lookup as for others.
    if (myUsername_)
        usernames_.insert(accountId_, *myUsername_);
}

ChatEngine::~ChatEngine() = default;

Time ChatEngine::now() const {
    return clock_.now();
}

QString ChatEngine::newMessageId() {
    return newId();
}

// --- state changes ----------------------------------------------------------------------------

void ChatEngine::upsert(const Conversation& conversation, ThreadState state) {
    // An id is appended to threadOrder_ just once, on its first insert, and the table entry is
    // made in the same step. A known thread keeps its place in the order and its other fields,
    // such as its topics; putting a fresh ChatThread in its place would wipe them.
    const auto it = threads_.find(conversation.id);
    if (it == threads_.end()) {
        ChatThread t;
        t.conversation = conversation;
        t.state = state;
        threads_.insert(conversation.id, t);
        threadOrder_.append(conversation.id);
        return;
    }
    it->conversation = conversation;
    it->state = state;
}

// The pointer goes into messages_ and holds only until that table or list is next changed, so it
// must not be kept across a co_await. Unlike operator[], the lookup leaves no empty list behind
// for an unknown id.
QList<ChatMessage>* ChatEngine::listOf(const QString& conversationId) {
    const auto it = messages_.find(conversationId);
    return it == messages_.end() ? nullptr : &*it;
}

ChatMessage* ChatEngine::messageById(const QString& conversationId, const QString& id) {
    QList<ChatMessage>* list = listOf(conversationId);
    if (!list)
        return nullptr;
    for (ChatMessage& m : *list) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

bool ChatEngine::add(ChatMessage message) {
    QList<ChatMessage>& list = messages_[message.conversationId];
    // A message id that is already in the conversation is refused, with no signal, so a message
    // delivered twice is stored and announced once.
    for (const ChatMessage& m : list) {
        if (m.id == message.id)
            return false;
    }
    // Appending first lets a directly connected slot find the message through the queries. The
    // signal passes the local copy, not the list element, so a slot that grows the list does not
    // pull the reference away.
    list.append(message);
    if (!message.out && !message.system)
        emit arrivals(message);
    return true;
}

void ChatEngine::addNotice(const QString& conversationId, const QString& text, Time at,
                           QMap<QString, QString> args, const QString& code) {
    ChatMessage m;
    m.id = QStringLiteral("notice-") + newMessageId();
    m.conversationId = conversationId;
    // Notices carry the own account as sender, so the sender test alone would let them pass as own
    // messages; the system flag is what canEdit, findMessage and unreadCount check to leave them
    // out.
    m.sender = accountId_;
    m.text = text;
    m.sentAt = at;
    m.out = false;
    m.system = true;
    m.notice = code;
    m.noticeArgs = std::move(args);
    add(std::move(m));
}

QCoro::Task<void> ChatEngine::close() {
    // Queued before closing so that awaiting it waits for everything already in line.
    auto drained = queue_.run([]() -> QCoro::Task<void> { co_return; });
    queue_.close([] { return std::make_exception_ptr(ApiError(0, QStringLiteral("closed"))); });
    // The counter is read after the drain, so it also covers a save that queued work began. It is
    // tested before each wait, since awaiting the signal with no save running would hang, and
    // tested again afterwards because another save may have started by then.
    co_await std::move(drained);
    // A preference save resumes on the engine when its write lands.
    while (prefsWrites_ > 0)
        co_await qCoro(this, &ChatEngine::prefsWritten);
}

// --- queries ----------------------------------------------------------------------------------

std::optional<ChatThread> ChatEngine::thread(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd())
        return std::nullopt;
    return *it;
}

// Last means last added, not latest by sentAt, and a notice counts as well.
std::optional<ChatMessage> ChatEngine::lastMessage(const QString& conversationId) const {
    const auto it = messages_.constFind(conversationId);
    if (it == messages_.constEnd() || it->isEmpty())
        return std::nullopt;
    return it->last();
}

QList<ChatThread> ChatEngine::threads() const {
    struct Item {
        int64_t at;
        const ChatThread* thread;
    };
    std::vector<Item> items;
    for (const QString& id : threadOrder_) {
        if (hidden.contains(id) || isIncomingRequest(id))
            continue;
        const auto last = lastMessage(id);
        items.push_back({last ? last->sentAt.micros : 0, &*threads_.constFind(id)});
    }
    // Newest activity first; a chat with no messages counts as time 0 and sinks to the end. With A
    // last active at 500, B empty and C at 900, the result is C, A, B. The stable sort leaves
    // equal times in the order in which the threads were first added.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.at > b.at; });
    QList<ChatThread> out;
    for (const Item& i : items)
        out.append(*i.thread);
    return out;
}

int ChatEngine::unreadCount(const QString& conversationId) const {
    int n = 0;
    for (const ChatMessage& m : messages_.value(conversationId)) {
        if (!m.out && !m.system && !m.seen)
            ++n;
    }
    return n;
}

QList<ChatMessage> ChatEngine::messages(const QString& conversationId) const {
    const Time t = now();
    const QList<ChatMessage> all = messages_.value(conversationId);
    // Expiry is inclusive: a message whose expiresAt equals the current time is already gone. One
    // reading of the clock serves the whole list, so its messages are judged at the same moment.
    const auto gone = [&t](const ChatMessage& m) {
        return m.expiresAt && m.expiresAt->micros <= t.micros;
    };
    // Handed out shared while nothing has expired: screens read whole chats on every change.
    if (std::none_of(all.cbegin(), all.cend(), gone))
        return all;
    QList<ChatMessage> out;
    for (const ChatMessage& m : all) {
        if (!gone(m))
            out.append(m);
    }
    return out;
}

QStringList ChatEngine::typingIn(const QString& conversationId) const {
    QStringList out;
    const Time t = now();
    const auto it = typing_.constFind(conversationId);
    if (it == typing_.constEnd())
        return out;
    for (auto a = it->constBegin(); a != it->constEnd(); ++a) {
        if (t - a.value() < kTypingShown)
            out.append(a.key());
    }
    out.sort();
    return out;
}

std::optional<ChatMessage> ChatEngine::findMessage(const QString& conversationId,
                                                   const MessageRef& ref) const {
    for (const ChatMessage& m : messages_.value(conversationId)) {
        // The sender must match as well as the reference, so equal references from two senders
        // stay apart. This differs from messageById, which compares the message id alone.
        if (!m.system && m.sender == ref.s && m.ref() == ref.r)
            return m;
    }
    return std::nullopt;
}

QList<ChatMessage> ChatEngine::pinned(const QString& conversationId) const {
    QList<ChatMessage> out;
    const QList<ChatMessage> list = messages_.value(conversationId);
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (it->pinned)
            out.append(*it);
    }
    return out;
}

QList<SearchHit> ChatEngine::search(const QString& query) const {
    return searchChats(
        query, threads(),
        [this](const ChatThread& t) { return searchName(t, displayNameOf(peerOf(t))); },
        [this](const QString& id) { return messages_.value(id); });
}

// --- requests and names -----------------------------------------------------------------------

bool ChatEngine::isIncomingRequest(const QString& conversationId) const {
    // requestTo names the account being asked. If it is the own account the request is incoming,
    // if another it is outgoing, and if it is absent both tests fail. Groups and unknown ids are
    // no requests.
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd() || it->isGroup())
        return false;
    return it->conversation.requestTo && *it->conversation.requestTo == accountId_;
}

bool ChatEngine::isOutgoingRequest(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd() || it->isGroup())
        return false;
    return it->conversation.requestTo && *it->conversation.requestTo != accountId_;
}

bool ChatEngine::isRequest(const QString& conversationId) const {
    return isIncomingRequest(conversationId) || isOutgoingRequest(conversationId);
}

QString ChatEngine::accountWordFor(const QString& languageCode) {
    const QString c = languageCode.toLower();
    if (c == u"sv" || c == u"de" || c == u"da" || c == u"nb" || c == u"no" || c == u"nn")
        return QStringLiteral("Konto");
    if (c == u"ar" || c == u"fa")
        return QStringLiteral("حساب");
    if (c == u"es")
        return QStringLiteral("Cuenta");
    if (c == u"pt")
        return QStringLiteral("Conta");
    if (c == u"fi")
        return QStringLiteral("Tili");
    if (c == u"ur")
        return QStringLiteral("اکاؤنٹ");
    if (c == u"ckb")
        return QStringLiteral("هەژمار");
    if (c == u"ku" || c == u"kmr")
        return QStringLiteral("Hesab");
    return QStringLiteral("Account");
}

QString ChatEngine::accountWord() {
    const QString name = QLocale::system().name();
    return accountWordFor(name.section(QLatin1Char('_'), 0, 0));
}

QString ChatEngine::isolate(const QString& name) const {
    // In right-to-left text the name is wrapped in U+2068 and U+2069, which give it its own
    // direction and keep it from reordering the words around it. The result then holds two
    // invisible characters, so it is for display and not for comparing or as a key.
    if (!appTextRtl)
        return name;
    return QChar(0x2068) + name + QChar(0x2069);
}

std::optional<Profile> ChatEngine::profileOf(const QString& accountId) const {
    if (accountId == accountId_)
        return mine;
    const auto it = profiles_.constFind(accountId);
    if (it == profiles_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> ChatEngine::usernameOf(const QString& accountId) const {
    const auto it = usernames_.constFind(accountId);
    if (it == usernames_.constEnd())
        return std::nullopt;
    return *it;
}

QString ChatEngine::handleOf(const QString& accountId) const {
    if (const auto username = usernameOf(accountId))
        return isolate(QLatin1Char('@') + *username);
    // Without a known username the id 3f9a1c0b77d2 shows as "Account 3f9a1c0b" on an English
    // system. Ids shorter than eight characters are used whole.
    return isolate(accountWord() + QLatin1Char(' ') + accountId.left(8));
}

QString ChatEngine::displayNameOf(const QString& accountId) const {
    // The name from the user's address book wins over the one in the account's profile, and the
    // handle comes last. handleOf already isolates its result, so it is not wrapped a second time.
    const auto book = addressBookNames_.constFind(accountId);
    if (book != addressBookNames_.constEnd())
        return isolate(*book);
    if (const auto p = profileOf(accountId); p && p->displayName())
        return isolate(*p->displayName());
    return handleOf(accountId);
}

QString ChatEngine::nameIn(const QString& conversationId, const QString& accountId) const {
    const auto book = addressBookNames_.constFind(accountId);
    if (book != addressBookNames_.constEnd())
        return isolate(*book);
    if (const auto p = profileOf(accountId); p && p->displayName())
        return isolate(*p->displayName());
    if (!showsHandleIn(conversationId, accountId))
        return isolate(accountWord() + QLatin1Char(' ') + accountId.left(8));
    return handleOf(accountId);
}

bool ChatEngine::showsHandleIn(const QString& conversationId, const QString& accountId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd())
        return true;
    if (!it->isGroup())
        return true;
    // With showHandles off, a handle still shows if either side is an admin, if it is the user's
    // own, or if the account is a contact. For an ordinary member looking at another who is no
    // contact, the username is withheld.
    if (it->conversation.settings.showHandles)
        return true;
    if (it->isAdmin(accountId_))
        return true;
    if (it->isAdmin(accountId))
        return true;
    if (accountId == accountId_)
        return true;
    return contacts_.contains(accountId);
}

QString ChatEngine::peerOf(const ChatThread& thread) const {
    // In a direct chat this finds the other side; in a group it is merely the first other member
    // in the list. A chat with no one else in it gives the own account.
    for (const Member& m : thread.conversation.members) {
        if (m.accountId != accountId_)
            return m.accountId;
    }
    return accountId_;
}

// --- permissions ------------------------------------------------------------------------------

bool ChatEngine::canPost(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd() || !it->isGroup() || !it->conversation.settings.adminsOnly)
        return true;
    return it->isAdmin(accountId_);
}

bool ChatEngine::canEdit(const ChatMessage& m) const {
    // A message sent at 10:00 can be edited until just before 10:00 the next day. At 30 hours it
    // can no longer be edited but canDeleteForEveryone still agrees, as its window is 48 hours;
    // that one also accepts attachments.
    return m.status == MessageStatus::sent && !m.system && !m.deleted && m.sender == accountId_ &&
           !m.attachment && now() - m.sentAt < kEditWindow;
}

bool ChatEngine::canPin(const ChatMessage& m) const {
    if (m.status != MessageStatus::sent || m.system || m.deleted)
        return false;
    const auto it = threads_.constFind(m.conversationId);
    if (it == threads_.constEnd())
        return false;
    return !it->isGroup() || it->isAdmin(accountId_);
}

bool ChatEngine::canReact(const QString& conversationId) const {
    return mayReact(conversationId, accountId_);
}

bool ChatEngine::mayReact(const QString& conversationId, const QString& accountId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd() || !it->isGroup() || it->conversation.settings.reactions)
        return true;
    return it->isAdmin(accountId);
}

bool ChatEngine::canDeleteForEveryone(const ChatMessage& m) const {
    return m.status == MessageStatus::sent && !m.system && !m.deleted && m.sender == accountId_ &&
           now() - m.sentAt < kDeleteWindow;
}

bool ChatEngine::canChangeSettings(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd() || it->state != ThreadState::ready || isRequest(conversationId))
        return false;
    return !it->isGroup() || it->isAdmin(accountId_);
}

// Unlike canChangeSettings this has no isRequest test, so the timer can be set while a request is
// still open.
bool ChatEngine::canSetDisappearing(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    if (it == threads_.constEnd() || it->state != ThreadState::ready)
        return false;
    return !it->isGroup() || it->isAdmin(accountId_);
}

bool ChatEngine::isProtected(const QString& conversationId) const {
    const auto it = threads_.constFind(conversationId);
    return it != threads_.constEnd() && it->conversation.settings.protectedChat;
}

bool ChatEngine::sendsReceiptsIn(const QString& conversationId) const {
    return sendReadReceipts && !quietReceipts_.contains(conversationId);
}

// --- topics -----------------------------------------------------------------------------------

void ChatEngine::openTopic(const QString& conversationId, const std::optional<QString>& topicId) {
    if (topicId)
        openTopics_.insert(conversationId, *topicId);
    else
        openTopics_.remove(conversationId);
}

std::optional<QString> ChatEngine::sendingTopic(const QString& conversationId) const {
    const auto open = openTopics_.constFind(conversationId);
    const auto it = threads_.constFind(conversationId);
    if (open == openTopics_.constEnd() || it == threads_.constEnd() || it->topics.isEmpty())
        return std::nullopt;
    // The first topic is expressed as no topic. With topics "news" and "trips" in that order, an
    // open "trips" gives "trips" and an open "news" gives none.
    if (it->topics.first().id == *open)
        return std::nullopt;
    // The remembered id may belong to a topic that is not in the list, so it is looked up before
    // it is used.
    for (const GroupTopic& t : it->topics) {
        if (t.id == *open)
            return *open;
    }
    return std::nullopt;
}

// --- members ------------------------------------------------------------------------------

QCoro::Task<QSet<QString>> ChatEngine::memberIds(QString conversationId) {
    auto job = [conversationId](MlsDevice& d) { return d.members(conversationId); };
    auto reading = vault_->read(std::move(job));
    const QList<MlsMember> members = co_await std::move(reading);
    QSet<QString> ids;
    for (const MlsMember& m : members)
        ids.insert(m.identity);
    co_return ids;
}
