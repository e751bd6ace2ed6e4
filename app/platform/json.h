#pragma once

// The one header that pulls in nlohmann's full JSON; other headers take json_fwd.h.

#include "platform/json_fwd.h"
#include "platform/nlohmann_json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// JSON that is not what the reader needs: not JSON at all, or a key missing or of another type.
class JsonFormatError : public std::runtime_error {
public:
    explicit JsonFormatError(std::string key);

    // The key that failed, empty when the whole text failed to parse.
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

// Texts travel as UTF-8 JSON strings: `j["name"] = someQString` works.
void to_json(Json& j, const QString& s);
void from_json(const Json& j, QString& s);

// Values nested more than 256 levels deep count as invalid.
// An empty or invalid body, or one that is not an object, gives {}: what HTTP clients want.
Json parseObjectLenient(const QByteArray& bytes);
// Throws JsonFormatError unless the body is one JSON object.
Json parseObjectStrict(const QByteArray& bytes);
// Any JSON value; nothing when the text is not JSON.
std::optional<Json> parseValue(const QByteArray& bytes);

// Compact, keys in insertion order, UTF-8 without \u escapes; a real with an integral value
// keeps ".0". Invalid UTF-8 in a string becomes U+FFFD instead of throwing mid-reply.
QByteArray dumpCompact(const Json& j);

// Typed getters on an object. get* give nothing when obj is not an object or the key is missing,
// null or of another type; require* throw JsonFormatError naming the key.
std::optional<QString> getString(const Json& obj, const char* key);
QString requireString(const Json& obj, const char* key);

// JSON true and false only: 1 or "true" are no booleans.
std::optional<bool> getBool(const Json& obj, const char* key);
bool requireBool(const Json& obj, const char* key);
// True only for a JSON true under the key; missing, false and any other type read false.
bool exactlyTrue(const Json& obj, const char* key);

// A JSON array of the texts, in order.
Json textList(const QStringList& texts);

// A JSON integer within int64 only: 3600.5, 3600.0 (a real) and 2^63 are none.
std::optional<int64_t> getInt64(const Json& obj, const char* key);
int64_t requireInt64(const Json& obj, const char* key);

// Any number, as a double.
std::optional<double> getNumber(const Json& obj, const char* key);
double requireNumber(const Json& obj, const char* key);

// Any number of seconds, truncated toward zero (90.7 gives 90 s); nothing past int64.
std::optional<std::chrono::seconds> getSecondsTruncated(const Json& obj, const char* key);
std::chrono::seconds requireSecondsTruncated(const Json& obj, const char* key);

// The member itself, not a copy; valid as long as obj is.
const Json* getArray(const Json& obj, const char* key);
const Json& requireArray(const Json& obj, const char* key);
const Json* getObject(const Json& obj, const char* key);
const Json& requireObject(const Json& obj, const char* key);
