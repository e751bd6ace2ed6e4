#pragma once

#include "discover/reel_records.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The hours in which a profile takes calls, in minutes of the owner's day.
struct CallHours {
    int64_t from = 0;
    int64_t to = 0;
    int64_t utcOffset = 0;
    bool now = false;

    // Nothing unless the value is an object.
    static std::optional<CallHours> parse(const Json* value);
    // "9–17:30": hours without a leading zero, minutes only when not zero, joined by an en dash.
    QString label() const;
};

// My Discover settings, as the acting profile sees them.
struct DiscoverMe {
    QString ageBand;
    std::optional<CallHours> callHours;
    bool canPost = false;
    std::optional<PublicProfile> profile;
    bool searchable = true;
    QString comments;
    bool allowDownload = false;
    bool private_ = false;
    int64_t followRequests = 0;

    static DiscoverMe fromJson(const Json& object);
};

// One public profile of my account.
struct ReelsProfile {
    QString id;
    QString handle;
    QString displayName;
    QString bio;
    std::optional<QString> photoUrl;
    bool acting = false;
    bool verified = false;

    PublicProfile public_() const;
    static ReelsProfile fromJson(const Json& object);
};

struct MyProfiles {
    int64_t max = 3;
    QList<ReelsProfile> profiles;
};

struct ProfilePage {
    PublicProfile profile;
    std::optional<CallHours> callHours;
    std::optional<QString> accountId;
    int64_t followers = 0;
    int64_t followingCount = 0;
    int64_t likes = 0;
    bool locked = false;
    bool requested = false;
    bool following = false;
    bool mine = false;
    QList<Reel> reels;

    static ProfilePage fromJson(const Json& object);
};

struct FollowRequest {
    QString id;
    std::optional<PublicProfile> requester;

    static FollowRequest fromJson(const Json& object);
};

struct FollowEntry {
    bool following = false;
    bool mine = false;
    PublicProfile profile;

    static FollowEntry fromJson(const Json& object);
};

struct FollowList {
    bool locked = false;
    QList<FollowEntry> people;
};

struct ProfileVisitor {
    Time at;
    PublicProfile profile;
};

struct ProfileViews {
    bool on = false;
    int64_t today = 0;
    int64_t last30Days = 0;
    std::vector<int64_t> week;
    QList<ProfileVisitor> visitors;

    static ProfileViews fromJson(const Json& object);
};
