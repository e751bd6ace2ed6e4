#pragma once

#include "chat_world.h"
#include "profile/profile_store.h"

#include <QHash>
#include <QMap>
#include <functional>
#include <memory>

namespace grouptest {

// A key package in the real leading-field layout: version, suite, init key, encryption key,
// signature key, basic credential with the identity, then a tail. `mark` goes into the init key,
// where the fake device looks for "rejected" and "malformed".
Bytes makePackage(const QString& identity, const Bytes& signatureKey,
                  const QByteArray& mark = "ok");
Bytes keyOf(const QString& identity);

// A device that keeps member lists and pending commits per group and refuses marked packages.
class GroupMlsDevice : public chattest::FakeMlsDevice {
public:
    explicit GroupMlsDevice(QString identity);
    QString self;
    QHash<QString, QList<MlsMember>> groups;
    QHash<QString, QList<MlsMember>> pendingAdd;
    QHash<QString, QStringList> pendingRemove;
    QList<uint32_t> madeCounts;
    int addCalls = 0;
    bool failNextConfirm = false;

    QCoro::Task<MlsOutgoing> addMembers(QString groupId, QList<Bytes> packages) override;
    QCoro::Task<int32_t> confirmCommit(QString groupId) override;
    QCoro::Task<void> createGroup(QString groupId) override;
    QCoro::Task<void> discardCommit(QString groupId) override;
    QCoro::Task<void> forgetGroup(QString groupId) override;
    QCoro::Task<QStringList> groupIds() override;
    QCoro::Task<QList<Bytes>> keyPackages(uint32_t count) override;
    QCoro::Task<Bytes> lastResortKeyPackage() override;
    QCoro::Task<QList<MlsMember>> members(QString groupId) override;
    QCoro::Task<MlsOutgoing> removeMembers(QString groupId, QStringList identities) override;
    QCoro::Task<Bytes> signaturePublicKey() override;
};

struct SentPost {
    QString conversationId;
    QString kind;
    QString clientMessageId;
    int64_t epoch = 0;
    std::optional<QStringList> recipients;
};

// The messaging server's group side as a script.
class GroupApi : public chattest::ScriptedMessagingApi {
public:
    explicit GroupApi(Timers& timers);
    std::vector<SentPost> sent;
    // Per kind ("commit", "welcome", "application"): outcomes in order; throw to refuse.
    QHash<QString, std::deque<std::function<void()>>> outcomes;
    QHash<QString, QList<ClaimedKeyPackage>> claims;
    QHash<QString, QList<MessagingDeviceKey>> devices;
    QList<Conversation> listed;
    std::optional<Conversation> nextConversation;
    std::vector<std::pair<QList<Bytes>, bool>> uploads; // packages, with a last-resort one
    std::function<int64_t(int64_t uploaded)> stored = [](int64_t n) { return n; };
    std::function<void()> uploadFails;
    QStringList blockedList;
    QStringList contactList;
    std::vector<std::pair<QStringList, QStringList>> memberUpdates;
    int registrations = 0;

    QCoro::Task<SendResult> send(QString conversationId, Bytes ciphertext, QString clientMessageId,
                                 int64_t epoch, QString kind,
                                 std::optional<QStringList> recipientDeviceIds,
                                 std::optional<QString> wake) override;
    QCoro::Task<void> registerDevice(Bytes signatureKey) override;
    QCoro::Task<int64_t> uploadKeyPackages(QList<Bytes> packages,
                                           std::optional<Bytes> lastResort) override;
    QCoro::Task<QList<ClaimedKeyPackage>> claimKeyPackages(QString accountId) override;
    QCoro::Task<QList<MessagingDeviceKey>> accountDevices(QString accountId) override;
    QCoro::Task<QList<Conversation>> conversations() override;
    QCoro::Task<DirectOpened> openDirect(QString peer, std::optional<QString> proof) override;
    QCoro::Task<Conversation> createGroup(QStringList members) override;
    QCoro::Task<void> updateMembers(QString id, QStringList add, QStringList remove) override;
    QCoro::Task<QStringList> blocked() override;
    QCoro::Task<QStringList> contacts() override;
    QCoro::Task<Reach> reach() override;
    QCoro::Task<Conversation> updateSettings(QString id, SettingsChange change) override;
    QCoro::Task<void> addContact(QString accountId) override;
    QCoro::Task<void> block(QString accountId) override;
    QCoro::Task<void> declineRequest(QString id) override;
    QCoro::Task<void> acceptRequest(QString id) override;
    QCoro::Task<QString> report(QString reported, QString conversationId, QString reason,
                                int64_t count, bool blocked) override;
    QStringList calls; // "addContact:<id>", "block:<id>", "report:<id>:<reason>:<n>:<blocked>"
    std::function<void()> declineFails;

    // Registers the device with its key and offers one good package for it.
    void enrol(const QString& account, const QString& device, const QByteArray& mark = "ok");
    QStringList kinds() const;
};

struct GroupDevice {
    GroupDevice(const QString& account, const QString& device, kit::ManualClock& clock);
    kit::TempDir dir;
    std::shared_ptr<GroupMlsDevice> mls;
    std::shared_ptr<GroupApi> api;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<MlsVault> vault;
    std::shared_ptr<HistoryStore> history;
    std::shared_ptr<ProfileStore> profiles;
    std::unique_ptr<ChatEngine> engine;

    // A second engine over the same folder, device and server: what a restart finds.
    std::unique_ptr<ChatEngine> reopen(kit::ManualClock& clock);
};

// The accounts and conversations the group and state tests share.
inline const QString kA = QStringLiteral("aaaa");
inline const QString kB = QStringLiteral("bbbb");
inline const QString kC = QStringLiteral("cccc");
inline const QString kDm = QStringLiteral("11111111-2222-4333-8444-555555555555");
inline const QString kTeam = QStringLiteral("99999999-2222-4333-8444-555555555555");

// Account A's first device with its engine, for fixtures to derive from.
struct DeviceA1 {
    kit::ManualClock clock;
    GroupDevice a1{kA, QStringLiteral("a1"), clock};
    ChatEngine& e = *a1.engine;
    GroupApi& api = *a1.api;
};

} // namespace grouptest
