/*
 * Checks ApiError as a value and as an exception: its text, its fixed network and unauthorized
 * values, the optional wait it carries, and what is left of it when caught as std::exception.
 */
#include "api/api_error.h"

#include <gtest/gtest.h>

namespace {

TEST(ApiErrorTest, TextFormNamesStatusThenCode) {
    struct Case {
        ApiError error;
        const char* text;
    };
    // The wait of 30 s must not show in the text, and an empty code still leaves the comma and the
    // blank, as in "ApiError(500, )".
    const Case cases[] = {
        {ApiError(0, "network"), "ApiError(0, network)"},
        {ApiError(401, "unauthorized"), "ApiError(401, unauthorized)"},
        {ApiError(429, "rate_limited", std::chrono::seconds(30)), "ApiError(429, rate_limited)"},
        {ApiError(500, ""), "ApiError(500, )"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(ApiErrorTest, FixedValuesCarryNoWait) {
    const auto net = ApiError::network();
    EXPECT_EQ(net.status(), 0);
    EXPECT_EQ(net.error(), "network");
    EXPECT_FALSE(net.wait().has_value());
    EXPECT_TRUE(net.isNetwork());
    EXPECT_FALSE(net.isUnauthorized());

    const auto unauth = ApiError::unauthorized();
    EXPECT_EQ(unauth.status(), 401);
    EXPECT_EQ(unauth.error(), "unauthorized");
    EXPECT_FALSE(unauth.wait().has_value());
    EXPECT_TRUE(unauth.isUnauthorized());
}

// Status and code must both match: a 401 with "invalid_refresh" is not the fixed unauthorized
// value, nor is a 403 with "unauthorized".
TEST(ApiErrorTest, OnlyExactFixedValuesAreRecognised) {
    EXPECT_FALSE(ApiError(0, "closed").isNetwork());
    EXPECT_FALSE(ApiError(503, "network").isNetwork());
    EXPECT_FALSE(ApiError(401, "invalid_refresh").isUnauthorized());
    EXPECT_FALSE(ApiError(403, "unauthorized").isUnauthorized());
}

TEST(ApiErrorTest, WaitIsKeptAndErrorIsCatchableAsException) {
    try {
        throw ApiError(503, "unavailable", std::chrono::seconds(7));
    } catch (const std::exception& e) {
        const auto* api = dynamic_cast<const ApiError*>(&e);
        // Fatal, because the lines below dereference the pointer.
        ASSERT_NE(api, nullptr);
        ASSERT_TRUE(api->wait().has_value());
        EXPECT_EQ(*api->wait(), std::chrono::seconds(7));
    }
}

} // namespace
