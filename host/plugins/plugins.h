#pragma once

#include <functional>

class PluginRegistrar;

// The platform plugins, registered in the order of their names.
void registerAppLinks(PluginRegistrar& registrar);
void registerAudioPlayback(PluginRegistrar& registrar);
void registerConnectivity(PluginRegistrar& registrar);
void registerFirebaseCore(PluginRegistrar& registrar);
void registerHostSecureStorage(PluginRegistrar& registrar);
void registerHostWebrtc(PluginRegistrar& registrar);
void registerLivekitClient(PluginRegistrar& registrar);
void registerLocalAuth(PluginRegistrar& registrar);
void registerPasskeys(PluginRegistrar& registrar);
void registerRecordAudio(PluginRegistrar& registrar);
void registerShareSheet(PluginRegistrar& registrar);
void registerUrlLauncher(PluginRegistrar& registrar);
void registerVideoPlayer(PluginRegistrar& registrar);

// Fetches the registrar of each plugin by name and hands it to the plugin; false when the app
// gives no registrar for one of them.
bool registerPlugins(const std::function<PluginRegistrar*(const char* name)>& registrarFor);
