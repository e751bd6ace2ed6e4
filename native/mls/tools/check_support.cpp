/*
 * Holds the registry of vector formats, runs cases against them and supplies the JSON and hex
 * helpers that the verify functions share. Registrars fill the registry during static
 * initialization; afterwards a format is looked up by name or detected from a case's fields.
 * Verify functions report a mismatch by returning a message and malformed input by throwing, and
 * runCase turns both into a CaseResult that runFile tallies.
 */
#include "mls/tools/check_support.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

namespace mls::vectors {

namespace {

// A function-local static is built on first use, so registrars in other source files can run in
// any order without meeting an unconstructed vector.
std::vector<Kind>& registry() {
    static std::vector<Kind> all;
    return all;
}

} // namespace

// Growing and sorting the vector moves its elements, so pointers from findKind or detectKind are
// only good once registration has finished.
KindRegistrar::KindRegistrar(Kind kind) {
    registry().push_back(std::move(kind));
    // Sorting by name makes the order independent of the order in which source files are
    // initialized.
    std::sort(registry().begin(), registry().end(),
              [](const Kind& a, const Kind& b) { return a.name < b.name; });
}

const std::vector<Kind>& kinds() {
    return registry();
}

const Kind* findKind(std::string_view name) {
    for (const auto& k : registry()) {
        if (k.name == name)
            return &k;
        for (const auto& alias : k.aliases) {
            if (alias == name)
                return &k;
        }
    }
    return nullptr;
}

const Kind* detectKind(const Json& testCase) {
    if (!testCase.is_object())
        return nullptr;
    const Kind* best = nullptr;
    for (const auto& k : registry()) {
        // all_of is true for an empty list, so without this a kind with no markers would match any
        // object.
        if (k.markers.empty())
            continue;
        const bool all = std::all_of(k.markers.begin(), k.markers.end(),
                                     [&](const std::string& m) { return testCase.contains(m); });
        // The strict comparison keeps the earlier kind on a tie, which is the one whose name sorts
        // first.
        if (all && (!best || k.markers.size() > best->markers.size()))
            best = &k;
    }
    return best;
}

CaseResult runCase(const Kind& kind, const Json& testCase) {
    // Handlers go from specific to general: FieldError and Json::exception both derive from
    // std::exception and would lose their own wording if it came first. SkipCase does not derive
    // from it and needs its own handler.
    try {
        if (!testCase.is_object())
            return {Outcome::Failed, "case is not an object"};
        if (Verdict v = kind.verify(testCase))
            return {Outcome::Failed, *v};
        return {Outcome::Passed, {}};
    } catch (const SkipCase& s) {
        return {Outcome::Skipped, s.reason};
    } catch (const FieldError& e) {
        return {Outcome::Failed, e.what()};
    } catch (const Json::exception& e) {
        return {Outcome::Failed, std::string("JSON: ") + e.what()};
    } catch (const std::exception& e) {
        return {Outcome::Failed, std::string("exception: ") + e.what()};
    } catch (...) {
        return {Outcome::Failed, "unknown exception"};
    }
}

std::string FileResult::summary() const {
    std::string s = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (skipped > 0)
        s += ", " + std::to_string(skipped) + " skipped";
    return s;
}

FileResult runFile(const Kind& kind, const Json& cases) {
    FileResult result;
    for (size_t i = 0; i < cases.size(); ++i) {
        CaseResult r = runCase(kind, cases[i]);
        switch (r.outcome) {
        case Outcome::Passed:
            ++result.passed;
            break;
        case Outcome::Skipped:
            ++result.skipped;
            break;
        case Outcome::Failed:
            ++result.failed;
            // The index is the case's position in the file, counting skipped and passed cases too.
            result.failures.emplace_back(i, std::move(r.reason));
            break;
        }
    }
    return result;
}

// The result refers into obj, so it must not outlive the parsed document.
const Json& field(const Json& obj, std::string_view name) {
    if (!obj.is_object())
        throw FieldError(std::string(name) + ": parent is not an object");
    const auto it = obj.find(name);
    if (it == obj.end())
        throw FieldError(std::string(name) + ": missing");
    return *it;
}

Bytes fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        throw FieldError("odd number of hex digits");
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw FieldError("not a hex digit");
    };
    Bytes out;
    out.reserve(hex.size() / 2);
    // Each pair gives one byte, high digit first: "1f" becomes 1 * 16 + 15 = 31. An empty string
    // gives no bytes.
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return out;
}

std::string toHex(BytesView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

Bytes hexField(const Json& obj, std::string_view name) {
    const Json& v = field(obj, name);
    if (!v.is_string())
        throw FieldError(std::string(name) + ": not a string");
    // fromHex does not know which field it is reading, so its error is rethrown with the name in
    // front.
    try {
        return fromHex(v.get_ref<const std::string&>());
    } catch (const FieldError& e) {
        throw FieldError(std::string(name) + ": " + e.what());
    }
}

std::optional<uint64_t> optionalUint(const Json& v, std::string_view name) {
    if (v.is_null())
        return std::nullopt;
    if (v.is_number_unsigned())
        return v.get<uint64_t>();
    // A JSON value built in code from a plain int is stored as signed, so non-negative signed
    // numbers are accepted as well; negatives and floats fall through to the error.
    if (v.is_number_integer() && v.get<int64_t>() >= 0)
        return static_cast<uint64_t>(v.get<int64_t>());
    throw FieldError(std::string(name) + ": not an unsigned integer");
}

uint64_t uintField(const Json& obj, std::string_view name) {
    const auto v = optionalUint(field(obj, name), name);
    if (!v)
        throw FieldError(std::string(name) + ": null");
    return *v;
}

std::string stringField(const Json& obj, std::string_view name) {
    const Json& v = field(obj, name);
    if (!v.is_string())
        throw FieldError(std::string(name) + ": not a string");
    return v.get<std::string>();
}

void requireSupportedSuite(const Json& testCase) {
    // Compared at full width, before callers narrow it to uint16_t: 65537 is skipped here, whereas
    // the cast would turn it into 1.
    const uint64_t suite = uintField(testCase, "cipher_suite");
    if (suite != 1)
        throw SkipCase{"cipher suite " + std::to_string(suite) + " not supported"};
}

Verdict compareBytes(std::string_view name, BytesView got, BytesView want) {
    // The four-iterator form also compares lengths, so a correct but truncated value is a
    // mismatch.
    if (std::equal(got.begin(), got.end(), want.begin(), want.end()))
        return std::nullopt;
    return std::string(name) + ": expected " + toHex(want) + ", got " + toHex(got);
}

} // namespace mls::vectors
