/*
 * Small helpers shared by the tests: they build byte strings from counters, hex and text, and
 * catch an expected MlsFailure so that its kind and message can be compared.
 */
#pragma once

#include "api/mls/failure.h"
#include "api/mls/secure_bytes.h"

#include <gtest/gtest.h>
#include <string>

namespace qmtest {

// Values wrap after 255: counting(1000, 7) reaches 0 again at index 249.
inline qm::Bytes counting(std::size_t n, uint8_t first = 0) {
    qm::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

inline qm::Bytes fromHex(std::string_view hex) {
    qm::Bytes out;
    // Digits are taken in pairs, and a single one left at the end is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

inline std::string toHex(qm::ByteView b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

inline qm::Bytes bytesOf(std::string_view s) {
    return qm::Bytes(s.begin(), s.end());
}

// Runs f and returns the MlsFailure it throws; fails the test when it throws nothing.
template <class F> qm::MlsFailure failureOf(F&& f) {
    // Exceptions of other types are not caught and reach the calling test.
    try {
        f();
    } catch (const qm::MlsFailure& e) {
        return e;
    }
    ADD_FAILURE() << "expected an MlsFailure";
    return qm::MlsFailure(qm::MlsFailureKind::internal, "none thrown");
}

} // namespace qmtest
