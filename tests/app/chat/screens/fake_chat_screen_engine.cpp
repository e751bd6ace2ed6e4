/*
 * Keeps chats, messages, folders and mutes in memory and answers the chat screens from them, so
 * that screen tests run without a server. A test seeds threads and messages, then the screen calls
 * the same tasks and queries it would call on a real engine. A task typically logs itself, waits
 * on a hold hook if one is set, throws a failure the test has queued, and only then changes the
 * stored data and calls notify(). Queries compute their answers from that data and the injected
 * clock on each call, so expiry, typing marks and mutes move on when the clock does.
 */
#include "fake_chat_screen_engine.h"

#include "api/api_error.h"
#include "chat/attachments/attachment_store.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "l10n/app_text_rtl.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace {
// A typing mark shows while less than this has passed; at exactly six seconds it is gone.
constexpr auto kTypingShown = std::chrono::seconds(6);
// Used by togglePinChat() alone; pinChat() takes its limit from the caller.
constexpr int kMostPinned = 10;
constexpr auto kEditWindow = std::chrono::hours(24);
constexpr auto kDeleteWindow = std::chrono::hours(48);
} // namespace

// The first account becomes the creator, which canAllowCalls() depends on. `requestTo` names the
// account that still has to accept: if it is the engine's own account the chat is an incoming
// request, otherwise an outgoing one.
Conversation fakeDirect(const QString& id, const QString& a, const QString& b,
                        std::optional<QString> requestTo) {
    Conversation c;
    c.id = id;
    c.kind = QStringLiteral("direct");
    c.members = {{a, QStringLiteral("member")}, {b, QStringLiteral("member")}};
    c.requestTo = std::move(requestTo);
    c.createdBy = a;
    return c;
}

Conversation fakeGroup(const QString& id, const QList<Member>& members) {
    Conversation c;
    c.id = id;
    c.kind = QStringLiteral("group");
    c.members = members;
    return c;
}

FakeChatScreenEngine::FakeChatScreenEngine(QString accountId, Clock& clock, QObject* parent)
    : ChatScreenEngine(parent)
    , me_(std::move(accountId))
    , clock_(clock) {}

// Adding a known id again replaces its conversation and state but keeps its place in order_ and
// its other fields, such as title and topics. The returned reference points into threads_, so it
// is meant for immediate use.
ChatThread& FakeChatScreenEngine::addThread(const Conversation& c, ThreadState state) {
    if (!threads_.contains(c.id))
        order_.append(c.id);
    ChatThread& t = threads_[c.id];
    t.conversation = c;
    t.state = state;
    return t;
}

// Messages are kept in the order they are added, not sorted by time. lastMessage() takes the end
// of the list, so seed them oldest first.
void FakeChatScreenEngine::addMessage(const ChatMessage& m) {
    messages_[m.conversationId].append(m);
}

ChatMessage& FakeChatScreenEngine::addText(const QString& conversationId, const QString& sender,
                                           const QString& text, Time at, bool seen) {
    ChatMessage m;
    // One counter serves both forms, so ids never repeat: an own message followed by one from
    // "bob" gives "own-1" and then "bob/p2".
    m.id = sender == me_ ? QStringLiteral("own-%1").arg(++seeded_)
                         : sender + QStringLiteral("/p%1").arg(++seeded_);
    m.conversationId = conversationId;
    m.sender = sender;
    m.out = sender == me_;
    m.text = text;
    m.sentAt = at;
    m.seen = seen;
    addMessage(m);
    // Returns the stored copy, not the local one, so a test can go on to change its fields. The
    // reference is good until the chat's list next changes.
    return *message(conversationId, m.id);
}

// Gives a pointer into the stored list so that callers can change the message in place. It must
// not be kept past an append or a removal, which may move the elements.
ChatMessage* FakeChatScreenEngine::message(const QString& conversationId, const QString& id) {
    for (ChatMessage& m : messages_[conversationId]) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

void FakeChatScreenEngine::removeMessage(const QString& conversationId, const QString& id) {
    auto& list = messages_[conversationId];
    list.removeIf([&id](const ChatMessage& m) { return m.id == id; });
}

void FakeChatScreenEngine::typing(const QString& conversationId, const QString& account) {
    // A repeated call overwrites the account's earlier time and so starts its six seconds afresh.
    typing_[conversationId].insert(account, clock_.now());
}

std::optional<ChatThread> FakeChatScreenEngine::thread(const QString& id) const {
    const auto it = threads_.constFind(id);
    if (it == threads_.constEnd())
        return std::nullopt;
    return *it;
}

namespace {
QList<ChatThread> byNewest(const QList<ChatThread>& in, const FakeChatScreenEngine& e) {
    QList<ChatThread> out = in;
    // A chat without messages counts as time 0 and sinks below those with later messages. The sort
    // is stable, so chats with equal times keep the order in which they were added.
    std::stable_sort(out.begin(), out.end(), [&e](const ChatThread& a, const ChatThread& b) {
        const auto la = e.lastMessage(a.conversation.id);
        const auto lb = e.lastMessage(b.conversation.id);
        return (la ? la->sentAt.micros : 0) > (lb ? lb->sentAt.micros : 0);
    });
    return out;
}
} // namespace

QList<ChatThread> FakeChatScreenEngine::threads() const {
    QList<ChatThread> out;
    for (const QString& id : order_) {
        // Incoming requests are left out because requests() lists them. Outgoing requests and
        // archived chats stay in.
        if (!hidden.contains(id) && !isIncomingRequest(id))
            out.append(threads_.value(id));
    }
    return byNewest(out, *this);
}

QList<ChatThread> FakeChatScreenEngine::requests() const {
    QList<ChatThread> out;
    for (const QString& id : order_) {
        if (isIncomingRequest(id))
            out.append(threads_.value(id));
    }
    return byNewest(out, *this);
}

std::optional<ChatMessage> FakeChatScreenEngine::lastMessage(const QString& id) const {
    const auto it = messages_.constFind(id);
    if (it == messages_.constEnd() || it->isEmpty())
        return std::nullopt;
    return it->last();
}

int FakeChatScreenEngine::unreadCount(const QString& id) const {
    int n = 0;
    for (const ChatMessage& m : messages_.value(id)) {
        // System notices and own messages never count as unread, whatever their seen flag says.
        if (!m.out && !m.system && !m.seen)
            ++n;
    }
    return n;
}

QList<ChatMessage> FakeChatScreenEngine::messages(const QString& id) const {
    const Time t = clock_.now();
    const QList<ChatMessage> all = messages_.value(id);
    const auto gone = [&t](const ChatMessage& m) {
        // A message is gone at the very moment it expires, not one microsecond later. It is only
        // filtered out of the answer; the stored list keeps it.
        return m.expiresAt && m.expiresAt->micros <= t.micros;
    };
    // Shared, not copied, when nothing has expired, as the real engine hands out its lists.
    if (std::none_of(all.cbegin(), all.cend(), gone))
        return all;
    QList<ChatMessage> out;
    for (const ChatMessage& m : all) {
        if (!gone(m))
            out.append(m);
    }
    return out;
}

QStringList FakeChatScreenEngine::typingIn(const QString& id) const {
    QStringList out;
    const Time t = clock_.now();
    const auto map = typing_.value(id);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Old marks are skipped here, not erased. One set 5.9 seconds ago is listed, one set 6
        // seconds ago is not.
        if (t - it.value() < kTypingShown)
            out.append(it.key());
    }
    // Sorted by account, so the answer does not depend on the order of the map.
    out.sort();
    return out;
}

std::optional<ChatMessage> FakeChatScreenEngine::findMessage(const QString& id,
                                                             const MessageRef& ref) const {
    for (const ChatMessage& m : messages_.value(id)) {
        // Sender and reference must both match. System messages are passed over because settings
        // notices carry the own account as their sender and could otherwise be taken for a message
        // by it.
        if (!m.system && m.sender == ref.s && m.ref() == ref.r)
            return m;
    }
    return std::nullopt;
}

// True only for a direct chat waiting for this account's consent. Clearing requestTo is what turns
// the request into a normal chat; an unknown id is neither an incoming nor an outgoing request.
bool FakeChatScreenEngine::isIncomingRequest(const QString& id) const {
    const auto t = thread(id);
    return t && !t->isGroup() && t->conversation.requestTo && *t->conversation.requestTo == me_;
}

bool FakeChatScreenEngine::isOutgoingRequest(const QString& id) const {
    const auto t = thread(id);
    return t && !t->isGroup() && t->conversation.requestTo && *t->conversation.requestTo != me_;
}

namespace {

// As the engine gives names: isolated while the app's text runs right to left.
QString isolated(const QString& name) {
    // U+2068 and U+2069 are the Unicode first strong isolate and its closing mark. Between them a
    // name finds its own direction and does not reorder the text around it.
    return appTextRtl ? QChar(0x2068) + name + QChar(0x2069) : name;
}

} // namespace

// A name set by the test wins over the profile's, and the handle is the last resort. handleOf()
// already isolates its result, so it is not wrapped a second time.
QString FakeChatScreenEngine::displayNameOf(const QString& a) const {
    if (names.contains(a))
        return isolated(names.value(a));
    if (const auto p = profileOf(a); p && p->displayName())
        return isolated(*p->displayName());
    return handleOf(a);
}

QString FakeChatScreenEngine::nameIn(const QString& c, const QString& a) const {
    // The key is the chat id, a slash and the account id, so a name set for one chat does not show
    // in another.
    const auto it = inThreadNames.constFind(c + QLatin1Char('/') + a);
    return it != inThreadNames.constEnd() ? isolated(*it) : displayNameOf(a);
}

QString FakeChatScreenEngine::handleOf(const QString& a) const {
    // The @ goes inside the isolate so that it stays attached to the name in right-to-left text.
    // Without a username the first eight characters of the account id are shown.
    if (usernames.contains(a))
        return isolated(QLatin1Char('@') + usernames.value(a));
    return isolated(QStringLiteral("Account ") + a.left(8));
}

QString FakeChatScreenEngine::peerOf(const ChatThread& t) const {
    for (const Member& m : t.conversation.members) {
        if (m.accountId != me_)
            return m.accountId;
    }
    // Reached when there is no other member, as in a chat with oneself. openDirect() relies on
    // this to find such a chat again.
    return me_;
}

std::optional<Profile> FakeChatScreenEngine::profileOf(const QString& a) const {
    const auto it = profiles.constFind(a);
    if (it == profiles.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> FakeChatScreenEngine::usernameOf(const QString& a) const {
    const auto it = usernames.constFind(a);
    if (it == usernames.constEnd())
        return std::nullopt;
    return *it;
}

bool FakeChatScreenEngine::canPost(const QString& id) const {
    return !adminsOnlyNoPost.contains(id);
}
bool FakeChatScreenEngine::canReact(const QString& id) const {
    return mayReact(id, me_);
}
bool FakeChatScreenEngine::mayReact(const QString& id, const QString& a) const {
    // The noReactions set binds only the own account; for others the answer is always yes.
    return a != me_ || !noReactions.contains(id);
}
bool FakeChatScreenEngine::isProtected(const QString& id) const {
    const auto t = threads_.constFind(id);
    // Either source is enough: the test's own set or the setting stored in the conversation.
    return protectedChats.contains(id) ||
           (t != threads_.constEnd() && t->conversation.settings.protectedChat);
}
bool FakeChatScreenEngine::isFavorite(const QString& id) const {
    return favourites.contains(id);
}
// Pinned ids without a thread are left out here but stay in `pinned`. The pin limits count this
// list, so such an id takes up no place.
QStringList FakeChatScreenEngine::pinnedChats() const {
    QStringList out;
    for (const QString& id : pinned) {
        if (threads_.contains(id))
            out.append(id);
    }
    return out;
}
bool FakeChatScreenEngine::isMuted(const QString& id) const {
    return mutedUntil(id).has_value();
}
bool FakeChatScreenEngine::inPhoneContacts(const QString& a) const {
    return phoneBook.contains(a);
}
std::optional<QString> FakeChatScreenEngine::phoneOf(const QString& a) const {
    const auto it = phones.constFind(a);
    if (it == phones.constEnd())
        return std::nullopt;
    return *it;
}
QStringList FakeChatScreenEngine::visibleMembers(const QString& id) const {
    QStringList out;
    // This local hides the member set of the same name that threads() uses. When it is true, only
    // admins and the own account are listed.
    const bool hidden = membersHiddenIn(id);
    if (const auto t = thread(id)) {
        for (const Member& m : t->conversation.members) {
            if (!hidden || m.role == QLatin1String("admin") || m.accountId == me_)
                out.append(m.accountId);
        }
    }
    return out;
}

// Arguments of these tasks are taken by value, because the body may resume after the caller's own
// variables are gone.
QCoro::Task<std::optional<QString>> FakeChatScreenEngine::lookupUsername(QString username) {
    calls.append(QStringLiteral("lookup ") + username);
    // The callable is copied into the coroutine so that it, and whatever it captured, outlives the
    // wait even if the test replaces `lookup` meanwhile.
    auto job = lookup;
    auto asked = job(username);
    const std::optional<QString> found = co_await std::move(asked);
    co_return found;
}

void FakeChatScreenEngine::setViewing(std::optional<QString> id) {
    viewingNow = std::move(id);
}

void FakeChatScreenEngine::openTopic(const QString& id, std::optional<QString> topicId) {
    // No topic id means the chat is shown without a topic, which is stored as the absence of an
    // entry.
    if (topicId)
        topics_.insert(id, *topicId);
    else
        topics_.remove(id);
}

// Each send uses up one queued outcome, so a test can script several in a row; with none queued a
// default SendOutcome applies. The message is announced twice, first as sending and then with its
// final status, which lets a screen be tested in both states.
QCoro::Task<ChatMessage> FakeChatScreenEngine::sendText(QString id, QString text,
                                                        std::optional<MessageRef> replyTo) {
    SendOutcome outcome;
    if (!sendOutcomes.empty()) {
        outcome = sendOutcomes.front();
        sendOutcomes.pop_front();
    }
    calls.append(QStringLiteral("send ") + id + QLatin1Char(' ') + text);
    // Fails before a message exists: nothing is stored and notify() is not called, but duringSend
    // still runs.
    if (outcome.throwBeforeStore) {
        if (duringSend)
            duringSend();
        throw StateError(QStringLiteral("no group"));
    }
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(nextId_++);
    m.conversationId = id;
    m.sender = me_;
    m.text = text;
    m.sentAt = clock_.now();
    m.out = true;
    m.status = MessageStatus::sending;
    m.replyTo = replyTo;
    addMessage(m);
    notify();
    // Runs while the stored message is still marked as sending, so a test can look at or change
    // things in the middle of a send.
    if (duringSend)
        duringSend();
    // Looked up anew because `m` is a separate copy, and the status has to change on the one in
    // the list.
    ChatMessage* stored = message(id, m.id);
    if (outcome.failWith) {
        stored->status = MessageStatus::failed;
        lastError_ = outcome.failWith;
    } else {
        stored->status = MessageStatus::sent;
        lastError_.reset();
        // Answering an incoming request accepts it: the chat moves from requests() to threads().
        if (isIncomingRequest(id))
            threads_[id].conversation.requestTo.reset();
    }
    // Copied before notify(), since a listener may change the list that `stored` points into.
    const ChatMessage result = *stored;
    notify();
    co_return result;
}

QCoro::Task<Bytes> FakeChatScreenEngine::openAttachment(Attachment a) {
    // The hook is taken out before it is called, so when it throws, just this one open fails. That
    // also happens before the id is logged in `opened`.
    if (failNextOpen)
        std::exchange(failNextOpen, {})();
    // Logged ahead of the checks below, so refused opens are recorded too.
    opened.append(a.mediaId);
    if (!isMediaId(a.mediaId))
        throw ApiError(404, QStringLiteral("not_found"));
    // The limit is 100 * 1024 * 1024 bytes, and a file of exactly that size still passes.
    // openAttachmentFile() has no such limit.
    if (a.size > 104857600)
        throw ApiError(413, QStringLiteral("open_as_file"));
    if (!blobs.contains(a.mediaId))
        throw ApiError(404, QStringLiteral("not_found"));
    co_return blobs.value(a.mediaId);
}

QCoro::Task<QString> FakeChatScreenEngine::openAttachmentFile(Attachment a) {
    if (failNextOpen)
        std::exchange(failNextOpen, {})();
    opened.append(a.mediaId);
    if (!isMediaId(a.mediaId))
        throw ApiError(404, QStringLiteral("not_found"));
    co_return QString(openedFile); // a copy: returning the member itself would move it out
}

QCoro::Task<bool> FakeChatScreenEngine::saveAttachment(Attachment a) {
    // A failing save throws before it is logged, unlike the actions that log first.
    if (failNextOpen)
        std::exchange(failNextOpen, {})();
    calls.append(QStringLiteral("save ") + a.mediaId);
    co_return saveAnswer;
}

QCoro::Task<ChatMessage> FakeChatScreenEngine::sendAttachment(
    QString id, Bytes, std::optional<AttachmentKind> kind, QString mime, QString name,
    std::optional<std::chrono::milliseconds> duration, std::optional<Bytes> waveform) {
    // The bytes in the second parameter are not kept. Tests check the entry in `attachments`,
    // which is added only if no failure was queued.
    if (failNextAction) {
        auto fail = std::exchange(failNextAction, {});
        fail();
    }
    attachments.append({id, kind, mime, name, duration, waveform});
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(nextId_++);
    m.conversationId = id;
    m.sender = me_;
    m.out = true;
    m.sentAt = clock_.now();
    Attachment a;
    a.kind = kind;
    a.mime = mime;
    a.name = name;
    a.duration = duration;
    a.waveform = waveform;
    m.attachment = a;
    addMessage(m);
    notify();
    co_return m;
}

QCoro::Task<ChatMessage>
FakeChatScreenEngine::sendAttachmentFile(QString id, QString path, QString mime, QString name,
                                         std::function<void(int64_t, int64_t)> progress) {
    // Checked before the file is read, so a queued failure leaves no trace in sentFiles. It is
    // used up here and does not strike again in sendAttachment() below.
    if (failNextAction) {
        auto fail = std::exchange(failNextAction, {});
        fail();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("unreadable file");
    sentFiles.append(file.readAll());
    // Without steps of its own the upload goes in two halves, as a ranged one would.
    const int64_t size = sentFiles.back().size();
    // For a file of 5 bytes the default steps are 2 of 5 and then 5 of 5. A test that sets
    // uploadSteps gets exactly those pairs instead, whatever the file's size.
    const QList<std::pair<int64_t, int64_t>> steps =
        uploadSteps.isEmpty() ? QList<std::pair<int64_t, int64_t>>{{size / 2, size}, {size, size}}
                              : uploadSteps;
    for (const auto& [sent, total] : steps)
        if (progress)
            progress(sent, total);
    // The message is made by sendAttachment(), so it appears only after all progress has been
    // reported. The bytes are left empty because sentFiles already holds them.
    auto sending = sendAttachment(std::move(id), {}, std::nullopt, std::move(mime), std::move(name),
                                  std::nullopt, std::nullopt);
    ChatMessage m = co_await std::move(sending);
    co_return m;
}

QCoro::Task<void> FakeChatScreenEngine::retry(ChatMessage message) {
    calls.append(QStringLiteral("retry ") + message.id);
    // The parameter hides the method of the same name, hence `this->`. A message no longer in the
    // list is left alone, though notify() still follows.
    if (ChatMessage* m = this->message(message.conversationId, message.id)) {
        m->status = MessageStatus::sent;
        lastError_.reset();
    }
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::react(ChatMessage message, std::optional<QString> emoji) {
    calls.append(QStringLiteral("react ") + message.id + QLatin1Char(' ') + emoji.value_or("-"));
    // The wait comes before the failure and the checks, so what a test changes during it, such as
    // deleting the message, decides the result.
    if (holdReact) {
        auto holding = holdReact();
        co_await std::move(holding);
    }
    if (failNextAction) {
        auto fail = std::exchange(failNextAction, {});
        fail();
    }
    ChatMessage* m = this->message(message.conversationId, message.id);
    // Taking a reaction back is allowed even where canReact() says no; only setting one needs that
    // permission.
    if (!m || m->status != MessageStatus::sent || m->system || m->deleted ||
        (emoji && !canReact(message.conversationId)))
        throw StateError(QStringLiteral("not allowed for this message"));
    // Reactions are keyed by account, so a second emoji replaces the first instead of joining it.
    if (emoji)
        m->reactions.insert(me_, *emoji);
    else
        m->reactions.remove(me_);
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::editMessage(ChatMessage message, QString text) {
    calls.append(QStringLiteral("edit ") + message.id + QLatin1Char(' ') + text);
    if (failNextAction) {
        auto fail = std::exchange(failNextAction, {});
        fail();
    }
    // Changes the stored message, not the copy passed in. canEdit() is not consulted here.
    if (ChatMessage* m = this->message(message.conversationId, message.id)) {
        m->text = text;
        m->editedAt = clock_.now();
    }
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::markRead(QString id) {
    calls.append(QStringLiteral("markRead ") + id);
    QStringList refs;
    for (ChatMessage& m : messages_[id]) {
        // Only messages that turn from unseen to seen are collected, so calling this again sends
        // no second receipt.
        if (!m.out && !m.system && !m.seen) {
            m.seen = true;
            refs.append(m.ref());
        }
    }
    // Returns without notify() when nothing changed. A listener that marks the chat read on each
    // change would otherwise call itself without end.
    if (refs.isEmpty())
        co_return;
    // In a quiet chat or an unaccepted request the messages become seen, but no receipt goes out.
    // Otherwise one call adds one entry with all its references.
    if (!quietReceipts.contains(id) && !isIncomingRequest(id))
        readReceipts.append(refs);
    notify();
}

QCoro::Task<void> FakeChatScreenEngine::notifyTyping(QString id) {
    calls.append(QStringLiteral("typing ") + id);
    co_return;
}

QCoro::Task<ChatThread> FakeChatScreenEngine::openDirect(QString accountId) {
    calls.append(QStringLiteral("openDirect ") + accountId);
    // With a hook set, the test decides which thread comes back or how the call fails, and the
    // stored chats are not searched. The local copy keeps the hook alive through the wait.
    if (openDirectHook) {
        auto hook = openDirectHook;
        auto opening = hook(accountId);
        const ChatThread t = co_await std::move(opening);
        co_return t;
    }
    // Reuses a direct chat with this account if there is one, pending requests included. Only
    // otherwise is a new one made, with the id "dm-" plus the account.
    for (const QString& id : order_) {
        const ChatThread& t = threads_[id];
        if (!t.isGroup() && peerOf(t) == accountId)
            co_return t;
    }
    const ChatThread t = addThread(fakeDirect(QStringLiteral("dm-") + accountId, me_, accountId));
    notify();
    co_return t;
}

void FakeChatScreenEngine::rememberName(const QString& accountId, const QString& username) {
    calls.append(QStringLiteral("remember ") + accountId + QLatin1Char(' ') + username);
    // From here on handleOf() shows the @ name in place of the shortened account id.
    usernames.insert(accountId, username);
    notify();
}

QCoro::Task<void> FakeChatScreenEngine::unblock(QString accountId) {
    calls.append(QStringLiteral("unblock ") + accountId);
    blocked.remove(accountId);
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::setFavorite(QString id, bool on) {
    // The flag is logged as 1 or 0, for example "favorite c1 1".
    calls.append(QStringLiteral("favorite %1 %2").arg(id).arg(on));
    if (failNextAction) {
        auto fail = std::exchange(failNextAction, {});
        fail();
    }
    if (on)
        favourites.insert(id);
    else
        favourites.remove(id);
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::setArchived(QString id, bool on) {
    calls.append(QStringLiteral("archive %1 %2").arg(id).arg(on));
    // Expects a known chat: operator[] would add an empty thread for any other id.
    threads_[id].archived = on;
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::togglePinChat(QString id) {
    calls.append(QStringLiteral("pin ") + id);
    if (pinned.contains(id))
        pinned.removeAll(id);
    else if (pinnedChats().size() < kMostPinned)
        pinned.append(id);
    notify();
    co_return;
}

QCoro::Task<QStringList> FakeChatScreenEngine::keyMismatches(QString id) {
    calls.append(QStringLiteral("keys ") + id);
    // An unset value stands for a check that got no answer and throws. A set but empty list is an
    // answer too: no mismatches.
    if (!mismatches)
        throw StateError(QStringLiteral("no answer"));
    const QStringList out = *mismatches;
    co_return out;
}

// Takes the queued failure out before running it, so it hits one action only. Callers place it
// after their log entry and before their changes, so a failed action is logged but leaves the data
// as it was; report() differs, as its block comes first.
void FakeChatScreenEngine::maybeFail() {
    if (failNextAction) {
        auto fail = std::exchange(failNextAction, {});
        fail();
    }
}

QList<ChatMessage> FakeChatScreenEngine::pinnedMessages(const QString& id) const {
    QList<ChatMessage> out;
    for (const ChatMessage& m : messages_.value(id))
        if (m.pinned && !m.deleted)
            out.prepend(m);
    return out;
}

// In a direct chat both sides may pin; in a group only admins may. Messages that are not yet sent,
// or have failed, cannot be pinned.
bool FakeChatScreenEngine::canPin(const ChatMessage& m) const {
    const auto t = thread(m.conversationId);
    if (!t || m.system || m.deleted || m.status != MessageStatus::sent)
        return false;
    return !t->isGroup() || t->isAdmin(me_);
}

QCoro::Task<void> FakeChatScreenEngine::setPinned(ChatMessage m, bool on) {
    calls.append(QStringLiteral("setPinned %1 %2").arg(m.id).arg(on));
    maybeFail();
    if (ChatMessage* stored = message(m.conversationId, m.id))
        stored->pinned = on;
    notify();
    co_return;
}

// Text messages only, and strictly within the window: a message exactly 24 hours old can no longer
// be edited.
bool FakeChatScreenEngine::canEdit(const ChatMessage& m) const {
    return m.sender == me_ && m.status == MessageStatus::sent && !m.system && !m.deleted &&
           !m.attachment && clock_.now() - m.sentAt < kEditWindow;
}

// Attachments are allowed here and the window is longer, so a message sent 30 hours ago can still
// be deleted for everyone but not edited.
bool FakeChatScreenEngine::canDeleteForEveryone(const ChatMessage& m) const {
    return m.sender == me_ && m.status == MessageStatus::sent && !m.system && !m.deleted &&
           clock_.now() - m.sentAt < kDeleteWindow;
}

QCoro::Task<void> FakeChatScreenEngine::deleteForMe(ChatMessage m) {
    calls.append(QStringLiteral("deleteForMe ") + m.id);
    // The message leaves the list entirely, whereas deleteForEveryone() keeps an emptied one in
    // its place.
    removeMessage(m.conversationId, m.id);
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::deleteForEveryone(ChatMessage m) {
    calls.append(QStringLiteral("deleteForEveryone ") + m.id);
    maybeFail();
    // Judged by the copy the caller passed in, against the clock at this moment.
    if (!canDeleteForEveryone(m))
        throw StateError(QStringLiteral("not allowed for this message"));
    if (ChatMessage* stored = message(m.conversationId, m.id)) {
        // The entry stays in the list, marked as deleted and without its content. The flag also
        // bars it from pinning, reactions, editing and forwarding.
        stored->deleted = true;
        stored->text.clear();
        stored->attachment.reset();
    }
    notify();
    co_return;
}

QCoro::Task<ChatMessage> FakeChatScreenEngine::forward(ChatMessage m, QString target) {
    calls.append(QStringLiteral("forward %1 %2").arg(m.id, target));
    maybeFail();
    // All refusals come before the copy is made, so a refused forward leaves the target chat
    // unchanged.
    if (m.deleted || m.system)
        throw StateError(QStringLiteral("nothing to forward"));
    if (isProtected(m.conversationId))
        throw StateError(QStringLiteral("a protected chat"));
    if (!thread(target))
        throw StateError(QStringLiteral("no such chat"));
    // Built from scratch, so only text and attachment carry over. Replies, reactions, the pin and
    // the original sender do not.
    ChatMessage copy;
    copy.id = QStringLiteral("own-f%1").arg(nextId_++);
    copy.conversationId = target;
    copy.sender = me_;
    copy.out = true;
    copy.text = m.text;
    copy.attachment = m.attachment;
    copy.forwarded = true;
    copy.sentAt = clock_.now();
    copy.seen = true;
    addMessage(copy);
    notify();
    co_return copy;
}

QCoro::Task<void> FakeChatScreenEngine::acceptRequest(QString id) {
    calls.append(QStringLiteral("accept ") + id);
    maybeFail();
    // This is all that accepting takes: threads() and requests() sort chats by this field.
    threads_[id].conversation.requestTo.reset();
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::declineRequest(QString id) {
    calls.append(QStringLiteral("decline ") + id);
    maybeFail();
    threads_.remove(id);
    messages_.remove(id);
    // The id must leave order_ too. The list queries walk order_ and would return an empty thread
    // for an id that threads_ no longer has.
    order_.removeAll(id);
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::block(QString accountId) {
    calls.append(QStringLiteral("block ") + accountId);
    maybeFail();
    blocked.insert(accountId);
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::report(QString accountId, bool alsoBlock,
                                               std::optional<QString> id, int64_t count,
                                               ReportReason reason) {
    // The log holds the count as the caller gave it, and "-" when no chat is named.
    calls.append(QStringLiteral("report %1 %2 %3 %4 %5")
                     .arg(accountId)
                     .arg(alsoBlock)
                     .arg(id.value_or(QStringLiteral("-")))
                     .arg(count)
                     .arg(reportReasonCode(reason)));
    if (holdReport) {
        auto holding = holdReport();
        co_await std::move(holding);
    }
    // As the engine: the block comes first and stays when the report then fails.
    if (alsoBlock)
        blocked.insert(accountId);
    // Announced before the queued failure can throw, so the screen shows the block even when the
    // report fails.
    notify();
    maybeFail();
    // The count is held to 0 to 50, so 80 is recorded as 50. The last field is also true if the
    // account was blocked before this report.
    reports.append({accountId, id, std::clamp<int64_t>(count, 0, 50), reportReasonCode(reason),
                    blocked.contains(accountId)});
    co_return;
}

bool FakeChatScreenEngine::canSetDisappearing(const QString& id) const {
    const auto t = thread(id);
    // A chat that is not ready has no timer to set, and noTimerChange lets a test forbid it for
    // one chat.
    return t && t->state == ThreadState::ready && !noTimerChange.contains(id);
}

QCoro::Task<void> FakeChatScreenEngine::setDisappearing(QString id,
                                                        std::optional<std::chrono::seconds> timer) {
    // Turning the timer off is logged as -1, which keeps it apart from a timer of 0 seconds.
    calls.append(QStringLiteral("timer %1 %2").arg(id).arg(timer ? timer->count() : -1));
    maybeFail();
    threads_[id].timer = timer;
    notify();
    co_return;
}

bool FakeChatScreenEngine::callsAllowed(const QString& id) const {
    // Neither side can call while a request is still open.
    return thread(id) && !isRequest(id) && !callsOff.contains(id);
}

std::optional<GroupCallInfo> FakeChatScreenEngine::runningGroupCall(const QString& id) const {
    if (!groupCalls.contains(id))
        return std::nullopt;
    return groupCalls.value(id);
}

bool FakeChatScreenEngine::canStartGroupCall(const QString& id) const {
    const auto t = thread(id);
    // Starting can be forbidden for one chat through noGroupCallStart. canJoinGroupCall() ignores
    // that set, so a member who may not start a call can still join one.
    return t && t->isGroup() && t->state == ThreadState::ready && !noGroupCallStart.contains(id);
}

bool FakeChatScreenEngine::canJoinGroupCall(const QString& id) const {
    const auto t = thread(id);
    return t && t->isGroup() && t->state == ThreadState::ready;
}

QCoro::Task<ChatThread> FakeChatScreenEngine::createGroupChat(QStringList members, QString title) {
    calls.append(QStringLiteral("group %1 %2").arg(members.join(QLatin1Char(',')), title));
    if (holdGroup) {
        auto holding = holdGroup();
        co_await std::move(holding);
    }
    // Groups have a failure hook of their own, so failNextAction stays queued through this call.
    if (failNextGroup) {
        auto fail = std::exchange(failNextGroup, {});
        fail();
    }
    // The creator comes first and is the only admin, which lets it rename the group or set topics
    // right away.
    QList<Member> all{{me_, QStringLiteral("admin")}};
    for (const QString& m : members)
        all.append({m, QStringLiteral("member")});
    ChatThread& t = addThread(fakeGroup(QStringLiteral("group-%1").arg(nextId_++), all));
    t.title = title;
    // Copied before notify(), because its listeners may change threads_ and with it what `t`
    // refers to.
    const ChatThread made = t;
    notify();
    co_return made;
}

QCoro::Task<void> FakeChatScreenEngine::setTopics(QString id, QList<GroupTopic> topics) {
    calls.append(QStringLiteral("topics %1 %2").arg(id).arg(topics.size()));
    if (holdTopics) {
        auto holding = holdTopics();
        co_await std::move(holding);
    }
    if (failNextTopics) {
        auto fail = std::exchange(failNextTopics, {});
        fail();
    }
    // Existence and admin rights are checked after the wait, so a change the test makes while the
    // call is held counts.
    if (!threads_.contains(id))
        throw StateError(QStringLiteral("no thread"));
    ChatThread& t = threads_[id];
    if (!t.isAdmin(me_))
        throw ApiError(403, QStringLiteral("not_admin"));
    // Only the first 30 topics are kept, so a list of 35 loses its last five. savedTopics records
    // the shortened list.
    t.topics = topics.mid(0, 30);
    savedTopics.append(t.topics);
    notify();
}

QCoro::Task<bool> FakeChatScreenEngine::pinChat(QString id, int limit) {
    calls.append(QStringLiteral("pin ") + id);
    if (failNextAction) {
        auto fail = std::exchange(failNextAction, {});
        fail();
    }
    // Already pinned counts as success even when the limit is reached. Only a new pin can be
    // refused, and then nothing is stored or announced.
    if (pinned.contains(id))
        co_return true;
    if (pinnedChats().size() >= limit)
        co_return false;
    pinned.append(id);
    notify();
    co_return true;
}

QCoro::Task<void> FakeChatScreenEngine::unpinChat(QString id) {
    calls.append(QStringLiteral("unpin ") + id);
    pinned.removeAll(id);
    notify();
    co_return;
}

QCoro::Task<std::optional<ChatFolderView>>
FakeChatScreenEngine::createFolder(QString name, QStringList chats, int limit) {
    calls.append(QStringLiteral("create folder ") + name);
    // An empty result means the limit is reached. The caller supplies that limit, and the log
    // entry is written either way.
    if (folderList.size() >= limit)
        co_return std::nullopt;
    ChatFolderView f{QStringLiteral("f%1").arg(nextId_++), name.trimmed(), chats};
    folderList.append(f);
    notify();
    co_return f;
}

QCoro::Task<void> FakeChatScreenEngine::renameFolder(QString id, QString name) {
    calls.append(QStringLiteral("rename folder %1 %2").arg(id, name));
    for (ChatFolderView& f : folderList) {
        // The name is stored without surrounding spaces, while the log keeps it as typed.
        if (f.id == id)
            f.name = name.trimmed();
    }
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::deleteFolder(QString id) {
    calls.append(QStringLiteral("delete folder ") + id);
    folderList.removeIf([&id](const ChatFolderView& f) { return f.id == id; });
    notify();
    co_return;
}

QCoro::Task<void> FakeChatScreenEngine::moveFolder(int from, int to) {
    calls.append(QStringLiteral("move folder %1 %2").arg(from).arg(to));
    // A bad source index changes nothing and does not notify; a bad target is clamped instead.
    if (from < 0 || from >= folderList.size())
        co_return;
    const ChatFolderView f = folderList.takeAt(from);
    // `to` counts positions after the folder has been taken out. With A, B, C, moving 0 to 2
    // leaves B, C and inserts at the end, giving B, C, A.
    folderList.insert(std::clamp(to, 0, int(folderList.size())), f);
    notify();
}

QCoro::Task<void> FakeChatScreenEngine::setInFolder(QString folderId, QString id, bool add) {
    calls.append(QStringLiteral("in folder %1 %2 %3").arg(folderId, id).arg(add));
    for (ChatFolderView& f : folderList) {
        if (f.id != folderId)
            continue;
        if (!add)
            f.chats.removeAll(id);
        else if (!f.chats.contains(id))
            f.chats.append(id);
    }
    notify();
    co_return;
}

// --- mute, settings, receipts and membership -------------------------------------------------

QCoro::Task<void> FakeChatScreenEngine::enterInfo(QString verb) {
    // The shared first step of the tasks below: wait if the test holds them, then throw if the
    // test has a refusal queued for this verb. Callers await it before touching any data, so a
    // refused call changes nothing.
    if (holdInfo) {
        auto holding = holdInfo();
        co_await std::move(holding);
    }
    const auto refusal = refuseNext.constFind(verb);
    if (refusal != refuseNext.constEnd()) {
        // Status and code are copied out first, because removing the entry ends the iterator. The
        // refusal works once, and those for other verbs stay queued.
        const auto [status, code] = *refusal;
        refuseNext.remove(verb);
        throw ApiError(status, code);
    }
}

std::optional<int64_t> FakeChatScreenEngine::mutedUntil(const QString& id) const {
    if (muted.contains(id))
        return int64_t(0);
    const auto it = muteEnds.constFind(id);
    // Ends are kept in whole seconds and compared in microseconds. A mute that ends at 160 seconds
    // is over when the clock reads exactly 160; its entry remains but no longer counts.
    if (it == muteEnds.constEnd() || *it * 1'000'000 <= clock_.now().micros)
        return std::nullopt;
    return *it;
}

QCoro::Task<void> FakeChatScreenEngine::mute(QString id, std::optional<std::chrono::seconds> d) {
    calls.append(QStringLiteral("mute %1 %2").arg(id).arg(d ? d->count() : 0));
    co_await enterInfo(QStringLiteral("mute"));
    // Both records are cleared first, since mutedUntil() looks at the endless one first and an old
    // entry there would hide a new end time.
    muted.remove(id);
    muteEnds.remove(id);
    if (d)
        muteEnds.insert(id, clock_.now().micros / 1'000'000 + d->count());
    else
        muted.insert(id);
    emit mutedChanged(id);
    notify();
}

QCoro::Task<void> FakeChatScreenEngine::unmute(QString id) {
    calls.append(QStringLiteral("unmute ") + id);
    co_await enterInfo(QStringLiteral("unmute"));
    muted.remove(id);
    muteEnds.remove(id);
    emit mutedChanged(id);
    notify();
}

// In a direct chat either side may change settings once the request is settled; in a group only
// admins may.
bool FakeChatScreenEngine::canChangeSettings(const QString& id) const {
    const auto t = thread(id);
    if (!t || t->state != ThreadState::ready || isRequest(id))
        return false;
    return !t->isGroup() || t->isAdmin(me_);
}

bool FakeChatScreenEngine::canAllowCalls(const QString& id) const {
    const auto t = thread(id);
    // Only the side that did not create the chat gets this choice. A chat with no known creator
    // offers it to nobody.
    return t && !t->isGroup() && !isRequest(id) && t->conversation.createdBy &&
           *t->conversation.createdBy != me_;
}

QCoro::Task<void> FakeChatScreenEngine::updateChatSettings(QString id, SettingsChange change) {
    // Logged as a whole change in settingsChanges rather than as text in `calls`, and before any
    // refusal.
    settingsChanges.append({id, change});
    co_await enterInfo(QStringLiteral("updateChatSettings"));
    if (!threads_.contains(id))
        co_return;
    ChatThread& t = threads_[id];
    if (t.isGroup() && !t.isAdmin(me_))
        throw ApiError(403, QStringLiteral("not_admin"));
    // A copy, because the notices come from comparing old and new settings and the next line
    // overwrites the old ones.
    const ChatSettings before = t.conversation.settings;
    t.conversation.settings = applied(before, change);
    for (const QString& code : ChatEngine::settingsNotices(before, t.conversation.settings)) {
        ChatMessage m;
        m.id = QStringLiteral("notice-%1").arg(nextId_++);
        m.conversationId = id;
        m.sender = me_;
        m.text = code;
        m.sentAt = clock_.now();
        // The system flag keeps the notice out of the unread count and the reply lookup, and stops
        // it being pinned, edited or reacted to.
        m.system = true;
        m.notice = code;
        m.noticeArgs = {{QStringLiteral("by"), me_}};
        addMessage(m);
    }
    notify();
}

bool FakeChatScreenEngine::sendsReceiptsIn(const QString& id) const {
    // The global switch and the chat must both allow it; turning receipts on for one chat does not
    // override the global switch.
    return globalReceipts && !quietReceipts.contains(id);
}

QCoro::Task<void> FakeChatScreenEngine::setReceiptsIn(QString id, bool on) {
    calls.append(QStringLiteral("receipts %1 %2").arg(id).arg(on));
    co_await enterInfo(QStringLiteral("setReceiptsIn"));
    // Only the exceptions are stored, so a chat never touched here sends receipts as the global
    // switch says.
    if (on)
        quietReceipts.remove(id);
    else
        quietReceipts.insert(id);
    notify();
}

QCoro::Task<void> FakeChatScreenEngine::addToGroup(QString id, QStringList accounts) {
    calls.append(QStringLiteral("add %1 %2").arg(id, accounts.join(QLatin1Char(','))));
    co_await enterInfo(QStringLiteral("addToGroup"));
    // Checked after enterInfo(), so a group that went away during the wait is reported as not
    // found.
    if (!threads_.contains(id))
        throw ApiError(404, QStringLiteral("not_found"));
    for (const QString& a : accounts)
        threads_[id].conversation.members.append({a, QStringLiteral("member")});
    notify();
}

QCoro::Task<void> FakeChatScreenEngine::removeFromGroup(QString id, QString account) {
    calls.append(QStringLiteral("remove %1 %2").arg(id, account));
    co_await enterInfo(QStringLiteral("removeFromGroup"));
    if (!threads_.contains(id))
        throw ApiError(404, QStringLiteral("not_found"));
    ChatThread& t = threads_[id];
    // Anyone may remove themselves; removing others takes an admin. Unlike leaveGroup(), this
    // keeps the thread and its messages.
    if (!t.isAdmin(me_) && account != me_)
        throw ApiError(403, QStringLiteral("not_admin"));
    t.conversation.members.removeIf([&account](const Member& m) { return m.accountId == account; });
    notify();
}

QCoro::Task<void> FakeChatScreenEngine::renameGroup(QString id, QString title) {
    calls.append(QStringLiteral("rename %1 %2").arg(id, title));
    co_await enterInfo(QStringLiteral("renameGroup"));
    if (!threads_.contains(id))
        throw StateError(QStringLiteral("unknown conversation"));
    ChatThread& t = threads_[id];
    if (!t.isAdmin(me_))
        throw ApiError(403, QStringLiteral("not_admin"));
    // The admin check comes first, so a refused rename keeps the old title. Surrounding spaces are
    // dropped.
    t.title = title.trimmed();
    notify();
}

QCoro::Task<void> FakeChatScreenEngine::leaveGroup(QString id) {
    calls.append(QStringLiteral("leave ") + id);
    co_await enterInfo(QStringLiteral("leaveGroup"));
    threads_.remove(id);
    messages_.remove(id);
    // As in declineRequest(), all three containers must drop the id, or the chat list would show
    // an empty thread.
    order_.removeAll(id);
    notify();
}

bool FakeChatScreenEngine::membersHiddenIn(const QString& id) const {
    const auto t = thread(id);
    // Admins see the full list even when the setting is on, and direct chats never hide members.
    return t && t->isGroup() && t->conversation.settings.hideMembers && !t->isAdmin(me_);
}

bool FakeChatScreenEngine::showsHandleIn(const QString& id, const QString& account) const {
    const auto t = thread(id);
    if (!t || !t->isGroup() || t->conversation.settings.showHandles)
        return true;
    // With handles turned off, they stay hidden only between two ordinary members, and not if the
    // other one is a contact.
    return t->isAdmin(me_) || t->isAdmin(account) || account == me_ || contacts.contains(account);
}

QCoro::Task<void> FakeChatScreenEngine::reconcileDevices() {
    // Changes no data: a test can only see that it was called, hold it, or have it refused.
    calls.append(QStringLiteral("reconcileDevices"));
    co_await enterInfo(QStringLiteral("reconcileDevices"));
}

#include "moc_fake_chat_screen_engine.cpp"
