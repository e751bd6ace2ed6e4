/*
 * Declares the messaging client as a set of virtual coroutines, so that a subclass can replace
 * single calls. Each public call returns a lazily read result through QCoro::Task and reports
 * failure by exception when awaited. Behind them stand two private steps, raw and sendJson, which
 * share the token source and the HTTP exchange. SettingsChange describes a partial update:
 * updateSettings sends it, and applied computes the same change locally.
 */
#pragma once

#include "api/messaging_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Declarations are enough here, even for ApiPath and Accepted as by-value parameters; the complete
// types are needed only where the methods are defined or called.
class ApiPath;
struct Accepted;
class HttpExchange;
class Timers;
struct HttpReply;

// The account's current access token, none when it has no session.
using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

// The switches that updateSettings sends; only the given ones.
struct SettingsChange {
    // In each of these switches an empty value means "leave as it is", which is different from a
    // given false.
    std::optional<bool> protectedChat;
    std::optional<bool> memberDirect;
    std::optional<bool> showHandles;
    std::optional<bool> calls;
    std::optional<bool> adminsOnly;
    std::optional<bool> reactions;
    std::optional<bool> hideMembers;
    // True limits group calls to admins, false opens them to everyone; it is sent as one of those
    // two words.
    std::optional<bool> groupCallsAdmins;
    // Compares member by member, so an empty switch and a given false are unequal.
    friend bool operator==(const SettingsChange&, const SettingsChange&) = default;
};

// The settings with the change's given switches set, as the server stores them.
ChatSettings applied(ChatSettings settings, const SettingsChange& change);

// The client of the messaging server for one account. Every call asks the token source anew;
// none fails with ApiError 401 "unauthorized" before anything is sent. It keeps no state
// between calls and never retries.
class HttpMessagingApi {
public:
    // Throws InsecureAddressError for a base address that may not carry tokens.
    HttpMessagingApi(const QString& baseAddress, TokenSource tokens, Timers& timers,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Virtual, so that a subclass can be destroyed through a pointer to this class.
    virtual ~HttpMessagingApi();

    // Pass the returned nextCursor to the next call; when the reply has none, it equals the cursor
    // given here.
    virtual QCoro::Task<SyncPage> sync(int64_t cursor);
    virtual QCoro::Task<int64_t> ack(QStringList messageIds);
    // A 409 "stale_epoch" fails with StaleEpoch.
    virtual QCoro::Task<SendResult> send(QString conversationId, Bytes ciphertext,
                                         QString clientMessageId, int64_t epoch, QString kind,
                                         std::optional<QStringList> recipientDeviceIds = {},
                                         std::optional<QString> wake = {});
    virtual QCoro::Task<QList<Conversation>> conversations();
    virtual QCoro::Task<Conversation> conversation(QString id);
    // The result also says whether the server answered 201 or 200.
    virtual QCoro::Task<DirectOpened> openDirect(QString peerAccountId,
                                                 std::optional<QString> numberProof);
    virtual QCoro::Task<Conversation> createGroup(QStringList memberAccountIds);
    // Default arguments follow the static type of the object in the call, not the override that
    // runs, so an override should repeat the same defaults.
    virtual QCoro::Task<void> updateMembers(QString id, QStringList add = {},
                                            QStringList remove = {});
    virtual QCoro::Task<Conversation> updateSettings(QString id, SettingsChange change);
    virtual QCoro::Task<void> acceptRequest(QString id);
    virtual QCoro::Task<void> declineRequest(QString id);
    // Replaces name and about together with the two flags; an empty optional is sent as null.
    virtual QCoro::Task<GroupPreview> setOpenness(QString id, bool isPublic,
                                                  std::optional<QString> name,
                                                  std::optional<QString> about, bool joinApproval);
    virtual QCoro::Task<QList<InviteLink>> inviteLinks(QString id);
    virtual QCoro::Task<InviteLink> createInviteLink(QString id, int64_t hours);
    virtual QCoro::Task<void> revokeInviteLink(QString id, QString token);
    virtual QCoro::Task<QStringList> joinRequests(QString id);
    virtual QCoro::Task<void> answerJoinRequest(QString id, QString accountId, bool approve);
    virtual QCoro::Task<QList<GroupPreview>> searchPublicGroups(QString query);
    virtual QCoro::Task<Joined> joinPublic(QString groupId);
    virtual QCoro::Task<GroupPreview> invitePreview(QString token);
    virtual QCoro::Task<Joined> joinByLink(QString token);
    // Flags missing from the reply read as false.
    virtual QCoro::Task<CanMessage> canMessage(QString accountId);
    virtual QCoro::Task<Reach> reach();
    virtual QCoro::Task<Reach> setReach(Reach reach);
    virtual QCoro::Task<QStringList> contacts();
    virtual QCoro::Task<void> addContact(QString accountId);
    virtual QCoro::Task<void> removeContact(QString accountId);
    virtual QCoro::Task<QStringList> blocked();
    virtual QCoro::Task<void> block(QString accountId);
    virtual QCoro::Task<void> unblock(QString accountId);
    virtual QCoro::Task<QString> report(QString reportedAccountId, QString conversationId,
                                        QString reason, int64_t messageCount, bool blocked);
    virtual QCoro::Task<void> registerDevice(Bytes signatureKey);
    // The result is the number in the reply, not the length of the list.
    virtual QCoro::Task<int64_t> uploadKeyPackages(QList<Bytes> keyPackages,
                                                   std::optional<Bytes> lastResort = {});
    virtual QCoro::Task<QList<ClaimedKeyPackage>> claimKeyPackages(QString accountId);
    virtual QCoro::Task<QList<MessagingDeviceKey>> accountDevices(QString accountId);
    virtual QCoro::Task<void> setPushToken(QString platform, QString token);
    virtual QCoro::Task<void> deletePushToken();

private:
    // Defined in the source file, since only the methods there use it.
    struct Raw;
    // Reports a 409 with an exception type known only in the source file, so its callers must
    // convert it.
    QCoro::Task<Raw> raw(QByteArray method, ApiPath path, std::optional<Json> body,
                         Accepted accepted);
    // Wraps raw for calls that need only the reply object; a 409 arrives as ApiError.
    QCoro::Task<Json> sendJson(QByteArray method, ApiPath path, std::optional<Json> body,
                               Accepted accepted);

    // Awaited at the start of each request, so anything it captures must stay alive as long as
    // this client does.
    TokenSource tokens_;
    std::unique_ptr<HttpExchange> http_;
};
