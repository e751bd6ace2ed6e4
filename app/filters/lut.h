#pragma once

#include <QByteArray>
#include <array>
#include <stdexcept>

// A table that cannot be built: a wrong size or length, bytes that are not a PNG, or a PNG
// that is not laid out as N squares of N x N.
class LutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A 3-D colour table of N levels per channel: N³ RGB entries, red slowest, blue fastest. The
// entry (r, g, b) is the output colour for the input (r, g, b) / (N − 1). Immutable; copies share
// the bytes, so it is cheap to hand to a worker.
class Lut {
public:
    // The 2-level identity.
    Lut();
    // Throws LutError "bad LUT" unless size > 1 and data is exactly size³ × 3 bytes.
    Lut(int size, QByteArray data);

    static Lut identity(int size = 17);
    // The PNG layout: N wide, N² high; column b of row r × N + g is the entry (r, g, b).
    static Lut fromPng(const QByteArray& png);

    int size() const { return size_; }
    const QByteArray& data() const { return data_; }

    // Mixed with the identity of the same size, byte by byte; strength clamped to 0..1.
    Lut blended(double strength) const;
    // Trilinear: along blue, then green, then red; inputs clamped to 0..1, outputs in 0..1.
    void applyTo(std::array<double, 3>& out, double r, double g, double b) const;
    // N³ × 4 bytes, each entry as red, green, blue and 255.
    QByteArray rgba() const;

private:
    int size_ = 0;
    QByteArray data_;
};
