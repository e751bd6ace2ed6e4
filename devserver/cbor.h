#pragma once

// A small, bounded CBOR reader for WebAuthn attestation objects and COSE keys. Definite lengths
// only; no tags or floats. Anything else is refused.
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace devsrv {

struct Cbor {
    enum class Kind { Int, Bytes, Text, Array, Map, Bool, Null };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    QByteArray bytes;
    QString text;
    bool boolean = false;
    std::vector<Cbor> items;
    std::vector<std::pair<Cbor, Cbor>> entries;

    // Defined where Cbor is complete: clang's library checks std::pair<Cbor, Cbor> for the
    // implicit members while the class is still being defined, and refuses.
    Cbor();
    ~Cbor();
    Cbor(const Cbor&);
    Cbor(Cbor&&) noexcept;
    Cbor& operator=(const Cbor&);
    Cbor& operator=(Cbor&&) noexcept;

    const Cbor* get(qint64 key) const;
    const Cbor* get(const QString& key) const;
};

// Reads one item starting at offset; on success sets offset past it.
std::optional<Cbor> readCbor(const QByteArray& data, qsizetype* offset);

} // namespace devsrv
