#pragma once

#include "api/mls/secure_bytes.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace qm {

// The device's key store: an ordered map of byte strings with its own reader-writer lock. It is
// the innermost lock of a device. A fault while its write lock is held poisons it; a poisoned
// store can no longer be exported.
class KeyStore {
public:
    KeyStore() = default;
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;
    ~KeyStore();

    void put(Bytes key, Bytes value);
    std::optional<Bytes> get(ByteView key) const;
    void erase(ByteView key);
    void erasePrefix(ByteView prefix);
    std::size_t size() const;
    bool poisoned() const { return poisoned_.load(); }

    // Visits every entry in ascending bytewise key order under the read lock.
    template <class F> void forEach(F&& visit) const {
        std::shared_lock lock(lock_);
        for (const auto& [k, v] : entries_)
            visit(ByteView(k), ByteView(v));
    }

private:
    template <class F> void write(F&& change);

    mutable std::shared_mutex lock_;
    std::map<Bytes, Bytes> entries_;
    std::atomic<bool> poisoned_{false};
};

} // namespace qm
