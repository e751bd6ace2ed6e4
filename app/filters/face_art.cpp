/*
 * Draws face stickers with QPainter for a live overlay item, a PNG and the video pipeline's face
 * entry. The drawing goes through paintFaceSticker, which looks up the sticker's spec and scales
 * the painter, so that the helpers work in a box 1 wide and h = 1 / aspect high, centred on the
 * origin with y pointing down. The overlay moves and turns the painter to each face first; the PNG
 * is drawn upright and its placement travels beside it as numbers.
 */
#include "filters/face_art.h"

#include "filters/filter_edits.h"
#include "filters/live_faces.h"
#include "filters/video_effects.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace {

// fromRgba keeps the alpha byte; QColor's plain QRgb constructor would drop it and make the tinted
// lenses opaque.
QColor faceArgb(uint32_t argb) {
    return QColor::fromRgba(argb);
}

// The width is in sticker widths, since the painter's scale applies to the pen too: 0.035 on a 512
// pixel sticker is about 18 pixels.
void strokeFacePath(QPainter& p, const QPainterPath& path, double width, uint32_t argb) {
    QPen pen(faceArgb(argb), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(path, pen);
}

QPainterPath triangle(QPointF a, QPointF b, QPointF c) {
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

QPainterPath ellipseAt(QPointF centre, double width, double height) {
    QPainterPath path;
    path.addEllipse(centre, width / 2, height / 2);
    return path;
}

// Glasses and shades share one drawing; shades are dark, with a highlight and black rims.
void paintSpectacles(QPainter& p, double h, bool shades) {
    const uint32_t lens = shades ? 0xF0151515 : 0x332EC4B6;
    const uint32_t rim = shades ? 0xFF000000 : 0xFF3B2A12;
    for (const double x : {-0.215, 0.215}) {
        QPainterPath glass;
        glass.addRoundedRect(QRectF(x - 0.17, -0.39 * h, 0.34, 0.78 * h), 0.3 * h, 0.3 * h);
        p.fillPath(glass, faceArgb(lens));
        if (shades) {
            QPainterPath shine(QPointF(x - 0.1, -0.18 * h));
            shine.lineTo(x - 0.03, -0.28 * h);
            strokeFacePath(p, shine, 0.02, 0x66FFFFFF);
        }
        strokeFacePath(p, glass, 0.035, rim);
    }
    // The lenses' inner edges are at 0.215 - 0.17 = 0.045 from the middle, so a bridge ending at
    // 0.05 meets both rims.
    const QRectF bridgeBox(-0.05, -0.05 * h - 0.15 * h, 0.1, 0.3 * h);
    QPainterPath bridge;
    // Without this move arcTo would first draw a line from the path's start at the origin.
    bridge.arcMoveTo(bridgeBox, 180);
    bridge.arcTo(bridgeBox, 180, -180); // over the top, clockwise on screen
    strokeFacePath(p, bridge, 0.035, rim);
    for (const double s : {-1.0, 1.0}) {
        // 0.385 is the lens's outer edge, 0.215 + 0.17.
        QPainterPath temple(QPointF(0.385 * s, -0.2 * h));
        temple.lineTo(0.49 * s, -0.22 * h);
        strokeFacePath(p, temple, 0.035, rim);
    }
}

void paintEyeMask(QPainter& p, double h) {
    QPainterPath mask(QPointF(-0.5, -0.25 * h));
    // The control point lies above the box's top at -0.5h, but the curve only rises to about
    // -0.39h.
    mask.quadTo(-0.25, -0.55 * h, 0, -0.2 * h);
    mask.quadTo(0.25, -0.55 * h, 0.5, -0.25 * h);
    mask.quadTo(0.42, 0.42 * h, 0.1, 0.32 * h);
    mask.quadTo(0, 0.1 * h, -0.1, 0.32 * h); // the notch over the nose
    mask.quadTo(-0.42, 0.42 * h, -0.5, -0.25 * h);
    mask.closeSubpath();
    // The holes lie inside the outline, so even-odd filling cuts them out and keeps the curves.
    mask.addPath(ellipseAt({-0.2, 0}, 0.2, 0.3 * h));
    mask.addPath(ellipseAt({0.2, 0}, 0.2, 0.3 * h));
    mask.setFillRule(Qt::OddEvenFill);
    p.fillPath(mask, faceArgb(0xFF7B2CBF));
    // The holes are part of the same path, so this gold line runs round them as well.
    strokeFacePath(p, mask, 0.02, 0xFFFFC83D);
}

void paintPartyHat(QPainter& p, double h) {
    const QPainterPath cone = triangle({0, -0.4 * h}, {0.42, 0.45 * h}, {-0.42, 0.45 * h});
    p.fillPath(cone, faceArgb(0xFF3A86FF));
    p.save();
    // Cuts the stripes, drawn across the full width, to the cone. The restore after the loop lifts
    // the clip, or the ball and the brim would be cut too.
    p.setClipPath(cone);
    for (int i = 0; i < 4; ++i) {
        // Stripes are 0.07h high and 0.18h apart: the first spans -0.2h to -0.13h, the last 0.34h
        // to 0.41h.
        const double top = (0.18 * i - 0.2) * h;
        p.fillRect(QRectF(-0.5, top, 1, (0.18 * i - 0.13) * h - top), faceArgb(0xFFFFC83D));
    }
    p.restore();
    p.fillPath(ellipseAt({0, -0.4 * h}, 0.2, 0.2), faceArgb(0xFFFF4D6D));
    // Drawn last to cover the cone's lower edge at 0.45h.
    QPainterPath brim;
    brim.addRoundedRect(QRectF(QPointF(-0.48, 0.4 * h), QPointF(0.48, 0.5 * h)), 0.04, 0.04);
    p.fillPath(brim, faceArgb(0xFFFFFFFF));
}

void paintCatEars(QPainter& p, double h) {
    for (const double s : {-1.0, 1.0}) {
        p.fillPath(triangle({0.12 * s, 0.45 * h}, {0.32 * s, -0.48 * h}, {0.5 * s, 0.45 * h}),
                   faceArgb(0xFF3B2A12));
        p.fillPath(triangle({0.19 * s, 0.35 * h}, {0.32 * s, -0.22 * h}, {0.43 * s, 0.35 * h}),
                   faceArgb(0xFFFF8FB8));
    }
}

void paintBunnyEars(QPainter& p, double h) {
    for (const double s : {-1.0, 1.0}) {
        // Saved per ear, so the second starts from the sticker's centre and not from the first
        // ear's turned position.
        p.save();
        p.translate(0.22 * s, 0.05 * h);
        p.rotate(0.18 * s * 180 / std::numbers::pi); // each ear leans outwards
        const QPainterPath outer = ellipseAt({0, 0}, 0.34, 0.9 * h);
        p.fillPath(outer, faceArgb(0xFFFFFFFF));
        p.fillPath(ellipseAt({0, 0.03 * h}, 0.17, 0.7 * h), faceArgb(0xFFFFB3C7));
        strokeFacePath(p, outer, 0.02, 0xFFDDE6F0);
        p.restore();
    }
}

} // namespace

// The width is set to fit the drawing to the eyes: the mask's holes are 0.4 apart in a box 2.5 eye
// distances wide, which puts them exactly one eye distance apart. Changing a width or a drawing
// alone shifts that fit.
std::optional<FaceStickerSpec> faceStickerSpec(const QString& sticker) {
    if (sticker == QLatin1String("glasses") || sticker == QLatin1String("shades"))
        return FaceStickerSpec{0, 0, 2.2, 2.6};
    if (sticker == QLatin1String("eye_mask"))
        return FaceStickerSpec{0, 0.05, 2.5, 2.2};
    if (sticker == QLatin1String("party_hat"))
        return FaceStickerSpec{0, 2.1, 1.3, 0.8};
    if (sticker == QLatin1String("cat_ears"))
        return FaceStickerSpec{0, 1.75, 2.7, 2.4};
    if (sticker == QLatin1String("bunny_ears"))
        return FaceStickerSpec{0, 2.25, 2.0, 0.9};
    return std::nullopt;
}

void paintFaceSticker(QPainter& painter, const QString& sticker, double width) {
    const std::optional<FaceStickerSpec> spec = faceStickerSpec(sticker);
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    if (!spec || !(width > 0))
        return;
    const double h = 1 / spec->aspect;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(width, width);
    // Unknown names have already returned, so the last branch stands for bunny_ears. A name added
    // to faceStickerSpec needs its own branch here, or it is drawn as bunny ears.
    if (sticker == QLatin1String("glasses") || sticker == QLatin1String("shades"))
        paintSpectacles(painter, h, sticker == QLatin1String("shades"));
    else if (sticker == QLatin1String("eye_mask"))
        paintEyeMask(painter, h);
    else if (sticker == QLatin1String("party_hat"))
        paintPartyHat(painter, h);
    else if (sticker == QLatin1String("cat_ears"))
        paintCatEars(painter, h);
    else
        paintBunnyEars(painter, h);
    painter.restore();
}

void paintFaceStickers(QPainter& painter, QSizeF size, const QList<FacePoints>& faces,
                       const QString& sticker) {
    const std::optional<FaceStickerSpec> spec = faceStickerSpec(sticker);
    if (!spec)
        return;
    const qsizetype n = std::min<qsizetype>(faces.size(), FacePoints::kMaxFaces);
    for (qsizetype i = 0; i < n; ++i) {
        const StickerPlacement at =
            FaceGeometry::of(faces[i], size.width(), size.height()).place(*spec);
        painter.save();
        // Move first, then turn, so the sticker rotates about its own centre; the angle is in
        // radians and QPainter wants degrees.
        painter.translate(at.center);
        painter.rotate(at.rotation * 180 / std::numbers::pi);
        paintFaceSticker(painter, sticker, at.width);
        painter.restore();
    }
}

std::optional<QByteArray> faceStickerPngNow(const QString& sticker) {
    const std::optional<FaceStickerSpec> spec = faceStickerSpec(sticker);
    if (!spec)
        return std::nullopt;
    // Glasses with aspect 2.6 give 512 / 2.6 = 196.9, so 197 rows; the party hat with 0.8 gives
    // 640.
    const int height = int(std::lround(512 / spec->aspect));
    QImage image(512, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the drawing covers only part of them.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.translate(256, height / 2.0);
        paintFaceSticker(painter, sticker, 512);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

// Never suspends: painting and encoding are done on the calling thread. The name is taken by value
// so the coroutine owns it.
QCoro::Task<std::optional<QByteArray>> faceStickerPng(QString sticker) {
    co_return faceStickerPngNow(sticker);
}

QCoro::Task<std::optional<VideoFace>> faceVideoEffects(FaceEffects face) {
    if (face.isEmpty())
        co_return std::nullopt;
    VideoFace out;
    // Scales the amounts down for the pipeline: eyes of 0.8 become 0.2, slim of 0.5 becomes 0.15.
    out.eyes = face.eyes * 0.25;
    out.slim = face.slim * 0.3;
    if (face.sticker) {
        const std::optional<FaceStickerSpec> spec = faceStickerSpec(*face.sticker);
        auto drawing = faceStickerPng(*face.sticker);
        const std::optional<QByteArray> png = co_await std::move(drawing);
        // An unknown sticker or a failed encoding costs only the picture; the eye and slim amounts
        // still go out.
        if (spec && png)
            out.sticker = VideoFace::Sticker{*png, spec->dx, spec->dy, spec->width};
    }
    co_return out;
}

FaceStickerPainter::FaceStickerPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void FaceStickerPainter::paint(QPainter* painter) {
    if (!sticker_.isEmpty())
        paintFaceStickers(*painter, size(), faces_, sticker_);
}

void FaceStickerPainter::setSticker(const QString& sticker) {
    if (sticker == sticker_)
        return;
    // An empty name is stored and repainted like the others, which takes the last sticker off the
    // preview.
    sticker_ = sticker;
    emit stickerChanged();
    update();
}

LiveFaces* FaceStickerPainter::tracker() const {
    return tracker_.data();
}

void FaceStickerPainter::setTracker(LiveFaces* tracker) {
    if (tracker == tracker_)
        return;
    // Drops the former tracker's link first, or its changes would keep overwriting the new one's
    // faces.
    disconnect(trackerLink_);
    tracker_ = tracker;
    if (tracker)
        trackerLink_ = connect(tracker, &LiveFaces::changed, this, [this] {
            setFaces(tracker_ ? tracker_->faces() : QList<FacePoints>{});
        });
    // Takes the tracker's present faces at once instead of waiting for its next change; a null
    // tracker clears the list. facesChanged therefore comes before trackerChanged.
    setFaces(tracker ? tracker->faces() : QList<FacePoints>{});
    emit trackerChanged();
}

// Unlike setSticker this makes no comparison, so an equal list also signals and repaints.
void FaceStickerPainter::setFaces(const QList<FacePoints>& faces) {
    faces_ = faces;
    emit facesChanged();
    update();
}
