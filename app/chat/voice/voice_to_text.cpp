/*
 * Holds the voice-to-text settings and answers whether an engine or a Wi-Fi connection is there.
 * The constructor fills three replaceable functions with the platform's own, and load then reads
 * the settings through supportFolder. One shared instance, created on the first call of
 * voiceToText, serves the whole process.
 */
#include "chat/voice/voice_to_text.h"

#include "platform/paths.h"
#include "storage/local_store.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <nlohmann/json.hpp>

VoiceTextEngine::~VoiceTextEngine() = default;

VoiceTextEngine* voiceTextEngineHere() {
    return nullptr;
}

QCoro::Task<bool> systemOnWifiNow() {
    // A backend is loaded only if none is active; if that fails, the answer is no, as it is for an
    // unknown medium.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium))
        co_return false;
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        co_return false;
    const auto medium = info->transportMedium();
    co_return medium == QNetworkInformation::TransportMedium::WiFi ||
        medium == QNetworkInformation::TransportMedium::Ethernet;
}

VoiceToText::VoiceToText(QObject* parent)
    : QObject(parent)
    , supportFolder([] { return appStore()->root(); })
    , onWifiNow(systemOnWifiNow)
    , engineFactory(voiceTextEngineHere) {}

VoiceToText::~VoiceToText() = default;

VoiceTextEngine* VoiceToText::engine() const {
    return engineFactory ? engineFactory() : nullptr;
}

QCoro::Task<void> VoiceToText::load() {
    if (!loaded_) {
        // Set before reading, so a failed read is not tried again; changed is emitted either way.
        loaded_ = true;
        readSettings();
        emit changed();
    }
    co_return;
}

void VoiceToText::readSettings() {
    const QString folder = supportFolder ? supportFolder() : QString();
    if (folder.isEmpty())
        return;
    const QString path = joinPath(folder, QStringLiteral("voice_text.json"));
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() > kLargestSettings)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Asking for one byte over the limit reveals a file that has grown since the size check.
    const QByteArray text = file.read(kLargestSettings + 1);
    if (text.size() > kLargestSettings)
        return;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return;
    std::optional<bool> on;
    if (const auto found = json.find("on"); found != json.end()) {
        if (found->is_boolean())
            on = found->get<bool>();
        else if (!found->is_null())
            return; // another type: the file is not read at all
    }
    // Both settings are assigned only after the checks on "on" have passed. Only an explicit false
    // lifts the Wi-Fi limit: a missing key or the string "no" leaves it in force.
    const auto wifi = json.find("wifi_only");
    on_ = on;
    wifiOnly_ = !(wifi != json.end() && wifi->is_boolean() && !wifi->get<bool>());
}

VoiceToText& voiceToText() {
    static VoiceToText instance;
    return instance;
}
