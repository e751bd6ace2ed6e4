#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One animated emoji's motion: the installed emoji glyph moved through key poses. The first
// key is the resting pose, which a still emoji shows.
struct EmojiMotion {
    enum class Ease { linear, in, out, inOut };
    struct Key {
        double t = 0; // ms from the start
        double scale = 1, rotate = 0, dx = 0, dy = 0, opacity = 1;
        Ease ease = Ease::linear; // how the motion reaches this key from the one before
    };
    struct Pose {
        double scale = 1, rotate = 0, dx = 0, dy = 0, opacity = 1;
        friend bool operator==(const Pose&, const Pose&) = default;
    };

    int durationMs = 0;
    double pivotX = 0.5, pivotY = 0.5; // fractions of the box
    QList<Key> keys;

    // The pose at `ms`, clamped to the motion's span.
    Pose at(double ms) const;
};

// Reads a motion file: {"v": 1, "duration_ms", "pivot": [x, y], "keys": [{"t", "scale",
// "rotate", "dx", "dy", "opacity", "ease"}]}. Strict and bounded: at most 16 KiB, 2 to 32 keys
// with t rising from 0 to duration_ms, duration 300 to 3000 ms, scale 0.2 to 3, |rotate| at most
// 360, |dx| and |dy| at most 0.5, opacity 0 to 1, ease linear, in, out or inOut, and no other
// member. Anything else gives none.
std::optional<EmojiMotion> readEmojiMotion(const QByteArray& bytes);

// The file of `code` under the assets folder: emoji/animated/<code>.json.
QString emojiMotionPath(const QString& assetsDir, const QString& code);
