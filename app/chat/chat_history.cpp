/*
 * Keeps chat threads in step between memory, the history store and backups. A thread's state is
 * spread over several maps of the engine (thread, messages, usernames, outbox), and a StoredThread
 * is the single record that gathers it for saving or export and from which it is spread out again.
 * Loading, expiring, exporting and importing each run as one job handed to serial and awaited.
 * Expiry and import change memory first, then save the touched threads, then notify.
 */
#include "chat/attachments/attachment_store.h"
#include "chat/chat_engine.h"
#include "chat/history_store.h"
#include "crypto/mls_vault.h"
#include "platform/clock.h"
#include "platform/regex.h"
#include "profile/profile_store.h"
#include "storage/local_store.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

QCoro::Task<QStringList> ChatEngine::heldGroupIds() {
    auto job = [](MlsDevice& d) { return d.groupIds(); };
    auto reading = vault_->read(std::move(job));
    QStringList ids = co_await std::move(reading);
    co_return ids;
}

// Builds a snapshot of one thread from the engine's maps. Members without a known username are
// left out of names, and a thread without messages gets an empty list. Saving passes withPending
// as true so that loadHistory can refill the outbox; backupThreads passes false, so unsent
// payloads stay out of a backup.
StoredThread ChatEngine::storedOf(const ChatThread& t, bool withPending) const {
    StoredThread s;
    s.conversation = t.conversation;
    s.topics = t.topics;
    s.timer = t.timer;
    s.title = t.title;
    s.archived = t.archived;
    for (const Member& m : t.conversation.members) {
        const auto name = usernames_.constFind(m.accountId);
        if (name != usernames_.constEnd())
            s.names.insert(m.accountId, *name);
    }
    s.messages = messages_.value(t.conversation.id);
    if (withPending) {
        for (const ChatMessage& m : s.messages) {
            const auto entry = outbox_.constFind(m.id);
            if (entry != outbox_.constEnd())
                s.pending.insert(m.id, {entry->ciphertext, entry->payload});
        }
    }
    return s;
}

// Restores only the thread's own fields. Messages, usernames and pending entries are left to the
// callers, because loadHistory replaces them while importBackup merges them. The upsert comes
// first, so the reference taken below is to the entry it has dealt with.
void ChatEngine::takeStored(const StoredThread& stored, ThreadState state) {
    const QString id = stored.conversation.id;
    upsert(stored.conversation, state);
    ChatThread& t = threads_[id];
    t.title = stored.title;
    t.archived = stored.archived;
    t.timer = stored.timer;
    t.topics = stored.topics;
}

QCoro::Task<void> ChatEngine::persist(QString conversationId) {
    const QStringList ids{conversationId};
    co_await persistAll(ids);
}

// Takes the ids by value so that the coroutine owns them across its suspensions. It does not enter
// serial itself: expireNow and importBackup call it from inside their own serial jobs. Without a
// history store it does nothing, and ids with no thread are skipped.
QCoro::Task<void> ChatEngine::persistAll(QStringList conversationIds) {
    if (!history_)
        co_return;
    conversationIds.removeDuplicates();
    for (const QString& id : conversationIds) {
        const auto it = threads_.constFind(id);
        if (it == threads_.constEnd())
            continue;
        // The snapshot is complete before the await, so the iterator is not used after a
        // suspension; the next id is looked up afresh.
        StoredThread stored = storedOf(*it, true);
        auto saving = history_->save(std::move(stored));
        co_await std::move(saving);
    }
}

QCoro::Task<void> ChatEngine::loadHistory() {
    auto job = [this]() -> QCoro::Task<void> {
        if (!history_)
            co_return;
        const QStringList held = co_await heldGroupIds();
        const QList<StoredThread> stored = co_await history_->loadAll();
        for (const StoredThread& s : stored) {
            const QString id = s.conversation.id;
            // A thread is ready only if this device holds its MLS group. Otherwise its history is
            // still shown, but it waits for a welcome.
            takeStored(s, held.contains(id) ? ThreadState::ready : ThreadState::waitingForWelcome);
            // This replaces whatever list memory holds for the thread, unlike the merge in
            // importBackup.
            messages_.insert(id, s.messages);
            for (auto p = s.pending.constBegin(); p != s.pending.constEnd(); ++p)
                outbox_.insert(p.key(), {p->ciphertext, p->payload});
            for (auto n = s.names.constBegin(); n != s.names.constEnd(); ++n)
                usernames_.insert(n.key(), n.value());
        }
        notify();
    };
    auto running = serial(std::move(job));
    co_await std::move(running);
}

QCoro::Task<int> ChatEngine::expireNow() {
    auto job = [this]() -> QCoro::Task<int> {
        const Time t = now();
        int removed = 0;
        QStringList touched;
        for (const QString& id : threadOrder_) {
            QList<ChatMessage>* list = listOf(id);
            if (!list)
                continue;
            // Attachments are copied out here because removeIf destroys the messages that hold
            // them; they are forgotten once the list has been trimmed.
            QList<Attachment> gone;
            const qsizetype before = list->size();
            list->removeIf([&](const ChatMessage& m) {
                // The limit is inclusive: with t at 1000, a message expiring at 1000 goes and one
                // at 1001 stays. System messages and those without an expiry are kept. The filters
                // in backupThreads and importBackup draw the line at the same point.
                const bool expired = !m.system && m.expiresAt && m.expiresAt->micros <= t.micros;
                if (expired && m.attachment)
                    gone.append(*m.attachment);
                return expired;
            });
            if (list->size() == before)
                continue;
            // A list that shrinks from 5 to 3 adds 2, so the result counts messages over all
            // threads.
            removed += int(before - list->size());
            for (const Attachment& a : gone)
                forgetAttachment(a);
            touched.append(id);
        }
        co_await persistAll(touched);
        if (!touched.isEmpty())
            notify();
        co_return removed;
    };
    auto running = serial(std::move(job));
    const int removed = co_await std::move(running);
    co_return removed;
}

QCoro::Task<QList<StoredThread>> ChatEngine::backupThreads(Time at) {
    auto job = [this, at]() -> QCoro::Task<QList<StoredThread>> {
        QList<StoredThread> out;
        for (const QString& id : threadOrder_) {
            StoredThread s = storedOf(threads_[id], false);
            // Only the snapshot is filtered; the live list keeps its expired messages until
            // expireNow runs.
            s.messages.removeIf([&](const ChatMessage& m) {
                return !m.system && m.expiresAt && m.expiresAt->micros <= at.micros;
            });
            out.append(std::move(s));
        }
        co_return out;
    };
    auto running = serial(std::move(job));
    QList<StoredThread> threads = co_await std::move(running);
    co_return threads;
}

namespace {

// Moves a restored file into place; a move across file systems falls back to copy and delete.
void moveFile(const QString& from, const QString& to) {
    const std::filesystem::path src = QDir::toNativeSeparators(from).toStdString();
    const std::filesystem::path dst = QDir::toNativeSeparators(to).toStdString();
    std::error_code ec;
    std::filesystem::rename(src, dst, ec);
    if (!ec)
        return;
    // This overload throws on failure, so the source is removed only after a complete copy. A
    // failed removal is ignored and merely leaves the source behind.
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(src, ec);
}

// A restored attachment's contents are held whole while cached; larger staged files are left.
constexpr qint64 kMaxRestoredContent = 104857600;

} // namespace

QCoro::Task<int> ChatEngine::importBackup(QList<StoredThread> threads,
                                          QMap<QString, QString> blobFiles,
                                          std::optional<Profile> restoredMine, Time at,
                                          QMap<QString, Profile> restoredProfiles,
                                          QMap<QString, Bytes> attachmentBytes,
                                          QMap<QString, QString> plainFiles) {
    // The threads are moved in, so their messages move into the engine rather than being copied.
    auto job = [=, this, threads = std::move(threads)]() mutable -> QCoro::Task<int> {
        const QStringList held = co_await heldGroupIds();
        int added = 0;
        QStringList touched;
        for (StoredThread& s : threads) {
            const QString id = s.conversation.id;
            const auto existing = threads_.find(id);
            if (existing == threads_.end()) {
                takeStored(s,
                           held.contains(id) ? ThreadState::ready : ThreadState::waitingForWelcome);
            } else {
                // Local data wins: a restored title or topic list only fills a gap, and the
                // existing thread's timer, archived flag and members stay as they are.
                if (!existing->title)
                    existing->title = s.title;
                if (existing->topics.isEmpty())
                    existing->topics = s.topics;
            }
            QList<ChatMessage>& list = messages_[id];
            // Holds the ids already present and grows as messages are accepted, so a message
            // repeated within the backup is also taken once.
            QSet<QString> ids;
            ids.reserve(list.size() + s.messages.size());
            for (const ChatMessage& m : list)
                ids.insert(m.id);
            // Filtered where they are, then moved over whole: a first restore takes the list
            // as it is, without moving each message.
            qsizetype kept = 0;
            for (qsizetype i = 0; i < s.messages.size(); ++i) {
                // Compacts in place. With A, B, C where B is already held, A stays at 0, C moves
                // from 2 to 1, kept ends at 2 and the resize drops the tail. The id is recorded
                // before the move, which may empty the message.
                ChatMessage& m = s.messages[i];
                const bool live = m.system || !m.expiresAt || m.expiresAt->micros > at.micros;
                if (!live || ids.contains(m.id))
                    continue;
                ids.insert(m.id);
                m.conversationId = id;
                if (kept != i)
                    s.messages[kept] = std::move(m);
                ++kept;
            }
            s.messages.resize(kept);
            const auto here = int(kept);
            if (list.isEmpty())
                list = std::move(s.messages);
            else
                list.append(std::move(s.messages));
            // Local times 10, 30 plus a restored 20 give 10, 30, 20, which is then sorted to 10,
            // 20, 30. The stable sort leaves messages with equal times in list order, local ones
            // before restored ones.
            const auto earlier = [](const ChatMessage& a, const ChatMessage& b) {
                return a.sentAt.micros < b.sentAt.micros;
            };
            // A backup's messages come in order, so the sort is mostly not needed.
            if (here > 0 && !std::is_sorted(list.begin(), list.end(), earlier))
                std::stable_sort(list.begin(), list.end(), earlier);
            added += here;
            for (auto n = s.names.constBegin(); n != s.names.constEnd(); ++n) {
                if (!usernames_.contains(n.key()))
                    usernames_.insert(n.key(), n.value());
            }
            // Added even when no message was new, since the title, topics or names may have
            // changed.
            touched.append(id);
        }
        if (!mine)
            mine = restoredMine;
        for (auto p = restoredProfiles.constBegin(); p != restoredProfiles.constEnd(); ++p) {
            if (!profiles_.contains(p.key()))
                profiles_.insert(p.key(), p.value());
        }
        co_await saveProfiles();

        // Null when the store is not file-backed. There is then no path to move a blob to, and the
        // staged files are just deleted.
        const auto files = std::dynamic_pointer_cast<FileLocalStore>(store_);
        for (auto b = blobFiles.constBegin(); b != blobFiles.constEnd(); ++b) {
            const QString& mediaId = b.key();
            bool needed = false;
            // The id must match the pattern before it becomes part of a path. A local .blob or
            // .bin under that id takes precedence over the restored file.
            if (files && patterns::uuidLower().matches(mediaId)) {
                const QString blob = QStringLiteral("attachments/") + mediaId + ".blob";
                const QString bin = QStringLiteral("attachments/") + mediaId + ".bin";
                const bool hasBlob = co_await store_->exists(blob);
                const bool hasBin = co_await store_->exists(bin);
                needed = !hasBlob && !hasBin;
                if (needed) {
                    // A rename does not create missing parent directories.
                    QDir().mkpath(files->pathOf(QStringLiteral("attachments")));
                    moveFile(b.value(), files->pathOf(blob));
                }
            }
            if (!needed) {
                std::error_code ec;
                std::filesystem::remove(QDir::toNativeSeparators(b.value()).toStdString(), ec);
            }
        }
        // Contents become sealed cache copies where no local copy exists; staged files are read
        // one at a time and go afterwards, whether taken or not.
        auto cacheContent = [this](QString mediaId, std::optional<Bytes> bytes,
                                   QString file) -> QCoro::Task<void> {
            // Blobs were placed by the loop above, so contents for an id that got one there are
            // skipped here.
            if (!patterns::uuidLower().matches(mediaId))
                co_return;
            const QString blob = QStringLiteral("attachments/") + mediaId + ".blob";
            const QString bin = QStringLiteral("attachments/") + mediaId + ".bin";
            auto blobCheck = store_->exists(blob);
            const bool hasBlob = co_await std::move(blobCheck);
            auto binCheck = store_->exists(bin);
            const bool hasBin = co_await std::move(binCheck);
            if (hasBlob || hasBin)
                co_return;
            if (!attachments_) {
                qDebug("backup attachment not cached (no attachment store)");
                co_return;
            }
            if (!bytes) {
                QFile staged(file);
                // A file of exactly 104857600 bytes is still read; one byte more is not. The QFile
                // lives only in this block, so it is closed before the caller deletes the file,
                // which matters where open files cannot be deleted.
                if (staged.size() > kMaxRestoredContent || !staged.open(QIODevice::ReadOnly))
                    co_return;
                bytes = staged.readAll();
            }
            auto caching = attachments_->cache(mediaId, *bytes);
            co_await std::move(caching);
        };
        for (auto c = attachmentBytes.constBegin(); c != attachmentBytes.constEnd(); ++c) {
            auto caching = cacheContent(c.key(), c.value(), QString());
            co_await std::move(caching);
        }
        for (auto f = plainFiles.constBegin(); f != plainFiles.constEnd(); ++f) {
            auto caching = cacheContent(f.key(), std::nullopt, f.value());
            co_await std::move(caching);
            std::error_code ec;
            std::filesystem::remove(QDir::toNativeSeparators(f.value()).toStdString(), ec);
        }
        // Threads are saved only after the file work, and listeners are notified last, when
        // messages, profiles and attachments are all in place.
        co_await persistAll(touched);
        notify();
        co_return added;
    };
    auto running = serial(std::move(job));
    const int added = co_await std::move(running);
    co_return added;
}
