#pragma once

// Finding and reading the interop vector files, and hex for test bytes. The vectors live beside
// the checkout in ../shared/testdata (or in the folder an environment variable names) and are
// never copied into the repository.

#include "platform/nlohmann_json.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline std::filesystem::path testdataDir() {
    for (const char* name : {"VARNOK_TESTDATA", "VARNOK_TESTDATA_DIR"}) {
        if (const char* dir = std::getenv(name); dir != nullptr && *dir != '\0')
            return dir;
    }
    const char* source = std::getenv("VARNOK_SOURCE_DIR");
#ifdef VARNOK_SOURCE_DIR
    if (source == nullptr)
        source = VARNOK_SOURCE_DIR;
#endif
    return std::filesystem::path(source != nullptr ? source : ".") / ".." / "shared" / "testdata";
}

// The path of a vector file such as "mls/secret-tree.json".
inline std::filesystem::path vectorPath(std::string_view relative) {
    return testdataDir() / std::filesystem::path(relative);
}

// The parsed file, or nothing when it is absent (the caller skips).
inline std::optional<nlohmann::json> loadVectors(std::string_view relative) {
    const auto path = vectorPath(relative);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return nlohmann::json::parse(in);
}

inline std::vector<uint8_t> unhex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd-length hex");
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<uint8_t>(c - 'A' + 10);
        throw std::invalid_argument("bad hex digit");
    };
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

template <class Bytes> std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

// A hex field of a vector case.
inline std::vector<uint8_t> field(const nlohmann::json& obj, const char* name) {
    return unhex(obj.at(name).get<std::string>());
}

} // namespace testsupport

// Skips the current test when the vector file is absent, naming the path looked at.
#define VARNOK_LOAD_VECTORS_OR_SKIP(var, relative)                                                 \
    auto var##Loaded = ::testsupport::loadVectors(relative);                                       \
    if (!var##Loaded)                                                                              \
        GTEST_SKIP() << "vector file not found: " << ::testsupport::vectorPath(relative);          \
    const nlohmann::json& var = *var##Loaded
