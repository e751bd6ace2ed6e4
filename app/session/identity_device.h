#pragma once

#include "platform/bytes.h"
#include "storage/session.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class DeviceKey;
class IdentitySessions;
class SessionManager;

// Enrols this device with a one-time enrolment token, and signs it in again with its key.
class IdentityDevice {
public:
    IdentityDevice(IdentitySessions& api, DeviceKey& key, SessionManager& sessions,
                   QString name = defaultName());

    // "Phone" under the test harness, else the computer's name.
    static QString defaultName();

    // Signs the slot in; every failure is raised and nothing is stored then.
    QCoro::Task<void> enroll(QString enrollmentToken);
    // A new session, or nothing when the server refused; a network failure is raised.
    QCoro::Task<std::optional<Session>> signInAgain(QString deviceId);
    QCoro::Task<Bytes> publicKey();

    const QString& name() const { return name_; }

private:
    IdentitySessions& api_;
    DeviceKey& key_;
    SessionManager& sessions_;
    QString name_;
};
