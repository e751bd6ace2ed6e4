#pragma once

#include <QColor>
#include <optional>
#include <utility>

// The gradient behind the message list for a stored wallpaper index, top colour first; none
// for index 0 (and for anything outside 0..6, which the settings never store).
std::optional<std::pair<QColor, QColor>> wallpaperGradient(int index);
