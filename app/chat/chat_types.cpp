#include "chat/chat_types.h"

#include "platform/json.h"

namespace {
constexpr qsizetype kMaxRefPart = 64;
}

Json MessageRef::toJson() const {
    Json obj = Json::object();
    obj["s"] = s;
    obj["r"] = r;
    return obj;
}

bool MessageRef::valid(const QString& s, const QString& r) {
    return !s.isEmpty() && !r.isEmpty() && s.size() <= kMaxRefPart && r.size() <= kMaxRefPart;
}

std::optional<MessageRef> MessageRef::fromJson(const Json& value) {
    try {
        if (!value.is_object())
            return std::nullopt;
        const auto s = getString(value, "s");
        const auto r = getString(value, "r");
        if (!s || !r || !valid(*s, *r))
            return std::nullopt;
        return MessageRef{*s, *r};
    } catch (...) {
        return std::nullopt;
    }
}

QString ChatMessage::ref() const {
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.mid(slash + 1);
}

bool ChatThread::isAdmin(const QString& accountId) const {
    for (const Member& m : conversation.members) {
        if (m.accountId == accountId && m.role == QLatin1String("admin"))
            return true;
    }
    return false;
}
