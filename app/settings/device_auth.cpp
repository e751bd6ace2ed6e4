#include "settings/device_auth.h"

#include <QCoro/QCoroTask>

QCoro::Task<bool> UnavailableDeviceAuth::authenticate() {
    co_return false;
}
