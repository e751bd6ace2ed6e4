/*
 * Turns message references and group topics into JSON and back, and answers small questions about
 * messages and threads. Both readers end in nullopt for a wrong type, a missing field, a broken
 * limit or an exception, so a caller has one failure to handle. The writers check no limits.
 */
#include "chat/chat_types.h"

#include "platform/json.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace {
constexpr qsizetype kMaxRefPart = 64;
constexpr qsizetype kMaxTopicTitle = 40;
constexpr qsizetype kMaxTopicIcon = 8;
} // namespace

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
    // "a/b/c" gives "c"; an id without a slash is its own ref.
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.mid(slash + 1);
}

bool ChatThread::isAdmin(const QString& accountId) const {
    // An account that is not in the member list is no admin either.
    for (const Member& m : conversation.members) {
        if (m.accountId == accountId && m.role == QLatin1String("admin"))
            return true;
    }
    return false;
}

Json GroupTopic::toJson() const {
    Json obj = Json::object();
    obj["id"] = id;
    obj["title"] = title;
    if (!icon.isEmpty())
        obj["icon"] = icon;
    return obj;
}

std::optional<GroupTopic> GroupTopic::fromJson(const Json& value) {
    try {
        if (!value.is_object())
            return std::nullopt;
        const auto id = getString(value, "id");
        const auto title = getString(value, "title");
        if (!id || !patterns::topicId().matches(*id) || !title)
            return std::nullopt;
        const QString trimmed = trimUnicode(*title);
        // The limit counts the title as received, in UTF-16 units: 39 letters between two spaces
        // make 41 and are refused.
        if (trimmed.isEmpty() || title->size() > kMaxTopicTitle)
            return std::nullopt;
        QString icon;
        const auto it = value.find("icon");
        // A null icon passes as missing, but one of another type or over the limit refuses the
        // whole topic.
        if (it != value.end() && !it->is_null()) {
            if (!it->is_string())
                return std::nullopt;
            icon = it->get<QString>();
            if (icon.size() > kMaxTopicIcon)
                return std::nullopt;
        }
        return GroupTopic{*id, trimmed, icon};
    } catch (...) {
        return std::nullopt;
    }
}
