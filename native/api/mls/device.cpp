#include "api/mls/device.h"

#include "api/mls/crypto.h"
#include "api/mls/state_blob.h"
#include "bridge_generated/fault.h"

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

} // namespace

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
    return {};
}

Bytes Device::exportState(ByteView key) const {
    if (key.size() != kKeySize)
        failState();
    const SecretBytes plaintext = encodeStatePlaintext(identity_, publicKey_, groupIds(), store_);
    return sealState(key, plaintext.view());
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
    // Groups are loaded by the MLS engine; without it no listed group can be rebuilt.
    if (!contents.groupIds.empty())
        failState();
    return d;
}

} // namespace qm
