/*
 * Lets leaf 0 build update paths over a small group and checks that the other members can process
 * them, while altered paths and a wrong path secret are refused. The fixture holds one starting
 * tree and each member's private keys, and no test changes either: makePath gets a copy of the
 * tree to work on, and receivers get copies of their own. Both sides have to use the same suite,
 * group id and context builder, since the test compares the secrets and trees they end up with.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/tree/ratchet_tree.h"
#include "mls/treekem/treekem.h"
#include "support/default_suite.h"
#include "support/seeded_random.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace mls;

using testsupport::suite;

// Four members with real keys; leaf 0 makes paths, leaf 3 takes them in.
class TreeKem : public testing::Test {
protected:
    void SetUp() override {
        // Position i in signatures and keys belongs to leaf i, so the order of this loop matters.
        // Leaves sit at even node indices: members 0 to 3 own nodes 0, 2, 4 and 6.
        for (uint8_t i = 0; i < 4; ++i) {
            crypto::KeyPair enc = suite().generateHpkeKeyPair(random);
            signatures.push_back(suite().generateSignatureKeyPair(random));
            LeafNode leaf;
            leaf.content.encryptionKey = enc.publicKey;
            leaf.content.signatureKey = signatures.back().publicKey;
            leaf.content.credential = Credential{BasicCredential{Bytes{i}}};
            leaf.content.source = Lifetime{0, 1};
            if (i == 0)
                tree = tree::Tree(leaf);
            else
                tree.addLeaf(leaf);
            keys.emplace_back(LeafIndex(i));
            // The private key is moved out here, so enc must not be used for it afterwards; the
            // leaf already has its copy of the public key.
            keys.back().set(NodeIndex(2u * i), std::move(enc.privateKey), enc.publicKey);
        }
    }

    // Works on the tree passed in, so callers hand over a copy and keep the fixture's tree as the
    // receivers' starting point.
    treekem::CreatedPath makePath(tree::Tree& t) {
        const LeafNode& l = *t.leaf(LeafIndex(0));
        return treekem::createUpdatePath(suite(), t, keys[0],
                                         {l.content.signatureKey, l.content.credential,
                                          l.content.capabilities, l.content.extensions},
                                         groupId, signatures[0].privateKey, {}, context, random);
    }

    // A function rather than fixed bytes, so that each side computes the context from the tree it
    // is working on.
    const treekem::ContextBuilder context = [](const tree::Tree& t) { return t.treeHash(suite()); };
    testsupport::SeededRandom random{3};
    Bytes groupId = toBytes("g");
    tree::Tree tree;
    std::vector<crypto::KeyPair> signatures;
    std::vector<treekem::PrivateKeys> keys;
};

TEST_F(TreeKem, ReceiverGetsTheCommitSecretAndTheSameTree) {
    tree::Tree senderTree = tree;
    const treekem::CreatedPath created = makePath(senderTree);
    // Leaf 1 meets the sender's path at node 1, leaves 2 and 3 only at the root, node 3, so both a
    // low and a high entry point are covered.
    for (uint32_t r = 1; r < 4; ++r) {
        tree::Tree t = tree;
        treekem::PrivateKeys k = keys[r];
        const auto got = treekem::processUpdatePath(suite(), t, k, LeafIndex(0), created.path,
                                                    groupId, {}, context);
        EXPECT_TRUE(std::ranges::equal(got.commitSecret.view(), created.commitSecret.view())) << r;
        EXPECT_EQ(t, senderTree) << r;
        EXPECT_TRUE(t.parentHashesValid(suite()));
        // The receiver now holds the root's key, and its old keys on the path are gone.
        EXPECT_NE(k.find(NodeIndex(3)), nullptr) << r;
    }
}

TEST_F(TreeKem, DamagedPathsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(UpdatePath&)> damage;
    };
    // Leaf 3 shares only the root with leaf 0, so the damage goes to the last path node, the one
    // it depends on. All ciphertexts there are altered, whichever of them is meant for this
    // receiver.
    const std::vector<Case> cases = {
        {"ciphertext",
         [](UpdatePath& p) {
             for (auto& c : p.nodes.back().encryptedPathSecret)
                 c.ciphertext[0] ^= 1;
         }},
        {"node public key", [](UpdatePath& p) { p.nodes.back().encryptionKey[0] ^= 1; }},
        {"missing node", [](UpdatePath& p) { p.nodes.pop_back(); }},
        {"extra ciphertext",
         [](UpdatePath& p) {
             p.nodes.back().encryptedPathSecret.push_back(p.nodes.back().encryptedPathSecret[0]);
         }},
        {"leaf signature", [](UpdatePath& p) { p.leafNode.signature[0] ^= 1; }},
    };
    tree::Tree senderTree = tree;
    const treekem::CreatedPath created = makePath(senderTree);
    for (const Case& c : cases) {
        // A new copy for each case, so one kind of damage cannot hide behind the one before it.
        UpdatePath path = created.path;
        c.damage(path);
        tree::Tree t = tree;
        treekem::PrivateKeys k = keys[3];
        EXPECT_ANY_THROW(
            treekem::processUpdatePath(suite(), t, k, LeafIndex(0), path, groupId, {}, context))
            << c.name;
    }
}

TEST_F(TreeKem, PathSecretThatDoesNotMatchTheTreeIsRefused) {
    tree::Tree senderTree = tree;
    const treekem::CreatedPath created = makePath(senderTree);
    treekem::PrivateKeys k = keys[3];
    // The secret has a plausible length but the wrong content, so the refusal must come from
    // comparing it with the tree. The same k then takes the right secret, which shows that the
    // failed attempt did not spoil it.
    EXPECT_THROW(k.implant(suite(), senderTree, NodeIndex(3), Bytes(32, 7)), ProtocolError);
    EXPECT_NO_THROW(k.implant(suite(), senderTree, NodeIndex(3), created.pathSecrets.back()));
}

} // namespace
