#pragma once

#include "api/mls/secure_bytes.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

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

    // Runs read(entries) under the read lock: one consistent picture, in ascending bytewise
    // key order. The entries are not copied.
    template <class F> void read(F&& reader) const {
        std::shared_lock lock(lock_);
        reader(static_cast<const std::map<Bytes, Bytes>&>(entries_));
    }

private:
    template <class F> void write(F&& change);

    mutable std::shared_mutex lock_;
    std::map<Bytes, Bytes> entries_;
    std::atomic<bool> poisoned_{false};
};

// Keys of the entries. Each value starts with a format-version byte.
namespace store_key {
// 'S', the signature scheme 0x0807, the public key.
Bytes signer(ByteView publicKey);
// 'K', the KeyPackageRef.
Bytes keyPackage(ByteView keyPackageRef);
// 'G', the id's length as u32 big-endian, the id: every entry of one group and no other.
Bytes groupPrefix(std::string_view groupId);
// The prefix and one part: '1' slow state, '2' fast state, '3' pending commit.
Bytes group(std::string_view groupId, char part);
} // namespace store_key

} // namespace qm
