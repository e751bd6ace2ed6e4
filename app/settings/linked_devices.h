#pragma once

#include "api/identity_records.h"
#include "settings/linked_device_watch.h"
#include "settings/secure_seen_store.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class AccountActions;
class Clock;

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
