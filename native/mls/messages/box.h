#pragma once

// Heap-held members with value semantics (deep copy, deep equality). Vectors whose items can be
// one or two bytes on the wire (a blank tree node, a proposal reference) hold these instead of
// large structures inline, so a hostile input cannot make memory grow hundreds of times faster
// than its own length.

#include <memory>
#include <optional>
#include <utility>

namespace mls {

// A T that is always present.
template <class T> class Boxed {
public:
    Boxed()
        : p_(std::make_unique<T>()) {}
    Boxed(T value)
        : p_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other)
        : p_(std::make_unique<T>(*other.p_)) {}
    Boxed(Boxed&& other) noexcept
        : p_(std::exchange(other.p_, nullptr)) {}
    Boxed& operator=(Boxed other) noexcept {
        p_.swap(other.p_);
        return *this;
    }

    // A moved-from box is empty; only assigning to it is valid.
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }

    friend bool operator==(const Boxed& a, const Boxed& b) { return *a.p_ == *b.p_; }

private:
    std::unique_ptr<T> p_;
};

// Like std::optional<T>, with the value on the heap: an empty one costs a pointer.
template <class T> class HeapOptional {
public:
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    HeapOptional(T value)
        : p_(std::make_unique<T>(std::move(value))) {}
    HeapOptional(const HeapOptional& other)
        : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(HeapOptional other) noexcept {
        p_.swap(other.p_);
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    void reset() { p_.reset(); }

    friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || *a.p_ == *b.p_;
    }
    friend bool operator==(const HeapOptional& a, std::nullopt_t) { return !a.has_value(); }

private:
    std::unique_ptr<T> p_;
};

} // namespace mls
