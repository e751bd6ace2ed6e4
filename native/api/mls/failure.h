#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qm {

// Wire indices of the failure kinds.
enum class MlsFailureKind : int32_t {
    unknownGroup = 0,
    malformed = 1,
    rejected = 2,
    internal = 3,
    state = 4,
};

// The expected failure of an operation: it travels to the app as a failure reply. Anything
// else thrown out of an operation is a fault.
class MlsFailure : public std::runtime_error {
public:
    MlsFailure(MlsFailureKind kind, const std::string& message)
        : std::runtime_error(message)
        , kind_(kind) {}
    MlsFailureKind kind() const { return kind_; }

private:
    MlsFailureKind kind_;
};

inline constexpr const char* kStateUnreadable = "saved state unreadable";

[[noreturn]] inline void failState() {
    throw MlsFailure(MlsFailureKind::state, kStateUnreadable);
}

[[noreturn]] inline void failRejected(const std::string& detail) {
    throw MlsFailure(MlsFailureKind::rejected, "rejected: " + detail);
}

[[noreturn]] inline void failInternal(const std::string& detail) {
    throw MlsFailure(MlsFailureKind::internal, "internal: " + detail);
}

} // namespace qm
