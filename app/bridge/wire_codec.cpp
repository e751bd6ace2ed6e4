/*
 * Packs native call arguments into bytes and unpacks a reply value with strict checks. A measuring
 * pass adds up the encoded size first, which lets the encoder narrow lengths to 32 bits without
 * checking them again. Both passes assume the same layout, so a change to how a type is written
 * must be made in measuring, encoding and reading together.
 */
#include "bridge/wire_codec.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kMaxWire = std::numeric_limits<int32_t>::max();

[[noreturn]] void malformed() {
    throw NativeReplyError("malformed native reply");
}

} // namespace

void WireBuffer::put(const void* bytes, int32_t n) {
    if (n <= 0)
        return;
    const int64_t needed = int64_t(length) + n;
    if (needed > capacity) {
        // Worked out in 64 bits so that doubling cannot overflow. With capacity 8 and length 6,
        // adding 5 bytes needs 11 and grows to 16; adding 30 needs 36 and grows to exactly 36.
        const int64_t next =
            std::min<int64_t>(std::max<int64_t>(int64_t(capacity) * 2, needed), kMaxWire);
        data = grow(data, capacity, int32_t(next));
        if (data == nullptr)
            throw std::bad_alloc();
        capacity = int32_t(next);
    }
    std::memcpy(data + length, bytes, size_t(n));
    length += n;
}

void ArgMeasure::addRaw(int64_t n) {
    total_ += n;
    // Checked after each addition, so total() can narrow to 32 bits without loss.
    if (total_ > kMaxWire)
        throw NativeReplyError("native call arguments too large");
}

void ArgMeasure::addSized(int64_t n) {
    if (n > kMaxWire)
        throw NativeReplyError("native call argument too large");
    addRaw(4 + n);
}

void ArgMeasure::add(const QList<Bytes>& list) {
    // Stands for the four-byte item count. A list of "ab" and "" measures 4 + 6 + 4 = 14 bytes.
    addSized(0);
    for (const Bytes& b : list)
        add(b);
}

void ArgMeasure::add(const QStringList& list) {
    addSized(0);
    for (const QString& s : list)
        add(s);
}

void ArgEncoder::putI32(int32_t v) {
    uint8_t b[4];
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(uint32_t(v) >> (8 * i));
    buffer_.put(b, 4);
}

void ArgEncoder::put(uint32_t v) {
    putI32(int32_t(v));
}

void ArgEncoder::put(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(v >> (8 * i));
    buffer_.put(b, 8);
}

void ArgEncoder::put(const DeviceArg& device) {
    if (addRef_)
        addRef_(device.handle);
    put(device.handle);
}

void ArgEncoder::put(const Bytes& bytes) {
    putI32(int32_t(bytes.size()));
    buffer_.put(bytes.constData(), int32_t(bytes.size()));
}

void ArgEncoder::put(const QString& text) {
    put(text.toUtf8());
}

void ArgEncoder::put(const QList<Bytes>& list) {
    putI32(int32_t(list.size()));
    for (const Bytes& b : list)
        put(b);
}

void ArgEncoder::put(const QStringList& list) {
    putI32(int32_t(list.size()));
    for (const QString& s : list)
        put(s);
}

const uint8_t* WireReader::take(int64_t n) {
    // Compares with what is left instead of adding n to pos_, so a huge n cannot overflow. A
    // failed take leaves pos_ where it was.
    if (n < 0 || length_ - pos_ < n)
        malformed();
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}

uint8_t WireReader::u8() {
    return *take(1);
}

bool WireReader::boolean() {
    const uint8_t b = u8();
    if (b > 1)
        malformed();
    return b == 1;
}

uint32_t WireReader::u32() {
    const uint8_t* p = take(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

int32_t WireReader::i32() {
    return int32_t(u32());
}

uint64_t WireReader::u64() {
    const uint8_t* p = take(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

int32_t WireReader::count() {
    const int32_t n = i32();
    if (n < 0)
        malformed();
    return n;
}

Bytes WireReader::bytes() {
    const QByteArrayView v = view();
    return Bytes(v.data(), v.size());
}

QByteArrayView WireReader::view() {
    const int32_t n = count();
    const uint8_t* p = take(n);
    return QByteArrayView(reinterpret_cast<const char*>(p), n);
}

QString WireReader::text() {
    const int32_t n = count();
    const uint8_t* p = take(n);
    // Stateless makes a sequence cut off at the end an error, and ConvertInitialBom keeps a
    // leading byte order mark as a character. hasError() means something only after the conversion
    // to QString has run.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString s = decoder(QByteArrayView(p, n));
    if (decoder.hasError())
        malformed();
    return s;
}

void WireReader::finish() const {
    if (pos_ != length_)
        malformed();
}
