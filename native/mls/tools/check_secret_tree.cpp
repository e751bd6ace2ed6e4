/*
 * Checks the sender data key and nonce first, then the per-leaf message keys derived from one
 * encryption secret. A single SecretTree serves the whole case, and its keys are consumed as they
 * are taken, so results are remembered per leaf and generation. Each listed generation is compared
 * on four values, and the first difference ends the case.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/schedule/secret_tree.h"
#include "mls/schedule/sender_data.h"
#include "mls/tools/check_support.h"

#include <map>
#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

struct LeafKeys {
    Bytes handshakeKey, handshakeNonce, applicationKey, applicationNonce;
};

// Copies the bytes out so that they can stay in the map after the taken key material is gone.
Bytes copy(const Secret& s) {
    return Bytes(s.view().begin(), s.view().end());
}

Verdict verifySecretTree(const Json& testCase) {
    requireSupportedSuite(testCase);
    const CipherSuite suite(static_cast<uint16_t>(uintField(testCase, "cipher_suite")));

    const Json& sd = field(testCase, "sender_data");
    auto keys =
        deriveSenderDataKeys(suite, hexField(sd, "sender_data_secret"), hexField(sd, "ciphertext"));
    if (Verdict v = compareBytes("sender_data.key", keys.key, hexField(sd, "key")))
        return v;
    if (Verdict v = compareBytes("sender_data.nonce", keys.nonce, hexField(sd, "nonce")))
        return v;

    const Json& leaves = field(testCase, "leaves");
    // An empty list is refused because the tree needs a leaf, and the upper limit keeps the later
    // casts of the leaf count and index to uint32_t lossless.
    if (!leaves.is_array() || leaves.empty() || leaves.size() > (size_t{1} << 31))
        throw FieldError("leaves: not a non-empty array");
    const Bytes encryptionSecret = hexField(testCase, "encryption_secret");
    if (encryptionSecret.size() != suite.nh())
        return "encryption_secret: must be " + std::to_string(suite.nh()) + " bytes";
    // Published generations may be far apart and in any order; nothing is refused by the window.
    SecretTree tree(suite, Secret(encryptionSecret),
                    LeafCount(static_cast<uint32_t>(leaves.size())),
                    RatchetWindow{UINT32_MAX, UINT32_MAX});
    // A generation listed twice is answered from here, since the tree hands each key out once.
    std::map<std::pair<uint32_t, uint32_t>, LeafKeys> seen;
    for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
        if (!leaves[leaf].is_array())
            throw FieldError("leaves[" + std::to_string(leaf) + "]: not an array");
        for (const Json& g : leaves[leaf]) {
            const uint64_t generation = uintField(g, "generation");
            // Checked before the cast below; otherwise 4294967296 would wrap to generation 0 and
            // be compared with the wrong keys.
            if (generation > UINT32_MAX)
                return "generation: does not fit in uint32";
            const auto at =
                std::make_pair(static_cast<uint32_t>(leaf), static_cast<uint32_t>(generation));
            auto it = seen.find(at);
            // Both ratchets are taken together on first sight of a pair. If leaf 2 lists
            // generations 1, 15 and 1, the third entry finds (2, 1) in the map and does not touch
            // the tree.
            if (it == seen.end()) {
                const LeafIndex index(at.first);
                const Generation gen(at.second);
                auto hs = tree.take(index, RatchetType::Handshake, gen);
                auto app = tree.take(index, RatchetType::Application, gen);
                it = seen.emplace(at, LeafKeys{copy(hs.key), copy(hs.nonce), copy(app.key),
                                               copy(app.nonce)})
                         .first;
            }
            const std::string p = "leaves[" + std::to_string(leaf) + "] generation " +
                                  std::to_string(generation) + ": ";
            const std::pair<const char*, const Bytes*> values[] = {
                {"handshake_key", &it->second.handshakeKey},
                {"handshake_nonce", &it->second.handshakeNonce},
                {"application_key", &it->second.applicationKey},
                {"application_nonce", &it->second.applicationNonce},
            };
            // The name serves both as the JSON field to read and as the end of the message label,
            // as in "leaves[2] generation 15: handshake_key".
            for (const auto& [name, got] : values) {
                if (Verdict v = compareBytes(p + name, *got, hexField(g, name)))
                    return v;
            }
        }
    }
    return std::nullopt;
}

} // namespace

MLS_VECTOR_KIND(
    {"secret-tree", {}, {"encryption_secret", "sender_data", "leaves"}, &verifySecretTree});

} // namespace mls::vectors
