/*
 * Scales daily counts to bar heights, so that the largest count fills the chart.
 */
#include "profiles_public/week_bars.h"

#include <algorithm>
#include <cstdint>

QList<WeekBar> weekBars(const std::vector<int64_t>& values, double h) {
    // Starting at 1 keeps the division below valid when the list holds nothing but zeros.
    int64_t most = 1;
    for (const int64_t v : values)
        most = std::max(most, v);
    QList<WeekBar> bars;
    for (size_t i = 0; i < values.size(); ++i) {
        WeekBar b;
        b.x = 1.5 + 9.0 * double(i);
        const double v = double(std::max<int64_t>(values[i], 0));
        // With h = 43 and counts 0, 10 and 20, the heights are 3, 3 + 10 * 40 / 20 = 23, and 43.
        b.height = 3 + v * (h - 3) / double(most);
        b.accent = i + 1 == values.size();
        bars << b;
    }
    return bars;
}
