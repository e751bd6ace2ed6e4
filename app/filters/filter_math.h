#pragma once

#include "filters/face_points.h"

#include <QList>
#include <QSizeF>
#include <array>
#include <optional>
#include <vector>

class Lut;
struct FaceEffects;
struct FilterEdits;

// The least-squares affine approximation out = W · (r, g, b, 1) of a table over all its lattice
// points: three rows of four (weights of red, green, blue, then the constant in 0..1 units).
std::array<double, 12> affineFit(const Lut& table);

// Gauss–Jordan with partial pivoting on [A | b]; ties keep the upper row, and an element whose
// pivot is 0 comes out as 0 instead of failing.
std::array<double, 4> solve4(std::array<std::array<double, 4>, 4> a, std::array<double, 4> b);

// The 4 × 5 colour matrix of the preview fallback: the adjustment first, then the look's affine
// fit blended by the strength; offsets in 0..255, the alpha row passing alpha through.
std::array<double, 20> approximateMatrix(const FilterEdits& edits, const std::optional<Lut>& table);

// The colour shader's 17 floats: box size, look strength, table size, three matrix rows, smooth.
std::array<float, 17> filterUniforms(const FilterEdits& edits, int tableSize, QSizeF box);
// The warp shader's 40 floats: box size, scaled eye and slim amounts, three face records.
std::array<float, 40> warpUniforms(QSizeF box, const std::vector<double>& records,
                                   const FaceEffects& effects);
// The same for faces as found: their records at the box's size.
std::array<float, 40> warpUniforms(QSizeF box, const QList<FacePoints>& faces,
                                   const FaceEffects& effects);

// The matrix applied to straight RGBA bytes in place, alpha untouched, each channel rounded and
// clamped: how a picture is shown where no shader runs.
void applyColorMatrix(QByteArray& rgba, const std::array<double, 20>& m);
