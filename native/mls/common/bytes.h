#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mls {

using Bytes = std::vector<uint8_t>;
using BytesView = std::span<const uint8_t>;

inline Bytes toBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Malformed or out-of-range input from outside: a decoder or a check refused it. The reason is a
// short stable name for callers that tell refusals apart ("generation_used", …).
class ProtocolError : public std::runtime_error {
public:
    explicit ProtocolError(const std::string& description)
        : std::runtime_error(description)
        , reason_("protocol") {}
    ProtocolError(std::string reason, const std::string& description)
        : std::runtime_error(description)
        , reason_(std::move(reason)) {}

    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// A fault of ours or of the crypto library (a failed RAND_bytes, an EVP call that should not fail).
class InternalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A signature, MAC or AEAD tag that does not verify, or a public key the primitive refuses.
// The reason is a short stable name (e.g. "aead_open"); neither text holds key material.
class CryptoError : public std::runtime_error {
public:
    CryptoError(std::string reason, const std::string& description)
        : std::runtime_error(description)
        , reason_(std::move(reason)) {}

    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

} // namespace mls
