#pragma once

#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class SecureValues;

// One slot's Session in the secret store. Holds no cache, so any number of these over one key
// agree.
class SecureSessionStore {
public:
    SecureSessionStore(QString key, SecureValues& values);

    // Nothing when absent. A damaged value is deleted and reads as nothing. A platform failure of
    // the store reads as nothing too (signed out), except under the test harness, where it is
    // raised; other failures are raised.
    QCoro::Task<std::optional<Session>> load();
    QCoro::Task<void> save(Session session);
    QCoro::Task<void> remove();

    const QString& key() const { return key_; }

private:
    QString key_;
    SecureValues& values_;
};
