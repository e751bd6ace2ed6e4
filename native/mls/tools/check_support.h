#pragma once

// The vector checks: one verify function per format, shared by the mls-vectors command and the
// gtest fixtures. A kind registers itself from its own source file (see MLS_VECTOR_KIND), so a
// new format is one new file in this folder.

#include "mls/common/bytes.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mls::vectors {

using Json = nlohmann::ordered_json;

// Nothing on success, or a message naming the first field that differed.
using Verdict = std::optional<std::string>;
using VerifyFn = Verdict (*)(const Json& testCase);

// Thrown by a verify function for a case it cannot judge (an unsupported cipher suite).
struct SkipCase {
    std::string reason;
};

struct Kind {
    std::string name;
    std::vector<std::string> aliases;
    // Field names whose presence in the first case marks this format for `auto`.
    std::vector<std::string> markers;
    VerifyFn verify = nullptr;
};

const std::vector<Kind>& kinds();
const Kind* findKind(std::string_view name);
// The kind whose markers all appear in the case, the most specific one when several do.
const Kind* detectKind(const Json& testCase);

struct KindRegistrar {
    explicit KindRegistrar(Kind kind);
};

#define MLS_VECTOR_KIND_CAT2(a, b) a##b
#define MLS_VECTOR_KIND_CAT(a, b) MLS_VECTOR_KIND_CAT2(a, b)
#define MLS_VECTOR_KIND(...)                                                                       \
    static const ::mls::vectors::KindRegistrar MLS_VECTOR_KIND_CAT(kindRegistrar, __LINE__)(       \
        ::mls::vectors::Kind __VA_ARGS__)

enum class Outcome { Passed, Failed, Skipped };

struct CaseResult {
    Outcome outcome = Outcome::Passed;
    std::string reason;
};

// Runs one case in isolation: a missing field, a wrong JSON type, bad hex or any exception fails
// the case and never escapes.
CaseResult runCase(const Kind& kind, const Json& testCase);

struct FileResult {
    size_t passed = 0;
    size_t failed = 0;
    size_t skipped = 0;
    std::vector<std::pair<size_t, std::string>> failures;

    // "N passed, M failed[, K skipped]"
    std::string summary() const;
};

FileResult runFile(const Kind& kind, const Json& cases);

// Reading fields; each throws a FieldError naming the field.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const Json& field(const Json& obj, std::string_view name);
Bytes hexField(const Json& obj, std::string_view name);
uint64_t uintField(const Json& obj, std::string_view name);
std::string stringField(const Json& obj, std::string_view name);
// null or an unsigned integer.
std::optional<uint64_t> optionalUint(const Json& value, std::string_view name);

Bytes fromHex(std::string_view hex);
std::string toHex(BytesView bytes);

// Skips the case unless its cipher_suite is one the engine supports.
void requireSupportedSuite(const Json& testCase);

// "<name>: expected <want>, got <got>" when they differ.
Verdict compareBytes(std::string_view name, BytesView got, BytesView want);

} // namespace mls::vectors
