/*
 * Builds a looping GIF in memory: header, colour table and loop block once, then a control block,
 * an image descriptor and packed pixel codes for each frame. BitWriter collects the codes of one
 * frame and cuts them into sub-blocks at the end.
 */
#include "kit/gif_bytes.h"

namespace kit {

namespace {

// Low byte first, as GIF stores its numbers: 640 becomes 0x80 0x02.
void le16(QByteArray& out, int v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// LSB-first bit packing into sub-blocks of at most 255 bytes.
class BitWriter {
public:
    // Code 4 followed by code 1, three bits each, fills the low six bits of a byte with 0x0c.
    void put(int code, int width) {
        for (int i = 0; i < width; ++i) {
            if ((code >> i) & 1)
                current_ |= char(1 << bit_);
            if (++bit_ == 8)
                flush();
        }
    }
    QByteArray blocks() {
        // A partly filled last byte is padded with zero bits. 600 bytes become blocks of 255, 255
        // and 90, and an empty block ends the data.
        if (bit_ > 0)
            flush();
        QByteArray out;
        for (qsizetype at = 0; at < bytes_.size(); at += 255) {
            const QByteArray part = bytes_.mid(at, 255);
            out.append(char(part.size()));
            out.append(part);
        }
        out.append('\0');
        return out;
    }

private:
    void flush() {
        bytes_.append(current_);
        current_ = 0;
        bit_ = 0;
    }
    QByteArray bytes_;
    char current_ = 0;
    int bit_ = 0;
};

} // namespace

QByteArray gifOfFrames(QSize size, const QList<QColor>& frames) {
    const int colours = 4;
    QByteArray out("GIF89a");
    le16(out, size.width());
    le16(out, size.height());
    out.append(char(0x80 | 0x01)); // a global table of four entries
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < colours; ++i) {
        // The header promises four entries, so a shorter list is filled up with black.
        const QColor c = i < frames.size() ? frames[i] : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    // Loop for ever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int f = 0; f < frames.size(); ++f) {
        out.append("\x21\xf9\x04\x04", 4); // keep the frame, 10 ms units
        le16(out, 10);
        out.append('\0');
        out.append('\0');
        out.append(char(0x2c));
        le16(out, 0);
        le16(out, 0);
        le16(out, size.width());
        le16(out, size.height());
        out.append('\0');
        out.append(char(2)); // minimum code size: clear is 4, end is 5, codes are 3 bits
        BitWriter bits;
        const int pixels = size.width() * size.height();
        for (int p = 0; p < pixels; ++p) {
            // Code 6 is the first free one, and a pair of pixels adds just that entry. Clearing
            // then keeps the decoder from growing to 4-bit codes.
            if (p % 2 == 0)
                bits.put(4, 3);
            bits.put(f % colours, 3);
        }
        bits.put(5, 3);
        out.append(bits.blocks());
    }
    out.append(char(0x3b));
    return out;
}

} // namespace kit
