/*
 * Reads members of a parsed JSON object with checked types, so the callers need no type tests of
 * their own. Lookups go through memberOf(), which makes a null member the same as a missing one.
 * From there the methods differ in strictness: a missing member gives a fallback, an empty result
 * or an exception, and a member of the wrong type mostly throws JsonFormatError naming the key.
 * Some readers are lenient on purpose, such as trueOnly() and optAnyText().
 */
#include "discover/discover_read.h"

#include "platform/json.h"

#include <cmath>

DiscoverReader::DiscoverReader(const Json& object)
    : object_(object) {
    // Rejects arrays, strings and bare values up front, since member lookup needs an object. The
    // key is empty because the fault lies with the whole value.
    if (!object.is_object())
        throw JsonFormatError("");
}

// The pointer aims into the object itself, so it is good for as long as that object lives and is
// not changed.
const Json* memberOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json* DiscoverReader::find(const char* key) const {
    return memberOf(object_, key);
}

bool DiscoverReader::has(const char* key) const {
    return find(key) != nullptr;
}

// Strings come back without quotes, other values as compact JSON: 12 gives "12" and true gives
// "true".
QString jsonText(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromUtf8(dumpCompact(value));
}

QString DiscoverReader::text(const char* key, const QString& fallback) const {
    return optText(key).value_or(fallback);
}

QString DiscoverReader::requiredText(const char* key) const {
    auto value = optText(key);
    if (!value)
        throw JsonFormatError(key);
    return *value;
}

// Tells absence from a wrong type: a missing or null member gives an empty optional, while a
// number throws. text() and requiredText() build on this, so they throw on a wrong type as well.
std::optional<QString> DiscoverReader::optText(const char* key) const {
    const Json* v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw JsonFormatError(key);
    return QString::fromStdString(v->get_ref<const std::string&>());
}

QString DiscoverReader::anyText(const char* key, const QString& fallback) const {
    return optAnyText(key).value_or(fallback);
}

std::optional<QString> DiscoverReader::optAnyText(const char* key) const {
    const Json* v = find(key);
    if (!v)
        return std::nullopt;
    return jsonText(*v);
}

int64_t DiscoverReader::integer(const char* key, int64_t fallback) const {
    return optInteger(key).value_or(fallback);
}

// Accepts whole numbers that fit int64_t. A number written as 3.0 is a floating value here and
// throws; numberAsInteger() is the one that takes it.
std::optional<int64_t> DiscoverReader::optInteger(const char* key) const {
    const Json* v = find(key);
    if (!v)
        return std::nullopt;
    // An unsigned value has to be checked before the cast: 9223372036854775808 fits uint64_t but
    // is one above INT64_MAX, so it falls through to the throw.
    if (v->is_number_unsigned() && v->get<uint64_t>() <= uint64_t(INT64_MAX))
        return static_cast<int64_t>(v->get<uint64_t>());
    // The integer test is also true for unsigned values, so they are excluded here; otherwise one
    // that is too large would slip through and wrap to a negative number.
    if (v->is_number_integer() && !v->is_number_unsigned())
        return v->get<int64_t>();
    throw JsonFormatError(key);
}

int64_t DiscoverReader::numberAsInteger(const char* key, int64_t fallback) const {
    const Json* v = find(key);
    if (!v)
        return fallback;
    // Whole numbers skip the double below, which could not hold values above 2^53 exactly.
    if (v->is_number_integer() || v->is_number_unsigned()) {
        if (const auto exact = optInteger(key))
            return *exact;
        throw JsonFormatError(key);
    }
    if (!v->is_number_float())
        throw JsonFormatError(key);
    // Cuts towards zero, so 7.9 gives 7 and -7.9 gives -7. The range test is written as a negated
    // condition so that NaN, which fails every comparison, is rejected too.
    const double d = std::trunc(v->get<double>());
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw JsonFormatError(key);
    return static_cast<int64_t>(d);
}

// Whole numbers are accepted too and converted to double.
double DiscoverReader::real(const char* key, double fallback) const {
    const Json* v = find(key);
    if (!v)
        return fallback;
    if (!v->is_number())
        throw JsonFormatError(key);
    return v->get<double>();
}

bool DiscoverReader::flag(const char* key, bool fallback) const {
    const Json* v = find(key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        throw JsonFormatError(key);
    return v->get<bool>();
}

// For answers where anything but a real true means no: missing, null, "true" and 1 all give false,
// without an exception.
bool DiscoverReader::trueOnly(const char* key) const {
    const Json* v = find(key);
    return v && v->is_boolean() && v->get<bool>();
}

// Two failures end differently: a value that is not a string throws, but a string that does not
// parse as a time gives an empty optional, as if it were missing.
std::optional<Time> DiscoverReader::time(const char* key) const {
    const Json* v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw JsonFormatError(key);
    const auto parsed = parseIso(QString::fromStdString(v->get_ref<const std::string&>()));
    if (!parsed)
        return std::nullopt;
    return parsed->toLocal();
}

// A member of another type counts as absent here, whereas objectRequired() throws for it.
const Json* DiscoverReader::objectWhenPresent(const char* key) const {
    const Json* v = find(key);
    return v && v->is_object() ? v : nullptr;
}

const Json& DiscoverReader::objectRequired(const char* key) const {
    const Json* v = find(key);
    if (!v || !v->is_object())
        throw JsonFormatError(key);
    return *v;
}

namespace {

// Passes null through so that callers treat a missing list as empty; a value that is there but is
// not an array throws.
const Json* arrayOrNone(const Json* v, const char* key) {
    if (v && !v->is_array())
        throw JsonFormatError(key);
    return v;
}

} // namespace

// Returns pointers to the items instead of copies, so the JSON they come from must outlive them.
// One item that is not an object fails the whole list, so a caller never works on part of it.
std::vector<const Json*> DiscoverReader::objects(const char* key) const {
    std::vector<const Json*> out;
    const Json* list = arrayOrNone(find(key), key);
    if (!list)
        return out;
    out.reserve(list->size());
    for (const Json& item : *list) {
        if (!item.is_object())
            throw JsonFormatError(key);
        out.push_back(&item);
    }
    return out;
}

// Non-string items are turned into text, and a null inside the array becomes "null", because only
// the member itself is tested for null. strictTexts() throws for such items.
QStringList DiscoverReader::texts(const char* key) const {
    QStringList out;
    if (const Json* list = arrayOrNone(find(key), key))
        for (const Json& item : *list)
            out << jsonText(item);
    return out;
}

QStringList DiscoverReader::strictTexts(const char* key) const {
    QStringList out;
    if (const Json* list = arrayOrNone(find(key), key))
        for (const Json& item : *list) {
            if (!item.is_string())
                throw JsonFormatError(key);
            out << QString::fromStdString(item.get_ref<const std::string&>());
        }
    return out;
}

// Applies the same range rules as optInteger() to each item, so a fraction, a null or a value
// above INT64_MAX throws instead of being skipped.
std::vector<int64_t> DiscoverReader::integers(const char* key) const {
    std::vector<int64_t> out;
    if (const Json* list = arrayOrNone(find(key), key))
        for (const Json& item : *list) {
            if (item.is_number_unsigned() && item.get<uint64_t>() <= uint64_t(INT64_MAX))
                out.push_back(static_cast<int64_t>(item.get<uint64_t>()));
            else if (item.is_number_integer() && !item.is_number_unsigned())
                out.push_back(item.get<int64_t>());
            else
                throw JsonFormatError(key);
        }
    return out;
}
