#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <optional>

// The two analytics charts as plain geometry: the screens draw the SVG paths with Qt Quick
// Shapes and lay the labels out as text items, so what is drawn is tested here exactly.
namespace creator {

struct ChartRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double radius = 0;
    friend bool operator==(const ChartRect&, const ChartRect&) = default;
};

struct ChartLabel {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    QString text;
    friend bool operator==(const ChartLabel&, const ChartLabel&) = default;
};

struct DropOffBucket {
    ChartRect bar;
    bool present = false; // a filled bar; else an outlined stub
};

struct DropOffGeometry {
    QList<DropOffBucket> buckets; // in bucket order, whatever the direction
    QList<ChartLabel> labels;     // in bucket order
    QString barsPath;             // filled
    QString stubsPath;            // outlined, 1 wide
};

struct BarGeometry {
    ChartRect track;
    std::optional<ChartRect> fill;
    QString trackPath;
    QString fillPath; // empty without a fill
};

inline constexpr double kDropOffTextRoom = 16;
inline constexpr double kDropOffLabelHeight = 12;
inline constexpr double kDropOffLabelGap = 2;

// Bucket i takes slot i from the start edge; a present value stands value × (height − 16) ÷ the
// largest value high (2 at least), an absent one is a 6-high outline.
DropOffGeometry dropOffGeometry(const QList<std::optional<int64_t>>& values,
                                const QList<QString>& texts, QSizeF size, bool rtl);
// A rounded track and its fill, the fraction clamped to 0..1, from the right in right-to-left.
BarGeometry barGeometry(double fraction, QSizeF size, bool rtl);
// A closed rounded rectangle as SVG path text; the radius shrinks to fit.
QString roundedRectPath(const ChartRect& r);

} // namespace creator
