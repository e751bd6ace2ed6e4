#pragma once

#include "api/api_error.h"
#include "api/http_messaging_api.h"
#include "bridge/mls_device.h"
#include "bridge/native_errors.h"
#include "chat/chat_engine.h"
#include "crypto/mls_vault.h"
#include "kit/chat_engine_access.h"
#include "kit/manual_clock.h"
#include "kit/temp_dir.h"
#include "storage/local_store.h"

#include <QHash>
#include <deque>
#include <functional>
#include <memory>

namespace chattest {

// An MLS private message as the fake device writes it: the real header (version, wire format,
// group id, epoch), then the sender's identity and the plaintext.
Bytes fakeMessage(const QString& group, int64_t epoch, const QString& sender, const Bytes& pt);

// A device whose groups are names with an epoch; it encrypts into fakeMessage and processes
// what other fake devices made. Enough for the engine's own logic without the native library.
class FakeMlsDevice : public MlsDevice {
public:
    explicit FakeMlsDevice(QString identity)
        : identity_(std::move(identity)) {}
    QHash<QString, int32_t> epochs;
    int encryptions = 0;
    std::function<MlsReceived(const QString& group, const Bytes& message)> processHook;

    QCoro::Task<MlsOutgoing> addMembers(QString, QList<Bytes>) override;
    QCoro::Task<CallKey> callKey(QString, QString) override;
    QCoro::Task<int32_t> confirmCommit(QString) override;
    QCoro::Task<void> createGroup(QString groupId) override;
    QCoro::Task<void> discardCommit(QString) override;
    QCoro::Task<Bytes> encrypt(QString groupId, Bytes plaintext) override;
    QCoro::Task<int32_t> epoch(QString groupId) override;
    QCoro::Task<Bytes> exportState(Bytes) override;
    QCoro::Task<void> forgetGroup(QString groupId) override;
    QCoro::Task<QStringList> groupIds() override;
    QCoro::Task<QString> identity() override;
    QCoro::Task<QString> join(Bytes welcome) override;
    QCoro::Task<QList<Bytes>> keyPackages(uint32_t) override;
    QCoro::Task<Bytes> lastResortKeyPackage() override;
    QCoro::Task<QList<MlsMember>> members(QString groupId) override;
    QCoro::Task<MlsReceived> process(QString groupId, Bytes message) override;
    QCoro::Task<MlsOutgoing> removeMembers(QString, QStringList) override;
    QCoro::Task<Bytes> signaturePublicKey() override;

private:
    QString identity_;
};

struct Post {
    QString conversationId;
    Bytes ciphertext;
    QString clientMessageId;
    int64_t epoch;
    std::optional<QString> wake;
};

// The messaging server as a script: every post is recorded and answered by the next queued
// outcome (accepted when none is queued).
class ScriptedMessagingApi : public HttpMessagingApi {
public:
    explicit ScriptedMessagingApi(Timers& timers);
    std::vector<Post> posts;
    std::deque<std::function<void()>> sendOutcomes; // throw to refuse
    std::vector<QStringList> acks;
    QHash<QString, Conversation> conversationsById;
    std::deque<SyncPage> pages;

    QCoro::Task<SyncPage> sync(int64_t cursor) override;
    QCoro::Task<int64_t> ack(QStringList messageIds) override;
    QCoro::Task<SendResult> send(QString conversationId, Bytes ciphertext, QString clientMessageId,
                                 int64_t epoch, QString kind,
                                 std::optional<QStringList> recipientDeviceIds,
                                 std::optional<QString> wake) override;
    QCoro::Task<Conversation> conversation(QString id) override;
    // Applies the change to the stored record, or throws what refuseNext holds.
    QCoro::Task<Conversation> updateSettings(QString id, SettingsChange change) override;
    QCoro::Task<void> updateMembers(QString id, QStringList add, QStringList remove) override;
    std::vector<std::pair<QString, SettingsChange>> settingsChanges;
    std::vector<QString> memberChanges; // "<id> +a,b -c"
    std::function<void()> refuseNext;   // throws from the next settings or members call
};

Conversation direct(const QString& id, const QString& a, const QString& b,
                    std::optional<QString> requestTo = std::nullopt);
Conversation group(const QString& id, const QList<Member>& members);

// Makes an account's attachment store over its chat folder.
using AttachmentsFactory = std::function<std::shared_ptr<AttachmentStore>(const QString& folder)>;

// One account's engine over fakes, on a manual clock; without a factory it has no attachments.
struct Device {
    Device(const QString& account, const QString& device, kit::ManualClock& clock,
           const AttachmentsFactory& attachments = {});
    kit::TempDir dir;
    std::shared_ptr<FakeMlsDevice> mls;
    std::shared_ptr<ScriptedMessagingApi> api;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<MlsVault> vault;
    std::unique_ptr<ChatEngine> engine;

    // The thread as ready with the group at `epoch` on this device.
    void ready(const Conversation& c, int32_t epoch = 0);
    // An entry as the server would hand it: a payload of `from` in the conversation.
    SyncEntry entryFrom(const QString& fromAccount, const QString& fromDevice,
                        const QString& conversationId, const Bytes& payload, int64_t cursor = 1,
                        int64_t seq = 0);
};

} // namespace chattest
