#include "mls/crypto/cipher_suite.h"
#include "mls/schedule/secret_tree.h"
#include "mls/schedule/sender_data.h"
#include "support/default_suite.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace mls;

namespace {

using testsupport::suite;

SecretTree makeTree(uint32_t leaves, RatchetWindow window = {5, 1000}) {
    return SecretTree(suite(), Secret(Bytes(32, 0x42)), LeafCount(leaves), window);
}

Bytes keyOf(const RatchetKey& k) {
    return Bytes(k.key.view().begin(), k.key.view().end());
}

// Opening `generation` either gives a key or is refused with ProtocolError.
bool opens(SecretTree& tree, uint32_t generation, uint32_t leaf = 1) {
    try {
        tree.take(LeafIndex(leaf), RatchetType::Application, Generation(generation));
        return true;
    } catch (const ProtocolError&) {
        return false;
    }
}

struct Step {
    uint32_t generation;
    bool accepted;
};

struct WindowCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

// Tolerance 5 and forward distance 1,000: what a receiver accepts and refuses, in order.
class RatchetWindowTable : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RatchetWindowTable, AcceptsOnlyInsideTheWindowAndNeverTwice) {
    SecretTree tree = makeTree(4);
    const auto& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(opens(tree, steps[i].generation), steps[i].accepted)
            << "step " << i << " generation " << steps[i].generation;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SenderRatchet, RatchetWindowTable,
    ::testing::Values(
        WindowCase{"FreshRatchetAcceptsFullForwardDistance", {{1000, true}}},
        WindowCase{"FreshRatchetRefusesBeyondForwardDistance", {{1001, false}, {0, true}}},
        WindowCase{"SkippedKeysWithinToleranceOpenOnceEach",
                   {{6, true},
                    {5, true},
                    {4, true},
                    {3, true},
                    {2, true},
                    {1, true},
                    {0, false},
                    {6, false},
                    {5, false},
                    {7, true}}},
        WindowCase{"ForwardDistanceCountsFromLowestUnderivedGeneration",
                   {{10, true}, {1011, true}, {2013, false}, {2012, true}}},
        WindowCase{"ReplayOfInOrderGenerationRefused", {{0, true}, {0, false}, {1, true}}},
        WindowCase{"KeptKeysFallOutOfToleranceAsTheChainMoves",
                   {{3, true}, {9, true}, {2, false}, {4, true}, {8, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sender's own ratchet hands out consecutive generations and never repeats a key.
TEST(SecretTree, SenderGenerationsAreConsecutiveAndDistinct) {
    SecretTree tree = makeTree(2);
    auto first = tree.takeNext(LeafIndex(0), RatchetType::Handshake);
    auto second = tree.takeNext(LeafIndex(0), RatchetType::Handshake);
    EXPECT_EQ(first.generation, Generation(0));
    EXPECT_EQ(second.generation, Generation(1));
    EXPECT_NE(keyOf(first), keyOf(second));
    // The application ratchet of the same leaf is independent of the handshake one.
    auto app = tree.takeNext(LeafIndex(0), RatchetType::Application);
    EXPECT_EQ(app.generation, Generation(0));
    EXPECT_NE(keyOf(app), keyOf(first));
}

// A receiver's key for a generation equals the sender's key for it, across leaves.
TEST(SecretTree, SenderAndReceiverTreesAgree) {
    SecretTree sender = makeTree(5);
    SecretTree receiver = makeTree(5);
    for (uint32_t leaf : {4u, 0u, 3u}) {
        auto s = sender.takeNext(LeafIndex(leaf), RatchetType::Application);
        auto r = receiver.take(LeafIndex(leaf), RatchetType::Application, s.generation);
        EXPECT_EQ(keyOf(s), keyOf(r)) << "leaf " << leaf;
    }
}

// A receiver looks at a key before the message is known to open; looking must not consume it,
// or one forged message would lock the real sender's generation out.
TEST(SecretTree, PeekGivesTheKeyWithoutConsumingIt) {
    SecretTree tree = makeTree(2);
    SecretTree reference = makeTree(2);
    // Ahead of the chain, then a kept skipped key, each peeked twice before it is taken.
    for (uint32_t g : {7u, 3u}) {
        auto first = tree.peek(LeafIndex(1), RatchetType::Application, Generation(g));
        auto again = tree.peek(LeafIndex(1), RatchetType::Application, Generation(g));
        EXPECT_EQ(keyOf(first), keyOf(again)) << g;
        auto taken = tree.take(LeafIndex(1), RatchetType::Application, Generation(g));
        EXPECT_EQ(keyOf(first), keyOf(taken)) << g;
        EXPECT_EQ(keyOf(taken),
                  keyOf(reference.take(LeafIndex(1), RatchetType::Application, Generation(g))))
            << g;
        EXPECT_THROW(tree.peek(LeafIndex(1), RatchetType::Application, Generation(g)),
                     ProtocolError)
            << g;
    }
    // Peek applies the same window as take.
    EXPECT_THROW(tree.peek(LeafIndex(1), RatchetType::Application, Generation(1009)),
                 ProtocolError);
    EXPECT_NO_THROW(tree.peek(LeafIndex(1), RatchetType::Application, Generation(1008)));
}

// Refusals carry a stable reason, so callers can tell a replay from a far-ahead generation.
TEST(SecretTree, RefusalsNameTheirReason) {
    SecretTree tree = makeTree(2);
    tree.take(LeafIndex(0), RatchetType::Handshake, Generation(0));
    auto reasonOf = [&](uint32_t leaf, uint32_t g) -> std::string {
        try {
            tree.take(LeafIndex(leaf), RatchetType::Handshake, Generation(g));
        } catch (const ProtocolError& e) {
            return e.reason();
        }
        return "accepted";
    };
    EXPECT_EQ(reasonOf(0, 0), "generation_used");
    EXPECT_EQ(reasonOf(0, 1002), "generation_too_far");
    EXPECT_EQ(reasonOf(2, 0), "unknown_sender");
}

TEST(SecretTree, RefusesLeafOutsideTheGroupAndBadShapes) {
    SecretTree tree = makeTree(3);
    // Leaf 3 exists in the padded tree of four leaves but not in the group.
    EXPECT_THROW(tree.take(LeafIndex(3), RatchetType::Handshake, Generation(0)), ProtocolError);
    EXPECT_THROW(makeTree(0), ProtocolError);
    EXPECT_THROW(SecretTree(suite(), Secret(Bytes(31, 1)), LeafCount(2), {}), ProtocolError);
}

// Split nodes are deleted: once every leaf has its ratchets, no node secret is left.
TEST(SecretTree, NodeSecretsAreDeletedOnceSplit) {
    SecretTree tree = makeTree(4);
    EXPECT_EQ(tree.storedNodeSecrets(), 1u);
    tree.take(LeafIndex(0), RatchetType::Handshake, Generation(0));
    // Root and node 1 were split; nodes 2 (leaf 1) and 5 remain.
    EXPECT_EQ(tree.storedNodeSecrets(), 2u);
    for (uint32_t leaf = 1; leaf < 4; ++leaf)
        tree.take(LeafIndex(leaf), RatchetType::Handshake, Generation(0));
    EXPECT_EQ(tree.storedNodeSecrets(), 0u);
}

TEST(SenderData, SampleIsCappedAtHashSizeAndReuseGuardXorsFirstBytes) {
    const Bytes secret(32, 7);
    Bytes ciphertext(40, 1);
    auto a = deriveSenderDataKeys(suite(), secret, ciphertext);
    ciphertext[39] ^= 0xFF; // beyond the sample: same keys
    auto b = deriveSenderDataKeys(suite(), secret, ciphertext);
    EXPECT_TRUE(constantTimeEqual(a.key, b.key));
    ciphertext[31] ^= 0xFF; // inside the sample: different keys
    auto c = deriveSenderDataKeys(suite(), secret, ciphertext);
    EXPECT_FALSE(constantTimeEqual(a.key, c.key));
    // A ciphertext shorter than Nh is used whole.
    auto shortKeys = deriveSenderDataKeys(suite(), secret, Bytes(5, 1));
    EXPECT_EQ(shortKeys.nonce.size(), suite().nn());

    Bytes nonce(12, 0xF0);
    applyReuseGuard(nonce, {0x0F, 0xF0, 0x00, 0xFF});
    EXPECT_EQ(nonce,
              (Bytes{0xFF, 0x00, 0xF0, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}));
}

namespace {

Bytes encoded(const SecretTree& tree) {
    codec::Writer w;
    tree.encode(w);
    return w.take();
}

// A peek, even of a leaf whose ratchets were never derived, leaves the stored state as it was.
TEST(SecretTree, PeekChangesNothingThatIsStored) {
    SecretTree tree = makeTree(4);
    const Bytes before = encoded(tree);
    SecretTree reference = makeTree(4);
    const auto peeked = tree.peek(LeafIndex(2), RatchetType::Handshake, Generation(3));
    EXPECT_EQ(encoded(tree), before);
    EXPECT_EQ(keyOf(peeked),
              keyOf(reference.take(LeafIndex(2), RatchetType::Handshake, Generation(3))));
}

// A stored and restored tree stores to the same bytes and goes on with the same keys, including
// kept skipped keys and the refusal of used ones.
TEST(SecretTree, StoredStateRestoresExactly) {
    const RatchetWindow window{5, 1000};
    SecretTree tree = makeTree(3, window);
    tree.take(LeafIndex(1), RatchetType::Application, Generation(4));
    tree.takeNext(LeafIndex(0), RatchetType::Handshake);
    const Bytes stored = encoded(tree);
    codec::Reader r(stored);
    SecretTree restored = SecretTree::decode(r, suite(), window);
    r.finish();
    EXPECT_EQ(encoded(restored), stored);
    for (uint32_t g : {2u, 5u}) {
        EXPECT_EQ(keyOf(restored.take(LeafIndex(1), RatchetType::Application, Generation(g))),
                  keyOf(tree.take(LeafIndex(1), RatchetType::Application, Generation(g))))
            << g;
    }
    EXPECT_FALSE(opens(restored, 4)) << "a used generation opened after restoring";
    EXPECT_EQ(keyOf(restored.take(LeafIndex(2), RatchetType::Application, Generation(0))),
              keyOf(tree.take(LeafIndex(2), RatchetType::Application, Generation(0))));
}

TEST(SecretTree, StoredStateWithBadShapesIsRefused) {
    SecretTree tree = makeTree(2);
    tree.take(LeafIndex(1), RatchetType::Application, Generation(3));
    const Bytes stored = encoded(tree);
    // Cut short, and a leaf count of zero.
    for (size_t cut : {size_t{1}, stored.size() / 2, stored.size() - 1}) {
        codec::Reader r(BytesView(stored).first(cut));
        EXPECT_ANY_THROW(SecretTree::decode(r, suite(), {5, 1000})) << cut;
    }
    Bytes zero = stored;
    zero[0] = zero[1] = zero[2] = zero[3] = 0;
    codec::Reader r(zero);
    EXPECT_THROW(SecretTree::decode(r, suite(), {5, 1000}), DecodeError);
}

} // namespace
