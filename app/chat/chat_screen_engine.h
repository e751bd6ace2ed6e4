#pragma once

#include "calls/group_call_info.h"
#include "chat/chat_search.h"
#include "chat/chat_types.h"
#include "chat/report_reason.h"
#include "chat/shared_in_chat.h"
#include "crypto/verifier.h"
#include "platform/bytes.h"
#include "profile/profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

class ChatEngine;
struct SettingsChange;

// One chat folder as the chat list shows it.
struct ChatFolderView {
    QString id;
    QString name;
    QStringList chats;
    friend bool operator==(const ChatFolderView&, const ChatFolderView&) = default;
};

// openDirect's failure when the peer has no key packages to start the chat with.
class PeerUnreachable : public std::exception {
public:
    const char* what() const noexcept override { return "peer unavailable"; }
};

// What the chat screens read and ask of an account's chat: few verbs, many queries. The app
// hands the screens an adapter over the running ChatEngine; tests hand them an in-memory fake.
// Every change is announced by one changed().
class ChatScreenEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ChatScreenEngine() override;

    virtual QString accountId() const = 0;

    // --- threads and messages --------------------------------------------------------------
    virtual std::optional<ChatThread> thread(const QString& conversationId) const = 0;
    // Every thread but incoming requests and hidden ones, newest last message first.
    virtual QList<ChatThread> threads() const = 0;
    // The incoming message requests, in the same order.
    virtual QList<ChatThread> requests() const = 0;
    virtual std::optional<ChatMessage> lastMessage(const QString& conversationId) const = 0;
    virtual int unreadCount(const QString& conversationId) const = 0;
    // Oldest first, expired ones left out.
    virtual QList<ChatMessage> messages(const QString& conversationId) const = 0;
    virtual QList<ChatMessage> topicMessages(const QString& conversationId,
                                             const QString& topicId) const;
    virtual QStringList typingIn(const QString& conversationId) const = 0;
    virtual std::optional<ChatMessage> findMessage(const QString& conversationId,
                                                   const MessageRef& ref) const = 0;

    // --- requests and names ----------------------------------------------------------------
    virtual bool isIncomingRequest(const QString& conversationId) const = 0;
    virtual bool isOutgoingRequest(const QString& conversationId) const = 0;
    bool isRequest(const QString& conversationId) const {
        return isIncomingRequest(conversationId) || isOutgoingRequest(conversationId);
    }
    // An outgoing request holding an own message that is no notice and has not failed.
    virtual bool requestUsed(const QString& conversationId) const;
    virtual bool isBlocked(const QString& accountId) const = 0;
    virtual QString displayNameOf(const QString& accountId) const = 0;
    virtual QString nameIn(const QString& conversationId, const QString& accountId) const = 0;
    virtual QString handleOf(const QString& accountId) const = 0;
    virtual QString peerOf(const ChatThread& thread) const = 0;
    virtual std::optional<Profile> profileOf(const QString& accountId) const = 0;
    virtual std::optional<QString> usernameOf(const QString& accountId) const = 0;

    // --- permissions -----------------------------------------------------------------------
    virtual bool canPost(const QString& conversationId) const = 0;
    virtual bool canReact(const QString& conversationId) const = 0;
    virtual bool mayReact(const QString& conversationId, const QString& accountId) const = 0;
    virtual bool isProtected(const QString& conversationId) const = 0;

    // --- the list's own marks ----------------------------------------------------------------
    virtual bool isFavorite(const QString& conversationId) const = 0;
    virtual QStringList pinnedChats() const = 0;
    bool isPinnedChat(const QString& conversationId) const {
        return pinnedChats().contains(conversationId);
    }
    virtual bool isMuted(const QString& conversationId) const = 0;
    virtual QList<ChatFolderView> folders() const = 0;
    std::optional<ChatFolderView> folder(const QString& id) const;

    // --- people ----------------------------------------------------------------------------
    virtual QStringList phoneContacts() const = 0;
    virtual bool inPhoneContacts(const QString& accountId) const = 0;
    virtual std::optional<QString> phoneOf(const QString& accountId) const = 0;
    virtual QStringList visibleMembers(const QString& conversationId) const = 0;
    virtual bool hasUsernameLookup() const = 0;
    // The account id that holds the username, or none when nobody does.
    virtual QCoro::Task<std::optional<QString>> lookupUsername(QString username) = 0;

    // --- fields ----------------------------------------------------------------------------
    // The server error code of the last failed delivery; none after a success.
    virtual std::optional<QString> lastError() const = 0;
    virtual std::optional<QString> viewing() const = 0;
    virtual void setViewing(std::optional<QString> conversationId) = 0;
    virtual void openTopic(const QString& conversationId, std::optional<QString> topicId) = 0;

    // --- verbs -----------------------------------------------------------------------------
    virtual QCoro::Task<ChatMessage> sendText(QString conversationId, QString text,
                                              std::optional<MessageRef> replyTo) = 0;
    virtual QCoro::Task<ChatMessage>
    sendAttachment(QString conversationId, Bytes bytes, std::optional<AttachmentKind> kind,
                   QString mime, QString name, std::optional<std::chrono::milliseconds> duration,
                   std::optional<Bytes> waveform) = 0;
    // The decrypted bytes (at most 100 MiB), a decrypted copy in a private file (any size), and
    // a saved copy where the user chooses (false when cancelled).
    virtual QCoro::Task<Bytes> openAttachment(Attachment attachment) = 0;
    virtual QCoro::Task<QString> openAttachmentFile(Attachment attachment) = 0;
    virtual QCoro::Task<bool> saveAttachment(Attachment attachment) = 0;
    // Seals and uploads a file from disk; progress is (bytes sent, total bytes).
    virtual QCoro::Task<ChatMessage>
    sendAttachmentFile(QString conversationId, QString path, QString mime, QString name,
                       std::function<void(int64_t, int64_t)> progress) = 0;
    // The account's age band from its profile, which limits the editor's face effects.
    virtual std::optional<QString> ageBand() const = 0;
    virtual QCoro::Task<void> retry(ChatMessage message) = 0;
    virtual QCoro::Task<void> react(ChatMessage message, std::optional<QString> emoji) = 0;
    virtual QCoro::Task<void> editMessage(ChatMessage message, QString text) = 0;
    virtual QCoro::Task<void> markRead(QString conversationId) = 0;
    virtual QCoro::Task<void> notifyTyping(QString conversationId) = 0;
    virtual QCoro::Task<ChatThread> openDirect(QString accountId) = 0;
    virtual void rememberName(const QString& accountId, const QString& username) = 0;
    virtual QCoro::Task<void> unblock(QString accountId) = 0;
    virtual QCoro::Task<void> setFavorite(QString conversationId, bool on) = 0;
    virtual QCoro::Task<void> setArchived(QString conversationId, bool on) = 0;
    // Unpins a pinned chat; otherwise pins it while fewer than ten are pinned.
    virtual QCoro::Task<void> togglePinChat(QString conversationId) = 0;
    virtual QCoro::Task<QStringList> keyMismatches(QString conversationId) = 0;

    // --- topics and folders ----------------------------------------------------------------
    // A non-admin's change fails with ApiError 403 "not_admin".
    virtual QCoro::Task<void> setTopics(QString conversationId, QList<GroupTopic> topics) = 0;
    // False, and nothing changes, when `limit` chats are pinned already.
    virtual QCoro::Task<bool> pinChat(QString conversationId, int limit) = 0;
    virtual QCoro::Task<void> unpinChat(QString conversationId) = 0;
    // None, and nothing changes, at `limit` folders.
    virtual QCoro::Task<std::optional<ChatFolderView>> createFolder(QString name, QStringList chats,
                                                                    int limit) = 0;
    virtual QCoro::Task<void> renameFolder(QString id, QString name) = 0;
    virtual QCoro::Task<void> deleteFolder(QString id) = 0;
    virtual QCoro::Task<void> moveFolder(int from, int to) = 0;
    virtual QCoro::Task<void> setInFolder(QString folderId, QString conversationId, bool add) = 0;
    // --- pins, requests, blocking, the timer and calls ---------------------------------------
    // The conversation's pinned messages, newest first.
    virtual QList<ChatMessage> pinnedMessages(const QString& conversationId) const = 0;
    virtual bool canPin(const ChatMessage& message) const = 0;
    virtual QCoro::Task<void> setPinned(ChatMessage message, bool on) = 0;
    // Own, sent, no notice, not deleted, no attachment, sent less than 24 hours ago.
    virtual bool canEdit(const ChatMessage& message) const = 0;
    // Own, sent, no notice, not deleted, sent less than 48 hours ago.
    virtual bool canDeleteForEveryone(const ChatMessage& message) const = 0;
    // Removes the message on this device only; nothing is sent.
    virtual QCoro::Task<void> deleteForMe(ChatMessage message) = 0;
    virtual QCoro::Task<void> deleteForEveryone(ChatMessage message) = 0;
    // Sends the message again into the target, marked forwarded. Refuses deleted and system
    // messages and those of a protected conversation.
    virtual QCoro::Task<ChatMessage> forward(ChatMessage message, QString targetConversationId) = 0;
    virtual QCoro::Task<void> acceptRequest(QString conversationId) = 0;
    virtual QCoro::Task<void> declineRequest(QString conversationId) = 0;
    virtual QCoro::Task<void> block(QString accountId) = 0;
    virtual QCoro::Task<void> report(QString accountId, bool block,
                                     std::optional<QString> conversationId, int64_t messageCount,
                                     ReportReason reason) = 0;
    virtual bool canSetDisappearing(const QString& conversationId) const = 0;
    virtual QCoro::Task<void> setDisappearing(QString conversationId,
                                              std::optional<std::chrono::seconds> timer) = 0;
    virtual bool callsAllowed(const QString& conversationId) const = 0;
    virtual std::optional<GroupCallInfo> runningGroupCall(const QString& conversationId) const = 0;
    virtual bool canStartGroupCall(const QString& conversationId) const = 0;
    virtual bool canJoinGroupCall(const QString& conversationId) const = 0;
    // Posts a group of the members (in this order) with the title and sets it up.
    virtual QCoro::Task<ChatThread> createGroupChat(QStringList members, QString title) = 0;

    // --- mute, chat settings, receipts and membership ------------------------------------------
    // The mute's end in epoch seconds, 0 for "until unmuted"; none while the chat is not muted,
    // also once a mute has run out.
    virtual std::optional<int64_t> mutedUntil(const QString& conversationId) const = 0;
    // Without a duration the chat stays muted until it is unmuted.
    virtual QCoro::Task<void> mute(QString conversationId,
                                   std::optional<std::chrono::seconds> duration) = 0;
    virtual QCoro::Task<void> unmute(QString conversationId) = 0;
    // Ready, no request, and in a group only for admins.
    virtual bool canChangeSettings(const QString& conversationId) const = 0;
    // A direct chat, no request, that the other person started: only they allow calls.
    virtual bool canAllowCalls(const QString& conversationId) const = 0;
    // Sends only the given switches; the answer's record replaces the thread's, with a notice
    // per changed switch.
    virtual QCoro::Task<void> updateChatSettings(QString conversationId, SettingsChange change) = 0;
    // The global read-receipts switch.
    virtual bool sendReadReceipts() const = 0;
    virtual bool sendsReceiptsIn(const QString& conversationId) const = 0;
    virtual QCoro::Task<void> setReceiptsIn(QString conversationId, bool on) = 0;
    virtual QCoro::Task<void> addToGroup(QString conversationId, QStringList accountIds) = 0;
    virtual QCoro::Task<void> removeFromGroup(QString conversationId, QString accountId) = 0;
    // A non-admin's rename fails with ApiError 403 "not_admin".
    virtual QCoro::Task<void> renameGroup(QString conversationId, QString title) = 0;
    // Leaves the group and drops its thread.
    virtual QCoro::Task<void> leaveGroup(QString conversationId) = 0;
    // A group that hides its members from me: I see the admins and myself.
    virtual bool membersHiddenIn(const QString& conversationId) const = 0;
    virtual bool showsHandleIn(const QString& conversationId, const QString& accountId) const = 0;

    // --- search, shared items and devices ------------------------------------------------------
    // The threads of threads() whose name holds the query, then the newest 200 messages
    // holding it; nothing for a blank query.
    virtual QList<SearchHit> search(const QString& query) const;
    // What was shared in the chat, each list newest first.
    virtual SharedInChat sharedIn(const QString& conversationId) const;
    // Brings every group's devices in line with the server's member lists (welcomes new
    // devices, removes gone ones).
    virtual QCoro::Task<void> reconcileDevices() = 0;

signals:
    void changed();
    // After a mute or unmute of the chat.
    void mutedChanged(const QString& conversationId);
};

// Runs one of the engine's attachment operations for a task that may outlive the screen and
// its engine; throws when the engine is already gone.
template <typename T>
QCoro::Task<T> throughEngine(QPointer<ChatScreenEngine> engine,
                             QCoro::Task<T> (ChatScreenEngine::*operation)(Attachment),
                             Attachment a) {
    if (!engine)
        throw std::runtime_error("no engine");
    auto running = (engine.data()->*operation)(std::move(a));
    T result = co_await std::move(running);
    co_return result;
}

// The verifier's answers as the conversation screen reads them.
class SafetySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SafetySource() override;
    // The direct chat's peer.
    QCoro::Task<SafetyState> state(QString conversationId);
    // `account`: one member of a group; none: the direct chat's peer.
    virtual QCoro::Task<SafetyState> state(QString conversationId,
                                           std::optional<QString> account) = 0;
    // Takes the current number as seen and not verified.
    virtual QCoro::Task<void> acknowledge(QString conversationId,
                                          std::optional<QString> account) = 0;
    virtual QCoro::Task<void> markVerified(QString conversationId,
                                           std::optional<QString> account) = 0;

signals:
    void changed();
};

// The screens' view of the running engine. The engine's PeerUnavailable reaches the screens as
// PeerUnreachable.
class LiveChatScreenEngine final : public ChatScreenEngine {
    Q_OBJECT
public:
    explicit LiveChatScreenEngine(ChatEngine& engine, QObject* parent = nullptr);
    ~LiveChatScreenEngine() override;

    QString accountId() const override;
    std::optional<ChatThread> thread(const QString& conversationId) const override;
    QList<ChatThread> threads() const override;
    QList<ChatThread> requests() const override;
    std::optional<ChatMessage> lastMessage(const QString& conversationId) const override;
    int unreadCount(const QString& conversationId) const override;
    QList<ChatMessage> messages(const QString& conversationId) const override;
    QStringList typingIn(const QString& conversationId) const override;
    std::optional<ChatMessage> findMessage(const QString& conversationId,
                                           const MessageRef& ref) const override;
    bool isIncomingRequest(const QString& conversationId) const override;
    bool isOutgoingRequest(const QString& conversationId) const override;
    bool isBlocked(const QString& accountId) const override;
    QString displayNameOf(const QString& accountId) const override;
    QString nameIn(const QString& conversationId, const QString& accountId) const override;
    QString handleOf(const QString& accountId) const override;
    QString peerOf(const ChatThread& thread) const override;
    std::optional<Profile> profileOf(const QString& accountId) const override;
    std::optional<QString> usernameOf(const QString& accountId) const override;
    bool canPost(const QString& conversationId) const override;
    bool canReact(const QString& conversationId) const override;
    bool mayReact(const QString& conversationId, const QString& accountId) const override;
    bool isProtected(const QString& conversationId) const override;
    bool isFavorite(const QString& conversationId) const override;
    QStringList pinnedChats() const override;
    bool isMuted(const QString& conversationId) const override;
    QList<ChatFolderView> folders() const override;
    QStringList phoneContacts() const override;
    bool inPhoneContacts(const QString& accountId) const override;
    std::optional<QString> phoneOf(const QString& accountId) const override;
    QStringList visibleMembers(const QString& conversationId) const override;
    bool hasUsernameLookup() const override;
    QCoro::Task<std::optional<QString>> lookupUsername(QString username) override;
    std::optional<QString> lastError() const override;
    std::optional<QString> viewing() const override;
    void setViewing(std::optional<QString> conversationId) override;
    void openTopic(const QString& conversationId, std::optional<QString> topicId) override;
    QCoro::Task<ChatMessage> sendText(QString conversationId, QString text,
                                      std::optional<MessageRef> replyTo) override;
    QCoro::Task<ChatMessage> sendAttachment(QString conversationId, Bytes bytes,
                                            std::optional<AttachmentKind> kind, QString mime,
                                            QString name,
                                            std::optional<std::chrono::milliseconds> duration,
                                            std::optional<Bytes> waveform) override;
    QCoro::Task<Bytes> openAttachment(Attachment attachment) override;
    QCoro::Task<QString> openAttachmentFile(Attachment attachment) override;
    QCoro::Task<bool> saveAttachment(Attachment attachment) override;
    QCoro::Task<ChatMessage>
    sendAttachmentFile(QString conversationId, QString path, QString mime, QString name,
                       std::function<void(int64_t, int64_t)> progress) override;
    std::optional<QString> ageBand() const override;
    QCoro::Task<void> retry(ChatMessage message) override;
    QCoro::Task<void> react(ChatMessage message, std::optional<QString> emoji) override;
    QCoro::Task<void> editMessage(ChatMessage message, QString text) override;
    QCoro::Task<void> markRead(QString conversationId) override;
    QCoro::Task<void> notifyTyping(QString conversationId) override;
    QCoro::Task<ChatThread> openDirect(QString accountId) override;
    void rememberName(const QString& accountId, const QString& username) override;
    QCoro::Task<void> unblock(QString accountId) override;
    QCoro::Task<void> setFavorite(QString conversationId, bool on) override;
    QCoro::Task<void> setArchived(QString conversationId, bool on) override;
    QCoro::Task<void> togglePinChat(QString conversationId) override;
    QCoro::Task<QStringList> keyMismatches(QString conversationId) override;
    QCoro::Task<void> setTopics(QString conversationId, QList<GroupTopic> topics) override;
    QCoro::Task<bool> pinChat(QString conversationId, int limit) override;
    QCoro::Task<void> unpinChat(QString conversationId) override;
    QCoro::Task<std::optional<ChatFolderView>> createFolder(QString name, QStringList chats,
                                                            int limit) override;
    QCoro::Task<void> renameFolder(QString id, QString name) override;
    QCoro::Task<void> deleteFolder(QString id) override;
    QCoro::Task<void> moveFolder(int from, int to) override;
    QCoro::Task<void> setInFolder(QString folderId, QString conversationId, bool add) override;
    QList<ChatMessage> pinnedMessages(const QString& conversationId) const override;
    bool canPin(const ChatMessage& message) const override;
    QCoro::Task<void> setPinned(ChatMessage message, bool on) override;
    bool canEdit(const ChatMessage& message) const override;
    bool canDeleteForEveryone(const ChatMessage& message) const override;
    QCoro::Task<void> deleteForMe(ChatMessage message) override;
    QCoro::Task<void> deleteForEveryone(ChatMessage message) override;
    QCoro::Task<ChatMessage> forward(ChatMessage message, QString targetConversationId) override;
    QCoro::Task<void> acceptRequest(QString conversationId) override;
    QCoro::Task<void> declineRequest(QString conversationId) override;
    QCoro::Task<void> block(QString accountId) override;
    QCoro::Task<void> report(QString accountId, bool block, std::optional<QString> conversationId,
                             int64_t messageCount, ReportReason reason) override;
    bool canSetDisappearing(const QString& conversationId) const override;
    QCoro::Task<void> setDisappearing(QString conversationId,
                                      std::optional<std::chrono::seconds> timer) override;
    bool callsAllowed(const QString& conversationId) const override;
    std::optional<GroupCallInfo> runningGroupCall(const QString& conversationId) const override;
    bool canStartGroupCall(const QString& conversationId) const override;
    bool canJoinGroupCall(const QString& conversationId) const override;
    QCoro::Task<ChatThread> createGroupChat(QStringList members, QString title) override;
    std::optional<int64_t> mutedUntil(const QString& conversationId) const override;
    QCoro::Task<void> mute(QString conversationId,
                           std::optional<std::chrono::seconds> duration) override;
    QCoro::Task<void> unmute(QString conversationId) override;
    bool canChangeSettings(const QString& conversationId) const override;
    bool canAllowCalls(const QString& conversationId) const override;
    QCoro::Task<void> updateChatSettings(QString conversationId, SettingsChange change) override;
    bool sendReadReceipts() const override;
    bool sendsReceiptsIn(const QString& conversationId) const override;
    QCoro::Task<void> setReceiptsIn(QString conversationId, bool on) override;
    QCoro::Task<void> addToGroup(QString conversationId, QStringList accountIds) override;
    QCoro::Task<void> removeFromGroup(QString conversationId, QString accountId) override;
    QCoro::Task<void> renameGroup(QString conversationId, QString title) override;
    QCoro::Task<void> leaveGroup(QString conversationId) override;
    bool membersHiddenIn(const QString& conversationId) const override;
    bool showsHandleIn(const QString& conversationId, const QString& accountId) const override;
    QList<SearchHit> search(const QString& query) const override;
    SharedInChat sharedIn(const QString& conversationId) const override;
    QCoro::Task<void> reconcileDevices() override;

private:
    ChatEngine& e_;
};

// The account's verifier behind SafetySource.
class VerifierSafetySource final : public SafetySource {
    Q_OBJECT
public:
    explicit VerifierSafetySource(Verifier& verifier, QObject* parent = nullptr);
    using SafetySource::state;
    QCoro::Task<SafetyState> state(QString conversationId, std::optional<QString> account) override;
    QCoro::Task<void> acknowledge(QString conversationId, std::optional<QString> account) override;
    QCoro::Task<void> markVerified(QString conversationId, std::optional<QString> account) override;

private:
    QPointer<Verifier> verifier_;
};
