/*
 * Turns the status and error numbers of a QMediaPlayer into three phases and keeps a play flag
 * beside them. The phase starts at opening, moves to ready or failed through playerChanged, and
 * never leaves failed; tap flips the flag only while ready. Both set their fields before they emit
 * changed, so a binding that rereads sees the new state.
 */
#include "media/protected_video_model.h"

#include "l10n/chat/chat_l10n.h"

#include <QMediaPlayer>

// texts_ is a reference, so a catalogue passed in must outlive the model.
ProtectedVideoModel::ProtectedVideoModel(QString file, QString title, const ChatL10n* texts,
                                         QObject* parent)
    : QObject(parent)
    , file_(std::move(file))
    , title_(std::move(title))
    , texts_(texts ? *texts : L10nContext::chatL10n(BuildContext{})) {}

QString ProtectedVideoModel::closeText() const {
    return texts_.close();
}

QUrl ProtectedVideoModel::source() const {
    return QUrl::fromLocalFile(file_);
}

QString ProtectedVideoModel::phase() const {
    switch (phase_) {
    case Phase::opening:
        return QStringLiteral("opening");
    case Phase::ready:
        return QStringLiteral("ready");
    case Phase::failed:
        break;
    }
    return QStringLiteral("failed");
}

QString ProtectedVideoModel::unavailableText() const {
    return texts_.fileUnavailable();
}

void ProtectedVideoModel::playerChanged(int mediaStatus, int error) {
    if (phase_ == Phase::failed)
        return;
    Phase next = phase_;
    if (error != QMediaPlayer::NoError || mediaStatus == QMediaPlayer::InvalidMedia) {
        next = Phase::failed;
    } else {
        // Statuses such as LoadingMedia fall to the default and keep the phase, so a ready video
        // does not go back to the spinner.
        switch (mediaStatus) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::StalledMedia:
        case QMediaPlayer::EndOfMedia:
            next = Phase::ready;
            break;
        default:
            break;
        }
    }
    // A later ready status, say BufferedMedia after LoadedMedia, stops here; otherwise it would
    // restart a video the user has paused.
    if (next == phase_)
        return;
    // Playing starts as soon as the file has opened.
    playing_ = next == Phase::ready;
    phase_ = next;
    emit changed();
}

void ProtectedVideoModel::tap() {
    if (phase_ != Phase::ready)
        return;
    playing_ = !playing_;
    emit changed();
}
