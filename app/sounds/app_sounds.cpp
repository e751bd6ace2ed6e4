#include "sounds/app_sounds.h"

#include "calls/call_manager.h"
#include "chat/chat_engine.h"

#include <QCoro/QCoroTask>

DeviceSoundPlayer::DeviceSoundPlayer() = default;
DeviceSoundPlayer::~DeviceSoundPlayer() = default;

AppSounds::AppSounds(CallManager* callManager, ChatEngine* engine,
                     std::unique_ptr<DeviceSoundPlayer> player, QObject* parent)
    : QObject(parent)
    , callManager_(callManager)
    , engine_(engine)
    , player_(std::move(player)) {}

AppSounds::~AppSounds() = default;

void AppSounds::resume() {
    background = false;
}

QCoro::Task<void> AppSounds::dispose() {
    if (disposed_)
        co_return;
    disposed_ = true;
    if (player_) {
        try {
            player_->stopRingtone();
        } catch (...) {
        }
        player_->dispose();
    }
    co_return;
}
