/*
 * Turns entries from the server's sync queue into chat state. A batch is sorted, and each entry is
 * run through the MLS device in the vault; decrypted application payloads are then tried against
 * one decoder after another until one matches. Handlers change threads, messages, typing and call
 * state in memory and queue delivery receipts. Only after the loop does the batch send those
 * receipts, persist the touched conversations, notify listeners and acknowledge the entries, in
 * that order.
 */
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "bridge/native_errors.h"
#include "chat/chat_engine.h"
#include "crypto/mls_vault.h"
#include "platform/clock.h"
#include "platform/detach.h"

#include <QPointer>
#include <algorithm>

namespace {
// Serves both as the greatest accepted clock difference for a typing signal and as the delay
// before the typing display is refreshed.
constexpr auto kTypingWindow = std::chrono::seconds(6);
constexpr auto kCallFresh = std::chrono::seconds(60);
// Most ids sent in one acknowledgement: 450 handled entries go out as 200, 200 and 50.
constexpr qsizetype kAckChunk = 200;

// Works in both directions, since the sender's clock may be ahead or behind. Both bounds are
// exclusive, so a difference of exactly the window is outside it.
bool within(Time a, Time b, std::chrono::microseconds window) {
    const auto d = a - b;
    return d < window && d > -window;
}
} // namespace

// Goes through serial() instead of calling batch directly. The job captures the entries by value,
// so it does not depend on this call's arguments.
QCoro::Task<QStringList> ChatEngine::receive(QList<SyncEntry> entries, bool ack) {
    auto job = [=, this] { return batch(entries, ack); };
    auto running = serial(std::move(job));
    QStringList handled = co_await std::move(running);
    co_return handled;
}

// Starts from cursor 0 on each call and follows the pages until the server reports no more. A page
// is received and acknowledged in full before the next one is requested.
QCoro::Task<void> ChatEngine::syncNow() {
    int64_t cursor = 0;
    while (true) {
        const SyncPage page = co_await api_->sync(cursor);
        co_await receive(page.entries, true);
        if (!page.more)
            break;
        cursor = page.nextCursor;
    }
}

QCoro::Task<QStringList> ChatEngine::batch(QList<SyncEntry> entries, bool ack) {
    // Order matters because a welcome or commit has to be processed before the messages that rely
    // on it. Cursor and seq pairs (5,2), (4,9), (5,1) become (4,9), (5,1), (5,2).
    std::stable_sort(entries.begin(), entries.end(), [](const SyncEntry& a, const SyncEntry& b) {
        return a.cursor != b.cursor ? a.cursor < b.cursor : a.seq < b.seq;
    });
    QStringList handled;
    QStringList touched;
    auto listGroups = [](MlsDevice& d) { return d.groupIds(); };
    auto listing = vault_->read(std::move(listGroups));
    const QStringList heldIds = co_await std::move(listing);
    // Shared by reference with handle, so a welcome early in the batch lets later entries for the
    // same group be decrypted.
    QSet<QString> held(heldIds.begin(), heldIds.end());
    for (const SyncEntry& entry : entries) {
        bool ok = false;
        try {
            // Only MlsFailure is absorbed, so one undecryptable entry does not stop the rest.
            // Another exception ends the batch before anything is acknowledged.
            ok = co_await handle(entry, held);
        } catch (const MlsFailure&) {
            ok = false;
        }
        if (!ok)
            ++failures;
        // Failed entries are listed as well, so they are acknowledged along with the successful
        // ones.
        handled.append(entry.messageId);
        if (!touched.contains(entry.conversationId))
            touched.append(entry.conversationId);
    }

    // Taken as copies and cleared before the first await below, so receipts queued meanwhile stay
    // for a later batch.
    const QStringList order = pendingOrder_;
    const auto pending = pendingReceipts_;
    pendingOrder_.clear();
    pendingReceipts_.clear();
    for (const QString& conversationId : order) {
        // A direct chat that is still an incoming request gets no delivered receipt. Its queued
        // ids were cleared above, so they are dropped, not postponed.
        const auto t = threads_.constFind(conversationId);
        if (t != threads_.constEnd() && !t->isGroup() && isIncomingRequest(conversationId))
            continue;
        co_await sendControlNow(
            conversationId, encodeReceipt(QStringLiteral("delivered"), pending[conversationId]));
    }
    // Persisting comes before acknowledging: if it throws, the server has not yet been told that
    // these entries were handled.
    for (const QString& conversationId : touched)
        co_await persist(conversationId);
    notify();

    if (ack && !handled.isEmpty()) {
        for (qsizetype i = 0; i < handled.size(); i += kAckChunk)
            co_await api_->ack(handled.mid(i, kAckChunk));
    }
    co_return handled;
}

// The map groups payload ids by conversation, and the list remembers the order in which
// conversations first appeared. Queuing for A, B, A gives the order A, B, with two ids in A's
// single receipt. Both must be changed together.
void ChatEngine::queueDelivered(const QString& conversationId, const QString& payloadId) {
    if (!pendingReceipts_.contains(conversationId))
        pendingOrder_.append(conversationId);
    pendingReceipts_[conversationId].append(payloadId);
}

// Returns whether the entry was dealt with; batch counts false as a failure. Entries that are
// understood but deliberately ignored return true.
QCoro::Task<bool> ChatEngine::handle(const SyncEntry& entry, QSet<QString>& held) {
    const QString gid = entry.conversationId;
    const bool holds = held.contains(gid);
    if (entry.kind == QLatin1String("welcome")) {
        if (holds) {
            // A welcome for a group already held is accepted only while the local copy is at epoch
            // 0. That copy is forgotten first so the join can take its place.
            const int64_t epoch = co_await groupEpoch(gid);
            if (epoch != 0)
                co_return false;
            auto forget = [gid](MlsDevice& d) { return d.forgetGroup(gid); };
            auto forgetting = vault_->change(std::move(forget));
            co_await std::move(forgetting);
            held.remove(gid);
        }
        const Bytes welcome = entry.ciphertext;
        auto join = [welcome](MlsDevice& d) { return d.join(welcome); };
        auto joining = vault_->change(std::move(join));
        const QString joined = co_await std::move(joining);
        // The group named inside the welcome must be the conversation it was delivered under.
        // Otherwise the freshly joined group is forgotten again.
        if (joined != gid) {
            auto forget = [joined](MlsDevice& d) { return d.forgetGroup(joined); };
            auto forgetting = vault_->change(std::move(forget));
            co_await std::move(forgetting);
            co_return false;
        }
        held.insert(gid);
        const Conversation conversation = co_await api_->conversation(gid);
        upsert(conversation, ThreadState::ready);
        co_return true;
    }
    if (entry.kind != QLatin1String("commit") && entry.kind != QLatin1String("proposal") &&
        entry.kind != QLatin1String("application"))
        co_return false;
    // Without the group nothing can be decrypted. A commit is then passed over as handled, while a
    // proposal or application message counts as a failure.
    if (!holds)
        co_return entry.kind == QLatin1String("commit");

    const bool commit = entry.kind == QLatin1String("commit");
    QSet<QString> before;
    if (commit)
        before = co_await memberIds(gid);
    const Bytes ciphertext = entry.ciphertext;
    auto process = [gid, ciphertext](MlsDevice& d) { return d.process(gid, ciphertext); };
    auto processing = vault_->change(std::move(process));
    const MlsReceived received = co_await std::move(processing);
    switch (received.kind) {
    case MlsReceivedKind::removed: {
        const auto it = threads_.find(gid);
        // The thread stays in the list but waits for a new welcome.
        if (it != threads_.end())
            it->state = ThreadState::waitingForWelcome;
        co_return true;
    }
    case MlsReceivedKind::commit: {
        const QSet<QString> after = co_await memberIds(gid);
        Q_UNUSED(before)
        Q_UNUSED(after)
        const auto it = threads_.constFind(gid);
        // A commit may have changed the membership, so a group's details are fetched again,
        // keeping its current state. An ApiError is tolerated because the vault has already
        // processed the commit.
        if (it != threads_.constEnd() && it->isGroup()) {
            try {
                const Conversation fresh = co_await api_->conversation(gid);
                upsert(fresh, threads_[gid].state);
            } catch (const ApiError&) {
            }
        }
        co_return true;
    }
    case MlsReceivedKind::proposal:
    case MlsReceivedKind::ownEcho:
        co_return true;
    case MlsReceivedKind::application:
        const bool ok = co_await handleApplication(entry, received);
        co_return ok;
    }
    co_return false;
}

QCoro::Task<bool> ChatEngine::handleApplication(const SyncEntry& entry,
                                                const MlsReceived& received) {
    const QString gid = entry.conversationId;
    const QString sender = entry.senderAccountId;
    // The identity authenticated by MLS must equal the account and device claimed by the server
    // entry. For account a1 on device d2 that is "a1:d2"; a missing or different identity rejects
    // the payload.
    if (!received.sender || *received.sender != sender + QLatin1Char(':') + entry.senderDeviceId)
        co_return false;
    const Bytes plaintext = received.plaintext.value_or(Bytes());
    // The hook sees the payload before the decoders below and ends processing by returning true.
    if (onPayload && onPayload(gid, sender, entry.senderDeviceId, plaintext))
        co_return true;
    const bool own = sender == accountId_;
    const bool blocked = isBlocked(sender);
    const Time arrival = now();

    if (isGroupInfo(plaintext)) {
        const auto it = threads_.find(gid);
        // Titles and topics are taken only from a group admin. From others the payload is consumed
        // without effect.
        if (it != threads_.end() && it->isGroup() && it->isAdmin(sender)) {
            if (const auto title = decodeGroupInfo(plaintext))
                it->title = *title;
            if (const auto topics = decodeGroupTopics(plaintext))
                it->topics = *topics;
        }
        co_return true;
    }
    if (isSettingsChanged(plaintext)) {
        co_await settingsChanged(gid, sender);
        co_return true;
    }
    if (const auto receipt = decodeReceipt(plaintext)) {
        applyReceipt(gid, sender, receipt->kind, receipt->ids);
        co_return true;
    }
    if (const auto typedAt = decodeTyping(plaintext)) {
        // The sender's time only decides whether the signal is current; what is stored is the
        // local arrival time.
        if (!own && within(*typedAt, arrival, kTypingWindow)) {
            typing_[gid].insert(sender, arrival);
            scheduleTypingRefresh();
        }
        co_return true;
    }
    const auto t = thread(gid);
    if (const auto signal = decodeCall(entry, plaintext, t && t->isGroup())) {
        // The extra microsecond offsets the exclusive bound in within, so a signal exactly 60
        // seconds away still counts as fresh.
        const bool fresh = within(signal->at, arrival, kCallFresh + std::chrono::microseconds(1));
        if (signal->group) {
            // Stored calls are loaded before the first signal is applied. Stale signals still
            // update the group call record; freshness only decides whether the signal is emitted.
            if (!groupCallsLoaded_)
                co_await loadGroupCalls();
            if (applyGroupCall(*signal))
                co_await saveGroupCalls();
            if (fresh)
                emit calls(*signal);
        } else if (fresh && !blocked && !isRequest(gid) && callsAllowed(gid)) {
            emit calls(*signal);
        }
        co_return true;
    }
    if (const auto att = decodeAttachment(plaintext, arrival)) {
        if (!blocked) {
            ChatMessage m;
            // Prefixing the sender keeps equal payload ids from two accounts apart: "a1/7" and
            // "b2/7".
            m.id = sender + QLatin1Char('/') + att->id;
            m.conversationId = gid;
            m.sender = sender;
            m.text = att->attachment.label();
            m.sentAt = att->sentAt;
            m.out = own;
            m.seen = own;
            m.attachment = att->attachment;
            m.forwarded = att->forwarded;
            // The countdown runs from local arrival, not from the sending time: a one-hour timer
            // on a message arriving at 12:00 expires at 13:00.
            if (att->timer)
                m.expiresAt = arrival + *att->timer;
            m.topic = att->topic;
            add(m);
            if (!own)
                queueDelivered(gid, att->id);
            answeredBy(gid, sender);
        }
        co_return true;
    }
    if (const auto timer = decodeTimer(plaintext); timer.matched) {
        if (!blocked)
            applyTimer(gid, sender, timer.timer);
        co_return true;
    }
    if (const auto action = decodeAction(plaintext, sender)) {
        if (!blocked)
            applyAction(gid, sender, *action);
        co_return true;
    }
    if (const auto profile = decodeProfile(plaintext); profile.matched) {
        if (!own)
            if (const auto phone = decodeProfilePhone(plaintext))
                checkPhone(sender, *phone);
        // The username lookup finishes before the profile details are applied.
        auto accepting = acceptProfile(sender, profile.username);
        co_await std::move(accepting);
        acceptProfileDetails(sender, decodeProfileDetails(plaintext));
        co_return true;
    }
    // Plain text is tried last; a payload that does not decode here either is reported as a
    // failure.
    const auto text = decodeText(plaintext, arrival);
    if (!text)
        co_return false;
    if (!blocked) {
        ChatMessage m;
        // Text without its own id falls back to the server's message id, and further down it gets
        // no delivered receipt.
        m.id = text->id ? sender + QLatin1Char('/') + *text->id : entry.messageId;
        m.conversationId = gid;
        m.sender = sender;
        m.text = text->text;
        m.sentAt = text->sentAt;
        m.out = own;
        m.seen = own;
        m.replyTo = text->replyTo;
        m.forwarded = text->forwarded;
        m.topic = text->topic;
        if (text->timer)
            m.expiresAt = arrival + *text->timer;
        add(m);
        // The message has arrived, so its sender is no longer shown as typing.
        const auto typing = typing_.find(gid);
        if (typing != typing_.end())
            typing->remove(sender);
        answeredBy(gid, sender);
        if (!own && text->id)
            queueDelivered(gid, *text->id);
    }
    co_return true;
}

// A receipt from the own account means another of its devices read the chat, so incoming messages
// become seen. One from somebody else marks the own outgoing messages it lists as delivered, and a
// read receipt implies delivery. Unlisted messages stay untouched.
void ChatEngine::applyReceipt(const QString& conversationId, const QString& sender,
                              const QString& kind, const QStringList& ids) {
    QList<ChatMessage>* list = listOf(conversationId);
    if (!list)
        return;
    const QSet<QString> wanted(ids.begin(), ids.end());
    const bool read = kind == QLatin1String("read");
    for (ChatMessage& m : *list) {
        if (!wanted.contains(m.ref()))
            continue;
        if (sender == accountId_) {
            if (read && !m.out)
                m.seen = true;
        } else if (m.out && m.sender == accountId_) {
            m.deliveredTo.insert(sender);
            if (read)
                m.readBy.insert(sender);
        }
    }
}

void ChatEngine::scheduleTypingRefresh() {
    QPointer<ChatEngine> self(this);
    Timers& timers = timers_;
    // The lambda captures nothing and takes its state as parameters, because parameters live in
    // the coroutine frame while captures would die with the temporary closure.
    detach(
        this,
        [](QPointer<ChatEngine> self, Timers& timers) -> QCoro::Task<void> {
            co_await timers.sleep(kTypingWindow);
            if (self)
                self->notify();
        }(self, timers),
        QStringLiteral("typing refresh"));
}
