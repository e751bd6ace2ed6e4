/*
 * Gives the host a constant table of functions that mount the app into its window, make plugin
 * registrars and tear both down. The app and the registrars sit in file-level owners, so they live
 * until destroyView, or, for the app, until another createView replaces it.
 */
#include "entry/app_entry.h"

#include "calls/media/call_stacks.h"
#include "gst_webrtc_stack.h"
#include "platform/memory_arenas.h"
#include "platform/native_channels.h"
#include "shell/app_mount.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace {

class AppRegistrar final : public PluginRegistrar {
public:
    explicit AppRegistrar(QByteArray name)
        : name_(std::move(name)) {}
    const char* name() const override { return name_.constData(); }
    NativeChannels& channels() override { return NativeChannels::instance(); }

private:
    QByteArray name_;
};

std::unique_ptr<AppMount> mounted;
std::vector<std::unique_ptr<AppRegistrar>> registrars;

bool createView(QQuickWindow* window, const VarnokEngineProject* project) {
    if (!window || !project)
        return false;
    QStringList args;
    for (int i = 0; i < project->argc; ++i)
        args << QString::fromUtf8(project->argv[i]);
    // Set before the mount, so the factory is in place for whatever the mount starts.
    setCallStackFactory([] { return std::make_shared<calls::gst::GstWebRtcStack>(); });
    mounted = std::make_unique<AppMount>();
    return mounted->mount(*window, QString::fromUtf8(project->assetsDir), args);
}

PluginRegistrar* registrar(const char* name) {
    if (!name)
        return nullptr;
    // Each call adds a registrar, even for a repeated name. The vector holds pointers, so growing
    // it does not move those already handed out.
    registrars.push_back(std::make_unique<AppRegistrar>(QByteArray(name)));
    return registrars.back().get();
}

void destroyView() {
    mounted.reset();
    registrars.clear();
}

constexpr VarnokAppTable kTable{kVarnokAppTableVersion, createView, registrar, destroyView};

} // namespace

const VarnokAppTable* varnok_app_entry() {
    // The host asks for the table first of all, before the app starts any thread.
    useOneMemoryArena();
    return &kTable;
}
