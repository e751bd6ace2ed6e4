// Identity server: verification, accounts, device signatures, sessions, linking and the account.
#include "config.h"
#include "dev_server.h"
#include "smoke.h"
#include "soft_authenticator.h"

#include <QDate>
#include <QDateTime>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

using namespace smoke;

namespace {

// Drives a development identity server running inside the test process and checks status codes,
// error codes and JSON fields on its public routes. The main path runs from a phone or email
// verification to a proof, from the proof to an account and enrolment token, and from a device
// signature over that token to a session. Linking and recovery produce enrolment tokens too, so
// they join the same path at the end. Every test builds its own server, so numbers and accounts do
// not carry over. Time passes by moving the server's clock, and the helpers that move it affect
// whatever tokens and waits the test already holds.
const char* kEnrol = "varnok-enrol-device";
// The label is signed together with the data, so a signature made for logging in cannot be used to
// enrol a device. The LoginLabel variant in the enrolment test checks exactly that.
const char* kLogin = "varnok-login-proof";

// The proof is good for one account creation, so a test that needs another attempt has to verify
// again. When the response lacks the fields, proof stays empty and exists stays false, and the
// failure then shows at the next request.
struct Verified {
    std::string proof;
    bool exists = false;
};

// Reads the code back through the development route instead of a real message. The number is
// percent-encoded because a bare '+' in a query string is commonly read as a space. The first
// listed entry has to belong to the verification just started, which matters in the recovery
// tests, where one number gets several codes.
std::string startCode(Client& c, const QString& phone, std::string* code) {
    Resp r = c.call("POST", "/v1/auth/phone/start",
                    Json{{"phone", phone.toStdString()}, {"channel", "sms"}});
    EXPECT_EQ(r.status, 202) << r.body.constData();
    Resp codes = c.dev("GET", QStringLiteral("/dev/codes?to=") +
                                  QString::fromLatin1(QUrl::toPercentEncoding(phone)));
    *code = codes.json()["codes"][0].value("code", "");
    return r.json().value("verification_id", "");
}

// Each call moves the server clock by 31 seconds, which also counts against the 900-second life of
// access tokens and against running recovery waits. A long chain of calls in one test could
// therefore expire a session by itself. EXPECT is used here because the ASSERT macros only compile
// in functions returning void.
Verified verify(Client& c, const QString& phone) {
    c.advance(31); // past the resend wait of an earlier code to the same number
    std::string code;
    const std::string id = startCode(c, phone, &code);
    Resp v = c.call("POST", "/v1/auth/phone/verify", Json{{"verification_id", id}, {"code", code}});
    EXPECT_EQ(v.status, 200) << v.body.constData();
    return {v.json().value("phone_proof", ""), v.json().value("account_exists", false)};
}

// The number must not have an account yet, or creation answers 409 and the returned token is
// empty. The birth month 1990-03 gives an adult, so age rules stay out of tests that are not about
// them.
std::string newAccountToken(Client& c, const QString& phone) {
    Verified v = verify(c, phone);
    Resp a = c.call("POST", "/v1/accounts",
                    Json{{"phone_proof", v.proof}, {"country", "US"}, {"birth_month", "1990-03"}});
    EXPECT_EQ(a.status, 201) << a.body.constData();
    return a.json().value("enrollment_token", "");
}

// Signs the label plus the token's text with the same key whose public half is sent, so a call
// proves possession of that key and nothing more. The response comes back unchecked because
// callers use it for refusals as well as for the 201.
Resp enroll(Client& c, const std::string& token, const TestKey& key) {
    return c.call(
        "POST", "/v1/devices/enroll",
        Json{{"enrollment_token", token},
             {"device_name", "PC"},
             {"public_key", b64url(key.spki()).toStdString()},
             {"signature",
              b64url(key.sign(labelled(kEnrol, QByteArray::fromStdString(token)))).toStdString()}});
}

// Builds a YYYY-MM birth month counted back from the host's current date. In March 2024, for
// example, (12, 1) gives 2012-02 and (15, 6) gives 2008-09. The day is dropped, so ages are exact
// to the month, and the padding to two digits keeps February as 02.
QString monthsAgo(int years, int extraMonths) {
    const QDate d = QDate::currentDate().addYears(-years).addMonths(-extraMonths);
    return QStringLiteral("%1-%2").arg(d.year()).arg(d.month(), 2, 10, QLatin1Char('0'));
}

// The authenticator app's code at the server's clock.
std::string totpNow(Client& c, const std::string& secret) {
    // Advancing by zero seconds reads the server's clock without moving it. The host's own time
    // would not do, because tests push the server ahead by minutes or days and a code computed for
    // the host's time would belong to another step.
    const std::string now = c.dev("POST", "/dev/clock", Json{{"advance_s", 0}}).json()["now"];
    const qint64 ms =
        QDateTime::fromString(QString::fromStdString(now), Qt::ISODateWithMs).toMSecsSinceEpoch();
    return totpCode(QString::fromStdString(secret), ms).toStdString();
}

} // namespace

// Sends requests without credentials and with the body exactly as written, so broken JSON reaches
// the server unchanged. Whatever goes wrong, from an unknown path to an oversized body, the answer
// has to be JSON with an error code that clients can read.
TEST(DevserverPlumbing, RoutingErrorsUseTheJsonErrorForm) {
    InProcess s;
    Client& c = *s.client;
    // The three 400 rows fail at different depths: text that does not parse, valid JSON that is
    // not an object, and an object whose field has the wrong type. The last row is just above 1
    // MiB: 1 << 20 = 1,048,576 letters plus 21 bytes of JSON around them.
    struct Case {
        const char* method;
        const char* path;
        QByteArray body;
        int status;
        const char* code;
    } cases[] = {
        {"GET", "/v1/me", {}, 401, "unauthorized"},
        {"GET", "/v1/nothing/here", {}, 404, "not_found"},
        {"PUT", "/v1/auth/refresh", "{}", 405, "method_not_allowed"},
        {"POST", "/v1/auth/refresh", "{not json", 400, "bad_request"},
        {"POST", "/v1/auth/refresh", "[1]", 400, "bad_request"},
        {"POST", "/v1/auth/refresh", R"({"refresh_token": 7})", 400, "bad_request"},
        {"GET", "/dev/faults", {}, 401, "unauthorized"},
        {"POST", "/v1/auth/refresh", "{\"refresh_token\": \"" + QByteArray(1 << 20, 'a') + "\"}",
         413, "too_large"},
    };
    for (const Case& k : cases) {
        Resp r = c.raw(k.method, c.base + QString::fromLatin1(k.path), k.body,
                       {qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))});
        EXPECT_EQ(r.status, k.status) << k.method << ' ' << k.path;
        EXPECT_EQ(r.error(), k.code) << k.method << ' ' << k.path;
        EXPECT_EQ(r.headers.value("content-type"), "application/json") << k.path;
    }
}

TEST(DevserverPlumbing, EncodedSlashStaysInsideOneSegmentAndTheJournalNamesTheRoute) {
    InProcess s;
    Client& c = *s.client;
    Session me = c.phoneSession(c.account(QStringLiteral("+15550000001")));
    // Were %2F decoded before the path is split, this would become the segments "a" and "b" and
    // miss the conversation route. The 404 alone cannot tell the two cases apart, since an unknown
    // path gives it too; the route name in the journal can.
    Resp r = c.call("GET", QStringLiteral("/v1/conversations/a%2Fb"), {}, me.access);
    EXPECT_EQ(r.status, 404);
    Json journal = c.dev("GET", QStringLiteral("/dev/requests?since=0")).json()["requests"];
    ASSERT_FALSE(journal.empty());
    // The last entry has to be the conversation request, so the journal read itself must not
    // appear behind it. The route is recorded as its pattern, with {id} in place of the actual
    // segment.
    EXPECT_EQ(journal.back()["route"], "GET /v1/conversations/{id}");
    EXPECT_EQ(journal.back()["device_id"], me.device.toStdString());
}

TEST(DevserverIdentity, PhoneStartRefusesBadNumbersCountriesAndEarlyResends) {
    devsrv::Config cfg;
    // With the list cut to two countries, a well-formed +44 number is refused for its country and
    // not for its form, while the +49 number passes.
    cfg.countries = {QStringLiteral("US"), QStringLiteral("DE")};
    InProcess s(cfg);
    Client& c = *s.client;
    // The rows miss the plus sign, start with a zero, are too short, and have 16 digits, one above
    // the international limit of 15. The row ending in a newline catches a pattern whose end
    // anchor also matches just before a final line break. The last row must succeed, because the
    // resend checks below build on it.
    struct Case {
        const char* phone;
        int status;
        const char* code;
    } cases[] = {
        {"15551234567", 400, "invalid_phone"},
        {"+0551234567", 400, "invalid_phone"},
        {"+1555", 400, "invalid_phone"},
        {"+1555123456789012", 400, "invalid_phone"},
        {"+1555123456\n", 400, "invalid_phone"},
        {"+445551234567", 400, "unsupported_country"},
        {"+4915112345678", 202, ""},
    };
    for (const Case& k : cases) {
        Resp r =
            c.call("POST", "/v1/auth/phone/start", Json{{"phone", k.phone}, {"channel", "sms"}});
        EXPECT_EQ(r.status, k.status) << k.phone;
        EXPECT_EQ(r.error(), k.code) << k.phone;
    }
    Resp again = c.call("POST", "/v1/auth/phone/start",
                        Json{{"phone", "+4915112345678"}, {"channel", "sms"}});
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.error(), "retry_later");
    EXPECT_EQ(again.headers.value("retry-after"), "30");
    // Waiting exactly the advertised 30 seconds has to be enough, so a client that obeys
    // Retry-After is not turned away a second time.
    c.advance(30);
    EXPECT_EQ(c.call("POST", "/v1/auth/phone/start",
                     Json{{"phone", "+4915112345678"}, {"channel", "sms"}})
                  .status,
              202);
    // No account exists for this number on the fresh server, so there is no recovery address a
    // code could be sent to.
    Resp noEmail = c.call("POST", "/v1/auth/phone/start",
                          Json{{"phone", "+15550000002"}, {"channel", "email"}});
    EXPECT_EQ(noEmail.error(), "no_recovery_email");
}

TEST(DevserverIdentity, FifthWrongCodeKillsTheVerification) {
    InProcess s;
    Client& c = *s.client;
    std::string code;
    const std::string id = startCode(c, QStringLiteral("+15550000003"), &code);
    // Picks a code that is certain to be wrong: 000000 normally, and 111111 in the rare case that
    // the real code is 000000. A fixed value would make the test fail by chance.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    for (int i = 1; i <= 4; ++i) {
        Resp r =
            c.call("POST", "/v1/auth/phone/verify", Json{{"verification_id", id}, {"code", wrong}});
        EXPECT_EQ(r.status, 400) << i;
        EXPECT_EQ(r.error(), "invalid_code");
    }
    // The limit takes effect on the fifth wrong attempt itself: four answers are 400 and this one
    // is already 429.
    Resp fifth =
        c.call("POST", "/v1/auth/phone/verify", Json{{"verification_id", id}, {"code", wrong}});
    EXPECT_EQ(fifth.status, 429);
    EXPECT_EQ(fifth.error(), "retry_later");
    // This sends the right code. Being refused with the same error as a wrong one shows that the
    // verification is dead and not merely slowed down.
    Resp late =
        c.call("POST", "/v1/auth/phone/verify", Json{{"verification_id", id}, {"code", code}});
    EXPECT_EQ(late.error(), "invalid_code");
}

// A switched-off email start answers 404 not_found, the same as an unknown path, whereas
// switched-off linking answers 403 with a code of its own. The default configuration has the route
// on, which the later beta email test relies on.
TEST(DevserverIdentity, BetaEmailIsClosedWhenTurnedOff) {
    devsrv::Config cfg;
    cfg.betaEmail = false;
    InProcess s(cfg);
    Resp r = s.client->call("POST", "/v1/auth/beta-email/start", Json{{"email", "a@b.example"}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.error(), "not_found");
}

TEST(DevserverIdentity, AccountCreationChecksProofAgeAndDuplicates) {
    devsrv::Config cfg;
    // Germany gets its own minimum age of 16. A person of 15 years and 6 months is then refused
    // there, although the US rows admit people from 13.
    cfg.minAge.insert(QStringLiteral("DE"), 16);
    InProcess s(cfg);
    Client& c = *s.client;
    Resp bad = c.call("POST", "/v1/accounts",
                      Json{{"phone_proof", "nope"}, {"country", "US"}, {"birth_month", "1990-03"}});
    EXPECT_EQ(bad.error(), "invalid_proof");

    // codeOrBand holds the expected age band when status is 201 and the expected error code
    // otherwise. Age is counted by month: 12 years and 1 month is refused, while a birth month
    // exactly 13 years back already counts as 13 and gives 13_15. Month 13 in the last row is
    // malformed input, so it gets 400 and not an age refusal.
    struct Case {
        const char* phone;
        const char* country;
        QString birth;
        int status;
        const char* codeOrBand;
    } cases[] = {
        {"+15550000010", "US", monthsAgo(12, 1), 403, "age_not_eligible"},
        {"+15550000011", "US", monthsAgo(13, 0), 201, "13_15"},
        {"+15550000012", "US", monthsAgo(17, 0), 201, "16_17"},
        {"+15550000013", "US", monthsAgo(40, 0), 201, "adult"},
        {"+4915100000014", "DE", monthsAgo(15, 6), 403, "age_not_eligible"},
        {"+15550000015", "US", QStringLiteral("1990-13"), 400, "bad_request"},
    };
    for (const Case& k : cases) {
        Verified v = verify(c, QString::fromLatin1(k.phone));
        Resp r = c.call("POST", "/v1/accounts",
                        Json{{"phone_proof", v.proof},
                             {"country", k.country},
                             {"birth_month", k.birth.toStdString()}});
        EXPECT_EQ(r.status, k.status) << k.phone;
        if (k.status == 201) {
            EXPECT_EQ(r.json()["age_band"], k.codeOrBand) << k.phone;
            EXPECT_TRUE(r.json()["account_id"].is_string());
        } else {
            EXPECT_EQ(r.error(), k.codeOrBand) << k.phone;
        }
    }
    // Verifying a number that already has an account still succeeds and returns a proof, because
    // recovery needs one. Only the attempt to create a second account with it is refused.
    Verified again = verify(c, QStringLiteral("+15550000013"));
    EXPECT_TRUE(again.exists);
    Resp dup =
        c.call("POST", "/v1/accounts",
               Json{{"phone_proof", again.proof}, {"country", "US"}, {"birth_month", "1990-03"}});
    EXPECT_EQ(dup.status, 409);
    EXPECT_EQ(dup.error(), "account_exists");
}

// Each variant spoils one thing about an otherwise correct enrolment, so a refusal can be traced
// to that thing. Each also gets its own account and token, which keeps a refused attempt from
// influencing the next variant.
TEST(DevserverSignatures, EnrolmentAcceptsOnlyTheRightKeyLabelAndEncoding) {
    InProcess s;
    Client& c = *s.client;
    TestKey key, other;
    enum Variant { Right, WrongLabel, WrongKey, FlippedBit, NotDer, ShortSpki, LoginLabel };
    const Variant variants[] = {WrongLabel, WrongKey,   FlippedBit, NotDer,
                                ShortSpki,  LoginLabel, Right};
    // The counter completes the number: 20 gives +15550000020, and the seven variants use 20 to
    // 26. Reusing a number would fail later, once the enrolled account exists.
    int phone = 20;
    for (Variant v : variants) {
        const std::string token = newAccountToken(c, QStringLiteral("+155500000%1").arg(phone++));
        const QByteArray t = QByteArray::fromStdString(token);
        QByteArray spki = key.spki();
        QByteArray sig = key.sign(labelled(kEnrol, t));
        switch (v) {
        // The label has the same length and differs in its last letter, so a check of length or of
        // the beginning alone would let it through.
        case WrongLabel:
            sig = key.sign(labelled("varnok-enrol-devicX", t));
            break;
        case LoginLabel:
            sig = key.sign(labelled(kLogin, t));
            break;
        case WrongKey:
            sig = other.sign(labelled(kEnrol, t));
            break;
        // Flipping the lowest bit of the last byte changes the signature's value but not its
        // length, so the refusal has to come from the verification itself and not from a size
        // check.
        case FlippedBit:
            sig[sig.size() - 1] = char(sig[sig.size() - 1] ^ 0x01);
            break;
        // DER signatures open with the sequence tag 0x30. These 64 bytes are all 0x11, so they
        // cannot be parsed as one.
        case NotDer:
            sig = QByteArray(64, '\x11');
            break;
        // The signature was made before the cut and still fits the full key. What is wrong is the
        // key's encoding, one byte short, and the server must reject it as a bad key and not fail
        // while reading it.
        case ShortSpki:
            spki.chop(1);
            break;
        case Right:
            break;
        }
        // The request is written out here because enroll() derives key and signature from one
        // TestKey and could not send a mismatched or damaged pair.
        Resp r = c.call("POST", "/v1/devices/enroll",
                        Json{{"enrollment_token", token},
                             {"device_name", "PC"},
                             {"public_key", b64url(spki).toStdString()},
                             {"signature", b64url(sig).toStdString()}});
        if (v == Right) {
            ASSERT_EQ(r.status, 201) << r.body.constData();
            for (const char* k : {"access_token", "refresh_token", "account_id", "device_id"})
                EXPECT_TRUE(r.json()[k].is_string()) << k;
            EXPECT_EQ(r.json()["expires_in"], 900);
            // The token was used up.
            EXPECT_EQ(enroll(c, token, key).error(), "invalid_enrollment");
        } else {
            // The six spoiled variants share one status and one code, so a caller does not learn
            // which part of the check failed.
            EXPECT_EQ(r.status, 400) << v;
            EXPECT_EQ(r.error(), "invalid_device_key") << v;
        }
    }
    EXPECT_EQ(enroll(c, "no-such-token", key).error(), "invalid_enrollment");
}

TEST(DevserverSignatures, DeviceReloginWorksOnceAndNeedsTheDeviceKey) {
    InProcess s;
    Client& c = *s.client;
    TestKey key, stranger;
    Session me = c.onboard(QStringLiteral("+15550000040"), key);

    auto begin = [&] {
        Resp b =
            c.call("POST", "/v1/auth/device/begin", Json{{"device_id", me.device.toStdString()}});
        EXPECT_EQ(b.status, 200);
        return b.json();
    };
    // The challenge arrives as base64url text and has to be decoded first, because the signature
    // covers the label plus the raw bytes. Signing the text itself would be refused.
    auto finish = [&](const Json& ch, const TestKey& k) {
        const QByteArray bytes =
            QByteArray::fromBase64(QByteArray::fromStdString(ch["challenge"].get<std::string>()),
                                   QByteArray::Base64UrlEncoding);
        return c.call("POST", "/v1/auth/device/finish",
                      Json{{"challenge_id", ch["challenge_id"]},
                           {"signature", b64url(k.sign(labelled(kLogin, bytes))).toStdString()}});
    };
    Json ch = begin();
    // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters; padding would
    // make it 44.
    EXPECT_EQ(ch["challenge"].get<std::string>().size(), 43u); // 32 bytes, unpadded
    Resp ok = finish(ch, key);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.json()["device_id"], me.device.toStdString());
    EXPECT_EQ(finish(ch, key).error(), "invalid_challenge");

    // A new challenge is needed here, since the first one is spent and would be refused as
    // invalid_challenge before the key mattered.
    Resp wrong = finish(begin(), stranger);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.error(), "invalid_signature");

    // The right key does not help once the challenge has lapsed, and the error equals the one for
    // a used challenge. The jump of 61 seconds sits just beyond one minute.
    Json late = begin();
    c.advance(61);
    EXPECT_EQ(finish(late, key).error(), "invalid_challenge");

    Resp unknown = c.call("POST", "/v1/auth/device/begin", Json{{"device_id", "nope"}});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.error(), "unknown_device");
}

TEST(DevserverSessions, RefreshRotatesLogoutAndExpiryEndTheToken) {
    InProcess s;
    Client& c = *s.client;
    TestKey key;
    Session me = c.onboard(QStringLiteral("+15550000050"), key);
    Resp r = c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", me.refresh.toStdString()}});
    ASSERT_EQ(r.status, 200);
    const QString access = QString::fromStdString(r.json()["access_token"].get<std::string>());
    const std::string refresh = r.json()["refresh_token"].get<std::string>();
    EXPECT_NE(refresh, me.refresh.toStdString());
    // Presenting the spent refresh token again must fail, but it must not end the session that
    // replaced it: the new access token still gets a 200 a few lines down.
    Resp old =
        c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", me.refresh.toStdString()}});
    EXPECT_EQ(old.status, 401);
    EXPECT_EQ(old.error(), "invalid_refresh");
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 401); // rotated away
    EXPECT_EQ(c.call("GET", "/v1/me", {}, access).status, 200);

    // The access token was issued with a life of 900 seconds, so at exactly 900 it is already
    // refused. The refresh token outlives it and starts the next pair.
    c.advance(900);
    EXPECT_EQ(c.call("GET", "/v1/me", {}, access).status, 401);
    Resp again = c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", refresh}});
    ASSERT_EQ(again.status, 200);
    const QString fresh = QString::fromStdString(again.json()["access_token"].get<std::string>());
    EXPECT_EQ(c.call("POST", "/v1/auth/logout", {}, fresh).status, 204);
    EXPECT_EQ(c.call("GET", "/v1/me", {}, fresh).status, 401);
    // Logging out ends the whole session, so the refresh token issued together with the access
    // token is refused too, even though it had not been used.
    EXPECT_EQ(
        c.call("POST", "/v1/auth/refresh", Json{{"refresh_token", again.json()["refresh_token"]}})
            .error(),
        "invalid_refresh");
}

TEST(DevserverSessions, TokenInUseStopsAtOnceOnEveryWayASessionEnds) {
    // Live sessions are remembered between requests; each way of ending one must reach that
    // memory, or a token that was just working keeps working after it was revoked.
    struct Case {
        const char* label;
        // Ends the victim's session, either through the victim's own tokens or through the phone
        // on the same account. An ASSERT inside a lambda leaves only the lambda, so after a failed
        // step the test still goes on to the 401 check, which will then probably fail as well.
        std::function<void(Client&, const Session& victim, const Session& phone)> end;
    };
    const Case cases[] = {
        {"logout",
         [](Client& c, const Session& v, const Session&) {
             ASSERT_EQ(c.call("POST", "/v1/auth/logout", {}, v.access).status, 204);
         }},
        {"refresh rotation",
         [](Client& c, const Session& v, const Session&) {
             ASSERT_EQ(c.call("POST", "/v1/auth/refresh",
                              Json{{"refresh_token", v.refresh.toStdString()}})
                           .status,
                       200);
         }},
        {"device revoked by another device",
         [](Client& c, const Session& v, const Session& phone) {
             ASSERT_EQ(
                 c.call("DELETE", QStringLiteral("/v1/me/devices/") + v.device, {}, phone.access)
                     .status,
                 204);
         }},
        {"account deleted",
         [](Client& c, const Session&, const Session& phone) {
             ASSERT_EQ(c.call("DELETE", "/v1/me", {}, phone.access).status, 202);
         }},
    };
    int n = 0;
    for (const Case& k : cases) {
        InProcess s;
        Client& c = *s.client;
        const QString acc = c.account(QStringLiteral("+1555000070%1").arg(n++));
        Session phone = c.phoneSession(acc);
        Session victim = c.phoneSession(acc, QStringLiteral("PC"));
        // The first request lets the server remember the session and the second confirms that it
        // works from there. Without these calls the check after k.end() would pass even if the
        // remembered copy were never cleared.
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(c.call("GET", "/v1/me", {}, victim.access).status, 200) << k.label;
        k.end(c, victim, phone);
        EXPECT_EQ(c.call("GET", "/v1/me", {}, victim.access).status, 401) << k.label;
    }
}

// Walks one link through its states: waiting (202), approved (200 with the token), then gone
// (410). The desktop has no session during this time; it holds only the link id and the poll
// token, while the approval comes from the signed-in phone.
TEST(DevserverLinking, PollsWaitThenGiveTheTokenOnceThenTheLinkIsGone) {
    InProcess s;
    Client& c = *s.client;
    TestKey phoneKey, desktop, intruder;
    Session phone = c.onboard(QStringLiteral("+15550000060"), phoneKey);
    // Only the SHA-256 of the public key is sent at this point. It commits the link to one key
    // before the key itself is shown at enrolment, which is what makes the intruder check further
    // down possible.
    auto begin = [&](const TestKey& k) {
        Resp b = c.call("POST", "/v1/devices/link/begin",
                        Json{{"device_name", "Desk"},
                             {"platform", "windows"},
                             {"key_sha256",
                              b64url(QCryptographicHash::hash(k.spki(), QCryptographicHash::Sha256))
                                  .toStdString()}});
        EXPECT_EQ(b.status, 200) << b.body.constData();
        EXPECT_EQ(b.json()["expires_in"], 180);
        return b.json();
    };
    auto poll = [&](const Json& link) {
        return c.call("POST", "/v1/devices/link/poll",
                      Json{{"link_id", link["link_id"]}, {"poll_token", link["poll_token"]}});
    };
    Json link = begin(desktop);
    const QString id = QString::fromStdString(link["link_id"].get<std::string>());
    EXPECT_EQ(poll(link).status, 202);
    auto pending = [&] { return c.dev("GET", "/dev/links?status=pending").json()["links"]; };
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0]["link_id"], link["link_id"]);
    Resp preview = c.call("GET", QStringLiteral("/v1/me/devices/link/") + id, {}, phone.access);
    EXPECT_EQ(preview.json()["device_name"], "Desk");
    EXPECT_EQ(preview.json()["platform"], "windows");
    EXPECT_TRUE(preview.json()["created_at"].is_string());
    EXPECT_EQ(
        c.call("POST", QStringLiteral("/v1/me/devices/link/%1/approve").arg(id), {}, phone.access)
            .status,
        204);
    // Approval takes the link off the pending list at once, before the desktop has collected its
    // token.
    EXPECT_EQ(pending(), Json::array());
    Resp got = poll(link);
    ASSERT_EQ(got.status, 200);
    const std::string token = got.json()["enrollment_token"].get<std::string>();
    // The enrolment token is handed out once. Another poll with the correct poll token gets 410,
    // so a desktop that loses the answer has to begin a new link.
    EXPECT_EQ(poll(link).status, 410);
    EXPECT_EQ(poll(link).error(), "link_gone");
    Json wrongPoll = link;
    wrongPoll["poll_token"] = "nope";
    EXPECT_EQ(poll(wrongPoll).status, 410);

    // The token is bound to the key that began the link.
    EXPECT_EQ(enroll(c, token, intruder).error(), "invalid_device_key");
    // The intruder's refused attempt must not have used up the token, since the rightful key now
    // enrols with that same token.
    Resp enrolled = enroll(c, token, desktop);
    ASSERT_EQ(enrolled.status, 201);
    EXPECT_EQ(enrolled.json()["account_id"], phone.account.toStdString());
    Json devices = c.call("GET", "/v1/me/devices", {}, phone.access).json()["devices"];
    ASSERT_EQ(devices.size(), 2u);
    // The list is expected in order of arrival, with the phone first and the linked computer
    // second. The platform was given when the link began, not at enrolment, and current marks the
    // device whose token made this request, here the phone.
    EXPECT_EQ(devices[1]["kind"], "linked");
    EXPECT_EQ(devices[1]["platform"], "windows");
    EXPECT_EQ(devices[0]["current"], true);

    // A link lives for 180 seconds, as its expires_in says, so at 181 it is gone although nobody
    // approved or used it.
    Json stale = begin(desktop);
    c.advance(181);
    EXPECT_EQ(poll(stale).status, 410);
}

// An account may have four linked computers besides the phone. Beginning a fifth link still works,
// because at that point the server does not know which account it will join; the refusal comes
// when the phone approves.
TEST(DevserverLinking, FifthLinkedComputerIsRefused) {
    InProcess s;
    Client& c = *s.client;
    TestKey phoneKey;
    Session phone = c.onboard(QStringLiteral("+15550000070"), phoneKey);
    std::vector<std::unique_ptr<TestKey>> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(std::make_unique<TestKey>());
        Resp b = c.call(
            "POST", "/v1/devices/link/begin",
            Json{{"device_name", "Desk"},
                 {"platform", "windows"},
                 {"key_sha256",
                  b64url(QCryptographicHash::hash(keys.back()->spki(), QCryptographicHash::Sha256))
                      .toStdString()}});
        const QString id = QString::fromStdString(b.json()["link_id"].get<std::string>());
        Resp a = c.call("POST", QStringLiteral("/v1/me/devices/link/%1/approve").arg(id), {},
                        phone.access);
        // The first four rounds have to go all the way through polling and enrolment so that four
        // real devices exist. The fifth round, i = 4, stops at the approval with 409.
        if (i < 4) {
            ASSERT_EQ(a.status, 204) << i;
            Resp p = c.call(
                "POST", "/v1/devices/link/poll",
                Json{{"link_id", b.json()["link_id"]}, {"poll_token", b.json()["poll_token"]}});
            ASSERT_EQ(
                enroll(c, p.json()["enrollment_token"].get<std::string>(), *keys.back()).status,
                201);
        } else {
            EXPECT_EQ(a.status, 409);
            EXPECT_EQ(a.error(), "too_many_devices");
        }
    }
}

TEST(DevserverLinking, LinkingOffIsRefused) {
    devsrv::Config cfg;
    cfg.linking = false;
    InProcess s(cfg);
    // The hash has the 32 bytes of a real SHA-256, so the request is well-formed and the refusal
    // comes from the setting alone.
    Resp r = s.client->call("POST", "/v1/devices/link/begin",
                            Json{{"device_name", "Desk"},
                                 {"platform", "windows"},
                                 {"key_sha256", b64url(QByteArray(32, 'k')).toStdString()}});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.error(), "linking_off");
}

TEST(DevserverAccount, ResourceRoutesAnswerWithTheirKeys) {
    InProcess s;
    Client& c = *s.client;
    TestKey key;
    Session me = c.onboard(QStringLiteral("+15550000080"), key);
    Session other =
        c.phoneSession(c.account(QStringLiteral("+15550000081"), QStringLiteral("Taken")));

    Resp m = c.call("GET", "/v1/me", {}, me.access);
    // Comparing the whole dumped text also catches a field that is missing, renamed or newly
    // added, where separate checks would notice only the ones they name.
    EXPECT_EQ(m.body.toStdString(), Json({{"account_id", me.account.toStdString()},
                                          {"username", nullptr},
                                          {"country", "US"},
                                          {"age_band", "adult"},
                                          {"findable", true},
                                          {"business", nullptr},
                                          {"device_kind", "primary"}})
                                        .dump());
    // The refused forms are too short, starting with a digit, containing a hyphen, and 21
    // characters long. TAKEN collides with the other account's Taken and Admin is reserved, so
    // both checks ignore case. The last row must succeed, because it is the first of the five
    // changes counted below.
    struct NameCase {
        const char* name;
        int status;
        const char* code;
    } names[] = {
        {"ab", 400, "invalid_username"},      {"1abc", 400, "invalid_username"},
        {"abc-d", 400, "invalid_username"},   {"a23456789012345678901", 400, "invalid_username"},
        {"TAKEN", 409, "username_taken"},     {"Admin", 400, "username_reserved"},
        {"varnok", 400, "username_reserved"}, {"Alice.B_1", 200, ""}};
    for (const NameCase& k : names) {
        Resp r = c.call("PUT", "/v1/me/username", Json{{"username", k.name}}, me.access);
        EXPECT_EQ(r.status, k.status) << k.name;
        EXPECT_EQ(r.error(), k.code) << k.name;
    }
    // Five changes a day: the sixth waits, and refused names do not count.
    for (const char* name : {"alice2", "alice3", "alice4", "Alice.B_1"})
        EXPECT_EQ(c.call("PUT", "/v1/me/username", Json{{"username", name}}, me.access).status, 200)
            << name;
    // Alice.B_1 in the table plus the four names in the loop make five accepted changes, and the
    // seven refused names add nothing. Returning to an earlier name counts as a change, and it
    // leaves the account under Alice.B_1 for the lookup in other letter case that follows.
    Resp sixth = c.call("PUT", "/v1/me/username", Json{{"username", "alice5"}}, me.access);
    EXPECT_EQ(sixth.status, 429);
    EXPECT_EQ(sixth.error(), "retry_later");
    EXPECT_EQ(c.call("POST", "/v1/usernames/lookup", Json{{"username", "alice.b_1"}}, other.access)
                  .json()["account_id"],
              me.account.toStdString());
    EXPECT_EQ(
        c.call("POST", "/v1/usernames/lookup", Json{{"username", "nobody"}}, other.access).status,
        404);
    EXPECT_EQ(c.call("PUT", "/v1/me/findable", Json{{"findable", false}}, me.access).json(),
              Json({{"findable", false}}));
    Resp found =
        c.call("POST", "/v1/contacts/discover",
               Json{{"region", "US"}, {"numbers", {"+1 555 000 0081", "+15550000080"}}}, me.access);
    ASSERT_EQ(found.json()["found"].size(),
              1u); // the caller's own number is not found; itself hidden
    EXPECT_EQ(found.json()["found"][0]["account_id"], other.account.toStdString());
    // The number is matched despite its spaces, yet returned exactly as the caller wrote it, so a
    // client can pair the result with its own contact entry.
    EXPECT_EQ(found.json()["found"][0]["numbers"], Json({"+1 555 000 0081"}));
    EXPECT_TRUE(found.json()["found"][0]["proof"].is_string());
    Resp prot = c.call("GET", "/v1/me/protection", {}, me.access);
    EXPECT_EQ(prot.json()["authenticator"], false);
    EXPECT_EQ(c.call("GET", "/v1/me/recoveries", {}, me.access).json(),
              Json({{"recoveries", Json::array()}}));
    // Deletion is accepted with 202 and a later date, but access ends immediately: the same token
    // is refused by the very next request.
    Resp del = c.call("DELETE", "/v1/me", {}, me.access);
    EXPECT_EQ(del.status, 202);
    EXPECT_TRUE(del.json()["delete_after"].is_string());
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 401);
}

TEST(DevserverAccount, RevokedDeviceLosesTokensAndIsRecordedAsRemoved) {
    InProcess s;
    Client& c = *s.client;
    const QString acc = c.account(QStringLiteral("+15550000090"));
    Session phone = c.phoneSession(acc);
    Session pc = c.messagingDevice(acc);
    Session stranger = c.phoneSession(c.account(QStringLiteral("+15550000091")));
    // The stranger's attempt comes first, while the device still exists; after the removal a 404
    // would prove nothing. The answer is 404 and not a refusal of permission, so it does not
    // reveal that the device belongs to somebody else.
    EXPECT_EQ(
        c.call("DELETE", QStringLiteral("/v1/me/devices/") + pc.device, {}, stranger.access).status,
        404);
    EXPECT_EQ(
        c.call("DELETE", QStringLiteral("/v1/me/devices/") + pc.device, {}, phone.access).status,
        204);
    EXPECT_EQ(c.call("GET", "/v1/me", {}, pc.access).status, 401);
    Json removed =
        c.call("GET", "/v1/me/device-removals", {}, phone.access).json()["removed_devices"];
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]["device_id"], pc.device.toStdString());
    EXPECT_TRUE(removed[0]["removed_at"].is_string());
    // Removals are listed per account, so an unrelated account sees an empty list and not the
    // device removed above.
    EXPECT_EQ(
        c.call("GET", "/v1/me/device-removals", {}, stranger.access).json()["removed_devices"],
        Json::array());
}

TEST(DevserverRecovery, SmsAloneMovesTheAccountUnlessAnAuthenticatorGuardsIt) {
    InProcess s;
    Client& c = *s.client;
    TestKey key;
    Session first = c.onboard(QStringLiteral("+15550000100"), key);
    // With no second factor on the account, proving the number is enough: the answer is ready at
    // once and carries an enrolment token for the new device.
    Resp ready = c.call("POST", "/v1/auth/recover",
                        Json{{"phone_proofs", {verify(c, QStringLiteral("+15550000100")).proof}}});
    ASSERT_EQ(ready.status, 200);
    EXPECT_EQ(ready.json()["status"], "ready");
    EXPECT_TRUE(ready.json()["enrollment_token"].is_string());
    EXPECT_EQ(c.call("GET", "/v1/me", {}, first.access).status, 401); // the old device went

    TestKey key2;
    Resp enrolled = enroll(c, ready.json()["enrollment_token"].get<std::string>(), key2);
    ASSERT_EQ(enrolled.status, 201);
    const QString access =
        QString::fromStdString(enrolled.json()["access_token"].get<std::string>());
    Resp setup = c.call("POST", "/v1/me/authenticator/setup", Json::object(), access);
    ASSERT_EQ(setup.status, 200);
    EXPECT_TRUE(setup.json()["uri"].get<std::string>().rfind("otpauth://totp/", 0) == 0);
    const std::string secret = setup.json()["secret"].get<std::string>();
    const std::string code = totpNow(c, secret);
    const std::string wrong = code == "000000" ? "111111" : "000000";
    // The wrong code goes first to show that a failed confirmation leaves the setup open; the
    // right code then still completes it.
    EXPECT_EQ(c.call("POST", "/v1/me/authenticator/confirm", Json{{"code", wrong}}, access).error(),
              "invalid_code");
    ASSERT_EQ(c.call("POST", "/v1/me/authenticator/confirm", Json{{"code", code}}, access).status,
              204);
    EXPECT_EQ(c.call("GET", "/v1/me/protection", {}, access).json()["authenticator"], true);

    // Now SMS alone only starts a wait of seven days; the device stays meanwhile.
    Resp pending =
        c.call("POST", "/v1/auth/recover",
               Json{{"phone_proofs", {verify(c, QStringLiteral("+15550000100")).proof}}});
    ASSERT_EQ(pending.json()["status"], "pending");
    // factors names what can end the wait early. This account has an authenticator, so a valid
    // code from it does, as the later steps show.
    EXPECT_EQ(pending.json()["factors"], Json({"authenticator"}));
    EXPECT_TRUE(pending.json()["ready_at"].is_string());
    EXPECT_EQ(c.call("GET", "/v1/me", {}, access).status, 200);
    Json listed = c.call("GET", "/v1/me/recoveries", {}, access).json()["recoveries"];
    ASSERT_EQ(listed.size(), 1u);
    const std::string rtoken = pending.json()["recovery_token"].get<std::string>();
    EXPECT_EQ(c.call("POST", "/v1/auth/recover/authenticator",
                     Json{{"recovery_token", "nope"}, {"code", code}})
                  .error(),
              "invalid_recovery");
    c.advance(60); // a fresh step, since the confirm step is used up
    Resp byCode = c.call("POST", "/v1/auth/recover/authenticator",
                         Json{{"recovery_token", rtoken}, {"code", totpNow(c, secret)}});
    ASSERT_EQ(byCode.status, 200) << byCode.body.constData();
    EXPECT_EQ(byCode.json()["status"], "ready");
    // The recovery is finished, so its token is refused. The answer is invalid_recovery and not
    // invalid_code, although the authenticator code may be a repeat, so the token is judged before
    // the code.
    EXPECT_EQ(c.call("POST", "/v1/auth/recover/authenticator",
                     Json{{"recovery_token", rtoken}, {"code", totpNow(c, secret)}})
                  .error(),
              "invalid_recovery");

    // A second wait runs out by the clock; the next call with a proof is ready.
    Resp wait = c.call("POST", "/v1/auth/recover",
                       Json{{"phone_proofs", {verify(c, QStringLiteral("+15550000100")).proof}}});
    // The authenticator outlasts a completed recovery: the account is guarded again, and a new SMS
    // proof leads to another wait instead of moving it directly.
    ASSERT_EQ(wait.json()["status"], "pending");
    // 7 * 24 * 3600 = 604,800 seconds, the full seven days. verify() in the next call adds its own
    // 31 seconds, so the recovery is asked for after the end of the wait and not right on it.
    c.advance(7 * 24 * 3600);
    Resp later = c.call("POST", "/v1/auth/recover",
                        Json{{"phone_proofs", {verify(c, QStringLiteral("+15550000100")).proof}}});
    EXPECT_EQ(later.json()["status"], "ready");
}

TEST(DevserverRecovery, PasskeyGuardsTheAccountLikeAnAuthenticator) {
    InProcess s;
    Client& c = *s.client;
    TestKey key;
    Session me = c.onboard(QStringLiteral("+15550000105"), key);
    SoftAuthenticator passkey;
    Resp begun = c.call("POST", "/v1/me/passkeys/begin", Json::object(), me.access);
    ASSERT_EQ(begun.status, 200);
    // The software authenticator answers the options from the begin step, and ceremony_id ties the
    // credential to that step. Once finish has returned 204, the passkey guards the account.
    ASSERT_EQ(c.call("POST", "/v1/me/passkeys/finish",
                     Json{{"ceremony_id", begun.json()["ceremony_id"]},
                          {"credential", passkey.create(begun.json()["options"]["publicKey"])}},
                     me.access)
                  .status,
              204);
    // SMS alone only starts the wait; no authenticator code can end it early.
    Resp pending =
        c.call("POST", "/v1/auth/recover",
               Json{{"phone_proofs", {verify(c, QStringLiteral("+15550000105")).proof}}});
    ASSERT_EQ(pending.status, 200);
    EXPECT_EQ(pending.json()["status"], "pending");
    // A passkey forces the wait but is not offered as a way to shorten it, so the list is empty
    // here, whereas an account with an authenticator shows that entry.
    EXPECT_EQ(pending.json()["factors"], Json::array());
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 200);

    // A suspended passkey guards nothing: the next SMS recovery moves the account.
    Resp cancelled = c.call("GET", "/v1/me/recoveries", {}, me.access);
    ASSERT_EQ(cancelled.json()["recoveries"].size(), 1u);
    // The open wait is cancelled before the passkey is suspended. The recovery further down then
    // starts anew, and its immediate ready can be put down to the suspended passkey and not to the
    // earlier wait.
    ASSERT_EQ(c.call("POST",
                     QStringLiteral("/v1/me/recoveries/") +
                         QString::fromStdString(
                             cancelled.json()["recoveries"][0]["id"].get<std::string>()) +
                         "/cancel",
                     {}, me.access)
                  .status,
              204);
    ASSERT_EQ(c.dev("POST", "/dev/passkeys/suspend",
                    Json{{"credential_id", b64url(passkey.credentialId()).toStdString()}})
                  .status,
              204);
    Resp moved = c.call("POST", "/v1/auth/recover",
                        Json{{"phone_proofs", {verify(c, QStringLiteral("+15550000105")).proof}}});
    EXPECT_EQ(moved.json()["status"], "ready");
    // Completing the recovery ends the old device's session, in contrast to the pending stage
    // above, where the same token still got a 200.
    EXPECT_EQ(c.call("GET", "/v1/me", {}, me.access).status, 401);
}

TEST(DevserverIdentity, BetaEmailProofCreatesAnAccountWithoutPhone) {
    InProcess s;
    Client& c = *s.client;
    Resp bad = c.call("POST", "/v1/auth/beta-email/start", Json{{"email", "not-an-address"}});
    EXPECT_EQ(bad.error(), "invalid_email");
    Resp start = c.call("POST", "/v1/auth/beta-email/start", Json{{"email", "Tester@Example.org"}});
    ASSERT_EQ(start.status, 202);
    EXPECT_EQ(start.json()["resend_after"], 30);
    Json codes = c.dev("GET", "/dev/codes?to=tester%40example.org").json()["codes"];
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0]["channel"], "beta");
    // Email codes go through the phone verification route and yield a phone_proof as well, which
    // lets account creation take either kind without a separate path.
    Resp v = c.call(
        "POST", "/v1/auth/phone/verify",
        Json{{"verification_id", start.json()["verification_id"]}, {"code", codes[0]["code"]}});
    ASSERT_EQ(v.status, 200);
    EXPECT_EQ(v.json()["account_exists"], false);
    Resp a = c.call("POST", "/v1/accounts",
                    Json{{"phone_proof", v.json()["phone_proof"]},
                         {"country", "US"},
                         {"birth_month", "1990-03"}});
    EXPECT_EQ(a.status, 201);
    // A proof works once.
    Resp again = c.call("POST", "/v1/accounts",
                        Json{{"phone_proof", v.json()["phone_proof"]},
                             {"country", "US"},
                             {"birth_month", "1990-03"}});
    EXPECT_EQ(again.error(), "invalid_proof");
}

TEST(DevserverRecovery, PendingRecoveryCanBeCancelledAndAnAuthenticatorTurnedOff) {
    InProcess s;
    Client& c = *s.client;
    TestKey key;
    Session me = c.onboard(QStringLiteral("+15550000110"), key);
    Resp setup = c.call("POST", "/v1/me/authenticator/setup", Json::object(), me.access);
    const std::string secret = setup.json()["secret"].get<std::string>();
    ASSERT_EQ(c.call("POST", "/v1/me/authenticator/confirm", Json{{"code", totpNow(c, secret)}},
                     me.access)
                  .status,
              204);
    Resp pending =
        c.call("POST", "/v1/auth/recover",
               Json{{"phone_proofs", {verify(c, QStringLiteral("+15550000110")).proof}}});
    ASSERT_EQ(pending.json()["status"], "pending");
    Json listed = c.call("GET", "/v1/me/recoveries", {}, me.access).json()["recoveries"];
    ASSERT_EQ(listed.size(), 1u);
    const QString id = QString::fromStdString(listed[0]["id"].get<std::string>());
    Session stranger = c.phoneSession(c.account(QStringLiteral("+15550000111")));
    // The stranger is told 404, and the owner's cancel right after it still returns 204, which
    // shows that the foreign attempt left the recovery in place.
    EXPECT_EQ(c.call("POST", "/v1/me/recoveries/" + id + "/cancel", {}, stranger.access).status,
              404);
    EXPECT_EQ(c.call("POST", "/v1/me/recoveries/" + id + "/cancel", {}, me.access).status, 204);
    EXPECT_EQ(c.call("GET", "/v1/me/recoveries", {}, me.access).json()["recoveries"],
              Json::array());
    // Cancelling also kills the recovery token held by whoever started the recovery, so even a
    // code from the real authenticator can no longer finish it.
    EXPECT_EQ(c.call("POST", "/v1/auth/recover/authenticator",
                     Json{{"recovery_token", pending.json()["recovery_token"]},
                          {"code", totpNow(c, secret)}})
                  .error(),
              "invalid_recovery");

    c.advance(60); // a fresh step; the confirm step is used up
    EXPECT_EQ(c.call("POST", "/v1/me/authenticator/disable", Json{{"code", totpNow(c, secret)}},
                     me.access)
                  .status,
              204);
    EXPECT_EQ(c.call("GET", "/v1/me/protection", {}, me.access).json()["authenticator"], false);
    // The authenticator is already off, so there is no secret to check a code against. The answer
    // is an error and not a silent success.
    EXPECT_EQ(
        c.call("POST", "/v1/me/authenticator/disable", Json{{"code", "123456"}}, me.access).error(),
        "invalid_code");
}

// One long run in which most steps feed on the previous answers, so their order matters. It checks
// the shape of the responses, while the rules behind the routes are covered by the other tests.
TEST(DevserverIdentity, EveryRouteAnswersWithItsStatusAndKeys) {
    InProcess s;
    Client& c = *s.client;
    TestKey key, desk;
    // The letter after a key is the JSON type expected for it, such as 's' for a string, 'i' for
    // an integer, 'b' for a boolean, 'a' for an array and 'o' for an object. The list is shared
    // because enrolment, device login and refresh all answer with the same session fields.
    const std::vector<std::pair<const char*, char>> session = {{"access_token", 's'},
                                                               {"refresh_token", 's'},
                                                               {"account_id", 's'},
                                                               {"device_id", 's'},
                                                               {"expires_in", 'i'}};
    // Performs a request, checks its status and keys, and returns the body so that later steps can
    // take ids and tokens from it. An empty body argument means that none is sent, which differs
    // from Json::object(), an empty JSON object. Its checks do not stop the run, so one bad route
    // does not hide the others.
    auto step = [&](const char* method, const QString& path, const std::optional<Json>& body,
                    const QString& token, int status,
                    const std::vector<std::pair<const char*, char>>& keys) {
        Resp r = c.call(method, path, body, token);
        const std::string where = std::string(method) + " " + path.toStdString();
        EXPECT_EQ(r.status, status) << where << ": " << r.body.constData();
        // Answers such as 204 carry no fields, so an empty key list skips the check of the body.
        if (!keys.empty())
            expectKeys(r.json(), keys, where);
        return r.json();
    };
    const std::string phone = "+15550000120";
    Json st = step("POST", "/v1/auth/phone/start", Json{{"phone", phone}, {"channel", "sms"}}, {},
                   202, {{"verification_id", 's'}, {"resend_after", 'i'}});
    const std::string code =
        c.dev("GET", "/dev/codes?to=%2B15550000120").json()["codes"][0]["code"];
    Json pr = step("POST", "/v1/auth/phone/verify",
                   Json{{"verification_id", st["verification_id"]}, {"code", code}}, {}, 200,
                   {{"phone_proof", 's'}, {"account_exists", 'b'}});
    Json acc = step(
        "POST", "/v1/accounts",
        Json{{"phone_proof", pr["phone_proof"]}, {"country", "US"}, {"birth_month", "1990-03"}}, {},
        201, {{"account_id", 's'}, {"enrollment_token", 's'}, {"age_band", 's'}});
    const std::string et = acc["enrollment_token"];
    Json en = step(
        "POST", "/v1/devices/enroll",
        Json{{"enrollment_token", et},
             {"device_name", "Phone"},
             {"public_key", b64url(key.spki()).toStdString()},
             {"signature",
              b64url(key.sign(labelled(kEnrol, QByteArray::fromStdString(et)))).toStdString()}},
        {}, 201, session);
    Json ch = step("POST", "/v1/auth/device/begin", Json{{"device_id", en["device_id"]}}, {}, 200,
                   {{"challenge_id", 's'}, {"challenge", 's'}});
    const QByteArray challenge =
        QByteArray::fromBase64(QByteArray::fromStdString(ch["challenge"].get<std::string>()),
                               QByteArray::Base64UrlEncoding);
    step("POST", "/v1/auth/device/finish",
         Json{{"challenge_id", ch["challenge_id"]},
              {"signature", b64url(key.sign(labelled(kLogin, challenge))).toStdString()}},
         {}, 200, session);
    // Uses the refresh token from the enrolment, not the one from the device login just before.
    // Logging in with the device key must therefore leave the earlier refresh token usable.
    Json rf = step("POST", "/v1/auth/refresh", Json{{"refresh_token", en["refresh_token"]}}, {},
                   200, session);
    const QString t = QString::fromStdString(rf["access_token"].get<std::string>());
    step("POST", "/v1/auth/passkey/begin", Json::object(), {}, 200,
         {{"ceremony_id", 's'}, {"options", 'o'}});
    Json link = step("POST", "/v1/devices/link/begin",
                     Json{{"device_name", "Desk"},
                          {"platform", "windows"},
                          {"key_sha256",
                           b64url(QCryptographicHash::hash(desk.spki(), QCryptographicHash::Sha256))
                               .toStdString()}},
                     {}, 200, {{"link_id", 's'}, {"poll_token", 's'}, {"expires_in", 'i'}});
    const QString linkId = QString::fromStdString(link["link_id"].get<std::string>());
    step("POST", "/v1/devices/link/poll",
         Json{{"link_id", link["link_id"]}, {"poll_token", link["poll_token"]}}, {}, 202, {});
    step("GET", "/v1/me/devices/link/" + linkId, {}, t, 200,
         {{"device_name", 's'}, {"platform", 's'}, {"created_at", 's'}});
    step("POST", "/v1/me/devices/link/" + linkId + "/approve", {}, t, 204, {});
    // The same request gave 202 before the approval and gives 200 with the token now, so the
    // approval step has to stay between the two polls.
    step("POST", "/v1/devices/link/poll",
         Json{{"link_id", link["link_id"]}, {"poll_token", link["poll_token"]}}, {}, 200,
         {{"enrollment_token", 's'}});
    step("GET", "/v1/me", {}, t, 200,
         {{"account_id", 's'},
          {"username", 'n'},
          {"country", 's'},
          {"age_band", 's'},
          {"findable", 'b'},
          {"business", 'n'}});
    // The name has to be set before the lookup in the next step can find it, and after the /v1/me
    // step, which expects a username that is still null.
    step("PUT", "/v1/me/username", Json{{"username", "quinn"}}, t, 200, {{"username", 's'}});
    step("POST", "/v1/usernames/lookup", Json{{"username", "quinn"}}, t, 200,
         {{"account_id", 's'}});
    step("PUT", "/v1/me/findable", Json{{"findable", true}}, t, 200, {{"findable", 'b'}});
    step("POST", "/v1/contacts/discover", Json{{"region", "US"}, {"numbers", {"+15550000999"}}}, t,
         200, {{"found", 'a'}});
    step("GET", "/v1/me/protection", {}, t, 200,
         {{"passkeys", 'i'}, {"authenticator", 'b'}, {"email_available", 'b'}});
    step("POST", "/v1/me/passkeys/begin", Json::object(), t, 200,
         {{"ceremony_id", 's'}, {"options", 'o'}});
    // The authenticator setup is not confirmed, and the passkey ceremony before it is not
    // finished. Neither guards the account, and the recovery below depends on that: with an active
    // factor it would answer pending, without an enrolment token.
    step("POST", "/v1/me/authenticator/setup", Json::object(), t, 200,
         {{"secret", 's'}, {"uri", 's'}});
    step("GET", "/v1/me/recoveries", {}, t, 200, {{"recoveries", 'a'}});
    Json devs = step("GET", "/v1/me/devices", {}, t, 200, {{"devices", 'a'}});
    expectKeys(devs["devices"][0],
               {{"id", 's'}, {"name", 's'}, {"kind", 's'}, {"created_at", 's'}, {"current", 'b'}},
               "device");
    // This stays behind the steps that use the first account's access token, because a completed
    // recovery ends the old device's session.
    step("POST", "/v1/auth/recover",
         Json{{"phone_proofs", {verify(c, QString::fromStdString(phone)).proof}}}, {}, 200,
         {{"status", 's'}, {"enrollment_token", 's'}});
    Session other = c.phoneSession(c.account(QStringLiteral("+15550000121")));
    step("POST", "/v1/auth/logout", {}, other.access, 204, {});
    // The logout ended the previous session, so the same account needs a new one before it can be
    // deleted.
    Session last = c.phoneSession(other.account);
    step("DELETE", "/v1/me", {}, last.access, 202, {{"delete_after", 's'}});
    step("POST", "/v1/auth/beta-email/start", Json{{"email", "q@example.org"}}, {}, 202,
         {{"verification_id", 's'}, {"resend_after", 'i'}});
}
