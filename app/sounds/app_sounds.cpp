/*
 * Turns chat and call signals into sounds and light vibrations. The constructor connects arrivals
 * to onMessage and call changes to onCall; both check state and switches, then drive the owned
 * player through `quietly`, so a throwing step is logged and does not break the signal. `ringing_`
 * in AppSounds tells whether a call rings, while the player's own flag tells whether its ringtone
 * was started. The assets folder must be set before an effect is first made, since the effect's
 * source is fixed then.
 */
#include "sounds/app_sounds.h"

#include "calls/call_manager.h"
#include "chat/chat_engine.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "settings/app_settings.h"

#include <QAudioDevice>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QDir>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

QString& assetsDir() {
    static QString dir;
    return dir;
}

// Failures of the audio layer and of the haptics never reach the caller.
template <typename Step> void quietly(Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("sound failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << "sound failed: unknown";
    }
}

} // namespace

DeviceSoundPlayer::DeviceSoundPlayer() = default;

// Defined where QSoundEffect is a complete type; the header only declares it, and unique_ptr needs
// the whole type to delete one.
DeviceSoundPlayer::~DeviceSoundPlayer() = default;

void DeviceSoundPlayer::setAssetsDir(const QString& dir) {
    assetsDir() = dir;
}

// Null comes back only from the call that finds no audio output. Later calls return the effect
// without a source, so callers test for both.
QSoundEffect* DeviceSoundPlayer::effect(std::unique_ptr<QSoundEffect>& slot, const char* name,
                                        const char* file) {
    if (slot)
        return slot.get();
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        qDebug().noquote() << "sound failed: no audio output";
        // Made anyway, without a source, so the line is not printed again for this player.
        slot = std::make_unique<QSoundEffect>();
        slot->setObjectName(QString::fromLatin1(name));
        return nullptr;
    }
    slot = std::make_unique<QSoundEffect>(QMediaDevices::defaultAudioOutput());
    slot->setObjectName(QString::fromLatin1(name));
    slot->setSource(QUrl::fromLocalFile(QDir(assetsDir()).filePath(QString::fromLatin1(file))));
    return slot.get();
}

void DeviceSoundPlayer::messageSignal() {
    if (QSoundEffect* e = effect(message_, "quillmoor-message", "sounds/message.wav")) {
        if (e->source().isEmpty())
            return;
        e->setLoopCount(1);
        e->play();
    }
}

void DeviceSoundPlayer::startRingtone() {
    if (ringing_)
        return;
    // Set before the effect is tried: without an output the player still counts as ringing until
    // stopRingtone clears it.
    ringing_ = true;
    if (QSoundEffect* e = effect(ringtone_, "quillmoor-ringtone", "sounds/ringtone.wav")) {
        if (e->source().isEmpty())
            return;
        e->setLoopCount(QSoundEffect::Infinite);
        e->play();
    }
}

void DeviceSoundPlayer::stopRingtone() {
    if (!ringing_)
        return;
    ringing_ = false;
    // Uses the slot directly, as effect() would make an effect just to stop it.
    if (ringtone_)
        ringtone_->stop();
}

void DeviceSoundPlayer::dispose() {
    ringing_ = false;
    ringtone_.reset();
    message_.reset();
}

AppSounds::AppSounds(CallManager* callManager, ChatEngine* engine,
                     std::unique_ptr<DeviceSoundPlayer> player, QObject* parent)
    : QObject(parent)
    , callManager_(callManager)
    , engine_(engine)
    , player_(std::move(player)) {
    if (engine_)
        arrivals_ = connect(engine_, &ChatEngine::arrivals, this, &AppSounds::onMessage);
    if (callManager_) {
        calls_ = connect(callManager_, &CallManager::changed, this, &AppSounds::onCall);
        if (GroupCallManager* group = callManager_->group())
            groupCalls_ = connect(group, &GroupCallManager::changed, this, &AppSounds::onCall);
    }
}

AppSounds::~AppSounds() = default;

void AppSounds::setSettings(AppSettings* settings) {
    settings_ = settings;
}

bool AppSounds::messageSoundsOn() const {
    return !settings_ || settings_->messageSounds;
}

bool AppSounds::ringtoneOn() const {
    return !settings_ || settings_->ringtone;
}

bool AppSounds::vibrateOn() const {
    return !settings_ || settings_->vibrate;
}

void AppSounds::onMessage(const ChatMessage& message) {
    if (disposed_ || paused || !engine_ || ringing_)
        return;
    if (engine_->viewing && *engine_->viewing == message.conversationId)
        return;
    // The same filter as the notices: a muted chat or a blocked sender stays quiet.
    if (engine_->isMuted(message.conversationId) || engine_->isBlocked(message.sender))
        return;
    // Read before the gap check, so a message with both switches off leaves lastSignal_ alone and
    // holds back no later signal.
    const bool sound = messageSoundsOn();
    const bool vibrate = vibrateOn();
    if (!sound && !vibrate)
        return;
    const Time now = engine_->clock().now();
    if (lastSignal_) {
        // A clock set back counts as time passed.
        const std::chrono::microseconds since = now - *lastSignal_;
        // After a signal at 10.0 s, a message at 11.9 s is dropped and one at 12.0 s signals.
        // Dropped messages do not move lastSignal_, so a steady stream cannot silence itself.
        if (since >= std::chrono::microseconds(0) && since < kMessageGap)
            return;
    }
    lastSignal_ = now;
    if (sound && player_)
        quietly([this] { player_->messageSignal(); });
    if (vibrate)
        quietly([] { Haptics::lightImpact(); });
}

void AppSounds::onCall() {
    if (disposed_ || !callManager_)
        return;
    const GroupCallManager* group = callManager_->group();
    const bool rings = callManager_->ringsIncoming() || (group && group->rings());
    // A second call joining one that already rings changes nothing here and brings no new
    // vibration.
    if (rings == ringing_)
        return;
    ringing_ = rings;
    if (!rings) {
        // Stops whatever the switches or the pause say, since the ringtone may have started before
        // they changed.
        if (player_)
            quietly([this] { player_->stopRingtone(); });
        return;
    }
    // ringing_ is already set, so resume() can tell that a call began during the pause.
    if (paused)
        return;
    if (ringtoneOn() && player_)
        quietly([this] { player_->startRingtone(); });
    if (vibrateOn())
        quietly([] { Haptics::lightImpact(); });
}

void AppSounds::resume() {
    paused = false;
    if (ringing_) {
        // Cleared so that onCall sees a change; left true, its comparison would return at once for
        // a call still ringing.
        ringing_ = false;
        onCall();
    }
}

QCoro::Task<void> AppSounds::dispose() {
    if (disposed_)
        co_return;
    disposed_ = true;
    disconnect(arrivals_);
    disconnect(calls_);
    disconnect(groupCalls_);
    if (player_) {
        if (ringing_)
            quietly([this] { player_->stopRingtone(); });
        quietly([this] { player_->dispose(); });
    }
    co_return;
}
