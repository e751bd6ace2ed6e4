#pragma once

#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// Reads one answer object of the Discover service field by field. A missing or null field takes
// its default; a present field of another JSON type throws JsonFormatError naming the key, except
// where a rule says it is accepted.
class DiscoverReader {
public:
    // Throws JsonFormatError unless the value is an object.
    explicit DiscoverReader(const Json& object);

    const Json& object() const { return object_; }
    bool has(const char* key) const; // present and not null

    QString text(const char* key, const QString& fallback = {}) const;
    std::optional<QString> optText(const char* key) const;
    // Text that must be there: missing or null is a format failure too.
    QString requiredText(const char* key) const;
    // Strings as they are, any other value as its compact JSON text.
    QString anyText(const char* key, const QString& fallback = {}) const;
    std::optional<QString> optAnyText(const char* key) const; // missing or null: nothing
    // A JSON integer within int64; a fraction, an exponent or a wider value fails.
    int64_t integer(const char* key, int64_t fallback = 0) const;
    std::optional<int64_t> optInteger(const char* key) const;
    // Any number, truncated toward zero; one outside int64 fails.
    int64_t numberAsInteger(const char* key, int64_t fallback = 0) const;
    double real(const char* key, double fallback) const;
    bool flag(const char* key, bool fallback = false) const;
    bool trueOnly(const char* key) const;
    // ISO-8601 held as local time; text that does not parse gives nothing.
    std::optional<Time> time(const char* key) const;
    // An object or nothing; any other value also gives nothing.
    const Json* objectWhenPresent(const char* key) const;
    const Json& objectRequired(const char* key) const;
    // The items of an array of objects; missing or null: none.
    std::vector<const Json*> objects(const char* key) const;
    // Text items as they are, others in their text form.
    QStringList texts(const char* key) const;
    // Text items only: another item fails.
    QStringList strictTexts(const char* key) const;
    // Integer items only.
    std::vector<int64_t> integers(const char* key) const;

private:
    const Json* find(const char* key) const; // null when missing or null
    const Json& object_;
};

// The member of an object when present and not null.
const Json* memberOf(const Json& object, const char* key);

// The text form of any JSON value: a string unchanged, anything else as compact JSON.
QString jsonText(const Json& value);
