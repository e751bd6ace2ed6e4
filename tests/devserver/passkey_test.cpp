// Passkeys: registration and sign-in ceremonies checked rule by rule.
#include "soft_authenticator.h"

#include <gtest/gtest.h>

using namespace smoke;

namespace {

// Starts a ceremony with an empty JSON object and returns the parsed answer, from which callers
// take `options` for the authenticator and `ceremony_id` for finish(). Registration passes an
// access token; sign-in leaves it out. A wrong status is only an EXPECT, so the test carries on
// with whatever body came back.
Json begin(Client& c, const char* path, const QString& token = {}) {
    Resp r = c.call("POST", QString::fromLatin1(path), Json::object(), token);
    EXPECT_EQ(r.status, 200) << r.body.constData();
    return r.json();
}

// Sends the credential with the id of the ceremony it answers, taken from the object begin()
// returned. The status isn't checked here because many callers expect a refusal.
Resp finish(Client& c, const char* path, const Json& ceremony, const Json& credential,
            const QString& token = {}) {
    return c.call("POST", QString::fromLatin1(path),
                  Json{{"ceremony_id", ceremony["ceremony_id"]}, {"credential", credential}},
                  token);
}

} // namespace

TEST(DevserverPasskeys, RegistrationChecksEveryRuleAndRefusesAKnownCredential) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15555000001"), QStringLiteral("pat")));
    using T = SoftAuthenticator::Tweaks;
    struct Case {
        const char* label;
        T tweaks;
    };
    // Each row spoils one field and leaves the others at their defaults, so a refusal points to a
    // single rule.
    std::vector<Case> broken = {
        {"foreign origin", T{.origin = QStringLiteral("https://evil.example")}},
        {"wrong type", T{.type = QStringLiteral("webauthn.get")}},
        {"no user presence", T{.userPresent = false}},
        {"packed attestation", T{.fmt = QStringLiteral("packed")}},
        {"RS256 key", T{.alg = -257}},
        {"other challenge", T{.challenge = QStringLiteral("AAAA")}},
    };
    // A fresh authenticator and a fresh ceremony in each round keep a used-up ceremony or an
    // already known credential from causing the refusal instead of the tweak.
    for (const Case& k : broken) {
        SoftAuthenticator auth;
        Json cer = begin(c, "/v1/me/passkeys/begin", me.access);
        Resp r = finish(c, "/v1/me/passkeys/finish", cer,
                        auth.create(cer["options"]["publicKey"], k.tweaks), me.access);
        EXPECT_EQ(r.status, 400) << k.label;
        EXPECT_EQ(r.error(), "invalid_credential") << k.label;
    }
    SoftAuthenticator auth;
    Json cer = begin(c, "/v1/me/passkeys/begin", me.access);
    const Json& pk = cer["options"]["publicKey"];
    EXPECT_EQ(pk["rp"]["id"], "localhost");
    EXPECT_EQ(pk["pubKeyCredParams"], Json::array({Json{{"type", "public-key"}, {"alg", -7}}}));
    // 43 characters is the unpadded base64url length of 32 bytes: 256 bits at 6 bits a character,
    // rounded up.
    EXPECT_EQ(pk["challenge"].get<std::string>().size(), 43u);
    const Json credential = auth.create(pk);
    EXPECT_EQ(finish(c, "/v1/me/passkeys/finish", cer, credential, me.access).status, 204);
    EXPECT_EQ(finish(c, "/v1/me/passkeys/finish", cer, credential, me.access).error(),
              "invalid_credential"); // the ceremony is used up
    // One passkey means that neither the refused attempts nor the repeated finish stored anything.
    EXPECT_EQ(c.call("GET", "/v1/me/protection", {}, me.access).json()["passkeys"], 1);

    Json again = begin(c, "/v1/me/passkeys/begin", me.access);
    EXPECT_EQ(again["options"]["publicKey"]["excludeCredentials"][0]["id"],
              b64url(auth.credentialId()).toStdString());
    // The same authenticator answers despite the exclude list, so the server's own duplicate check
    // has to catch it, with 409 rather than the 400 of a broken credential.
    Resp dup = finish(c, "/v1/me/passkeys/finish", again,
                      auth.create(again["options"]["publicKey"]), me.access);
    EXPECT_EQ(dup.status, 409);
    EXPECT_EQ(dup.error(), "passkey_exists");
}

TEST(DevserverPasskeys, SignInNeedsAGrowingCounterAndStopsForASuspendedCredential) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15555000010")));
    SoftAuthenticator auth;
    Json reg = begin(c, "/v1/me/passkeys/begin", me.access);
    ASSERT_EQ(finish(c, "/v1/me/passkeys/finish", reg, auth.create(reg["options"]["publicKey"]),
                     me.access)
                  .status,
              204);

    // No token goes with this ceremony: the server must find the account from the credential
    // alone.
    Json cer = begin(c, "/v1/auth/passkey/begin");
    Resp ok = finish(c, "/v1/auth/passkey/finish", cer, auth.get(cer["options"]["publicKey"]));
    ASSERT_EQ(ok.status, 200) << ok.body.constData();
    EXPECT_EQ(ok.json()["account_id"], me.account.toStdString());
    EXPECT_EQ(c.call("GET", "/v1/me", {}, QString::fromStdString(ok.json()["access_token"])).status,
              200);

    using T = SoftAuthenticator::Tweaks;
    // This case builds on the successful sign-in above, which has already shown the server a
    // counter value that this one fails to exceed.
    T stuck;
    stuck.keepCounter = true;
    T absent;
    absent.userPresent = false;
    T origin;
    // The host begins with "localhost", so comparing only the start of the origin would wrongly
    // accept it.
    origin.origin = QStringLiteral("https://localhost.evil");
    for (const auto& [label, tweaks] : std::vector<std::pair<const char*, T>>{
             {"counter kept", stuck}, {"no presence", absent}, {"origin", origin}}) {
        Json next = begin(c, "/v1/auth/passkey/begin");
        Resp r = finish(c, "/v1/auth/passkey/finish", next,
                        auth.get(next["options"]["publicKey"], tweaks));
        EXPECT_EQ(r.error(), "invalid_credential") << label;
    }
    Json forged = begin(c, "/v1/auth/passkey/begin");
    Json cred = auth.get(forged["options"]["publicKey"]);
    std::string sig = cred["response"]["signature"];
    // Picking between two letters guarantees a change: writing 'A' blindly would leave the
    // signature valid whenever an 'A' already stood there.
    sig[10] = sig[10] == 'A' ? 'B' : 'A';
    cred["response"]["signature"] = sig;
    EXPECT_EQ(finish(c, "/v1/auth/passkey/finish", forged, cred).error(), "invalid_credential");

    ASSERT_EQ(c.dev("POST", "/dev/passkeys/suspend",
                    Json{{"credential_id", b64url(auth.credentialId()).toStdString()}})
                  .status,
              204);
    // Nothing is wrong with this answer itself, so the 403 can only come from the suspension. It
    // runs last because the credential can't sign in afterwards.
    Json off = begin(c, "/v1/auth/passkey/begin");
    Resp suspended =
        finish(c, "/v1/auth/passkey/finish", off, auth.get(off["options"]["publicKey"]));
    EXPECT_EQ(suspended.status, 403);
    EXPECT_EQ(suspended.error(), "passkey_suspended");
}
