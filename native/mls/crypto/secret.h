#pragma once

#include "mls/common/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace mls {

// Zeroes memory in a way the optimiser cannot drop (OPENSSL_cleanse).
void secureZero(void* data, size_t size);

// Owned key material. The buffer is zeroed before it is freed, whether the secret is destroyed or
// overwritten by a move; a moved-from secret is empty. Copies are explicit (clone()) so that key
// material is not duplicated by accident, and there is no operator== so that no one compares
// secrets in variable time; use constantTimeEqual.
template <class Alloc = std::allocator<uint8_t>> class BasicSecret {
public:
    BasicSecret() = default;
    explicit BasicSecret(size_t size, const Alloc& alloc = Alloc())
        : alloc_(alloc) {
        allocate(size);
    }
    explicit BasicSecret(BytesView bytes, const Alloc& alloc = Alloc())
        : alloc_(alloc) {
        allocate(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data_);
    }
    // Takes the bytes and zeroes the vector they came from.
    static BasicSecret take(Bytes&& bytes) {
        BasicSecret s{BytesView(bytes)};
        secureZero(bytes.data(), bytes.size());
        bytes.clear();
        return s;
    }

    BasicSecret(const BasicSecret&) = delete;
    BasicSecret& operator=(const BasicSecret&) = delete;

    BasicSecret(BasicSecret&& other) noexcept
        : alloc_(other.alloc_)
        , data_(other.data_)
        , size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    BasicSecret& operator=(BasicSecret&& other) noexcept {
        if (this != &other) {
            release();
            alloc_ = other.alloc_;
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~BasicSecret() { release(); }

    BasicSecret clone() const { return BasicSecret(view(), alloc_); }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    BytesView view() const { return BytesView(data_, size_); }
    std::span<uint8_t> span() { return std::span<uint8_t>(data_, size_); }
    operator BytesView() const { return view(); }

    // Zeroes and frees now rather than at destruction.
    void clear() { release(); }

private:
    void allocate(size_t size) {
        if (size == 0)
            return;
        data_ = std::allocator_traits<Alloc>::allocate(alloc_, size);
        size_ = size;
        std::fill_n(data_, size_, uint8_t{0});
    }
    void release() {
        if (data_ != nullptr) {
            secureZero(data_, size_);
            std::allocator_traits<Alloc>::deallocate(alloc_, data_, size_);
        }
        data_ = nullptr;
        size_ = 0;
    }

    [[no_unique_address]] Alloc alloc_{};
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

using Secret = BasicSecret<>;

// Compares in time that depends only on the lengths (CRYPTO_memcmp).
bool constantTimeEqual(BytesView a, BytesView b);

} // namespace mls
