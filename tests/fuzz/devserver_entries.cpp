// The local server's readers of request bytes. JSON: a body must read as the full parser reads
// it (the flat-object shortcut included), down to the kind of every number, or fail the same
// way. CBOR: a read never leaves its input, and an item written back in the shortest form reads
// as the same item.
#include "cbor.h"
#include "core.h"
#include "fuzz_entry.h"

#include <cstring>
#include <exception>

namespace {

using devsrv::Cbor;
using devsrv::Json;

QByteArray bytesOf(fuzz::Input in) {
    return QByteArray(reinterpret_cast<const char*>(in.data()), static_cast<qsizetype>(in.size()));
}

// Equal values of equal kinds, with object keys in the same order.
bool sameTree(const Json& a, const Json& b) {
    // The kinds are compared first because == on numbers ignores them: 1 equals 1.0 there, and -0
    // (a signed integer) equals 0 (an unsigned one). Equal sizes also let the walks below step
    // through both trees without running past the end of b.
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !sameTree(*x, *y))
                return false;
        return true;
    }
    if (a.is_array()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameTree(a[i], b[i]))
                return false;
        return true;
    }
    // Only strings, numbers, booleans and nulls get here, already known to be of one kind, so ==
    // compares just the values.
    return a == b;
}

std::string referenceRead(const QByteArray& raw, Json* out) {
    // A blank body has to be caught before the parse, which would throw on it and turn "nothing"
    // into "a parse error". trimmed() also strips vertical tabs and form feeds, which JSON does
    // not count as whitespace, so a body of only those is "nothing" too.
    if (raw.trimmed().isEmpty())
        return "nothing";
    try {
        *out = Json::parse(raw.constData(), raw.constData() + raw.size());
    } catch (const Json::exception&) {
        return "a parse error";
    }
    return out->is_object() ? "an object" : "a refusal";
}

// Sorts the server's result into the same four words as referenceRead, so that checkJson can
// compare plain strings.
std::string serverRead(const QByteArray& raw, Json* out) {
    try {
        if (devsrv::readJsonBody(raw, out))
            return "a refusal";
    } catch (const Json::exception&) {
        return "a parse error";
    }
    // Without a refusal, out is the only evidence of what was read. If the reader let the body [1]
    // through, this would say "nothing" where referenceRead says "a refusal", and the mismatch
    // would be reported.
    return out->is_object() ? "an object" : "nothing";
}

std::optional<std::string> checkJson(fuzz::Input input) {
    const QByteArray raw = bytesOf(input);
    // A body of exactly 1048576 bytes is still compared; one byte more skips the check.
    if (raw.size() > (1 << 20))
        return std::nullopt; // refused for its size before any reading
    try {
        Json want, got;
        const std::string expected = referenceRead(raw, &want);
        const std::string actual = serverRead(raw, &got);
        if (actual != expected)
            return "read as " + actual + ", the full parser gives " + expected;
        // The trees are compared only when both sides read an object; in the other outcomes the
        // matching words are the whole result.
        if (expected == "an object" && !sameTree(got, want))
            return std::string("read another object than the full parser");
    } catch (const std::exception& e) {
        // Both readers turn Json::exception into a word, so what arrives here from them is some
        // other kind of exception.
        return std::string("unexpected exception: ") + e.what();
    }
    return std::nullopt;
}

// Writes an item's head: the major type in the top three bits, and n either in the low five bits
// or in the 1, 2, 4 or 8 bytes that follow. Major type 1 with n = 500 gives 0x39 0x01 0xf4.
void putHead(QByteArray& out, int major, quint64 n) {
    const auto first = static_cast<char>(major << 5);
    int size = 0;
    // Low-bit values from 24 up announce following bytes instead of a number, so 23 fits in the
    // head itself while 24 has to go out as 0x18 0x18.
    if (n < 24) {
        out += static_cast<char>(first | static_cast<char>(n));
        return;
    }
    if (n < 0x100) {
        out += static_cast<char>(first | 24);
        size = 1;
    } else if (n < 0x10000) {
        out += static_cast<char>(first | 25);
        size = 2;
    } else if (n < 0x100000000) {
        out += static_cast<char>(first | 26);
        size = 4;
    } else {
        out += static_cast<char>(first | 27);
        size = 8;
    }
    // CBOR numbers are big-endian, so the highest byte goes first; each cast keeps the low eight
    // bits of the shifted value.
    for (int i = size - 1; i >= 0; --i)
        out += static_cast<char>(n >> (8 * i));
}

// The shortest encoding of an item.
void write(QByteArray& out, const Cbor& c) {
    switch (c.kind) {
    case Cbor::Kind::Int:
        // CBOR stores a negative number v as -1 - v, so -7 becomes 6 and is written as 0x26. This
        // form also holds for the smallest qint64, where a plain negation would overflow.
        if (c.integer >= 0)
            putHead(out, 0, static_cast<quint64>(c.integer));
        else
            putHead(out, 1, static_cast<quint64>(-1 - c.integer));
        break;
    case Cbor::Kind::Bytes:
        putHead(out, 2, static_cast<quint64>(c.bytes.size()));
        out += c.bytes;
        break;
    case Cbor::Kind::Text: {
        // The head counts UTF-8 bytes, not QString units: a lone é is one unit but two bytes, so
        // its head is 0x62. The text is therefore converted before its length is taken.
        const QByteArray utf8 = c.text.toUtf8();
        putHead(out, 3, static_cast<quint64>(utf8.size()));
        out += utf8;
        break;
    }
    case Cbor::Kind::Array:
        putHead(out, 4, c.items.size());
        for (const Cbor& item : c.items)
            write(out, item);
        break;
    case Cbor::Kind::Map:
        // The count is of pairs, so two entries give 0xa2 followed by four items. Entries keep
        // their order and are not sorted, which sameItem relies on when it compares them by
        // position.
        putHead(out, 5, c.entries.size());
        for (const auto& [k, v] : c.entries) {
            write(out, k);
            write(out, v);
        }
        break;
    case Cbor::Kind::Bool:
        // Booleans and null are complete one-byte items of major type 7, so they need no putHead.
        out += static_cast<char>(c.boolean ? 0xf5 : 0xf4);
        break;
    case Cbor::Kind::Null:
        out += static_cast<char>(0xf6);
        break;
    }
}

bool sameItem(const Cbor& a, const Cbor& b) {
    // Every field is compared whatever the kind, so fields the kind does not use must also hold
    // equal values in both items. The size checks keep the loops below inside b.
    if (a.kind != b.kind || a.integer != b.integer || a.bytes != b.bytes || a.text != b.text ||
        a.boolean != b.boolean || a.items.size() != b.items.size() ||
        a.entries.size() != b.entries.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (!sameItem(a.items[i], b.items[i]))
            return false;
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (!sameItem(a.entries[i].first, b.entries[i].first) ||
            !sameItem(a.entries[i].second, b.entries[i].second))
            return false;
    return true;
}

std::optional<std::string> checkCbor(fuzz::Input input) {
    const QByteArray data = bytesOf(input);
    try {
        // Items one after another, as a reader of an attested key goes on after the prefix.
        qsizetype offset = 0;
        // At most four items are read from one input; bytes after the fourth are left alone.
        for (int n = 0; n < 4 && offset < data.size(); ++n) {
            const qsizetype before = offset;
            const auto item = devsrv::readCbor(data, &offset);
            // A failed read is an accepted end of the check, provided it left the offset where the
            // item began.
            if (!item)
                return offset == before ? std::nullopt
                                        : std::optional<std::string>("offset moved on a failure");
            // A successful read must use at least one byte and stop no later than the end of the
            // data.
            if (offset <= before || offset > data.size())
                return std::string("offset outside the item's input");
            QByteArray again;
            write(again, *item);
            qsizetype at = 0;
            const auto reread = devsrv::readCbor(again, &at);
            // The rewritten item must be used up to its last byte, not just compare equal. If the
            // reader takes 0x18 0x05 as 5, write() gives the single byte 0x05, and that must read
            // as 5 with at equal to 1.
            if (!reread || at != again.size() || !sameItem(*item, *reread))
                return std::string("the shortest form reads as another item");
        }
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
    return std::nullopt;
}

std::vector<fuzz::SeedBytes> jsonSeeds() {
    const char* const bodies[] = {
        R"({"client_message_id":"c-7","kind":"commit","epoch":12,"ciphertext":"AAEC"})",
        R"({"username":"alice","password":"correct horse","device_name":"Laptop"})",
        R"({"size":1048576,"sha256":"qUiQTy8PR5uPgZdpSzAYSw0u0cHNKh7A-4XSmaGSpEc"})",
        R"({"list":[1,-2,3.5],"nested":{"t":true,"z":null},"esc":"\u00e9\n"})",
        " { \"a\" : -0 , \"b\" : 999999999999999999 } ",
        "{}",
    };
    std::vector<fuzz::SeedBytes> out;
    for (const char* b : bodies)
        out.emplace_back(b, b + std::strlen(b));
    return out;
}

Cbor integer(qint64 v) {
    Cbor c;
    c.kind = Cbor::Kind::Int;
    c.integer = v;
    return c;
}

Cbor bytes(QByteArray b) {
    Cbor c;
    c.kind = Cbor::Kind::Bytes;
    c.bytes = std::move(b);
    return c;
}

Cbor text(const char* t) {
    Cbor c;
    c.kind = Cbor::Kind::Text;
    c.text = QString::fromUtf8(t);
    return c;
}

Cbor map(std::vector<std::pair<Cbor, Cbor>> entries) {
    Cbor c;
    c.kind = Cbor::Kind::Map;
    c.entries = std::move(entries);
    return c;
}

std::vector<fuzz::SeedBytes> cborSeeds() {
    // The attested P-256 key and the attestation object a passkey registration sends.
    const Cbor coseKey = map({{integer(1), integer(2)},
                              {integer(3), integer(-7)},
                              {integer(-1), integer(1)},
                              {integer(-2), bytes(QByteArray(32, 'x'))},
                              {integer(-3), bytes(QByteArray(32, 'y'))}});
    QByteArray authData(37, 'a');
    // The key follows the filler bytes directly, so authData as a whole is not one CBOR item; the
    // attestation map carries it as a byte string.
    write(authData, coseKey);
    const Cbor attestation = map({{text("fmt"), text("none")},
                                  {text("attStmt"), map({})},
                                  {text("authData"), bytes(authData)}});
    // Each turn wraps the previous item in a one-element array, so the result encodes as eight
    // 0x81 bytes and a final 0x00.
    Cbor deep = integer(0);
    for (int i = 0; i < 8; ++i) {
        Cbor wrap;
        wrap.kind = Cbor::Kind::Array;
        wrap.items.push_back(deep);
        deep = wrap;
    }
    std::vector<fuzz::SeedBytes> out;
    for (const Cbor* c : std::initializer_list<const Cbor*>{&coseKey, &attestation, &deep}) {
        QByteArray encoded;
        write(encoded, *c);
        out.emplace_back(encoded.begin(), encoded.end());
    }
    // Three items back to back, which take checkCbor's loop past its first turn: the largest
    // qint64 in an eight-byte argument, then true, then null.
    out.push_back({0x1b, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf5, 0xf6});
    return out;
}

} // namespace

// A const object at namespace scope is normally local to its file; the extern declaration in
// fuzz_entry.h is what lets other files link to this one.
const fuzz::Entry fuzz::serverJson{"server_json", &checkJson, &jsonSeeds};
const fuzz::Entry fuzz::serverCbor{"server_cbor", &checkCbor, &cborSeeds};
