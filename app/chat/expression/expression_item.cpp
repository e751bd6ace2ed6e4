/*
 * Names a kept picture from its bytes alone, writes it as a JSON object and reads it back,
 * refusing an id that idOf could not have made.
 */
#include "chat/expression/expression_item.h"

#include "platform/json.h"
#include "platform/regex.h"

#include <QCryptographicHash>

QString ExpressionItem::idOf(const Bytes& bytes) {
    const Bytes digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    // 32 digits cover the first 16 of the digest's 32 bytes; the pattern in fromJson must match
    // this length.
    return toHex(digest).left(32);
}

Json ExpressionItem::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["m"] = m;
    return j;
}

std::optional<ExpressionItem> ExpressionItem::fromJson(const Json& j) {
    static const Pattern idPattern(QStringLiteral("[0-9a-f]{32}"));
    const std::optional<QString> id = getString(j, "id");
    const std::optional<QString> m = getString(j, "m");
    if (!id || !m || !idPattern.matches(*id))
        return std::nullopt;
    return ExpressionItem{*id, *m};
}

bool isGifBytes(const Bytes& bytes) {
    return bytes.size() >= 7 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"));
}
