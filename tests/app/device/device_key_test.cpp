/*
 * Checks the P-256 device key from its byte encodings up to its storage. The first tests fix the
 * DER form of signatures, the layout of signed messages and the public key format, with OpenSSL as
 * an independent judge of signatures. The software key holds its scalar in memory and can be
 * rebuilt from hex text. The stored key keeps that text in a secure value store: it loads or
 * creates the key on first use, answers from memory afterwards, and must neither share out two
 * keys nor keep one whose saving failed.
 */
#include "device/device_key.h"
#include "device/signature_encoding.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/scoped_env.h"
#include "platform/base64.h"
#include "storage/argument_error.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

using kit::FakeSecureValues;

Bytes hex(const char* h) {
    return QByteArray::fromHex(h);
}

// Checks a DER signature over message against a SubjectPublicKeyInfo with OpenSSL.
bool verifies(const Bytes& spki, const Bytes& message, const Bytes& signature) {
    // d2i_PUBKEY moves the pointer it is given past what it parsed, so it gets a copy of its own.
    const auto* p = reinterpret_cast<const unsigned char*>(spki.constData());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, long(spki.size()));
    if (!key)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Only 1 means success. A wrong signature gives 0 and other errors can be negative, so testing
    // for non-zero would be wrong.
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

TEST(EcdsaDerTest, IntegersAreMinimalWithASignPadWhenTheTopBitIsSet) {
    // A DER integer is signed, so a value whose top bit is set needs a zero byte in front. For r =
    // 80 that gives 02 02 00 80, and for s = ff01 it gives 02 03 00 ff 01. Together these are 9
    // bytes, hence the header 30 09. In the last row the parts take 34 and 35 bytes, which is 69
    // or 0x45.
    const struct {
        const char* name;
        const char* r;
        const char* s;
        const char* der;
    } cases[] = {
        {"r = 1", "01", "02",
         "3006"
         "020101"
         "020102"},
        {"top bit set gets a zero pad", "80", "ff01",
         "3009"
         "02020080"
         "020300ff01"},
        {"leading zero bytes dropped", "000001", "00007f",
         "3006"
         "020101"
         "02017f"},
        {"zero is one zero byte", "", "0000",
         "3006"
         "020100"
         "020100"},
        {"32-byte values", "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "8000000000000000000000000000000000000000000000000000000000000000",
         "3045"
         "02207fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "0221008000000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ecdsaDer(hex(c.r), hex(c.s)).toHex(), hex(c.der).toHex()) << c.name;
}

TEST(EcdsaDerTest, NegativeValueIsRefused) {
    // Makes first r and then s negative, so that each position is checked on its own.
    for (const bool rNegative : {true, false}) {
        try {
            ecdsaDer(DerInteger(hex("01"), rNegative), DerInteger(hex("01"), !rNegative));
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), "v");
            EXPECT_EQ(e.message(), "negative");
        }
    }
}

TEST(SignedMessageTest, LabelZeroBytePayload) {
    // An empty payload still leaves the zero byte after the label.
    EXPECT_EQ(signedMessage("varnok-login-proof", {}), Bytes("varnok-login-proof") + '\0');
    // The length is given because the literal contains a zero byte and would otherwise end after
    // the L.
    EXPECT_EQ(signedMessage("L", "\x01\x02"), Bytes("L\0\x01\x02", 4));
}

TEST(SoftwareDeviceKeyTest, PublicKeyIsTheFixedHeaderThenTheUncompressedPoint) {
    SoftwareDeviceKey key;
    const Bytes der = kit::await(key.publicKey());
    // 91 bytes are 26 of fixed header, the 0x04 that marks an uncompressed point, and 32 each for
    // X and Y.
    ASSERT_EQ(der.size(), 91);
    EXPECT_EQ(der.left(26).toHex(), "3059301306072a8648ce3d020106082a8648ce3d030107034200");
    EXPECT_EQ(uint8_t(der[26]), 0x04);
    const QString text = b64url(der);
    // 90 of the 91 bytes make 120 characters and the last byte makes 2 more, as no padding is
    // added.
    EXPECT_EQ(text.size(), 122);
    EXPECT_FALSE(text.contains('='));
}

TEST(SoftwareDeviceKeyTest, ScalarOneGivesTheBasePoint) {
    const auto key = SoftwareDeviceKey::fromScalarHex("1");
    ASSERT_TRUE(key);
    // Skips the header and the 0x04 byte. One times the base point is the base point itself, so
    // the rest must be the published P-256 coordinates.
    EXPECT_EQ(key->publicKeyNow().mid(27).toHex(),
              "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
              "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
}

TEST(SoftwareDeviceKeyTest, SignaturesVerifyAndDifferEachTime) {
    SoftwareDeviceKey key;
    const Bytes message = signedMessage("varnok-enrol-device", "token");
    const Bytes a = kit::await(key.sign(message));
    const Bytes b = kit::await(key.sign(message));
    // Each integer takes at most 2 + 33 bytes and the sequence header 2 more, so 2 + 35 + 35 = 72.
    EXPECT_LE(a.size(), 72);
    EXPECT_EQ(uint8_t(a[0]), 0x30);
    EXPECT_TRUE(verifies(key.publicKeyNow(), message, a));
    EXPECT_TRUE(verifies(key.publicKeyNow(), message, b));
    EXPECT_NE(a, b); // a fresh nonce per signature
    EXPECT_FALSE(verifies(key.publicKeyNow(), message + "x", a));
    Bytes flipped = a;
    // Changes the lowest bit of the last byte, which belongs to s. The DER structure stays valid,
    // so the refusal comes from the signature check and not from parsing.
    flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 1);
    EXPECT_FALSE(verifies(key.publicKeyNow(), message, flipped));
}

TEST(SoftwareDeviceKeyTest, ScalarTextRoundTripsWithoutLeadingZeros) {
    const auto key = SoftwareDeviceKey::fromScalarHex("00000ABC");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->scalarHex(), "abc");
    const auto again = SoftwareDeviceKey::fromScalarHex(key->scalarHex());
    EXPECT_EQ(again->publicKeyNow(), key->publicKeyNow());
    SoftwareDeviceKey fresh;
    // At least one digit and no leading zero, which also rules out a scalar of zero.
    EXPECT_TRUE(QRegularExpression("^[1-9a-f][0-9a-f]{0,63}$").match(fresh.scalarHex()).hasMatch());
}

TEST(SoftwareDeviceKeyTest, ScalarTextsThatAreNoValidKeyAreRefused) {
    // The order n of the P-256 group. Valid scalars run from 1 to n - 1, so n itself is the first
    // value too large.
    const char* order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
    for (const char* bad : {"", "0", "000", "-1", "-abc", "xyz", "12 ", " 12", "0x12", order,
                            "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552",
                            "1ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"})
        EXPECT_EQ(SoftwareDeviceKey::fromScalarHex(bad), nullptr) << bad;
    // n - 1, the largest scalar that is accepted.
    EXPECT_NE(SoftwareDeviceKey::fromScalarHex(
                  "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550"),
              nullptr);
}

TEST(SoftwareDeviceKeyTest, ResetMakesANewKey) {
    SoftwareDeviceKey key;
    const Bytes before = key.publicKeyNow();
    kit::await(key.reset());
    EXPECT_NE(key.publicKeyNow(), before);
}

class StoredDeviceKeyTest : public ::testing::Test {
protected:
    FakeSecureValues values;
    const QString name = "tambrisol.device.v1.s1";

    // Counts the writes the fake has recorded since its calls were last cleared; each comparison
    // adds 0 or 1.
    int writes() const {
        int n = 0;
        for (const auto& c : values.calls())
            n += c.op == FakeSecureValues::Op::Write;
        return n;
    }
};

TEST_F(StoredDeviceKeyTest, FirstUseStoresTheScalarAndLaterKeysLoadIt) {
    StoredDeviceKey key(name, values);
    const Bytes pub = kit::await(key.publicKey());
    const QString stored = values.dump().value(name);
    EXPECT_TRUE(QRegularExpression("^[1-9a-f][0-9a-f]{0,63}$").match(stored).hasMatch());
    EXPECT_TRUE(verifies(pub, "m", kit::await(key.sign("m"))));
    // A second object on the same entry stands for a later start: it must load the stored scalar
    // and write nothing.
    StoredDeviceKey again(name, values);
    EXPECT_EQ(kit::await(again.publicKey()), pub);
    EXPECT_EQ(writes(), 1);
    // The cache answers without reading again.
    values.clearCalls();
    kit::await(key.sign("x"));
    // No calls at all, so signing neither read the entry again nor rewrote it.
    EXPECT_EQ(values.calls(), std::vector<FakeSecureValues::Call>{});
}

TEST_F(StoredDeviceKeyTest, DamagedValuesAreReplacedAndUpperCaseIsAccepted) {
    for (const char* damaged :
         {"0", "-5", "xyz", "",
          "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"}) {
        values.seed(name, damaged);
        StoredDeviceKey key(name, values);
        kit::await(key.publicKey());
        const QString now = values.dump().value(name);
        // A value that is no valid scalar is treated like a missing one: a new key is made and
        // stored over it.
        EXPECT_NE(now, QString(damaged)) << damaged;
        EXPECT_NE(SoftwareDeviceKey::fromScalarHex(now), nullptr) << damaged;
    }
    values.seed(name, "ABCDEF");
    StoredDeviceKey upper(name, values);
    EXPECT_EQ(kit::await(upper.publicKey()),
              SoftwareDeviceKey::fromScalarHex("abcdef")->publicKeyNow());
    // Accepted as it stands; the entry is not rewritten in lower case.
    EXPECT_EQ(values.dump().value(name), "ABCDEF");
}

TEST_F(StoredDeviceKeyTest, OverlappingFirstLoadsShareOneKey) {
    StoredDeviceKey key(name, values);
    // All three calls start before any is awaited. If each did its own first load, they could make
    // different keys, and the signature would not match the public key handed out.
    auto a = key.publicKey();
    auto b = key.sign("m");
    auto c = key.publicKey();
    const Bytes pa = kit::await(std::move(a));
    const Bytes sb = kit::await(std::move(b));
    EXPECT_EQ(kit::await(std::move(c)), pa);
    EXPECT_TRUE(verifies(pa, "m", sb));
    EXPECT_EQ(writes(), 1);
}

TEST_F(StoredDeviceKeyTest, ResetDeletesTheEntryAndTheNextUseIsANewKey) {
    StoredDeviceKey key(name, values);
    const Bytes before = kit::await(key.publicKey());
    kit::await(key.reset());
    // Reset only deletes the entry. The new key is made and stored by the next use.
    EXPECT_FALSE(values.dump().contains(name));
    EXPECT_NE(kit::await(key.publicKey()), before);
    EXPECT_TRUE(values.dump().contains(name));
}

TEST_F(StoredDeviceKeyTest, SecretStoreFailuresReachTheCallerAndAreNotCached) {
    StoredDeviceKey key(name, values);
    // A failed read must not pass for a missing entry, since making a new key then could replace
    // one that still exists.
    values.failNext(FakeSecureValues::Op::Read, 1);
    EXPECT_THROW(kit::await(key.publicKey()), SecureValuesError);
    values.failNext(FakeSecureValues::Op::Write, 1);
    // No signature is given out for a key that could not be stored, as that key would be lost with
    // the object.
    EXPECT_THROW(kit::await(key.sign("m")), SecureValuesError);
    EXPECT_FALSE(values.dump().contains(name));
    // The same object works again once the store does, so neither failure was remembered.
    const Bytes pub = kit::await(key.publicKey());
    EXPECT_EQ(pub.size(), 91);
}

TEST(DefaultDeviceKeyTest, HarnessKeepsTheKeyInMemory) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
    const auto key = defaultDeviceKey("0");
    // The cast gives null for any other implementation, so this tells which class was chosen.
    EXPECT_NE(dynamic_cast<SoftwareDeviceKey*>(key.get()), nullptr);
}

} // namespace
