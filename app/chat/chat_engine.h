#pragma once

#include "api/messaging_records.h"
#include "bridge/mls_records.h"
#include "calls/group_call_info.h"
#include "chat/chat_types.h"
#include "chat/payloads.h"
#include "platform/bytes.h"
#include "platform/serial_queue.h"
#include "platform/time.h"
#include "profile/profile.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class HttpMessagingApi;
class LocalStore;
class MlsVault;
class Timers;

using UsernameLookup = std::function<QCoro::Task<std::optional<QString>>(QString username)>;

struct ChatEngineParts {
    QString accountId;
    std::shared_ptr<HttpMessagingApi> api;
    QString deviceId;
    UsernameLookup lookupUsername;
    std::optional<QString> myUsername;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<MlsVault> vault;
};

// The chat of one signed-in account on this device. Every operation that changes state runs on
// the engine's serial queue; queries read the current state at once.
class ChatEngine : public QObject {
    Q_OBJECT
public:
    using PayloadHook = std::function<bool(const QString& conversationId, const QString& sender,
                                           const QString& senderDevice, const Bytes& plaintext)>;
    using PhoneCheck = std::function<QCoro::Task<bool>(QString accountId, QString phone)>;

    struct OutboxEntry {
        Bytes ciphertext;
        Bytes payload; // what the ciphertext was made from, to encrypt again in a later epoch
    };

    ChatEngine(ChatEngineParts parts, Clock& clock, Timers& timers, QObject* parent = nullptr);
    ~ChatEngine() override;

    const QString& accountId() const { return accountId_; }
    const QString& deviceId() const { return deviceId_; }
    QString identity() const { return accountId_ + QLatin1Char(':') + deviceId_; }
    const std::shared_ptr<HttpMessagingApi>& api() const { return api_; }
    const std::shared_ptr<MlsVault>& vault() const { return vault_; }
    const std::shared_ptr<LocalStore>& store() const { return store_; }
    Clock& clock() const { return clock_; }

    // --- queries -------------------------------------------------------------------------
    std::optional<ChatThread> thread(const QString& conversationId) const;
    QList<ChatThread> threads() const;
    std::optional<ChatMessage> lastMessage(const QString& conversationId) const;
    int unreadCount(const QString& conversationId) const;
    QList<ChatMessage> messages(const QString& conversationId) const;
    QStringList typingIn(const QString& conversationId) const;
    std::optional<ChatMessage> findMessage(const QString& conversationId,
                                           const MessageRef& ref) const;
    QList<ChatMessage> pinned(const QString& conversationId) const;
    struct SearchHit {
        std::optional<ChatMessage> message;
        ChatThread thread;
    };
    QList<SearchHit> search(const QString& query) const;
    bool hasOutbox(const QString& messageId) const { return outbox_.contains(messageId); }

    // --- requests, names -----------------------------------------------------------------
    bool isIncomingRequest(const QString& conversationId) const;
    bool isOutgoingRequest(const QString& conversationId) const;
    bool isRequest(const QString& conversationId) const;
    bool isBlocked(const QString& accountId) const { return blocked_.contains(accountId); }
    QString displayNameOf(const QString& accountId) const;
    QString nameIn(const QString& conversationId, const QString& accountId) const;
    QString handleOf(const QString& accountId) const;
    bool showsHandleIn(const QString& conversationId, const QString& accountId) const;
    QString peerOf(const ChatThread& thread) const;
    std::optional<Profile> profileOf(const QString& accountId) const;
    std::optional<QString> usernameOf(const QString& accountId) const;
    // The word for "account" in the operating system's language.
    static QString accountWord();
    static QString accountWordFor(const QString& languageCode);

    // --- permissions ---------------------------------------------------------------------
    bool canPost(const QString& conversationId) const;
    bool canEdit(const ChatMessage& message) const;
    bool canPin(const ChatMessage& message) const;
    bool canReact(const QString& conversationId) const;
    bool mayReact(const QString& conversationId, const QString& accountId) const;
    bool canDeleteForEveryone(const ChatMessage& message) const;
    bool canChangeSettings(const QString& conversationId) const;
    bool canSetDisappearing(const QString& conversationId) const;
    bool isProtected(const QString& conversationId) const;
    bool sendsReceiptsIn(const QString& conversationId) const;

    // --- topics --------------------------------------------------------------------------
    void openTopic(const QString& conversationId, const std::optional<QString>& topicId);
    std::optional<QString> sendingTopic(const QString& conversationId) const;

    // --- sending -------------------------------------------------------------------------
    QCoro::Task<ChatMessage> sendText(QString conversationId, QString text, bool automatic = false,
                                      bool forwarded = false,
                                      std::optional<MessageRef> replyTo = std::nullopt);
    QCoro::Task<void> retry(ChatMessage message);
    QCoro::Task<void> sendControl(QString conversationId, Bytes payload);
    QCoro::Task<void> react(ChatMessage message, std::optional<QString> emoji);
    QCoro::Task<void> editMessage(ChatMessage message, QString text);
    QCoro::Task<void> deleteForEveryone(ChatMessage message);
    QCoro::Task<void> setPinned(ChatMessage message, bool on);
    QCoro::Task<void> deleteForMe(ChatMessage message);
    QCoro::Task<ChatMessage> forward(ChatMessage message, QString targetConversationId);
    QCoro::Task<void> markRead(QString conversationId);
    QCoro::Task<void> notifyTyping(QString conversationId);
    QCoro::Task<void> setDisappearing(QString conversationId,
                                      std::optional<std::chrono::seconds> timer);
    static QString disappearLabel(std::chrono::seconds timer);

    // --- receiving -----------------------------------------------------------------------
    QCoro::Task<QStringList> receive(QList<SyncEntry> entries, bool ack = true);
    QCoro::Task<void> syncNow();

    // --- call signalling -----------------------------------------------------------------
    QCoro::Task<void> sendCallSignal(QString conversationId, QString callId, QString kind,
                                     std::optional<bool> camera = std::nullopt,
                                     std::optional<QString> candidate = std::nullopt,
                                     std::optional<bool> screen = std::nullopt,
                                     std::optional<QString> sdp = std::nullopt,
                                     std::optional<int64_t> seconds = std::nullopt,
                                     bool video = false);
    QCoro::Task<void> sendGroupCallSignal(QString conversationId, QString callId, QString kind,
                                          std::optional<int64_t> seconds = std::nullopt,
                                          bool video = false);
    QCoro::Task<void> loadGroupCalls();
    std::optional<GroupCallInfo> runningGroupCall(const QString& conversationId) const;
    QCoro::Task<void> keepPendingRing(CallSignal signal);
    QCoro::Task<std::optional<CallSignal>> takePendingRing();
    QCoro::Task<void> forgetPendingRing();
    bool acceptsCallFrom(const QString& accountId) const;
    bool callsAllowed(const QString& conversationId) const;
    bool canAllowCalls(const QString& conversationId) const;
    bool canJoinGroupCall(const QString& conversationId) const;
    bool canStartGroupCall(const QString& conversationId) const;
    QCoro::Task<CallKey> callKey(QString conversationId, QString callId);

    // --- completed by the group, history and attachment work ------------------------------
    QCoro::Task<void> ready();
    QCoro::Task<void> reconcileDevices();
    QCoro::Task<void> loadHistory();
    QCoro::Task<int> expireNow();
    QCoro::Task<void> loadProfiles();
    QCoro::Task<void> loadLists();
    QCoro::Task<void> loadPrefs();

    QCoro::Task<void> close();
    bool isClosed() const { return queue_.isClosed(); }

    // --- public state ----------------------------------------------------------------------
    int failures = 0;
    std::optional<QString> lastError;
    PayloadHook onPayload;
    QSet<QString> hidden;
    std::optional<QString> viewing;
    bool sendReadReceipts = true;
    bool sendTyping = true;
    bool notificationPreview = true;
    std::optional<std::chrono::seconds> defaultDisappear;
    std::optional<QString> myPhone;
    PhoneCheck phoneCheck;
    std::optional<QString> ageBand;
    std::optional<Profile> mine;

signals:
    void changed();
    void arrivals(const ChatMessage& message);
    void calls(const CallSignal& signal);

private:
    friend class ChatEngineTestAccess;

    template <typename Job> auto serial(Job job) { return queue_.run(std::move(job)); }
    static QString newMessageId();
    void upsert(const Conversation& conversation, ThreadState state);
    bool add(ChatMessage message);
    void addNotice(const QString& conversationId, const QString& text, Time at,
                   QMap<QString, QString> args, const QString& code);
    void notify() { emit changed(); }
    QList<ChatMessage>* listOf(const QString& conversationId);
    ChatMessage* messageById(const QString& conversationId, const QString& id);
    Time now() const;
    QString isolate(const QString& name) const;

    // Sending internals, run inside their caller's serial action.
    QCoro::Task<Bytes> encrypt(QString conversationId, Bytes payload);
    QCoro::Task<int64_t> groupEpoch(const QString& conversationId);
    QCoro::Task<void> post(const QString& conversationId, const Bytes& payload,
                           std::optional<QString> wake);
    QCoro::Task<void> deliver(QString conversationId, QString messageId, bool retrying);
    QCoro::Task<void> sendControlNow(QString conversationId, Bytes payload);
    QCoro::Task<void> act(ChatMessage message, QString type, ActionOptions options, bool allowed);
    void applyAction(const QString& conversationId, const QString& actor,
                     const MessageAction& action);
    QCoro::Task<void> setTimerNow(QString conversationId,
                                  std::optional<std::chrono::seconds> timer);
    void applyTimer(const QString& conversationId, const QString& actor,
                    std::optional<std::chrono::seconds> timer);
    QCoro::Task<void> applyDefaultTimer(QString conversationId);
    QCoro::Task<void> afterOwnMessage(QString conversationId, QString messageId);

    // Receiving internals.
    QCoro::Task<QStringList> batch(QList<SyncEntry> entries, bool ack);
    QCoro::Task<bool> handle(const SyncEntry& entry, QSet<QString>& heldGroups);
    QCoro::Task<bool> handleApplication(const SyncEntry& entry, const MlsReceived& received);
    void applyReceipt(const QString& conversationId, const QString& sender, const QString& kind,
                      const QStringList& ids);
    void queueDelivered(const QString& conversationId, const QString& payloadId);
    QCoro::Task<QSet<QString>> memberIds(QString conversationId);
    void scheduleTypingRefresh();

    // Call internals.
    // False when nothing changed and the file need not be written.
    bool applyGroupCall(const CallSignal& signal);
    void endGroupCall(const QString& conversationId, const GroupCallInfo& info, Time end,
                      std::optional<int64_t> seconds);
    void groupEndLine(const QString& conversationId, const QString& callId, Time at,
                      int64_t seconds, bool video);
    QCoro::Task<void> saveGroupCalls();
    QCoro::Task<void> applyGroupCallQueued(CallSignal signal);

    // Serial bodies; each copies its arguments into its own frame.
    QCoro::Task<ChatMessage> sendTextJob(QString conversationId, QString text, bool automatic,
                                         bool forwarded, std::optional<MessageRef> replyTo);
    QCoro::Task<void> retryJob(ChatMessage message);
    QCoro::Task<void> actJob(ChatMessage message, QString type, ActionOptions options, bool allowed,
                             MessageRef target);
    QCoro::Task<void> deleteForMeJob(ChatMessage message);
    QCoro::Task<void> markReadJob(QString conversationId);
    QCoro::Task<void> notifyTypingJob(QString conversationId);
    QCoro::Task<void> sendCallSignalJob(QString conversationId, QString callId, QString kind,
                                        std::optional<bool> camera,
                                        std::optional<QString> candidate,
                                        std::optional<bool> screen, std::optional<QString> sdp,
                                        std::optional<int64_t> seconds, bool video);
    QCoro::Task<void> applyGroupCallQueuedJob(CallSignal signal);

    // Members whose full forms come with group, contact and history work.
    QCoro::Task<void> settingsChanged(QString conversationId, QString sender);
    void answeredBy(const QString& conversationId, const QString& sender) {
        Q_UNUSED(conversationId)
        Q_UNUSED(sender)
    }
    void befriend(const QString& conversationId) { Q_UNUSED(conversationId) }
    bool hasProfileFor(const QString& conversationId) const {
        Q_UNUSED(conversationId)
        return false;
    }
    QCoro::Task<void> persist(QString conversationId);
    // Profile payloads: the sender's proved phone (checked in the background), username and
    // details. The address book and profile files are written with the contact work.
    void checkPhone(const QString& sender, const QString& phone);
    QCoro::Task<void> acceptProfile(QString sender, std::optional<QString> username);
    void acceptProfileDetails(const QString& sender, const std::optional<Profile>& profile);
    void forgetAttachment(const Attachment& attachment) { Q_UNUSED(attachment) }

    QString accountId_;
    std::shared_ptr<HttpMessagingApi> api_;
    QString deviceId_;
    UsernameLookup lookupUsername_;
    std::optional<QString> myUsername_;
    std::shared_ptr<LocalStore> store_;
    std::shared_ptr<MlsVault> vault_;
    Clock& clock_;
    Timers& timers_;

    QStringList threadOrder_;
    QHash<QString, ChatThread> threads_;
    QHash<QString, QList<ChatMessage>> messages_;
    QHash<QString, OutboxEntry> outbox_;
    QStringList pendingOrder_;
    QHash<QString, QStringList> pendingReceipts_;
    QHash<QString, QHash<QString, Time>> typing_;
    QHash<QString, Time> lastTypingSent_;
    QMap<QString, GroupCallInfo> groupCalls_;
    bool groupCallsLoaded_ = false;
    SerialQueue queue_;

    QSet<QString> favourites_;
    QSet<QString> quietReceipts_;
    QStringList pinnedChats_;
    QHash<QString, int64_t> muted_;
    QSet<QString> blocked_;
    QSet<QString> contacts_;
    Reach reach_;
    QHash<QString, QString> addressBookNames_;
    QHash<QString, QString> verifiedPhones_;
    QHash<QString, Profile> profiles_;
    QHash<QString, QString> usernames_;
    QHash<QString, QString> openTopics_;
};
