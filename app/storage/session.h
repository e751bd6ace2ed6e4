#pragma once

#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QString>

// The signed-in state of this device for one account. Deliberately without a printer:
// it holds tokens.
struct Session {
    QString accessToken;
    QString refreshToken;
    QString accountId;
    QString deviceId;
    Time accessExpiresAt;

    // The stored form: the five keys in this order, the expiry as ISO-8601 UTC.
    Json toJson() const;
    // Throws JsonFormatError when a key is missing, of another type, or the time does not parse.
    static Session fromJson(const Json& object);
    // The identity server's reply: "expires_in" must be a JSON integer of seconds from `now`.
    // Throws JsonFormatError naming the first bad member.
    static Session fromResponse(const Json& reply, Time now);

    friend bool operator==(const Session&, const Session&) = default;
};
