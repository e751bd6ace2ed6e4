/*
 * Counts each pushed frame before signalling it, so listeners see it included.
 */
#include "calls/room/video_track.h"

VideoTrack::VideoTrack(QString id, QObject* parent)
    : QObject(parent)
    , id_(std::move(id)) {}

void VideoTrack::push(const QVideoFrame& frame) {
    ++frames_;
    emit frameArrived(frame);
}
