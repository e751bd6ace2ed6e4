/*
 * Talks to the platform's face search over one method channel, in two modes. For a still picture
 * it sends RGBA bytes and turns the flat answer into one mesh per face. For live tracking it
 * installs a handler for pushed results, asks for the start, forwards camera frames and finally
 * takes the handler down again; the listener is the state those calls share. The end of the file
 * holds the one shared detector and a replaceable clock.
 */
#include "filters/face_detector.h"

#include "platform/clock.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const QString kFaceChannel = QStringLiteral("tambrisol/face");

// A number that must be a number when present: 0 when missing, a failure back to the detector
// when it is something else.
double liveNumber(const ChannelMap& map, const QString& key) {
    const ChannelValue* v = map.find(key);
    if (!v || v->isNull())
        return 0;
    if (const int64_t* i = v->get<int64_t>())
        return double(*i);
    // NaN and infinity fall through to the throw, so callers clamp and store finite numbers.
    if (const double* d = v->get<double>(); d && std::isfinite(*d))
        return *d;
    throw std::invalid_argument("face result");
}

// The "faces" handler is a plain function that has to return a task, not a coroutine. Its work is
// done, and its throws happen, before this empty answer is made.
QCoro::Task<ChannelValue> noAnswer() {
    co_return ChannelValue();
}

} // namespace

ChannelFaceDetector::ChannelFaceDetector(NativeChannels& channels)
    : channels_(channels) {}

QCoro::Task<QList<DetectedFace>> ChannelFaceDetector::detectImage(QByteArray rgba, int width,
                                                                  int height) {
    ChannelMap args;
    args.set(QStringLiteral("rgba"), std::move(rgba));
    args.set(QStringLiteral("width"), width);
    args.set(QStringLiteral("height"), height);
    auto asking = channels_.invoke(kFaceChannel, QStringLiteral("image"), std::move(args));
    const ChannelValue answer = co_await std::move(asking);
    // A map of "points" (a float64 array, 956 numbers a face) and "count"; null is no faces.
    QList<DetectedFace> faces;
    const ChannelMap* map = answer.get<ChannelMap>();
    // An answer of another type counts as no faces too, not only null.
    if (!map)
        co_return faces;
    int count = 0;
    if (const ChannelValue* c = map->find(QStringLiteral("count")); c && !c->isNull()) {
        // Clamped before narrowing, so a huge count cannot wrap: 5000000000 becomes 3. A double
        // loses its fraction first, 2.9 giving 2.
        if (const int64_t* i = c->get<int64_t>())
            count = int(std::clamp<int64_t>(*i, -1, FacePoints::kMaxFaces));
        else if (const double* d = c->get<double>(); d && std::isfinite(*d))
            count = int(std::clamp(std::trunc(*d), -1.0, double(FacePoints::kMaxFaces)));
        else
            throw std::invalid_argument("face count");
    }
    const ChannelValue* points = map->find(QStringLiteral("points"));
    const std::vector<double>* flat = points ? points->get<std::vector<double>>() : nullptr;
    if (!flat)
        co_return faces;
    // The count is only an upper limit. With count 3 and 1912 numbers, two faces come out.
    for (const FacePoints& face : FacePoints::allFromFlat(*flat, count))
        faces.append({face});
    co_return faces;
}

QCoro::Task<bool>
ChannelFaceDetector::startLive(std::function<void(const LiveFaceResult&)> listener) {
    // Stored before the handler and "start", so a result that arrives while "start" is still
    // awaited reaches the listener.
    listener_ = std::move(listener);
    // The handler captures this, so the detector must outlive it or stopLive() must run first.
    channels_.setAppHandler(kFaceChannel, [this](QString method, ChannelValue args) {
        if (method != QLatin1String("faces"))
            return noAnswer();
        const ChannelMap* map = args.get<ChannelMap>();
        if (!map)
            throw std::invalid_argument("face result");
        LiveFaceResult result;
        if (const ChannelValue* p = map->find(QStringLiteral("points")))
            if (const std::vector<double>* flat = p->get<std::vector<double>>())
                result.points = *flat;
        // The limit is one above the maximum, so a listener can tell too many faces from exactly
        // three: 7 becomes 4, and −5 becomes −1.
        result.count = int64_t(std::clamp(std::trunc(liveNumber(*map, QStringLiteral("count"))),
                                          -1.0, double(FacePoints::kMaxFaces + 1)));
        result.ms = liveNumber(*map, QStringLiteral("ms"));
        if (listener_)
            listener_(result);
        return noAnswer();
    });
    try {
        auto starting = channels_.invoke(kFaceChannel, QStringLiteral("start"));
        const ChannelValue answer = co_await std::move(starting);
        // An answer that is not a bool counts as not running.
        const bool* running = answer.get<bool>();
        co_return running&&* running;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> ChannelFaceDetector::sendFrame(CameraFrame frame) {
    ChannelList planes;
    planes.reserve(size_t(frame.planes.size()));
    // The frame is this coroutine's own parameter, so its bytes can be moved out.
    for (FramePlane& plane : frame.planes)
        planes.emplace_back(ChannelMap{{QStringLiteral("bytes"), std::move(plane.bytes)},
                                       {QStringLiteral("row"), plane.row},
                                       {QStringLiteral("pixel"), plane.pixel}});
    ChannelMap args;
    args.set(QStringLiteral("planes"), std::move(planes));
    args.set(QStringLiteral("width"), frame.width);
    args.set(QStringLiteral("height"), frame.height);
    args.set(QStringLiteral("rotation"), frame.rotation);
    auto sending = channels_.invoke(kFaceChannel, QStringLiteral("frame"), std::move(args));
    // A failure here reaches the caller, unlike in startLive() and stopLive().
    co_await std::move(sending);
}

QCoro::Task<void> ChannelFaceDetector::stopLive() {
    // Cleared first, so a result handled from here on finds no listener and is dropped.
    listener_ = nullptr;
    channels_.setAppHandler(kFaceChannel, {});
    try {
        auto stopping = channels_.invoke(kFaceChannel, QStringLiteral("stop"));
        co_await std::move(stopping);
    } catch (...) {
        // The tracker is off either way.
    }
}

QList<FacePoints> facePointsOf(const QList<DetectedFace>& faces) {
    QList<FacePoints> out;
    out.reserve(faces.size());
    for (const DetectedFace& face : faces)
        out.append(face.points);
    return out;
}

namespace FaceDevices {
ChannelFaceDetector& detector() {
    // A local static, so the channels are not asked for before the first call.
    static ChannelFaceDetector one(NativeChannels::instance());
    return one;
}

namespace {
// Returns the pointer itself by reference, so setClock() can assign through it.
const Clock*& liveClock() {
    static const Clock* clock = nullptr;
    return clock;
}
} // namespace

const Clock& now() {
    static const SystemClock system;
    const Clock* clock = liveClock();
    return clock ? *clock : system;
}

// The clock is borrowed: it has to stay alive until it is replaced or reset with nullptr.
void setClock(const Clock* clock) {
    liveClock() = clock;
}
} // namespace FaceDevices
