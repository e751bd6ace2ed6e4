#pragma once

#include "platform/time.h"
#include "settings/app_settings.h"

#include <QCoro/QCoroFwd>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class CallManager;
class ChatEngine;
class QSoundEffect;
struct ChatMessage;

// The app's two sounds through Qt Multimedia: the message signal once, the ringtone looped. The
// effects are made on first use, so a player that never plays touches no audio device. Audio
// contexts (ducking, focus) do not exist on this desktop.
class DeviceSoundPlayer {
public:
    DeviceSoundPlayer();
    virtual ~DeviceSoundPlayer();
    DeviceSoundPlayer(const DeviceSoundPlayer&) = delete;
    DeviceSoundPlayer& operator=(const DeviceSoundPlayer&) = delete;

    // Where "sounds/message.wav" and "sounds/ringtone.wav" lie: the app's assets folder.
    static void setAssetsDir(const QString& dir);

    virtual void messageSignal();
    // Idempotent while the ringtone plays.
    virtual void startRingtone();
    // Idempotent while it does not.
    virtual void stopRingtone();
    virtual void dispose();

    bool ringing() const { return ringing_; }
    // The effects, once made (for the audio tests).
    QSoundEffect* ringtoneEffect() const { return ringtone_.get(); }
    QSoundEffect* messageEffect() const { return message_.get(); }

private:
    // Made once; a missing audio output is reported once per player.
    QSoundEffect* effect(std::unique_ptr<QSoundEffect>& slot, const char* name, const char* file);

    std::unique_ptr<QSoundEffect> ringtone_;
    std::unique_ptr<QSoundEffect> message_;
    bool ringing_ = false;
};

// The sound side of one account's chat: a short signal for a message outside the open chat
// (never for a muted chat or a blocked sender), a ringtone while a call rings in, and light
// vibrations with both, each behind its switch in the settings.
class AppSounds : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kMessageGap{2};

    AppSounds(CallManager* callManager, ChatEngine* engine,
              std::unique_ptr<DeviceSoundPlayer> player, QObject* parent = nullptr);
    ~AppSounds() override;

    // The switches are read from these at each event; each is on while there are none.
    void setSettings(AppSettings* settings);
    AppSettings* settings() const { return settings_; }

    // Set while the app is hidden and the chat's notices announce calls and messages instead.
    bool paused = false;
    // Ends a pause; a call still ringing starts the ringtone now.
    void resume();
    QCoro::Task<void> dispose();
    bool disposed() const { return disposed_; }
    bool ringing() const { return ringing_; }

private:
    void onMessage(const ChatMessage& message);
    void onCall();
    bool messageSoundsOn() const;
    bool ringtoneOn() const;
    bool vibrateOn() const;

    QPointer<CallManager> callManager_;
    QPointer<ChatEngine> engine_;
    std::unique_ptr<DeviceSoundPlayer> player_;
    QPointer<AppSettings> settings_;
    QMetaObject::Connection arrivals_;
    QMetaObject::Connection calls_;
    QMetaObject::Connection groupCalls_;
    std::optional<Time> lastSignal_;
    bool ringing_ = false;
    bool disposed_ = false;
};
