/*
 * Holds byte-string entries in an ordered map and zeroes values when they are replaced, erased or
 * left at destruction. Changes run through one template that takes the exclusive lock and flags
 * the store as poisoned on an unexpected exception; lookups and the size share the lock. The
 * functions at the end build the keys, and those for groups are shaped so that one prefix erase
 * removes one whole group.
 */
#include "api/mls/key_store.h"

#include "api/mls/failure.h"
#include "bridge_generated/fault.h"

#include <algorithm>

namespace qm {

KeyStore::~KeyStore() {
    for (auto& [k, v] : entries_)
        cleanse(v);
}

template <class F> void KeyStore::write(F&& change) {
    std::unique_lock lock(lock_);
    try {
        checkFaultPoint(fault_point::kKeyStoreWrite);
        change();
    } catch (const MlsFailure&) {
        throw;
    } catch (...) {
        // The change may be half made. The flag is set while the exclusive lock is still held, so
        // the next reader to get the lock sees it.
        poisoned_.store(true);
        throw;
    }
}

void KeyStore::put(Bytes key, Bytes value) {
    write([&] {
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            // Moving the new value in would release the old buffer with its contents intact, so it
            // is zeroed first.
            cleanse(it->second);
            it->second = std::move(value);
        } else {
            entries_.emplace(std::move(key), std::move(value));
        }
    });
}

std::optional<Bytes> KeyStore::get(ByteView key) const {
    std::shared_lock lock(lock_);
    auto it = entries_.find(Bytes(key.begin(), key.end()));
    if (it == entries_.end())
        return std::nullopt;
    // The copy is made before the shared lock is released; zeroing it afterwards is up to the
    // caller.
    return it->second;
}

void KeyStore::erase(ByteView key) {
    write([&] {
        auto it = entries_.find(Bytes(key.begin(), key.end()));
        if (it != entries_.end()) {
            cleanse(it->second);
            entries_.erase(it);
        }
    });
}

void KeyStore::erasePrefix(ByteView prefix) {
    write([&] {
        // Keys sharing a prefix are neighbours in bytewise order, so the loop starts at the first
        // candidate and stops at the first mismatch. An empty prefix erases everything.
        auto it = entries_.lower_bound(Bytes(prefix.begin(), prefix.end()));
        while (it != entries_.end() && it->first.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), it->first.begin())) {
            cleanse(it->second);
            it = entries_.erase(it);
        }
    });
}

std::size_t KeyStore::size() const {
    std::shared_lock lock(lock_);
    return entries_.size();
}

namespace store_key {

Bytes signer(ByteView publicKey) {
    Bytes k{'S', 0x08, 0x07};
    k.insert(k.end(), publicKey.begin(), publicKey.end());
    return k;
}

Bytes keyPackage(ByteView keyPackageRef) {
    Bytes k{'K'};
    k.insert(k.end(), keyPackageRef.begin(), keyPackageRef.end());
    return k;
}

Bytes groupPrefix(std::string_view groupId) {
    const auto n = static_cast<uint32_t>(groupId.size());
    // Sized once and filled: appending to the five-byte head made GCC see a write past its end.
    Bytes k(5 + groupId.size());
    // The length keeps one id from matching a longer one: "ab" gives 'G' 00 00 00 02 'a' 'b',
    // while keys of "abc" have 03 in the fifth byte.
    k[0] = 'G';
    k[1] = uint8_t(n >> 24);
    k[2] = uint8_t(n >> 16);
    k[3] = uint8_t(n >> 8);
    k[4] = uint8_t(n);
    std::copy(groupId.begin(), groupId.end(), k.begin() + 5);
    return k;
}

Bytes group(std::string_view groupId, char part) {
    Bytes k = groupPrefix(groupId);
    k.push_back(static_cast<uint8_t>(part));
    return k;
}

} // namespace store_key

} // namespace qm
