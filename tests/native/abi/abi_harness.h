#pragma once

// A stand-in for the app's runtime: it loads the built library by path, keeps a registry of
// reply ports, posts through its own function and encodes arguments with its own little-endian
// encoder, written apart from the library's codec.

#include "bridge_generated/quillmoor_mls_abi.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qmabi {

using Bytes = std::vector<uint8_t>;

// Argument message builder.
class Msg {
public:
    Msg& u8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Msg& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Msg& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Msg& u64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Msg& bytes(const Bytes& v) {
        i32(static_cast<int32_t>(v.size()));
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    Msg& text(const std::string& s) { return bytes(Bytes(s.begin(), s.end())); }
    Msg& bytesList(const std::vector<Bytes>& items) {
        i32(static_cast<int32_t>(items.size()));
        for (const Bytes& v : items)
            bytes(v);
        return *this;
    }
    Msg& textList(const std::vector<std::string>& items) {
        i32(static_cast<int32_t>(items.size()));
        for (const std::string& v : items)
            text(v);
        return *this;
    }
    Msg& raw(const Bytes& v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    const Bytes& data() const { return b_; }

private:
    Bytes b_;
};

// Reads one reply.
class ReplyReader {
public:
    explicit ReplyReader(Bytes b)
        : b_(std::move(b)) {}
    uint8_t u8() { return take(1)[0]; }
    uint32_t u32() {
        const Bytes v = take(4);
        return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() {
        const uint64_t lo = u32();
        return lo | uint64_t(u32()) << 32;
    }
    Bytes bytes() { return take(static_cast<std::size_t>(i32())); }
    std::string text() {
        const Bytes v = bytes();
        return std::string(v.begin(), v.end());
    }
    std::vector<Bytes> bytesList() {
        std::vector<Bytes> out(static_cast<std::size_t>(i32()));
        for (Bytes& v : out)
            v = bytes();
        return out;
    }
    std::vector<std::string> textList() {
        std::vector<std::string> out(static_cast<std::size_t>(i32()));
        for (std::string& v : out)
            v = text();
        return out;
    }
    bool atEnd() const { return pos_ == b_.size(); }
    bool ok() const { return ok_; }

private:
    Bytes take(std::size_t n) {
        if (n > b_.size() - pos_) {
            ok_ = false;
            pos_ = b_.size();
            return Bytes(n);
        }
        Bytes v(b_.begin() + pos_, b_.begin() + pos_ + n);
        pos_ += n;
        return v;
    }
    Bytes b_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The built library's exports.
struct Library {
    void* handle = nullptr;
    QmBridgeDispatchFn dispatch = nullptr;
    QmVecNewFn vecNew = nullptr;
    QmVecResizeFn vecResize = nullptr;
    QmVecFreeFn vecFree = nullptr;
    QmContentHashFn contentHash = nullptr;
    QmStorePostFn storePost = nullptr;
    QmInitApiFn initApi = nullptr;
    QmCreateShutdownFn createShutdown = nullptr;
    QmDeviceRefFn addRef = nullptr;
    QmDeviceRefFn release = nullptr;
    QmTestInjectFn testInject = nullptr; // only in the fault-injecting build

    // Loads the library named by an environment variable; empty text when it worked.
    std::string load(const char* envVariable);
};

// Ports, replies and the post function.
class Runtime {
public:
    static Runtime& instance();

    static bool post(int64_t port, QmExternalBytes* message);

    int64_t newPort();
    // The reply posted to port, released back to the library once copied; none after 30 s.
    std::optional<Bytes> wait(int64_t port,
                              std::chrono::seconds timeout = std::chrono::seconds(30));
    // True when nothing arrives on the port within the short wait.
    bool silent(int64_t port, std::chrono::milliseconds wait);

    void setAccepting(bool accept);
    int64_t posted() const;
    int64_t released() const;
    // Releases every reply still held.
    void releaseAll();

private:
    struct Held {
        QmExternalBytes message;
    };
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<int64_t, std::deque<Held>> ports_;
    int64_t nextPort_ = 1000;
    int64_t posted_ = 0;
    int64_t released_ = 0;
    bool accepting_ = true;
};

} // namespace qmabi
