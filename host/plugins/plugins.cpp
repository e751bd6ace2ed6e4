/*
 * Expands the shared plugin list into a constant table and walks it in order, pairing each
 * registration function with the registrar fetched for its name.
 */
#include "plugins/plugins.h"

#include "entry/app_entry.h"

namespace {

struct Plugin {
    const char* name;
    void (*registerWith)(PluginRegistrar&);
};

#define VARNOK_PLUGIN_ENTRY(name, function) {name, function},
constexpr Plugin kPlugins[] = {VARNOK_PLUGINS(VARNOK_PLUGIN_ENTRY)};
#undef VARNOK_PLUGIN_ENTRY

} // namespace

bool registerPlugins(const std::function<PluginRegistrar*(const char* name)>& registrarFor) {
    for (const auto& plugin : kPlugins) {
        PluginRegistrar* registrar = registrarFor(plugin.name);
        // Stops at the first missing registrar; plugins before it stay registered.
        if (!registrar)
            return false;
        plugin.registerWith(*registrar);
    }
    return true;
}
