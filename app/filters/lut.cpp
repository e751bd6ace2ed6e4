/*
 * Builds, checks, mixes and samples cubic colour tables held as packed RGB bytes. Every table
 * passes through the sized constructor, whether it came from raw bytes, a PNG or the identity, so
 * the other methods can index the data without checking its length again. Blending yields a new
 * table and sampling reads the eight entries around a colour.
 */
#include "filters/lut.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Tables above this many bytes are refused before anything is allocated.
constexpr int64_t kLutMaxBytes = int64_t(256) << 20;

// N³ × 3 in 64 bits, or -1 when it would pass the bound.
int64_t lutBytes(int n) {
    // The range test comes first so that the product below cannot overflow. The byte bound is the
    // tighter one: 447 levels need 267,943,869 bytes and pass, 448 need 269,746,176 and do not.
    if (n <= 1 || n > 1024)
        return -1;
    const int64_t bytes = int64_t(n) * n * n * 3;
    return bytes > kLutMaxBytes ? -1 : bytes;
}

uint8_t lutByte(double v) {
    // Rounded and clamped before the cast, since converting a double outside the byte range is
    // undefined. 127.5 becomes 128.
    return uint8_t(std::clamp(std::round(v), 0.0, 255.0));
}

} // namespace

Lut::Lut()
    : Lut(identity(2)) {}

Lut::Lut(int size, QByteArray data)
    : size_(size)
    , data_(std::move(data)) {
    const int64_t bytes = lutBytes(size);
    if (bytes < 0 || data_.size() != bytes)
        throw LutError("bad LUT");
}

Lut Lut::identity(int size) {
    const int64_t bytes = lutBytes(size);
    if (bytes < 0)
        throw LutError("bad LUT");
    QByteArray data(qsizetype(bytes), Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(data.data());
    // The ramp is worked out once per level and shared by the three channels. With 17 levels,
    // level 8 is 8 × 255 / 16 = 127.5, stored as 128.
    std::vector<uint8_t> level(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        level[size_t(i)] = lutByte(i * 255.0 / (size - 1));
    for (int r = 0; r < size; ++r)
        for (int g = 0; g < size; ++g)
            for (int b = 0; b < size; ++b) {
                *out++ = level[size_t(r)];
                *out++ = level[size_t(g)];
                *out++ = level[size_t(b)];
            }
    return Lut(size, std::move(data));
}

Lut Lut::fromPng(const QByteArray& png) {
    // The image reader shows a cut-off file as far as it got; a table must be whole.
    static const QByteArray end("IEND\xae\x42\x60\x82", 8);
    if (!png.contains(end))
        throw LutError("not a PNG");
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    const QImage decoded = reader.canRead() ? reader.read() : QImage();
    if (decoded.isNull())
        throw LutError("not a PNG");
    const int n = decoded.width();
    // Squared in 64 bits, as a wide image would overflow an int. A 17-level table is 17 wide and
    // 289 high.
    if (int64_t(decoded.height()) != int64_t(n) * n)
        throw LutError("not an N x N\u00b2 LUT");
    if (lutBytes(n) < 0)
        throw LutError("bad LUT");
    const QImage image = decoded.convertToFormat(QImage::Format_RGB888);
    // Image rows are padded to a multiple of four bytes but the table is not, so rows are copied
    // singly: at 17 levels, 51 bytes are taken from each 52-byte row. Entry (1, 2, 3) sits in row
    // 19, column 3, which is byte 19 × 51 + 9 = 978.
    const qsizetype row = qsizetype(n) * 3;
    QByteArray data(row * image.height(), Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(reinterpret_cast<const char*>(image.constScanLine(y)), row,
                    data.data() + y * row);
    return Lut(n, std::move(data));
}

Lut Lut::blended(double strength) const {
    // NaN counts as zero strength, which gives the identity. At 0.25, an identity byte of 100 and
    // a table byte of 200 mix to 125.
    const double t = std::isnan(strength) ? 0 : std::clamp(strength, 0.0, 1.0);
    const Lut plain = identity(size_);
    QByteArray data(data_.size(), Qt::Uninitialized);
    const auto* id = reinterpret_cast<const uint8_t*>(plain.data_.constData());
    const auto* v = reinterpret_cast<const uint8_t*>(data_.constData());
    auto* out = reinterpret_cast<uint8_t*>(data.data());
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = lutByte(id[i] + (double(v[i]) - id[i]) * t);
    return Lut(size_, std::move(data));
}

void Lut::applyTo(std::array<double, 3>& out, double r, double g, double b) const {
    const int top = size_ - 1;
    struct Axis {
        int lo, hi;
        double f;
    };
    // Finds the two neighbouring levels and the share of the upper one. With 17 levels, 0.3 lands
    // at 4.8: levels 4 and 5, share 0.8. An input of 1 lands on 16, where the upper neighbour is
    // held at 16 too, so no read passes the end. NaN is taken as 0.
    const auto axis = [top](double v) {
        v = std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
        const double p = v * top;
        const int lo = std::clamp(int(std::floor(p)), 0, top);
        return Axis{lo, std::min(lo + 1, top), p - lo};
    };
    const Axis ar = axis(r), ag = axis(g), ab = axis(b);
    const auto* e = reinterpret_cast<const uint8_t*>(data_.constData());
    const auto at = [this, e](int ri, int gi, int bi) {
        return e + ((qsizetype(ri) * size_ + gi) * size_ + bi) * 3;
    };
    // The digits in each corner name stand for red, green and blue, with 0 for the lower level and
    // 1 for the upper.
    const uint8_t* c000 = at(ar.lo, ag.lo, ab.lo);
    const uint8_t* c001 = at(ar.lo, ag.lo, ab.hi);
    const uint8_t* c010 = at(ar.lo, ag.hi, ab.lo);
    const uint8_t* c011 = at(ar.lo, ag.hi, ab.hi);
    const uint8_t* c100 = at(ar.hi, ag.lo, ab.lo);
    const uint8_t* c101 = at(ar.hi, ag.lo, ab.hi);
    const uint8_t* c110 = at(ar.hi, ag.hi, ab.lo);
    const uint8_t* c111 = at(ar.hi, ag.hi, ab.hi);
    const double fb = ab.f, fg = ag.f, fr = ar.f;
    for (int c = 0; c < 3; ++c) {
        const double v00 = c000[c] * (1 - fb) + c001[c] * fb;
        const double v01 = c010[c] * (1 - fb) + c011[c] * fb;
        const double v10 = c100[c] * (1 - fb) + c101[c] * fb;
        const double v11 = c110[c] * (1 - fb) + c111[c] * fb;
        const double v0 = v00 * (1 - fg) + v01 * fg;
        const double v1 = v10 * (1 - fg) + v11 * fg;
        // The corners are bytes, so the blended value is brought back to 0..1 only at the end.
        out[size_t(c)] = (v0 * (1 - fr) + v1 * fr) / 255;
    }
}

QByteArray Lut::rgba() const {
    const qsizetype entries = data_.size() / 3;
    QByteArray out(entries * 4, Qt::Uninitialized);
    const char* in = data_.constData();
    char* o = out.data();
    for (qsizetype i = 0; i < entries; ++i) {
        *o++ = in[0];
        *o++ = in[1];
        *o++ = in[2];
        *o++ = char(0xFF);
        in += 3;
    }
    return out;
}
