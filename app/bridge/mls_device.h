#pragma once

#include "bridge/mls_records.h"
#include "platform/bytes.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class NativeLibWire;

// The app's handle of one native MLS device. Operations fail with MlsFailure. Keeping calls on
// one device in order is the caller's task (the vault's queue).
class MlsDevice {
public:
    virtual ~MlsDevice();

    // identity: account id + ":" + device id.
    static QCoro::Task<std::shared_ptr<MlsDevice>> create(QString identity);
    // The sealed state goes first on the wire, the vault key second.
    static QCoro::Task<std::shared_ptr<MlsDevice>> restore(Bytes state, Bytes key);

    virtual QCoro::Task<MlsOutgoing> addMembers(QString groupId, QList<Bytes> keyPackages) = 0;
    virtual QCoro::Task<CallKey> callKey(QString groupId, QString callId) = 0;
    virtual QCoro::Task<int32_t> confirmCommit(QString groupId) = 0;
    virtual QCoro::Task<void> createGroup(QString groupId) = 0;
    virtual QCoro::Task<void> discardCommit(QString groupId) = 0;
    virtual QCoro::Task<Bytes> encrypt(QString groupId, Bytes plaintext) = 0;
    virtual QCoro::Task<int32_t> epoch(QString groupId) = 0;
    virtual QCoro::Task<Bytes> exportState(Bytes key) = 0;
    virtual QCoro::Task<void> forgetGroup(QString groupId) = 0;
    virtual QCoro::Task<QStringList> groupIds() = 0;
    virtual QCoro::Task<QString> identity() = 0;
    virtual QCoro::Task<QString> join(Bytes welcome) = 0;
    virtual QCoro::Task<QList<Bytes>> keyPackages(uint32_t count) = 0;
    virtual QCoro::Task<Bytes> lastResortKeyPackage() = 0;
    virtual QCoro::Task<QList<MlsMember>> members(QString groupId) = 0;
    virtual QCoro::Task<MlsReceived> process(QString groupId, Bytes message) = 0;
    virtual QCoro::Task<MlsOutgoing> removeMembers(QString groupId, QStringList identities) = 0;
    virtual QCoro::Task<Bytes> signaturePublicKey() = 0;
};

// Holds one native count of a device; the destructor drops it, once. Every call adds one more
// count for its own length, so the device outlives a handle dropped while calls are in flight.
class MlsDeviceImpl final : public MlsDevice {
public:
    MlsDeviceImpl(std::shared_ptr<NativeLibWire> wire, uint64_t handle, int32_t sizeHint);
    ~MlsDeviceImpl() override;
    MlsDeviceImpl(const MlsDeviceImpl&) = delete;
    MlsDeviceImpl& operator=(const MlsDeviceImpl&) = delete;

    uint64_t handle() const { return handle_; }
    int32_t sizeHint() const { return sizeHint_; }
    // The library's estimate of the native memory behind the handle, from the reply.
    void setSizeHint(int32_t hint) { sizeHint_ = hint; }

    QCoro::Task<MlsOutgoing> addMembers(QString groupId, QList<Bytes> keyPackages) override;
    QCoro::Task<CallKey> callKey(QString groupId, QString callId) override;
    QCoro::Task<int32_t> confirmCommit(QString groupId) override;
    QCoro::Task<void> createGroup(QString groupId) override;
    QCoro::Task<void> discardCommit(QString groupId) override;
    QCoro::Task<Bytes> encrypt(QString groupId, Bytes plaintext) override;
    QCoro::Task<int32_t> epoch(QString groupId) override;
    QCoro::Task<Bytes> exportState(Bytes key) override;
    QCoro::Task<void> forgetGroup(QString groupId) override;
    QCoro::Task<QStringList> groupIds() override;
    QCoro::Task<QString> identity() override;
    QCoro::Task<QString> join(Bytes welcome) override;
    QCoro::Task<QList<Bytes>> keyPackages(uint32_t count) override;
    QCoro::Task<Bytes> lastResortKeyPackage() override;
    QCoro::Task<QList<MlsMember>> members(QString groupId) override;
    QCoro::Task<MlsReceived> process(QString groupId, Bytes message) override;
    QCoro::Task<MlsOutgoing> removeMembers(QString groupId, QStringList identities) override;
    QCoro::Task<Bytes> signaturePublicKey() override;

private:
    std::shared_ptr<NativeLibWire> wire_;
    uint64_t handle_;
    int32_t sizeHint_;
};
