#pragma once

// The contents of the extensions RFC 9420 defines, parsed on demand from extension_data with the
// codec's strictness: the whole of extension_data must be used.

#include "mls/messages/tree.h"

#include <optional>
#include <vector>

namespace mls {

struct ExternalSender {
    SignaturePublicKey signatureKey;
    Credential credential;

    static ExternalSender decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ExternalSender&) const = default;
};

// external_senders: ExternalSender external_senders<V>.
struct ExternalSenders {
    std::vector<ExternalSender> senders;

    static ExternalSenders decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ExternalSenders&) const = default;
};

struct RequiredCapabilities {
    std::vector<ExtensionType> extensionTypes;
    std::vector<ProposalType> proposalTypes;
    std::vector<CredentialType> credentialTypes;

    static RequiredCapabilities decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const RequiredCapabilities&) const = default;
};

struct ExternalPub {
    HPKEPublicKey externalPub;

    static ExternalPub decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ExternalPub&) const = default;
};

struct ApplicationId {
    Bytes applicationId;

    static ApplicationId decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ApplicationId&) const = default;
};

// last_resort carries nothing: its extension_data must be empty.
struct LastResort {
    static LastResort decode(codec::Reader&) { return {}; }
    void encode(codec::Writer&) const {}
    bool operator==(const LastResort&) const = default;
};

// The extension type each content belongs to.
template <class T> constexpr ExtensionType kExtensionTypeOf = 0;
template <>
inline constexpr ExtensionType kExtensionTypeOf<ApplicationId> = extension_type::kApplicationId;
template <>
inline constexpr ExtensionType kExtensionTypeOf<RatchetTree> = extension_type::kRatchetTree;
template <>
inline constexpr ExtensionType kExtensionTypeOf<RequiredCapabilities> =
    extension_type::kRequiredCapabilities;
template <>
inline constexpr ExtensionType kExtensionTypeOf<ExternalPub> = extension_type::kExternalPub;
template <>
inline constexpr ExtensionType kExtensionTypeOf<ExternalSenders> = extension_type::kExternalSenders;
template <>
inline constexpr ExtensionType kExtensionTypeOf<LastResort> = extension_type::kLastResort;

// Parses an extension's data as T; throws DecodeError when it does not decode exactly.
template <class T> T parseExtension(const Extension& e) {
    return codec::decodeAll<T>(e.data);
}

template <class T> Extension makeExtension(const T& content) {
    return Extension{kExtensionTypeOf<T>, codec::encodeToBytes(content)};
}

// The first extension of T's type in the list, parsed; nothing when there is none.
template <class T> std::optional<T> findExtension(const Extensions& list) {
    for (const auto& e : list) {
        if (e.type == kExtensionTypeOf<T>)
            return parseExtension<T>(e);
    }
    return std::nullopt;
}

} // namespace mls
