#pragma once

#include "api/http_messaging_api.h"
#include "chat/chat_screen_engine.h"
#include "platform/clock.h"

#include <QHash>
#include <QSet>
#include <deque>
#include <functional>

// The chat of one account held in memory, for the screens' tests: state is seeded directly,
// verbs change it the way the engine would and record what they were asked.
class FakeChatScreenEngine final : public ChatScreenEngine {
    Q_OBJECT
public:
    // What the next delivery does: nothing (sent), fail with a server code, or throw before
    // the message is stored.
    struct SendOutcome {
        std::optional<QString> failWith;
        bool throwBeforeStore = false;
    };

    FakeChatScreenEngine(QString accountId, Clock& clock, QObject* parent = nullptr);

    // --- seeding -------------------------------------------------------------------------
    ChatThread& addThread(const Conversation& c, ThreadState state = ThreadState::ready);
    ChatThread& threadRef(const QString& id) { return threads_[id]; }
    void addMessage(const ChatMessage& m);
    // A text of `sender` (own when it is this account) sent at `at`, with an id of its own.
    ChatMessage& addText(const QString& conversationId, const QString& sender, const QString& text,
                         Time at, bool seen = true);
    ChatMessage* message(const QString& conversationId, const QString& id);
    void removeMessage(const QString& conversationId, const QString& id);
    // A typing signal of `account` arriving now.
    void typing(const QString& conversationId, const QString& account);
    void notify() { emit changed(); }

    QHash<QString, QString> names; // display names; others fall back to the handle
    QHash<QString, QString> usernames;
    QHash<QString, QString> inThreadNames; // "conversation/account" -> name in that thread
    QHash<QString, Profile> profiles;
    QSet<QString> blocked;
    QSet<QString> favourites;
    QSet<QString> muted;              // muted until unmuted
    QHash<QString, int64_t> muteEnds; // muted until then, epoch seconds
    QSet<QString> hidden;
    QSet<QString> adminsOnlyNoPost; // conversations where this account may not post
    QSet<QString> noReactions;      // conversations where this account may not react
    QSet<QString> protectedChats;
    QStringList pinned;
    QList<ChatFolderView> folderList;
    QStringList phoneBook;
    QHash<QString, QString> phones;
    std::function<QCoro::Task<std::optional<QString>>(QString)> lookup;
    std::function<QCoro::Task<ChatThread>(QString)> openDirectHook;
    std::deque<SendOutcome> sendOutcomes;
    // Runs inside each delivery while the message is stored as sending (or just before a raise).
    std::function<void()> duringSend;
    std::optional<QStringList> mismatches; // none: keyMismatches throws
    // Awaited by setTopics before it changes anything, so a test can see the save running.
    std::function<QCoro::Task<void>()> holdTopics;
    std::function<void()> failNextTopics; // throws from the next setTopics
    QList<QList<GroupTopic>> savedTopics;
    std::function<void()> failNextAction; // throws from the next react/edit/attachment/pin verb
    // Awaited by react before anything else, so a test can end the screen while it runs.
    std::function<QCoro::Task<void>()> holdReact;
    QSet<QString> noTimerChange; // conversations whose timer this account may not set
    QSet<QString> callsOff;      // conversations whose settings switch calls off
    QHash<QString, GroupCallInfo> groupCalls;
    QSet<QString> noGroupCallStart;      // groups where this account may not start a call
    std::function<void()> failNextGroup; // throws from the next createGroupChat
    // Awaited by createGroupChat and report before anything else, so a test can end the screen
    // while they run.
    std::function<QCoro::Task<void>()> holdGroup;
    std::function<QCoro::Task<void>()> holdReport;

    // --- what was asked --------------------------------------------------------------------
    QStringList calls; // "markRead dm", "typing dm", "react m ❤️", "remember a bob", ...
    QList<QStringList> readReceipts;
    struct SentAttachment {
        QString conversationId;
        std::optional<AttachmentKind> kind;
        QString mime, name;
        std::optional<std::chrono::milliseconds> duration;
        std::optional<Bytes> waveform;
    };
    QList<SentAttachment> attachments;
    // sendAttachmentFile: the bytes of each sent file as it was read, and the (sent, total)
    // steps it reports before it returns (half, then all of the file when none are set).
    QList<Bytes> sentFiles;
    QList<std::pair<int64_t, int64_t>> uploadSteps;
    std::optional<QString> age;
    // The plaintexts openAttachment serves by media id; a missing one is 404 "not_found".
    QHash<QString, Bytes> blobs;
    std::function<void()> failNextOpen; // throws from the next open or save of an attachment
    QString openedFile = QStringLiteral("/private/opened.bin");
    bool saveAnswer = true;
    QStringList opened; // media ids, in the order they were opened
    QSet<QString> quietReceipts;
    // The reports as the server receives them: the count clamped to 0..50, and whether the
    // account was blocked once the report went.
    struct SentReport {
        QString account;
        std::optional<QString> conversation;
        int64_t count = 0;
        QString reason;
        bool blocked = false;
    };
    QList<SentReport> reports;
    std::optional<QString> viewingNow;
    // The info screens' verbs: the global receipts switch, the contacts whose handles show in
    // groups, the settings changes asked for, a refusal of the next call of a verb by its name
    // ("mute", "updateChatSettings", "addToGroup", ...) and a hold awaited by each of them.
    bool globalReceipts = true;
    QSet<QString> contacts;
    QList<std::pair<QString, SettingsChange>> settingsChanges;
    QHash<QString, std::pair<int, QString>> refuseNext;
    std::function<QCoro::Task<void>()> holdInfo;

    // --- ChatScreenEngine ------------------------------------------------------------------
    QString accountId() const override { return me_; }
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
    bool isBlocked(const QString& accountId) const override { return blocked.contains(accountId); }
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
    QList<ChatFolderView> folders() const override { return folderList; }
    QStringList phoneContacts() const override { return phoneBook; }
    bool inPhoneContacts(const QString& accountId) const override;
    std::optional<QString> phoneOf(const QString& accountId) const override;
    QStringList visibleMembers(const QString& conversationId) const override;
    bool hasUsernameLookup() const override { return bool(lookup); }
    QCoro::Task<std::optional<QString>> lookupUsername(QString username) override;
    std::optional<QString> lastError() const override { return lastError_; }
    std::optional<QString> viewing() const override { return viewingNow; }
    void setViewing(std::optional<QString> conversationId) override;
    void openTopic(const QString& conversationId, std::optional<QString> topicId) override;
    QCoro::Task<ChatMessage> sendText(QString conversationId, QString text,
                                      std::optional<MessageRef> replyTo) override;
    QCoro::Task<ChatMessage> sendAttachment(QString conversationId, Bytes bytes,
                                            std::optional<AttachmentKind> kind, QString mime,
                                            QString name,
                                            std::optional<std::chrono::milliseconds> duration,
                                            std::optional<Bytes> waveform) override;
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
    QCoro::Task<Bytes> openAttachment(Attachment attachment) override;
    QCoro::Task<QString> openAttachmentFile(Attachment attachment) override;
    QCoro::Task<bool> saveAttachment(Attachment attachment) override;
    QCoro::Task<ChatMessage>
    sendAttachmentFile(QString conversationId, QString path, QString mime, QString name,
                       std::function<void(int64_t, int64_t)> progress) override;
    std::optional<QString> ageBand() const override { return age; }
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
    bool sendReadReceipts() const override { return globalReceipts; }
    bool sendsReceiptsIn(const QString& conversationId) const override;
    QCoro::Task<void> setReceiptsIn(QString conversationId, bool on) override;
    QCoro::Task<void> addToGroup(QString conversationId, QStringList accountIds) override;
    QCoro::Task<void> removeFromGroup(QString conversationId, QString accountId) override;
    QCoro::Task<void> renameGroup(QString conversationId, QString title) override;
    QCoro::Task<void> leaveGroup(QString conversationId) override;
    bool membersHiddenIn(const QString& conversationId) const override;
    bool showsHandleIn(const QString& conversationId, const QString& accountId) const override;
    // Recorded as "reconcileDevices"; refusable through refuseNext and held by holdInfo.
    QCoro::Task<void> reconcileDevices() override;

private:
    // Records the verb, waits for holdInfo and throws the verb's queued refusal, if any.
    QCoro::Task<void> enterInfo(QString verb);
    int seeded_ = 0;
    // Runs failNextAction once, if set.
    void maybeFail();

    QString me_;
    Clock& clock_;
    QStringList order_;
    QHash<QString, ChatThread> threads_;
    QHash<QString, QList<ChatMessage>> messages_;
    QHash<QString, QHash<QString, Time>> typing_;
    std::optional<QString> lastError_;
    QHash<QString, QString> topics_;
    int nextId_ = 1;
};

// A direct conversation of `a` and `b`, and a group of members with roles.
Conversation fakeDirect(const QString& id, const QString& a, const QString& b,
                        std::optional<QString> requestTo = std::nullopt);
Conversation fakeGroup(const QString& id, const QList<Member>& members);
