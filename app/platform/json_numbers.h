#pragma once

#include "platform/json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// Any JSON number as int64: integers exactly, reals truncated, values out of range saturated.
// None for a value that is no number.
inline std::optional<int64_t> saturatedInt64(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        return u > uint64_t(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : int64_t(u);
    }
    if (!value.is_number_float())
        return std::nullopt;
    const double d = std::trunc(value.get<double>());
    if (std::isnan(d))
        return 0;
    // 2^63 is exact in double; anything at or above it saturates.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}
