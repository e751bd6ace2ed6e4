/*
 * Turns a small JSON description of an animated emoji into checked keyframes and computes the pose
 * to draw at a given time. Reading is all or nothing: a missing, extra, mistyped or out-of-range
 * member rejects the whole document. Sampling does no checks of its own on the keys beyond an
 * empty list, and relies on the order and time span that reading enforces.
 */
#include "chat/emoji_motion.h"

#include "platform/json.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

constexpr qsizetype kMostBytes = 16 * 1024;
constexpr int kFewestKeys = 2, kMostKeys = 32;
constexpr int kShortestMs = 300, kLongestMs = 3000;

// Equal size plus every name present means exactly this set of members, so an unknown extra one
// fails too.
bool onlyMembers(const Json& obj, std::initializer_list<const char*> names) {
    if (!obj.is_object() || obj.size() != names.size())
        return false;
    return std::all_of(names.begin(), names.end(),
                       [&obj](const char* n) { return obj.contains(n); });
}

// The finite check is needed because NaN would slip through both range comparisons.
std::optional<double> number(const Json& obj, const char* key, double lo, double hi) {
    const auto v = getNumber(obj, key);
    if (!v || !std::isfinite(*v) || *v < lo || *v > hi)
        return std::nullopt;
    return v;
}

std::optional<EmojiMotion::Ease> ease(const Json& obj) {
    const auto word = getString(obj, "ease");
    if (!word)
        return std::nullopt;
    if (*word == QLatin1String("linear"))
        return EmojiMotion::Ease::linear;
    if (*word == QLatin1String("in"))
        return EmojiMotion::Ease::in;
    if (*word == QLatin1String("out"))
        return EmojiMotion::Ease::out;
    if (*word == QLatin1String("inOut"))
        return EmojiMotion::Ease::inOut;
    return std::nullopt;
}

// Maps linear progress 0..1 to eased progress with cubic curves that keep both ends fixed. At p =
// 0.5, in gives 0.125 and out gives 0.875; inOut gives 0.0625 at 0.25 and 0.9375 at 0.75.
double shaped(EmojiMotion::Ease e, double p) {
    switch (e) {
    case EmojiMotion::Ease::linear:
        return p;
    case EmojiMotion::Ease::in:
        return p * p * p;
    case EmojiMotion::Ease::out:
        return 1 - std::pow(1 - p, 3);
    case EmojiMotion::Ease::inOut:
        return p < 0.5 ? 4 * p * p * p : 1 - std::pow(-2 * p + 2, 3) / 2;
    }
    return p;
}

} // namespace

std::optional<EmojiMotion> readEmojiMotion(const QByteArray& bytes) {
    if (bytes.size() > kMostBytes)
        return std::nullopt;
    const auto parsed = parseValue(bytes);
    if (!parsed || !onlyMembers(*parsed, {"v", "duration_ms", "pivot", "keys"}))
        return std::nullopt;
    const Json& root = *parsed;
    EmojiMotion motion;
    const auto version = getInt64(root, "v");
    const auto duration = getInt64(root, "duration_ms");
    // An absent version compares unequal to 1, so it is refused here as well.
    if (version != 1 || !duration || *duration < kShortestMs || *duration > kLongestMs)
        return std::nullopt;
    motion.durationMs = int(*duration);
    const Json* pivot = getArray(root, "pivot");
    if (!pivot || pivot->size() != 2 || !(*pivot)[0].is_number() || !(*pivot)[1].is_number())
        return std::nullopt;
    motion.pivotX = (*pivot)[0].get<double>();
    motion.pivotY = (*pivot)[1].get<double>();
    if (!(motion.pivotX >= 0 && motion.pivotX <= 1 && motion.pivotY >= 0 && motion.pivotY <= 1))
        return std::nullopt;
    const Json* keys = getArray(root, "keys");
    if (!keys || int(keys->size()) < kFewestKeys || int(keys->size()) > kMostKeys)
        return std::nullopt;
    for (const Json& k : *keys) {
        if (!onlyMembers(k, {"t", "scale", "rotate", "dx", "dy", "opacity", "ease"}))
            return std::nullopt;
        // The upper bound is the duration, which therefore has to be read before the keys.
        const auto t = number(k, "t", 0, motion.durationMs);
        const auto scale = number(k, "scale", 0.2, 3);
        const auto rotate = number(k, "rotate", -360, 360);
        const auto dx = number(k, "dx", -0.5, 0.5);
        const auto dy = number(k, "dy", -0.5, 0.5);
        const auto opacity = number(k, "opacity", 0, 1);
        const auto e = ease(k);
        if (!t || !scale || !rotate || !dx || !dy || !opacity || !e)
            return std::nullopt;
        // Times must strictly increase; two keys at the same time would make at() divide by zero.
        if (!motion.keys.isEmpty() && *t <= motion.keys.last().t)
            return std::nullopt;
        motion.keys.append({*t, *scale, *rotate, *dx, *dy, *opacity, *e});
    }
    if (motion.keys.first().t != 0 || motion.keys.last().t != motion.durationMs)
        return std::nullopt;
    return motion;
}

// Times before the first key or after the last hold that key's pose, and a motion without keys
// gives the default pose.
EmojiMotion::Pose EmojiMotion::at(double ms) const {
    if (keys.isEmpty())
        return {};
    const auto pose = [](const Key& k) { return Pose{k.scale, k.rotate, k.dx, k.dy, k.opacity}; };
    if (ms <= keys.first().t)
        return pose(keys.first());
    for (qsizetype i = 1; i < keys.size(); ++i) {
        const Key& a = keys.at(i - 1);
        const Key& b = keys.at(i);
        if (ms > b.t)
            continue;
        // The easing comes from the key being approached, so the first key's ease has no effect.
        // With scale 1 at 0 ms and 2 at 400 ms eased by in, 200 ms gives p = 0.125 and scale
        // 1.125.
        const double p = shaped(b.ease, (ms - a.t) / (b.t - a.t));
        const auto mix = [p](double x, double y) { return x + (y - x) * p; };
        return {mix(a.scale, b.scale), mix(a.rotate, b.rotate), mix(a.dx, b.dx), mix(a.dy, b.dy),
                mix(a.opacity, b.opacity)};
    }
    return pose(keys.last());
}

// Only builds the path; whether the file exists is left to the caller.
QString emojiMotionPath(const QString& assetsDir, const QString& code) {
    return QDir(assetsDir).filePath(QStringLiteral("emoji/animated/") + code +
                                    QStringLiteral(".json"));
}
