// Synthesises the app's two sounds: a short rising two-note message signal and a ringtone of two
// bursts and a pause that loops without a click. 22,050 Hz mono 16-bit PCM, peaks below -6 dBFS.
// usage: make_sounds <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 22050;
// 0.45 of full scale: about -6.9 dBFS.
constexpr double kPeak = 0.45;
constexpr double kRamp = 0.010;

struct Tone {
    double start;  // seconds
    double length; // seconds
    double low;    // Hz
    double high;   // Hz; a second partial, or 0
};

// Each tone rises over 10 ms and falls over the last 10 ms, so it starts and ends at zero.
std::vector<int16_t> render(double seconds, const std::vector<Tone>& tones) {
    const auto count = static_cast<size_t>(std::lround(seconds * kRate));
    std::vector<double> mix(count, 0.0);
    for (const Tone& tone : tones) {
        const auto first = static_cast<size_t>(std::lround(tone.start * kRate));
        const auto length = static_cast<size_t>(std::lround(tone.length * kRate));
        const double ramp = kRamp * kRate;
        for (size_t i = 0; i < length && first + i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double edge =
                std::min(static_cast<double>(i), static_cast<double>(length - 1 - i));
            const double envelope = std::min(1.0, edge / ramp);
            double wave = std::sin(2 * std::numbers::pi * tone.low * t);
            if (tone.high > 0)
                wave = 0.5 * (wave + std::sin(2 * std::numbers::pi * tone.high * t));
            mix[first + i] += envelope * wave;
        }
    }
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::lround(mix[i] * kPeak * 32767.0));
    return samples;
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

bool writeWav(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (const int16_t s : samples)
        put16(out, static_cast<uint16_t>(s));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return bool(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Two short notes a fifth apart, the second higher.
    const std::vector<int16_t> message =
        render(0.30, {{0.00, 0.12, 880.0, 0.0}, {0.14, 0.16, 1318.5, 0.0}});
    // Two bursts of a two-partial ring, then a pause; silence at both ends of the loop.
    const std::vector<int16_t> ringtone =
        render(2.40, {{0.05, 0.40, 440.0, 480.0}, {0.65, 0.40, 440.0, 480.0}});
    if (!writeWav(folder / "message.wav", message) ||
        !writeWav(folder / "ringtone.wav", ringtone)) {
        std::fprintf(stderr, "make_sounds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
