/*
 * Turns colour adjustments into a colour matrix and finds faces by asking the platform over a
 * native channel. Detection is a coroutine: it sends the pixels with their size, waits for the
 * answer and keeps the entries that hold a complete rectangle.
 */
#include "filters/face_detector.h"
#include "filters/filter_edits.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>

std::vector<double> ColorAdjust::matrix() const {
    const double gain = 1 + contrast;
    // Contrast pivots on mid-grey, with channels counted from 0 to 255: contrast 0.5 gives gain
    // 1.5 and offset -64, so 128 stays 128 while 200 becomes 236. Light then shifts all three
    // colours by up to 64 per unit.
    const double offset = 128 * (1 - gain) + 64 * light;
    const double warm = 0.1 * warmth;
    // Four rows of five, for red, green, blue and alpha, with the offset last in each. Warmth
    // scales red and blue in opposite directions: 1 gives 1.1 and 0.9 times the gain. Results are
    // not clamped here.
    return {
        gain * (1 + warm),
        0,
        0,
        0,
        offset, //
        0,
        gain,
        0,
        0,
        offset, //
        0,
        0,
        gain * (1 - warm),
        0,
        offset, //
        0,
        0,
        0,
        1,
        0, //
    };
}

namespace Looks {
QCoro::Task<std::optional<QByteArray>> lut(QString look) {
    Q_UNUSED(look)
    co_return std::nullopt;
}
} // namespace Looks

QCoro::Task<std::optional<QByteArray>> overlayRgba(FilterEdits edits, int width, int height,
                                                   QList<DetectedFace> faces) {
    Q_UNUSED(edits)
    Q_UNUSED(width)
    Q_UNUSED(height)
    Q_UNUSED(faces)
    co_return std::nullopt;
}

std::vector<double> warpRecords(const QList<DetectedFace>& faces, int width, int height) {
    Q_UNUSED(faces)
    Q_UNUSED(width)
    Q_UNUSED(height)
    return {};
}

void applyFilters(QByteArray& rgba, int width, int height, const PixelFilters& filters) {
    Q_UNUSED(rgba)
    Q_UNUSED(width)
    Q_UNUSED(height)
    Q_UNUSED(filters)
}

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
    // Each face a map of "left", "top", "width" and "height"; anything else is skipped.
    QList<DetectedFace> faces;
    const ChannelList* list = answer.get<ChannelList>();
    // An answer that is not a list gives an empty result, which the caller cannot tell from a
    // picture without faces.
    if (!list)
        co_return faces;
    const auto number = [](const ChannelMap& m, const char* key) -> std::optional<double> {
        const ChannelValue* v = m.find(QString::fromLatin1(key));
        if (!v)
            return std::nullopt;
        if (const double* d = v->get<double>())
            return *d;
        // Whole numbers may arrive as integers, so both kinds are accepted.
        if (const int64_t* i = v->get<int64_t>())
            return double(*i);
        return std::nullopt;
    };
    for (const ChannelValue& item : *list) {
        const ChannelMap* m = item.get<ChannelMap>();
        if (!m)
            continue;
        const auto l = number(*m, "left");
        const auto t = number(*m, "top");
        const auto w = number(*m, "width");
        const auto h = number(*m, "height");
        // These test that a number was present, not its value, so a face at left 0 is kept.
        if (l && t && w && h)
            faces.append({QRectF(*l, *t, *w, *h)});
    }
    co_return faces;
}

namespace FaceDevices {
ChannelFaceDetector& detector() {
    // Built on the first call and shared by all callers until the process ends, so none of them
    // may delete it.
    static ChannelFaceDetector one(NativeChannels::instance());
    return one;
}
} // namespace FaceDevices
