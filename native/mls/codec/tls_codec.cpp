/*
 * Reads and writes big-endian integers and length-prefixed byte strings. Reader moves a position
 * through a borrowed view, and its reads pass through need before touching data; the views and
 * sub-readers it hands out share that memory, which must outlive them. Writer appends to its own
 * buffer, and varintSize picks the header width for it.
 */
#include "mls/codec/tls_codec.h"

namespace mls::codec {

size_t varintSize(size_t n) {
    if (n < 64)
        return 1;
    if (n < 16384)
        return 2;
    if (n <= kMaxVarint)
        return 4;
    throw ProtocolError("length too large for a variable-length header");
}

void Reader::need(size_t n) const {
    // Comparing with what remains avoids a sum of position and n that could overflow.
    if (n > remaining())
        throw DecodeError("input too short");
}

uint8_t Reader::u8() {
    need(1);
    return data_[pos_++];
}

uint16_t Reader::u16() {
    need(2);
    const uint16_t v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
}

uint32_t Reader::u32() {
    need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | data_[pos_ + i];
    pos_ += 4;
    return v;
}

uint64_t Reader::u64() {
    need(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | data_[pos_ + i];
    pos_ += 8;
    return v;
}

uint32_t Reader::varint() {
    need(1);
    const uint8_t first = data_[pos_];
    // The top two bits of the first byte select the width; the remaining bits begin the value.
    switch (first >> 6) {
    case 0:
        ++pos_;
        return first;
    case 1: {
        need(2);
        // Bytes 0x41 0x00 give (1 << 8) | 0 = 256.
        const uint32_t v = ((first & 0x3fu) << 8) | data_[pos_ + 1];
        // Below 64 one byte would have done; refusing it leaves each length a single encoding.
        if (v < 64)
            throw DecodeError("variable-length header not in its shortest form");
        pos_ += 2;
        return v;
    }
    case 2: {
        need(4);
        uint32_t v = first & 0x3fu;
        for (int i = 1; i < 4; ++i)
            v = (v << 8) | data_[pos_ + i];
        if (v < 16384)
            throw DecodeError("variable-length header not in its shortest form");
        pos_ += 4;
        return v;
    }
    default:
        throw DecodeError("variable-length header with reserved prefix");
    }
}

BytesView Reader::raw(size_t n) {
    need(n);
    BytesView v = data_.subspan(pos_, n);
    pos_ += n;
    return v;
}

BytesView Reader::opaqueView() {
    const uint32_t n = varint();
    return raw(n);
}

Bytes Reader::opaque() {
    // The length is checked against the input before anything is allocated.
    const BytesView v = opaqueView();
    return Bytes(v.begin(), v.end());
}

Reader Reader::sub() {
    return Reader(opaqueView());
}

bool Reader::presence() {
    const uint8_t b = u8();
    if (b > 1)
        throw DecodeError("optional presence byte not 0 or 1");
    return b == 1;
}

void Reader::finish() const {
    if (!empty())
        throw DecodeError("trailing bytes after structure");
}

void Writer::u16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v >> 8));
    out_.push_back(static_cast<uint8_t>(v));
}

void Writer::u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out_.push_back(static_cast<uint8_t>(v >> shift));
}

void Writer::u64(uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out_.push_back(static_cast<uint8_t>(v >> shift));
}

void Writer::varint(size_t n) {
    switch (varintSize(n)) {
    case 1:
        u8(static_cast<uint8_t>(n));
        break;
    case 2:
        // The marker bits sit above the value: 300 (0x012c) becomes 0x412c.
        u16(static_cast<uint16_t>(0x4000u | n));
        break;
    default:
        u32(static_cast<uint32_t>(0x80000000u | n));
        break;
    }
}

void Writer::opaque(BytesView b) {
    varint(b.size());
    raw(b);
}

// Puts the header in front of a body already written from start on, because its width depends on
// the final length. A body of 63 bytes shifts by one, one of 64 by two. Nested calls work since
// the inner header is in place before the outer length is taken.
void Writer::insertHeader(size_t start) {
    const size_t n = out_.size() - start;
    Writer header;
    header.varint(n);
    out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(start), header.out_.begin(),
                header.out_.end());
}

} // namespace mls::codec
