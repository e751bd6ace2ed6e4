#include "entry/app_entry.h"
#include "platform/native_channels.h"
#include "plugins/plugins.h"

#include <QCoro/QCoroTask>

// The services these plugins front are reached by the app directly (qtkeychain, Qt Multimedia)
// or not offered on this platform; their channels answer every call with "unavailable".
namespace {

QCoro::Task<ChannelValue> unavailable(QString method, ChannelValue) {
    throw ChannelError(QStringLiteral("unavailable"), method);
    co_return ChannelValue();
}

void installUnavailable(PluginRegistrar& registrar) {
    registrar.channels().registerHandler(QStringLiteral("varnok/") + registrar.name(), unavailable);
}

} // namespace

void registerAppLinks(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerAudioPlayback(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerFirebaseCore(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerHostSecureStorage(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerHostWebrtc(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerLivekitClient(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerLocalAuth(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerPasskeys(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerRecordAudio(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerShareSheet(PluginRegistrar& r) {
    installUnavailable(r);
}
void registerVideoPlayer(PluginRegistrar& r) {
    installUnavailable(r);
}
