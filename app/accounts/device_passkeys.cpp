#include "accounts/device_passkeys.h"

#include "api/api_error.h"

DevicePasskeys::~DevicePasskeys() = default;

QCoro::Task<Json> UnavailablePasskeys::create(Json) {
    throw ApiError(0, QStringLiteral("passkeys_unavailable"));
    co_return Json();
}
