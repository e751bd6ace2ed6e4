#pragma once

#include "chat/emoji_motion.h"

#include <QObject>
#include <QString>
#include <optional>

class AppSettings;
class ReduceMotion;

// One animated emoji as the list draws it: the loaded motion, whether it stays still, and the
// pose of the current frame. The item drives `time` from 0 to durationMs while playing.
class AnimatedEmojiModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString emoji READ emoji WRITE setEmoji NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool still READ still NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(double rotation READ rotation NOTIFY changed)
    Q_PROPERTY(double dx READ dx NOTIFY changed)
    Q_PROPERTY(double dy READ dy NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)
    Q_PROPERTY(double pivotX READ pivotX NOTIFY changed)
    Q_PROPERTY(double pivotY READ pivotY NOTIFY changed)
    Q_PROPERTY(int size READ size CONSTANT)
    // The text size shown when the motion cannot be loaded.
    Q_PROPERTY(int fallbackSize READ fallbackSize CONSTANT)

public:
    static constexpr int kSize = 120;
    static constexpr int kFallbackSize = 66;

    explicit AnimatedEmojiModel(QObject* parent = nullptr);

    // Where the motions are read from, and the settings that say whether they play; both
    // process-wide, set once by the app.
    static void useAssets(const QString& assetsDir);
    static void useSettings(AppSettings* settings);
    // The desktop's wish for fewer animations; none never asks.
    static void useReduceMotion(ReduceMotion* wish);

    QString emoji() const { return emoji_; }
    void setEmoji(const QString& emoji);
    QString code() const { return code_; }
    void setCode(const QString& code);
    bool loaded() const { return motion_.has_value(); }
    bool still() const { return still_; }
    bool playing() const { return playing_; }
    int durationMs() const { return motion_ ? motion_->durationMs : 0; }
    double time() const { return time_; }
    void setTime(double ms);
    double scale() const { return pose_.scale; }
    double rotation() const { return pose_.rotate; }
    double dx() const { return pose_.dx; }
    double dy() const { return pose_.dy; }
    double opacity() const { return pose_.opacity; }
    double pivotX() const { return motion_ ? motion_->pivotX : 0.5; }
    double pivotY() const { return motion_ ? motion_->pivotY : 0.5; }
    int size() const { return kSize; }
    int fallbackSize() const { return kFallbackSize; }

    // Plays once from the start, unless the motion is missing or the emoji stays still.
    Q_INVOKABLE void start();
    // The item's animation ran to its end.
    Q_INVOKABLE void finish();

signals:
    void changed();
    // The item (re)starts its animation of `time` from 0.
    void playRequested();

private:
    void readSettings();

    QString emoji_, code_;
    std::optional<EmojiMotion> motion_;
    EmojiMotion::Pose pose_;
    bool still_ = false;
    bool playing_ = false;
    double time_ = 0;
};
