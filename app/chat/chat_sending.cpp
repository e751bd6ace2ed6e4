/*
 * Carries out what the user does in a chat, from sending and retrying to reactions, pins, read
 * marks, typing signals and the disappearing timer. Entry points such as sendText and act copy
 * their arguments into a job for serial, and jobs call the unwrapped forms of each other directly.
 * An own text is encrypted, stored, put in the outbox and then delivered, with the outcome kept as
 * its status. Actions for everyone and timer changes are sent first and applied here only once the
 * send has succeeded.
 */
#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "chat/ciphertext_epoch.h"
#include "crypto/mls_vault.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "storage/argument_error.h"

namespace {
constexpr auto kTypingEvery = std::chrono::seconds(5);
constexpr int kPinsKept = 3;
const QString kSendApplication = QStringLiteral("application");
const QString kSendNoWake = QStringLiteral("none");

// The timers setTimerNow accepts: 1, 7 and 90 days, in seconds.
bool knownTimer(std::chrono::seconds t) {
    return t.count() == 86'400 || t.count() == 604'800 || t.count() == 7'776'000;
}
} // namespace

// applyTimer does not limit its timer to the three known values, so the default case labels the
// rest in whole days: 172,800 and 200,000 seconds both give "2 days", as the division drops the
// remainder.
QString ChatEngine::disappearLabel(std::chrono::seconds timer) {
    switch (timer.count()) {
    case 86'400:
        return QStringLiteral("24 hours");
    case 604'800:
        return QStringLiteral("7 days");
    case 7'776'000:
        return QStringLiteral("90 days");
    default:
        return QString::number(timer.count() / 86'400) + QStringLiteral(" days");
    }
}

// Runs as a vault change, not a read like groupEpoch, because MLS encryption moves the sender's
// key state forward. The lambda holds copies, so it does not depend on the caller's arguments.
QCoro::Task<Bytes> ChatEngine::encrypt(QString conversationId, Bytes payload) {
    auto seal = [conversationId, payload](MlsDevice& d) {
        return d.encrypt(conversationId, payload);
    };
    auto sealing = vault_->change(std::move(seal));
    Bytes ciphertext = co_await std::move(sealing);
    co_return ciphertext;
}

QCoro::Task<int64_t> ChatEngine::groupEpoch(const QString& conversationId) {
    auto ask = [conversationId](MlsDevice& d) { return d.epoch(conversationId); };
    auto asking = vault_->read(std::move(ask));
    const int32_t epoch = co_await std::move(asking);
    co_return int64_t(epoch);
}

// Makes a new message id for each call and leaves no outbox entry, so a failure reaches the caller
// as an exception and retry has nothing to pick up.
QCoro::Task<void> ChatEngine::post(const QString& conversationId, const Bytes& payload,
                                   std::optional<QString> wake) {
    const Bytes ciphertext = co_await encrypt(conversationId, payload);
    const int64_t epoch = co_await groupEpoch(conversationId);
    co_await api_->send(conversationId, ciphertext, newMessageId(), epoch, kSendApplication,
                        std::nullopt, std::move(wake));
}

// With a thread timer of 86,400 seconds the message expires 24 hours after sentAt. An unknown
// thread, or one without a timer, leaves expiresAt empty.
ChatMessage ChatEngine::newOwnMessage(const QString& conversationId, bool forwarded) const {
    ChatMessage m;
    m.id = newMessageId();
    m.conversationId = conversationId;
    m.sender = accountId_;
    m.sentAt = now();
    m.out = true;
    m.status = MessageStatus::sending;
    m.forwarded = forwarded;
    const auto t = thread(conversationId);
    if (t && t->timer)
        m.expiresAt = m.sentAt + *t->timer;
    m.topic = sendingTopic(conversationId);
    return m;
}

QCoro::Task<ChatMessage> ChatEngine::sendOwn(ChatMessage m, Bytes payload) {
    // Encrypted before it is stored: a message that cannot be encrypted never shows.
    const Bytes ciphertext = co_await encrypt(m.conversationId, payload);
    add(m);
    // The payload stays beside the ciphertext so a retry after a commit can encrypt it again.
    outbox_.insert(m.id, {ciphertext, payload});
    // Saved while the status is still sending, before the network is touched; deliver saves again
    // with the outcome.
    co_await persist(m.conversationId);

    co_await deliver(m.conversationId, m.id, false);
    co_await afterOwnMessage(m.conversationId, m.id);
    // deliver changes the stored message, not m, so the result is read back by id. If it has been
    // removed meanwhile, the caller gets m, still marked as sending.
    const ChatMessage* now = messageById(m.conversationId, m.id);
    co_return now ? *now : m;
}

// The id, time, topic and timer go into both the stored message and the payload. Nothing is
// awaited between newOwnMessage and encodeText, so the two reads of the thread's timer agree.
QCoro::Task<ChatMessage> ChatEngine::sendTextJob(QString conversationId, QString text,
                                                 bool automatic, bool forwarded,
                                                 std::optional<MessageRef> replyTo) {
    ChatMessage m = newOwnMessage(conversationId, forwarded);
    m.text = text;
    m.replyTo = replyTo;
    const auto t = thread(conversationId);
    const std::optional<std::chrono::seconds> timer = t ? t->timer : std::nullopt;
    const Bytes payload =
        encodeText(text, m.sentAt, m.id, replyTo, forwarded, timer, m.topic, automatic);
    auto sending = sendOwn(m, payload);
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

QCoro::Task<ChatMessage> ChatEngine::sendText(QString conversationId, QString text, bool automatic,
                                              bool forwarded, std::optional<MessageRef> replyTo) {
    return serial(
        [=, this] { return sendTextJob(conversationId, text, automatic, forwarded, replyTo); });
}

// A message that was sent counts as the answer to an incoming request; a failed one leaves the
// request open. befriend is called in both cases.
QCoro::Task<void> ChatEngine::afterOwnMessage(QString conversationId, QString messageId) {
    const ChatMessage* m = messageById(conversationId, messageId);
    if (m && m->status == MessageStatus::sent && isIncomingRequest(conversationId)) {
        co_await answered(conversationId);
        co_await persist(conversationId);
        notify();
    }
    befriend(conversationId);
}

// Sends the outbox entry of one message and writes the outcome to its status; without an entry it
// does nothing. A failed send does not leave as an exception: it becomes the failed status, with
// lastError set for an API error, and the entry stays for a later retry.
QCoro::Task<void> ChatEngine::deliver(QString conversationId, QString messageId, bool retrying) {
    const auto entry = outbox_.constFind(messageId);
    if (entry == outbox_.constEnd())
        co_return;
    ChatMessage* m = messageById(conversationId, messageId);
    if (m)
        m->status = MessageStatus::sending;
    notify();

    MessageStatus status = MessageStatus::failed;
    // Copied before the first wait: the outbox can change while a send is running, which could
    // invalidate the iterator.
    Bytes ciphertext = entry->ciphertext;
    const Bytes payload = entry->payload;
    // An exception that is no ApiError clears lastError, so an older error does not stand for this
    // failure.
    const auto setFailure = [this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const ApiError& e) {
            lastError = e.error();
        } catch (...) {
            lastError.reset();
        }
    };
    // The epoch is read from the ciphertext, not asked of the group, which may have moved on since
    // the encryption. If none can be read, nothing is sent and the message fails.
    const auto epoch = ciphertextEpoch(ciphertext);
    if (!epoch) {
        lastError.reset();
    } else {
        std::exception_ptr failure;
        bool stale = false;
        try {
            co_await api_->send(conversationId, ciphertext, messageId, *epoch, kSendApplication);
            status = MessageStatus::sent;
        } catch (const StaleEpoch&) {
            stale = true;
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        // A ciphertext of a past epoch can never be read by the members again: made anew in
        // the current epoch, under the same client id, it is still the same message.
        if (stale && retrying && !payload.isEmpty()) {
            // Only a retry gets here; a first delivery with a stale epoch just fails. Example: the
            // ciphertext is of epoch 4 and the group is at 5, so the payload is encrypted again
            // and sent with the new epoch. If the group here is still at 4, a new ciphertext would
            // be no better and the failure stands.
            try {
                const int64_t current = co_await groupEpoch(conversationId);
                if (current > *epoch) {
                    ciphertext = co_await encrypt(conversationId, payload);
                    // Stored before the send, so that if this one fails too, the next retry starts
                    // from the newer ciphertext.
                    outbox_.insert(messageId, {ciphertext, payload});
                    const auto fresh = ciphertextEpoch(ciphertext);
                    if (fresh) {
                        co_await api_->send(conversationId, ciphertext, messageId, *fresh,
                                            kSendApplication);
                        status = MessageStatus::sent;
                        failure = nullptr;
                    }
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (status == MessageStatus::sent) {
            outbox_.remove(messageId);
            lastError.reset();
        } else if (failure) {
            setFailure(failure);
        } else {
            lastError.reset();
        }
    }
    // Looked up again, because the earlier pointer may no longer be valid after the waits.
    m = messageById(conversationId, messageId);
    if (m)
        m->status = status;
    co_await persist(conversationId);
    notify();
}

// The caller's copy may be old, so the stored status decides. A message that is already sent, or
// gone from the list, is left alone.
QCoro::Task<void> ChatEngine::retryJob(ChatMessage message) {
    const ChatMessage* m = messageById(message.conversationId, message.id);
    if (!m || m->status == MessageStatus::sent)
        co_return;
    co_await deliver(message.conversationId, message.id, true);
}

QCoro::Task<void> ChatEngine::retry(ChatMessage message) {
    return serial([=, this] { return retryJob(message); });
}

// For signals that may be lost, such as receipts and typing: failures are swallowed so that the
// caller goes on with its own state. Use post where a failure must be known.
QCoro::Task<void> ChatEngine::sendControlNow(QString conversationId, Bytes payload) {
    try {
        co_await post(conversationId, payload, kSendNoWake);
    } catch (...) {
    }
}

QCoro::Task<void> ChatEngine::sendControl(QString conversationId, Bytes payload) {
    return serial([=, this] { return sendControlNow(conversationId, payload); });
}

// The send comes first: if post throws, the local message stays as it was. The local change then
// passes the checks of applyAction with the own account as the actor.
QCoro::Task<void> ChatEngine::actJob(ChatMessage message, QString type, ActionOptions options,
                                     bool allowed, MessageRef target) {
    if (!allowed)
        throw StateError(QStringLiteral("not allowed for this message"));
    co_await post(message.conversationId, encodeAction(type, target, options), kSendNoWake);
    MessageAction action{type, target, options.emoji, options.text, options.on};
    applyAction(message.conversationId, accountId_, action);
    co_await persist(message.conversationId);
    notify();
}

// The caller works out allowed, but the refusal is thrown inside the job, so it arrives as a
// StateError from the task.
QCoro::Task<void> ChatEngine::act(ChatMessage message, QString type, ActionOptions options,
                                  bool allowed) {
    const MessageRef target = message.key();
    return serial([=, this] { return actJob(message, type, options, allowed, target); });
}

// A null emoji takes the own reaction away, which stays possible in a chat where canReact is
// false.
QCoro::Task<void> ChatEngine::react(ChatMessage message, std::optional<QString> emoji) {
    const bool allowed = message.status == MessageStatus::sent && !message.system &&
                         !message.deleted && (!emoji || canReact(message.conversationId));
    const ActionOptions options{emoji, false, std::nullopt};
    auto acting = act(message, QStringLiteral("react"), options, allowed);
    co_await std::move(acting);
}

QCoro::Task<void> ChatEngine::editMessage(ChatMessage message, QString text) {
    // Trimming serves only to check that something is left; the text itself goes out untrimmed.
    const bool allowed = canEdit(message) && !trimUnicode(text).isEmpty();
    const ActionOptions options{std::nullopt, false, text};
    auto acting = act(message, QStringLiteral("edit"), options, allowed);
    co_await std::move(acting);
}

QCoro::Task<void> ChatEngine::deleteForEveryone(ChatMessage message) {
    const ActionOptions options{};
    auto acting = act(message, QStringLiteral("delete"), options, canDeleteForEveryone(message));
    co_await std::move(acting);
}

QCoro::Task<void> ChatEngine::setPinned(ChatMessage message, bool on) {
    const ActionOptions options{std::nullopt, on, std::nullopt};
    auto acting = act(message, QStringLiteral("pin"), options, canPin(message));
    co_await std::move(acting);
}

// Applies one action to the stored message, judged by who did it. A missing message, an unknown
// type or a refused action changes nothing and skips notify. Saving is left to the caller, as in
// actJob.
void ChatEngine::applyAction(const QString& conversationId, const QString& actor,
                             const MessageAction& action) {
    const auto found = findMessage(conversationId, action.target);
    if (!found)
        return;
    ChatMessage* m = messageById(conversationId, found->id);
    if (!m)
        return;
    if (action.type == QLatin1String("react")) {
        if (m->deleted)
            return;
        if (action.emoji) {
            if (!mayReact(conversationId, actor))
                return;
            // Keyed by actor, so a second emoji from the same account replaces the first.
            m->reactions.insert(actor, *action.emoji);
        } else {
            m->reactions.remove(actor);
        }
    } else if (action.type == QLatin1String("edit")) {
        if (actor != m->sender || m->deleted || m->attachment || !action.text)
            return;
        m->text = *action.text;
        m->editedAt = now();
    } else if (action.type == QLatin1String("delete")) {
        if (actor != m->sender || m->deleted)
            return;
        // The message stays in the list as a marker without its content. The attachment is copied
        // first because forgetAttachment needs it after the field is reset.
        const std::optional<Attachment> removed = m->attachment;
        m->deleted = true;
        m->text = QStringLiteral("This message was deleted");
        m->attachment.reset();
        m->pinned = false;
        m->editedAt.reset();
        m->reactions.clear();
        if (removed)
            forgetAttachment(*removed);
    } else if (action.type == QLatin1String("pin")) {
        // In a group only an admin may pin or unpin; in a direct chat either side may.
        const auto t = threads_.constFind(conversationId);
        if (t == threads_.constEnd() || (t->isGroup() && !t->isAdmin(actor)) || m->deleted)
            return;
        m->pinned = action.on;
        if (action.on) {
            // Only the pins nearest the end of the list stay.
            int kept = 0;
            // Example: messages 2, 5 and 6 are pinned and 8 is added. Counting from the end keeps
            // 8, 6 and 5, and 2 loses its pin. An older message pinned while three later ones are
            // pinned is itself dropped.
            QList<ChatMessage>& list = messages_[conversationId];
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                if (!it->pinned)
                    continue;
                if (kept < kPinsKept)
                    ++kept;
                else
                    it->pinned = false;
            }
        }
    } else {
        return;
    }
    notify();
}

// Removes the message from this device's list; nothing is sent to the other members.
QCoro::Task<void> ChatEngine::deleteForMeJob(ChatMessage message) {
    QList<ChatMessage>* list = listOf(message.conversationId);
    if (!list)
        co_return;
    for (qsizetype i = 0; i < list->size(); ++i) {
        if ((*list)[i].id != message.id)
            continue;
        // Copied before removeAt destroys the message that holds it.
        const std::optional<Attachment> a = (*list)[i].attachment;
        list->removeAt(i);
        if (a)
            forgetAttachment(*a);
        co_await persist(message.conversationId);
        notify();
        co_return;
    }
}

QCoro::Task<void> ChatEngine::deleteForMe(ChatMessage message) {
    return serial([=, this] { return deleteForMeJob(message); });
}

// Protection is judged by the chat the message comes from, not by the target. Text goes on as a
// new message marked as forwarded, without any reply reference.
QCoro::Task<ChatMessage> ChatEngine::forward(ChatMessage message, QString target) {
    if (message.deleted || message.system)
        throw StateError(QStringLiteral("nothing to forward"));
    if (isProtected(message.conversationId))
        throw StateError(QStringLiteral("a protected chat"));
    if (message.attachment) {
        auto forwarding = forwardAttachment(message, target);
        ChatMessage sent = co_await std::move(forwarding);
        co_return sent;
    }
    const std::optional<MessageRef> noReply;
    auto sending = sendText(target, message.text, false, true, noReply);
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

// Gathers all unseen incoming messages into one receipt. seen is set before the first wait, so a
// later job does not collect the same messages again. With nothing new it neither saves nor
// notifies.
QCoro::Task<void> ChatEngine::markReadJob(QString conversationId) {
    QList<ChatMessage>* list = listOf(conversationId);
    if (!list)
        co_return;
    QStringList refs;
    for (ChatMessage& m : *list) {
        if (!m.out && !m.system && !m.seen) {
            m.seen = true;
            refs.append(m.ref());
        }
    }
    if (refs.isEmpty())
        co_return;
    // An incoming request gets no receipt, so its sender is not told that it was read. The read
    // state is saved whether or not the receipt goes out.
    if (sendsReceiptsIn(conversationId) && !isIncomingRequest(conversationId))
        co_await sendControlNow(conversationId, encodeReceipt(QStringLiteral("read"), refs));
    co_await persist(conversationId);
    notify();
}

QCoro::Task<void> ChatEngine::markRead(QString conversationId) {
    return serial([=, this] { return markReadJob(conversationId); });
}

// Lets through at most one signal per chat in 5 seconds: after one at second 10, a call at 12 is
// dropped and one at 15 passes, since the gap is then no longer below the limit.
QCoro::Task<void> ChatEngine::notifyTypingJob(QString conversationId) {
    if (!sendTyping)
        co_return;
    const Time t = now();
    const auto last = lastTypingSent_.constFind(conversationId);
    if (last != lastTypingSent_.constEnd() && t - *last < kTypingEvery)
        co_return;
    const auto th = threads_.constFind(conversationId);
    if (th == threads_.constEnd() || th->state != ThreadState::ready || isRequest(conversationId))
        co_return;
    // Noted before the send, so a failed signal counts towards the limit as well.
    lastTypingSent_.insert(conversationId, t);
    co_await sendControlNow(conversationId, encodeTyping(t));
}

QCoro::Task<void> ChatEngine::notifyTyping(QString conversationId) {
    return serial([=, this] { return notifyTypingJob(conversationId); });
}

QCoro::Task<void> ChatEngine::setDisappearing(QString conversationId,
                                              std::optional<std::chrono::seconds> timer) {
    return serial([=, this] { return setTimerNow(conversationId, timer); });
}

// A null timer turns disappearing messages off and skips the check of values. A failed send throws
// before applyTimer, so the thread keeps its old timer. Unlike actJob, this passes no wake value.
QCoro::Task<void> ChatEngine::setTimerNow(QString conversationId,
                                          std::optional<std::chrono::seconds> timer) {
    if (!canSetDisappearing(conversationId))
        throw StateError(QStringLiteral("not allowed in this chat"));
    if (timer && !knownTimer(*timer))
        throw ArgumentError(QStringLiteral("timer"), QStringLiteral("not a disappearing timer"),
                            QString::number(timer->count()));
    const Bytes payload = encodeTimer(timer);
    const Bytes ciphertext = co_await encrypt(conversationId, payload);
    const int64_t epoch = co_await groupEpoch(conversationId);
    co_await api_->send(conversationId, ciphertext, newMessageId(), epoch, kSendApplication);
    applyTimer(conversationId, accountId_, timer);
    co_await persist(conversationId);
    notify();
}

// In a group only an admin's change counts. An unchanged timer returns early, so a repeated
// setting adds no second notice.
void ChatEngine::applyTimer(const QString& conversationId, const QString& actor,
                            std::optional<std::chrono::seconds> timer) {
    const auto it = threads_.find(conversationId);
    if (it == threads_.end())
        return;
    if (it->isGroup() && !it->isAdmin(actor))
        return;
    if (it->timer == timer)
        return;
    it->timer = timer;
    const QString who = actor == accountId_ ? QStringLiteral("You") : displayNameOf(actor);
    // The notice carries arguments beside its English text: the actor's id and, for a timer that
    // is set, the seconds. For 604,800 from the own account the text is "You turned on
    // disappearing messages (7 days)."
    QMap<QString, QString> args{{QStringLiteral("by"), actor}};
    if (!timer) {
        addNotice(conversationId, who + QStringLiteral(" turned off disappearing messages."), now(),
                  args, QStringLiteral("timer_off"));
        return;
    }
    args.insert(QStringLiteral("seconds"), QString::number(timer->count()));
    addNotice(conversationId,
              who + QStringLiteral(" turned on disappearing messages (") + disappearLabel(*timer) +
                  QStringLiteral(")."),
              now(), args, QStringLiteral("timer_on"));
}

// Uses the unwrapped setTimerNow. Where there is no default, the thread is not ready or the change
// is not allowed, it returns quietly instead of throwing.
QCoro::Task<void> ChatEngine::applyDefaultTimer(QString conversationId) {
    const auto it = threads_.constFind(conversationId);
    if (!defaultDisappear || it == threads_.constEnd() || it->state != ThreadState::ready ||
        !canSetDisappearing(conversationId))
        co_return;
    co_await setTimerNow(conversationId, defaultDisappear);
}
