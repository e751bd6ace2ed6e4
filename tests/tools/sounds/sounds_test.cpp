/*
 * Keeps the committed sound files in step with their generator and within their audio limits. One
 * test runs the generator into a temporary folder and compares the files byte for byte; the other
 * reads the committed files as WAV and checks format, length and loudness.
 */
#include "kit/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so callers must rule out empty results first: two
// missing files would compare equal.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString committed(const char* name) {
    return QStringLiteral(VARNOK_SOURCE_DIR "/data/assets/sounds/") + QString::fromLatin1(name);
}

struct Wav {
    bool valid = false;
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<int16_t> samples;
};

// Does no bounds check; parse makes sure of the 44 header bytes before it reads any field.
uint32_t u32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

uint16_t u16(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// A RIFF file of one "fmt " chunk and one "data" chunk, as the generator writes it.
Wav parse(const QByteArray& b) {
    // valid stays false on every early return, so a half-filled result is never taken for a good
    // one. The RIFF size leaves out the first 8 bytes and the data size the whole header: a file
    // of 1044 bytes must state 1036 and 1000.
    Wav w;
    if (b.size() < 44 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE" || b.mid(12, 4) != "fmt " ||
        b.mid(36, 4) != "data" || u32(b, 4) != uint32_t(b.size() - 8) || u32(b, 16) != 16)
        return w;
    w.format = u16(b, 20);
    w.channels = u16(b, 22);
    w.rate = int(u32(b, 24));
    w.bits = u16(b, 34);
    const uint32_t bytes = u32(b, 40);
    // An odd byte count would make the last two-byte read below run past the end.
    if (bytes != uint32_t(b.size() - 44) || bytes % 2 != 0)
        return w;
    for (qsizetype at = 44; at < b.size(); at += 2)
        w.samples.push_back(static_cast<int16_t>(u16(b, at)));
    w.valid = true;
    return w;
}

} // namespace

TEST(Sounds, TheCommittedFilesAreExactlyWhatTheGeneratorMakes) {
    kit::TempDir dir;
    QProcess make;
    make.start(QStringLiteral(VARNOK_MAKE_SOUNDS), {dir.path("out")});
    // Also false when the generator could not be started at all.
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    for (const char* name : {"message.wav", "ringtone.wav"}) {
        const QByteArray made = readAll(dir.path("out/" + QString::fromLatin1(name)));
        ASSERT_FALSE(made.isEmpty()) << name;
        EXPECT_EQ(made, readAll(committed(name))) << name << " differs from the generator's";
    }
}

TEST(Sounds, EachIsQuietMonoPcmOfItsLength) {
    struct Row {
        const char* name;
        double seconds;
        bool silentEnds;
    };
    // -6 dBFS of full scale.
    const double limit = 32767.0 * std::pow(10.0, -6.0 / 20.0);
    for (const Row row : {Row{"message.wav", 0.30, false}, Row{"ringtone.wav", 2.40, true}}) {
        SCOPED_TRACE(row.name);
        const Wav w = parse(readAll(committed(row.name)));
        ASSERT_TRUE(w.valid);
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 22050);
        EXPECT_EQ(w.bits, 16);
        // The tolerance is about 1,100 samples either way; 0.30 seconds is 6,615 samples.
        EXPECT_NEAR(double(w.samples.size()) / 22050.0, row.seconds, 0.05);
        int peak = 0;
        // Widened to int before abs, so that -32768 yields 32768.
        for (const int16_t s : w.samples)
            peak = std::max(peak, std::abs(int(s)));
        // Rules out a silent file, which would pass the upper limit of about 16,422 as well.
        EXPECT_GT(peak, 0);
        EXPECT_LE(peak, limit);
        if (row.silentEnds) {
            // The loop joins the last sample to the first: both silent, so it does not click.
            EXPECT_EQ(w.samples.front(), 0);
            EXPECT_EQ(w.samples.back(), 0);
        }
    }
}
