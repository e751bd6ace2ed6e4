#pragma once

#include <vector>

namespace kit {

// One upright face as flat mesh points (956 numbers): every landmark at the centre except the
// eight that face geometry reads: eyes at (0.4, 0.4) and (0.6, 0.4), forehead (0.5, 0.2), chin
// (0.5, 0.8), cheeks (0.3, 0.6) and (0.7, 0.6); x shifted by `shift`.
inline std::vector<double> uprightFacePoints(double shift = 0) {
    std::vector<double> flat(956, 0.5);
    const auto set = [&flat, shift](int i, double x, double y) {
        flat[size_t(i) * 2] = x + shift;
        flat[size_t(i) * 2 + 1] = y;
    };
    set(33, 0.38, 0.4);
    set(133, 0.42, 0.4);
    set(362, 0.58, 0.4);
    set(263, 0.62, 0.4);
    set(10, 0.5, 0.2);
    set(152, 0.5, 0.8);
    set(234, 0.3, 0.6);
    set(454, 0.7, 0.6);
    return flat;
}

} // namespace kit
