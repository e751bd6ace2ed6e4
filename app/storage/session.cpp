/*
 * Turns a Session into JSON and back for storage, and builds one from a server reply whose expiry
 * is relative. Both readers fill a fresh Session and throw at the first bad member, so a caller
 * gets a complete one or none.
 */
#include "storage/session.h"

#include "platform/json.h"

Json Session::toJson() const {
    Json j = Json::object();
    j["access_token"] = accessToken;
    j["refresh_token"] = refreshToken;
    j["account_id"] = accountId;
    j["device_id"] = deviceId;
    j["access_expires_at"] = isoUtc(accessExpiresAt);
    return j;
}

Session Session::fromJson(const Json& object) {
    Session s;
    s.accessToken = requireString(object, "access_token");
    s.refreshToken = requireString(object, "refresh_token");
    s.accountId = requireString(object, "account_id");
    s.deviceId = requireString(object, "device_id");
    const auto expiry = parseIso(requireString(object, "access_expires_at"));
    if (!expiry)
        throw JsonFormatError("access_expires_at");
    s.accessExpiresAt = expiry->toUtc();
    return s;
}

Session Session::fromResponse(const Json& reply, Time now) {
    Session s;
    s.accessToken = requireString(reply, "access_token");
    s.refreshToken = requireString(reply, "refresh_token");
    s.accountId = requireString(reply, "account_id");
    s.deviceId = requireString(reply, "device_id");
    const int64_t seconds = requireInt64(reply, "expires_in");
    // Past this the expiry does not fit in microseconds; no server means it.
    constexpr int64_t kLimit = int64_t(1) << 40;
    // 2^40 seconds are about 1.1e18 microseconds, below the 64-bit maximum of about 9.2e18.
    // Negative values within the limit pass and give an expiry before now.
    if (seconds > kLimit || seconds < -kLimit)
        throw JsonFormatError("expires_in");
    s.accessExpiresAt = now + std::chrono::seconds(seconds);
    return s;
}
