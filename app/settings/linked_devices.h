#pragma once

#include "api/identity_records.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class AccountActions;
class Clock;

// The slot's set of device ids already seen, kept in the secret store once the settings
// subsystem lands.
class SecureSeenStore {
public:
    explicit SecureSeenStore(QString slot)
        : slot_(std::move(slot)) {}
    const QString& slot() const { return slot_; }

private:
    QString slot_;
};

// Tells about computers newly linked to the account. Until the settings subsystem lands a check
// shows nothing; it only counts how often it was asked.
class LinkedDeviceWatch {
public:
    using DeviceLoader = std::function<QCoro::Task<QList<AccountDevice>>()>;

    LinkedDeviceWatch(DeviceLoader loader, SecureSeenStore seen, QString slot, const Clock& clock);

    // `openDevices` shows the linked devices page when the user asks to see them.
    QCoro::Task<void> check(QObject* context, std::function<void()> openDevices);

    int checks() const { return checks_; }
    const std::function<void()>& openDevices() const { return openDevices_; }

private:
    DeviceLoader loader_;
    SecureSeenStore seen_;
    QString slot_;
    const Clock& clock_;
    int checks_ = 0;
    std::function<void()> openDevices_;
};

// The linked devices page. Until the settings subsystem lands it only offers a way back.
class DevicesPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString backLabel READ backLabel CONSTANT)

public:
    explicit DevicesPage(AccountActions& account, QObject* parent = nullptr);

    AccountActions& account() const { return account_; }
    QString backLabel() const;

private:
    AccountActions& account_;
};
