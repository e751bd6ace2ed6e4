/*
 * Runs a live over one WebSocket, as its host or as a viewer. connect() opens the socket, sends
 * the token and waits for settled, which onText emits on the relay's welcome and onClosed emits
 * when the socket drops before it. After that a host's samples and pictures go through the encoder
 * to sendEncoded, while a viewer's binary frames go from onBinary through the decoder to the
 * remote track. joined_ and closed_ decide whether anything may still be sent. The room can be
 * destroyed while a coroutine waits, so the coroutines hold a QPointer to it and check it before
 * touching members again.
 */
#include "profiles_public/live/relay_live_room.h"

#include "media/camera_backend.h"
#include "media/microphone.h"
#include "profiles_public/live/live_codec.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QPointer>
#include <QVideoSink>
#include <QWebSocket>
#include <QtEndian>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// One byte of kind, one of key flag and eight of timestamp: 1 + 1 + 8 = 10, so the payload starts
// at offset 10.
constexpr int kMediaHeader = 10;

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// A camera facing that way; one that tells no side counts as the front one.
std::optional<CameraInfo> facing(const QList<CameraInfo>& cameras, bool front) {
    for (const CameraInfo& c : cameras)
        if (front ? c.facing != LensFacing::back : c.facing == LensFacing::back)
            return c;
    // Reached, for example, when the back is asked for and the only camera tells no side.
    return std::nullopt;
}

} // namespace

LiveRoomSettings liveRoomSettings() {
    LiveRoomSettings s = RoomSettings::standard();
    s.endToEndEncryption = false;
    s.cipher.clear();
    return s;
}

// The sink is read anew for each frame, so it can be attached or changed while frames flow; frames
// that come while there is none are dropped.
LiveVideoTrack::LiveVideoTrack(QString id, bool local, QObject* parent)
    : VideoTrack(std::move(id), parent)
    , local_(local) {
    QObject::connect(this, &VideoTrack::frameArrived, this, [this](const QVideoFrame& frame) {
        if (sink_)
            sink_->setVideoFrame(frame);
    });
}

void LiveVideoTrack::setFront(bool front) {
    if (front_ == front)
        return;
    front_ = front;
    emit mirroredChanged();
}

void LiveVideoTrack::attach(QVideoSink* sink) {
    sink_ = sink;
}

LiveRoom::~LiveRoom() = default;

bool liveRoomUrlAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("wss") ||
           (scheme == QLatin1String("ws") && isLoopback(url.host()));
}

std::unique_ptr<LiveRoom> newRoom() {
    return std::make_unique<RelayLiveRoom>(RelayLiveRoom::Options{});
}

RelayLiveRoom::RelayLiveRoom(Options options, QObject* parent)
    : LiveRoom(parent)
    , options_(std::move(options)) {}

RelayLiveRoom::~RelayLiveRoom() {
    // The codecs stop their threads first, so nothing they made arrives afterwards.
    encoder_.reset();
    decoder_.reset();
    // The tap's callback holds a bare pointer to this room, so it has to stop before the members
    // go.
    if (camera_)
        camera_->stopFrameTap();
    if (microphone_)
        microphone_->stop();
    if (ws_) {
        // Signals are cut before the abort, which can emit disconnected at once; onClosed would
        // then run, and emit, in a room that is half destroyed.
        ws_->disconnect(this);
        ws_->abort();
    }
}

// A room connects once. ws_ is kept even after a failed attempt, so a second call throws and a
// retry needs a new room.
QCoro::Task<void> RelayLiveRoom::connect(QString url, QString token) {
    const QUrl address(url);
    if (ws_ || token.isEmpty() || !liveRoomUrlAllowed(address))
        throw RoomUnavailable();
    token_ = token;
    ws_ = std::make_unique<QWebSocket>();
    QWebSocket* ws = ws_.get();
    QObject::connect(ws, &QWebSocket::connected, this, [this] {
        Json auth = Json::object();
        auth["type"] = "auth";
        auth["token"] = token_.toStdString();
        ws_->sendTextMessage(QString::fromStdString(auth.dump()));
    });
    QObject::connect(ws, &QWebSocket::textMessageReceived, this, &RelayLiveRoom::onText);
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, this, &RelayLiveRoom::onBinary);
    QObject::connect(ws, &QWebSocket::disconnected, this, &RelayLiveRoom::onClosed);
    QPointer<RelayLiveRoom> self(this);
    ws->open(address);
    // Gives true on welcome, false when the socket closed before it, and no value when ten seconds
    // passed with neither. The last two both end in RoomUnavailable.
    auto waiting = qCoro(this, &RelayLiveRoom::settled, 10s);
    const std::optional<bool> joined = co_await std::move(waiting);
    if (!self)
        co_return;
    if (!joined || !*joined) {
        // Marks the room closed and cuts the signals first, so neither a late welcome nor the
        // abort itself can reach onText or onClosed.
        closed_ = true;
        if (ws_) {
            ws_->disconnect(this);
            ws_->abort();
        }
        throw RoomUnavailable();
    }
}

// Handles the relay's control messages. Text that is no JSON object is ignored, and so are types
// not listed here.
void RelayLiveRoom::onText(const QString& text) {
    Json frame;
    try {
        frame = Json::parse(text.toStdString());
    } catch (const Json::exception&) {
        return;
    }
    if (!frame.is_object())
        return;
    // A field that is missing or not a string reads as empty, so the branches below need no checks
    // of their own.
    const auto text_ = [&](const char* key) {
        const auto it = frame.find(key);
        return it != frame.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                    : QString();
    };
    const QString type = text_("type");
    if (type == QLatin1String("welcome")) {
        identity_ = text_("identity");
        // The list starts afresh and leaves out this room's own identity: as b, participants a, b,
        // c become a, c.
        remote_.clear();
        if (const auto it = frame.find("participants"); it != frame.end() && it->is_array())
            for (const Json& p : *it)
                if (p.is_string() && QString::fromStdString(p.get<std::string>()) != identity_)
                    remote_ << QString::fromStdString(p.get<std::string>());
        // Set before the signal, because connect() resumes on it and its caller may publish right
        // away, which needs hasLocalParticipant().
        joined_ = true;
        emit settled(true);
    } else if (type == QLatin1String("joined")) {
        const QString who = text_("identity");
        // An echo of our own arrival or a repeated one is dropped, so participantConnected is
        // emitted once per arrival.
        if (who.isEmpty() || who == identity_ || remote_.contains(who))
            return;
        remote_ << who;
        emit participantConnected(who);
    } else if (type == QLatin1String("left")) {
        const QString who = text_("identity");
        if (!remote_.removeOne(who))
            return;
        emit participantDisconnected(who);
    } else if (type == QLatin1String("track")) {
        const QString kind = text_("kind");
        if (kind != QLatin1String("video") && kind != QLatin1String("audio"))
            return;
        try {
            ensureDecoder();
        } catch (const std::exception&) {
            return; // without a decoder the room stays connecting
        }
        if (kind == QLatin1String("video")) {
            // The track object is made once and reused when video is announced again, so pointers
            // already handed out stay valid. Audio needs only the decoder and announces no track.
            if (!remoteVideo_)
                remoteVideo_ = std::make_unique<LiveVideoTrack>(
                    text_("identity") + QStringLiteral("-camera"), false);
            emit trackSubscribed(remoteVideo_.get());
        }
    } else if (type == QLatin1String("keyframe")) {
        if (encoder_)
            encoder_->forceKeyFrame();
    } else if (type == QLatin1String("closed")) {
        // Only the reason is kept here. The room counts as closed when the socket itself drops and
        // onClosed runs.
        closedReason_ = text_("reason");
    }
}

void RelayLiveRoom::onBinary(const QByteArray& frame) {
    if (frame.size() < 2)
        return;
    const char kind = frame[0];
    if (kind == 'D') {
        if (frame.size() < 3)
            return;
        // The length is read unsigned, so ids of 128 to 255 bytes don't turn negative. With an id
        // of 3 bytes the data starts at offset 6.
        const int idLength = uchar(frame[2]);
        if (frame.size() < 3 + idLength)
            return;
        emit dataReceived(frame.mid(3 + idLength));
        return;
    }
    // The decoder is made on the first track message, so media that arrives before it is dropped.
    if ((kind != 'V' && kind != 'A') || frame.size() < kMediaHeader || !decoder_)
        return;
    const auto pts = qFromBigEndian<qint64>(frame.constData() + 2);
    const QByteArray payload = frame.mid(kMediaHeader);
    if (kind == 'V')
        decoder_->pushVideo(payload, pts);
    else
        decoder_->pushAudio(payload, pts);
}

// Before the welcome this only fails the waiting connect(), which does the cleaning up. Afterwards
// it stops the capture and tells the listeners, at most once thanks to closed_.
void RelayLiveRoom::onClosed() {
    if (!joined_) {
        emit settled(false);
        return;
    }
    if (closed_)
        return;
    closed_ = true;
    encoder_.reset();
    if (camera_)
        camera_->stopFrameTap();
    if (microphone_)
        microphone_->stop();
    emit disconnected();
}

// Leaves the room at the caller's wish. Without a socket, or once closed, it only marks the room
// closed.
QCoro::Task<void> RelayLiveRoom::disconnect() {
    if (!ws_ || closed_) {
        closed_ = true;
        co_return;
    }
    QPointer<RelayLiveRoom> self(this);
    encoder_.reset();
    if (camera_) {
        camera_->stopFrameTap();
        auto disposing = camera_->dispose();
        co_await std::move(disposing);
        if (!self)
            co_return;
    }
    if (microphone_)
        microphone_->stop();
    // Set before close(), so onClosed returns early and a wanted goodbye isn't reported as a lost
    // connection.
    closed_ = true;
    ws_->close();
    // Waits for the socket to finish closing, but three seconds at most, and then returns either
    // way.
    auto closing = qCoro(ws_.get(), &QWebSocket::disconnected, 3s);
    co_await std::move(closing);
}

// Microphone and camera share one encoder; whichever is turned on first makes it.
void RelayLiveRoom::ensureEncoder() {
    if (encoder_)
        return;
    encoder_ = std::make_unique<livecodec::Encoder>(
        options_.settings.camera, this,
        [this](const livecodec::EncodedFrame& frame) { sendEncoded(frame); });
}

// Sound may be announced before video, so the decoder can exist without a remote track; pictures
// are dropped until there is one.
void RelayLiveRoom::ensureDecoder() {
    if (decoder_)
        return;
    decoder_ = std::make_unique<livecodec::Decoder>(options_.playSound, this,
                                                    [this](const QVideoFrame& frame) {
                                                        if (remoteVideo_)
                                                            remoteVideo_->push(frame);
                                                    });
}

// Writes the header that onBinary reads, in big-endian order on every machine. A payload of 500
// bytes makes a message of 510. Frames that come outside the joined time are dropped.
void RelayLiveRoom::sendEncoded(const livecodec::EncodedFrame& frame) {
    if (!ws_ || closed_ || !joined_)
        return;
    QByteArray out;
    out.reserve(kMediaHeader + frame.payload.size());
    out.append(frame.kind).append(char(frame.key ? 1 : 0));
    char time[8];
    qToBigEndian<qint64>(frame.ptsUs, time);
    out.append(time, 8).append(frame.payload);
    ws_->sendBinaryMessage(out);
}

QCoro::Task<void> RelayLiveRoom::setMicrophoneEnabled(bool on) {
    if (!hasLocalParticipant())
        throw RoomUnavailable();
    if (!on) {
        if (microphone_)
            microphone_->stop();
        // Letting go of the microphone makes the next turning on build a new one. The encoder
        // stays, as the camera may be using it.
        microphone_.reset();
        co_return;
    }
    if (microphone_)
        co_return;
    // The encoder's audio side and the samples connection are ready before the microphone starts,
    // so the first samples aren't lost.
    ensureEncoder();
    encoder_->startAudio();
    microphone_ = Microphones::make();
    QObject::connect(microphone_.get(), &Microphone::samples, this, [this](const QByteArray& pcm) {
        if (encoder_)
            encoder_->pushAudio(pcm);
    });
    microphone_->start();
    ws_->sendTextMessage(QStringLiteral(R"({"type":"publish","kind":"audio"})"));
    co_return;
}

// Closes the running camera before it opens the next one, since a device often can't be opened
// twice. Also serves the first opening, when there is nothing to close.
QCoro::Task<void> RelayLiveRoom::openCamera(bool front) {
    QPointer<RelayLiveRoom> self(this);
    if (camera_) {
        camera_->stopFrameTap();
        auto disposing = camera_->dispose();
        co_await std::move(disposing);
        if (!self)
            co_return;
    }
    camera_ = CameraBackends::make();
    const std::optional<CameraInfo> chosen = facing(camera_->cameras(), front);
    if (!chosen)
        throw CameraError("no camera facing that way");
    auto opening = camera_->open(chosen->id, CameraPreset::high, false);
    co_await std::move(opening);
    if (!self)
        co_return;
    // The same frame feeds the host's own preview and the encoder. Both are checked each time,
    // because disconnect() and onClosed drop the encoder.
    camera_->startFrameTap([this](const QVideoFrame& frame) {
        if (localVideo_)
            localVideo_->push(frame);
        if (encoder_)
            encoder_->pushVideo(frame);
    });
    if (localVideo_)
        localVideo_->setFront(front);
}

// The returned track belongs to the room and is kept while the camera is off. The result is null
// when turning off, or when the room went away during the opening.
QCoro::Task<LiveVideoTrack*> RelayLiveRoom::setCameraEnabled(bool on) {
    if (!hasLocalParticipant())
        throw RoomUnavailable();
    QPointer<RelayLiveRoom> self(this);
    if (!on) {
        if (camera_) {
            camera_->stopFrameTap();
            auto disposing = camera_->dispose();
            co_await std::move(disposing);
        }
        if (self && ws_ && videoPublished_)
            ws_->sendTextMessage(QStringLiteral(R"({"type":"unpublish","kind":"video"})"));
        if (self)
            videoPublished_ = false;
        co_return nullptr;
    }
    // Encoder and track come before the camera, because the tap drops frames that find neither.
    ensureEncoder();
    encoder_->startVideo();
    if (!localVideo_)
        localVideo_ = std::make_unique<LiveVideoTrack>(QStringLiteral("local-camera"), true);
    auto opening = openCamera(options_.settings.firstPosition == CameraPosition::front);
    co_await std::move(opening);
    if (!self || !ws_)
        co_return nullptr;
    // Announced only after the camera opened: if openCamera throws, the relay never hears of a
    // video.
    Json publish = Json::object();
    publish["type"] = "publish";
    publish["kind"] = "video";
    publish["width"] = options_.settings.camera.width;
    publish["height"] = options_.settings.camera.height;
    ws_->sendTextMessage(QString::fromStdString(publish.dump()));
    videoPublished_ = true;
    co_return localVideo_.get();
}

// Sends kind, reliable flag and bytes, without the id that received data carries. It returns once
// the socket has the message and doesn't wait for delivery.
QCoro::Task<void> RelayLiveRoom::publishData(QByteArray bytes, bool reliable) {
    if (!hasLocalParticipant() || !ws_)
        throw RoomUnavailable();
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out.append('D').append(char(reliable ? 1 : 0)).append(bytes);
    ws_->sendBinaryMessage(out);
    co_return;
}

QCoro::Task<void> RelayLiveRoom::switchCamera(bool front) {
    if (!camera_ || !localVideo_)
        throw CameraError("no camera on");
    // Checked up front because openCamera closes the running camera first; a missing side would
    // otherwise cost the host the picture. Nothing is published again, as track and encoder stay
    // the same.
    if (!facing(camera_->cameras(), front))
        throw CameraError("no camera facing that way");
    auto opening = openCamera(front);
    co_await std::move(opening);
}
