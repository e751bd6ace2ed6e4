/*
 * Builds signed key packages together with their private keys, and checks packages against a suite
 * and a group's extensions. Making one runs from two fresh key pairs to a signed leaf, then to a
 * signature over the whole TBS part and a reference over the result. Checking encodes the TBS part
 * again under the same label, so a change to the encoding or the label has to reach both sides.
 */
#include "mls/keypackage/key_package.h"

#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/framing/welcome_protection.h"
#include "mls/messages/extensions.h"
#include "mls/schedule/labels.h"
#include "mls/tree/validation.h"

#include <algorithm>

namespace mls {

Capabilities defaultCapabilities() {
    Capabilities c;
    c.versions = {kMls10};
    c.cipherSuites = {kSuiteX25519Aes128GcmSha256Ed25519};
    c.extensions = {extension_type::kLastResort};
    c.credentials = {credential_type::kBasic};
    return c;
}

KeyPackageBundle KeyPackageBundle::clone() const {
    return KeyPackageBundle{keyPackage, initPrivateKey.clone(), encryptionPrivateKey.clone(), ref};
}

KeyPackageBundle makeKeyPackage(const CipherSuite& suite, const KeyPackageOptions& options,
                                const crypto::SigningKey& signer, Random& random) {
    crypto::KeyPair init = suite.generateHpkeKeyPair(random);
    crypto::KeyPair leafKeys = suite.generateHpkeKeyPair(random);
    // validateKeyPackage rejects a package whose init and leaf encryption keys are equal, so the
    // leaf pair is drawn again until they differ.
    while (leafKeys.publicKey == init.publicKey)
        leafKeys = suite.generateHpkeKeyPair(random);

    KeyPackage kp;
    kp.tbs.version = kMls10;
    kp.tbs.cipherSuite = suite.id();
    kp.tbs.initKey = init.publicKey;
    LeafNode& leaf = kp.tbs.leafNode;
    leaf.content.encryptionKey = leafKeys.publicKey;
    leaf.content.signatureKey = options.signatureKey;
    leaf.content.credential = options.credential;
    leaf.content.capabilities = options.capabilities;
    leaf.content.source = options.lifetime;
    leaf.content.extensions = options.leafExtensions;
    // The leaf is signed first because the outer TBS encoding includes its signature. The empty
    // argument and leaf index 0 are the ones validateKeyPackage passes too.
    leaf.signature = tree::signLeafNode(suite, leaf.content, {}, LeafIndex(0), signer);
    kp.tbs.extensions = options.extensions;
    // Options that already list last_resort do not get a second copy. This has to happen before
    // the outer signature, which covers the extensions.
    if (options.lastResort && !isLastResort(kp))
        kp.tbs.extensions.push_back(makeExtension(LastResort{}));
    kp.signature = signWithLabel(suite, signer, "KeyPackageTBS", codec::encodeToBytes(kp.tbs));
    // Taken after signing, and before kp is moved into the bundle.
    Bytes ref = keyPackageRef(suite, kp);
    return KeyPackageBundle{std::move(kp), std::move(init.privateKey),
                            std::move(leafKeys.privateKey), std::move(ref)};
}

bool isLastResort(const KeyPackage& keyPackage) {
    const auto& ext = keyPackage.tbs.extensions;
    return std::any_of(ext.begin(), ext.end(),
                       [](const Extension& e) { return e.type == extension_type::kLastResort; });
}

void validateKeyPackage(const CipherSuite& suite, const KeyPackage& keyPackage,
                        const Extensions& groupExtensions,
                        const std::optional<LifetimeCheck>& lifetime) {
    const KeyPackageTBS& tbs = keyPackage.tbs;
    if (tbs.version != kMls10)
        throw ProtocolError("key_package_version", "key package of another protocol version");
    if (tbs.cipherSuite != suite.id())
        throw ProtocolError("key_package_suite", "key package of another cipher suite");
    // The verifying key comes from the package itself, so a pass shows that its holder signed the
    // package, not who the holder is.
    if (!verifyWithLabel(suite, tbs.leafNode.content.signatureKey, "KeyPackageTBS",
                         codec::encodeToBytes(tbs), keyPackage.signature))
        throw ProtocolError("key_package_signature", "key package signature does not verify");
    tree::validateLeafNode(suite, tbs.leafNode, {}, LeafIndex(0), groupExtensions,
                           LeafNodeSource::KeyPackage);
    if (tbs.initKey == tbs.leafNode.content.encryptionKey)
        throw ProtocolError("key_package_keys", "init key equals the leaf encryption key");
    if (lifetime) {
        // Relies on the leaf check above having required source key_package; std::get throws
        // std::bad_variant_access if the source holds anything but a Lifetime.
        const Lifetime& l = std::get<Lifetime>(tbs.leafNode.content.source);
        const uint64_t now = lifetime->now();
        // Both bounds are inclusive: for 100 to 200, a clock of 100 or 200 passes and 201 fails.
        if (now < l.notBefore || now > l.notAfter)
            throw ProtocolError("key_package_lifetime", "key package is not valid now");
        // The subtraction is unsigned, so it is reached only when notAfter is not below notBefore.
        // With a maxRange of 50, 100 to 150 passes and 100 to 151 fails.
        if (l.notAfter < l.notBefore || l.notAfter - l.notBefore > lifetime->maxRange)
            throw ProtocolError("key_package_lifetime", "key package lifetime is too long");
    }
}

} // namespace mls
