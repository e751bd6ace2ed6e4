/*
 * Decodes a list of external pre-shared keys, derives the combined PSK secret from them and
 * compares it with the recorded value.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/schedule/psk.h"
#include "mls/tools/check_support.h"

#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

Verdict verifyPskSecret(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));
    const Json& list = field(testCase, "psks");
    if (!list.is_array())
        throw FieldError("psks: not an array");
    std::vector<Bytes> keys;
    std::vector<PskInput> psks;
    // Reserving the full size means no later push_back relocates the keys, and they outlive the
    // derivation below, so keys[i] stays valid even where only a view of it is held.
    keys.reserve(list.size());
    for (const Json& p : list)
        keys.push_back(hexField(p, "psk"));
    // Inputs keep the file's order, since the derivation mixes in each key's position.
    for (size_t i = 0; i < list.size(); ++i) {
        PreSharedKeyID id;
        id.content = ExternalPskId{hexField(list[i], "psk_id")};
        id.pskNonce = hexField(list[i], "psk_nonce");
        psks.push_back(PskInput{std::move(id), keys[i]});
    }
    return compareBytes("psk_secret", derivePskSecret(suite, psks),
                        hexField(testCase, "psk_secret"));
}

} // namespace

MLS_VECTOR_KIND({"psk_secret", {"psk-secret"}, {"psks", "psk_secret"}, &verifyPskSecret});

} // namespace mls::vectors
