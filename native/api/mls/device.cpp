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
#include <openssl/evp.h>

namespace qm {

namespace {

constexpr std::size_t kEd25519Size = 32;
constexpr uint8_t kEntryVersion = 0x01;

// Public key of an Ed25519 seed; empty when the crypto library refuses it.
Bytes ed25519PublicKey(ByteView seed) {
    EVP_PKEY* key =
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (!key)
        return {};
    Bytes pub(kEd25519Size);
    std::size_t len = pub.size();
    const bool ok = EVP_PKEY_get_raw_public_key(key, pub.data(), &len) == 1 && len == pub.size();
    EVP_PKEY_free(key);
    return ok ? pub : Bytes{};
}

void putU32(Bytes& out, std::size_t n) {
    const auto v = static_cast<uint32_t>(n);
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

void putField(Bytes& out, ByteView field) {
    putU32(out, field.size());
    out.insert(out.end(), field.begin(), field.end());
}

} // namespace

Device::Device() = default;
Device::~Device() = default;

std::unique_ptr<Device> Device::create(std::string identity) {
    std::unique_ptr<Device> d(new Device());
    d->identity_ = std::move(identity);
    d->seed_ = SecretBytes(kEd25519Size);
    randomBytes(d->seed_.data(), d->seed_.size());
    d->publicKey_ = ed25519PublicKey(d->seed_.view());
    if (d->publicKey_.empty())
        failInternal("signature key generation failed");
    SecretBytes value;
    value.raw().push_back(kEntryVersion);
    value.raw().insert(value.raw().end(), d->seed_.view().begin(), d->seed_.view().end());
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
#if !QM_GROUP_STORAGE
    // Without stored groups the blob could not rebuild them.
    if (!groups_.empty())
        failState();
#endif
    const SecretBytes plaintext = encodeStatePlaintext(identity_, publicKey_, groupIds(), store_);
    return sealState(key, plaintext.view());
}

Bytes Device::makeKeyPackage(bool lastResort) {
    const mls::CipherSuite suite = *mls::CipherSuite::find(mls::kSuiteX25519Aes128GcmSha256Ed25519);
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    mls::KeyPackageOptions options;
    options.credential.content = mls::BasicCredential{Bytes(identity_.begin(), identity_.end())};
    options.signatureKey = publicKey_;
    options.lifetime.notBefore = now - lifetime::kNotBeforeSlack;
    options.lifetime.notAfter = now + (lastResort ? lifetime::kLastResort : lifetime::kRegular);
    options.lastResort = lastResort;
    const mls::KeyPackageBundle bundle = engineCall(MlsFailureKind::internal, [&] {
        return mls::makeKeyPackage(suite, options, seed_.view(), mls::systemRandom());
    });
    Bytes encoded = mls::codec::encodeToBytes(bundle.keyPackage);
    SecretBytes value;
    Bytes& v = value.raw();
    v.push_back(kEntryVersion);
    v.push_back(lastResort ? 1 : 0);
    putField(v, bundle.initPrivateKey.view());
    putField(v, bundle.encryptionPrivateKey.view());
    putField(v, encoded);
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
    for (auto& [k, v] : contents.entries)
        d->store_.put(std::move(k), std::move(v));

    const auto signer = d->store_.get(store_key::signer(d->publicKey_));
    if (!signer || signer->size() != 1 + 2 * kEd25519Size || (*signer)[0] != kEntryVersion)
        failState();
    SecretBytes stored;
    stored.raw() = std::move(*signer);
    d->seed_ = SecretBytes(stored.view().subspan(1, kEd25519Size));
    const ByteView storedPub = stored.view().subspan(1 + kEd25519Size);
    if (!std::equal(storedPub.begin(), storedPub.end(), d->publicKey_.begin(),
                    d->publicKey_.end()) ||
        ed25519PublicKey(d->seed_.view()) != d->publicKey_)
        failState();
    d->loadGroups(contents.groupIds);
    return d;
}

} // namespace qm
