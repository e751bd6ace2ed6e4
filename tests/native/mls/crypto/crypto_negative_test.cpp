/*
 * Exercises signatures, key exchange, AEAD, HPKE, MAC and HKDF mainly through inputs that must be
 * refused. A typical test first proves that the untouched input works, then changes one thing, so
 * the refusal can only come from that change. The kind of refusal is part of the contract:
 * signature and MAC checks answer false, bad keys, points and tags throw CryptoError, and misuse
 * such as a mismatched mode, an exhausted sequence number or an unsupported algorithm throws
 * ProtocolError. Randomness comes from a SeededRandom passed into key generation and sealing, so
 * draws happen in a fixed order within a test.
 */
#include "mls/crypto/cipher_suite.h"
#include "mls/crypto/hpke.h"
#include "mls/crypto/primitives.h"
#include "mls/crypto/random.h"
#include "support/default_suite.h"
#include "support/seeded_random.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace mls;

namespace {

using testsupport::SeededRandom;

using testsupport::suite;

// Makes an owned, comparable copy. A MAC tag comes back as a Secret, which has no equality
// operator, so it must be copied before a test can compare it or change a byte of it.
Bytes bytesOf(BytesView v) {
    return Bytes(v.begin(), v.end());
}

// A point of order 8 on Curve25519; every private key gives an all-zero shared secret with it.
const Bytes kLowOrderPoint = {0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3,
                              0xfa, 0xf1, 0x9f, 0xc4, 0x6a, 0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32,
                              0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00};

} // namespace

// verify takes data straight from a peer, so wrong sizes must give the same plain false as a wrong
// signature. The untouched triple is verified first; without that, a verify that refuses
// everything would pass.
TEST(Ed25519, VerifyRefusesFlippedBitsAndWrongSizesWithoutThrowing) {
    SeededRandom rng;
    auto kp = suite().generateSignatureKeyPair(rng);
    const Bytes msg = toBytes("signed content");
    const Bytes sig = suite().sign(kp.privateKey, msg);
    ASSERT_EQ(sig.size(), 64u);
    ASSERT_TRUE(suite().verify(kp.publicKey, msg, sig));

    struct Case {
        const char* name;
        // Gets mutable copies of all three inputs, and each case below alters exactly one of them.
        std::function<void(Bytes& pub, Bytes& msg, Bytes& sig)> change;
    };
    // Byte 63 is the last of the 64, so 0x80 there flips the top bit of the signature. The message
    // case turns the leading 's' (0x73) into 'S' (0x53).
    const std::vector<Case> cases = {
        {"signature bit flipped", [](Bytes&, Bytes&, Bytes& s) { s[10] ^= 0x01; }},
        {"last signature bit flipped", [](Bytes&, Bytes&, Bytes& s) { s[63] ^= 0x80; }},
        {"signature 63 bytes", [](Bytes&, Bytes&, Bytes& s) { s.pop_back(); }},
        {"signature 65 bytes", [](Bytes&, Bytes&, Bytes& s) { s.push_back(0); }},
        {"signature empty", [](Bytes&, Bytes&, Bytes& s) { s.clear(); }},
        {"message changed", [](Bytes&, Bytes& m, Bytes&) { m[0] ^= 0x20; }},
        {"public key of another", [](Bytes& p, Bytes&, Bytes&) { p[0] ^= 0x01; }},
        {"public key 31 bytes", [](Bytes& p, Bytes&, Bytes&) { p.pop_back(); }},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case keep one change from carrying over into the next.
        Bytes p = kp.publicKey, m = msg, s = sig;
        c.change(p, m, s);
        // Starts as true so that a verify which throws, and so never assigns, fails the second
        // check as well.
        bool ok = true;
        EXPECT_NO_THROW(ok = suite().verify(p, m, s)) << c.name;
        EXPECT_FALSE(ok) << c.name;
    }
}

// The public key depends on the seed alone, so deriving it twice must agree. A seed one byte short
// is an error rather than something to pad.
TEST(Ed25519, PublicKeyFromSeedIsStableAndSeedSizeChecked) {
    const Bytes seed(32, 0x11);
    EXPECT_EQ(suite().signaturePublicKey(seed), suite().signaturePublicKey(seed));
    EXPECT_THROW(suite().signaturePublicKey(Bytes(31, 0x11)), CryptoError);
}

// Covers both ways a peer key can be bad: the wrong length, and the right length but a point that
// yields no usable secret.
TEST(X25519, RefusesLowOrderPointsAndMalformedKeys) {
    SeededRandom rng;
    auto kp = crypto::x25519Generate(rng);
    // The first two entries are 32 bytes long, so a length check cannot catch them; they are
    // refused because the shared secret would be all zero. The other two sit one byte either side
    // of the valid length.
    const std::vector<std::pair<const char*, Bytes>> peers = {
        {"low-order point", kLowOrderPoint},
        {"all-zero point", Bytes(32, 0)},
        {"point of 31 bytes", Bytes(31, 9)},
        {"point of 33 bytes", Bytes(33, 9)},
    };
    for (const auto& [name, peer] : peers)
        EXPECT_THROW(crypto::x25519(kp.privateKey, peer), CryptoError) << name;
    // Here the peer key is valid, which leaves the 31-byte private key as the only reason to
    // refuse.
    EXPECT_THROW(crypto::x25519(Bytes(31, 1), kp.publicKey), CryptoError);
}

// Each side combines its own private key with the other's public key, and both must arrive at the
// same value. This guards against refusals above that come from a function that never works.
TEST(X25519, BothSidesDeriveTheSameSecret) {
    SeededRandom rng;
    auto a = crypto::x25519Generate(rng);
    auto b = crypto::x25519Generate(rng);
    EXPECT_TRUE(constantTimeEqual(crypto::x25519(a.privateKey, b.publicKey),
                                  crypto::x25519(b.privateKey, a.publicKey)));
}

TEST(Aes128Gcm, OpenRefusesAnyChangedByteOrTruncation) {
    const Bytes key(16, 3), nonce(12, 4), aad = toBytes("aad"), pt = toBytes("plaintext");
    const Bytes ct = suite().seal(key, nonce, aad, pt);
    // The ciphertext is as long as the plaintext and is followed by a 16-byte tag: 9 + 16 = 25
    // bytes here.
    ASSERT_EQ(ct.size(), pt.size() + 16);
    EXPECT_EQ(bytesOf(suite().open(key, nonce, aad, ct)), pt);
    // Walks over all 25 bytes, so indexes 0 to 8 hit the encrypted text and 9 to 24 hit the tag.
    for (size_t i = 0; i < ct.size(); ++i) {
        Bytes bad = ct;
        bad[i] ^= 0x01;
        EXPECT_THROW(suite().open(key, nonce, aad, bad), CryptoError) << "byte " << i;
    }
    Bytes badAad = aad;
    badAad[0] ^= 1;
    EXPECT_THROW(suite().open(key, nonce, badAad, ct), CryptoError);
    // 15 bytes are fewer than a tag, so an open that subtracts 16 from the length without checking
    // would wrap around.
    EXPECT_THROW(suite().open(key, nonce, aad, BytesView(ct).first(15)), CryptoError);
    // An empty plaintext still carries a tag that is checked.
    const Bytes emptyCt = suite().seal(key, nonce, {}, {});
    // Nothing but the tag: 0 + 16 bytes.
    EXPECT_EQ(emptyCt.size(), 16u);
    EXPECT_TRUE(suite().open(key, nonce, {}, emptyCt).empty());
}

// HPKE open with one input changed must fail as a crypto failure, not decrypt garbage.
TEST(Hpke, OpenRefusesChangedEncInfoAadOrCiphertext) {
    SeededRandom rng;
    const hpke::Hpke& h = suite().hpke();
    auto kp = h.generateKeyPair(rng);
    const Bytes info = toBytes("info"), aad = toBytes("aad"), pt = toBytes("hello");
    auto sealed = h.sealBase(kp.publicKey, info, aad, pt, rng);
    // Stops the test here if the unchanged message does not open, since the refusals below would
    // then prove nothing.
    ASSERT_EQ(bytesOf(h.openBase(sealed.enc, kp.privateKey, info, aad, sealed.ciphertext)), pt);

    struct Case {
        const char* name;
        Bytes enc, info, aad, ct;
    };
    // Takes the buffer by value, so the original stays intact for the other cases.
    auto flip = [](Bytes b, size_t i) {
        b[i] ^= 0x01;
        return b;
    };
    // Each row differs from the good message in one input. The inputs act at different points: enc
    // feeds the key exchange, info the key schedule, and aad and ciphertext the AEAD, yet all must
    // end in CryptoError.
    const std::vector<Case> cases = {
        {"enc", flip(sealed.enc, 0), info, aad, sealed.ciphertext},
        {"info", sealed.enc, flip(info, 1), aad, sealed.ciphertext},
        {"aad", sealed.enc, info, flip(aad, 2), sealed.ciphertext},
        {"ciphertext", sealed.enc, info, aad, flip(sealed.ciphertext, 3)},
        {"tag", sealed.enc, info, aad, flip(sealed.ciphertext, sealed.ciphertext.size() - 1)},
    };
    for (const auto& c : cases)
        EXPECT_THROW(h.openBase(c.enc, kp.privateKey, c.info, c.aad, c.ct), CryptoError) << c.name;
    // enc that is a low-order point is refused by the DH, before any decryption.
    EXPECT_THROW(h.openBase(kLowOrderPoint, kp.privateKey, info, aad, sealed.ciphertext),
                 CryptoError);
}

// Opening with the public key the caller holds gives the same plaintext as deriving it; a public
// key that is not the recipient's changes the context, so nothing opens.
TEST(Hpke, OpenWithAHeldPublicKeyMatchesAndAWrongOneFails) {
    SeededRandom rng;
    const hpke::Hpke& h = suite().hpke();
    auto kp = h.generateKeyPair(rng);
    auto other = h.generateKeyPair(rng);
    const Bytes info = toBytes("info"), aad = toBytes("aad"), pt = toBytes("hello");
    auto sealed = h.sealBase(kp.publicKey, info, aad, pt, rng);
    EXPECT_EQ(bytesOf(h.openBase(sealed.enc, hpke::RecipientKeys{kp.privateKey, kp.publicKey}, info,
                                 aad, sealed.ciphertext)),
              pt);
    struct Case {
        const char* name;
        Bytes publicKey;
    };
    // A key of the wrong length gives the same exception as a well-formed key of someone else, so
    // callers have one failure to handle.
    const std::vector<Case> cases = {
        {"another recipient's key", other.publicKey},
        {"short key", Bytes(31, 9)},
        {"empty key", Bytes{}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(h.openBase(sealed.enc, hpke::RecipientKeys{kp.privateKey, c.publicKey}, info,
                                aad, sealed.ciphertext),
                     CryptoError)
            << c.name;
}

TEST(Hpke, ContextAtMaximumSequenceNumberRefusesToSealOrOpen) {
    const auto maxSeq = std::numeric_limits<uint64_t>::max();
    // Key, base nonce and exporter secret in that order, sized for the suite: 16, 12 and 32 bytes.
    // The last argument sets the starting sequence number, which could not be reached by sealing.
    hpke::Context ctx(suite().hpkeAlgorithms(), Secret(Bytes(16, 1)), Secret(Bytes(12, 2)),
                      Secret(Bytes(32, 3)), maxSeq);
    EXPECT_THROW(ctx.seal({}, toBytes("x")), ProtocolError);
    // 17 bytes are one byte of text plus a 16-byte tag, so the input is long enough. ProtocolError
    // rather than CryptoError shows that the sequence number refused it, not the tag.
    EXPECT_THROW(ctx.open({}, Bytes(17, 0)), ProtocolError);
    // A refused call must leave the counter alone; one more step would wrap it to 0 and repeat
    // nonces.
    EXPECT_EQ(ctx.sequence(), maxSeq);

    // One below the maximum still works, once; the nonce then depends on all 8 sequence bytes.
    hpke::Context sender(suite().hpkeAlgorithms(), Secret(Bytes(16, 1)), Secret(Bytes(12, 2)),
                         Secret(Bytes(32, 3)), maxSeq - 1);
    hpke::Context receiver(suite().hpkeAlgorithms(), Secret(Bytes(16, 1)), Secret(Bytes(12, 2)),
                           Secret(Bytes(32, 3)), maxSeq - 1);
    // Uses number 2^64 - 2 and moves the counter to 2^64 - 1, where the next seal is refused.
    const Bytes ct = sender.seal({}, toBytes("last"));
    EXPECT_EQ(bytesOf(receiver.open({}, ct)), toBytes("last"));
    EXPECT_THROW(sender.seal({}, toBytes("one more")), ProtocolError);
}

TEST(Hpke, PskInputsMustMatchTheMode) {
    SeededRandom rng;
    const hpke::Hpke& h = suite().hpke();
    auto kp = h.generateKeyPair(rng);
    const Bytes psk(32, 5), pskId = toBytes("id");
    struct Case {
        const char* name;
        hpke::ModeInputs in;
    };
    // The fields are the mode, the psk, its id and then the sender's keys. A psk and its id belong
    // together, and the mode must agree with what is supplied.
    const std::vector<Case> cases = {
        {"psk without id", {hpke::Mode::Psk, psk, {}, {}, {}}},
        {"id without psk", {hpke::Mode::Psk, {}, pskId, {}, {}}},
        {"psk mode without psk", {hpke::Mode::Psk, {}, {}, {}, {}}},
        {"base mode with psk", {hpke::Mode::Base, psk, pskId, {}, {}}},
        {"auth mode without sender key", {hpke::Mode::Auth, {}, {}, {}, {}}},
    };
    // The mismatch has to surface during setup, before a context exists that could seal anything.
    for (const auto& c : cases)
        EXPECT_THROW(h.setupSender(c.in, kp.publicKey, {}, rng), ProtocolError) << c.name;

    // The psk mode works when both come together, and the receiver needs the same psk.
    auto s = h.setupSender({hpke::Mode::Psk, psk, pskId, {}, {}}, kp.publicKey, {}, rng);
    const Bytes ct = s.context.seal({}, toBytes("m"));
    auto r = h.setupReceiver({hpke::Mode::Psk, psk, pskId, {}, {}}, s.enc, kp.privateKey, {});
    EXPECT_EQ(bytesOf(r.open({}, ct)), toBytes("m"));
    const Bytes otherPsk(32, 6);
    // Setup succeeds even with the wrong psk, because the receiver has nothing to compare it with.
    // It merely derives another key, and the difference shows at the first open.
    auto wrong =
        h.setupReceiver({hpke::Mode::Psk, otherPsk, pskId, {}, {}}, s.enc, kp.privateKey, {});
    EXPECT_THROW(wrong.open({}, ct), CryptoError);
}

TEST(Hpke, ExportOnlyContextExportsButRefusesToSeal) {
    SeededRandom rng;
    hpke::Hpke h(
        hpke::Algorithms{hpke::kKemX25519Sha256, hpke::kKdfHkdfSha256, hpke::kAeadExportOnly});
    auto kp = h.generateKeyPair(rng);
    auto s = h.setupSender({}, kp.publicKey, toBytes("info"), rng);
    auto r = h.setupReceiver({}, s.enc, kp.privateKey, toBytes("info"));
    // 42 bytes are more than one 32-byte SHA-256 block, so the export needs a second expand block
    // as well.
    EXPECT_TRUE(constantTimeEqual(s.context.exportSecret(toBytes("ctx"), 42),
                                  r.exportSecret(toBytes("ctx"), 42)));
    // No AEAD belongs to this context, so sealing is misuse and not a crypto failure.
    EXPECT_THROW(s.context.seal({}, toBytes("x")), ProtocolError);
}

TEST(CipherSuite, OnlySuiteOneIsOffered) {
    EXPECT_TRUE(CipherSuite::find(1).has_value());
    // Includes both ends of the 16-bit range, 0 and 0xFFFF, and the ids right after the supported
    // one.
    for (uint16_t id : {0, 2, 3, 7, 0xFFFF})
        EXPECT_FALSE(CipherSuite::find(id).has_value()) << id;
    // find reports an unknown id as an empty optional, while the constructors throw, so no object
    // exists for an unsupported choice.
    EXPECT_THROW(CipherSuite(2), ProtocolError);
    EXPECT_THROW(hpke::Hpke(hpke::Algorithms{0x0010, 1, 1}), ProtocolError);
}

TEST(CipherSuite, MacCheckRefusesTruncatedOrChangedTags) {
    const Bytes key(32, 9), data = toBytes("transcript");
    Secret tag = suite().mac(key, data);
    EXPECT_TRUE(suite().verifyMac(key, data, tag));
    Bytes changed = bytesOf(tag);
    // Index 31 is the last byte of the 32-byte tag, which a comparison that stops early would
    // miss.
    changed[31] ^= 1;
    EXPECT_FALSE(suite().verifyMac(key, data, changed));
    // These 31 bytes are a correct prefix. A check that compared only as many bytes as it was
    // given would accept them, and would accept the empty tag below too.
    EXPECT_FALSE(suite().verifyMac(key, data, tag.view().first(31)));
    EXPECT_FALSE(suite().verifyMac(key, data, {}));
}

TEST(Hkdf, ExpandRefusesMoreThan255BlocksAndAllowsExactly255) {
    const Bytes prk(32, 1);
    // HKDF numbers its blocks with a single byte starting at 1, so 255 blocks of 32 bytes, 8160 in
    // all, is the limit. Byte 8161 would need block 256.
    EXPECT_EQ(crypto::hkdfSha256Expand(prk, {}, 255 * 32).size(), 255u * 32);
    EXPECT_THROW(crypto::hkdfSha256Expand(prk, {}, 255 * 32 + 1), ProtocolError);
    EXPECT_TRUE(crypto::hkdfSha256Expand(prk, {}, 0).empty());
}

// Two runs with the same seed make the same keys and ciphertexts; production never uses this.
TEST(Hpke, SeededSourceMakesSealsReproducible) {
    // Each call starts its own generator, so the key pair and then the ephemeral key are drawn
    // from the same positions of the stream.
    auto sealWith = [](uint64_t seed) {
        SeededRandom rng(seed);
        auto kp = suite().hpke().generateKeyPair(rng);
        return suite().hpke().sealBase(kp.publicKey, {}, {}, toBytes("m"), rng);
    };
    const auto a = sealWith(7), b = sealWith(7), c = sealWith(8);
    EXPECT_EQ(a.enc, b.enc);
    EXPECT_EQ(a.ciphertext, b.ciphertext);
    // A different seed must change the ephemeral key; otherwise the equalities above could come
    // from a source that ignores its seed.
    EXPECT_NE(a.enc, c.enc);
}
