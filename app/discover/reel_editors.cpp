/*
 * Runs two slider-driven editing screens over still frames of a video: one places timed texts, the
 * other takes a cover picture. In both, a slider move stores the clamped position and asks the
 * screen's Frames object for that still. The still comes back through a callback that stores the
 * bytes and emits changed(), so the bound properties are read again. Neither screen hands anything
 * back before its finishing step, which fills result_, sets closed_ and only then emits
 * finished(). Frames that arrive once closed_ is set are ignored.
 */
#include "discover/reel_editors.h"

#include "discover/reel_text_layer.h"
#include "l10n/discover/discover_l10n.h"
#include "media/video_tools.h"
#include "platform/detach.h"
#include "platform/text.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <cmath>

Frames::Frames(DeviceVideoTools& tools, QString path, Callback callback, QObject* parent)
    : QObject(parent)
    , tools_(tools)
    , path_(std::move(path))
    , callback_(std::move(callback)) {}

void Frames::show(int64_t ms) {
    pending_ = ms;
    // While the loop runs, storing pending_ is enough, because the loop looks at it again after
    // each request. A second run() would put two requests in flight.
    if (!running_)
        detach(this, run(), QStringLiteral("frame loader"));
}

// If 200 and then 300 are asked for while 100 is loading, the picture for 100 is dropped, 200 is
// never requested and 300 is fetched next.
QCoro::Task<void> Frames::run() {
    running_ = true;
    QPointer<Frames> self(this);
    while (pending_) {
        const int64_t ms = *pending_;
        // Cleared before the wait, so that a value found afterwards can only be a newer request.
        pending_.reset();
        std::optional<QByteArray> jpeg;
        try {
            auto request = tools_.frame(path_, ms);
            jpeg = co_await std::move(request);
        } catch (const std::exception&) {
            // The loop goes on with the next position; a missing frame only leaves a gap.
        }
        // The object may have been destroyed during the wait. This test must come before any
        // member is touched, pending_ in the loop condition included.
        if (!self)
            co_return;
        if (jpeg && !pending_)
            callback_(ms, *jpeg);
    }
    running_ = false;
}

QString secondsLabel(int64_t ms) {
    // Integer rounding: binary doubles printed with one decimal would round 1.25 down.
    const int64_t tenths = (ms + 50) / 100;
    return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
}

QString jpegSource(const std::optional<QByteArray>& jpeg) {
    if (!jpeg || jpeg->isEmpty())
        return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64());
}

namespace {

// Eight lowercase hex digits, alpha first: 0xFF000000 gives "overlay-color-ff000000".
QString colorKey(uint32_t argb) {
    return QStringLiteral("overlay-color-%1").arg(argb, 8, 16, QLatin1Char('0'));
}

} // namespace

const std::array<uint32_t, 7> OverlayEditorScreen::kColors = {
    0xFFFFFFFF, 0xFF000000, 0xFFFF6F61, 0xFF2EC4B6, 0xFFFFD23F, 0xFF3A86FF, 0xFFB388FF};

// An aspect that is not above zero is replaced by 0.5625 (9:16), which makes the 380 high preview
// 213.75 wide. drag() divides by that width, so it must not be zero.
OverlayEditorScreen::OverlayEditorScreen(DeviceVideoTools& tools, QString path, int64_t durationMs,
                                         QList<ReelOverlay> overlays, double aspect,
                                         const DiscoverL10n& texts, QObject* parent)
    : QObject(parent)
    , tools_(tools)
    , texts_(texts)
    , duration_(durationMs)
    , aspect_(aspect > 0 ? aspect : 0.5625)
    , items_(std::move(overlays)) {
    if (!items_.isEmpty())
        selected_ = 0;
    QPointer<OverlayEditorScreen> self(this);
    frames_ = new Frames(
        tools_, std::move(path),
        [self](int64_t, QByteArray jpeg) {
            // A frame can arrive after done() or close() while the object still exists, so closed_
            // is tested as well as the pointer.
            if (!self || self->closed_)
                return;
            self->preview_ = std::move(jpeg);
            emit self->changed();
        },
        this);
}

OverlayEditorScreen::~OverlayEditorScreen() = default;

void OverlayEditorScreen::start() {
    frames_->show(position_);
}

void OverlayEditorScreen::setPosition(double ms) {
    // Rounding before the comparison makes moves within the same millisecond end here, without a
    // new frame request.
    const int64_t at = clampMs(std::llround(ms));
    if (at == position_)
        return;
    position_ = at;
    frames_->show(at);
    emit changed();
}

void OverlayEditorScreen::add() {
    if (items_.size() >= kMaxOverlays)
        return;
    ReelOverlay o;
    o.text.clear();
    o.x = 0.5;
    // The starting height follows from the present count: 0.3 for the first text, 0.7 for the
    // fifth.
    o.y = 0.3 + 0.1 * double(items_.size());
    o.size = 28;
    o.color = 0xFFFFFFFF;
    o.startMs = 0;
    o.endMs = duration_;
    items_ << o;
    selected_ = int(items_.size()) - 1;
    emit changed();
}

void OverlayEditorScreen::select(int index) {
    if (index < 0 || index >= items_.size() || selected_ == index)
        return;
    selected_ = index;
    emit changed();
}

// When selected_ is set it is a valid index into items_; add(), select() and remove() keep it so.
// The pointer refers to the list's own storage and must not be kept across an append or a removal.
ReelOverlay* OverlayEditorScreen::current() {
    return selected_ ? &items_[*selected_] : nullptr;
}
const ReelOverlay* OverlayEditorScreen::current() const {
    return selected_ ? &items_[*selected_] : nullptr;
}

void OverlayEditorScreen::setText(const QString& text) {
    ReelOverlay* o = current();
    if (!o)
        return;
    const QString cut = truncateUtf16AtBoundary(text, kMaxText);
    // When the input was cut, changed() is emitted even if the stored text stays the same, so the
    // view is told to read it back. With 100 units stored and one more typed at the end, cut
    // equals o->text but not text.
    if (cut == o->text && cut == text)
        return;
    o->text = cut;
    emit changed();
}

void OverlayEditorScreen::setSize(double size) {
    ReelOverlay* o = current();
    if (!o || o->size == size)
        return;
    o->size = size;
    emit changed();
}

void OverlayEditorScreen::setColor(uint color) {
    ReelOverlay* o = current();
    if (!o || o->color == color)
        return;
    o->color = color;
    emit changed();
}

void OverlayEditorScreen::setSpan(double startMs, double endMs) {
    ReelOverlay* o = current();
    if (!o)
        return;
    const int64_t a = std::llround(startMs);
    const int64_t b = std::llround(endMs);
    // A span under 200 ms is refused as a whole and the old one stays: 1,000 to 1,150 changes
    // nothing. Swapped ends give a negative difference and are refused here too.
    if (b - a < kMinSpanMs)
        return;
    o->startMs = a;
    o->endMs = b;
    emit changed();
}

void OverlayEditorScreen::deleteSelected() {
    if (selected_)
        remove(*selected_);
}

void OverlayEditorScreen::remove(int index) {
    if (index < 0 || index >= items_.size())
        return;
    items_.removeAt(index);
    if (items_.isEmpty())
        selected_.reset();
    else
        selected_ = std::clamp(index - 1, 0, int(items_.size()) - 1);
    emit changed();
}

void OverlayEditorScreen::drag(int index, double dx, double dy) {
    if (index < 0 || index >= items_.size())
        return;
    ReelOverlay& o = items_[index];
    // Positions are fractions of the picture, so pixels are divided by the preview's size: 38
    // pixels down on a height of 380 add 0.1. The clamp keeps the label's centre inside the
    // picture.
    o.x = std::clamp(o.x + dx / previewWidth(), 0.0, 1.0);
    o.y = std::clamp(o.y + dy / previewHeight(), 0.0, 1.0);
    emit changed();
}

void OverlayEditorScreen::done() {
    QList<ReelOverlay> out;
    // Each overlay is copied on purpose: trimming must not alter items_.
    for (ReelOverlay o : items_) {
        o.text = o.text.trimmed();
        // Blank texts and empty spans are left out, such as a text added over a video of length 0.
        // The list may end up empty, which still counts as a result, unlike leaving through
        // close().
        if (!o.text.isEmpty() && o.startMs < o.endMs)
            out << o;
    }
    result_ = std::move(out);
    closed_ = true;
    emit finished();
}

void OverlayEditorScreen::close() {
    closed_ = true;
}

QString OverlayEditorScreen::title() const {
    return texts_.overlaysTitle();
}
QString OverlayEditorScreen::doneText() const {
    return texts_.overlayDone();
}
QString OverlayEditorScreen::backText() const {
    return texts_.back();
}
QString OverlayEditorScreen::hint() const {
    return texts_.overlayHint();
}
QString OverlayEditorScreen::addText() const {
    return texts_.overlayAdd();
}
QString OverlayEditorScreen::textLabel() const {
    return texts_.overlayTextLabel();
}
QString OverlayEditorScreen::sizeLabel() const {
    return texts_.overlaySize();
}
QString OverlayEditorScreen::colorLabel() const {
    return texts_.overlayColor();
}
QString OverlayEditorScreen::deleteText() const {
    return texts_.overlayDelete();
}

QString OverlayEditorScreen::positionLabel() const {
    return secondsLabel(position_);
}

QString OverlayEditorScreen::previewSource() const {
    return jpegSource(preview_);
}

QString OverlayEditorScreen::countText() const {
    return texts_.overlayCount(int(items_.size()), kMaxOverlays);
}

QVariantList OverlayEditorScreen::chips() const {
    QVariantList out;
    if (items_.size() < 2)
        return out;
    // An overlay without text is labelled with its number counted from 1, while its key counts
    // from 0.
    for (int i = 0; i < items_.size(); ++i)
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("overlay-chip-%1").arg(i)},
                           {QStringLiteral("label"),
                            items_[i].text.isEmpty() ? QString::number(i + 1) : items_[i].text},
                           {QStringLiteral("selected"), selected_ == i}};
    return out;
}

QVariantList OverlayEditorScreen::labels() const {
    QVariantList out;
    const double w = previewWidth();
    const double h = previewHeight();
    for (int i = 0; i < items_.size(); ++i) {
        const ReelOverlay& o = items_[i];
        const bool isSelected = selected_ == i;
        // The selected overlay is listed at every position, so it can be edited outside its span
        // too. For the others the end is exclusive: a span of 0 to 2,000 is gone at 2,000.
        if (!isSelected && !(o.startMs <= position_ && position_ < o.endMs))
            continue;
        // The text size is passed unscaled together with a factor relative to a width of 360; a
        // preview 213.75 wide gives about 0.59.
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("overlay-drag-%1").arg(i)},
                           {QStringLiteral("index"), i},
                           {QStringLiteral("text"), o.text},
                           {QStringLiteral("size"), o.size},
                           {QStringLiteral("color"), QColor::fromRgba(o.color)},
                           {QStringLiteral("selected"), isSelected},
                           {QStringLiteral("scale"), w / 360.0},
                           {QStringLiteral("maxWidth"), 0.9 * w},
                           {QStringLiteral("centerX"), o.x * w},
                           {QStringLiteral("centerY"), o.y * h}};
    }
    return out;
}

QString OverlayEditorScreen::selectedText() const {
    const ReelOverlay* o = current();
    return o ? o->text : QString();
}

bool OverlayEditorScreen::focusText() const {
    const ReelOverlay* o = current();
    return o && o->text.isEmpty();
}

double OverlayEditorScreen::selectedSize() const {
    const ReelOverlay* o = current();
    // The clamp affects only the value reported here: an overlay of size 80 reads as 64, while
    // labels() still passes 80.
    return o ? std::clamp(o->size, kMinSize, kMaxSize) : kMinSize;
}

QVariantList OverlayEditorScreen::swatches() const {
    QVariantList out;
    const ReelOverlay* o = current();
    // The whole value is compared, alpha included, so an overlay with a colour outside kColors
    // marks no swatch as current.
    for (uint32_t c : kColors)
        out << QVariantMap{{QStringLiteral("key"), colorKey(c)},
                           {QStringLiteral("color"), QColor::fromRgba(c)},
                           {QStringLiteral("argb"), uint(c)},
                           {QStringLiteral("current"), o && o->color == c}};
    return out;
}

QString OverlayEditorScreen::shownText() const {
    const ReelOverlay* o = current();
    if (!o)
        return {};
    // A span can reach past the end of this video. It is limited for display only: with a duration
    // of 3,000, an end of 5,000 shows as "3.0 s" and stays stored as 5,000.
    return texts_.overlayShown(secondsLabel(clampMs(o->startMs)), secondsLabel(clampMs(o->endMs)));
}

double OverlayEditorScreen::spanStart() const {
    const ReelOverlay* o = current();
    return o ? double(clampMs(o->startMs)) : 0;
}

double OverlayEditorScreen::spanEnd() const {
    const ReelOverlay* o = current();
    return o ? double(clampMs(o->endMs)) : 0;
}

// A negative duration counts as 0, which also keeps the upper bound of the clamp from falling
// below the lower one. The path is copied into path_ and moved into Frames only later, because
// use() makes its own request with it.
CoverPickerScreen::CoverPickerScreen(DeviceVideoTools& tools, QString path, int64_t durationMs,
                                     int64_t startMs, double aspect, QList<ReelOverlay> overlays,
                                     const DiscoverL10n& texts, Say say, QObject* parent)
    : QObject(parent)
    , tools_(tools)
    , path_(path)
    , texts_(texts)
    , say_(std::move(say))
    , duration_(std::max<int64_t>(0, durationMs))
    , aspect_(aspect > 0 ? aspect : 0.5625)
    , ms_(std::clamp<int64_t>(startMs, 0, std::max<int64_t>(0, durationMs)))
    , layer_(new ReelTextLayerModel(this)) {
    layer_->setOverlays(std::move(overlays));
    layer_->setPositionMs(ms_);
    QPointer<CoverPickerScreen> self(this);
    frames_ = new Frames(
        tools_, std::move(path),
        [self](int64_t ms, QByteArray jpeg) {
            if (!self || self->closed_)
                return;
            self->shown_ = std::move(jpeg);
            self->shownMs_ = ms;
            emit self->changed();
        },
        this);
}

CoverPickerScreen::~CoverPickerScreen() = default;

void CoverPickerScreen::start() {
    frames_->show(ms_);
}

void CoverPickerScreen::setPosition(double ms) {
    const int64_t at = std::clamp<int64_t>(std::llround(ms), 0, duration_);
    if (at == ms_)
        return;
    ms_ = at;
    // The texts follow the slider at once, without waiting for the frame.
    layer_->setPositionMs(at);
    frames_->show(at);
    emit changed();
}

QCoro::Task<void> CoverPickerScreen::use() {
    if (busy_ || closed_)
        co_return;
    busy_ = true;
    emit changed();
    QPointer<CoverPickerScreen> self(this);
    // The slider may move during the wait, so the position is fixed here; picture and time in the
    // result must belong together.
    const int64_t at = ms_;
    std::optional<QByteArray> jpeg;
    // The still on screen may lag behind the slider. With 1,500 shown and the slider at 2,000, the
    // frame for 2,000 is requested instead of taking the wrong picture.
    if (shown_ && shownMs_ == at) {
        jpeg = *shown_;
    } else {
        try {
            auto request = tools_.frame(path_, at, 720);
            jpeg = co_await std::move(request);
        } catch (const std::exception&) {
        }
    }
    // The pointer must be tested first, since closed_ is itself a member. A screen closed during
    // the wait gives no result.
    if (!self || closed_)
        co_return;
    if (!jpeg) {
        // Released only on failure, so that the user can try again; after a success the screen is
        // finished and stays busy.
        busy_ = false;
        emit changed();
        if (say_)
            say_(texts_.prepareFailed());
        co_return;
    }
    result_ = Result{*jpeg, at};
    closed_ = true;
    emit finished();
}

void CoverPickerScreen::useNow() {
    detach(this, use(), QStringLiteral("cover use"));
}

void CoverPickerScreen::close() {
    closed_ = true;
}

QString CoverPickerScreen::title() const {
    return texts_.chooseCover();
}
QString CoverPickerScreen::backText() const {
    return texts_.back();
}
QString CoverPickerScreen::hint() const {
    return texts_.coverHint();
}
QString CoverPickerScreen::useText() const {
    return texts_.useCover();
}
QString CoverPickerScreen::positionLabel() const {
    return secondsLabel(ms_);
}
QString CoverPickerScreen::frameSource() const {
    return jpegSource(shown_);
}
// The conversion to QObject needs the complete class, which the header only forward-declares.
QObject* CoverPickerScreen::layer() const {
    return layer_;
}
