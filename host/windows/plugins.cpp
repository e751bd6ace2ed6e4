#include "plugins.h"

#include "embedding.h"

// The app's services are not built for Windows; each plugin makes its channel known to the
// engine under its name, so the app finds the same thirteen names as on Linux.
#define VARNOK_DEFINE_WINDOWS_PLUGIN(name, function)                                               \
    void function(EmbeddingRegistrar& registrar) {                                                 \
        registrar.addPlugin(name);                                                                 \
    }
VARNOK_PLUGINS(VARNOK_DEFINE_WINDOWS_PLUGIN)
#undef VARNOK_DEFINE_WINDOWS_PLUGIN

namespace {

struct WindowsPlugin {
    const char* name;
    void (*registerWith)(EmbeddingRegistrar&);
};

#define VARNOK_WINDOWS_PLUGIN_ENTRY(name, function) {name, function},
constexpr WindowsPlugin kWindowsPlugins[] = {VARNOK_PLUGINS(VARNOK_WINDOWS_PLUGIN_ENTRY)};
#undef VARNOK_WINDOWS_PLUGIN_ENTRY

} // namespace

void register_plugins(EmbeddingEngine& engine) {
    for (const auto& plugin : kWindowsPlugins) {
        if (EmbeddingRegistrar* registrar = engine.registrarFor(plugin.name))
            plugin.registerWith(*registrar);
    }
}
