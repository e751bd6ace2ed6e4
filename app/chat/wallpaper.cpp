/*
 * Looks up a pair of opaque gradient colours for a wallpaper index, counted from 1.
 */
#include "chat/wallpaper.h"

#include <array>

namespace {
struct Row {
    QRgb top;
    QRgb bottom;
};
constexpr std::array<Row, 6> kRows = {{
    {0xFFE3F7F1, 0xFFF7FAFB},
    {0xFFE6EEF8, 0xFFF4F7FC},
    {0xFFF8EDE3, 0xFFFDF8F3},
    {0xFFEDE7F6, 0xFFF8F5FC},
    {0xFFFCE4EC, 0xFFFFF5F8},
    {0xFFE8EEF1, 0xFFE8EEF1},
}};
} // namespace

std::optional<std::pair<QColor, QColor>> wallpaperGradient(int index) {
    if (index < 1 || index > int(kRows.size()))
        return std::nullopt;
    // Index 1 is row 0 and index 6 is row 5, whose two equal colours give a flat background.
    const Row& r = kRows[size_t(index - 1)];
    return std::pair{QColor::fromRgba(r.top), QColor::fromRgba(r.bottom)};
}
