/*
 * Gives tests direct access to the chat engine's private tables and methods through static
 * forwarding functions. It keeps no state of its own, and it relies on the engine naming this
 * class as a friend. Values put straight into a table skip whatever the engine's public methods do
 * around such a change.
 */
#pragma once

#include "chat/chat_engine.h"

#include <QHash>
#include <QList>
#include <QString>

// Reaches the engine's private state the way history loading and group set-up will.
class ChatEngineTestAccess {
public:
    static void upsert(ChatEngine& e, const Conversation& c, ThreadState s) { e.upsert(c, s); }
    static bool add(ChatEngine& e, const ChatMessage& m) { return e.add(m); }
    // Indexing a map with an unknown id adds an empty entry, so merely asking for a thread can
    // create one.
    static ChatThread& thread(ChatEngine& e, const QString& id) { return e.threads_[id]; }
    static QList<ChatMessage>& list(ChatEngine& e, const QString& id) { return e.messages_[id]; }
    static void block(ChatEngine& e, const QString& a) { e.blocked_.insert(a); }
    static void contact(ChatEngine& e, const QString& a) { e.contacts_.insert(a); }
    static void username(ChatEngine& e, const QString& a, const QString& u) {
        e.usernames_.insert(a, u);
    }
    static void bookName(ChatEngine& e, const QString& a, const QString& n) {
        e.addressBookNames_.insert(a, n);
    }
    static void profile(ChatEngine& e, const QString& a, const Profile& p) {
        e.profiles_.insert(a, p);
    }
    // Empty means that no number is recorded for the account. The lookup uses constFind so that
    // asking adds no entry.
    static std::optional<QString> verifiedPhone(ChatEngine& e, const QString& a) {
        const auto it = e.verifiedPhones_.constFind(a);
        return it == e.verifiedPhones_.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    static void quietReceipts(ChatEngine& e, const QString& c) { e.quietReceipts_.insert(c); }
    // Muted until the Unix second given; 0 mutes for good.
    static void mute(ChatEngine& e, const QString& c, int64_t until) { e.muted_.insert(c, until); }
    // This is the live table, and a reference to one of its entries may not survive a later
    // insertion.
    static QHash<QString, ChatEngine::OutboxEntry>& outbox(ChatEngine& e) { return e.outbox_; }
    // The job is moved along, and the result has whatever type the engine's own method returns.
    template <typename Job> static auto serial(ChatEngine& e, Job job) {
        return e.serial(std::move(job));
    }
};
