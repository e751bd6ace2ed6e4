#pragma once

#include "bridge/native_errors.h"
#include "platform/bytes.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

// The byte codec of native calls: little-endian integers, i32-prefixed byte strings and lists,
// presence-byte optionals, no padding.

// A device handle as an argument: the encoder adds one native count just before writing it.
struct DeviceArg {
    uint64_t handle;
};

// An argument buffer that grows through a resize function: to twice its size, or to what is
// needed when that is more.
struct WireBuffer {
    using Grow = std::function<uint8_t*(uint8_t* data, int32_t oldLength, int32_t newLength)>;
    static constexpr int32_t kInitialCapacity = 8;

    uint8_t* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
    Grow grow;

    void put(const void* bytes, int32_t n);
};

// The encoded size of arguments; throws NativeReplyError when a string, list or the whole
// message does not fit the wire's signed 32-bit lengths. Checked before a buffer is taken.
class ArgMeasure {
public:
    void add(const DeviceArg&) { addRaw(8); }
    void add(const QString& text) { addSized(text.toUtf8().size()); }
    void add(const Bytes& bytes) { addSized(bytes.size()); }
    void add(uint32_t) { addRaw(4); }
    void add(uint64_t) { addRaw(8); }
    void add(const QList<Bytes>& list);
    void add(const QStringList& list);
    int32_t total() const { return int32_t(total_); }

private:
    void addRaw(int64_t n);
    void addSized(int64_t n);
    int64_t total_ = 0;
};

class ArgEncoder {
public:
    ArgEncoder(WireBuffer& buffer, std::function<void(uint64_t)> addRef)
        : buffer_(buffer)
        , addRef_(std::move(addRef)) {}

    void put(const DeviceArg& device);
    void put(const QString& text);
    void put(const Bytes& bytes);
    void put(uint32_t v);
    void put(uint64_t v);
    void put(const QList<Bytes>& list);
    void put(const QStringList& list);

private:
    void putI32(int32_t v);
    WireBuffer& buffer_;
    std::function<void(uint64_t)> addRef_;
};

template <typename... Args> int32_t measureArguments(const Args&... args) {
    ArgMeasure m;
    (m.add(args), ...);
    return m.total();
}

template <typename... Args>
void encodeArguments(WireBuffer& buffer, std::function<void(uint64_t)> addRef,
                     const Args&... args) {
    ArgEncoder e(buffer, std::move(addRef));
    (e.put(args), ...);
}

// The argument message of a call as plain bytes, grown the same way as a library buffer.
template <typename... Args>
Bytes encodeArgumentBytes(std::function<void(uint64_t)> addRef, const Args&... args) {
    measureArguments(args...);
    Bytes storage(WireBuffer::kInitialCapacity, '\0');
    WireBuffer buffer;
    buffer.data = reinterpret_cast<uint8_t*>(storage.data());
    buffer.capacity = WireBuffer::kInitialCapacity;
    buffer.grow = [&storage](uint8_t*, int32_t, int32_t n) {
        storage.resize(n, '\0');
        return reinterpret_cast<uint8_t*>(storage.data());
    };
    encodeArguments(buffer, std::move(addRef), args...);
    storage.truncate(buffer.length);
    return storage;
}

// Strict reader of one reply value. Every shortfall, negative length, invalid UTF-8 in a text
// or byte left over raises NativeReplyError.
class WireReader {
public:
    WireReader(const uint8_t* data, int64_t length)
        : data_(data)
        , length_(length) {}

    uint8_t u8();
    bool boolean();
    int32_t i32();
    uint32_t u32();
    uint64_t u64();
    Bytes bytes();
    // A byte string left where it is: valid as long as the reply.
    QByteArrayView view();
    QString text();

    template <typename F> auto optional(F read) -> std::optional<std::invoke_result_t<F&>> {
        if (!boolean())
            return std::nullopt;
        return read();
    }
    template <typename F> auto list(F read) -> QList<std::invoke_result_t<F&>> {
        const int32_t n = count();
        QList<std::invoke_result_t<F&>> items;
        items.reserve(qMin<int32_t>(n, 1024));
        for (int32_t i = 0; i < n; ++i)
            items.append(read());
        return items;
    }

    // Throws unless every byte was read.
    void finish() const;

private:
    int32_t count();
    const uint8_t* take(int64_t n);

    const uint8_t* data_;
    int64_t length_;
    int64_t pos_ = 0;
};
