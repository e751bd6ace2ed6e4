#pragma once

#include <QList>
#include <QString>
#include <cstdint>

// One caption: a span of the video in milliseconds and its text (lines joined by "\n").
struct CaptionCue {
    int64_t startMs = 0;
    int64_t endMs = 0;
    QString text;
    friend bool operator==(const CaptionCue&, const CaptionCue&) = default;
};

enum class CaptionsState { ready, pending, none };

// The cues of a WebVTT text, ordered by start (ties keep their order). Never fails: blocks
// without a readable timing line, empty spans and empty texts are skipped; at most 20,000 cues.
QList<CaptionCue> parseVtt(const QString& text);
// A WebVTT text of the cues with a non-blank text, in the given order; "" when none is left.
QString writeVtt(const QList<CaptionCue>& cues);
