/*
 * Reads back the bytes that kit::mjpegAvi writes and checks them against the frames, size and rate
 * that went in. readAvi checks the RIFF header and has walk go through the nested chunks,
 * gathering header fields, frames and index entries into a Read. The first case then compares
 * these with the input and with each other; the second covers the moving pattern and the input the
 * writer must refuse.
 */
#include "kit/mjpeg_avi.h"

#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// RIFF numbers are little-endian whatever the host's byte order; four bytes must exist from this
// offset on.
quint32 u32(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<quint32>(d.constData() + at);
}
QByteArray code(const QByteArray& d, qsizetype at) {
    return d.mid(at, 4);
}

// What a reader finds in the file, read independently of the writer.
struct Read {
    quint32 usPerFrame = 0, totalFrames = 0, streams = 0, width = 0, height = 0, flags = 0;
    quint32 rate = 0, scale = 0, length = 0;
    QByteArray type, handler, compression;
    qint32 bmpWidth = 0, bmpHeight = 0;
    QList<QByteArray> frames;                 // '00dc' payloads in file order
    QList<qsizetype> frameAt;                 // offsets of their chunk headers
    QList<std::pair<quint32, quint32>> index; // idx1 offset, length
    // Where the 'movi' type code stands, the point from which index offsets are counted; -1 until
    // that list is found.
    qsizetype moviType = -1;
    bool allKeyFrames = true;
};

// Walks the chunks of [from, to), descending into LISTs, failing on any size that overruns.
void walk(const QByteArray& d, qsizetype from, qsizetype to, Read& r) {
    qsizetype at = from;
    while (at < to) {
        // A failed ASSERT leaves only this call: the walk that called it goes on with its next
        // chunk, and the test counts as failed either way.
        ASSERT_LE(at + 8, to) << "chunk header past its parent at " << at;
        const QByteArray id = code(d, at);
        const quint32 size = u32(d, at + 4);
        const qsizetype body = at + 8;
        ASSERT_LE(body + qsizetype(size), to) << id.toStdString() << " overruns at " << at;
        if (id == "LIST") {
            if (code(d, body) == "movi")
                r.moviType = body;
            // A LIST body opens with a four-byte type code, so its child chunks begin after that.
            walk(d, body + 4, body + size, r);
        } else if (id == "avih") {
            EXPECT_EQ(size, 56u);
            r.usPerFrame = u32(d, body);
            r.flags = u32(d, body + 12);
            r.totalFrames = u32(d, body + 16);
            r.streams = u32(d, body + 24);
            r.width = u32(d, body + 32);
            r.height = u32(d, body + 36);
        } else if (id == "strh") {
            r.type = code(d, body);
            r.handler = code(d, body + 4);
            r.scale = u32(d, body + 20);
            r.rate = u32(d, body + 24);
            r.length = u32(d, body + 32);
        } else if (id == "strf") {
            EXPECT_EQ(u32(d, body), 40u);
            r.bmpWidth = qint32(u32(d, body + 4));
            r.bmpHeight = qint32(u32(d, body + 8));
            r.compression = code(d, body + 16);
        } else if (id == "00dc") {
            r.frameAt.append(at);
            r.frames.append(d.mid(body, size));
        } else if (id == "idx1") {
            // An index entry is 16 bytes: the chunk's code, flags, offset and length. Flag 0x10
            // marks a key frame, which each MJPEG frame is, since it decodes without the others.
            for (qsizetype e = body; e + 16 <= body + qsizetype(size); e += 16) {
                EXPECT_EQ(code(d, e), "00dc");
                r.allKeyFrames = r.allKeyFrames && (u32(d, e + 4) & 0x10);
                r.index.append({u32(d, e + 8), u32(d, e + 12)});
            }
        }
        // Chunks are padded to an even length that the size field leaves out: a body of 5 bytes
        // moves on by 8 + 5 + 1 = 14 bytes.
        at = body + size + (size % 2);
    }
}

Read readAvi(const QByteArray& d) {
    Read r;
    EXPECT_EQ(code(d, 0), "RIFF");
    EXPECT_EQ(code(d, 8), "AVI ");
    // The RIFF size does not count its own code and size field, eight bytes together. The first
    // chunk follows the 'AVI ' code, at offset 12.
    EXPECT_EQ(u32(d, 4), quint32(d.size() - 8));
    walk(d, 12, d.size(), r);
    return r;
}

} // namespace

TEST(MjpegAvi, HeadersIndexAndFramesDescribeWhatWasGiven) {
    struct Case {
        int frames;
        QSize size;
        int fps;
    };
    // Odd sizes give odd JPEG lengths now and then, so chunk padding and index offsets are tried.
    const Case cases[] = {{1, {16, 16}, 1}, {40, {320, 240}, 10}, {7, {33, 17}, 25}};
    bool oddFrame = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames " << c.size.width() << "x"
                                        << c.size.height() << " at " << c.fps);
        const QByteArray avi = kit::mjpegAvi(kit::movingPattern(c.frames, c.size), c.fps);
        const Read r = readAvi(avi);
        // The rates tried divide a million evenly, so 25 frames per second gives exactly 40000 us.
        EXPECT_EQ(r.usPerFrame, quint32(1000000 / c.fps));
        EXPECT_EQ(r.flags & 0x10, 0x10u); // has an index
        EXPECT_EQ(r.totalFrames, quint32(c.frames));
        EXPECT_EQ(r.streams, 1u);
        EXPECT_EQ(r.width, quint32(c.size.width()));
        EXPECT_EQ(r.height, quint32(c.size.height()));
        EXPECT_EQ(r.type, "vids");
        EXPECT_EQ(r.handler, "MJPG");
        EXPECT_EQ(r.compression, "MJPG");
        // Rate and scale form a fraction, so only their quotient is compared and the writer may
        // pick the pair.
        EXPECT_EQ(r.rate / r.scale, quint32(c.fps));
        EXPECT_EQ(r.length, quint32(c.frames));
        EXPECT_EQ(r.bmpWidth, c.size.width());
        EXPECT_EQ(r.bmpHeight, c.size.height());
        // These three are fatal because the loop indexes both lists up to c.frames and adds its
        // offsets to moviType.
        ASSERT_GE(r.moviType, 0);
        ASSERT_EQ(r.frames.size(), c.frames);
        ASSERT_EQ(r.index.size(), c.frames);
        EXPECT_TRUE(r.allKeyFrames);
        for (int i = 0; i < c.frames; ++i) {
            // Index offsets count from the 'movi' code and not from the start of the file, so a
            // chunk right after that four-byte code has offset 4.
            EXPECT_EQ(r.moviType + r.index[i].first, r.frameAt[i]) << "index offset " << i;
            EXPECT_EQ(r.index[i].second, quint32(r.frames[i].size())) << i;
            const QImage frame = QImage::fromData(r.frames[i], "JPEG");
            EXPECT_EQ(frame.size(), c.size) << "frame " << i << " decodes";
            oddFrame = oddFrame || r.frames[i].size() % 2;
        }
    }
    EXPECT_TRUE(oddFrame) << "no frame needed a pad byte; the cases no longer try padding";
}

TEST(MjpegAvi, PatternMovesAndBadInputIsRefused) {
    const QList<QImage> frames = kit::movingPattern(3, QSize(64, 48));
    ASSERT_EQ(frames.size(), 3);
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
    EXPECT_THROW(kit::mjpegAvi({}, 10), std::invalid_argument);
    EXPECT_THROW(kit::mjpegAvi(frames, 0), std::invalid_argument);
    // One stream has one frame size, so a 64 by 48 frame followed by one of 32 by 24 must be
    // refused.
    const QList<QImage> mixed = {frames[0], frames[1].scaled(32, 24)};
    EXPECT_THROW(kit::mjpegAvi(mixed, 10), std::invalid_argument);
}
