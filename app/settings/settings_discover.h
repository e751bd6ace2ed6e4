#pragma once

#include "discover/profile_records.h"

#include <QCoro/QCoroFwd>
#include <QString>
#include <QStringList>
#include <optional>

// What the settings pages read of the account's Discover record (a narrowed DiscoverMe).
struct SettingsDiscoverMe {
    bool canPost = false;
    bool hasProfile = false;
    bool searchable = true;
    std::optional<CallHours> callHours;
    // The acting public profile, when there is one.
    std::optional<PublicProfile> profile;
};

// The Discover calls of the settings pages, narrowed so that pages can be driven by a fake.
// Every call raises ApiError on failure.
class SettingsDiscover {
public:
    // Forgets the record remembered for this client.
    virtual ~SettingsDiscover();
    virtual QCoro::Task<SettingsDiscoverMe> me() = 0;
    virtual QCoro::Task<void> setSearchable(bool searchable) = 0;
    // The notice kinds switched off.
    virtual QCoro::Task<QStringList> notificationSettings() = 0;
    virtual QCoro::Task<QStringList> setNotificationsOff(QStringList off) = 0;
    // Whether profile views are switched on.
    virtual QCoro::Task<bool> profileViewsOn() = 0;
};

// The last record loaded through each client, for the whole process; it goes with its client.
std::optional<SettingsDiscoverMe> rememberedMe(const SettingsDiscover* client);
void rememberMe(const SettingsDiscover* client, const SettingsDiscoverMe& me);
