/*
 * Loads one emoji's motion from disk and turns a time in milliseconds into the pose to draw.
 * Setting a code loads the motion and rests at its first pose; start() then asks the item to run,
 * the item feeds setTime, and finish() ends the run. The assets directory, settings and
 * reduce-motion wish are shared by all models and should be in place before a model is built,
 * since the constructor connects to whatever is set then.
 */
#include "chat/animated_emoji_model.h"

#include "platform/reduce_motion.h"
#include "settings/app_settings.h"

#include <QFile>
#include <QPointer>

namespace {
QString& assetsDir() {
    static QString dir;
    return dir;
}
QPointer<AppSettings>& settingsInUse() {
    static QPointer<AppSettings> s;
    return s;
}
QPointer<ReduceMotion>& wishInUse() {
    static QPointer<ReduceMotion> w;
    return w;
}
// Motion files are tiny; more than this is refused before reading.
constexpr qint64 kMostBytes = 16 * 1024;
} // namespace

AnimatedEmojiModel::AnimatedEmojiModel(QObject* parent)
    : QObject(parent) {
    if (AppSettings* s = settingsInUse())
        connect(s, &AppSettings::changed, this, &AnimatedEmojiModel::readSettings);
    if (ReduceMotion* w = wishInUse())
        connect(w, &ReduceMotion::changed, this, &AnimatedEmojiModel::readSettings);
    readSettings();
}

void AnimatedEmojiModel::useAssets(const QString& dir) {
    assetsDir() = dir;
}

void AnimatedEmojiModel::useSettings(AppSettings* settings) {
    settingsInUse() = settings;
}

void AnimatedEmojiModel::useReduceMotion(ReduceMotion* wish) {
    wishInUse() = wish;
}

void AnimatedEmojiModel::readSettings() {
    const AppSettings* s = settingsInUse();
    const ReduceMotion* w = wishInUse();
    const bool reduce = w && w->asked();
    // The settings have the last word and take the desktop's wish as input; without settings the
    // wish alone decides.
    const bool still = s ? !s->animationsOn(reduce) : reduce;
    if (still == still_)
        return;
    still_ = still;
    // Turning still in mid-run goes back to the first pose, so the emoji does not freeze halfway.
    if (still_ && playing_) {
        playing_ = false;
        setTime(0);
    }
    emit changed();
}

void AnimatedEmojiModel::setEmoji(const QString& emoji) {
    if (emoji_ == emoji)
        return;
    emoji_ = emoji;
    emit changed();
}

void AnimatedEmojiModel::setCode(const QString& code) {
    if (code_ == code)
        return;
    code_ = code;
    // The old motion goes first, so an empty code or a missing, oversized or unreadable file
    // leaves none and loaded() turns false.
    motion_.reset();
    playing_ = false;
    if (!code.isEmpty() && !assetsDir().isEmpty()) {
        QFile file(emojiMotionPath(assetsDir(), code));
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMostBytes)
            motion_ = readEmojiMotion(file.read(kMostBytes + 1));
    }
    time_ = 0;
    pose_ = motion_ ? motion_->at(0) : EmojiMotion::Pose{};
    emit changed();
}

void AnimatedEmojiModel::setTime(double ms) {
    time_ = ms;
    pose_ = motion_ ? motion_->at(ms) : EmojiMotion::Pose{};
    emit changed();
}

void AnimatedEmojiModel::start() {
    if (!motion_ || still_)
        return;
    // Set before setTime(0), whose changed signal then already reports playing.
    playing_ = true;
    setTime(0);
    emit playRequested();
}

void AnimatedEmojiModel::finish() {
    if (!playing_)
        return;
    // The pose stays where the run ended; only the flag changes.
    playing_ = false;
    emit changed();
}
