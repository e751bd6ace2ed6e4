/*
 * Answers the app's calls on the face channel from public fields the test sets, and keeps what was
 * asked. The constructor puts `answer` behind the channel; each call lands there, is logged by
 * name and is then served by method. `report` goes the other way, calling the app's own handler on
 * the same channel, so the app must have registered it first.
 */
#include "kit/fake_face_detector.h"

#include <QCoro/QCoroTask>
#include <stdexcept>

namespace kit {

FakeFaceDetector::FakeFaceDetector(NativeChannels& channels)
    : channels_(channels) {
    // The handler holds a bare `this`, so the detector has to stay at one address while it is
    // registered.
    channels_.registerHandler(QStringLiteral("tambrisol/face"),
                              [this](QString method, ChannelValue args) {
                                  return answer(std::move(method), std::move(args));
                              });
}

FakeFaceDetector::~FakeFaceDetector() {
    // An empty handler takes the place of the one that captured `this`; a later call would
    // otherwise run on a destroyed object. The channels must still be alive here.
    channels_.registerHandler(QStringLiteral("tambrisol/face"), {});
}

QCoro::Task<ChannelValue> FakeFaceDetector::answer(QString method, ChannelValue args) {
    calls.append(method);
    if (method == QLatin1String("image")) {
        if (const ChannelMap* map = args.get<ChannelMap>()) {
            const auto side = [map](const char* key) {
                // A key that is missing or holds another type gives 0 instead of failing.
                const ChannelValue* v = map->find(QString::fromLatin1(key));
                const int64_t* n = v ? v->get<int64_t>() : nullptr;
                return n ? int(*n) : 0;
            };
            imageWidth = side("width");
            imageHeight = side("height");
        }
        if (nullImage)
            co_return ChannelValue();
        std::vector<double> flat;
        // Faces lie end to end: two faces of 956 numbers give 1912 numbers and a count of 2.
        for (const std::vector<double>& face : imageFaces)
            flat.insert(flat.end(), face.begin(), face.end());
        co_return ChannelMap{{QStringLiteral("points"), std::move(flat)},
                             {QStringLiteral("count"), int64_t(imageFaces.size())}};
    }
    if (method == QLatin1String("start"))
        co_return ChannelValue(startAnswer);
    if (method == QLatin1String("frame")) {
        // Counted and kept before the failure check, so a refused frame still shows up in `frames`
        // and `lastFrame`.
        ++frames;
        if (const ChannelMap* map = args.get<ChannelMap>())
            lastFrame = *map;
        if (failFrames)
            throw std::runtime_error("frame refused");
    }
    co_return ChannelValue();
}

QCoro::Task<ChannelValue> FakeFaceDetector::report(ChannelValue args) {
    return channels_.invokeApp(QStringLiteral("tambrisol/face"), QStringLiteral("faces"),
                               std::move(args));
}

QCoro::Task<ChannelValue> FakeFaceDetector::report(const std::vector<double>& points, int count,
                                                   double ms) {
    return report(ChannelMap{{QStringLiteral("points"), points},
                             {QStringLiteral("count"), count},
                             {QStringLiteral("ms"), ms}});
}

} // namespace kit
