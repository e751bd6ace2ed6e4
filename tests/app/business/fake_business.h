#pragma once

// In-process stand-ins for the business controller's collaborators: a chat per device whose
// control messages travel over a shared bus, a scripted server client and an in-memory vault.

#include "business/business_api.h"
#include "business/business_chat.h"
#include "business/business_storage.h"

#include <QMap>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace businesstest {

class FakeBusinessChat;

// Routes every control message to the other chats of the same account that hold the thread.
struct Bus {
    std::vector<FakeBusinessChat*> chats;
    int nextGroup = 1;
    // While holding, deliveries wait in order until flush: devices that have not synced yet.
    bool holding = false;
    std::vector<std::function<void()>> waiting;
    void flush();
};

class FakeBusinessChat final : public BusinessChat {
    Q_OBJECT
public:
    FakeBusinessChat(QString account, QString device, Bus* bus = nullptr);
    ~FakeBusinessChat() override;

    QString account;
    QString device;
    Bus* bus;
    QMap<QString, BusinessThread> held;
    QStringList order; // the threads' list order
    QSet<QString> hidden;
    QMap<QString, QList<ChatMessage>> history;
    std::vector<std::pair<QString, Bytes>> controls;
    std::vector<std::pair<QString, QString>> automatic;
    std::optional<PayloadHook> hook;
    int reconciles = 0;
    int created = 0;
    bool failReconcile = false;
    // Every control message fails as a lost connection does.
    bool offline = false;
    // The business's devices that devicesIn counts.
    int devices = 0;

    void addThread(BusinessThread t);
    // A message arriving in a thread: added, then the change and arrival signals.
    void arrive(ChatMessage m);
    void changedNow() { emit changed(); }
    // Hands a payload to the hook as the engine would; false when nothing consumed it.
    bool deliver(const QString& conversation, const QString& sender, const QString& senderDevice,
                 const Bytes& plaintext);

    QString accountId() const override { return account; }
    QString deviceId() const override { return device; }
    std::optional<BusinessThread> thread(const QString& conversationId) const override;
    QList<BusinessThread> threads() const override;
    QList<ChatMessage> messages(const QString& conversationId) const override;
    QCoro::Task<int> devicesIn(QString conversationId, QString accountId) override;
    QCoro::Task<void> sendControl(QString conversationId, Bytes payload) override;
    QCoro::Task<QString> sendAutomatic(QString conversationId, QString text) override;
    void hide(const QString& conversationId) override;
    QCoro::Task<QString> createTeamGroup() override;
    QCoro::Task<void> reconcileDevices() override;
    void setPayloadHook(std::optional<PayloadHook> hook) override;
};

// Each operation answers through its function, which may throw; calls are counted by name.
class FakeBusinessApi final : public BusinessApi {
public:
    std::function<std::optional<BusinessInfo>()> onMe = [] { return std::nullopt; };
    std::function<SeatList()> onSeats = [] { return SeatList{}; };
    std::function<QStringList()> onRemovals = [] { return QStringList{}; };
    std::function<BusinessReach(const QString&)> onReach = [](const QString&) {
        return BusinessReach{};
    };
    // Seat operations answer through these when set (they may wait on a clock), else refuse.
    std::function<QCoro::Task<Seat>(QString, SeatRole)> onAddSeat;
    std::function<QCoro::Task<Seat>(QString, std::optional<QString>, std::optional<SeatRole>)>
        onChangeSeat;
    std::function<QCoro::Task<QStringList>(QString)> onRemoveSeat;
    std::function<QCoro::Task<void>(QString, QString)> onRemoveDevice;
    std::function<QCoro::Task<SeatLink>(QString)> onCreateLink;
    std::function<QCoro::Task<QList<AuditEntry>>()> onAudit;
    std::function<QCoro::Task<SeatClaim>(QString name, Bytes digest, QString link, QString platform,
                                         QString secret)>
        onClaim;
    std::map<std::string, int> calls;

    QCoro::Task<std::optional<BusinessInfo>> me() override;
    QCoro::Task<SeatList> seats() override;
    QCoro::Task<Seat> addSeat(QString, SeatRole) override;
    QCoro::Task<Seat> changeSeat(QString, std::optional<QString>, std::optional<SeatRole>) override;
    QCoro::Task<QStringList> removeSeat(QString) override;
    QCoro::Task<void> removeSeatDevice(QString, QString) override;
    QCoro::Task<SeatLink> createSeatLink(QString) override;
    QCoro::Task<SeatClaim> claimSeatLink(QString, Bytes, QString, QString, QString) override;
    QCoro::Task<QList<AuditEntry>> audit() override;
    QCoro::Task<BusinessReach> reach(QString account) override;
    QCoro::Task<QStringList> deviceRemovals() override;
};

class MemoryVault final : public BusinessVault {
public:
    QMap<QString, Bytes> files;
    int erases = 0;
    QCoro::Task<void> save(QString name, Bytes data) override;
    QCoro::Task<std::optional<Bytes>> load(QString name) override;
    QCoro::Task<void> erase() override;
};

} // namespace businesstest
