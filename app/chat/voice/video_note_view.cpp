/*
 * Plays one attached video from a temporary file. Starting fetches the bytes, writes the file and
 * opens a player, and the model takes over player and file together once all of that has worked.
 * Releasing moves a round counter on, which makes a load still under way clean up after itself
 * instead of installing its result. After that the getters ask the player, whose change signal is
 * passed on as the model's own.
 */
#include "chat/voice/video_note_view.h"

#include "chat/voice/device_disposal.h"
#include "chat/voice/media_devices.h"
#include "chat/voice/voice_record_bar.h"
#include "l10n/l10n.h"
#include "l10n/media/media_l10n.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QPointer>
#include <QVideoSink>
#include <algorithm>

using std::chrono::milliseconds;

VideoNoteModel::VideoNoteModel(Loader loader, Attachment attachment, int diameter,
                               const MediaL10n* texts, QObject* parent)
    : QObject(parent)
    , loader_(std::move(loader))
    , attachment_(std::move(attachment))
    , diameter_(diameter)
    , texts_(texts ? *texts : L10nContext::mediaL10n(BuildContext{})) {}

VideoNoteModel::~VideoNoteModel() {
    release();
}

void VideoNoteModel::begin() {
    if (begun_)
        return;
    begun_ = true;
    detach(this, beginNow(), QStringLiteral("video note"));
}

QCoro::Task<void> VideoNoteModel::beginNow() {
    // Set here as well, so that starting this coroutine directly also blocks a later begin().
    begun_ = true;
    QPointer<VideoNoteModel> self(this);
    // Remembers the round this load belongs to. If it starts at 0 and release() runs meanwhile,
    // the member is 1 and the result is dropped, even if a newer load has begun.
    const int round = round_;
    std::unique_ptr<DeviceNotePlayer> player;
    std::optional<QString> file;
    try {
        auto loading = loader_(attachment_);
        const Bytes bytes = co_await std::move(loading);
        auto writing = playbackFile(attachment_, bytes, QStringLiteral("mp4"));
        file = co_await std::move(writing);
        player = MediaDevices::notePlayer();
        auto opening = player->open(*file);
        co_await std::move(opening);
    } catch (...) {
        disposeLater(std::move(player), QStringLiteral("note player dispose"));
        // Until the end of the load the file belongs to this coroutine alone, so release() does
        // not know of it and it has to be removed here.
        if (file)
            QFile::remove(*file);
        // A failure from an earlier round must not mark the current one as failed. The pointer is
        // tested first because round_ is a member.
        if (self && round == round_) {
            failed_ = true;
            emit changed();
        }
        co_return;
    }
    if (!self || round != round_) {
        // The view went while the note opened.
        disposeLater(std::move(player), QStringLiteral("note player dispose"));
        QFile::remove(*file);
        co_return;
    }
    player_ = std::move(player);
    file_ = file;
    // The view may hand over its sink before there is a player, so it was kept until now.
    if (sink_)
        player_->setVideoSink(qobject_cast<QVideoSink*>(sink_));
    connect(player_.get(), &DeviceNotePlayer::changed, this, &VideoNoteModel::changed);
    emit changed();
}

void VideoNoteModel::release() {
    ++round_;
    begun_ = false;
    if (player_) {
        // Cut off before disposal, so a late signal from the departing player no longer reaches
        // the view.
        disconnect(player_.get(), nullptr, this, nullptr);
        disposeLater(std::move(player_), QStringLiteral("note player dispose"));
    }
    if (const std::optional<QString> f = std::exchange(file_, std::nullopt))
        QFile::remove(*f);
}

void VideoNoteModel::setVideoSink(QObject* sink) {
    sink_ = sink;
    if (player_)
        player_->setVideoSink(qobject_cast<QVideoSink*>(sink));
}

bool VideoNoteModel::playing() const {
    return player_ && player_->playing();
}

double VideoNoteModel::progress() const {
    if (!player_)
        return 0;
    // A length of zero, as before the player knows it, would divide by zero. With a length, 3 s of
    // 12 s gives 0.25.
    const auto length = player_->length().count();
    if (length <= 0)
        return 0;
    return std::clamp(double(player_->position().count()) / double(length), 0.0, 1.0);
}

double VideoNoteModel::aspect() const {
    return player_ ? player_->aspect() : 1;
}

milliseconds VideoNoteModel::duration() const {
    // The length sent with the message wins over the player's, so a label can show it before
    // anything is loaded.
    if (attachment_.duration)
        return *attachment_.duration;
    if (player_)
        return player_->length();
    return milliseconds(0);
}

QString VideoNoteModel::timeText() const {
    // A paused note shows its full length again, not the place where it stopped.
    const milliseconds shown = playing() ? player_->position() : duration();
    return clock(shown);
}

QString VideoNoteModel::accessibleLabel() const {
    return playing() ? texts_.videoNotePause() : texts_.videoNotePlay(clock(duration()));
}

QString VideoNoteModel::unavailableText() const {
    return texts_.videoNoteUnavailable();
}

void VideoNoteModel::tap() {
    if (!player_)
        return;
    // The player starts again from the beginning when it stands at the end.
    detach(this, playing() ? player_->pause() : player_->play(), QStringLiteral("note toggle"));
}
