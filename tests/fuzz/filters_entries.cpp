// The filter code's readers of outside bytes. Edits: any JSON object reads into clamped values or
// fails with JsonFormatError, and what it reads writes and reads back the same. Look tables: any
// bytes give a table of a valid size or fail with LutError; a table's look-ups stay in 0..1.
#include "filters/filter_edits.h"
#include "filters/lut.h"
#include "fuzz_entry.h"
#include "platform/json.h"

#include <QBuffer>
#include <QImage>
#include <exception>

namespace {

QByteArray filterBytesOf(fuzz::Input in) {
    return QByteArray(reinterpret_cast<const char*>(in.data()), static_cast<qsizetype>(in.size()));
}

// Taking a QByteArray instead of a C string lets the seed hold zero bytes, which the PNG seeds
// contain.
fuzz::SeedBytes filterSeedOf(const QByteArray& bytes) {
    return fuzz::SeedBytes(bytes.begin(), bytes.end());
}

// NaN fails both comparisons, so a value that is not a number is reported as out of range.
bool inRange(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}

std::optional<std::string> checkEdits(fuzz::Input input) {
    const auto value = parseValue(filterBytesOf(input));
    if (!value || !value->is_object())
        return std::nullopt;
    FilterEdits e;
    try {
        e = FilterEdits::fromJson(*value);
    } catch (const JsonFormatError&) {
        return std::nullopt;
    } catch (const std::exception& ex) {
        return std::string("unexpected exception: ") + ex.what();
    }
    if (!inRange(e.strength, 0, 1) || !inRange(e.smooth, 0, 1) || !inRange(e.adjust.light, -1, 1) ||
        !inRange(e.face.eyes, 0, 1))
        return "a value outside its range";
    for (const PlacedItem& item : e.items) {
        // Equal answers mean the item has both a sticker and a text, or neither; either way it is
        // a problem.
        if (item.sticker.has_value() == item.text.has_value())
            return "an item that is not exactly one of sticker and text";
        // The seed item with size 0 shows the rule: it has to come out at 0.02 or more, or not at
        // all.
        if (!inRange(item.size, 0.02, 2) || !inRange(item.x, 0, 1) || !inRange(item.y, 0, 1))
            return "an item outside its range";
    }
    // This is a try of its own because the rule changes: JsonFormatError was acceptable for
    // outside input, but here the reader is given the writer's own output, so any exception is a
    // problem.
    try {
        const Json written = e.toJson();
        // Going through dump() and parse() tests the printed text as well, including how fractions
        // are printed. The comparison is between two written forms, so values clamped on the first
        // read do not count as changes.
        if (FilterEdits::fromJson(Json::parse(written.dump())).toJson() != written)
            return "writing and reading again changed the edits";
    } catch (const std::exception& ex) {
        return std::string("its own output failed: ") + ex.what();
    }
    return std::nullopt;
}

std::vector<fuzz::SeedBytes> editSeeds() {
    // The seeds reach for the edges of number conversion: 4294901760 fits 32 bits only when
    // unsigned, 1e30 fits no 64-bit integer, and -1e308 is near the limit of a double. Others put
    // a wrong kind where an object, string or number is expected.
    return {filterSeedOf(R"({"look":"warm","strength":0.7,"adjust":{"light":0.2,"contrast":-1,)"
                         R"("warmth":3},"smooth":0.4,"frame":"film","items":[{"sticker":"heart",)"
                         R"("x":0.2,"y":0.8,"size":0.3,"rotation":1.5},{"text":"hi",)"
                         R"("color":4294901760,"size":0}],"face":{"sticker":"shades","eyes":1}})"),
            filterSeedOf(R"({"items":[3,"a",null,{"sticker":"x","text":""},{"text":"b",)"
                         R"("color":1e30,"rotation":-1e308}],"frame":7})"),
            filterSeedOf(R"({"strength":"x"})")};
}

std::optional<std::string> checkLutPng(fuzz::Input input) {
    Lut lut;
    try {
        lut = Lut::fromPng(filterBytesOf(input));
    } catch (const LutError&) {
        return std::nullopt;
    } catch (const std::exception& ex) {
        return std::string("unexpected exception: ") + ex.what();
    }
    const qsizetype n = lut.size();
    // The table holds three values for each of n * n * n points, so size 2 means 24 values.
    if (n < 2 || lut.data().size() != n * n * n * 3)
        return "a table of the wrong size";
    std::array<double, 3> out{};
    // Inputs outside 0..1 are deliberate: v = 7 asks for (7, -6, 3.5), and the result must still
    // lie in 0..1. v = 0.3 asks for (0.3, 0.7, 0.15), which falls between the ends on all three
    // axes.
    for (const double v : {-1.0, 0.0, 0.3, 0.999, 1.0, 7.0}) {
        lut.applyTo(out, v, 1 - v, v * 0.5);
        for (const double c : out)
            if (!inRange(c, 0, 1))
                return "a look-up outside 0..1";
    }
    return std::nullopt;
}

std::vector<fuzz::SeedBytes> lutSeeds() {
    // Encodes a one-colour image in memory; the buffer writes into bytes and has to be open before
    // save() can use it.
    const auto png = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(QColor(10, 200, 30));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        return filterSeedOf(bytes);
    };
    // The first two images have 8 and 27 pixels, the cubes of their widths 2 and 3; the last has
    // 16, which is no cube.
    return {png(2, 4), png(3, 9), png(4, 4)};
}

} // namespace

const fuzz::Entry fuzz::filterEdits{"filter_edits", &checkEdits, &editSeeds};
const fuzz::Entry fuzz::lutPng{"lut_png", &checkLutPng, &lutSeeds};
