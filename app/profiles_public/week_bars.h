#pragma once

#include <QList>
#include <cstdint>
#include <vector>

// One bar of the profile-views week chart, in points from the chart's top left.
struct WeekBar {
    double x = 0;
    double width = 6;
    double height = 0;
    bool accent = false; // the last day
    friend bool operator==(const WeekBar&, const WeekBar&) = default;
};

// Bars of 6 with 1.5 on either side, bottom-aligned in a chart of height h: an empty day shows
// 3, the busiest fills h. A negative count is drawn as none.
QList<WeekBar> weekBars(const std::vector<int64_t>& values, double h);
