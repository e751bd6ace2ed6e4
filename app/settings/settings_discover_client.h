#pragma once

#include <memory>

class DiscoverApi;
class SettingsDiscover;

// The settings pages' Discover calls over the account's real client. A client that is gone
// (signed out) fails each call as unreachable.
std::unique_ptr<SettingsDiscover> settingsDiscoverOver(DiscoverApi& api);
