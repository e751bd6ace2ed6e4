// Writes the twelve look tables: for each look a colour transform of our own, sampled at 17
// levels per channel into a 17 x 289 RGB PNG (17 squares of 17 x 17 stacked by red level; rows
// green, columns blue). Stored deflate blocks keep the bytes independent of any zlib.
// usage: make_looks <folder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Seventeen levels make sixteen equal steps, so both 0 and 1 are sampled exactly.
constexpr int kLevels = 17;

// Channels run nominally from 0 to 1, but a transform may overshoot either end; toByte does the
// final clamping.
struct Rgb {
    double r, g, b;
};

// The Rec. 709 weights add up to 1, so a grey keeps its own value.
double luma(Rgb c) {
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

Rgb saturate(Rgb c, double amount) {
    const double y = luma(c);
    return {y + (c.r - y) * amount, y + (c.g - y) * amount, y + (c.b - y) * amount};
}

// Stretches around 0.5, which stays put. At 1.08, white goes to 1.04 and black to -0.04.
Rgb contrast(Rgb c, double amount) {
    return {0.5 + (c.r - 0.5) * amount, 0.5 + (c.g - 0.5) * amount, 0.5 + (c.b - 0.5) * amount};
}

// A gentle S-curve mixed in by `amount`.
double sCurve(double v, double amount) {
    // The cubic turns back outside 0 to 1, so overshoot from an earlier step must be cut off
    // first.
    const double x = std::clamp(v, 0.0, 1.0);
    const double s = x * x * (3 - 2 * x);
    return x + (s - x) * amount;
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The name becomes the file name. The transform is a plain function pointer, so the lambdas below
// cannot capture anything.
struct Look {
    const char* name;
    Rgb (*transform)(Rgb);
};

const Look kLooks[] = {
    {"warm",
     [](Rgb c) {
         return Rgb{c.r * 1.08 + 0.02, c.g * 1.02 + 0.01, c.b * 0.86};
     }},
    {"cool",
     [](Rgb c) {
         return Rgb{c.r * 0.9, c.g * 0.99 + 0.01, c.b * 1.08 + 0.04};
     }},
    {"vivid", [](Rgb c) { return contrast(saturate(c, 1.4), 1.08); }},
    {"faded",
     [](Rgb c) {
         const Rgb s = saturate(c, 0.75);
         // Lifts black to 0.1, 0.1, 0.12 and lowers white to 0.92, 0.9, 0.88.
         return Rgb{0.1 + s.r * 0.82, 0.1 + s.g * 0.8, 0.12 + s.b * 0.76};
     }},
    {"mono",
     [](Rgb c) {
         const double y = luma(c);
         return Rgb{y, y, y};
     }},
    {"noir",
     [](Rgb c) {
         // The stretch sends luma 0.1 to 0 and 0.9 to 1, and sCurve clamps beyond that, so both
         // ends become flat black and white.
         const double y = sCurve(0.5 + (luma(c) - 0.5) * 1.25, 0.8);
         return Rgb{y, y, y * 0.97};
     }},
    {"sepia",
     [](Rgb c) {
         const Rgb s{0.393 * c.r + 0.769 * c.g + 0.189 * c.b,
                     0.349 * c.r + 0.686 * c.g + 0.168 * c.b,
                     0.272 * c.r + 0.534 * c.g + 0.131 * c.b};
         // Blending keeps 15 percent of the source colour. White exceeds 1 in red and green and is
         // clamped in toByte.
         return mix(c, s, 0.85);
     }},
    {"golden",
     [](Rgb c) {
         const double y = luma(c);
         return Rgb{c.r * 1.06 + 0.06 * y, c.g * 1.0 + 0.03 * y, c.b * 0.78};
     }},
    {"cinema",
     [](Rgb c) {
         // Teal in the shadows, orange in the highlights.
         const double y = luma(c);
         // The shift is zero at luma 0.5. Black gets -0.08 red and +0.09 blue, white the reverse.
         const Rgb graded{c.r + (y - 0.5) * 0.16, c.g + (y - 0.5) * 0.02, c.b - (y - 0.5) * 0.18};
         const Rgb curved{sCurve(graded.r, 0.4), sCurve(graded.g, 0.4), sCurve(graded.b, 0.4)};
         return saturate(curved, 0.9);
     }},
    {"pastel",
     [](Rgb c) {
         return mix(saturate(c, 0.6), Rgb{1, 0.97, 0.98}, 0.16);
     }},
    {"retro",
     [](Rgb c) {
         const Rgb s = saturate(c, 0.85);
         // The clamp guards pow, which gives NaN for a negative base with a fractional exponent.
         return Rgb{0.05 + 0.9 * std::pow(std::clamp(s.r, 0.0, 1.0), 0.9), 0.04 + 0.88 * s.g,
                    0.12 + 0.7 * s.b};
     }},
    {"lush",
     [](Rgb c) {
         const Rgb s = saturate(c, 1.2);
         return Rgb{s.r * 0.98, s.g * 1.08 + 0.01, s.b * 0.94};
     }},
};

uint8_t toByte(double v) {
    // Clamping comes before the narrowing, which would otherwise wrap. A value of 0.5 gives 127.5
    // and rounds to 128.
    return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

std::array<uint32_t, 256> crcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Eight steps, one per bit, with the reflected CRC-32 polynomial that PNG uses.
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

uint32_t crc32(const std::vector<uint8_t>& bytes) {
    static const std::array<uint32_t, 256> table = crcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (const uint8_t b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG fields and the Adler-32 trailer need.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

// The length counts only the data, while the CRC covers type and data together. The type must have
// four characters.
void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, crc32(body));
}

// Expects width * height * 3 bytes in rgb, top row first.
std::vector<uint8_t> pngOf(const std::vector<uint8_t>& rgb, int width, int height) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no row filter
        raw.insert(raw.end(), rgb.begin() + ptrdiff_t(y) * width * 3,
                   rgb.begin() + ptrdiff_t(y + 1) * width * 3);
    }
    std::vector<uint8_t> z{0x78, 0x01};
    // A stored block holds at most 65535 bytes because its length has 16 bits. The at == 0 test
    // still writes one final block for empty input. A look has 289 rows of 52 bytes, 15028 in all,
    // so one block is enough.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // Bit 0 marks the last block and the zero type bits mean stored. The length and its
        // complement follow, low byte first.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
        if (at + n >= raw.size())
            break;
    }
    // Adler-32 over the uncompressed bytes, filter bytes included, which closes the zlib stream.
    uint32_t a = 1, b = 0;
    for (const uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_looks <folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    // The error code is not examined here; an unusable folder shows up when the first file fails
    // to write.
    std::filesystem::create_directories(folder, ec);
    for (const Look& look : kLooks) {
        std::vector<uint8_t> rgb;
        rgb.reserve(size_t(kLevels) * kLevels * kLevels * 3);
        // The nesting fixes the layout: a colour lies at row r * 17 + g, column b. Levels 2, 3, 5
        // land in row 37, column 5.
        for (int r = 0; r < kLevels; ++r)
            for (int g = 0; g < kLevels; ++g)
                for (int b = 0; b < kLevels; ++b) {
                    const double top = kLevels - 1;
                    const Rgb out = look.transform({r / top, g / top, b / top});
                    rgb.push_back(toByte(out.r));
                    rgb.push_back(toByte(out.g));
                    rgb.push_back(toByte(out.b));
                }
        const std::vector<uint8_t> png = pngOf(rgb, kLevels, kLevels * kLevels);
        std::ofstream file(folder / (std::string(look.name) + ".png"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        // A failed open is caught here too, since write leaves the stream in its failed state.
        // Tables written before it stay on disk.
        if (!file) {
            std::fprintf(stderr, "make_looks: cannot write into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
