/*
 * Builds a Motion-JPEG AVI in memory from still images, draws test frames for it and writes the
 * result to disk. The frames are compressed first, because the headers need the frame count and
 * the largest JPEG before any frame is written. Riff then lays out nested chunks in one growing
 * buffer; an open must be matched by a close, innermost first, since closing fills in the size.
 * The index at the end repeats where each frame chunk starts and how long its JPEG is.
 */
#include "kit/mjpeg_avi.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QPainter>
#include <QtEndian>
#include <stdexcept>

namespace {

// Little-endian RIFF writing with chunk sizes patched in once a chunk is closed.
class Riff {
public:
    void fourcc(const char (&code)[5]) { out_.append(code, 4); }
    void u32(quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out_.append(b, 4);
    }
    void u16(quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out_.append(b, 2);
    }
    // Opens a chunk (or a RIFF/LIST with its form type); returns where its size lives.
    qsizetype open(const char (&id)[5]) {
        fourcc(id);
        // An offset and not a pointer, because the buffer may move as it grows before close comes
        // back to patch it.
        const qsizetype at = out_.size();
        u32(0);
        return at;
    }
    qsizetype openList(const char (&id)[5], const char (&type)[5]) {
        const qsizetype at = open(id);
        // Written after the size field, so the form type counts towards the list's size.
        fourcc(type);
        return at;
    }
    void close(qsizetype sizeAt) {
        // Counts what follows the four size bytes. For a chunk at the start of the buffer with
        // five payload bytes, the size field is at 4 and the buffer ends at 13, giving 13 - 4 - 4
        // = 5; the pad then makes the buffer 14 long.
        const auto size = quint32(out_.size() - sizeAt - 4);
        qToLittleEndian(size, out_.data() + sizeAt);
        if (out_.size() % 2) // chunks start on even offsets; the pad is not counted
            out_.append('\0');
    }
    void bytes(const QByteArray& data) { out_.append(data); }
    qsizetype size() const { return out_.size(); }
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

QByteArray jpeg(const QImage& frame, int quality) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the frame is brought to an opaque format first.
    if (!frame.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", quality))
        throw std::runtime_error("mjpegAvi: JPEG writer missing");
    return data;
}

constexpr quint32 hasIndex = 0x10; // AVIF_HASINDEX
constexpr quint32 keyFrame = 0x10; // AVIIF_KEYFRAME

} // namespace

QByteArray kit::mjpegAvi(const QList<QImage>& frames, int framesPerSecond, int jpegQuality) {
    if (frames.isEmpty() || framesPerSecond <= 0)
        throw std::invalid_argument("mjpegAvi: needs frames and a positive rate");
    const QSize size = frames.first().size();
    QList<QByteArray> jpegs;
    quint32 largest = 0;
    for (const QImage& frame : frames) {
        if (frame.size() != size)
            throw std::invalid_argument("mjpegAvi: frames differ in size");
        jpegs.append(jpeg(frame, jpegQuality));
        largest = std::max(largest, quint32(jpegs.last().size()));
    }
    const auto count = quint32(jpegs.size());
    const auto w = quint32(size.width());
    const auto h = quint32(size.height());

    Riff r;
    const qsizetype riff = r.openList("RIFF", "AVI ");
    const qsizetype hdrl = r.openList("LIST", "hdrl");
    const qsizetype avih = r.open("avih");
    // Whole microseconds: 30 frames per second gives 33333. The stream header below carries the
    // rate exactly.
    r.u32(quint32(1000000 / framesPerSecond)); // microseconds per frame
    r.u32(largest * quint32(framesPerSecond)); // max bytes per second
    r.u32(0);                                  // padding granularity
    r.u32(hasIndex);
    r.u32(count);
    r.u32(0); // initial frames
    r.u32(1); // streams
    r.u32(largest);
    r.u32(w);
    r.u32(h);
    for (int i = 0; i < 4; ++i)
        r.u32(0);
    r.close(avih);

    const qsizetype strl = r.openList("LIST", "strl");
    const qsizetype strh = r.open("strh");
    r.fourcc("vids");
    r.fourcc("MJPG");
    r.u32(0); // flags
    r.u16(0); // priority
    r.u16(0); // language
    r.u32(0); // initial frames
    r.u32(1); // scale: rate / scale = frames per second
    r.u32(quint32(framesPerSecond));
    r.u32(0); // start
    r.u32(count);
    r.u32(largest);
    r.u32(0xFFFFFFFF); // quality: default
    r.u32(0);          // sample size: varies
    r.u16(0);          // frame rectangle
    r.u16(0);
    r.u16(quint16(w));
    r.u16(quint16(h));
    r.close(strh);
    const qsizetype strf = r.open("strf"); // BITMAPINFOHEADER
    r.u32(40);
    r.u32(w);
    r.u32(h);
    r.u16(1);  // planes
    r.u16(24); // bits per pixel
    r.fourcc("MJPG");
    r.u32(w * h * 3);
    r.u32(0);
    r.u32(0);
    r.u32(0);
    r.u32(0);
    r.close(strf);
    r.close(strl);
    r.close(hdrl);

    const qsizetype movi = r.openList("LIST", "movi");
    const qsizetype moviType = movi + 4; // index offsets count from the list's 'movi' code
    QList<std::pair<quint32, quint32>> index;
    for (const QByteArray& frame : jpegs) {
        // Taken before the chunk is opened, so it points at the chunk's id. The first offset is 4,
        // just past the 'movi' code; if that JPEG has 1001 bytes, the next is 4 + 8 + 1001 + 1 =
        // 1014. The length leaves out the chunk header and the pad.
        index.append({quint32(r.size() - moviType), quint32(frame.size())});
        const qsizetype chunk = r.open("00dc");
        r.bytes(frame);
        r.close(chunk);
    }
    r.close(movi);

    const qsizetype idx1 = r.open("idx1");
    for (const auto& [offset, length] : index) {
        r.fourcc("00dc");
        r.u32(keyFrame);
        r.u32(offset);
        r.u32(length);
    }
    r.close(idx1);
    r.close(riff);
    return r.take();
}

QList<QImage> kit::movingPattern(int count, QSize size) {
    QList<QImage> frames;
    for (int i = 0; i < count; ++i) {
        QImage frame(size, QImage::Format_RGB32);
        // Runs from 0 on the first frame to 1 on the last: five frames give 0, 0.25, 0.5, 0.75 and
        // 1. A single frame takes 0, since count - 1 would be a zero divisor.
        const qreal t = count > 1 ? qreal(i) / (count - 1) : 0;
        frame.fill(QColor::fromHsvF(0.6 - 0.5 * t, 0.5, 0.35));
        QPainter p(&frame);
        // At 320 x 240 the square is 80 wide and its left edge moves from 0 to 240, so it ends
        // flush with the right border.
        const int side = size.height() / 3;
        // A square crosses the frame left to right while a bar drops, each in its own colour.
        p.fillRect(QRect(int(t * (size.width() - side)), (size.height() - side) / 2, side, side),
                   QColor(255, 190, 40));
        p.fillRect(QRect(0, int(t * (size.height() - 12)), size.width(), 12), QColor(60, 220, 120));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(std::max(10, size.height() / 8));
        p.setFont(font);
        p.drawText(QRect(QPoint(0, 0), size).adjusted(8, 4, -8, -4), Qt::AlignRight | Qt::AlignTop,
                   QString::number(i + 1));
        frames.append(frame);
    }
    return frames;
}

bool kit::writePatternAvi(const QString& path, int count, QSize size, int framesPerSecond) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray data = mjpegAvi(movingPattern(count, size), framesPerSecond);
    // Flushing pushes out QFile's own buffer, so an error that shows only then still gives false.
    return file.write(data) == data.size() && file.flush();
}
