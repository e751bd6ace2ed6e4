#pragma once

#include "api/mls/failure.h"
#include "api/mls/key_store.h"
#include "api/mls/secure_bytes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qm {

inline constexpr const char* kDeviceLockPoisoned = "device lock poisoned";

// One device: its identity text (never parsed), its Ed25519 signer and its key store. The group
// map and the MLS operations join when the engine is linked in.
class Device {
public:
    // A fresh signer; its key-store entry is written before the device is handed out.
    static std::unique_ptr<Device> create(std::string identity);
    // Rebuilds from a sealed state blob; every failure is kind state.
    static std::unique_ptr<Device> restore(ByteView blob, ByteView key);

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Runs one operation under the device lock. A poisoned lock answers at once; any exception
    // other than MlsFailure that leaves while the lock is held poisons it for good.
    template <class F> auto locked(F&& operation) -> decltype(operation()) {
        std::lock_guard guard(lock_);
        if (poisoned_.load())
            throw MlsFailure(MlsFailureKind::internal, kDeviceLockPoisoned);
        try {
            return operation();
        } catch (const MlsFailure&) {
            throw;
        } catch (...) {
            poisoned_.store(true);
            throw;
        }
    }

    bool poisoned() const { return poisoned_.load(); }

    // The accessors below expect the device lock to be held.
    const std::string& identity() const { return identity_; }
    const Bytes& signaturePublicKey() const { return publicKey_; }
    std::vector<std::string> groupIds() const;
    Bytes exportState(ByteView key) const;
    KeyStore& keyStore() { return store_; }

private:
    Device() = default;

    std::mutex lock_;
    std::atomic<bool> poisoned_{false};
    std::string identity_;
    Bytes publicKey_;
    SecretBytes seed_;
    KeyStore store_;
};

} // namespace qm
