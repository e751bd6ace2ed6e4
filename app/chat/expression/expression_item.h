#pragma once

#include "platform/bytes.h"
#include "platform/json_fwd.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

// One kept picture, a sticker or a GIF, named by the digest of its bytes: identical bytes are
// always one item, whatever mime type they came with.
struct ExpressionItem {
    QString id;
    QString m;

    // The first 32 digits of the lower-case hexadecimal SHA-256 of the bytes.
    static QString idOf(const Bytes& bytes);

    Json toJson() const;
    // Only an object with text "id" and "m" and an id of exactly 32 lower-case hex digits;
    // anything else gives nothing.
    static std::optional<ExpressionItem> fromJson(const Json& j);

    friend bool operator==(const ExpressionItem& a, const ExpressionItem& b) {
        return a.id == b.id;
    }
};

inline size_t qHash(const ExpressionItem& item, size_t seed = 0) {
    return qHash(item.id, seed);
}

// The GIF signature: "GIF87a" or "GIF89a" followed by at least one more byte.
bool isGifBytes(const Bytes& bytes);
