// The live preview in a real window on the hardware scene graph (llvmpipe under Xvfb), compared
// with the CPU pipeline that makes the sent picture.
#include "filters/filter_math.h"
#include "filters/filter_preview.h"
#include "filters/looks.h"
#include "filters/pixel_filters.h"
#include "kit/await.h"
#include "kit/look_loaders.h"
#include "media/media_preparation.h"

#include <QCoro/QCoroFuture>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kPreviewSide = 64;

// With a side of 64 no channel leaves its byte: red and green reach 63 · 4 = 252 and blue falls to
// 255 − 126 · 2 = 3.
QImage previewGradient() {
    QImage image(kPreviewSide, kPreviewSide, QImage::Format_RGBA8888);
    for (int y = 0; y < kPreviewSide; ++y)
        for (int x = 0; x < kPreviewSide; ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 4, 255 - (x + y) * 2, 255));
    return image;
}

Lut previewLut(const QString& look) {
    // The name is a by-value parameter so that the coroutine frame holds its own copy; a capture
    // would live in the lambda object instead.
    return kit::await([](QString name) -> QCoro::Task<Lut> {
        QFuture<Lut> loading = Looks::lut(name);
        co_return co_await loading;
    }(look));
}

// The largest difference of any colour channel between the two pictures, in levels.
int previewDistance(const QImage& a, const QImage& b) {
    // Both pictures must cover 64 × 64, as the loops take their bounds from the constant and not
    // from the images.
    int worst = 0;
    for (int y = 0; y < kPreviewSide; ++y)
        for (int x = 0; x < kPreviewSide; ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Gives each test a fresh window with one preview of the gradient. A test sets edits, reads the
// GPU result through shown() and compares it with cpu() or another expected picture. A failed
// assertion in SetUp skips the test body, but TearDown still runs, so it has to cope with a
// missing window.
class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "the preview needs a real X display: run it under xvfb-run";
        window = std::make_unique<QQuickWindow>();
        window->resize(kPreviewSide, kPreviewSide);
        window->setColor(Qt::black);
        // The content item is the parent, so the preview goes away with the window and the raw
        // pointer is dead after window.reset().
        preview = new FilterPreview(window->contentItem());
        preview->setSize(QSizeF(kPreviewSide, kPreviewSide));
        preview->setPicture(previewGradient());
        window->show();
        ASSERT_TRUE(kit::eventually([this] { return window->isExposed(); }));
        // The software scene graph is not RHI based and could not run the shader, so the
        // comparison would prove nothing there.
        ASSERT_TRUE(QSGRendererInterface::isApiRhiBased(window->rendererInterface()->graphicsApi()))
            << "the scene graph runs on a GPU API here";
    }
    void TearDown() override {
        window.reset();
        // The program stem is static, so it is put back after each test; otherwise the missing one
        // set below would reach later tests.
        FilterShader::setProgramStem(QStringLiteral(":/varnok/assets/shaders/filters"));
    }

    QImage shown(const QString& path) {
        // The path need not be settled when setEdits returns, so this waits for it before
        // grabbing. A fatal assertion is not possible in a function that returns a value; on a
        // timeout the picture is still grabbed.
        EXPECT_TRUE(kit::eventually([&] { return preview->path() == path; }))
            << preview->path().toStdString();
        preview->update();
        return window->grabWindow().convertToFormat(QImage::Format_RGBA8888);
    }

    QImage cpu(const FilterEdits& edits) {
        std::optional<Lut> lut;
        if (edits.look)
            lut = previewLut(*edits.look);
        QImage out = previewGradient();
        // Copying the image as one block relies on rows without padding: four bytes a pixel keep
        // each row at QImage's four-byte alignment. applyFilters changes the bytes in place, and
        // they are then copied back over the picture.
        QByteArray bytes(reinterpret_cast<const char*>(out.constBits()), out.sizeInBytes());
        applyFilters(bytes, kPreviewSide, kPreviewSide,
                     pixelFiltersFor(edits, lut, std::nullopt, std::nullopt));
        std::memcpy(out.bits(), bytes.constData(), size_t(bytes.size()));
        return out;
    }

    std::unique_ptr<QQuickWindow> window;
    FilterPreview* preview = nullptr;
};

TEST_F(PreviewWindow, ShaderMatchesTheCpuPipelineWithinTwoLevels) {
    struct Case {
        const char* what;
        std::optional<QString> look;
        double strength, light, contrast, warmth, smooth;
        int bound;
    };
    const Case cases[] = {
        {"look and adjustments", "warm", 0.8, 0.2, 0.3, -0.4, 0, 2},
        {"strong look only", "noir", 1, 0, 0, 0, 0, 2},
        {"adjustments only, identity table", std::nullopt, 1, -0.3, 0.5, 0.6, 0, 2},
        // Soft skin samples neighbours in screen pixels: only loosely the CPU's taps.
        {"soft skin", "cinema", 1, 0, 0.2, 0, 0.8, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterEdits edits;
        edits.look = c.look;
        edits.strength = c.strength;
        edits.adjust = ColorAdjust{c.light, c.contrast, c.warmth};
        edits.smooth = c.smooth;
        preview->setEdits(edits);
        const QImage gpu = shown("shader");
        EXPECT_LE(previewDistance(gpu, cpu(edits)), c.bound);
    }
}

TEST_F(PreviewWindow, NoColourChangeShowsThePictureAsItIs) {
    FilterEdits frameOnly;
    frameOnly.frame = QStringLiteral("film");
    preview->setEdits(frameOnly);
    EXPECT_LE(previewDistance(shown("plain"), previewGradient()), 1);
}

TEST_F(PreviewWindow, ForcedFallbackShowsTheMatrixPath) {
    FilterEdits edits;
    edits.look = QStringLiteral("warm");
    edits.adjust.light = 0.2;
    preview->setForceFallback(true);
    preview->setEdits(edits);
    QImage want = previewGradient();
    QByteArray bytes(reinterpret_cast<const char*>(want.constBits()), want.sizeInBytes());
    // The expected picture uses the same approximation, not the full pipeline, so this checks how
    // the matrix is drawn and not how close it comes to the real look.
    applyColorMatrix(bytes, approximateMatrix(edits, previewLut("warm")));
    std::memcpy(want.bits(), bytes.constData(), size_t(bytes.size()));
    EXPECT_LE(previewDistance(shown("matrix"), want), 1);
}

TEST_F(PreviewWindow, AProgramThatCannotLoadFallsBackOnceAndIsNotReadAgain) {
    FilterShader::setProgramStem(QStringLiteral(":/varnok/assets/shaders/missing"));
    // A baseline is needed because the counter is static and earlier tests may have raised it.
    const int reads = FilterShader::programReads();
    FilterEdits edits;
    edits.adjust.contrast = 0.4;
    preview->setEdits(edits);
    shown("matrix");
    EXPECT_TRUE(preview->failed());
    // A second preview and then a changed edit both arrive after the failure. Neither may read the
    // program again, so the count grows by exactly one.
    auto* second = new FilterPreview(window->contentItem());
    second->setSize(QSizeF(8, 8));
    second->setEdits(edits);
    edits.adjust.contrast = -0.2;
    preview->setEdits(edits);
    shown("matrix");
    EXPECT_EQ(second->path(), QStringLiteral("matrix"));
    EXPECT_EQ(FilterShader::programReads(), reads + 1);
}

TEST_F(PreviewWindow, ALookThatCannotLoadOnTheShaderPathFallsBackOnceAndShowsThePlainPicture) {
    // The loader is static: it is replaced before the edits name a look and reset at the end. The
    // checks in between are non-fatal, so a failing one does not skip the reset.
    Looks::setLoader(kit::brokenLookLoader());
    FilterEdits edits;
    edits.look = QStringLiteral("warm");
    preview->setEdits(edits);
    EXPECT_TRUE(kit::eventually([&] { return preview->failed(); }));
    // A program that cannot load leaves the matrix path, whereas a failed look with no other edits
    // ends on the plain one.
    EXPECT_LE(previewDistance(shown("plain"), previewGradient()), 1);
    Looks::resetLoader();
}

} // namespace

#include "filters/face_warps.h"
#include "kit/face_fixture.h"

namespace {

// At 128 red and green reach 2 · 127 = 254, so both are ramps without a wrap.
constexpr int kWarpSide = 128;

QImage warpPicture() {
    QImage image(kWarpSide, kWarpSide, QImage::Format_RGBA8888);
    for (int y = 0; y < kWarpSide; ++y)
        for (int x = 0; x < kWarpSide; ++x)
            image.setPixel(x, y, qRgba(x * 2, y * 2, (x * y) % 256, 255));
    return image;
}

TEST(WarpWindow, WarpShaderMovesPixelsAsTheCpuWarpDoes) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
        << "the warp needs a real X display: run it under xvfb-run";
    QQuickWindow window;
    window.resize(kWarpSide, kWarpSide);
    auto* view = new FaceWarpView(window.contentItem());
    view->setSize(QSizeF(kWarpSide, kWarpSide));
    view->setPicture(warpPicture());
    const QList<FacePoints> faces{*FacePoints::fromFlat(kit::uprightFacePoints(), 0, false)};
    FaceEffects effects;
    view->setFaces(faces);
    window.show();
    ASSERT_TRUE(kit::eventually([&] { return window.isExposed(); }));
    // Here path() is read without waiting, so the view must have settled it by the time the
    // setters return.
    EXPECT_EQ(view->path(), QStringLiteral("plain")) << "no amounts, no warp";

    effects.eyes = 1;
    effects.slim = 1;
    view->setEffects(effects);
    ASSERT_EQ(view->path(), QStringLiteral("shader"));
    const QImage gpu = window.grabWindow().convertToFormat(QImage::Format_RGBA8888);

    QImage want = warpPicture();
    QByteArray bytes(reinterpret_cast<const char*>(want.constBits()), want.sizeInBytes());
    // 0.25 and 0.3 are what eyes and slim at 1 are scaled to for the shader; if that scale
    // changes, these have to follow.
    applyFaceWarps(bytes, kWarpSide, kWarpSide, warpRecords(faces, kWarpSide, kWarpSide), 0.25,
                   0.3);
    std::memcpy(want.bits(), bytes.constData(), size_t(bytes.size()));
    ASSERT_NE(want, warpPicture()) << "the fixture face is warped at all";

    // Blue wraps around (x · y mod 256): seams where the two bilinear samplings may fall on
    // either side, so it is left out. Red and green agree within two levels everywhere.
    int far = 0;
    for (int y = 0; y < kWarpSide; ++y)
        for (int x = 0; x < kWarpSide; ++x) {
            const QRgb g = gpu.pixel(x, y);
            const QRgb c = want.pixel(x, y);
            if (std::abs(qRed(g) - qRed(c)) > 2 || std::abs(qGreen(g) - qGreen(c)) > 2)
                ++far;
        }
    EXPECT_EQ(far, 0);
}

} // namespace
