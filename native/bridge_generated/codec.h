#pragma once

#include "api/mls/secure_bytes.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// An argument message that does not decode; answered with a failure text.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequences.
bool isValidUtf8(std::string_view s);

// Lossy UTF-8: every invalid sequence becomes U+FFFD.
std::string lossyUtf8(ByteView bytes);

// Little-endian reader of one argument message. Every read stays inside the message; texts and
// lists are copied out, byte strings can be taken as views that live as long as the message.
class Reader {
public:
    explicit Reader(ByteView message)
        : data_(message) {}

    uint32_t u32();
    int32_t i32();
    uint64_t u64();
    bool boolean();
    Bytes bytes();
    ByteView view();
    std::string text();
    std::vector<Bytes> listOfBytes();
    std::vector<std::string> listOfText();
    // The whole message must have been read.
    void finish() const;

    std::size_t remaining() const { return data_.size() - pos_; }

private:
    ByteView take(std::size_t n);
    // A non-negative length or count.
    std::size_t length();

    ByteView data_;
    std::size_t pos_ = 0;
};

// Little-endian writer of one reply. The bytes live in a block whose layout the reply release
// function knows, so the finished reply goes to the runtime as it is.
class Writer {
public:
    Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    void reserve(std::size_t n);
    // Makes room for `need` bytes in all, so pointers into the reply stay put while it fills.
    void grow(std::size_t need);
    // Appends n bytes left for the caller to fill.
    void extend(std::size_t n);
    // Drops what was written (cleansed) and starts again.
    void clear();
    void u8(uint8_t v);
    void u32(uint32_t v);
    void i32(int32_t v);
    void u64(uint64_t v);
    void boolean(bool v) { u8(v ? 1 : 0); }
    void raw(ByteView v);
    void bytes(ByteView v);
    void text(std::string_view v) { bytes(asBytes(v)); }
    void listOfBytes(const std::vector<Bytes>& items);
    void listOfText(const std::vector<std::string>& items);

    std::size_t size() const { return size_; }
    const uint8_t* data() const;
    uint8_t* mutableData();

    // Hands the block over: data pointer and the peer that the release function takes.
    struct Released {
        uint8_t* data;
        int64_t length;
        void* peer;
    };
    Released release();

private:
    uint8_t* block_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// The memory behind replies and argument buffers: a 16-byte header holding the usable size,
// then the bytes, zeroed. A freed block is cleansed; large ones are then kept for the next
// request rather than given back to the system, since backups and attachments pass in 1 MiB
// pieces and fresh memory costs a page fault per page.
inline constexpr std::size_t kBlockHeader = 16;
// The block's start; its usable size, at least `size`, is in the header.
uint8_t* takeBlock(std::size_t size);
std::size_t blockSize(const uint8_t* block);
void giveBlock(uint8_t* block);

// Reply blocks: a block whose bytes follow its header. Freed with cleansing.
uint8_t* replyBlockData(void* peer);
void freeReplyBlock(void* peer);

} // namespace qm
