/*
 * Remembers one record per client in a process-wide map keyed by the client's address. The base
 * destructor erases the entry, so a later client at the same address does not inherit it.
 */
#include "settings/settings_discover.h"

#include <map>

namespace {

std::map<const SettingsDiscover*, SettingsDiscoverMe>& remembered() {
    static std::map<const SettingsDiscover*, SettingsDiscoverMe> records;
    return records;
}

} // namespace

SettingsDiscover::~SettingsDiscover() {
    remembered().erase(this);
}

std::optional<SettingsDiscoverMe> rememberedMe(const SettingsDiscover* client) {
    const auto it = remembered().find(client);
    if (it == remembered().end())
        return std::nullopt;
    return it->second;
}

void rememberMe(const SettingsDiscover* client, const SettingsDiscoverMe& me) {
    remembered()[client] = me;
}
