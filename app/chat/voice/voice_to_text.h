#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// A transcription engine. None exists in this build; the type keeps the seam for one.
class VoiceTextEngine {
public:
    virtual ~VoiceTextEngine();
};

// The process-wide state of transcripts made on the device: the user's two settings, the
// model's state and the engine. This build has no engine, so only the settings are read.
class VoiceToText : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasEngine READ hasEngine NOTIFY changed)

public:
    enum class ModelState { absent };

    // Where the speech model would come from, on the download site.
    static constexpr const char* kModelPath = "/downloads/models/ggml-base.bin";
    static constexpr qint64 kModelBytes = 0; // fixed with the served model
    static constexpr const char* kModelSha256 = "";
    // The settings file is read only up to this size.
    static constexpr qint64 kLargestSettings = 64 * 1024;

    explicit VoiceToText(QObject* parent = nullptr);
    ~VoiceToText() override;

    // The folder holding "voice_text.json": the app's support folder, replaceable in tests.
    std::function<QString()> supportFolder;
    // Whether Wi-Fi or Ethernet carries the connection now; replaceable in tests.
    std::function<QCoro::Task<bool>()> onWifiNow;
    // Gives the engine, or none; none on this platform.
    std::function<VoiceTextEngine*()> engineFactory;

    std::optional<bool> on() const { return on_; }
    bool wifiOnly() const { return wifiOnly_; }
    ModelState modelState() const { return ModelState::absent; }
    double progress() const { return 0; }
    bool busy() const { return false; }
    bool loaded() const { return loaded_; }

    // Reads the settings the first time only; every failure keeps the values held.
    QCoro::Task<void> load();
    VoiceTextEngine* engine() const;
    bool hasEngine() const { return engine() != nullptr; }

signals:
    void changed();

private:
    void readSettings();

    std::optional<bool> on_;
    bool wifiOnly_ = true;
    bool loaded_ = false;
};

VoiceToText& voiceToText();

// The engine this platform has: none.
VoiceTextEngine* voiceTextEngineHere();
// Asks the system's network information for the current transport.
QCoro::Task<bool> systemOnWifiNow();
