#pragma once

#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QCoro/QCoroFwd>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class SecureValues;

// One account slot of this device, as stored.
struct AccountSlot {
    QString slot;
    QString accountId;
    QString label;
    std::optional<QString> phone;
    Time addedAt;

    AccountSlot copyWith(const QString& newLabel) const;
    Json toJson() const;
    // Nothing when the value is no object or lacks a slot id or account id; throws
    // std::invalid_argument when label, phone or added_at are of another type than text.
    static std::optional<AccountSlot> fromJson(const Json& value, Time now);

    friend bool operator==(const AccountSlot&, const AccountSlot&) = default;
};

// The device's registry of account slots ("0", "s1", "s2"): their order, the active one and
// in-memory unread counts. Every change is saved before listeners hear of it.
class PhoneAccounts : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kStoreKey = "quillmoor.accounts.v1";
    static constexpr int kMaxSlots = 3;
    using LegacyReader = std::function<QCoro::Task<std::optional<QString>>()>;
    using SlotCallback = std::function<QCoro::Task<void>(QString slot)>;
    using Callback = std::function<QCoro::Task<void>()>;

    PhoneAccounts(SecureValues& store, const Clock& clock, QObject* parent = nullptr);
    ~PhoneAccounts() override;

    QCoro::Task<void> load(LegacyReader legacy);
    QCoro::Task<void> save();

    QList<AccountSlot> all() const { return slots_; }
    std::optional<AccountSlot> slot(const QString& id) const;
    std::optional<AccountSlot> ofAccount(const QString& accountId) const;
    std::optional<QString> active() const { return active_; }
    bool hasPhone(const QString& text) const;
    std::optional<QString> freeSlot() const;
    int unread(const QString& slot) const { return unread_.value(slot, 0); }

    QCoro::Task<void> put(AccountSlot slot);
    QCoro::Task<void> activate(QString slot);
    QCoro::Task<void> remove(QString slot);
    QCoro::Task<void> rename(QString slot, QString label);
    void setUnread(const QString& slot, int count);

    // Set by the root state right after construction.
    SlotCallback switchTo;
    Callback addAccount;
    SlotCallback signOut;

signals:
    void changed();

private:
    SecureValues& store_;
    const Clock& clock_;
    QList<AccountSlot> slots_;
    std::optional<QString> active_;
    QHash<QString, int> unread_;
};

// A phone number or e-mail address for display, mostly hidden: "+971 50 ••• •• 67", "a•••@x.io".
QString maskPhone(const QString& text);
