/*
 * Sends, forwards, opens and saves attachments for the chat engine. Sending has two stages: the
 * attachment store uploads the content outside the engine's queue, then the resulting Attachment
 * goes into a message that is built and sent as a job on the queue. Since the engine may be gone
 * after an upload or download, the coroutines hold their own shared pointers to the store and the
 * vault, and check a QPointer before they touch the engine again. Plain opening needs no such
 * check, as it doesn't use the engine after the wait.
 */
#include "api/api_error.h"
#include "chat/attachments/shared_links.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "chat/save_attachment.h"
#include "media/media_preparation.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

// Sealing, uploads and downloads run outside the queue, so the engine can be closed and
// destroyed while one is under way; it is touched again only while it lives.
void requireEngine(const QPointer<ChatEngine>& engine) {
    if (!engine)
        throw ApiError(0, QStringLiteral("closed"));
}

} // namespace

// For use within one step. Code that waits on the store takes sharedAttachmentStore() instead,
// because this reference doesn't keep the store alive.
AttachmentStore& ChatEngine::attachmentStore() const {
    if (!attachments_)
        throw StateError(QStringLiteral("no attachment store"));
    return *attachments_;
}

// The returned pointer shares ownership, so a transfer under way keeps its store when the engine
// is destroyed.
std::shared_ptr<AttachmentStore> ChatEngine::sharedAttachmentStore() const {
    if (!attachments_)
        throw StateError(QStringLiteral("no attachment store"));
    return attachments_;
}

QCoro::Task<ChatMessage>
ChatEngine::sendAttachment(QString conversationId, Bytes plaintext,
                           std::optional<AttachmentKind> kind, QString mime, QString name,
                           std::optional<std::chrono::milliseconds> duration, bool forwarded,
                           std::optional<Bytes> waveform) {
    // A closed engine would refuse the message anyway; the upload would only be wasted.
    if (isClosed())
        throw ApiError(0, QStringLiteral("closed"));
    // Turns null when the engine is destroyed, which a plain this would not show after a wait.
    const QPointer<ChatEngine> self(this);
    const std::shared_ptr<AttachmentStore> store = sharedAttachmentStore();
    // Not used by name below; the copy lives in the coroutine's frame and keeps the vault alive
    // until the transfer has ended.
    const std::shared_ptr<MlsVault> vault = vault_;
    auto uploading = store->uploadFromMemory(std::move(plaintext), kind, std::move(mime),
                                             std::move(name), duration, std::move(waveform));
    const Attachment attachment = co_await std::move(uploading);
    // The upload may have outlived the engine. Without this check the next line would call a
    // member of a destroyed object.
    requireEngine(self);
    auto sending = sendAttachmentMessage(conversationId, attachment, forwarded);
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

// As sendAttachment, but the content is read from a path and need not be in memory as a whole, and
// progress is handed on to the store.
QCoro::Task<ChatMessage>
ChatEngine::sendAttachmentFile(QString conversationId, QString path, QString mime, QString name,
                               std::function<void(int64_t, int64_t)> progress) {
    if (isClosed())
        throw ApiError(0, QStringLiteral("closed"));
    const QPointer<ChatEngine> self(this);
    const std::shared_ptr<AttachmentStore> store = sharedAttachmentStore();
    const std::shared_ptr<MlsVault> vault = vault_;
    // newMessageId() is a member of the engine and is called here, before the first wait, while
    // the engine surely exists.
    auto uploading = store->uploadFromFile(std::move(path), std::move(mime), std::move(name),
                                           std::move(progress), newMessageId());
    const Attachment attachment = co_await std::move(uploading);
    requireEngine(self);
    auto sending = sendAttachmentMessage(conversationId, attachment, false);
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

QCoro::Task<ChatMessage> ChatEngine::sendAttachmentMessage(QString conversationId,
                                                           Attachment attachment, bool forwarded) {
    // The job may run after this function has returned, so it captures its arguments by value;
    // references to them would dangle.
    return serial(
        [=, this] { return sendAttachmentMessageJob(conversationId, attachment, forwarded); });
}

QCoro::Task<ChatMessage> ChatEngine::sendAttachmentMessageJob(QString conversationId,
                                                              Attachment attachment,
                                                              bool forwarded) {
    ChatMessage m = newOwnMessage(conversationId, forwarded);
    // The attachment's label stands in as the message text.
    m.text = attachment.label();
    m.attachment = attachment;
    // The disappearing timer is read when the job runs, not when the upload began, so a change
    // made meanwhile counts. An unknown thread gives no timer.
    const auto t = thread(conversationId);
    const std::optional<std::chrono::seconds> timer = t ? t->timer : std::nullopt;
    // The payload carries the id, time and topic of the message built above, so what is sent
    // matches what the engine keeps.
    const Bytes payload = encodeAttachment(m.id, m.sentAt, attachment, forwarded, m.topic, timer);
    auto sending = sendOwn(m, payload);
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

// Uploads the content anew for the target and does not reuse the original's media. The message
// must carry an attachment, as it is read without a test.
QCoro::Task<ChatMessage> ChatEngine::forwardAttachment(ChatMessage message, QString target) {
    const Attachment a = *message.attachment;
    const QPointer<ChatEngine> self(this);
    const std::shared_ptr<AttachmentStore> store = sharedAttachmentStore();
    const std::shared_ptr<MlsVault> vault = vault_;
    // A size exactly at the limit still goes through memory. This branch needs no closed test of
    // its own, because sendAttachment makes one before it uploads.
    if (a.size <= kOpenInMemoryLimit) {
        auto opening = store->open(a);
        Bytes plaintext = co_await std::move(opening);
        requireEngine(self);
        auto sending = sendAttachment(target, std::move(plaintext), a.kind, a.mime, a.name,
                                      a.duration, true, a.waveform);
        ChatMessage sent = co_await std::move(sending);
        co_return sent;
    }
    // Too large for memory: forwarded through its opened copy, as a file is sent.
    if (isClosed())
        throw ApiError(0, QStringLiteral("closed"));
    auto opening = store->openFile(a);
    const QString opened = co_await std::move(opening);
    // Checked after each of the two waits: here for newMessageId(), and after the upload for
    // sending the message.
    requireEngine(self);
    const std::function<void(int64_t, int64_t)> noProgress;
    auto uploading = store->uploadFromFile(opened, a.mime, a.name, noProgress, newMessageId());
    Attachment fresh = co_await std::move(uploading);
    requireEngine(self);
    // uploadFromFile is not told the kind, duration or waveform, so they are carried over from the
    // original attachment.
    fresh.kind = a.kind;
    fresh.duration = a.duration;
    fresh.waveform = a.waveform;
    auto sending = sendAttachmentMessage(target, fresh, true);
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

// The plaintext is returned in memory; openAttachmentFile gives a path instead, which suits large
// content. Both throw StateError when the engine has no store.
QCoro::Task<Bytes> ChatEngine::openAttachment(Attachment attachment) {
    const std::shared_ptr<AttachmentStore> store = sharedAttachmentStore();
    const std::shared_ptr<MlsVault> vault = vault_;
    auto opening = store->open(std::move(attachment));
    Bytes plaintext = co_await std::move(opening);
    co_return plaintext;
}

QCoro::Task<QString> ChatEngine::openAttachmentFile(Attachment attachment) {
    const std::shared_ptr<AttachmentStore> store = sharedAttachmentStore();
    const std::shared_ptr<MlsVault> vault = vault_;
    auto opening = store->openFile(std::move(attachment));
    QString opened = co_await std::move(opening);
    co_return opened;
}

// Without a store there is nothing to forget, so this does nothing where the opening methods
// throw.
void ChatEngine::forgetAttachment(const Attachment& attachment) {
    if (attachments_)
        attachments_->forget(attachment.mediaId);
}

std::optional<KeptAttachment> ChatEngine::keptAttachment(const QString& mediaId) const {
    if (!attachments_)
        return std::nullopt;
    return attachments_->kept(mediaId);
}

QCoro::Task<Bytes> ChatEngine::openKeptAttachment(QString mediaId, QString file) {
    const std::shared_ptr<AttachmentStore> store = sharedAttachmentStore();
    const std::shared_ptr<MlsVault> vault = vault_;
    auto opening = store->openKept(std::move(mediaId), std::move(file));
    Bytes plaintext = co_await std::move(opening);
    co_return plaintext;
}

SharedInChat ChatEngine::sharedIn(const QString& conversationId) const {
    return collectShared(messages(conversationId));
}

QCoro::Task<int> ChatEngine::clearAttachmentCache() {
    // Runs on the queue, unlike the transfers. The store is looked up inside the job, so a missing
    // one fails the job.
    return serial([this]() -> QCoro::Task<int> { co_return attachmentStore().clearCache(); });
}

int64_t ChatEngine::attachmentCacheBytes() const {
    return attachments_ ? attachments_->cacheBytes() : 0;
}

QCoro::Task<bool> saveAttachment(ChatEngine& engine, Attachment attachment,
                                 NativeChannels& channels) {
    // Copied first, because the attachment is moved away on the next line and the name is needed
    // after the wait.
    const QString name = attachment.name;
    auto opening = engine.openAttachmentFile(std::move(attachment));
    const QString opened = co_await std::move(opening);
    // From here on the engine is no longer used, but channels is a reference and has to live until
    // the task ends.
    auto saving = saveCopy(opened, name, channels);
    const bool saved = co_await std::move(saving);
    co_return saved;
}

QCoro::Task<bool> saveAttachment(ChatEngine& engine, Attachment attachment) {
    return saveAttachment(engine, std::move(attachment), NativeChannels::instance());
}
