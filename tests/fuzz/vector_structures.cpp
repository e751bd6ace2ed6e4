/*
 * Turns the JSON vector files into seeds by trying every hex string in them against every fuzzed
 * structure. The strings are gathered into one set, and a value becomes a seed wherever decoding
 * and re-encoding gives back the same bytes. No field names are consulted, so a value may yield
 * several seeds or none.
 */
#include "vector_structures.h"

#include "mls/codec/tls_codec.h"
#include "mls_structures.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

namespace fuzz {

namespace {

// Takes lower-case digits in pairs only: "0a" becomes the byte 10, while "0A", "abc" and the empty
// string give nothing.
std::optional<mls::Bytes> parseHex(const std::string& s) {
    if (s.size() < 2 || s.size() % 2 != 0)
        return std::nullopt;
    mls::Bytes out;
    out.reserve(s.size() / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = nibble(s[i]);
        const int lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Walks objects and arrays to any depth; iterating an object visits its values, so keys are not
// collected.
void collect(const nlohmann::json& j, std::set<mls::Bytes>& out) {
    if (j.is_object() || j.is_array()) {
        for (const auto& v : j)
            collect(v, out);
    } else if (j.is_string()) {
        if (auto b = parseHex(j.get<std::string>()))
            out.insert(std::move(*b));
    }
}

} // namespace

std::vector<Seed> seedsFromVectorFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // The set drops duplicates and orders the values by their bytes.
    std::set<mls::Bytes> values;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        collect(nlohmann::json::parse(in), values);
    }
    std::vector<Seed> seeds;
    const auto& table = fuzzedStructures();
    for (const auto& v : values) {
        for (size_t i = 0; i < table.size(); ++i) {
            // A DecodeError only means that the value is not this structure; any other exception
            // ends the collection.
            try {
                if (table[i].roundTrip(v) == v)
                    seeds.push_back(Seed{static_cast<uint8_t>(i), v});
            } catch (const mls::DecodeError&) {
            }
        }
    }
    return seeds;
}

} // namespace fuzz
