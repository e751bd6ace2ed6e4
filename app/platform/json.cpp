/*
 * Parses, reads and writes JSON. The parse functions share one depth-limited parser and differ in
 * how they report failure: an empty object, an exception or nothing. The getters look a member up
 * through one helper and return nothing when it is missing or of the wrong type; their require
 * forms turn that into a JsonFormatError naming the key.
 */
#include "platform/json.h"

#include "platform/json_text.h"

#include <cmath>
#include <limits>

namespace {

// The serializer's output straight into a byte array, so a long text is not copied again.
class AppendToBytes : public nlohmann::detail::output_adapter_protocol<char> {
public:
    // Holds a reference, so the array must outlive the serializer using this adapter.
    explicit AppendToBytes(QByteArray& out)
        : out_(out) {}
    void write_character(char c) override { out_.append(c); }
    void write_characters(const char* s, std::size_t length) override {
        out_.append(s, qsizetype(length));
    }

private:
    QByteArray& out_;
};

const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    // An explicit null counts as absent: {"a": null} and {} read alike.
    if (it == obj.end() || it->is_null())
        return nullptr;
    // Points into obj, so the result lasts only while obj is alive and the member stays in place.
    return &*it;
}

template <typename T> T required(std::optional<T> value, const char* key) {
    if (!value)
        throw JsonFormatError(key);
    return std::move(*value);
}

const Json& required(const Json* value, const char* key) {
    if (!value)
        throw JsonFormatError(key);
    return *value;
}

// Parsing is iterative, but copying, comparing and dumping a value recurse: outside input that
// nests deeper than any real message is refused before it can exhaust the stack.
constexpr int kMaxDepth = 256;

std::optional<Json> parse(const QByteArray& bytes) {
    bool tooDeep = false;
    // Past the limit, this and every later value is discarded, so no deep tree is built. The flag
    // is needed because discarding inner values can still leave an outer one that looks complete.
    const auto limit = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth)
            tooDeep = true;
        return !tooDeep;
    };
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
    Json j = Json::parse(bytes.begin(), bytes.end(), limit, false);
    if (tooDeep || j.is_discarded())
        return std::nullopt;
    return j;
}

} // namespace

JsonFormatError::JsonFormatError(std::string key)
    : std::runtime_error(key.empty() ? "malformed JSON" : "malformed JSON member \"" + key + "\"")
    , key_(std::move(key)) {}

void to_json(Json& j, const QString& s) {
    j = s.toStdString();
}

void from_json(const Json& j, QString& s) {
    // get_ref throws the library's type error when j is not a string, unlike getString, which
    // returns nothing.
    s = QString::fromStdString(j.get_ref<const std::string&>());
}

Json parseObjectLenient(const QByteArray& bytes) {
    auto j = parse(bytes);
    if (!j || !j->is_object())
        return Json::object();
    return std::move(*j);
}

Json parseObjectStrict(const QByteArray& bytes) {
    auto j = parse(bytes);
    if (!j || !j->is_object())
        throw JsonFormatError({});
    return std::move(*j);
}

std::optional<Json> parseValue(const QByteArray& bytes) {
    return parse(bytes);
}

QByteArray dumpCompact(const Json& j) {
    QByteArray out;
    appendCompact(out, j);
    return out;
}

void appendCompact(QByteArray& out, const Json& j) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
    nlohmann::detail::serializer<Json> writer(std::make_shared<AppendToBytes>(out), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(j, false, false, 0);
}

std::optional<QString> getString(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get_ref<const std::string&>());
}

QString requireString(const Json& obj, const char* key) {
    return required(getString(obj, key), key);
}

std::optional<bool> getBool(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

bool requireBool(const Json& obj, const char* key) {
    return required(getBool(obj, key), key);
}

bool exactlyTrue(const Json& obj, const char* key) {
    // A missing or non-boolean member counts as false, and so do the number 1 and the text "true".
    return getBool(obj, key).value_or(false);
}

Json textList(const QStringList& texts) {
    // Starting from an explicit array makes an empty list come out as [] and not null.
    Json list = Json::array();
    for (const QString& t : texts)
        list.push_back(t);
    return list;
}

std::optional<int64_t> getInt64(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v)
        return std::nullopt;
    // Must come before the signed test, which is also true for unsigned values. The value
    // 9223372036854775808 is one too many for int64_t and gives nothing instead of turning
    // negative.
    if (v->is_number_unsigned()) {
        const auto u = v->get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return int64_t(u);
    }
    if (v->is_number_integer())
        return v->get<int64_t>();
    // Numbers written with a fraction or an exponent are stored as doubles, so even 5.0 ends here.
    return std::nullopt;
}

int64_t requireInt64(const Json& obj, const char* key) {
    return required(getInt64(obj, key), key);
}

std::optional<double> getNumber(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

double requireNumber(const Json& obj, const char* key) {
    return required(getNumber(obj, key), key);
}

std::optional<std::chrono::seconds> getSecondsTruncated(const Json& obj, const char* key) {
    // Integers go first because a double cannot hold every integer beyond 2^53. The value 1.9
    // falls through and gives 1 second, -1.9 gives -1; an integer too large for int64_t falls
    // through too and fails the range check.
    if (const auto i = getInt64(obj, key))
        return std::chrono::seconds(*i);
    const auto d = getNumber(obj, key);
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    const double t = std::trunc(*d);
    // 2^63 itself is out of range; every double below it converts exactly.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return std::nullopt;
    return std::chrono::seconds(int64_t(t));
}

std::chrono::seconds requireSecondsTruncated(const Json& obj, const char* key) {
    return required(getSecondsTruncated(obj, key), key);
}

const Json* getArray(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && v->is_array() ? v : nullptr;
}

const Json& requireArray(const Json& obj, const char* key) {
    return required(getArray(obj, key), key);
}

const Json* getObject(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

const Json& requireObject(const Json& obj, const char* key) {
    return required(getObject(obj, key), key);
}
