#include "mls/crypto/cipher_suite.h"
#include "mls/schedule/secret_tree.h"
#include "mls/schedule/sender_data.h"
#include "support/mls_vectors.h"

#include <gtest/gtest.h>

using namespace mls;
using testsupport::field;
using testsupport::hex;

// Trees of 1, 8 and 32 leaves: the left/right split, the leaf ratchets and the generation
// stepping must all agree, for every leaf; the sender data keys come from the sample.
TEST(SecretTreeVectors, EveryLeafAndGenerationMatches) {
    VARNOK_LOAD_VECTORS_OR_SKIP(cases, "mls/secret-tree.json");
    int checked = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        auto found = CipherSuite::find(c.at("cipher_suite").get<uint16_t>());
        if (!found)
            continue;
        const CipherSuite& suite = *found;

        const auto& sd = c.at("sender_data");
        auto keys =
            deriveSenderDataKeys(suite, field(sd, "sender_data_secret"), field(sd, "ciphertext"));
        EXPECT_EQ(hex(keys.key.view()), sd.at("key"));
        EXPECT_EQ(hex(keys.nonce.view()), sd.at("nonce"));

        const auto& leaves = c.at("leaves");
        // The published generations are far apart; the window must not get in the way.
        SecretTree tree(suite, Secret(field(c, "encryption_secret")),
                        LeafCount(static_cast<uint32_t>(leaves.size())),
                        RatchetWindow{UINT32_MAX, UINT32_MAX});
        for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
            for (const auto& g : leaves[leaf]) {
                const auto generation = g.at("generation").get<uint64_t>();
                ASSERT_LE(generation, UINT32_MAX);
                SCOPED_TRACE("leaf " + std::to_string(leaf) + " generation " +
                             std::to_string(generation));
                const LeafIndex index(static_cast<uint32_t>(leaf));
                const Generation gen(static_cast<uint32_t>(generation));
                auto hs = tree.take(index, RatchetType::Handshake, gen);
                EXPECT_EQ(hex(hs.key.view()), g.at("handshake_key"));
                EXPECT_EQ(hex(hs.nonce.view()), g.at("handshake_nonce"));
                auto app = tree.take(index, RatchetType::Application, gen);
                EXPECT_EQ(hex(app.key.view()), g.at("application_key"));
                EXPECT_EQ(hex(app.nonce.view()), g.at("application_nonce"));
            }
        }
        // Every leaf has been split off, so no node secret is left behind.
        EXPECT_EQ(tree.storedNodeSecrets(), 0u);
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}
