/*
 * Reads and writes the little-endian messages of the bridge and manages the memory blocks that
 * replies live in. A reader walks over borrowed input, checking bounds before each step and
 * throwing CodecError on malformed data. A writer appends to a block that grows by replacement and
 * can be released to a new owner, who later gives it back through freeReplyBlock. A block starts
 * with a header that records its size, followed by the payload. Freed blocks are zeroed, and a few
 * large ones are kept for reuse under a mutex. The UTF-8 functions share one decoder for strict
 * checks and lossy conversion.
 */
#include "bridge_generated/codec.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

namespace qm {

namespace {

constexpr std::size_t kHeader = kBlockHeader;

// Blocks of this size and more are kept when freed, a few at a time; larger than the top
// size they go back to the system.
constexpr std::size_t kKeepFrom = 64 * 1024;
constexpr std::size_t kKeepUpTo = 4 * 1024 * 1024;

// Holds up to four freed blocks. A block in a slot belongs to this object, and taking it empties
// the slot, so no two callers can get the same one.
class SpareBlocks {
public:
    // A kept 1 MiB block serves requests from 512 KiB to 1 MiB. Null means that nothing fits and
    // the caller must allocate.
    uint8_t* take(std::size_t size) {
        if (size < kKeepFrom)
            return nullptr;
        std::lock_guard lock(mutex_);
        for (uint8_t*& spare : spares_) {
            // Twice the size at most, so a small request does not hold a large block.
            if (spare && blockSize(spare) >= size && blockSize(spare) / 2 <= size)
                return std::exchange(spare, nullptr);
        }
        return nullptr;
    }

    // False when the block is not kept.
    bool keep(uint8_t* block) {
        const std::size_t size = blockSize(block);
        if (size < kKeepFrom || size > kKeepUpTo)
            return false;
        std::lock_guard lock(mutex_);
        for (uint8_t*& spare : spares_) {
            if (!spare) {
                spare = block;
                return true;
            }
        }
        // All slots are taken, so the block remains the caller's to free.
        return false;
    }

private:
    std::mutex mutex_;
    std::array<uint8_t*, 4> spares_{};
};

SpareBlocks& spareBlocks() {
    // Never destroyed: replies may be freed while the process exits.
    static SpareBlocks* s = new SpareBlocks;
    return *s;
}

// Decodes the sequence at s[i]: returns its length and whether it is valid. An invalid one
// reports its maximal valid prefix (at least one byte), which becomes one U+FFFD when lossy.
struct Step {
    std::size_t length;
    bool valid;
};

// Needs i < n. Only the second byte can have a narrower range than 80 to BF, and lo and hi hold
// that range; later bytes use the full one.
Step utf8Step(const uint8_t* s, std::size_t n, std::size_t i) {
    const uint8_t b0 = s[i];
    if (b0 < 0x80)
        return {1, true};
    std::size_t len;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        if (b0 == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        return {1, false};
    }
    // k counts the bytes accepted so far. For E2 82 41 the third byte fails and the result is
    // length 2, invalid, so a lossy conversion writes one U+FFFD and goes on at 41. Input that
    // ends inside a sequence leaves k below len and is invalid too.
    std::size_t k = 1;
    for (; k < len && i + k < n; ++k) {
        const uint8_t b = s[i + k];
        const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h)
            return {k, false};
    }
    return {k, k == len};
}

} // namespace

bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const Step step = utf8Step(s, text.size(), i);
        if (!step.valid)
            return false;
        i += step.length;
    }
    return true;
}

std::string lossyUtf8(ByteView bytes) {
    std::string out;
    // Only a first guess: a single bad byte turns into three, so the result can be longer than the
    // input.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step step = utf8Step(bytes.data(), bytes.size(), i);
        if (step.valid)
            out.append(reinterpret_cast<const char*>(bytes.data() + i), step.length);
        else
            out += "\xEF\xBF\xBD";
        i += step.length;
    }
    return out;
}

// The view points into the message and is valid only as long as that memory is. A failed check
// leaves the position unchanged.
ByteView Reader::take(std::size_t n) {
    if (n > remaining())
        throw CodecError("message too short");
    ByteView v = data_.subspan(pos_, n);
    pos_ += n;
    return v;
}

// Lowest byte first: 2C 01 00 00 reads as 300.
uint32_t Reader::u32() {
    ByteView v = take(4);
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

int32_t Reader::i32() {
    return static_cast<int32_t>(u32());
}

uint64_t Reader::u64() {
    // Two statements fix the order of the reads, low half first; within a single expression the
    // order would be open.
    const uint64_t lo = u32();
    const uint64_t hi = u32();
    return lo | hi << 32;
}

bool Reader::boolean() {
    const uint8_t b = take(1)[0];
    if (b > 1)
        throw CodecError("boolean out of range");
    return b == 1;
}

std::size_t Reader::length() {
    const int32_t n = i32();
    // Tested before the cast, which would turn -1 into a huge size.
    if (n < 0)
        throw CodecError("negative length");
    return static_cast<std::size_t>(n);
}

Bytes Reader::bytes() {
    ByteView v = view();
    return Bytes(v.begin(), v.end());
}

ByteView Reader::view() {
    return take(length());
}

std::string Reader::text() {
    ByteView v = take(length());
    std::string s(reinterpret_cast<const char*>(v.data()), v.size());
    if (!isValidUtf8(s))
        throw CodecError("text is not UTF-8");
    return s;
}

std::vector<Bytes> Reader::listOfBytes() {
    const std::size_t n = length();
    std::vector<Bytes> out;
    // Every item takes at least its 4-byte length: never reserve beyond what can follow.
    out.reserve(std::min(n, remaining() / 4));
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(bytes());
    return out;
}

std::vector<std::string> Reader::listOfText() {
    const std::size_t n = length();
    std::vector<std::string> out;
    out.reserve(std::min(n, remaining() / 4));
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(text());
    return out;
}

// Call after the last argument, so that a message longer than expected is refused instead of
// partly ignored.
void Reader::finish() const {
    if (pos_ != data_.size())
        throw CodecError("bytes left over after the arguments");
}

Writer::Writer() {
    grow(64);
}

Writer::~Writer() {
    if (block_)
        freeReplyBlock(block_);
}

// Doubling keeps repeated small appends cheap: with a capacity of 64, a need of 65 asks for 128.
// Growing moves the payload to another block and wipes the old one, so pointers taken earlier from
// data() or mutableData() become invalid.
void Writer::grow(std::size_t need) {
    if (need <= capacity_)
        return;
    uint8_t* fresh = takeBlock(std::max<std::size_t>(need, capacity_ * 2));
    if (!fresh)
        throw std::bad_alloc();
    if (block_) {
        std::memcpy(fresh + kHeader, block_ + kHeader, size_);
        freeReplyBlock(block_);
    }
    block_ = fresh;
    // Taken from the block itself, because a reused one can be larger than requested.
    capacity_ = blockSize(fresh);
}

// Counts n more bytes as written without filling them in; the caller does that through
// mutableData().
void Writer::extend(std::size_t n) {
    grow(size_ + n);
    size_ += n;
}

// Wipes the written bytes and keeps the block for the next message. After release() there is no
// block, so a new one is fetched.
void Writer::clear() {
    if (block_)
        cleanse(block_ + kHeader, size_);
    size_ = 0;
    if (!block_)
        grow(64);
}

uint8_t* Writer::mutableData() {
    return block_ + kHeader;
}

void Writer::reserve(std::size_t n) {
    grow(size_ + n);
}

void Writer::raw(ByteView v) {
    // v must not point into this writer's own block, since growing frees that block before the
    // copy below.
    grow(size_ + v.size());
    // An empty view may hold a null pointer, which memcpy doesn't accept even for zero bytes.
    if (!v.empty())
        std::memcpy(block_ + kHeader + size_, v.data(), v.size());
    size_ += v.size();
}

void Writer::u8(uint8_t v) {
    raw(ByteView(&v, 1));
}

void Writer::u32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    raw(b);
}

void Writer::i32(int32_t v) {
    u32(static_cast<uint32_t>(v));
}

void Writer::u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
}

void Writer::bytes(ByteView v) {
    // The reader takes lengths as signed 32-bit numbers, so a larger one would come back negative.
    if (v.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("byte string too long for the codec");
    // Room for the length and the data together, so the two appends below cause one growth at
    // most.
    reserve(4 + v.size());
    u32(static_cast<uint32_t>(v.size()));
    raw(v);
}

void Writer::listOfBytes(const std::vector<Bytes>& items) {
    i32(static_cast<int32_t>(items.size()));
    for (const Bytes& b : items)
        bytes(b);
}

void Writer::listOfText(const std::vector<std::string>& items) {
    i32(static_cast<int32_t>(items.size()));
    for (const std::string& s : items)
        text(s);
}

const uint8_t* Writer::data() const {
    return block_ + kHeader;
}

// Ownership passes to the caller, who must hand the block pointer, not the data pointer, to
// freeReplyBlock. The writer forgets the block, so its destructor doesn't free it a second time.
Writer::Released Writer::release() {
    Released r{block_ + kHeader, static_cast<int64_t>(size_), block_};
    block_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    return r;
}

uint8_t* replyBlockData(void* peer) {
    return static_cast<uint8_t*>(peer) + kHeader;
}

void freeReplyBlock(void* peer) {
    if (peer)
        giveBlock(static_cast<uint8_t*>(peer));
}

uint8_t* takeBlock(std::size_t size) {
    // Keeps the header plus the size from wrapping around to a tiny allocation.
    if (size > std::numeric_limits<std::size_t>::max() - kHeader)
        return nullptr;
    // A kept block was cleansed, so it is as zeroed as a fresh one.
    uint8_t* block = spareBlocks().take(size);
    if (!block) {
        block = static_cast<uint8_t*>(std::calloc(kHeader + size, 1));
        if (!block)
            return nullptr;
        // The size stays in the header for the block's whole life, also while it is kept as a
        // spare, and tells how much to wipe on return.
        std::memcpy(block, &size, sizeof size);
    }
    return block;
}

std::size_t blockSize(const uint8_t* block) {
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    return size;
}

void giveBlock(uint8_t* block) {
    if (!block)
        return;
    // Wipes the full payload, not just the part used, and does so before the block is offered for
    // reuse, as another thread may take it at once. The header is left alone because its size is
    // still needed.
    cleanse(block + kHeader, blockSize(block));
    if (!spareBlocks().keep(block))
        std::free(block);
}

} // namespace qm
