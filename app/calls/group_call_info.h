#pragma once

#include "platform/json_fwd.h"
#include "platform/time.h"

#include <QSet>
#include <QString>
#include <optional>

// The running group call of one group conversation.
struct GroupCallInfo {
    QString call;
    QString by;
    bool video = false;
    Time at;
    QSet<QString> people; // account id ":" device id
    Time last;

    // Keys "call", "by", "video", "at", "people" (sorted), "last".
    Json toJson() const;
    // None unless "call" and "by" are texts and "at" parses; "video" only when exactly true,
    // "people" keeps its texts, an unreadable "last" becomes the start time. Never throws.
    static std::optional<GroupCallInfo> fromJson(const Json& obj);
    friend bool operator==(const GroupCallInfo&, const GroupCallInfo&) = default;
};
