#pragma once

#include "api/mls/failure.h"
#include "api/mls/key_store.h"
#include "api/mls/secure_bytes.h"
#include "bridge_generated/wire_records.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mls::group {
class Group;
}
namespace mls::crypto {
class SigningKey;
}

namespace qm {

inline constexpr const char* kDeviceLockPoisoned = "device lock poisoned";

// Key-package lifetimes, in seconds around the time a package is made. The last-resort package
// is uploaded once per device, so it must outlive any plausible time offline; adds accept the
// longest of them, so our own packages always pass.
namespace lifetime {
inline constexpr uint64_t kNotBeforeSlack = 3'600;
inline constexpr uint64_t kRegular = 31'536'000;
inline constexpr uint64_t kLastResort = 315'360'000;
inline constexpr uint64_t kMaxAcceptedRange = 315'446'400;
} // namespace lifetime

// The engine's stored form of "no pending commit"; the key store holds no entry for it.
inline const Bytes kNoPendingPart = {0x01, 0x00};

// One device: its identity text (never parsed), its Ed25519 signer and basic credential, its key
// store and its groups under the product policy.
class Device {
public:
    // A fresh signer; its key-store entry is written before the device is handed out.
    static std::unique_ptr<Device> create(std::string identity);
    // Rebuilds from a sealed state blob, groups included; every failure is kind state.
    static std::unique_ptr<Device> restore(ByteView blob, ByteView key);

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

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

    // Everything below expects the device lock to be held.
    const std::string& identity() const { return identity_; }
    const Bytes& signaturePublicKey() const { return publicKey_; }
    std::vector<std::string> groupIds() const;
    Bytes exportState(ByteView key) const;
    KeyStore& keyStore() { return store_; }

    // Bare TLS KeyPackages; their private keys enter the key store as they are made.
    std::vector<Bytes> keyPackages(uint32_t count);
    Bytes lastResortKeyPackage();

    void createGroup(const std::string& groupId);
    MlsOutgoing addMembers(const std::string& groupId, const std::vector<Bytes>& keyPackages);
    MlsOutgoing removeMembers(const std::string& groupId,
                              const std::vector<std::string>& identities);
    int32_t confirmCommit(const std::string& groupId);
    void discardCommit(const std::string& groupId);
    std::string join(ByteView welcome);
    void forgetGroup(const std::string& groupId);
    std::vector<MlsMember> members(const std::string& groupId);
    int32_t epoch(const std::string& groupId);

    Bytes encrypt(const std::string& groupId, ByteView plaintext);
    MlsReceived process(const std::string& groupId, ByteView message);
    CallKey callKey(const std::string& groupId, const std::string& callId);

    // Test-only: the engine's group, for tests of states the operations cannot reach.
    mls::group::Group* groupForTesting(const std::string& groupId);

private:
    Device();

    Bytes makeKeyPackage(bool lastResort);
    mls::group::Group& group(const std::string& groupId);
    // Mirrors the group into its key-store entries; fastOnly rewrites just the ratchet part.
    void storeGroup(const std::string& groupId, const mls::group::Group& g, bool fastOnly = false);
    void dropGroup(const std::string& groupId);
    // Restore: every listed group from its entries; any defect is kind state.
    void loadGroups(const std::vector<std::string>& groupIds);

    std::mutex lock_;
    std::atomic<bool> poisoned_{false};
    std::string identity_;
    Bytes publicKey_;
    // Parsed once from the stored seed, which is not kept beside it.
    std::unique_ptr<mls::crypto::SigningKey> signer_;
    KeyStore store_;
    std::map<std::string, std::unique_ptr<mls::group::Group>> groups_;
};

} // namespace qm
