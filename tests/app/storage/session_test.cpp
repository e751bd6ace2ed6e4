/*
 * Checks a session's way from the server's reply to its stored JSON form and back, and the store
 * that keeps that form under one key. The first cases work on Session alone: order of the members,
 * expiry times, and refusal of missing or mistyped members. The later ones put SecureSessionStore
 * over a fake whose next operation can be made to fail. They separate what loads as nothing from
 * what is raised to the caller.
 */
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/scoped_env.h"
#include "platform/json.h"
#include "storage/secure_session_store.h"
#include "storage/session.h"

#include <gtest/gtest.h>

namespace {

using kit::FakeSecureValues;

// The result is dereferenced without a check, so pass only text that parseIso accepts.
Time at(const char* iso) {
    return *parseIso(QString::fromLatin1(iso));
}

Session sample(Time expiry = at("2026-03-01T10:00:00.123Z")) {
    return {"acc-token", "ref-token", "account-1", "device-1", expiry};
}

TEST(SessionTest, StoredFormHasFiveKeysInOrderAndUtcExpiry) {
    // 12:00 at +02:00 is the instant 10:00Z. The Time is rebuilt from its microseconds with false
    // as its second member, and the stored text must still come out in UTC.
    const Session s = sample(Time{at("2026-03-01T12:00:00.123+02:00").micros, false});
    EXPECT_EQ(dumpCompact(s.toJson()),
              R"({"access_token":"acc-token","refresh_token":"ref-token","account_id":"account-1",)"
              R"("device_id":"device-1","access_expires_at":"2026-03-01T10:00:00.123Z"})");
    // The fraction takes six digits here because the microseconds are not whole milliseconds; the
    // sample above gets by with three.
    const Session micro = sample(at("2026-03-01T10:00:00.123456Z"));
    EXPECT_EQ(micro.toJson()["access_expires_at"], "2026-03-01T10:00:00.123456Z");
}

TEST(SessionTest, RoundTripKeepsEveryFieldAndTheInstantInUtc) {
    for (const char* expiry : {"2026-03-01T10:00:00.123Z", "2026-03-01T10:00:00.123456Z"}) {
        const Session s = sample(at(expiry));
        const Session back = Session::fromJson(s.toJson());
        EXPECT_TRUE(back == s) << expiry;
        EXPECT_TRUE(back.accessExpiresAt.isUtc);
    }
}

TEST(SessionTest, FromJsonAcceptsAnyIsoFormOfTheExpiry) {
    const struct {
        const char* text;
        const char* same;
    } cases[] = {
        {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00.000Z"},
        {"2026-03-01T12:00:00+02:00", "2026-03-01T10:00:00.000Z"},
        {"2026-03-01T05:30:00.5-0430", "2026-03-01T10:00:00.500Z"},
    };
    // In the third row the offset has no colon and the fraction one digit: 05:30:00.5 plus 4 h 30
    // min is 10:00:00.500Z.
    for (const auto& c : cases) {
        Json j = sample().toJson();
        j["access_expires_at"] = c.text;
        const Session s = Session::fromJson(j);
        EXPECT_TRUE(sameInstant(s.accessExpiresAt, at(c.same))) << c.text;
        EXPECT_TRUE(s.accessExpiresAt.isUtc);
    }
}

TEST(SessionTest, FromJsonRefusesMissingOrMistypedMembers) {
    const char* keys[] = {"access_token", "refresh_token", "account_id", "device_id",
                          "access_expires_at"};
    for (const char* key : keys) {
        // Starts from a valid form and spoils one member at a time, so the error can be due only
        // to the key named in the trace.
        Json missing = sample().toJson();
        missing.erase(key);
        EXPECT_THROW(Session::fromJson(missing), JsonFormatError) << key;
        Json wrong = sample().toJson();
        wrong[key] = 5;
        EXPECT_THROW(Session::fromJson(wrong), JsonFormatError) << key;
    }
    Json badTime = sample().toJson();
    badTime["access_expires_at"] = "tomorrow";
    EXPECT_THROW(Session::fromJson(badTime), JsonFormatError);
}

TEST(SessionTest, FromResponseCountsWholeSecondsFromNow) {
    const Json reply = Json::parse(R"({"access_token":"a","refresh_token":"r","account_id":"acc",)"
                                   R"("device_id":"dev","expires_in":900,"extra":true})");
    // 900 seconds are 15 minutes, which moves 10:00 to 10:15. The time now is passed in, so the
    // result does not depend on the clock, and the unknown member "extra" is ignored.
    const Session s = Session::fromResponse(reply, at("2026-03-01T10:00:00Z"));
    EXPECT_TRUE(sameInstant(s.accessExpiresAt, at("2026-03-01T10:15:00Z")));
    EXPECT_EQ(s.accountId, "acc");
    EXPECT_EQ(s.deviceId, "dev");
}

TEST(SessionTest, FromResponseRefusesNonIntegerOrMissingMembers) {
    // 900.0 is refused although its value is whole, because JSON parses it as a floating-point
    // number. The last body holds the largest signed 64-bit integer, a count of seconds that
    // cannot be turned into microseconds without overflow.
    const char* bodies[] = {
        R"({"access_token":"a","refresh_token":"r","account_id":"c","device_id":"d","expires_in":900.5})",
        R"({"access_token":"a","refresh_token":"r","account_id":"c","device_id":"d","expires_in":900.0})",
        R"({"access_token":"a","refresh_token":"r","account_id":"c","device_id":"d","expires_in":"900"})",
        R"({"access_token":"a","refresh_token":"r","account_id":"c","device_id":"d"})",
        R"({"access_token":"a","refresh_token":"r","account_id":"c","expires_in":900})",
        R"({"access_token":1,"refresh_token":"r","account_id":"c","device_id":"d","expires_in":900})",
        R"({"access_token":"a","refresh_token":"r","account_id":"c","device_id":"d","expires_in":9223372036854775807})",
    };
    for (const char* body : bodies)
        EXPECT_THROW(Session::fromResponse(Json::parse(body), at("2026-03-01T10:00:00Z")),
                     JsonFormatError)
            << body;
}

class SecureSessionStoreTest : public ::testing::Test {
protected:
    // Declared before the store, which is built over it; the cases also use it to seed raw values
    // and to order failures.
    FakeSecureValues values;
    SecureSessionStore store{"quillmoor.session.v1.s1", values};
};

TEST_F(SecureSessionStoreTest, SavedSessionLoadsEqualFromAnotherStoreOverTheKey) {
    const Session s = sample(at("2026-03-01T10:00:00.123456Z"));
    kit::await(store.save(s));
    // A second store under the same key stands in for the next start of the app: the session has
    // to come from the stored value, not from the object that saved it.
    SecureSessionStore other("quillmoor.session.v1.s1", values);
    const auto loaded = kit::await(other.load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(*loaded == s);
    kit::await(other.remove());
    // The first store no longer finds the session after the other one removed it, so load does not
    // answer from a remembered copy.
    EXPECT_FALSE(kit::await(store.load()).has_value());
}

TEST_F(SecureSessionStoreTest, AbsentKeyLoadsAsNothingAndDeleteOfAbsentSucceeds) {
    EXPECT_FALSE(kit::await(store.load()).has_value());
    kit::await(store.remove());
    EXPECT_TRUE(values.dump().isEmpty());
}

TEST_F(SecureSessionStoreTest, DamagedValueIsRemovedAndLoadsAsNothing) {
    Json noDevice = sample().toJson();
    noDevice.erase("device_id");
    // Covers text that is not JSON, JSON that is no object, an object without one of its members,
    // and an expiry that is no time.
    const QString damaged[] = {
        "not json",
        "[1,2]",
        "\"text\"",
        QString::fromUtf8(dumpCompact(noDevice)),
        R"({"access_token":"a","refresh_token":"r","account_id":"c","device_id":"d","access_expires_at":"soon"})",
        "",
    };
    for (const QString& value : damaged) {
        // Seeding goes round save, which would write only well-formed text.
        values.seed(store.key(), value);
        EXPECT_FALSE(kit::await(store.load()).has_value());
        // Loading also deletes the damaged entry, so the next load finds an absent key and not the
        // same damage.
        EXPECT_FALSE(values.dump().contains(store.key()));
    }
}

TEST_F(SecureSessionStoreTest, PlatformFailureReadsAsSignedOutOutsideTheHarness) {
    kit::await(store.save(sample()));
    {
        // The same platform failure is raised twice, and only the environment differs: with the
        // variable unset, load answers that there is no session, and with it set, the error is
        // thrown. The blocks end each setting before the next begins.
        kit::ScopedEnv noHarness("VARNOK_TEST_HARNESS", kit::unset);
        values.failNext(FakeSecureValues::Op::Read, 1, FakeSecureValues::FailWith::Platform);
        EXPECT_FALSE(kit::await(store.load()).has_value());
    }
    {
        kit::ScopedEnv harness("VARNOK_TEST_HARNESS", "");
        values.failNext(FakeSecureValues::Op::Read, 1, FakeSecureValues::FailWith::Platform);
        EXPECT_THROW(kit::await(store.load()), SecureValuesError);
    }
    // The stored session survives both.
    EXPECT_TRUE(kit::await(store.load()).has_value());
}

TEST_F(SecureSessionStoreTest, OtherReadFailuresAndSaveDeleteFailuresAreRaised) {
    // The variable is unset so that the lenient path is open, yet it covers platform failures of
    // reads alone. Another kind of read failure, and a platform failure while saving or removing,
    // must still reach the caller.
    kit::ScopedEnv noHarness("VARNOK_TEST_HARNESS", kit::unset);
    values.failNext(FakeSecureValues::Op::Read, 1, FakeSecureValues::FailWith::Other);
    EXPECT_THROW(kit::await(store.load()), SecureValuesError);
    values.failNext(FakeSecureValues::Op::Write, 1, FakeSecureValues::FailWith::Platform);
    EXPECT_THROW(kit::await(store.save(sample())), SecureValuesError);
    values.failNext(FakeSecureValues::Op::Remove, 1, FakeSecureValues::FailWith::Platform);
    EXPECT_THROW(kit::await(store.remove()), SecureValuesError);
}

} // namespace
