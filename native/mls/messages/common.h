/*
 * Plain value types that travel through the TLS codec: decode pulls fields from a Reader, encode
 * pushes them to a Writer, and nested lists go through readStructs and writeStructs. Versions,
 * suites and extension, proposal and credential types are bare uint16 aliases, so lists can hold
 * numbers this code does not know. The closed sets are enum classes, range-checked on reading.
 * Equality compares fields in order, so lists with the same items in another order are unequal.
 */
#pragma once

// Wire structures shared by key packages, proposals, framing and the key schedule.

#include "mls/codec/tls_codec.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace mls {

using ProtocolVersion = uint16_t;
using CipherSuiteId = uint16_t;
using ExtensionType = uint16_t;
using ProposalType = uint16_t;
using CredentialType = uint16_t;

inline constexpr ProtocolVersion kMls10 = 1;

namespace extension_type {
// These aliases are all uint16_t, so the compiler will not catch an extension type used as a
// proposal type: kRequiredCapabilities and kRemove are both 3.
inline constexpr ExtensionType kApplicationId = 0x0001;
inline constexpr ExtensionType kRatchetTree = 0x0002;
inline constexpr ExtensionType kRequiredCapabilities = 0x0003;
inline constexpr ExtensionType kExternalPub = 0x0004;
inline constexpr ExtensionType kExternalSenders = 0x0005;
// Does not follow on from the values above, so known extension types cannot be tested as one
// range.
inline constexpr ExtensionType kLastResort = 0x000a;
} // namespace extension_type

namespace proposal_type {
inline constexpr ProposalType kAdd = 1;
inline constexpr ProposalType kUpdate = 2;
inline constexpr ProposalType kRemove = 3;
inline constexpr ProposalType kPsk = 4;
inline constexpr ProposalType kReInit = 5;
inline constexpr ProposalType kExternalInit = 6;
inline constexpr ProposalType kGroupContextExtensions = 7;
} // namespace proposal_type

namespace credential_type {
inline constexpr CredentialType kBasic = 1;
inline constexpr CredentialType kX509 = 2;
} // namespace credential_type

// The closed enumerations: a value outside them does not decode.
enum class WireFormat : uint16_t {
    // The enumerators are the wire values. readWireFormat tests only the lowest and highest, so
    // they must stay contiguous.
    PublicMessage = 1,
    PrivateMessage = 2,
    Welcome = 3,
    GroupInfo = 4,
    KeyPackage = 5,
};

enum class ContentType : uint8_t {
    Application = 1,
    Proposal = 2,
    Commit = 3,
};

enum class NodeType : uint8_t {
    Leaf = 1,
    Parent = 2,
};

// Says how a leaf came about. A KeyPackage leaf carries a Lifetime as its source, which
// validateKeyPackage reads.
enum class LeafNodeSource : uint8_t {
    KeyPackage = 1,
    Update = 2,
    Commit = 3,
};

// The tag that selects the alternative in PreSharedKeyID::content.
enum class PskType : uint8_t {
    External = 1,
    Resumption = 2,
};

enum class ResumptionPskUsage : uint8_t {
    Application = 1,
    ReInit = 2,
    Branch = 3,
};

WireFormat readWireFormat(codec::Reader& r);
ContentType readContentType(codec::Reader& r);
NodeType readNodeType(codec::Reader& r);

// Two bytes here and one for a content type, matching the widths their readers expect.
inline void writeWireFormat(codec::Writer& w, WireFormat f) {
    w.u16(static_cast<uint16_t>(f));
}
inline void writeContentType(codec::Writer& w, ContentType t) {
    w.u8(static_cast<uint8_t>(t));
}

// Vectors of structures and of plain uint16 values.
template <class T> std::vector<T> readStructs(codec::Reader& r) {
    // T needs a static decode(Reader&), and encode(Writer&) const for writing. An element that
    // fails to decode throws out of the whole list.
    return r.vector([](codec::Reader& s) { return T::decode(s); });
}
template <class T> void writeStructs(codec::Writer& w, const std::vector<T>& items) {
    w.vector(items, [](codec::Writer& out, const T& item) { item.encode(out); });
}
std::vector<uint16_t> readU16s(codec::Reader& r);
void writeU16s(codec::Writer& w, const std::vector<uint16_t>& items);
std::vector<Bytes> readOpaques(codec::Reader& r);
void writeOpaques(codec::Writer& w, const std::vector<Bytes>& items);

// An extension of any type; unknown types are carried as they came.
struct Extension {
    ExtensionType type = 0;
    // Unparsed body; parseExtension<T>() interprets it on demand.
    Bytes data;

    static Extension decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Extension&) const = default;
};

using Extensions = std::vector<Extension>;

struct BasicCredential {
    Bytes identity;
    bool operator==(const BasicCredential&) const = default;
};

struct X509Credential {
    std::vector<Bytes> certificates;
    bool operator==(const X509Credential&) const = default;
};

struct Credential {
    // A default Credential holds the first alternative, a BasicCredential with an empty identity,
    // and encodes as such.
    std::variant<BasicCredential, X509Credential> content;

    CredentialType type() const;
    static Credential decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Credential&) const = default;
};

struct Capabilities {
    std::vector<ProtocolVersion> versions;
    std::vector<CipherSuiteId> cipherSuites;
    std::vector<ExtensionType> extensions;
    std::vector<ProposalType> proposals;
    std::vector<CredentialType> credentials;

    static Capabilities decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Capabilities&) const = default;
};

// Both ends belong to the window, in the same unit as the clock in LifetimeCheck. A default value
// covers only time 0, so makers of key packages must set it.
struct Lifetime {
    uint64_t notBefore = 0;
    uint64_t notAfter = 0;

    static Lifetime decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Lifetime&) const = default;
};

// The result of one HPKE encryption. The recipient needs kemOutput along with its private key to
// derive the key that opens ciphertext.
struct HPKECiphertext {
    Bytes kemOutput;
    Bytes ciphertext;

    static HPKECiphertext decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const HPKECiphertext&) const = default;
};

struct ExternalPskId {
    Bytes pskId;
    bool operator==(const ExternalPskId&) const = default;
};

// Names a PSK by group and epoch. Only this name is sent; each member looks up the secret it kept.
struct ResumptionPskId {
    ResumptionPskUsage usage = ResumptionPskUsage::Application;
    Bytes pskGroupId;
    uint64_t pskEpoch = 0;
    bool operator==(const ResumptionPskId&) const = default;
};

struct PreSharedKeyID {
    std::variant<ExternalPskId, ResumptionPskId> content;
    // Part of the identity: the same PSK under two nonces makes two unequal ids.
    Bytes pskNonce;

    PskType type() const;
    static PreSharedKeyID decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const PreSharedKeyID&) const = default;
};

// Ties a PSK to its place in the list when PSKs are combined. With two PSKs the labels carry index
// 0 and 1, both with count 2, so swapping them changes the result.
struct PSKLabel {
    PreSharedKeyID id;
    uint16_t index = 0;
    uint16_t count = 0;

    static PSKLabel decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const PSKLabel&) const = default;
};

// What members must agree on for an epoch. Its encoding feeds the key schedule, so a difference in
// any field, even in extension order, leaves members with different secrets.
struct GroupContext {
    ProtocolVersion version = kMls10;
    CipherSuiteId cipherSuite = 0;
    Bytes groupId;
    uint64_t epoch = 0;
    Bytes treeHash;
    Bytes confirmedTranscriptHash;
    Extensions extensions;

    static GroupContext decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const GroupContext&) const = default;
};

// The inputs of the labelled derivations, signatures, encryptions and reference hashes.
struct KDFLabel {
    // Number of output bytes asked for. As it is part of the derivation input, asking for 16 and
    // for 32 bytes under one label gives unrelated outputs, not a prefix and its extension.
    uint16_t length = 0;
    Bytes label;
    Bytes context;

    static KDFLabel decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const KDFLabel&) const = default;
};

struct EncryptContext {
    Bytes label;
    Bytes context;

    static EncryptContext decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const EncryptContext&) const = default;
};

// What is really signed: the label keeps a signature made for one kind of structure from verifying
// as another.
struct SignContent {
    Bytes label;
    Bytes content;

    static SignContent decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const SignContent&) const = default;
};

// For a key package reference, value is the encoded package including its signature.
struct RefHashInput {
    Bytes label;
    Bytes value;

    static RefHashInput decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const RefHashInput&) const = default;
};

} // namespace mls
