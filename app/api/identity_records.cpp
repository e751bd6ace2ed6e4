/*
 * Turns the identity server's JSON replies into plain value records and parses the text of a
 * device-link code. Required keys go through the require helpers, which abandon the parse by
 * throwing, while optional ones go through the get helpers and fall back to a default or to none.
 * The wire helpers hold the rules for text lists and lenient times that several records share. No
 * state is kept between calls, so records can be read in any order.
 */
#include "api/identity_records.h"

#include "platform/regex.h"

namespace wire {

namespace {
// One item that is not a string rejects the whole list; key serves only to name the error.
QStringList texts(const Json& array, const char* key) {
    QStringList out;
    for (const Json& item : array) {
        if (!item.is_string())
            throw JsonFormatError(key);
        out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}
} // namespace

QStringList textList(const Json& obj, const char* key) {
    if (const Json* array = getArray(obj, key))
        return texts(*array, key);
    // Without an array, only a missing or null value counts as empty: a "factors" holding a plain
    // string throws. The contains test must precede the lookup, since a const object cannot be
    // indexed by a key it lacks.
    if (obj.is_object() && obj.contains(key) && !obj[key].is_null())
        throw JsonFormatError(key);
    return {};
}

QStringList requireTextList(const Json& obj, const char* key) {
    return texts(requireArray(obj, key), key);
}

// Missing and unparsable times both give none, so a bad timestamp does not cost the caller the
// whole record.
std::optional<Time> localTimeOrNone(const Json& obj, const char* key) {
    const auto text = getString(obj, key);
    if (!text)
        return std::nullopt;
    const auto time = parseIso(*text);
    if (!time)
        return std::nullopt;
    return time->toLocal();
}

} // namespace wire

StartResult StartResult::fromJson(const Json& reply) {
    return {requireString(reply, "verification_id"),
            std::chrono::seconds(requireInt64(reply, "resend_after"))};
}

VerifyResult VerifyResult::fromJson(const Json& reply) {
    return {requireString(reply, "phone_proof"), requireBool(reply, "account_exists")};
}

AccountResult AccountResult::fromJson(const Json& reply) {
    AccountResult out{requireString(reply, "enrollment_token")};
    // These two keys are checked but not stored: a reply lacking either is rejected even though
    // its token was read.
    requireString(reply, "account_id");
    requireString(reply, "age_band");
    return out;
}

Ceremony Ceremony::fromJson(const Json& reply) {
    Ceremony out;
    out.ceremonyId = requireString(reply, "ceremony_id");
    out.publicKey = requireObject(requireObject(reply, "options"), "publicKey");
    return out;
}

RecoverResult RecoverResult::fromJson(const Json& reply) {
    RecoverResult out;
    // A missing status or any value but "ready" reads as not ready, without an error.
    out.ready = getString(reply, "status") == QStringLiteral("ready");
    out.enrollmentToken = getString(reply, "enrollment_token");
    out.recoveryToken = getString(reply, "recovery_token");
    // Stricter than localTimeOrNone: missing or null leaves readyAt empty, but unparsable text or
    // another type throws. The time is also kept as parsed, not converted to local.
    if (const auto at = getString(reply, "ready_at")) {
        out.readyAt = parseIso(*at);
        if (!out.readyAt)
            throw JsonFormatError("ready_at");
    } else if (reply.contains("ready_at") && !reply["ready_at"].is_null()) {
        throw JsonFormatError("ready_at");
    }
    out.factors = wire::textList(reply, "factors");
    return out;
}

AuthenticatorSetup AuthenticatorSetup::fromJson(const Json& reply) {
    return {requireString(reply, "secret"), requireString(reply, "uri")};
}

Protection Protection::fromJson(const Json& reply) {
    Protection out;
    out.passkeys = getInt64(reply, "passkeys").value_or(0);
    out.authenticator = getBool(reply, "authenticator").value_or(false);
    out.emailAvailable = getBool(reply, "email_available").value_or(false);
    return out;
}

PendingRecovery PendingRecovery::fromJson(const Json& item) {
    return {requireString(item, "id"), wire::localTimeOrNone(item, "ready_at")};
}

AccountDevice AccountDevice::fromJson(const Json& item) {
    AccountDevice out;
    out.id = requireString(item, "id");
    out.name = getString(item, "name").value_or(QString());
    out.createdAt = wire::localTimeOrNone(item, "created_at");
    out.current = getBool(item, "current").value_or(false);
    // An empty optional never equals a value, so a device without a kind counts as not linked.
    out.linked = getString(item, "kind") == QStringLiteral("linked");
    out.platform = getString(item, "platform");
    out.lastSeenAt = wire::localTimeOrNone(item, "last_seen_at");
    return out;
}

LinkPreview LinkPreview::fromJson(const Json& reply) {
    return {getString(reply, "device_name").value_or(QString()),
            getString(reply, "platform").value_or(QString())};
}

LinkStart LinkStart::fromJson(const Json& reply) {
    LinkStart out;
    out.linkId = requireString(reply, "link_id");
    out.pollToken = requireString(reply, "poll_token");
    out.expiresIn = getSecondsTruncated(reply, "expires_in").value_or(std::chrono::seconds(180));
    return out;
}

DiscoveredContact DiscoveredContact::fromJson(const Json& item) {
    return {requireString(item, "account_id"), wire::textList(item, "numbers"),
            getString(item, "proof")};
}

std::optional<QString> parseLinkCode(const QString& text) {
    const QStringList parts = text.trimmed().split(u':');
    // parts[2] is read below, so at least three parts are needed.
    if (parts.size() <= 2)
        return std::nullopt;
    if (parts[0].toLower() != QLatin1String("varnok-link") || parts[1] != QLatin1String("1"))
        return std::nullopt;
    // Lowered before the match because the pattern takes lower case, so an upper-case UUID is
    // accepted and comes back in lower case.
    const QString id = parts[2].toLower();
    if (!patterns::uuidLower().matches(id))
        return std::nullopt;
    return id;
}
