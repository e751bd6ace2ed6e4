/*
 * Decodes CBOR items from a byte array into a tree of Cbor values. readCbor hands a copy of the
 * caller's offset to readItem, which splits the head byte, gets the number or length from
 * readLength and calls itself for the members of arrays and maps. They all advance the same
 * position, and a failure at any depth fails the whole item. The caller's offset moves only on
 * success, so items can be read one after another and trailing bytes are left alone.
 */
#include "cbor.h"

namespace devsrv {

namespace {

// The outermost item has depth 0, so nine levels are read and a tenth fails. This bounds the
// recursion on nested input.
constexpr int kMaxDepth = 8;
// Per container. For a map it counts pairs, so up to 512 items.
constexpr quint64 kMaxItems = 256;

bool readLength(const QByteArray& d, qsizetype* at, int info, quint64* out) {
    if (info < 24) {
        *out = static_cast<quint64>(info);
        return true;
    }
    // Values 28 to 31, among them the indefinite lengths, give 0 and fail.
    int n = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
    if (n == 0 || *at + n > d.size())
        return false;
    quint64 v = 0;
    // Most significant byte first: 01 00 gives 256.
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<quint8>(d[*at + i]);
    *at += n;
    *out = v;
    return true;
}

std::optional<Cbor> readItem(const QByteArray& d, qsizetype* at, int depth) {
    if (depth > kMaxDepth || *at >= d.size())
        return std::nullopt;
    // The top three bits are the type, the low five the length or number: 0x82 is type 4 with 2,
    // an array of two items.
    const quint8 head = static_cast<quint8>(d[(*at)++]);
    const int major = head >> 5;
    const int info = head & 0x1f;
    Cbor c;
    if (major == 7) {
        if (info == 20 || info == 21) {
            c.kind = Cbor::Kind::Bool;
            c.boolean = info == 21;
            return c;
        }
        if (info == 22) {
            c.kind = Cbor::Kind::Null;
            return c;
        }
        return std::nullopt;
    }
    quint64 len = 0;
    if (!readLength(d, at, info, &len))
        return std::nullopt;
    switch (major) {
    case 0:
    case 1:
        // The limit keeps both conversions in range: the lowest result is -1 - INT64_MAX, which is
        // INT64_MIN. Byte 0x20 has number 0 and gives -1.
        if (len > quint64(INT64_MAX))
            return std::nullopt;
        c.kind = Cbor::Kind::Int;
        c.integer = major == 0 ? qint64(len) : -1 - qint64(len);
        return c;
    case 2:
    case 3: {
        // Compared with the bytes left, before the cast, so a huge length can neither overflow nor
        // read past the end.
        if (len > quint64(d.size() - *at))
            return std::nullopt;
        const QByteArray raw = d.mid(*at, qsizetype(len));
        *at += qsizetype(len);
        if (major == 2) {
            c.kind = Cbor::Kind::Bytes;
            c.bytes = raw;
        } else {
            c.kind = Cbor::Kind::Text;
            c.text = QString::fromUtf8(raw);
        }
        return c;
    }
    case 4:
    case 5: {
        if (len > kMaxItems)
            return std::nullopt;
        c.kind = major == 4 ? Cbor::Kind::Array : Cbor::Kind::Map;
        for (quint64 i = 0; i < len; ++i) {
            auto first = readItem(d, at, depth + 1);
            if (!first)
                return std::nullopt;
            if (major == 4) {
                c.items.push_back(std::move(*first));
                continue;
            }
            auto second = readItem(d, at, depth + 1);
            if (!second)
                return std::nullopt;
            c.entries.emplace_back(std::move(*first), std::move(*second));
        }
        return c;
    }
    default:
        return std::nullopt; // tags are not used by the formats we read
    }
}

} // namespace

Cbor::Cbor() = default;
Cbor::~Cbor() = default;
Cbor::Cbor(const Cbor&) = default;
Cbor::Cbor(Cbor&&) noexcept = default;
Cbor& Cbor::operator=(const Cbor&) = default;
Cbor& Cbor::operator=(Cbor&&) noexcept = default;

// Searches in order, so the first of two equal keys wins. The pointer leads into this object and
// is valid only while its entries stay unchanged.
const Cbor* Cbor::get(qint64 key) const {
    for (const auto& [k, v] : entries)
        if (k.kind == Kind::Int && k.integer == key)
            return &v;
    return nullptr;
}

const Cbor* Cbor::get(const QString& key) const {
    for (const auto& [k, v] : entries)
        if (k.kind == Kind::Text && k.text == key)
            return &v;
    return nullptr;
}

std::optional<Cbor> readCbor(const QByteArray& data, qsizetype* offset) {
    qsizetype at = *offset;
    auto item = readItem(data, &at, 0);
    if (item)
        *offset = at;
    return item;
}

} // namespace devsrv
