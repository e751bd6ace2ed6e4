#include "filters/face_detector.h"

#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <cmath>
#include <stdexcept>

ChannelFaceDetector::ChannelFaceDetector(NativeChannels& channels)
    : channels_(channels) {}

QCoro::Task<QList<DetectedFace>> ChannelFaceDetector::detectImage(QByteArray rgba, int width,
                                                                  int height) {
    ChannelMap args;
    args.set(QStringLiteral("rgba"), std::move(rgba));
    args.set(QStringLiteral("width"), width);
    args.set(QStringLiteral("height"), height);
    auto asking = channels_.invoke(QStringLiteral("tambrisol/face"), QStringLiteral("image"),
                                   std::move(args));
    const ChannelValue answer = co_await std::move(asking);
    // A map of "points" (a float64 array, 956 numbers a face) and "count"; null is no faces.
    QList<DetectedFace> faces;
    const ChannelMap* map = answer.get<ChannelMap>();
    if (!map)
        co_return faces;
    int count = 0;
    if (const ChannelValue* c = map->find(QStringLiteral("count")); c && !c->isNull()) {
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
    for (const FacePoints& face : FacePoints::allFromFlat(*flat, count))
        faces.append({face});
    co_return faces;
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
    static ChannelFaceDetector one(NativeChannels::instance());
    return one;
}
} // namespace FaceDevices
