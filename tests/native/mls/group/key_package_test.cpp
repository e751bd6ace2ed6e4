/*
 * Checks how key packages are built, encoded, referenced and validated, starting from a valid
 * package that the fixture makes for one device. The refusal tests damage a copy or build a
 * package with bad options, then hand it to validateKeyPackage. A fixed clock keeps the lifetime
 * results independent of the day the tests run. The last test goes further and takes a package
 * with unknown values through an Add and a join.
 */
#include "group_fixture.h"
#include "mls/framing/welcome_protection.h"
#include "mls/messages/extensions.h"
#include "mls/schedule/labels.h"

#include <functional>

namespace {

using namespace grouptest;

class KeyPackages : public testing::Test {
protected:
    // Must stay declared before d, whose initializer draws from it; members are initialized in
    // declaration order.
    testsupport::SeededRandom random{11};
    Device d = makeDevice("dave", random);
};

TEST_F(KeyPackages, CreatedPackageDecodesValidatesAndHasItsReference) {
    const KeyPackage& kp = d.keyPackage.keyPackage;
    const KeyPackage decoded = codec::decodeAll<KeyPackage>(codec::encodeToBytes(kp));
    EXPECT_EQ(decoded, kp);
    EXPECT_NO_THROW(validateKeyPackage(suite(), decoded, {}));
    // The stored reference is compared with a hash built by hand from the label and the encoding,
    // and then with the helper, so the two ways of computing it cannot drift apart.
    EXPECT_EQ(d.keyPackage.ref,
              refHash(suite(), "MLS 1.0 KeyPackage Reference", codec::encodeToBytes(kp)));
    EXPECT_EQ(d.keyPackage.ref, keyPackageRef(suite(), kp));
    // The bundle's private keys must belong to the published public keys, or the owner could not
    // open a Welcome or use its leaf.
    EXPECT_EQ(suite().hpkePublicKey(d.keyPackage.initPrivateKey), kp.tbs.initKey);
    EXPECT_EQ(suite().hpkePublicKey(d.keyPackage.encryptionPrivateKey),
              kp.tbs.leafNode.content.encryptionKey);
    EXPECT_NE(kp.tbs.initKey, kp.tbs.leafNode.content.encryptionKey);
    EXPECT_FALSE(isLastResort(kp));
}

TEST_F(KeyPackages, LastResortPackageCarriesAndListsTheExtension) {
    KeyPackageOptions options;
    options.credential = Credential{BasicCredential{toBytes("dave")}};
    options.signatureKey = d.signature.publicKey;
    options.lifetime = {kNow, kNow + kYear};
    options.lastResort = true;
    const KeyPackage kp =
        makeKeyPackage(suite(), options, d.signature.privateKey, random).keyPackage;
    // Setting lastResort is enough: the options name neither the extension nor the capability, yet
    // the package carries the empty marker and the leaf lists its type.
    EXPECT_TRUE(isLastResort(kp));
    ASSERT_EQ(kp.tbs.extensions.size(), 1u);
    EXPECT_EQ(kp.tbs.extensions[0].type, 0x000a);
    EXPECT_TRUE(kp.tbs.extensions[0].data.empty());
    const auto& caps = kp.tbs.leafNode.content.capabilities;
    EXPECT_EQ(caps.extensions, std::vector<uint16_t>{0x000a});
    EXPECT_EQ(caps.versions, std::vector<uint16_t>{kMls10});
    EXPECT_EQ(caps.cipherSuites, std::vector<uint16_t>{0x0001});
    EXPECT_TRUE(caps.proposals.empty());
    EXPECT_EQ(caps.credentials, std::vector<uint16_t>{credential_type::kBasic});
    EXPECT_NO_THROW(validateKeyPackage(suite(), kp, {}));
}

// Re-signs the package after a change, so that only the change itself is wrong.
KeyPackage resigned(KeyPackage kp, const Device& d) {
    // Renews the outer signature only. The leaf has its own signature, which stays as the caller
    // left it.
    kp.signature = signWithLabel(suite(), d.signature.privateKey, "KeyPackageTBS",
                                 codec::encodeToBytes(kp.tbs));
    return kp;
}

TEST_F(KeyPackages, ValidationRefusesEachBrokenPart) {
    struct Case {
        const char* name;
        std::function<KeyPackage(KeyPackage)> damage;
    };
    const std::vector<Case> cases = {
        {"key package signature",
         [](KeyPackage kp) {
             // Not signed again, since that would repair the very thing being broken.
             kp.signature[0] ^= 1;
             return kp;
         }},
        {"leaf signature",
         [&](KeyPackage kp) {
             kp.tbs.leafNode.signature[0] ^= 1;
             // The outer signature is made over the damaged leaf and is valid, which leaves the
             // leaf signature as the only fault.
             return resigned(kp, d);
         }},
        {"init key equals encryption key",
         [&](KeyPackage kp) {
             kp.tbs.initKey = kp.tbs.leafNode.content.encryptionKey;
             return resigned(kp, d);
         }},
        {"other version",
         [&](KeyPackage kp) {
             kp.tbs.version = 2;
             return resigned(kp, d);
         }},
        {"other suite",
         [&](KeyPackage kp) {
             kp.tbs.cipherSuite = 2;
             return resigned(kp, d);
         }},
    };
    for (const Case& c : cases)
        EXPECT_THROW(validateKeyPackage(suite(), c.damage(d.keyPackage.keyPackage), {}),
                     ProtocolError)
            << c.name;
}

TEST_F(KeyPackages, LifetimeCheckRefusesPackagesOutsideTheirTimeOrTooLong) {
    struct Case {
        const char* name;
        Lifetime lifetime;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"valid now", {kNow - 10, kNow + kYear}, true},
        {"not yet valid", {kNow + 10, kNow + kYear}, false},
        {"expired", {kNow - kYear, kNow - 10}, false},
        {"range above the maximum", {kNow - kYear, kNow + 10 * kYear}, false},
    };
    for (const Case& c : cases) {
        // The package is built and signed with the lifetime under test, so its signatures are
        // valid and only the lifetime can decide the result.
        const KeyPackage kp = freshKeyPackage(d, random, c.lifetime).keyPackage;
        if (c.accepted)
            EXPECT_NO_THROW(validateKeyPackage(suite(), kp, {}, fixedClock())) << c.name;
        else
            EXPECT_THROW(validateKeyPackage(suite(), kp, {}, fixedClock()), ProtocolError)
                << c.name;
        // Without a clock the lifetime is not looked at.
        EXPECT_NO_THROW(validateKeyPackage(suite(), kp, {})) << c.name;
    }
}

} // namespace

namespace {

// GREASE values are unknown values like any other: carried, never a reason to refuse.
TEST_F(KeyPackages, GreaseValuesAreCarriedAndAccepted) {
    KeyPackageOptions options;
    options.credential = Credential{BasicCredential{toBytes("dave")}};
    options.signatureKey = d.signature.publicKey;
    options.lifetime = {kNow - 10, kNow + kYear};
    // The unknown values are added beside the defaults, so the suite and credential type really in
    // use stay listed.
    options.capabilities.cipherSuites.push_back(0x0a0a);
    options.capabilities.extensions.push_back(0x1a1a);
    options.capabilities.proposals.push_back(0x2a2a);
    options.capabilities.credentials.push_back(0x3a3a);
    // A leaf extension must have its type in the leaf's capabilities, which is why 0x1a1a was
    // added above. The key package extension 0x4a4a below is not listed there and is still
    // accepted.
    options.leafExtensions.push_back(Extension{0x1a1a, toBytes("grease")});
    options.extensions.push_back(Extension{0x4a4a, {}});
    // Replaces the whole bundle, because the join below needs the private keys that belong to the
    // added package.
    d.keyPackage = makeKeyPackage(suite(), options, d.signature.privateKey, random);
    EXPECT_NO_THROW(validateKeyPackage(suite(), d.keyPackage.keyPackage, {}, fixedClock()));

    // Unlisted, the same leaf extension is refused.
    options.capabilities.extensions.pop_back();
    // The pop_back above took out 0x1a1a, the last type pushed, while the leaf extension itself
    // stays. Validation then runs without a clock, so the lifetime plays no part in the refusal.
    const KeyPackage unlisted =
        makeKeyPackage(suite(), options, d.signature.privateKey, random).keyPackage;
    EXPECT_THROW(validateKeyPackage(suite(), unlisted, {}), ProtocolError);

    Device a = makeDevice("alice", random);
    a.group = Group::create(suite(), toBytes("grease"), a.keyPackage, productPolicy());
    const CommitOutput out = a.g().commit({addOf(d.keyPackage.keyPackage)}, a.sig(), random);
    a.g().confirm();
    JoinInputs inputs;
    inputs.keyPackages = std::span<const KeyPackageBundle>(&d.keyPackage, 1);
    // Comparing both member lists shows that the unknown values came through the Add and the
    // Welcome in the same form on both sides.
    EXPECT_EQ(Group::join(*out.welcome, inputs, productPolicy()).members(), a.g().members());
}

} // namespace
