#pragma once

#include "plugins/plugin_list.h"

#include <functional>

class PluginRegistrar;

// The platform plugins, registered in the order of their names.
#define VARNOK_DECLARE_PLUGIN(name, function) void function(PluginRegistrar& registrar);
VARNOK_PLUGINS(VARNOK_DECLARE_PLUGIN)
#undef VARNOK_DECLARE_PLUGIN

// Fetches the registrar of each plugin by name and hands it to the plugin; false when the app
// gives no registrar for one of them.
bool registerPlugins(const std::function<PluginRegistrar*(const char* name)>& registrarFor);
