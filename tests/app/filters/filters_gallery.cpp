// Not a test: draws every sticker, frame and look on a light and a dark test picture into one
// sheet per picture, for looking at. usage: filters_gallery <folder>
#include "filters/filter_edits.h"
#include "filters/looks.h"
#include "filters/overlay.h"
#include "filters/pixel_filters.h"
#include "kit/first_frame.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

// Named, not anonymous: the galleries share compile batches.
namespace filters_gallery {

// The picture and its overlay are both built at this tile size, and applyFilters gets the same
// numbers, so their pixels line up one to one.
constexpr int kTileW = 240;
constexpr int kTileH = 180;
constexpr int kColumns = 6;

// A scene with skin-like, sky-like and saturated areas, light or dark.
QImage galleryPicture(bool dark) {
    QImage image(kTileW, kTileH, QImage::Format_RGBA8888);
    for (int y = 0; y < kTileH; ++y)
        for (int x = 0; x < kTileW; ++x) {
            const double u = double(x) / kTileW, v = double(y) / kTileH;
            const double base = dark ? 0.25 : 0.85;
            // Brightness falls off across the tile. On the light picture red runs from int(255 ×
            // 0.85 × 0.6) = 130 at the left edge to 216 in the last column.
            int r = int(255 * (base * (0.6 + 0.4 * u)));
            int g = int(255 * (base * (0.5 + 0.3 * v)));
            int b = int(255 * (base * (0.9 - 0.4 * u)));
            // A disc of radius 40 centred on (84, 99). It ends at x 124, so it never meets the
            // green block, which starts right of x 156.
            const double dx = x - kTileW * 0.35, dy = y - kTileH * 0.55;
            if (dx * dx + dy * dy < 40 * 40) {
                r = dark ? 120 : 230;
                g = dark ? 80 : 180;
                b = dark ? 60 : 150;
            }
            if (x > kTileW * 0.65 && y > kTileH * 0.3 && y < kTileH * 0.7) {
                r = 40;
                g = dark ? 110 : 180;
                b = 60;
            }
            image.setPixel(x, y, qRgba(r, g, b, 255));
        }
    return image;
}

// Copies the pixels into a byte array, gathers the edits into one PixelFilters, lets applyFilters
// change the bytes in place and turns them back into an image. The look's table comes in as an
// argument; from the edits only its strength is read here.
QImage filtered(const QImage& picture, const FilterEdits& edits, const std::optional<Lut>& lut) {
    // A row is 240 × 4 = 960 bytes, already a multiple of four, so QImage adds no padding and the
    // copy is tightly packed RGBA.
    QByteArray rgba(reinterpret_cast<const char*>(picture.constBits()),
                    qsizetype(picture.sizeInBytes()));
    PixelFilters f;
    f.lut = lut;
    f.lutStrength = edits.strength;
    if (!edits.adjust.isNone())
        f.matrix = edits.adjust.matrix();
    f.smooth = edits.smooth;
    // No face points are passed, so face stickers have nothing to sit on. The overlay stays unset
    // when the edits give nothing to draw.
    f.overlay = [&]() -> std::optional<QByteArray> {
        const std::optional<QImage> overlay = drawOverlay(edits, kTileW, kTileH, {});
        return overlay ? straightRgba(*overlay) : std::nullopt;
    }();
    applyFilters(rgba, kTileW, kTileH, f);
    // This QImage only borrows the bytes of rgba, which dies on return, so copy() has to make an
    // image that owns its pixels.
    return QImage(reinterpret_cast<const uchar*>(rgba.constData()), kTileW, kTileH,
                  QImage::Format_RGBA8888)
        .copy();
}

void sheet(bool dark, const QString& path) {
    struct Tile {
        QString label;
        QImage image;
    };
    QList<Tile> tiles;
    const QImage picture = galleryPicture(dark);
    tiles.append({QStringLiteral("original"), picture});
    for (const QString& sticker : FilterNames::stickers()) {
        FilterEdits e;
        e.items.push_back({sticker, std::nullopt, 0xFFFFFFFF, 0.5, 0.5, 0.5, 0});
        tiles.append({sticker, filtered(picture, e, std::nullopt)});
    }
    {
        FilterEdits e;
        // An item carries either a sticker name or a text, with the other left empty.
        e.items.push_back(
            {std::nullopt, QStringLiteral("Hello there"), 0xFFFFFFFF, 0.5, 0.3, 0.12, -0.2});
        e.items.push_back(
            {std::nullopt, QStringLiteral("dark text"), 0xFF101010, 0.5, 0.75, 0.1, 0});
        tiles.append({QStringLiteral("texts"), filtered(picture, e, std::nullopt)});
    }
    for (const QString& frame : FilterNames::frames()) {
        FilterEdits e;
        e.frame = frame;
        tiles.append({frame, filtered(picture, e, std::nullopt)});
    }
    {
        FilterEdits e;
        e.adjust = {0.3, 0.4, 0.6};
        e.smooth = 0.8;
        tiles.append({QStringLiteral("adjust + smooth"), filtered(picture, e, std::nullopt)});
    }
    for (const QString& look : FilterNames::looks()) {
        FilterEdits e;
        e.look = look;
        QFuture<Lut> loading = Looks::lut(look);
        // Blocks until the table is there. A failed load rethrows its exception, so the sheet is
        // then not saved.
        loading.waitForFinished();
        tiles.append({look, filtered(picture, e, loading.result())});
    }
    // Rounds up so that a part-filled last row gets its space: 13 tiles give (13 + 5) / 6 = 3
    // rows.
    const int rows = int((tiles.size() + kColumns - 1) / kColumns);
    QImage out(kColumns * (kTileW + 8) + 8, rows * (kTileH + 28) + 8, QImage::Format_RGB32);
    out.fill(dark ? QColor(0x20, 0x20, 0x24) : QColor(0xF4, 0xF4, 0xF6));
    QPainter p(&out);
    p.setPen(dark ? Qt::white : Qt::black);
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const int x = 8 + int(i % kColumns) * (kTileW + 8);
        // Tile 7 lands in column 1 of row 1, at x 8 + 248 = 256 and y 8 + 208 = 216.
        const int y = 8 + int(i / kColumns) * (kTileH + 28);
        p.drawImage(x, y, tiles[i].image);
        p.drawText(QRect(x, y + kTileH + 2, kTileW, 22), Qt::AlignCenter, tiles[i].label);
    }
    p.end();
    out.save(path);
}

int run(int argc, char** argv) {
    // Built before the count is checked because Qt takes the options it knows out of argc and
    // argv. Drawing text also needs it.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: filters_gallery <folder>\n");
        return 2;
    }
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    sheet(false, folder.filePath("filters_gallery_light.png"));
    sheet(true, folder.filePath("filters_gallery_dark.png"));
    return 0;
}

const kit::Gallery entry("filters_gallery", run);

} // namespace filters_gallery
