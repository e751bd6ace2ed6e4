/*
 * Creates, exports and restores a device, and makes its key packages. The signer's seed is kept in
 * the key store under its public key. A sealed export carries the identity, that public key, the
 * group ids and the store, so restore can find the seed again and rebuild the groups from their
 * entries. Each key package likewise leaves its private keys in the store, where join later looks
 * them up.
 */
#include "api/mls/device.h"

#include "api/mls/crypto.h"
#include "api/mls/engine_calls.h"
#include "api/mls/state_blob.h"
#include "bridge_generated/fault.h"
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/group/group.h"
#include "mls/keypackage/key_package.h"

#include <ctime>

namespace qm {

namespace {

constexpr std::size_t kEd25519Size = 32;
constexpr uint8_t kEntryVersion = 0x01;

// The signer of an Ed25519 seed; nothing when the crypto library refuses the seed.
std::unique_ptr<mls::crypto::SigningKey> parseSigner(ByteView seed) {
    // Both library exceptions become null, so create and restore can each raise their own kind of
    // failure.
    try {
        return std::make_unique<mls::crypto::SigningKey>(seed);
    } catch (const mls::CryptoError&) {
        return nullptr;
    } catch (const mls::InternalError&) {
        return nullptr;
    }
}

void putU32(Bytes& out, std::size_t n) {
    // Most significant byte first: a 32-byte field gets the prefix 00 00 00 20.
    const auto v = static_cast<uint32_t>(n);
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

void putField(Bytes& out, ByteView field) {
    putU32(out, field.size());
    out.insert(out.end(), field.begin(), field.end());
}

} // namespace

// Defined here, where SigningKey and Group are complete types: the header merely declares them,
// and unique_ptr needs the full type to delete.
Device::Device() = default;
Device::~Device() = default;

std::unique_ptr<Device> Device::create(std::string identity) {
    std::unique_ptr<Device> d(new Device());
    d->identity_ = std::move(identity);
    SecretBytes seed(kEd25519Size);
    randomBytes(seed.data(), seed.size());
    d->signer_ = parseSigner(seed.view());
    if (!d->signer_)
        failInternal("signature key generation failed");
    d->publicKey_ = d->signer_->publicKey();
    // The entry is one version byte, 32 of seed and 32 of public key, 65 in all; restore refuses
    // any other size.
    SecretBytes value;
    value.raw().push_back(kEntryVersion);
    value.raw().insert(value.raw().end(), seed.view().begin(), seed.view().end());
    value.raw().insert(value.raw().end(), d->publicKey_.begin(), d->publicKey_.end());
    d->store_.put(store_key::signer(d->publicKey_), value.copy());
    return d;
}

std::vector<std::string> Device::groupIds() const {
    std::vector<std::string> ids;
    ids.reserve(groups_.size());
    for (const auto& [id, g] : groups_)
        ids.push_back(id);
    return ids;
}

Bytes Device::exportState(ByteView key) const {
    if (key.size() != kKeySize)
        failState();
    const SecretBytes plaintext = encodeStatePlaintext(identity_, publicKey_, groupIds(), store_);
    return sealState(key, plaintext.view());
}

Bytes Device::makeKeyPackage(bool lastResort) {
    const mls::CipherSuite suite = *mls::CipherSuite::find(mls::kSuiteX25519Aes128GcmSha256Ed25519);
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    mls::KeyPackageOptions options;
    options.credential.content = mls::BasicCredential{Bytes(identity_.begin(), identity_.end())};
    options.signatureKey = publicKey_;
    // Backdated by an hour, so a peer whose clock runs up to that far behind still finds the
    // package valid.
    options.lifetime.notBefore = now - lifetime::kNotBeforeSlack;
    options.lifetime.notAfter = now + (lastResort ? lifetime::kLastResort : lifetime::kRegular);
    options.lastResort = lastResort;
    const mls::KeyPackageBundle bundle = engineCall(MlsFailureKind::internal, [&] {
        return mls::makeKeyPackage(suite, options, *signer_, mls::systemRandom());
    });
    Bytes encoded = mls::codec::encodeToBytes(bundle.keyPackage);
    // The entry is a version byte, the last-resort flag and three length-prefixed fields.
    // parseKeyPackageEntry in device_groups.cpp reads them in this same order, so the two must
    // change together.
    SecretBytes value;
    Bytes& v = value.raw();
    v.push_back(kEntryVersion);
    v.push_back(lastResort ? 1 : 0);
    putField(v, bundle.initPrivateKey.view());
    putField(v, bundle.encryptionPrivateKey.view());
    putField(v, encoded);
    // Filed under the package's reference, the value by which a Welcome names it.
    store_.put(store_key::keyPackage(bundle.ref), value.copy());
    return encoded;
}

std::vector<Bytes> Device::keyPackages(uint32_t count) {
    std::vector<Bytes> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(makeKeyPackage(false));
    return out;
}

Bytes Device::lastResortKeyPackage() {
    return makeKeyPackage(true);
}

std::unique_ptr<Device> Device::restore(ByteView blob, ByteView key) {
    if (key.size() != kKeySize)
        failState();
    const SecretBytes plaintext = openState(key, blob);
    StateContents contents = parseStatePlaintext(plaintext.view());
    std::unique_ptr<Device> d(new Device());
    d->identity_ = std::move(contents.identity);
    d->publicKey_ = std::move(contents.signaturePublicKey);
    // The store is filled first, since both the signer and the groups are read from it.
    for (auto& [k, v] : contents.entries)
        d->store_.put(std::move(k), std::move(v));

    const auto signer = d->store_.get(store_key::signer(d->publicKey_));
    if (!signer || signer->size() != 1 + 2 * kEd25519Size || (*signer)[0] != kEntryVersion)
        failState();
    SecretBytes stored;
    stored.raw() = std::move(*signer);
    d->signer_ = parseSigner(stored.view().subspan(1, kEd25519Size));
    const ByteView storedPub = stored.view().subspan(1 + kEd25519Size);
    // The public key must agree three ways: the one in the blob, the copy stored beside the seed
    // and the one derived from the seed.
    if (!std::equal(storedPub.begin(), storedPub.end(), d->publicKey_.begin(),
                    d->publicKey_.end()) ||
        !d->signer_ || d->signer_->publicKey() != d->publicKey_)
        failState();
    d->loadGroups(contents.groupIds);
    return d;
}

} // namespace qm
