#pragma once

// Engine-level devices for group tests: a signature key, a key package, and a group once joined.
// Every helper that moves a group also stores and restores it, so each step runs on a copy that
// went through serialisation.

#include "mls/crypto/cipher_suite.h"
#include "mls/group/group.h"
#include "mls/keypackage/key_package.h"
#include "support/default_suite.h"
#include "support/seeded_random.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace grouptest {

using namespace mls;
using namespace mls::group;

using testsupport::suite;

inline constexpr uint64_t kNow = 1'760'000'000;
inline constexpr uint64_t kYear = 365ull * 24 * 3600;

inline LifetimeCheck fixedClock(uint64_t now = kNow) {
    return LifetimeCheck{[now] { return now; }, 10 * kYear};
}

inline GroupPolicy productPolicy() {
    return GroupPolicy::product(fixedClock());
}

struct Device {
    std::string name;
    crypto::KeyPair signature;
    KeyPackageBundle keyPackage;
    std::optional<Group> group;

    BytesView sig() const { return signature.privateKey.view(); }
    Group& g() { return *group; }
};

inline KeyPackageBundle freshKeyPackage(const Device& d, Random& random,
                                        Lifetime lifetime = {kNow - 3600, kNow + kYear}) {
    KeyPackageOptions options;
    options.credential = Credential{BasicCredential{toBytes(d.name)}};
    options.signatureKey = d.signature.publicKey;
    options.lifetime = lifetime;
    return makeKeyPackage(suite(), options, d.signature.privateKey, random);
}

inline Device makeDevice(const std::string& name, Random& random) {
    Device d;
    d.name = name;
    d.signature = suite().generateSignatureKeyPair(random);
    d.keyPackage = freshKeyPackage(d, random);
    return d;
}

inline Proposal addOf(const KeyPackage& kp) {
    return Proposal{Add{kp}};
}

inline Proposal removeOf(uint32_t leaf) {
    return Proposal{Remove{LeafIndex(leaf)}};
}

// Stores and restores the group; the restored copy must store to the same bytes.
inline void roundTrip(Group& g) {
    const Group::Serialized before = g.serialize();
    Group restored = Group::deserialize(before, g.policy());
    EXPECT_EQ(restored.serialize(), before) << "restored group stores differently";
    g = std::move(restored);
}

inline Group::Serialized stateOf(const Group& g) {
    return g.serialize();
}

template <class T> bool is(const ProcessResult& r) {
    return std::holds_alternative<T>(r);
}

} // namespace grouptest
