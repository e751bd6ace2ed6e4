#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qm {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Zeroes memory in a way the optimiser keeps.
void cleanse(void* data, std::size_t size);

inline void cleanse(Bytes& b) {
    cleanse(b.data(), b.size());
}

inline void cleanse(std::string& s) {
    cleanse(s.data(), s.size());
}

// Bytes that are zeroed when they go out of scope, on every way out.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t n)
        : bytes_(n) {}
    explicit SecretBytes(ByteView v)
        : bytes_(v.begin(), v.end()) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& o) noexcept
        : bytes_(std::move(o.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& o) noexcept {
        if (this != &o) {
            cleanse(bytes_);
            bytes_ = std::move(o.bytes_);
        }
        return *this;
    }
    ~SecretBytes() { cleanse(bytes_); }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    ByteView view() const { return bytes_; }
    Bytes& raw() { return bytes_; }
    // Copies out; the caller takes over the duty to cleanse.
    Bytes copy() const { return bytes_; }

private:
    Bytes bytes_;
};

inline ByteView asBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace qm
