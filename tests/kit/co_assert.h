/*
 * Checks for gtest tests written as coroutines: a failed one records a non-fatal failure with the
 * source text of its expression, then leaves the coroutine, whose promise must accept a co_return
 * without a value.
 */
#pragma once

#include <gtest/gtest.h>

// ASSERT_* returns from the function, which a coroutine cannot do; these end it with co_return.
#define CO_ASSERT_TRUE(c)                                                                          \
    if (!(c)) {                                                                                    \
        ADD_FAILURE() << #c;                                                                       \
        co_return;                                                                                 \
    }
// The failure shows the text of both expressions, not their values; each is evaluated once.
#define CO_ASSERT_EQ(a, b)                                                                         \
    if (!((a) == (b))) {                                                                           \
        ADD_FAILURE() << #a " != " #b;                                                             \
        co_return;                                                                                 \
    }
