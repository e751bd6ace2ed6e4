/*
 * Declares the engine that runs one account's chats on one device, together with the parts it is
 * built from. Outside callers meet three kinds of member: const queries and permission tests that
 * answer at once, coroutines that do the work, and signals that tell them to look again. Behind
 * the coroutines, private bodies carry out the steps while the serial queue keeps state-changing
 * operations from interleaving. The tables at the end of the class hold the state in memory; the
 * stores and the vault are separate objects shared with the engine. Awaiting close() lets queued
 * work and preference saves finish.
 */
#pragma once

#include "api/messaging_records.h"
#include "bridge/mls_records.h"
#include "calls/group_call_info.h"
#include "chat/attachments/attachment_store.h"
#include "chat/chat_folder.h"
#include "chat/chat_search.h"
#include "chat/chat_types.h"
#include "chat/history_store.h"
#include "chat/payloads.h"
#include "chat/report_reason.h"
#include "chat/shared_in_chat.h"
#include "crypto/verifier.h"
#include "platform/bytes.h"
#include "platform/json_fwd.h"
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
class ProfileStore;
// An incomplete type is enough here even though SettingsChange is passed by value below, because
// those are declarations; code that calls or defines the methods needs the full type.
struct SettingsChange;
class Timers;

using UsernameLookup = std::function<QCoro::Task<std::optional<QString>>(QString username)>;

// What the engine takes over when it is built; the constructor moves each field out, so the struct
// is spent afterwards. The shared pointers let the stores and the vault outlive the engine where
// other work still holds them. Clock and timers are not among the fields because they are passed
// as references and not owned.
struct ChatEngineParts {
    QString accountId;
    std::shared_ptr<HttpMessagingApi> api;
    // The account's attachment files and media server; none: attachments fail with StateError.
    std::shared_ptr<AttachmentStore> attachments;
    QString deviceId;
    UsernameLookup lookupUsername;
    std::optional<QString> myUsername;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<MlsVault> vault;
    // Without one, threads live in memory only.
    std::shared_ptr<HistoryStore> history;
    // Without one, profiles are neither loaded nor saved.
    std::shared_ptr<ProfileStore> profiles;
};

// A direct conversation cannot be started: the other account has no device to add.
class PeerUnavailable : public std::exception {
public:
    // The text is fixed and carries no account, so a handler has to tell this case by the
    // exception's type.
    const char* what() const noexcept override { return "PeerUnavailable"; }
};

// One phone-book match: the name under which the user knows the account and the number.
struct AddressBookEntry {
    QString name;
    QString number;
    std::optional<QString> proof;
    friend bool operator==(const AddressBookEntry&, const AddressBookEntry&) = default;
};
using AddressBookMatches = QList<std::pair<QString, AddressBookEntry>>;

// The chat of one signed-in account on this device. Every operation that changes state runs on
// the engine's serial queue; queries read the current state at once.
class ChatEngine : public QObject {
    Q_OBJECT
public:
    using PayloadHook = std::function<bool(const QString& conversationId, const QString& sender,
                                           const QString& senderDevice, const Bytes& plaintext)>;
    using PhoneCheck = std::function<QCoro::Task<bool>(QString accountId, QString phone)>;

    // Stored under the message id in outbox_, so hasOutbox is asked with a message id and not with
    // a conversation id.
    struct OutboxEntry {
        Bytes ciphertext;
        Bytes payload; // what the ciphertext was made from, to encrypt again in a later epoch
    };

    // The clock and the timers are kept as references and must outlive the engine. With a parent,
    // Qt deletes the engine along with it, so it must not also be owned by a smart pointer.
    ChatEngine(ChatEngineParts parts, Clock& clock, Timers& timers, QObject* parent = nullptr);
    ~ChatEngine() override;

    const QString& accountId() const { return accountId_; }
    const QString& deviceId() const { return deviceId_; }
    // Account and device joined by a colon: account acc1 on device dev2 gives "acc1:dev2". Two
    // devices of one account therefore have different identities.
    QString identity() const { return accountId_ + QLatin1Char(':') + deviceId_; }
    // The accessors for the API, the vault and the store return references to the engine's own
    // members. Work that may run on after the engine is gone has to copy the shared_ptr; a kept
    // reference would dangle.
    const std::shared_ptr<HttpMessagingApi>& api() const { return api_; }
    const std::shared_ptr<MlsVault>& vault() const { return vault_; }
    const std::shared_ptr<LocalStore>& store() const { return store_; }
    Clock& clock() const { return clock_; }
    Timers& timers() const { return timers_; }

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
    // The tests in this group only answer and change nothing. Those with a time window can turn
    // from true to false between two calls, so an answer taken when a menu opened may no longer
    // hold when the action is chosen.
    bool canEdit(const ChatMessage& message) const;
    bool canPin(const ChatMessage& message) const;
    bool canReact(const QString& conversationId) const;
    // Takes the account as an argument, so the rule can be asked about another member as well;
    // canReact is this test for the own account. With reactions switched off in a group, admins
    // may still react.
    bool mayReact(const QString& conversationId, const QString& accountId) const;
    bool canDeleteForEveryone(const ChatMessage& message) const;
    bool canChangeSettings(const QString& conversationId) const;
    // The notice codes that a change of settings records, in the order they are written.
    static QStringList settingsNotices(const ChatSettings& before, const ChatSettings& after);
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
    // The public coroutines take their arguments by value. The frame then owns a copy, while a
    // reference parameter could point at a caller's temporary that is gone once the task has
    // suspended.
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

    // --- attachments ---------------------------------------------------------------------
    // Sealing, uploading, downloading and opening run outside the serial queue; only adding
    // the message and clearing the cache are queued.
    QCoro::Task<ChatMessage>
    sendAttachment(QString conversationId, Bytes plaintext, std::optional<AttachmentKind> kind,
                   QString mime, QString name,
                   std::optional<std::chrono::milliseconds> duration = std::nullopt,
                   bool forwarded = false, std::optional<Bytes> waveform = std::nullopt);
    QCoro::Task<ChatMessage>
    sendAttachmentFile(QString conversationId, QString path, QString mime, QString name,
                       std::function<void(int64_t, int64_t)> progress = {});
    QCoro::Task<Bytes> openAttachment(Attachment attachment);
    // The decrypted copy "opened/<media id>" in the chat folder.
    QCoro::Task<QString> openAttachmentFile(Attachment attachment);
    std::optional<KeptAttachment> keptAttachment(const QString& mediaId) const;
    QCoro::Task<Bytes> openKeptAttachment(QString mediaId, QString file);
    SharedInChat sharedIn(const QString& conversationId) const;
    QCoro::Task<int> clearAttachmentCache();
    int64_t attachmentCacheBytes() const;

    // --- groups and devices (chat_groups.cpp) ----------------------------------------------
    static inline const QString kKeyPackagesMarker = QStringLiteral("key_packages_ready");
    static inline const QString kPendingWelcomesFile = QStringLiteral("pending_welcomes.json");
    QCoro::Task<void> ready();
    QCoro::Task<ChatThread> openDirect(QString accountId);
    QCoro::Task<ChatThread> createGroupChat(QStringList memberAccountIds, QString title);
    QCoro::Task<void> reconcileDevices();
    QCoro::Task<void> addToGroup(QString conversationId, QStringList accountIds);
    QCoro::Task<void> removeFromGroup(QString conversationId, QString accountId);
    QCoro::Task<void> leaveGroup(QString conversationId);
    QCoro::Task<void> renameGroup(QString conversationId, QString title);
    // Throws UnknownConversation for a conversation without a thread.
    QCoro::Task<MemberKeys> memberKeys(QString conversationId,
                                       std::optional<QString> peer = std::nullopt);
    QCoro::Task<QStringList> keyMismatches(QString conversationId);
    QList<Member> visibleMembers(const QString& conversationId) const;
    bool membersHiddenIn(const QString& conversationId) const;
    // Welcomes kept after a failed send, posted again by the next reconcileDevices.
    QCoro::Task<void> loadPendingWelcomes();
    int pendingWelcomeCount() const;

    // --- settings and topics (chat_settings.cpp) --------------------------------------------
    QCoro::Task<void> updateChatSettings(QString conversationId, SettingsChange change);
    // The order of the list has meaning: sendingTopic reports the first topic as none. Moving
    // another topic to the front therefore changes which one is sent without an id.
    QCoro::Task<void> setTopics(QString conversationId, QList<GroupTopic> topics);
    QList<ChatMessage> topicMessages(const QString& conversationId, const QString& topicId) const;
    static QString newTopicId();

    // --- contacts, requests, blocks, reach, profiles (chat_contacts.cpp) ---------------------
    std::optional<QString> phoneOf(const QString& accountId) const;
    void rememberName(const QString& accountId, const QString& username);
    // Takes the own account out of the matches; gives the newly matched account ids.
    QCoro::Task<QStringList> applyAddressBook(AddressBookMatches matches);
    QStringList phoneContacts() const;
    bool inPhoneContacts(const QString& accountId) const { return book_.contains(accountId); }
    QSet<QString> contactAccounts() const { return contacts_; }
    QCoro::Task<void> addContact(QString accountId);
    QCoro::Task<void> removeContact(QString accountId);
    QList<ChatThread> requests() const;
    bool requestUsed(const ChatThread& thread) const;
    QCoro::Task<void> acceptRequest(QString conversationId);
    QCoro::Task<void> declineRequest(QString conversationId);
    QCoro::Task<void> block(QString accountId);
    QCoro::Task<void> unblock(QString accountId);
    QSet<QString> blockedAccounts() const { return blocked_; }
    QCoro::Task<void> report(QString accountId, bool block, std::optional<QString> conversationId,
                             int64_t messageCount, ReportReason reason);
    QCoro::Task<void> loadLists();
    QCoro::Task<Reach> setReach(Reach reach);
    // The optional can be empty, a state that reach_, a plain Reach, cannot express, so a caller
    // has to test it before reading.
    const std::optional<Reach>& reach() const { return reachKnown_; }
    QCoro::Task<CanMessage> canMessage(QString accountId);
    QCoro::Task<void> loadProfiles();
    QMap<QString, Profile> receivedProfiles() const;
    QCoro::Task<void> setMyProfile(Profile profile);
    QCoro::Task<void> setMyUsername(std::optional<QString> username);
    const std::optional<QString>& myUsername() const { return myUsername_; }
    // How usernames are looked up on the identity server; empty when this engine was given none.
    const UsernameLookup& usernameLookup() const { return lookupUsername_; }

    // --- preferences and folders (chat_prefs.cpp) --------------------------------------------
    static inline const QString kPrefsFile = QStringLiteral("prefs.json");
    QCoro::Task<void> loadPrefs();
    Json prefsJson() const;
    QCoro::Task<void> setSendReadReceipts(bool on);
    QCoro::Task<void> setSendTyping(bool on);
    QCoro::Task<void> setNotificationPreview(bool on);
    // Throws ArgumentError for a timer other than none, 1, 7 or 90 days.
    QCoro::Task<void> setDefaultDisappear(std::optional<std::chrono::seconds> timer);
    QCoro::Task<void> mute(QString conversationId,
                           std::optional<std::chrono::seconds> duration = std::nullopt);
    QCoro::Task<void> unmute(QString conversationId);
    bool isMuted(const QString& conversationId) const;
    // The end of the chat's mute in epoch seconds, 0 for "until unmuted"; none when the chat
    // is not muted, also once a mute has run out.
    std::optional<int64_t> mutedUntil(const QString& conversationId) const;
    QCoro::Task<void> setFavorite(QString conversationId, bool on);
    bool isFavorite(const QString& conversationId) const {
        return favourites_.contains(conversationId);
    }
    QCoro::Task<void> setReceiptsIn(QString conversationId, bool on);
    QCoro::Task<bool> pinChat(QString conversationId, int limit);
    QCoro::Task<void> unpinChat(QString conversationId);
    // This is about whole chats; pinned messages inside a chat are the matter of pinned() and
    // setPinned. pinnedChats_ is a list and not a set, so it keeps an order and is scanned from
    // the start.
    bool isPinnedChat(const QString& conversationId) const {
        return pinnedChats_.contains(conversationId);
    }
    QStringList pinnedChats() const;
    QCoro::Task<void> setArchived(QString conversationId, bool archived);
    QList<ChatFolder> folders() const { return folders_; }
    std::optional<ChatFolder> folder(const QString& id) const;
    QCoro::Task<std::optional<ChatFolder>> createFolder(QString name, QStringList chats, int limit);
    QCoro::Task<void> renameFolder(QString id, QString name);
    QCoro::Task<void> deleteFolder(QString id);
    QCoro::Task<void> moveFolder(int from, int to);
    QCoro::Task<void> setInFolder(QString folderId, QString conversationId, bool add);

    // --- history and backup (chat_history.cpp) -----------------------------------------------
    QCoro::Task<void> loadHistory();
    QCoro::Task<int> expireNow();
    QCoro::Task<QList<StoredThread>> backupThreads(Time now);
    // Restored blob files are moved into "attachments/"; the chat store must be a file store.
    // Restored attachment contents become sealed cache copies where no local copy exists; those
    // staged as files (media id to path) are read one at a time and deleted afterwards.
    QCoro::Task<int> importBackup(QList<StoredThread> threads, QMap<QString, QString> blobFiles,
                                  std::optional<Profile> mine, Time now,
                                  QMap<QString, Profile> profiles,
                                  QMap<QString, Bytes> attachmentBytes = {},
                                  QMap<QString, QString> plainFiles = {});
    // Merges a backed-up preferences object into the current one. Not queued.
    QCoro::Task<void> restorePrefs(Json backedUp);

    QCoro::Task<void> close();
    // Reads the queue's flag alone. It says nothing about preference saves, which run beside the
    // queue, so awaiting close() is the way to know that the work has ended.
    bool isClosed() const { return queue_.isClosed(); }

    // --- public state ----------------------------------------------------------------------
    int failures = 0;
    std::optional<QString> lastError;
    // An unset std::function throws std::bad_function_call when called, so it has to be tested
    // first; the same goes for phoneCheck.
    PayloadHook onPayload;
    // Ids in this set drop out of threads(), and with that out of search, while thread() and
    // messages() still answer for them. Like the other public fields it is plain data: assigning
    // to it emits no signal.
    QSet<QString> hidden;
    std::optional<QString> viewing;
    bool sendReadReceipts = true;
    bool sendTyping = true;
    bool notificationPreview = true;
    std::optional<std::chrono::seconds> defaultDisappear;
    std::optional<QString> myPhone;
    PhoneCheck phoneCheck;
    std::optional<QString> ageBand;
    // The user's own profile. profileOf returns this for the own account and does not look in
    // profiles_, so an entry for the own id there would have no effect on the name shown.
    std::optional<Profile> mine;
    // Claimed key packages left out because they failed a check (owner, key, or the group).
    int skippedKeyPackages = 0;

signals:
    // Carries no detail, so a listener reads again whatever it shows. messages() suits that: while
    // nothing has expired it hands out the stored list shared, without copying the messages.
    void changed();
    // After mute or unmute of the chat, once the preference is saved.
    void mutedChanged(const QString& conversationId);
    // Posted once no preference save is writing any more.
    void prefsWritten();
    // Emitted by add() for a message that is new by its id, is not the user's own and is no
    // notice. The reference lasts for the emit alone, so a slot that needs the message later, a
    // coroutine above all, must copy it.
    void arrivals(const ChatMessage& message);
    void calls(const CallSignal& signal);

private:
    friend class ChatEngineTestAccess;

    // Hands a job to the queue, where jobs run one after another. A job must not await another
    // serial() call on the same engine: that call waits for its turn, the turn waits for the
    // running job, and neither ends. Bodies such as sendControlNow stand apart from the public
    // methods and can be awaited directly from within a job. The return type is deduced, so the
    // body has to stand in the header.
    template <typename Job> auto serial(Job job) { return queue_.run(std::move(job)); }
    static QString newMessageId();
    void upsert(const Conversation& conversation, ThreadState state);
    // Gives false for an id already present. It does not emit changed(), nor does upsert or
    // addNotice: the caller makes its changes and then calls notify(), so several changes can
    // share one signal.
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
    // Unlike encrypt, this coroutine takes the id by reference, so the caller's string has to live
    // until the task is done. Awaiting it directly from a coroutine that holds the id in its own
    // frame meets that. post has the same need for its id and payload.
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
    // An own message in its sending state: id, sender, time, timer expiry and topic set.
    ChatMessage newOwnMessage(const QString& conversationId, bool forwarded) const;
    // Encrypts the payload, stores the message with its outbox entry, delivers it.
    QCoro::Task<ChatMessage> sendOwn(ChatMessage m, Bytes payload);

    // Receiving internals.
    QCoro::Task<QStringList> batch(QList<SyncEntry> entries, bool ack);
    // heldGroups is a mutable reference into the caller, so the set must live until the task is
    // done, and handling two entries at the same time would let them change it under each other.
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
    QCoro::Task<ChatMessage> sendAttachmentMessageJob(QString conversationId, Attachment attachment,
                                                      bool forwarded);

    // Attachment internals.
    AttachmentStore& attachmentStore() const;
    // For work outside the queue, which may outlive the engine: the store, which the work
    // keeps alive together with the vault its sealing uses.
    std::shared_ptr<AttachmentStore> sharedAttachmentStore() const;
    QCoro::Task<ChatMessage> sendAttachmentMessage(QString conversationId, Attachment attachment,
                                                   bool forwarded);
    QCoro::Task<ChatMessage> forwardAttachment(ChatMessage message, QString targetConversationId);

    // Settings and topics internals.
    QCoro::Task<void> settingsChanged(QString conversationId, QString sender);
    void noticeSettings(const QString& conversationId, const QString& changer,
                        const ChatSettings& before, const ChatSettings& after);
    QCoro::Task<void> updateChatSettingsJob(QString conversationId, SettingsChange change);
    QCoro::Task<void> setTopicsJob(QString conversationId, QList<GroupTopic> topics);

    // Contact internals.
    void answeredBy(const QString& conversationId, const QString& sender);
    QCoro::Task<void> answered(QString conversationId);
    void befriend(const QString& conversationId);
    // The default is a temporary bound to a reference, which works because this is a plain
    // function that is done before the temporary dies. sendProfile is a coroutine and takes the
    // same optional by value, so its frame holds a copy.
    bool hasProfileFor(const QString& conversationId,
                       const std::optional<Conversation>& conversation = std::nullopt) const;
    bool sendsPhoneTo(const QString& conversationId,
                      const std::optional<Conversation>& conversation = std::nullopt) const;
    QCoro::Task<void> sendProfile(QString conversationId,
                                  std::optional<Conversation> conversation = std::nullopt);
    bool profileOnJoin(const ChatThread& thread) const;
    void checkPhone(const QString& sender, const QString& phone);
    QCoro::Task<void> acceptProfile(QString sender, std::optional<QString> username);
    QCoro::Task<void> acceptProfileDetails(QString sender, std::optional<Profile> profile);
    QCoro::Task<void> saveProfiles();
    QCoro::Task<void> loadBook();
    QCoro::Task<void> saveBook();
    QCoro::Task<void> loadReach();
    void setBook(const AddressBookMatches& entries);
    QCoro::Task<void> sendProfileToReady();

    // Group internals.
    struct PendingWelcome {
        // Apart from clientMessageId the fields match the arguments of sendWelcome after the
        // conversation id, so the record holds what is needed to post the welcome again.
        QString clientMessageId;
        int64_t epoch = 0;
        Bytes welcome;
        QStringList recipientDeviceIds;
        QStringList identities;
    };
    QCoro::Task<ChatThread> settle(Conversation conversation);
    QCoro::Task<ThreadState> createGroupFor(Conversation conversation);
    QCoro::Task<bool> reconcile(Conversation conversation);
    QCoro::Task<void> reconcileOne(QString conversationId);
    QCoro::Task<int64_t> commit(QString conversationId, Bytes commitBytes);
    QCoro::Task<void> drop(QString conversationId);
    QCoro::Task<QStringList> memberList(QString conversationId);
    QCoro::Task<void> sendGroupInfo(ChatThread thread);
    void noticeChanges(const QString& conversationId, const QStringList& before,
                       const QStringList& after);
    QCoro::Task<QStringList> heldGroupIds();
    // The claimed list is copied into the frame, but knownKeys is a bare pointer: the hash behind
    // it must stay alive and unchanged until the task is done.
    QCoro::Task<QList<ClaimedKeyPackage>> checkedPackages(QString accountId,
                                                          QList<ClaimedKeyPackage> claimed,
                                                          const QHash<QString, Bytes>* knownKeys);
    QCoro::Task<QList<ClaimedKeyPackage>> addablePackages(QString conversationId,
                                                          QList<ClaimedKeyPackage> packages);
    QCoro::Task<void> sendWelcome(QString conversationId, Bytes welcome, int64_t epoch,
                                  QStringList recipientDeviceIds, QStringList identities);
    QCoro::Task<void> savePendingWelcomes();
    QCoro::Task<void> resendWelcomes();
    QCoro::Task<void> readyJob();
    QCoro::Task<ChatThread> openDirectJob(QString accountId);
    QCoro::Task<ChatThread> createGroupChatJob(QStringList members, QString title);
    QCoro::Task<void> reconcileDevicesJob();

    // History internals.
    QCoro::Task<void> persist(QString conversationId);
    // Deletes the local copies of an attachment; silent about every failure.
    void forgetAttachment(const Attachment& attachment);
    QCoro::Task<void> persistAll(QStringList conversationIds);
    StoredThread storedOf(const ChatThread& thread, bool withPending) const;
    // The state is an argument of its own, so the caller decides how far a restored thread counts
    // as usable; canChangeSettings and canSetDisappearing, for example, refuse any state but
    // ready.
    void takeStored(const StoredThread& stored, ThreadState state);

    // Preference internals.
    QCoro::Task<void> savePrefs();
    void readPrefs(const std::optional<Bytes>& bytes);
    // The change is a function from the old folder to a new one. Its input is const, so it builds
    // a changed copy and does not alter the stored folder in place.
    QCoro::Task<void> changeFolder(QString id, std::function<ChatFolder(const ChatFolder&)> change);

    QString accountId_;
    std::shared_ptr<HttpMessagingApi> api_;
    QString deviceId_;
    UsernameLookup lookupUsername_;
    // The own username is held twice, here and in usernames_ under the own account id.
    // myUsername() reads this one and handleOf the other, so a change has to reach both.
    std::optional<QString> myUsername_;
    std::shared_ptr<LocalStore> store_;
    std::shared_ptr<MlsVault> vault_;
    std::shared_ptr<AttachmentStore> attachments_;
    Clock& clock_;
    Timers& timers_;

    // Keeps the order in which threads were first added, which the hash beside it cannot. Each id
    // listed here must have an entry in threads_; threads() looks it up and dereferences the
    // result without a test, so a removal has to take the id out of both.
    QStringList threadOrder_;
    QHash<QString, ChatThread> threads_;
    // Lists are in the order of adding, and lastMessage and pinned build on that. add() keeps ids
    // unique within a list by refusing repeats. An entry can exist with no thread in threads_, so
    // finding messages does not prove that there is a thread.
    QHash<QString, QList<ChatMessage>> messages_;
    QHash<QString, OutboxEntry> outbox_;
    QStringList pendingOrder_;
    QHash<QString, QStringList> pendingReceipts_;
    // Conversation id, then the one who is typing, then the time that typingIn measures from. A
    // mark counts for less than 6 seconds; typingIn skips older ones without removing them, so an
    // entry here does not by itself mean that someone is typing.
    QHash<QString, QHash<QString, Time>> typing_;
    QHash<QString, Time> lastTypingSent_;
    QMap<QString, GroupCallInfo> groupCalls_;
    bool groupCallsLoaded_ = false;
    // Members are destroyed in reverse order of declaration, so the fields below are gone before
    // the queue and those above outlive it. A job may touch fields on both sides, so close() has
    // to be awaited before the engine is deleted.
    SerialQueue queue_;

    QSet<QString> favourites_;
    // Holds the exceptions: a chat listed here sends no read receipts, so a new chat follows the
    // general switch until it is put in.
    QSet<QString> quietReceipts_;
    QStringList pinnedChats_;
    QHash<QString, int64_t> muted_;
    // Preference saves still writing; they run beside the serial queue, so close waits for them.
    int prefsWrites_ = 0;
    QSet<QString> blocked_;
    // Account ids, not conversation ids. Being in this set makes an account's handle visible in
    // groups that withhold handles, through showsHandleIn; an entry in addressBookNames_ counts
    // for names but not for that test.
    QSet<QString> contacts_;
    Reach reach_;
    // Names are wrapped by isolate on the way out and not here, so a change of text direction
    // needs no update of this table. An entry takes precedence over the profile name in
    // displayNameOf and nameIn.
    QHash<QString, QString> addressBookNames_;
    QStringList bookOrder_;
    QHash<QString, AddressBookEntry> book_;
    std::optional<Reach> reachKnown_;
    std::shared_ptr<HistoryStore> history_;
    std::shared_ptr<ProfileStore> profileStore_;
    QList<ChatFolder> folders_;
    QMap<QString, QList<PendingWelcome>> pendingWelcomes_;
    QHash<QString, QString> verifiedPhones_;
    QHash<QString, Profile> profiles_;
    // Stored without the leading "@", which handleOf adds for display.
    QHash<QString, QString> usernames_;
    QHash<QString, QString> openTopics_;
};
