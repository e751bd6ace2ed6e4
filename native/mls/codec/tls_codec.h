#pragma once

// The TLS presentation codec of MLS: big-endian integers, the variable-length header
// (1, 2 or 4 bytes, shortest form only), presence-byte optionals and length-bounded vectors.
// Decoding is strict: every read is bounds-checked, nothing is allocated beyond the bytes that
// remain, and a top-level decode must consume its whole input.

#include "mls/common/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mls {

// Bytes that do not decode as the structure they were meant to be.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace codec {

// The largest value the variable-length header can carry (30 bits).
inline constexpr uint32_t kMaxVarint = (uint32_t{1} << 30) - 1;

// Size in bytes of the shortest header for n; n must not exceed kMaxVarint.
size_t varintSize(size_t n);

class Reader {
public:
    explicit Reader(BytesView data)
        : data_(data) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();

    // A variable-length header; non-minimal forms and the reserved prefix 11 are refused.
    uint32_t varint();

    // n raw bytes, viewed in place.
    BytesView raw(size_t n);
    // opaque<V>: a header, then that many bytes.
    Bytes opaque();
    BytesView opaqueView();

    // A header, then a reader over exactly that many bytes; the caller reads the items of a
    // vector from it until it is empty.
    Reader sub();

    // The presence byte of optional<T>: only 0 and 1 are legal.
    bool presence();

    template <class F> auto optional(F&& readItem) -> std::optional<decltype(readItem(*this))> {
        if (!presence())
            return std::nullopt;
        return readItem(*this);
    }

    // A vector of items bounded by its byte length; a last item that straddles the end fails.
    template <class F> auto vector(F&& readItem) -> std::vector<decltype(readItem(*this))> {
        Reader items = sub();
        std::vector<decltype(readItem(items))> out;
        while (!items.empty()) {
            const size_t before = items.remaining();
            out.push_back(readItem(items));
            // An item that consumes nothing would loop forever; no MLS structure is empty.
            if (items.remaining() == before)
                throw DecodeError("vector item of zero size");
        }
        return out;
    }

    size_t remaining() const { return data_.size() - pos_; }
    bool empty() const { return remaining() == 0; }
    size_t position() const { return pos_; }
    // The bytes read so far by this reader.
    BytesView consumed() const { return data_.first(pos_); }

    // Throws unless every byte has been read.
    void finish() const;

private:
    void need(size_t n) const;

    BytesView data_;
    size_t pos_ = 0;
};

class Writer {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void varint(size_t n);
    void raw(BytesView b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void opaque(BytesView b);
    void presence(bool present) { u8(present ? 1 : 0); }

    // Writes whatever body() writes, preceded by its length header.
    template <class F> void withLength(F&& body) {
        const size_t start = out_.size();
        body(*this);
        insertHeader(start);
    }

    template <class T, class F> void optional(const std::optional<T>& v, F&& writeItem) {
        presence(v.has_value());
        if (v)
            writeItem(*this, *v);
    }

    template <class T, class F> void vector(const std::vector<T>& items, F&& writeItem) {
        withLength([&](Writer& w) {
            for (const auto& item : items)
                writeItem(w, item);
        });
    }

    const Bytes& bytes() const { return out_; }
    Bytes take() { return std::move(out_); }
    size_t size() const { return out_.size(); }

private:
    void insertHeader(size_t start);

    Bytes out_;
};

// Structures decode with `static T decode(Reader&)` and encode with `void encode(Writer&) const`.
template <class T> T decodeAll(BytesView data) {
    Reader r(data);
    T value = T::decode(r);
    r.finish();
    return value;
}

template <class T> Bytes encodeToBytes(const T& value) {
    Writer w;
    value.encode(w);
    return w.take();
}

} // namespace codec
} // namespace mls
