#include "plugins/plugins.h"

#include "entry/app_entry.h"

namespace {

struct Plugin {
    const char* name;
    void (*registerWith)(PluginRegistrar&);
};

constexpr Plugin kPlugins[] = {
    {"app_links", registerAppLinks},
    {"audio_playback", registerAudioPlayback},
    {"connectivity", registerConnectivity},
    {"firebase_core", registerFirebaseCore},
    {"host_secure_storage", registerHostSecureStorage},
    {"host_webrtc", registerHostWebrtc},
    {"livekit_client", registerLivekitClient},
    {"local_auth", registerLocalAuth},
    {"passkeys", registerPasskeys},
    {"record_audio", registerRecordAudio},
    {"share_sheet", registerShareSheet},
    {"url_launcher", registerUrlLauncher},
    {"video_player", registerVideoPlayer},
};

} // namespace

bool registerPlugins(const std::function<PluginRegistrar*(const char* name)>& registrarFor) {
    for (const auto& plugin : kPlugins) {
        PluginRegistrar* registrar = registrarFor(plugin.name);
        if (!registrar)
            return false;
        plugin.registerWith(*registrar);
    }
    return true;
}
