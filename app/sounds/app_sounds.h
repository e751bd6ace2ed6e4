#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <memory>

class CallManager;
class ChatEngine;

// The ringtone and message-sound player. Silent until the sounds land.
class DeviceSoundPlayer {
public:
    DeviceSoundPlayer();
    virtual ~DeviceSoundPlayer();
    virtual void stopRingtone() {}
    virtual void dispose() {}
};

// The sound controller of one account. Until the sounds land it plays nothing and listens to
// nothing; it keeps the flag by which notices take over the message sound.
class AppSounds : public QObject {
    Q_OBJECT
public:
    AppSounds(CallManager* callManager, ChatEngine* engine,
              std::unique_ptr<DeviceSoundPlayer> player, QObject* parent = nullptr);
    ~AppSounds() override;

    // Notices take over the message sound while set; resume clears it.
    bool background = false;
    void resume();
    QCoro::Task<void> dispose();
    bool disposed() const { return disposed_; }

private:
    QPointer<CallManager> callManager_;
    QPointer<ChatEngine> engine_;
    std::unique_ptr<DeviceSoundPlayer> player_;
    bool disposed_ = false;
};
