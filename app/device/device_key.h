#pragma once

#include "platform/bytes.h"
#include "platform/shared_task.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class SecureValues;

// The device's P-256 signing key of one account slot.
class DeviceKey {
public:
    virtual ~DeviceKey();
    // SubjectPublicKeyInfo DER, 91 bytes.
    virtual QCoro::Task<Bytes> publicKey() = 0;
    // ECDSA P-256 with SHA-256 over the message, as DER.
    virtual QCoro::Task<Bytes> sign(Bytes message) = 0;
    // Forgets the key; the next use makes a new one.
    virtual QCoro::Task<void> reset() = 0;
};

// A key in memory, made on first use.
class SoftwareDeviceKey final : public DeviceKey {
public:
    SoftwareDeviceKey();
    ~SoftwareDeviceKey() override;

    // Nothing unless the text is non-empty hexadecimal (either case) of a valid private scalar,
    // 0 < d < n.
    static std::unique_ptr<SoftwareDeviceKey> fromScalarHex(const QString& hex);

    // The private scalar as lower-case hexadecimal without leading zeros.
    QString scalarHex();
    Bytes publicKeyNow();
    Bytes signNow(const Bytes& message);

    QCoro::Task<Bytes> publicKey() override;
    QCoro::Task<Bytes> sign(Bytes message) override;
    QCoro::Task<void> reset() override;

private:
    struct Pair;
    Pair& pair();
    std::unique_ptr<Pair> pair_;
};

// The key kept in the secret store as its scalar's hexadecimal; loaded once and cached. A
// missing or damaged value is replaced by a new key. Overlapping first loads share one load.
class StoredDeviceKey final : public DeviceKey {
public:
    StoredDeviceKey(QString key, SecureValues& values);
    ~StoredDeviceKey() override;

    QCoro::Task<Bytes> publicKey() override;
    QCoro::Task<Bytes> sign(Bytes message) override;
    QCoro::Task<void> reset() override;

private:
    QCoro::Task<std::shared_ptr<SoftwareDeviceKey>> load();
    QCoro::Task<std::shared_ptr<SoftwareDeviceKey>> loadFromStore();

    QString key_;
    SecureValues& values_;
    std::shared_ptr<SoftwareDeviceKey> cached_;
    SharedTask<std::shared_ptr<SoftwareDeviceKey>> loading_;
    uint64_t generation_ = 0;
};

// The slot's key: in the secret store, or in memory only under the test harness.
std::shared_ptr<DeviceKey> defaultDeviceKey(const QString& slot);
