#include "mls/crypto/cipher_suite.h"
#include "mls/schedule/labels.h"

#include <gtest/gtest.h>

using namespace mls;

namespace {

std::string hexOf(BytesView b) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b) {
        out.push_back(digits[v >> 4]);
        out.push_back(digits[v & 0xF]);
    }
    return out;
}

} // namespace

// A whole GroupContext with extensions can be several KiB of info; a fixed info buffer (as in
// OpenSSL's own HKDF) would truncate or refuse it. The constant comes from
// expand_with_label_reference.py, which uses only Python's hmac and hashlib; 80 bytes of output
// also cover the multi-block expand.
TEST(ExpandWithLabel, FourKibContextMatchesIndependentReference) {
    const CipherSuite suite(kSuiteX25519Aes128GcmSha256Ed25519);
    Bytes secret(32);
    for (size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<uint8_t>(i);
    Bytes context(4096);
    for (size_t i = 0; i < context.size(); ++i)
        context[i] = static_cast<uint8_t>(i * 7 + 3);
    const Secret out = expandWithLabel(suite, secret, "big context", context, 80);
    EXPECT_EQ(hexOf(out), "0444bc9538cd871b03c378fab1d4b5d892122bf8a2a979cd6504e1ec6165db47"
                          "d292ba044174212da9dad4a31bc5335096a37436530c5690e1d612f12591f6d6"
                          "7b442e0199a19725668424536744f8bd");
}

TEST(ExpandWithLabel, RefusesLengthsThatDoNotFitTheLabel) {
    const CipherSuite suite(kSuiteX25519Aes128GcmSha256Ed25519);
    const Bytes secret(32, 1);
    EXPECT_THROW(expandWithLabel(suite, secret, "x", {}, 0x10000), ProtocolError);
    EXPECT_THROW(expandWithLabel(suite, secret, "x", {}, 255 * 32 + 1), ProtocolError);
}
