/*
 * Turns chart numbers into rectangles, label boxes and SVG path text, and keeps no state between
 * calls. dropOffGeometry and barGeometry lay out the rectangles, then pass each drawn one to
 * roundedRectPath, which writes its coordinates through num. The returned rectangles and the path
 * text therefore describe the same shapes.
 */
#include "creator/chart_geometry.h"

#include <algorithm>

namespace creator {

namespace {

QString num(double v) {
    // Three decimals at most, trailing zeros dropped: short paths that repaint identically.
    QString s = QString::number(v, 'f', 3);
    // The test for a dot protects whole numbers: "10.000" shrinks to "10." and then "10", where
    // the loop stops before eating the last zero.
    while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
        s.chop(1);
    // A tiny negative such as -0.0001 prints as "-0.000" and trims to "-0".
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

} // namespace

QString roundedRectPath(const ChartRect& r) {
    // Half the shorter side is the limit, so a bar 2 high with radius 3 gets corners of 1; a
    // negative size ends at 0.
    const double rad = std::max(0.0, std::min({r.radius, r.width / 2, r.height / 2}));
    const double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    const QString arc = QStringLiteral(" A%1 %1 0 0 1 ").arg(num(rad));
    return QStringLiteral("M%1 %2 H%3").arg(num(x0 + rad), num(y0), num(x1 - rad)) + arc +
           QStringLiteral("%1 %2 V%3").arg(num(x1), num(y0 + rad), num(y1 - rad)) + arc +
           QStringLiteral("%1 %2 H%3").arg(num(x1 - rad), num(y1), num(x0 + rad)) + arc +
           QStringLiteral("%1 %2 V%3").arg(num(x0), num(y1 - rad), num(y0 + rad)) + arc +
           QStringLiteral("%1 %2 Z").arg(num(x0 + rad), num(y0));
}

DropOffGeometry dropOffGeometry(const QList<std::optional<int64_t>>& values,
                                const QList<QString>& texts, QSizeF size, bool rtl) {
    DropOffGeometry g;
    const qsizetype n = values.size();
    if (n == 0)
        return g;
    int64_t max = 0;
    for (const auto& v : values)
        if (v)
            max = std::max(max, *v);
    const double slot = size.width() / static_cast<double>(n);
    const double room = size.height() - kDropOffTextRoom;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype place = rtl ? n - 1 - i : i;
        const double slotX = slot * static_cast<double>(place);
        DropOffBucket b;
        b.present = values[i].has_value();
        double h = 6;
        // With height 116 the room is 100, so a value of 25 against a largest of 50 stands 50
        // high. When the largest is 0 the division is skipped and the bar takes the minimum of 2.
        if (b.present) {
            h = max == 0 ? 2.0
                         : std::max(2.0, static_cast<double>(*values[i]) * room /
                                             static_cast<double>(max));
        }
        b.bar =
            ChartRect{slotX + slot * 0.15, size.height() - h, slot * 0.7, h, b.present ? 3.0 : 2.0};
        QString& path = b.present ? g.barsPath : g.stubsPath;
        if (!path.isEmpty())
            path += u' ';
        path += roundedRectPath(b.bar);
        g.buckets << b;
        g.labels << ChartLabel{slotX, b.bar.y - kDropOffLabelGap - kDropOffLabelHeight, slot,
                               kDropOffLabelHeight, i < texts.size() ? texts[i] : QString()};
    }
    return g;
}

BarGeometry barGeometry(double fraction, QSizeF size, bool rtl) {
    BarGeometry g;
    const double radius = size.height() / 2;
    g.track = ChartRect{0, 0, size.width(), size.height(), radius};
    g.trackPath = roundedRectPath(g.track);
    const double f = std::clamp(fraction, 0.0, 1.0);
    const double filled = size.width() * f;
    if (filled <= 0)
        return g;
    // The stored radius stays half the height even for a narrow fill; only the path text shrinks
    // it.
    g.fill = ChartRect{rtl ? size.width() - filled : 0.0, 0, filled, size.height(), radius};
    g.fillPath = roundedRectPath(*g.fill);
    return g;
}

} // namespace creator
