/*
 * Checks the labelled crypto functions against published vectors, one cipher suite per case. A
 * case holds a block of inputs and results for each function; byte strings are read through field,
 * labels and lengths as plain JSON values. Derivations, hashes and decryption are compared with
 * the expected output directly, while fresh signatures and ciphertexts are checked by verifying or
 * opening them.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/random.h"
#include "mls/messages/common.h"
#include "mls/schedule/labels.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>

using namespace mls;
using testsupport::field;
using testsupport::hex;

// Each labelled function against the published values; the signature and ciphertext checks
// also run the other direction so that a sign or encrypt that only agrees with itself shows.
TEST(CryptoBasicsVectors, LabelledFunctionsMatchPublishedValues) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/crypto-basics.json");
    int checked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // A suite that find does not know is passed over without being counted.
        auto found = CipherSuite::find(c.at("cipher_suite").get<uint16_t>());
        if (!found)
            continue;
        const CipherSuite& suite = *found;

        const auto& rh = c.at("ref_hash");
        EXPECT_EQ(hex(refHash(suite, rh.at("label").get<std::string>(), field(rh, "value"))),
                  rh.at("out"));

        const auto& ewl = c.at("expand_with_label");
        EXPECT_EQ(
            hex(expandWithLabel(suite, field(ewl, "secret"), ewl.at("label").get<std::string>(),
                                field(ewl, "context"), ewl.at("length").get<size_t>())
                    .view()),
            ewl.at("out"));

        const auto& ds = c.at("derive_secret");
        EXPECT_EQ(
            hex(deriveSecret(suite, field(ds, "secret"), ds.at("label").get<std::string>()).view()),
            ds.at("out"));

        const auto& dts = c.at("derive_tree_secret");
        const auto generation = dts.at("generation").get<uint64_t>();
        // The JSON value is read as 64 bits but Generation is built from 32, so a larger number
        // stops the test instead of being truncated by the cast below.
        ASSERT_LE(generation, UINT32_MAX);
        EXPECT_EQ(
            hex(deriveTreeSecret(suite, field(dts, "secret"), dts.at("label").get<std::string>(),
                                 Generation(static_cast<uint32_t>(generation)),
                                 dts.at("length").get<size_t>())
                    .view()),
            dts.at("out"));

        const auto& swl = c.at("sign_with_label");
        const std::string signLabel = swl.at("label").get<std::string>();
        const Bytes content = field(swl, "content");
        EXPECT_TRUE(
            verifyWithLabel(suite, field(swl, "pub"), signLabel, content, field(swl, "signature")));
        // The new signature is verified rather than compared with the vector's, so the check does
        // not rely on signing being deterministic.
        const Bytes ours = signWithLabel(suite, field(swl, "priv"), signLabel, content);
        EXPECT_TRUE(verifyWithLabel(suite, field(swl, "pub"), signLabel, content, ours));
        // The label is bound into what is signed: the same key, content and signature under a
        // label with one more character must fail.
        EXPECT_FALSE(verifyWithLabel(suite, field(swl, "pub"), signLabel + "x", content, ours));

        const auto& ewl2 = c.at("encrypt_with_label");
        const std::string encLabel = ewl2.at("label").get<std::string>();
        const Bytes context = field(ewl2, "context");
        EXPECT_EQ(hex(decryptWithLabel(suite, field(ewl2, "priv"), encLabel, context,
                                       field(ewl2, "kem_output"), field(ewl2, "ciphertext"))
                          .view()),
                  ewl2.at("plaintext"));
        // Encryption draws fresh randomness, so its output cannot be compared with the vector's
        // ciphertext; only the plaintext recovered from it can.
        const HPKECiphertext sealed = encryptWithLabel(suite, field(ewl2, "pub"), encLabel, context,
                                                       field(ewl2, "plaintext"), systemRandom());
        EXPECT_EQ(hex(decryptWithLabel(suite, field(ewl2, "priv"), encLabel, context,
                                       sealed.kemOutput, sealed.ciphertext)
                          .view()),
                  ewl2.at("plaintext"));
        ++checked;
    }
    // Without this, a run in which each case was passed over would look like a success.
    EXPECT_GT(checked, 0);
}
