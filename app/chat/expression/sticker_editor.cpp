/*
 * Lets the user place a photo and a caption on a square and turns the result into a PNG. The model
 * holds the zoom and offset in pixels of the current square and clamps them after each gesture.
 * The same paint function serves the screen and the render, so both agree. Saving, closing or
 * destroying the model settles one shared answer, which result() waits for; the first outcome
 * wins.
 */
#include "chat/expression/sticker_editor.h"

#include "chat/expression/sticker_caption.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/media/media_l10n.h"
#include "platform/detach.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int kStickerSide = 512;
// The caption's size and inset on the square.
constexpr double kCaptionDivisor = 9;
// Counted in the square's own pixels, so it grows with the render: at a side of 256 it becomes 16
// pixels of the 512.
constexpr double kCaptionInset = 8;

// The photo's size at zoom 1: just covering the square.
QSizeF coverSize(const QImage& photo, double side) {
    // The larger ratio wins: for 4000 by 3000 on a side of 300 it is 0.1, giving 400 by 300. The
    // photo must not be null, or this divides by zero.
    const double cover = std::max(side / photo.width(), side / photo.height());
    return QSizeF(photo.width() * cover, photo.height() * cover);
}

// The photo no larger than the sticker draws it: one area-averaged shrink instead of sampling
// a camera's full picture for every output pixel.
QImage shrunkFor(const QImage& photo, const StickerTransform& transform, double side) {
    // Converts the drawn size into output pixels. A 4000 by 3000 photo at zoom 1 needs only about
    // 683 by 512, whatever the side.
    const QSizeF drawn = coverSize(photo, side) * transform.scale * (kStickerSide / side);
    const QSize target(int(std::ceil(drawn.width())), int(std::ceil(drawn.height())));
    // A photo that would not shrink in both directions is returned as it is; enlarging is left to
    // the painter.
    if (target.isEmpty() || target.width() >= photo.width() || target.height() >= photo.height())
        return photo;
    return photo.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// The offset is the distance from the square's centre to the photo's centre. The photo's size is
// worked out from its proportions, so a shrunken copy lands in the same place as the full picture.
void paintSticker(QPainter& painter, const QImage& photo, const StickerTransform& transform,
                  const QString& caption, double side) {
    if (photo.isNull() || side <= 0)
        return;
    painter.save();
    // Keeps the overhang of the photo and the caption's edge inside the square; the final
    // restore() lifts the clip again.
    painter.setClipRect(QRectF(0, 0, side, side));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = coverSize(photo, side) * transform.scale;
    const QPointF centre = QPointF(side / 2, side / 2) + transform.offset;
    painter.drawImage(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), photo);
    const QString shown = caption.trimmed();
    if (!shown.isEmpty())
        StickerCaption::paint(painter, shown, side / kCaptionDivisor,
                              QRectF(kCaptionInset, 0, side - 2 * kCaptionInset, side));
    painter.restore();
}

Bytes renderSticker(const QImage& photo, const StickerTransform& transform, const QString& caption,
                    double side) {
    if (photo.isNull() || side <= 0)
        throw std::runtime_error("sticker photo cannot be drawn");
    Bytes png;
    {
        QImage out(kStickerSide, kStickerSide, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is handed to the encoder.
            QPainter painter(&out);
            // The square's pixels scaled up, so the caption stays text and never a blurred copy.
            painter.scale(kStickerSide / side, kStickerSide / side);
            paintSticker(painter, shrunkFor(photo, transform, side), transform, caption, side);
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // zlib's fastest level (Qt's scale is 0..100): a photo shrinks no further at the
        // default level, which takes several times as long.
        writer.setCompression(12);
        if (!writer.write(out))
            throw std::runtime_error("sticker not encoded");
    }
    return png;
}

StickerEditorModel::StickerEditorModel(QImage photo, std::function<void(const QString&)> say,
                                       const MediaL10n* media, const ChatL10n* chat,
                                       QObject* parent)
    : QObject(parent)
    , photo_(std::move(photo))
    , say_(std::move(say))
    , media_(media ? *media : L10nContext::mediaL10n(BuildContext{}))
    , chat_(chat ? *chat : L10nContext::chatL10n(BuildContext{}))
    , render_(&renderSticker)
    , answer_(std::make_shared<StickerEditorAnswer>()) {}

StickerEditorModel::~StickerEditorModel() {
    // An editor gone without an answer was closed without saving.
    if (!answer_->done) {
        // The signal wakes a result() that is still waiting. It holds its own share of the answer,
        // so it does not touch the model being destroyed.
        answer_->done = true;
        emit answer_->ready();
    }
}

QString StickerEditorModel::title() const {
    return media_.stickerEditorTitle();
}
QString StickerEditorModel::saveText() const {
    return media_.stickerEditorSave();
}
QString StickerEditorModel::hint() const {
    return media_.stickerEditorHint();
}
QString StickerEditorModel::photoLabel() const {
    return media_.stickerEditorPhoto();
}
QString StickerEditorModel::captionLabel() const {
    return media_.stickerEditorCaption();
}

void StickerEditorModel::setCaption(const QString& caption) {
    // The limit counts UTF-16 units, as does the counter below.
    const QString capped = caption.left(kCaptionLimit);
    if (capped == caption_)
        return;
    caption_ = capped;
    emit changed();
}

QString StickerEditorModel::captionCounter() const {
    return QStringLiteral("%1/%2").arg(caption_.size()).arg(kCaptionLimit);
}

void StickerEditorModel::setSide(double side) {
    if (side <= 0 || qFuzzyCompare(side, side_))
        return;
    // The photo keeps its place on the square when the window changes size.
    if (side_ > 0)
        transform_.offset *= side / side_;
    side_ = side;
    // The margin is a fixed number of pixels and does not scale with the side, so the rescaled
    // offset may now be out of range.
    clamp();
    emit changed();
}

double StickerEditorModel::canvasSide(double windowWidth, double windowHeight) const {
    const double side = std::min(windowWidth - 48, windowHeight - kAroundCanvas);
    // The minimum wins over the window, so in a very small window the canvas is larger than the
    // space left for it.
    return std::max(kSmallestCanvas, std::floor(side));
}

void StickerEditorModel::pan(double dx, double dy) {
    transform_.offset += QPointF(dx, dy);
    // Movement past the bounds is cut off and not remembered, so dragging back takes effect at
    // once.
    clamp();
    emit changed();
}

void StickerEditorModel::zoomAt(double factor, double x, double y) {
    if (factor <= 0)
        return;
    const double before = transform_.scale;
    // From here on the ratio of the clamped scales counts, not `factor`; otherwise zooming on at a
    // limit would still shift the photo.
    const double after = std::clamp(before * factor, kSmallest, kLargest);
    // The photo's point under the pointer stays under it.
    const QPointF centre(side_ / 2, side_ / 2);
    const QPointF pointer(x, y);
    const QPointF photoCentre = centre + transform_.offset;
    // On a side of 300 with no offset, doubling the zoom at x = 250 moves the photo's centre from
    // 150 to 250 + (150 - 250) * 2 = 50, an offset of -100. The clamp below may still pull the
    // photo away from the pointer.
    const QPointF moved = pointer + (photoCentre - pointer) * (after / before);
    transform_.scale = after;
    transform_.offset = moved - centre;
    clamp();
    emit changed();
}

void StickerEditorModel::clamp() {
    if (side_ <= 0 || photo_.isNull())
        return;
    const QSizeF size = coverSize(photo_, side_) * transform_.scale;
    const auto bound = [this](double offset, double extent) {
        // Each photo edge may move at most kMargin past the matching edge of the square.
        const double highest = kMargin - side_ / 2 + extent / 2;
        const double lowest = side_ / 2 - kMargin - extent / 2;
        // Happens when the photo is drawn smaller than the square less both margins. It is centred
        // then, and std::clamp must not be called with its bounds reversed.
        if (lowest > highest)
            return 0.0;
        return std::clamp(offset, lowest, highest);
    };
    transform_.offset = QPointF(bound(transform_.offset.x(), size.width()),
                                bound(transform_.offset.y(), size.height()));
}

// A failed render leaves the answer open, so result() goes on waiting and the user can save again
// or close.
void StickerEditorModel::save() {
    if (!saveEnabled())
        return;
    saving_ = true;
    emit changed();
    QPointer<StickerEditorModel> self(this);
    // The callback and the text are copied now so that the failure can be reported even if the
    // model is gone by then.
    std::function<void(const QString&)> say = say_;
    const QString failed = chat_.errorGeneric();
    detach(this, saveNow(), QStringLiteral("sticker render"),
           [self, say, failed](const DetachFailure&) {
               if (self) {
                   self->saving_ = false;
                   emit self->changed();
               }
               if (say)
                   say(failed);
           });
}

QCoro::Task<void> StickerEditorModel::saveNow() {
    QPointer<StickerEditorModel> self(this);
    // One turn of the event loop, so the disabled Save shows before the drawing.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    // Closing during that turn has already settled the answer, so nothing is rendered.
    if (!self || self->closed_)
        co_return;
    // Runs synchronously. An exception skips finish() and ends in the failure handler of save().
    Bytes png = self->render_(self->photo_, self->transform_, self->caption_, self->side_);
    self->finish(std::move(png));
}

void StickerEditorModel::close() {
    finish(std::nullopt);
}

// Both a finished render and close() end here; once the answer is settled, a further call changes
// nothing and emits nothing.
void StickerEditorModel::finish(std::optional<Bytes> png) {
    if (answer_->done)
        return;
    closed_ = true;
    saving_ = false;
    // Set before the signals, so a result() called from one of their listeners returns at once.
    answer_->done = true;
    answer_->png = std::move(png);
    emit answer_->ready();
    emit changed();
    emit done();
}

QCoro::Task<std::optional<Bytes>> StickerEditorModel::result() {
    std::shared_ptr<StickerEditorAnswer> answer = answer_;
    // A signal emitted earlier would not come again, so waiting for it after the answer is settled
    // would never end.
    if (!answer->done) {
        auto waiting = qCoro(answer.get(), &StickerEditorAnswer::ready);
        co_await std::move(waiting);
    }
    co_return answer->png;
}
