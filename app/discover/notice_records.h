/*
 * Value records for notifications, each filled by its static fromJson; a notice keeps actor empty
 * when the JSON carries no actor object.
 */
#pragma once

#include "discover/reel_records.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

struct ReelsNotice {
    int64_t id = 0;
    QString kind;
    Time at;
    bool seen = false;
    std::optional<PublicProfile> actor;
    std::optional<QString> reelId;
    std::optional<QString> liveId;
    std::optional<QString> gift;
    int64_t coins = 0;

    // now dates a notice that carries no time.
    static ReelsNotice fromJson(const Json& object, Time now);
};

struct NoticesPage {
    QList<ReelsNotice> notices;
    // Taken from its own JSON field, not counted from notices, so the two can differ.
    int64_t unseen = 0;

    static NoticesPage fromJson(const Json& object, Time now);
};
