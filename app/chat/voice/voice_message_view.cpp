/*
 * Plays one voice message and supplies the texts, bars and progress of its row. The first toggle
 * loads the bytes, writes a playback file and starts a player; later ones pause and resume it. At
 * the end, or when starting fails, player and file are let go, so playing again after the end
 * loads afresh. Position and completion come in as player signals that live as long as the player
 * is held.
 */
#include "chat/voice/voice_message_view.h"

#include "chat/voice/device_disposal.h"
#include "chat/voice/media_devices.h"
#include "chat/voice/voice_record_bar.h"
#include "l10n/media/media_l10n.h"
#include "platform/detach.h"

#include <QFile>
#include <QPointer>
#include <algorithm>

VoiceMessageModel::VoiceMessageModel(Loader loader, Attachment attachment, const MediaL10n* texts,
                                     QObject* parent)
    : QObject(parent)
    , loader_(std::move(loader))
    , attachment_(std::move(attachment))
    , texts_(texts ? *texts : L10nContext::mediaL10n(BuildContext{})) {}

VoiceMessageModel::~VoiceMessageModel() {
    release();
}

void VoiceMessageModel::toggle() {
    if (loading_)
        return;
    detach(this, toggleNow(), QStringLiteral("voice play"));
}

QCoro::Task<void> VoiceMessageModel::toggleNow() {
    if (loading_ || unavailable_)
        co_return;
    if (player_) {
        auto turning = playing_ ? player_->pause() : player_->resume();
        // The state flips and is announced before the device answers, so the button reacts at
        // once. Nothing after the wait touches the model, which may be gone by then.
        playing_ = !playing_;
        emit changed();
        co_await std::move(turning);
        co_return;
    }

    QPointer<VoiceMessageModel> self(this);
    loading_ = true;
    emit changed();
    std::optional<QString> path;
    std::unique_ptr<DeviceVoicePlayer> player;
    bool failed = false;
    try {
        auto loading = loader_(attachment_);
        const Bytes bytes = co_await std::move(loading);
        if (!self)
            co_return;
        auto writing = playbackFile(attachment_, bytes, QStringLiteral("m4a"));
        path = co_await std::move(writing);
        if (!self) {
            // The model went before it could take the file over, so its destructor knew nothing of
            // it.
            QFile::remove(*path);
            co_return;
        }
        // From here on release() removes the file, also when one of the next steps throws.
        file_ = path;
        player = MediaDevices::voicePlayer();
        // Connected before play starts, so the first positions are not missed.
        positionFeed_ = connect(player.get(), &DeviceVoicePlayer::position, this,
                                [this](std::chrono::milliseconds at) {
                                    position_ = at;
                                    emit changed();
                                });
        completionFeed_ =
            connect(player.get(), &DeviceVoicePlayer::completed, this, [this] { completed(); });
        player_ = std::move(player);
        // Later steps go through this pointer rather than player_, because release() can hand the
        // player away during a wait.
        QPointer<DeviceVoicePlayer> device = player_.get();
        auto speeding = device->setSpeed(speed_);
        co_await std::move(speeding);
        if (!self || !device)
            co_return;
        auto playingFile = device->play(*path);
        co_await std::move(playingFile);
        if (!self || !device)
            co_return;
        playing_ = true;
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // Lets go of whatever was set up before the throw. Once the message is marked unavailable,
        // further toggles return at once.
        release();
        unavailable_ = true;
    }
    loading_ = false;
    emit changed();
}

void VoiceMessageModel::completed() {
    release();
    // release() leaves the position alone, so it is reset here; otherwise timeText() would go on
    // showing the end position instead of the full length.
    position_ = std::chrono::milliseconds(0);
    emit changed();
}

void VoiceMessageModel::cycleSpeed() {
    // Runs 1, 1.5, 2 and back to 1. These values are exact in binary, so comparing them with == is
    // reliable. With no player the speed is just kept, and toggleNow() sets it before playing.
    speed_ = speed_ == 1 ? 1.5 : speed_ == 1.5 ? 2 : 1;
    emit changed();
    if (player_)
        detach(this, player_->setSpeed(speed_), QStringLiteral("voice speed"));
}

void VoiceMessageModel::release() {
    // The feeds are cut first, so a departing player cannot move the position or report completion
    // again.
    disconnect(positionFeed_);
    disconnect(completionFeed_);
    const bool wasPlaying = playing_;
    playing_ = false;
    disposeLater(std::move(player_), QStringLiteral("voice player dispose"));
    if (file_) {
        QFile::remove(*file_);
        file_.reset();
    }
    // Someone who releases an idle message gets no signal; toggleNow() and completed() send their
    // own afterwards.
    if (wasPlaying)
        emit changed();
}

std::chrono::milliseconds VoiceMessageModel::duration() const {
    return attachment_.duration.value_or(std::chrono::milliseconds(0));
}

QString VoiceMessageModel::playTooltip() const {
    return playing_ ? texts_.voicePause() : texts_.voicePlay(clock(duration()));
}

QString VoiceMessageModel::timeText() const {
    // A message paused partway keeps showing its position; one at the start shows its full length.
    if (playing_ || position_.count() > 0)
        return clock(position_);
    return clock(duration());
}

QList<qreal> VoiceMessageModel::levels() const {
    QList<qreal> out;
    if (!attachment_.waveform || attachment_.waveform->isEmpty())
        return QList<qreal>(32, 0.3);
    for (const char byte : *attachment_.waveform)
        out.append(static_cast<uint8_t>(byte) / 255.0);
    return out;
}

double VoiceMessageModel::progress() const {
    // An unknown length counts as zero and gives no progress. The clamp covers a position past the
    // stated length, such as 10100 ms of 10000.
    const int64_t d = duration().count();
    if (d <= 0)
        return 0;
    return std::clamp(double(position_.count()) / double(d), 0.0, 1.0);
}

QString VoiceMessageModel::speedNumber() const {
    if (speed_ == 1)
        return QStringLiteral("1");
    // One decimal is fixed, so 1.5 gives "1.5" and 2 gives "2.0"; just the normal speed is written
    // without one.
    return QString::number(speed_, 'f', 1);
}

QString VoiceMessageModel::speedText() const {
    return speedNumber() + QChar(0x00D7);
}

QString VoiceMessageModel::speedLabel() const {
    return texts_.voiceSpeed(speedNumber());
}

QString VoiceMessageModel::unavailableText() const {
    return texts_.voiceUnavailable();
}
