#include "calls/group_call_info.h"

#include "platform/json.h"

#include <algorithm>

Json GroupCallInfo::toJson() const {
    Json obj = Json::object();
    obj["call"] = call;
    obj["by"] = by;
    obj["video"] = video;
    obj["at"] = isoUtc(at);
    QStringList sorted(people.begin(), people.end());
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const QString& p : sorted)
        list.push_back(p);
    obj["people"] = std::move(list);
    obj["last"] = isoUtc(last);
    return obj;
}

std::optional<GroupCallInfo> GroupCallInfo::fromJson(const Json& obj) {
    try {
        if (!obj.is_object())
            return std::nullopt;
        const auto call = getString(obj, "call");
        const auto by = getString(obj, "by");
        const auto atText = getString(obj, "at");
        const auto at = atText ? parseIso(*atText) : std::nullopt;
        if (!call || !by || !at)
            return std::nullopt;
        GroupCallInfo info;
        info.call = *call;
        info.by = *by;
        info.video = getBool(obj, "video").value_or(false);
        info.at = *at;
        if (const Json* people = getArray(obj, "people")) {
            for (const Json& p : *people) {
                if (p.is_string())
                    info.people.insert(p.get<QString>());
            }
        }
        info.last = *at;
        if (const auto lastText = getString(obj, "last")) {
            if (const auto last = parseIso(*lastText))
                info.last = *last;
        }
        return info;
    } catch (...) {
        return std::nullopt;
    }
}
