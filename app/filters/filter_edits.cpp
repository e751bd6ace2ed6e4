/*
 * Turns photo and video edits into JSON and back, and answers whether they change colour, whether
 * they hold anything and what an age band may keep. Reading runs from FilterEdits::fromJson down
 * into the adjustment, the items and the face; the helpers at the top decide whether a bad value
 * is replaced, dropped or fails the reading with JsonFormatError. Numbers are clamped on reading
 * only, and writing puts the fields out as they stand. The name lists near the end decide which
 * looks, frames and stickers survive a reading.
 */
#include "filters/filter_edits.h"

#include "platform/harness.h"
#include "platform/json.h"
#include "platform/json_numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A number under the key, the fallback when it is null or missing; any other kind fails the
// whole reading.
double editNumber(const Json& j, const char* key, double fallback) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return fallback;
    if (!it->is_number())
        throw JsonFormatError(key);
    const double v = it->get<double>();
    // NaN has to go here, since std::clamp would hand it through. An infinity passes and becomes a
    // bound in editClamped.
    return std::isnan(v) ? fallback : v;
}

// The fallback serves missing, null and NaN values, the range the rest: with a range of -1 to 1, a
// stored 3 reads as 1.
double editClamped(const Json& j, const char* key, double fallback, double lo, double hi) {
    return std::clamp(editNumber(j, key, fallback), lo, hi);
}

// A name from the list, else none; a value of another kind is no name, not a failure.
std::optional<QString> listedName(const Json& j, const char* key, const QStringList& names) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    const QString name = QString::fromStdString(it->get<std::string>());
    if (!names.contains(name))
        return std::nullopt;
    return name;
}

// A string or null; other kinds fail.
std::optional<QString> itemString(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw JsonFormatError(key);
    return QString::fromStdString(it->get<std::string>());
}

// The fraction dropped; out-of-range numbers saturate instead of overflowing the cast.
int64_t itemColor(const Json& j) {
    const auto it = j.find("color");
    // A missing or null colour is opaque white, the same default as PlacedItem::color.
    if (it == j.end() || it->is_null())
        return 0xFFFFFFFF;
    const std::optional<int64_t> color = saturatedInt64(*it);
    if (!color)
        throw JsonFormatError("color");
    return *color;
}

Json nameOrNull(const std::optional<QString>& name) {
    return name ? Json(name->toStdString()) : Json(nullptr);
}

} // namespace

// An empty argument keeps the field; an explicit 0 sets it to 0.
ColorAdjust ColorAdjust::copyWith(std::optional<double> l, std::optional<double> c,
                                  std::optional<double> w) const {
    return {l.value_or(light), c.value_or(contrast), w.value_or(warmth)};
}

ColorAdjust ColorAdjust::fromJson(const Json& j) {
    return {editClamped(j, "light", 0, -1, 1), editClamped(j, "contrast", 0, -1, 1),
            editClamped(j, "warmth", 0, -1, 1)};
}

Json ColorAdjust::toJson() const {
    Json j = Json::object();
    j["light"] = light;
    j["contrast"] = contrast;
    j["warmth"] = warmth;
    return j;
}

std::optional<PlacedItem> PlacedItem::fromJson(const Json& j) {
    // Both keys are read before either is used, so a text of the wrong kind throws even when the
    // sticker alone would do.
    const std::optional<QString> sticker = itemString(j, "sticker");
    const std::optional<QString> text = itemString(j, "text");
    PlacedItem item;
    // A known sticker wins and leaves the text unset. An unknown one is passed over: sticker
    // "moon" with text "hi" becomes a text item.
    if (sticker && FilterNames::stickers().contains(*sticker)) {
        item.sticker = sticker;
    } else if (text && !text->isEmpty()) {
        item.text = text;
    } else {
        return std::nullopt; // dropped before its numbers are looked at
    }
    item.color = itemColor(j);
    item.x = editClamped(j, "x", 0.5, 0, 1);
    item.y = editClamped(j, "y", 0.5, 0, 1);
    item.size = editClamped(j, "size", 0.25, 0.02, 2);
    // A turn that is not finite cannot be drawn; it reads as none.
    const double turn = editNumber(j, "rotation", 0);
    item.rotation = std::isfinite(turn) ? turn : 0;
    return item;
}

Json PlacedItem::toJson() const {
    Json j = Json::object();
    if (sticker)
        j["sticker"] = sticker->toStdString();
    if (text)
        j["text"] = text->toStdString();
    j["color"] = color;
    j["x"] = x;
    j["y"] = y;
    j["size"] = size;
    j["rotation"] = rotation;
    return j;
}

FaceEffects FaceEffects::copyWith(std::optional<QString> s, bool noSticker, std::optional<double> e,
                                  std::optional<double> sl) const {
    FaceEffects out = *this;
    // An empty s means keep, so taking the sticker off needs its own flag, and that flag wins when
    // both are given.
    if (noSticker)
        out.sticker.reset();
    else if (s)
        out.sticker = std::move(s);
    out.eyes = e.value_or(eyes);
    out.slim = sl.value_or(slim);
    return out;
}

FaceEffects FaceEffects::allowedFor(const std::optional<QString>& ageBand) const {
    if (beautyAllowed(ageBand))
        return *this;
    return {sticker, 0, 0};
}

FaceEffects FaceEffects::fromJson(const Json& j) {
    return {listedName(j, "sticker", FilterNames::faceStickers()), editClamped(j, "eyes", 0, 0, 1),
            editClamped(j, "slim", 0, 0, 1)};
}

Json FaceEffects::toJson() const {
    Json j = Json::object();
    j["sticker"] = nameOrNull(sticker);
    j["eyes"] = eyes;
    j["slim"] = slim;
    return j;
}

bool FilterEdits::changesColour() const {
    // A look at strength 0 does not count, nor does a strength without a look, which matters
    // because strength starts at 1.
    return (look && strength > 0) || !adjust.isNone() || smooth > 0;
}

bool FilterEdits::isEmpty() const {
    return !changesColour() && !frame && items.empty() && face.isEmpty();
}

FilterEdits FilterEdits::allowedFor(const std::optional<QString>& ageBand) const {
    if (beautyAllowed(ageBand))
        return *this;
    FilterEdits out = copy();
    out.smooth = 0;
    out.face = face.allowedFor(ageBand);
    return out;
}

FilterEdits FilterEdits::fromJson(const Json& j) {
    FilterEdits e;
    e.look = listedName(j, "look", FilterNames::looks());
    e.strength = editClamped(j, "strength", 1, 0, 1);
    // An adjustment that is not an object leaves the defaults, unlike items below, where a wrong
    // kind fails the reading.
    if (const auto it = j.find("adjust"); it != j.end() && it->is_object())
        e.adjust = ColorAdjust::fromJson(*it);
    e.smooth = editClamped(j, "smooth", 0, 0, 1);
    e.frame = listedName(j, "frame", FilterNames::frames());
    if (const auto it = j.find("items"); it != j.end() && !it->is_null()) {
        if (!it->is_array())
            throw JsonFormatError("items");
        for (const Json& element : *it) {
            if (!element.is_object())
                continue;
            // An item with nothing to draw is left out and the others keep their order. A wrong
            // kind inside a drawable one still throws and ends the whole reading.
            if (std::optional<PlacedItem> item = PlacedItem::fromJson(element))
                e.items.push_back(std::move(*item));
        }
    }
    if (const auto it = j.find("face"); it != j.end() && it->is_object())
        e.face = FaceEffects::fromJson(*it);
    return e;
}

Json FilterEdits::toJson() const {
    Json j = Json::object();
    j["look"] = nameOrNull(look);
    j["strength"] = strength;
    j["adjust"] = adjust.toJson();
    j["smooth"] = smooth;
    j["frame"] = nameOrNull(frame);
    Json list = Json::array();
    for (const PlacedItem& item : items)
        list.push_back(item.toJson());
    j["items"] = std::move(list);
    // The key is left out when there is no face effect; fromJson then keeps the default, which is
    // empty too.
    if (!face.isEmpty())
        j["face"] = face.toJson();
    return j;
}

bool sameColour(const FilterEdits& a, const FilterEdits& b) {
    return a.look == b.look && a.strength == b.strength && a.adjust.light == b.adjust.light &&
           a.adjust.contrast == b.adjust.contrast && a.adjust.warmth == b.adjust.warmth &&
           a.smooth == b.smooth;
}

namespace FilterNames {
// The returned list lives as long as the program, as do the three below. Stored names are checked
// against it, so a look taken out here disappears from saved edits when they are read.
const QStringList& looks() {
    static const QStringList names{"warm",  "cool",   "vivid",  "faded",  "mono",  "noir",
                                   "sepia", "golden", "cinema", "pastel", "retro", "lush"};
    return names;
}
const QStringList& frames() {
    static const QStringList names{"border", "film", "rounded", "confetti", "glow"};
    return names;
}
const QStringList& stickers() {
    static const QStringList names{"heart", "star",   "sun",     "sparkles", "smiley",
                                   "crown", "flower", "rainbow", "cloud",    "bolt"};
    return names;
}
const QStringList& faceStickers() {
    static const QStringList names{"glasses",   "shades",   "eye_mask",
                                   "party_hat", "cat_ears", "bunny_ears"};
    return names;
}
} // namespace FilterNames

bool beautyAllowed(const std::optional<QString>& ageBand) {
    // No band at all counts as not allowed, and the match is exact: "Adult" does not pass.
    return ageBand && *ageBand == QLatin1String("adult");
}

bool faceEffectsHere() {
    return callsHere();
}
