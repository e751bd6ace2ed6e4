/*
 * Wraps an optional DeviceAuth so that callers get a plain yes or no: a null pointer or an
 * exception both come out as false. UnavailableDeviceAuth answers no to both questions.
 */
#include "settings/device_auth.h"

#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QDebug>

QCoro::Task<bool> canLockApp(DeviceAuth* auth) {
    if (!auth)
        co_return false;
    try {
        // Calling and awaiting both sit inside the try, so a throw from either becomes false.
        auto asking = auth->available();
        const bool available = co_await std::move(asking);
        co_return available;
    } catch (...) {
        qDebug().noquote() << "device auth check failed (" + currentExceptionTypeName() + ")";
        co_return false;
    }
}

QCoro::Task<bool> deviceUnlock(DeviceAuth* auth, QString reason) {
    if (!auth)
        co_return false;
    try {
        auto asking = auth->authenticate(std::move(reason));
        const bool ok = co_await std::move(asking);
        co_return ok;
    } catch (...) {
        // A failure looks like a refusal to the caller; only this debug line tells them apart.
        qDebug().noquote() << "device unlock failed (" + currentExceptionTypeName() + ")";
        co_return false;
    }
}

QCoro::Task<bool> UnavailableDeviceAuth::available() {
    co_return false;
}

QCoro::Task<bool> UnavailableDeviceAuth::authenticate(QString) {
    co_return false;
}
