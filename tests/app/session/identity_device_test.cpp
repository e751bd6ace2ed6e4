/*
 * Checks what IdentityDevice sends and what it stores, with scripted answers in place of a server.
 * The key signs for real, so recorded signatures can be verified against its public key with
 * OpenSSL. Each test queues its answers before awaiting a device call and looks at the recorded
 * arguments afterwards.
 */
#include "device/device_key.h"
#include "device/signature_encoding.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "kit/scoped_env.h"
#include "platform/base64.h"
#include "scripted_identity.h"
#include "session/identity_device.h"
#include "session/session_manager.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

using namespace std::chrono_literals;

bool verifies(const Bytes& spki, const Bytes& message, const Bytes& signature) {
    // d2i_PUBKEY moves the pointer it is given past the bytes it parsed, so it gets a local one.
    const auto* p = reinterpret_cast<const unsigned char*>(spki.constData());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, long(spki.size()));
    if (!key)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // OpenSSL returns 1 only for a match, and a mismatch or an error gives another value, hence
    // the comparison with 1. The result is kept in a variable so that both objects are freed
    // either way.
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

class IdentityDeviceTest : public ::testing::Test {
protected:
    kit::ManualClock clock;
    ScriptedIdentity api{clock};
    kit::FakeSecureValues values;
    SessionManager sessions{api, SecureSessionStore("quillmoor.session.v1", values), clock};
    SoftwareDeviceKey key;
    IdentityDevice device{api, key, sessions, "box"};

    // Equal tags give equal sessions as long as the manual clock stands still, which lets a test
    // compare a result with a freshly built one.
    Session session(const char* tag) {
        return {QString("a-") + tag, QString("r-") + tag, "acc", "dev", clock.now() + 900s};
    }
};

TEST_F(IdentityDeviceTest, EnrolmentSendsKeyAndSignatureOverTheTokenAndSignsIn) {
    api.enrollAnswers.push_back(session("enrolled"));
    kit::await(device.enroll("one-time-token"));
    ASSERT_EQ(api.enrolments.size(), 1u);
    const auto& sent = api.enrolments.front();
    EXPECT_EQ(sent.name, "box");
    EXPECT_EQ(sent.token, "one-time-token");
    EXPECT_EQ(sent.publicKey, b64url(key.publicKeyNow()));
    // 122 unpadded base64url characters carry 91 bytes: 30 groups of three take 120 characters and
    // the last byte takes 2.
    EXPECT_EQ(sent.publicKey.size(), 122);
    const auto signature = fromB64url(sent.signature);
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(verifies(key.publicKeyNow(), signedMessage("varnok-enrol-device", "one-time-token"),
                         *signature));
    // The same signature must fail under the other label, which shows that the label is part of
    // what is signed and an enrolment cannot pass as a login.
    EXPECT_FALSE(verifies(key.publicKeyNow(), signedMessage("varnok-login-proof", "one-time-token"),
                          *signature));
    EXPECT_TRUE(sessions.current() == session("enrolled"));
    EXPECT_TRUE(kit::await(SecureSessionStore("quillmoor.session.v1", values).load()).has_value());
}

TEST_F(IdentityDeviceTest, RefusedEnrolmentIsRaisedAndStoresNothing) {
    api.enrollAnswers.push_back(ApiError(400, "invalid_token"));
    EXPECT_THROW(kit::await(device.enroll("t")), ApiError);
    EXPECT_FALSE(sessions.isSignedIn());
    EXPECT_TRUE(values.dump().isEmpty());
}

TEST_F(IdentityDeviceTest, ReloginSignsTheChallengeUnderTheLoginLabel) {
    // The space after \x03 matters: a hex escape runs on through hex digits, so a "c" directly
    // behind it would be swallowed.
    const Bytes challenge = "\x01\x02\x03 challenge";
    api.beginAnswers.push_back(DeviceChallenge{"ch-1", challenge});
    api.finishAnswers.push_back(session("again"));
    const auto got = kit::await(device.signInAgain("dev"));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(*got == session("again"));
    EXPECT_EQ(api.beginDevices, QStringList{"dev"});
    ASSERT_EQ(api.finishes.size(), 1u);
    EXPECT_EQ(api.finishes[0].first, "ch-1");
    const auto signature = fromB64url(api.finishes[0].second);
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(
        verifies(key.publicKeyNow(), signedMessage("varnok-login-proof", challenge), *signature));
    // The caller stores it, not the sign-in.
    EXPECT_FALSE(sessions.isSignedIn());
}

TEST_F(IdentityDeviceTest, ReloginGivesNothingOnRefusalsAndRaisesWithoutAnAnswer) {
    // A refusal by the server gives an empty result, while no answer at all raises, so the caller
    // can tell "not accepted" from "try later".
    const struct {
        const char* name;
        bool atBegin;
        ApiError error;
        bool raises;
    } cases[] = {
        {"unknown device", true, ApiError(404, "not_found"), false},
        {"wrong signature", false, ApiError(401, "invalid_signature"), false},
        {"expired challenge", false, ApiError(400, "invalid_challenge"), false},
        {"offline at begin", true, ApiError::network(), true},
        {"offline at finish", false, ApiError::network(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed begin never reaches finish, so no finish answer is queued; one left over would
        // be served to a later case, since all cases share the same script.
        if (c.atBegin) {
            api.beginAnswers.push_back(c.error);
        } else {
            api.beginAnswers.push_back(DeviceChallenge{"ch", "x"});
            api.finishAnswers.push_back(c.error);
        }
        if (c.raises)
            EXPECT_THROW(kit::await(device.signInAgain("dev")), ApiError);
        else
            EXPECT_FALSE(kit::await(device.signInAgain("dev")).has_value());
    }
}

TEST(IdentityDeviceNameTest, HarnessNamesThePhone) {
    kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
    EXPECT_EQ(IdentityDevice::defaultName(), "Phone");
}

} // namespace
