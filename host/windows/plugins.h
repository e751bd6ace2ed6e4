#pragma once

#include "plugins/plugin_list.h"

class EmbeddingEngine;
class EmbeddingRegistrar;

// Each plugin's registration function takes the engine's registrar for its name.
#define VARNOK_DECLARE_WINDOWS_PLUGIN(name, function) void function(EmbeddingRegistrar& registrar);
VARNOK_PLUGINS(VARNOK_DECLARE_WINDOWS_PLUGIN)
#undef VARNOK_DECLARE_WINDOWS_PLUGIN

// Registers the plugins with the engine in their fixed order.
void register_plugins(EmbeddingEngine& engine);
