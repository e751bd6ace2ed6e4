/*
 * Carries the settings pages' Discover calls to the account's API object and narrows the answers
 * to what the pages need. Each method first asks client() for the live object, then starts the
 * call and awaits it.
 */
#include "settings/settings_discover_client.h"

#include "api/api_error.h"
#include "discover/discover_api.h"
#include "settings/settings_discover.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

class DiscoverSettingsClient final : public SettingsDiscover {
public:
    explicit DiscoverSettingsClient(DiscoverApi& api)
        : api_(&api) {}

    QCoro::Task<SettingsDiscoverMe> me() override {
        auto asking = client().me();
        const DiscoverMe me = co_await std::move(asking);
        // The fields are filled by position, in the order SettingsDiscoverMe declares them.
        // hasProfile is derived from whether a profile came with the record.
        co_return SettingsDiscoverMe{me.canPost, me.profile.has_value(), me.searchable,
                                     me.callHours, me.profile};
    }
    QCoro::Task<void> setSearchable(bool searchable) override {
        auto asking = client().setSearchable(searchable);
        co_await std::move(asking);
    }
    QCoro::Task<QStringList> notificationSettings() override {
        auto asking = client().notificationSettings();
        QStringList off = co_await std::move(asking);
        co_return off;
    }
    QCoro::Task<QStringList> setNotificationsOff(QStringList off) override {
        auto asking = client().setNotificationsOff(std::move(off));
        QStringList stored = co_await std::move(asking);
        co_return stored;
    }
    QCoro::Task<bool> profileViewsOn() override {
        auto asking = client().profileViews();
        const ProfileViews views = co_await std::move(asking);
        co_return views.on;
    }

private:
    // Checked at the start of each call, because the API object can be destroyed while this client
    // lives on. The throw happens inside the calling coroutine, so it reaches the page when the
    // task is awaited.
    DiscoverApi& client() const {
        if (!api_)
            throw ApiError::network();
        return *api_;
    }

    QPointer<DiscoverApi> api_;
};

} // namespace

std::unique_ptr<SettingsDiscover> settingsDiscoverOver(DiscoverApi& api) {
    return std::make_unique<DiscoverSettingsClient>(api);
}
