/*
 * Holds the state of the filter editor and serves it to the UI as lists of plain maps. A change is
 * written into the edits and passed on through the gesture object, which was given edited() as its
 * callback; edited() refreshes the strips, the attached layers and the UI. The face search runs in
 * the background, once per screen, when the face tab is first opened. Edits are narrowed to the
 * age band both when the screen is made and when it is finished, and the function at the end shows
 * the screen and waits for its result.
 */
#include "filters/filter_editor.h"

#include "filters/face_art.h"
#include "filters/face_detector.h"
#include "filters/filter_preview.h"
#include "filters/filter_strips.h"
#include "filters/overlay_painter.h"
#include "platform/detach.h"
#include "shell/app_navigator.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QImageReader>
#include <QQuickItem>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct TabInfo {
    FilterEditorScreen::Tab tab;
    const char* name;
    const char* icon;
};

// Looked up by the numeric value of Tab, so the entries must stand in the order of that enum.
constexpr std::array kTabInfo = {
    TabInfo{FilterEditorScreen::Tab::looks, "looks", "sparkle"},
    TabInfo{FilterEditorScreen::Tab::adjust, "adjust", "sliders"},
    TabInfo{FilterEditorScreen::Tab::face, "face", "face-retouch"},
    TabInfo{FilterEditorScreen::Tab::stickers, "stickers", "emoji"},
    TabInfo{FilterEditorScreen::Tab::frames, "frames", "crop-free"},
    TabInfo{FilterEditorScreen::Tab::text, "text", "text-field"},
};

QString editorTabLabel(const FilterTexts& t, FilterEditorScreen::Tab tab) {
    switch (tab) {
    case FilterEditorScreen::Tab::looks:
        return t.looks;
    case FilterEditorScreen::Tab::adjust:
        return t.adjust;
    case FilterEditorScreen::Tab::face:
        return t.face;
    case FilterEditorScreen::Tab::stickers:
        return t.stickers;
    case FilterEditorScreen::Tab::frames:
        return t.frames;
    case FilterEditorScreen::Tab::text:
        return t.text;
    }
    return {};
}

// The picture scaled so that `scale(size)` gives the side factor; null when it cannot be read.
QImage decodeScaled(const QByteArray& bytes, const std::function<double(QSize)>& scale) {
    // QBuffer wants a pointer to a byte array it may change. The copy shares its data with the
    // original, so it costs little.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // This is the stored size, before the turn that auto transform applies; the scaled size below
    // is in the same terms.
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        const double s = scale(size);
        // Pictures are only ever made smaller. The lower bound of 1 keeps a thin one from
        // vanishing: 4000 × 3 at 0.1 becomes 400 × 1. When the size is not known up front, the
        // picture is read unscaled.
        if (s < 1)
            reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * s))),
                                       std::max(1, int(std::lround(size.height() * s)))));
    }
    return reader.read();
}

// The face search's copy: straight RGBA, at most 480 on the longer side; 0 wide when the
// picture cannot be read.
struct SearchPicture {
    QByteArray rgba;
    int width = 0;
    int height = 0;
};

SearchPicture searchPicture(const QByteArray& bytes) {
    // A 4000 × 3000 picture gets the factor 0.12 and becomes 480 × 360; a smaller one than the
    // limit keeps its size.
    QImage small = decodeScaled(bytes, [](QSize s) {
        return std::min(1.0,
                        double(FilterEditorScreen::kSearchSide) / std::max(s.width(), s.height()));
    });
    if (small.isNull())
        return {};
    // This format has its bytes in the order R, G, B, A on every machine, with alpha not
    // multiplied in.
    small = small.convertToFormat(QImage::Format_RGBA8888);
    SearchPicture out{QByteArray(qsizetype(small.width()) * small.height() * 4, Qt::Uninitialized),
                      small.width(), small.height()};
    // Copied line by line, so the result is packed without gaps whatever the line length inside
    // the QImage.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + qsizetype(y) * out.width * 4, small.constScanLine(y),
                    size_t(out.width) * 4);
    return out;
}

} // namespace

// Alpha is in the top byte. The first entry is the one chosen whenever the text dialog opens.
const std::array<uint32_t, 7> FilterEditorScreen::kTextColors = {
    0xFFFFFFFF, 0xFF000000, 0xFFFF6F61, 0xFF2EC4B6, 0xFFFFD23F, 0xFF3A86FF, 0xFFB388FF};

// Members are initialised in the order they are declared, and some read others: the edits need the
// age band, the gestures need the edits, and both strips need the texts. Keep that order in the
// class.
FilterEditorScreen::FilterEditorScreen(FilterEditorInputs inputs, QObject* parent)
    : QObject(parent)
    , texts_(std::move(inputs.texts))
    , picture_(std::move(inputs.picture))
    , allowText_(inputs.allowText)
    , ageBand_(std::move(inputs.ageBand))
    , edits_(inputs.initial.value_or(FilterEdits{}).allowedFor(ageBand_).copy())
    , gestures_(edits_, [this] { edited(); })
    , aspect_(inputs.aspect.value_or(kDefaultAspect))
    , looks_(std::make_unique<LookStrip>(texts_))
    , faceStrip_(std::make_unique<FaceStrip>(texts_)) {
    // Decoded once and kept; attachLayers() gives this same image to the colour preview and the
    // warp view.
    display_ = decodeScaled(picture_, [](QSize s) { return double(kPreviewWidth) / s.width(); });
    // A picture that cannot be read keeps the box at its default shape.
    if (!inputs.aspect && !display_.isNull() && display_.height() > 0)
        aspect_ = double(display_.width()) / display_.height();
    // The strips get their starting values before their callbacks are set, so filling them cannot
    // count as a change by the user.
    looks_->setLook(edits_.look);
    looks_->setOnChanged([this](std::optional<QString> look) {
        edits_.look = std::move(look);
        gestures_.change();
    });
    faceStrip_->setEffects(edits_.face);
    faceStrip_->setOnChanged([this](FaceEffects face) {
        edits_.face = std::move(face);
        gestures_.change();
    });
}

// Defined here because deleting through the unique pointers needs the full types of both strips.
FilterEditorScreen::~FilterEditorScreen() = default;

QObject* FilterEditorScreen::lookStripObject() const {
    return looks_.get();
}
QObject* FilterEditorScreen::faceStripObject() const {
    return faceStrip_.get();
}

// This list also decides what can be opened: both chooseTab() overloads check against it, so a tab
// left out here cannot be reached by name either.
QList<FilterEditorScreen::Tab> FilterEditorScreen::tabList() const {
    QList<Tab> list{Tab::looks, Tab::adjust};
    if (faceEffectsHere())
        list.append(Tab::face);
    list.append({Tab::stickers, Tab::frames});
    if (allowText_)
        list.append(Tab::text);
    return list;
}

QString FilterEditorScreen::tabName() const {
    return QString::fromLatin1(kTabInfo[size_t(tab_)].name);
}

QVariantList FilterEditorScreen::tabs() const {
    QVariantList out;
    for (const Tab t : tabList()) {
        const TabInfo& info = kTabInfo[size_t(t)];
        const QString name = QString::fromLatin1(info.name);
        out.append(QVariantMap{{"key", QStringLiteral("fx-tab-") + name},
                               {"name", name},
                               {"label", editorTabLabel(texts_, t)},
                               {"icon", QString::fromLatin1(info.icon)},
                               {"selected", t == tab_}});
    }
    return out;
}

QVariantMap FilterEditorScreen::slider(const QString& key, const QString& label, double from,
                                       double value) const {
    // The upper end is not sent because it is 1 for every slider. The value is clamped so that a
    // stored number outside the range still lands on the track.
    return {{"kind", QStringLiteral("slider")},
            {"key", key},
            {"label", label},
            {"from", from},
            {"value", std::clamp(value, from, 1.0)}};
}

QVariantMap FilterEditorScreen::note(const QString& key, const QString& text) {
    return {{"kind", QStringLiteral("note")}, {"key", key}, {"label", text}};
}

QVariantList FilterEditorScreen::rows() const {
    // Decides whether the smoothing, eye and slimming rows appear. setSlider() asks the same
    // question again, so hiding a row is not the only barrier.
    const bool beauty = beautyAllowed(ageBand_);
    auto plain = [](const char* kind) {
        return QVariantMap{{"kind", QString::fromLatin1(kind)}, {"key", QString()}};
    };
    QVariantList out;
    switch (tab_) {
    case Tab::looks:
        out.append(plain("looks"));
        // Strength has nothing to act on without a look, so its slider appears only once one is
        // chosen.
        if (edits_.look)
            out.append(slider("fx-strength", texts_.strength, 0, edits_.strength));
        break;
    case Tab::adjust:
        out.append(slider("fx-light", texts_.light, -1, edits_.adjust.light));
        out.append(slider("fx-contrast", texts_.contrast, -1, edits_.adjust.contrast));
        out.append(slider("fx-warmth", texts_.warmth, -1, edits_.adjust.warmth));
        if (beauty) {
            out.append(slider("fx-smooth", texts_.smooth, 0, edits_.smooth));
            out.append(note("fx-smooth-hint", texts_.smoothHint));
        }
        break;
    case Tab::face:
        out.append(plain("faces"));
        // Before the search has started, and after it has found a face, neither note is shown.
        if (searching_)
            out.append(note("fx-face-searching", texts_.faceSearching));
        else if (facesSearched_ && faces_.isEmpty())
            out.append(note("fx-no-face", texts_.noFace));
        if (beauty) {
            out.append(slider("fx-eyes", texts_.bigEyes, 0, edits_.face.eyes));
            out.append(slider("fx-slim", texts_.slimFace, 0, edits_.face.slim));
            out.append(note("fx-warp-hint", texts_.warpHint));
        }
        out.append(note("fx-face-privacy", texts_.facePrivacy));
        break;
    case Tab::stickers:
        out.append(plain("stickers"));
        out.append(plain("selection"));
        break;
    case Tab::frames:
        out.append(plain("frames"));
        break;
    case Tab::text:
        out.append(QVariantMap{{"kind", QStringLiteral("addText")},
                               {"key", "fx-add-text"},
                               {"label", texts_.addText}});
        out.append(plain("selection"));
        break;
    }
    return out;
}

QVariantList FilterEditorScreen::stickers() const {
    QVariantList out;
    for (const QString& s : FilterNames::stickers())
        out.append(QVariantMap{{"key", QStringLiteral("fx-sticker-") + s},
                               {"sticker", s},
                               {"tooltip", texts_.name(s)}});
    return out;
}

QVariantList FilterEditorScreen::frames() const {
    // The entry for no frame comes first, which is why chooseFrame() takes 0 as none and finds the
    // first named frame at 1.
    QVariantList out{QVariantMap{
        {"key", "fx-frame-none"}, {"label", texts_.noFrame}, {"selected", !edits_.frame}}};
    for (const QString& f : FilterNames::frames())
        out.append(QVariantMap{{"key", QStringLiteral("fx-frame-") + f},
                               {"label", texts_.name(f)},
                               {"selected", edits_.frame == f}});
    return out;
}

QVariantList FilterEditorScreen::textColors() const {
    QVariantList out;
    for (size_t i = 0; i < kTextColors.size(); ++i) {
        // Padded to eight digits, so black gives "ff000000". With the # in front, Qt reads that as
        // alpha, red, green, blue.
        const QString hex = QStringLiteral("%1").arg(kTextColors[i], 8, 16, QLatin1Char('0'));
        out.append(QVariantMap{{"key", QStringLiteral("fx-text-color-") + hex},
                               {"color", QStringLiteral("#") + hex},
                               {"chosen", int(i) == textColor_}});
    }
    return out;
}

// Amounts above zero change nothing until a face has been found, so both are required.
bool FilterEditorScreen::warping() const {
    return !faces_.isEmpty() && (edits_.face.eyes > 0 || edits_.face.slim > 0);
}

void FilterEditorScreen::chooseTab(const QString& name) {
    for (const Tab t : tabList())
        if (name == QLatin1String(kTabInfo[size_t(t)].name))
            chooseTab(t);
}

void FilterEditorScreen::chooseTab(Tab tab) {
    // Checked here as well, since this overload can be called without going through the names.
    if (!tabList().contains(tab))
        return;
    tab_ = tab;
    // Announced before the search begins, so the tab switches without waiting for it.
    emit changed();
    // One flag covers a search under way and the other a finished one, so coming back to the tab
    // starts no second search.
    if (tab == Tab::face && !searching_ && !facesSearched_)
        detach(this, findFaces(), QStringLiteral("face search"));
}

void FilterEditorScreen::setSlider(const QString& key, double value) {
    // NaN would pass through the clamp below and end up in the edits.
    if (!std::isfinite(value))
        return;
    const bool signedRange = key == QLatin1String("fx-light") ||
                             key == QLatin1String("fx-contrast") ||
                             key == QLatin1String("fx-warmth");
    // Light, contrast and warmth run from −1 to 1, the others from 0 to 1: −0.5 stays as it is for
    // "fx-light" but becomes 0 for "fx-strength".
    const double v = std::clamp(value, signedRange ? -1.0 : 0.0, 1.0);
    // A slider the age band does not allow ends in the final return just like an unknown key, so
    // nothing is stored or announced.
    if (key == QLatin1String("fx-strength"))
        edits_.strength = v;
    else if (key == QLatin1String("fx-light"))
        edits_.adjust = edits_.adjust.copyWith(v);
    else if (key == QLatin1String("fx-contrast"))
        edits_.adjust = edits_.adjust.copyWith(std::nullopt, v);
    else if (key == QLatin1String("fx-warmth"))
        edits_.adjust = edits_.adjust.copyWith(std::nullopt, std::nullopt, v);
    else if (key == QLatin1String("fx-smooth") && beautyAllowed(ageBand_))
        edits_.smooth = v;
    else if (key == QLatin1String("fx-eyes") && beautyAllowed(ageBand_))
        edits_.face = edits_.face.copyWith(std::nullopt, false, v);
    else if (key == QLatin1String("fx-slim") && beautyAllowed(ageBand_))
        edits_.face = edits_.face.copyWith(std::nullopt, false, std::nullopt, v);
    else
        return;
    gestures_.change();
}

void FilterEditorScreen::addSticker(const QString& sticker) {
    // Only names from the known list get through; anything else is ignored silently.
    if (FilterNames::stickers().contains(sticker))
        gestures_.addSticker(sticker);
}

void FilterEditorScreen::chooseFrame(int index) {
    const QStringList& names = FilterNames::frames();
    // An index equal to the number of names is valid because 0 is taken by "no frame". With five
    // frames the range is 0 to 5, and 5 picks names.at(4).
    if (index < 0 || index > names.size())
        return;
    edits_.frame = index == 0 ? std::nullopt : std::optional<QString>(names.at(index - 1));
    gestures_.change();
}

void FilterEditorScreen::remove() {
    gestures_.removeSelected();
}

void FilterEditorScreen::openTextDialog() {
    if (!allowText_)
        return;
    textDialog_ = true;
    // The colour picked for an earlier text is not carried over to the next one.
    textColor_ = 0;
    emit changed();
}

void FilterEditorScreen::chooseTextColor(int index) {
    if (index < 0 || index >= int(kTextColors.size()))
        return;
    textColor_ = index;
    emit changed();
}

void FilterEditorScreen::finishText(const QString& text) {
    // Accepts a text only while the dialog is open. The flag is cleared before the text is added,
    // so a second call from the same dialog adds nothing.
    if (!textDialog_)
        return;
    textDialog_ = false;
    emit changed();
    // The field refuses more; a longer text from elsewhere is cut the same way.
    gestures_.addText(text.left(kTextLimit), kTextColors[size_t(textColor_)]);
}

void FilterEditorScreen::dismissText() {
    if (!textDialog_)
        return;
    textDialog_ = false;
    emit changed();
}

void FilterEditorScreen::setBox(double width, double height) {
    gestures_.setBox(QSizeF(width, height));
}
void FilterEditorScreen::tap(double x, double y) {
    gestures_.tap(QPointF(x, y));
}
void FilterEditorScreen::scaleStart(double x, double y) {
    gestures_.onScaleStart(QPointF(x, y));
}
void FilterEditorScreen::scaleUpdate(double x, double y, double scale, double rotation) {
    gestures_.onScaleUpdate(QPointF(x, y), scale, rotation);
}

void FilterEditorScreen::reset() {
    // Only the edits are replaced. The faces found and the finished-search flag belong to the
    // picture, which has not changed, so they stay.
    edits_ = FilterEdits{};
    // The old selection would refer to an overlay that is no longer in the edits.
    gestures_.select(std::nullopt);
}

void FilterEditorScreen::done() {
    // Must be set before the signal, because openFilterEditor() reads result() inside its handler.
    // The age band is applied again to whatever was edited since the screen was made.
    result_ = edits_.allowedFor(ageBand_);
    emit finished();
}

void FilterEditorScreen::edited() {
    // Edits can change without the strips, as in reset(), so both are brought back in line here.
    // The layers follow, and the UI hears of it last.
    looks_->setLook(edits_.look);
    faceStrip_->setEffects(edits_.face);
    pushLayers();
    emit changed();
}

void FilterEditorScreen::attachLayers(QQuickItem* warp, QQuickItem* preview, QQuickItem* faceLayer,
                                      QQuickItem* overlay) {
    // Any of the four may be null or of another type: the casts here and in pushLayers() then give
    // null and that layer is skipped. The picture is handed over only here, while edits and faces
    // go out again with each push.
    warp_ = warp;
    preview_ = preview;
    faceLayer_ = faceLayer;
    overlay_ = overlay;
    if (auto* p = qobject_cast<FilterPreview*>(preview))
        p->setPicture(display_);
    if (auto* w = qobject_cast<FaceWarpView*>(warp))
        w->setPicture(display_);
    pushLayers();
}

void FilterEditorScreen::pushLayers() {
    // Edits that sameColour() finds equal to those already shown are not sent to the preview
    // again; the other layers are updated on every push.
    if (auto* p = qobject_cast<FilterPreview*>(preview_.data());
        p && !sameColour(p->edits(), edits_))
        p->setEdits(edits_);
    if (auto* w = qobject_cast<FaceWarpView*>(warp_.data())) {
        w->setFaces(faces_);
        w->setEffects(edits_.face);
    }
    if (auto* f = qobject_cast<FaceStickerPainter*>(faceLayer_.data())) {
        f->setFaces(faces_);
        f->setSticker(edits_.face.sticker.value_or(QString()));
    }
    if (auto* o = qobject_cast<OverlayPainter*>(overlay_.data())) {
        o->setEdits(edits_);
        o->setSelected(selectedIndex());
        o->setRevision(revision());
    }
}

QCoro::Task<void> FilterEditorScreen::findFaces() {
    if (searching_ || facesSearched_)
        co_return;
    // The screen can be closed while this coroutine is suspended. Members may be touched after a
    // co_await only once this pointer has been checked.
    QPointer<FilterEditorScreen> self(this);
    searching_ = true;
    emit changed();
    QList<FacePoints> found;
    try {
        // Decoding a large photo takes a while: off the UI thread.
        const SearchPicture small = co_await QtConcurrent::run(searchPicture, picture_);
        if (!self)
            co_return;
        // Width 0 means the picture could not be read. The search then ends with no faces and the
        // detector is never asked.
        if (small.width > 0) {
            auto asking =
                FaceDevices::detector().detectImage(small.rgba, small.width, small.height);
            // The meshes are relative to the picture's width and height, so those found in the
            // small copy fit the display picture without conversion.
            found = facePointsOf(co_await std::move(asking));
        }
    } catch (const std::exception&) {
        // Any failure is no face; the search is not repeated.
        found.clear();
    }
    // Reached after success and after a failure alike, so a screen closed during the detector call
    // is caught here in both cases.
    if (!self)
        co_return;
    // Faces and both flags are updated before the signal, so rows() cannot show the no-face note
    // for a search that did find one.
    faces_ = std::move(found);
    facesSearched_ = true;
    searching_ = false;
    pushLayers();
    emit changed();
}

QCoro::Task<std::optional<FilterEdits>> openFilterEditor(AppNavigator& navigator,
                                                         FilterEditorInputs inputs) {
    // The navigator may be gone by the time the user finishes, so the handler checks this pointer
    // before popping.
    QPointer<AppNavigator> nav(&navigator);
    auto* screen = new FilterEditorScreen(std::move(inputs));
    // Shared between the handler and this coroutine, so the result can be returned without
    // touching the screen after it has closed.
    auto result = std::make_shared<std::optional<FilterEdits>>();
    // The screen is also the context object, so the connection ends together with it.
    QObject::connect(screen, &FilterEditorScreen::finished, screen, [nav, screen, result] {
        *result = screen->result();
        if (nav)
            nav->pop(screen);
    });
    navigator.push(QStringLiteral("filterEditor"), screen, true);
    // Closing by any way other than done() leaves the result empty, and the caller gets nullopt,
    // which differs from edits that happen to change nothing.
    co_await navigator.untilClosed(screen);
    co_return *result;
}
