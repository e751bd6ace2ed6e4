#pragma once

// What the business code keeps on the device: the account's sealed business files, and the
// device-wide directory of which slot holds which seat.

#include "business/team_state.h"
#include "platform/bytes.h"
#include "platform/shared_task.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <memory>
#include <optional>

class LocalStore;
class MlsVault;
class SecureValues;

// The seat an account holds.
struct BusinessInfo {
    QString seatId;
    SeatRole role = SeatRole::agent;
    QString name;

    // None unless "seat_id" is a non-empty text and "role" one of the three words.
    static std::optional<BusinessInfo> fromJson(const Json& j);
    Json toJson() const;
    friend bool operator==(const BusinessInfo&, const BusinessInfo&) = default;
};

// The associated data of every business file starts with this; files written by any version
// must keep opening, so it never changes.
extern const QString kBusinessLabelPrefix;

class Sealer {
public:
    virtual ~Sealer();
    virtual QCoro::Task<Bytes> seal(QString label, Bytes data) = 0;
    virtual QCoro::Task<Bytes> open(QString label, Bytes sealed) = 0;
};

class VaultSealer final : public Sealer {
public:
    explicit VaultSealer(std::shared_ptr<MlsVault> vault);
    QCoro::Task<Bytes> seal(QString label, Bytes data) override;
    QCoro::Task<Bytes> open(QString label, Bytes sealed) override;

private:
    std::shared_ptr<MlsVault> vault_;
};

// The sealed business files of one account ("team", "device").
class BusinessVault {
public:
    virtual ~BusinessVault();
    virtual QCoro::Task<void> save(QString name, Bytes data) = 0;
    // None when the file is missing or does not open, whatever the reason.
    virtual QCoro::Task<std::optional<Bytes>> load(QString name) = 0;
    // Removes every business file of the account.
    virtual QCoro::Task<void> erase() = 0;
};

class SealedBusinessVault final : public BusinessVault {
public:
    SealedBusinessVault(std::shared_ptr<LocalStore> store, std::shared_ptr<Sealer> sealer);

    QCoro::Task<void> save(QString name, Bytes data) override;
    QCoro::Task<std::optional<Bytes>> load(QString name) override;
    QCoro::Task<void> erase() override;

    static QString labelOf(const QString& name) { return kBusinessLabelPrefix + name; }

private:
    std::shared_ptr<LocalStore> store_;
    std::shared_ptr<Sealer> sealer_;
};

// The vault over the "business" folder of the account's chat store.
std::unique_ptr<SealedBusinessVault> deviceBusinessVault(const std::shared_ptr<LocalStore>& store,
                                                         std::shared_ptr<Sealer> sealer);

// One record per device of the seat each slot holds, under a single secret-store key.
class BusinessDirectory final : public QObject {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("varnok.business.v1");

    explicit BusinessDirectory(SecureValues& values, QObject* parent = nullptr);

    // Reads the stored record once; later calls return at once. Failures leave it empty.
    QCoro::Task<void> load();
    // Waits for load; an equal value writes nothing. A failed write keeps the change in memory.
    QCoro::Task<void> set(QString slot, std::optional<BusinessInfo> info);
    std::optional<BusinessInfo> of(const QString& slot) const;

signals:
    void changed();

private:
    QCoro::Task<void> read();
    QCoro::Task<void> store();

    SecureValues& values_;
    QMap<QString, BusinessInfo> entries_; // sorted, so the stored text is stable
    bool loaded_ = false;
    SharedTask<void> loading_;
};
