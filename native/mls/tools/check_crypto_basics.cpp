/*
 * Runs one test case through the labelled hash, derivation, signature and public-key encryption
 * helpers, and stops at the first mismatch. Results that depend only on their inputs are compared
 * byte for byte. Signing and encryption are checked in both directions instead: the vector's
 * signature and ciphertext must be accepted, and then our own, made from the same inputs, must be
 * accepted too.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/messages/common.h"
#include "mls/schedule/labels.h"
#include "mls/tools/check_support.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

Verdict verifyCryptoBasics(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));

    const Json& rh = field(testCase, "ref_hash");
    if (Verdict v = compareBytes("ref_hash.out",
                                 refHash(suite, stringField(rh, "label"), hexField(rh, "value")),
                                 hexField(rh, "out")))
        return v;

    const Json& ewl = field(testCase, "expand_with_label");
    if (Verdict v =
            compareBytes("expand_with_label.out",
                         expandWithLabel(suite, hexField(ewl, "secret"), stringField(ewl, "label"),
                                         hexField(ewl, "context"), uintField(ewl, "length")),
                         hexField(ewl, "out")))
        return v;

    const Json& ds = field(testCase, "derive_secret");
    if (Verdict v =
            compareBytes("derive_secret.out",
                         deriveSecret(suite, hexField(ds, "secret"), stringField(ds, "label")),
                         hexField(ds, "out")))
        return v;

    const Json& dts = field(testCase, "derive_tree_secret");
    const uint64_t generation = uintField(dts, "generation");
    // Tested on the 64-bit value, before the cast: 4294967296 would narrow to 0 and the check
    // would run for the wrong generation.
    if (generation > UINT32_MAX)
        return "derive_tree_secret.generation: does not fit in uint32";
    if (Verdict v =
            compareBytes("derive_tree_secret.out",
                         deriveTreeSecret(suite, hexField(dts, "secret"), stringField(dts, "label"),
                                          Generation(static_cast<uint32_t>(generation)),
                                          uintField(dts, "length")),
                         hexField(dts, "out")))
        return v;

    const Json& swl = field(testCase, "sign_with_label");
    const std::string signLabel = stringField(swl, "label");
    const Bytes content = hexField(swl, "content");
    const Bytes pub = hexField(swl, "pub");
    if (!verifyWithLabel(suite, pub, signLabel, content, hexField(swl, "signature")))
        return "sign_with_label.signature: does not verify";
    // Our signature is verified rather than compared with the vector's, because some signature
    // schemes are randomised and give different bytes each time. Success also shows that priv and
    // pub belong together.
    const Bytes ours = signWithLabel(suite, hexField(swl, "priv"), signLabel, content);
    if (!verifyWithLabel(suite, pub, signLabel, content, ours))
        return "sign_with_label: our signature does not verify under pub";

    const Json& enc = field(testCase, "encrypt_with_label");
    const std::string encLabel = stringField(enc, "label");
    const Bytes context = hexField(enc, "context");
    const Bytes priv = hexField(enc, "priv");
    const Bytes plaintext = hexField(enc, "plaintext");
    // Two kinds of failure are told apart: a ciphertext that is refused arrives as CryptoError,
    // while one that opens to the wrong bytes is reported by compareBytes.
    try {
        if (Verdict v = compareBytes("encrypt_with_label.plaintext",
                                     decryptWithLabel(suite, priv, encLabel, context,
                                                      hexField(enc, "kem_output"),
                                                      hexField(enc, "ciphertext")),
                                     plaintext))
            return v;
    } catch (const CryptoError&) {
        return "encrypt_with_label.ciphertext: does not decrypt";
    }
    // Sealing draws on systemRandom(), so the KEM output and ciphertext cannot be compared with
    // the vector's. Opening them with priv and getting the plaintext back is the test.
    const HPKECiphertext sealed =
        encryptWithLabel(suite, hexField(enc, "pub"), encLabel, context, plaintext, systemRandom());
    // Kept in a try of its own, so the verdict says whether the vector's ciphertext or ours was
    // refused.
    try {
        if (Verdict v = compareBytes("encrypt_with_label: our ciphertext",
                                     decryptWithLabel(suite, priv, encLabel, context,
                                                      sealed.kemOutput, sealed.ciphertext),
                                     plaintext))
            return v;
    } catch (const CryptoError&) {
        return "encrypt_with_label: our ciphertext does not decrypt with priv";
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND({"crypto-basics",
                 {},
                 {"ref_hash", "expand_with_label", "derive_tree_secret"},
                 &verifyCryptoBasics});

} // namespace mls::vectors
