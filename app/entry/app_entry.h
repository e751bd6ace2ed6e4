#pragma once

// The one entry point the host program resolves in data/app.so, and the table it returns.
// Plain C types only cross this line, apart from the window and the registrar.

class QQuickWindow;
class NativeChannels;

// What a plugin registration function gets for its name: the app's channel registry.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual const char* name() const = 0;
    virtual NativeChannels& channels() = 0;
};

// The host's description of the app: its asset folder and the program's arguments.
struct VarnokEngineProject {
    const char* assetsDir;
    int argc;
    const char* const* argv; // UTF-8, argv[0] is the first argument after the program path
};

// Bumped whenever the table's layout or meaning changes.
inline constexpr int kVarnokAppTableVersion = 1;

struct VarnokAppTable {
    int version;
    // Mounts the app into the hidden window; false when the app cannot start there.
    bool (*createView)(QQuickWindow* window, const VarnokEngineProject* project);
    PluginRegistrar* (*registrar)(const char* name);
    void (*destroyView)();
};

extern "C" __attribute__((visibility("default"))) const VarnokAppTable* varnok_app_entry();
