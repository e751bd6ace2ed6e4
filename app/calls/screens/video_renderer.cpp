/*
 * Forwards the frames of a call video track to the sink of a QML output, and registers the call
 * types with QML. A single connection, link_, joins the current track to show(); setTrack replaces
 * it, so frames come from one track at a time. Track and sink are held weakly and may be set in
 * either order; frames arriving without a sink are dropped and not counted.
 */
#include "calls/screens/video_renderer.h"

#include "calls/calls_scope.h"
#include "calls/room/video_track.h"
#include "calls/screens/call_screen_model.h"
#include "calls/screens/calls_tab_model.h"
#include "calls/screens/group_call_screen_model.h"

#include <QQmlEngine>
#include <QVideoFrame>
#include <QVideoSink>

VideoRenderer::VideoRenderer(QObject* parent)
    : QObject(parent) {}

VideoRenderer::~VideoRenderer() {
    dispose();
}

void VideoRenderer::setVideoSink(QVideoSink* sink) {
    if (sink_ == sink)
        return;
    sink_ = sink;
    emit changed();
}

VideoTrack* VideoRenderer::track() const {
    return track_.data();
}

QObject* VideoRenderer::trackObject() const {
    return track_.data();
}

void VideoRenderer::setTrackObject(QObject* track) {
    // An object of another type casts to null and so counts as taking the track away.
    setTrack(qobject_cast<VideoTrack*>(track));
}

void VideoRenderer::setTrack(VideoTrack* track) {
    if (track_ == track)
        return;
    // Must go before the new connection, or the old track would keep painting into the same sink.
    QObject::disconnect(link_);
    track_ = track;
    if (track_)
        link_ = connect(track_, &VideoTrack::frameArrived, this, &VideoRenderer::show);
    else if (sink_)
        sink_->setVideoFrame(QVideoFrame());
    emit changed();
}

void VideoRenderer::show(const QVideoFrame& frame) {
    if (!sink_)
        return;
    sink_->setVideoFrame(frame);
    ++frames_;
    emit framesChanged();
}

void VideoRenderer::dispose() {
    QObject::disconnect(link_);
    track_.clear();
    sink_.clear();
}

void registerCallsQml() {
    // Later calls do nothing, so each type is registered once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    const char* uri = "Varnok.Calls";
    qmlRegisterType<VideoRenderer>(uri, 1, 0, "VideoRenderer");
    qmlRegisterUncreatableType<CallScreenModel>(uri, 1, 0, "CallScreenModel", "made by the app");
    qmlRegisterUncreatableType<GroupCallScreenModel>(uri, 1, 0, "GroupCallScreenModel",
                                                     "made by the app");
    qmlRegisterUncreatableType<CallsTabModel>(uri, 1, 0, "CallsTabModel", "made by the app");
    qmlRegisterUncreatableType<CallsScope>(uri, 1, 0, "CallsScope", "made by the app");
}
