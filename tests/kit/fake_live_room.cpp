/*
 * Plays a live room from a shared script: each request first notes itself or checks its failure
 * flag there, then changes the room's own small state. Failures are thrown when the task is
 * awaited. The test drives the other side with join, leave, subscribe and drop, which emit the
 * signals the app listens to. No network, camera or microphone takes part.
 */
#include "kit/fake_live_room.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstring>
#include <stdexcept>

namespace kit {

FakeLiveRoom::FakeLiveRoom(std::shared_ptr<LiveRoomScript> script)
    : script_(std::move(script)) {}

FakeLiveRoom::~FakeLiveRoom() {
    script_->disposed = true;
}

QCoro::Task<void> FakeLiveRoom::connect(QString url, QString token) {
    // The attempt, address and token are noted before the failure check, so a failed connect can
    // be examined too.
    ++script_->connects;
    script_->url = url;
    script_->token = token;
    if (script_->connectFails)
        throw RoomUnavailable();
    // Copied once per connect; after that the script's list has no effect, and people come and go
    // through join and leave.
    remote_ = script_->remote;
    connected_ = true;
    co_return;
}

QCoro::Task<void> FakeLiveRoom::disconnect() {
    ++script_->disconnects;
    connected_ = false;
    co_return;
}

QCoro::Task<void> FakeLiveRoom::setMicrophoneEnabled(bool on) {
    if (script_->microphoneFails)
        throw std::runtime_error("no microphone");
    script_->microphoneOn = on;
    co_return;
}

QCoro::Task<LiveVideoTrack*> FakeLiveRoom::setCameraEnabled(bool on) {
    if (script_->cameraFails)
        throw std::runtime_error("no camera");
    // Set even when no track comes back, so a test can tell a missing publication from a camera
    // that was never asked for.
    script_->cameraOn = on;
    if (script_->noCameraPublication)
        co_return nullptr;
    // Made at the first call and kept when the camera goes off, so the same pointer is returned
    // for on and off alike.
    if (!local_)
        local_ = std::make_unique<LiveVideoTrack>(QStringLiteral("local-camera"), true);
    co_return local_.get();
}

QCoro::Task<void> FakeLiveRoom::publishData(QByteArray bytes, bool reliable) {
    if (script_->publishFails)
        throw std::runtime_error("publish failed");
    script_->published.append({bytes, reliable});
    co_return;
}

QCoro::Task<void> FakeLiveRoom::switchCamera(bool front) {
    // Logged before the failure check, unlike the microphone and camera, whose state stays as it
    // was when they fail.
    script_->switches.append(front);
    if (script_->switchFails)
        throw std::runtime_error("no such camera");
    if (local_)
        local_->setFront(front);
    co_return;
}

void FakeLiveRoom::join(const QString& identity) {
    // The list changes before the signal, so a listener that reads remoteParticipants already
    // finds the newcomer.
    remote_ << identity;
    emit participantConnected(identity);
}

void FakeLiveRoom::leave(const QString& identity) {
    remote_.removeAll(identity);
    emit participantDisconnected(identity);
}

LiveVideoTrack* FakeLiveRoom::subscribe() {
    if (!remoteTrack_)
        remoteTrack_ = std::make_unique<LiveVideoTrack>(QStringLiteral("host-camera"), false);
    // Announced before the frame is pushed, which gives a listener the chance to attach to the
    // track and catch it.
    emit trackSubscribed(remoteTrack_.get());
    QImage picture(320, 180, QImage::Format_RGBA8888);
    // Diagonal rainbow: the hue is x + y, wrapped to stay below 360. The last pixel, (319, 179),
    // sums to 498 and gets hue 138.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor::fromHsv((x + y) % 360, 180, 220));
    QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_RGBA8888));
    if (frame.map(QVideoFrame::WriteOnly)) {
        // Copied row by row because the mapped frame may pad its rows, while a picture row is 320
        // * 4 = 1280 bytes.
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y),
                        size_t(picture.bytesPerLine()));
        frame.unmap();
    }
    remoteTrack_->push(frame);
    return remoteTrack_.get();
}

void FakeLiveRoom::drop() {
    // Only the connection flag falls; the list of participants stays as it was.
    connected_ = false;
    emit disconnected();
}

LiveRoomFactory FakeLiveRooms::factory() {
    // Captures `this`, so the FakeLiveRooms object must outlive the factory and stay where it is.
    return [this]() -> std::unique_ptr<LiveRoom> {
        auto room = std::make_unique<FakeLiveRoom>(script);
        last = room.get();
        ++made;
        return room;
    };
}

} // namespace kit
