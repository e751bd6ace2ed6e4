#pragma once

#include "api/messaging_records.h"
#include "chat/chat_types.h"
#include "platform/bytes.h"
#include "platform/json_fwd.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LocalStore;
class MlsVault;

// An own message not yet accepted by the server: its ciphertext and, when known, the payload
// it was made from (so a later epoch can encrypt it again).
struct PendingCiphertext {
    Bytes ciphertext;
    Bytes payload;
    friend bool operator==(const PendingCiphertext&, const PendingCiphertext&) = default;
};

// One conversation as history files and backups keep it.
struct StoredThread {
    Conversation conversation;
    QList<GroupTopic> topics;
    std::optional<std::chrono::seconds> timer;
    std::optional<QString> title;
    bool archived = false;
    QMap<QString, QString> names; // account id to username
    QList<ChatMessage> messages;
    QHash<QString, PendingCiphertext> pending; // message id to its outbox entry
    friend bool operator==(const StoredThread&, const StoredThread&) = default;
};

// The local form (pending true) carries the outbox ("ct", "pl") and voice transcripts ("tx");
// the backup form carries neither.
Json storedThreadToJson(const StoredThread& thread, bool pending = true);
// The compact text of storedThreadToJson, byte for byte, appended to `out` without building
// the objects: a long history is written at the speed of its text.
void appendStoredThreadText(Bytes& out, const StoredThread& thread, bool pending = true);
// Throws on anything that breaks the file's rules; the caller treats that file as unreadable.
StoredThread storedThreadFromJson(const Json& value);

// The sealed history files of one account, one per conversation, in the chat folder's
// "history" store. Only lower-case UUID conversation ids name files; other threads live in
// memory only.
class HistoryStore {
public:
    using Seal = std::function<QCoro::Task<Bytes>(QString label, Bytes data)>;

    HistoryStore(std::shared_ptr<LocalStore> store, Seal seal, Seal open);
    // Sealing and opening through the account's vault.
    static std::shared_ptr<HistoryStore> forVault(std::shared_ptr<LocalStore> store,
                                                  std::shared_ptr<MlsVault> vault);

    // The store key of a conversation's file; none for an id that may not name a file.
    static std::optional<QString> fileOf(const QString& conversationId);
    static QString labelFor(const QString& conversationId);

    QCoro::Task<void> save(StoredThread thread);
    // Every readable file. A file that cannot be read is moved aside to "<id>.bin.bad" (or
    // ".bad.1", ".bad.2", ...) so that a later save of the same conversation keeps its bytes.
    QCoro::Task<QList<StoredThread>> loadAll();
    // Deletes "<id>.bin" only.
    QCoro::Task<void> remove(QString conversationId);

    const std::shared_ptr<LocalStore>& store() const { return store_; }

private:
    QCoro::Task<void> moveAside(QString name, Bytes bytes);

    std::shared_ptr<LocalStore> store_;
    Seal seal_;
    Seal open_;
};
