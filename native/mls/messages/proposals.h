/*
 * Declares the MLS proposal types, the tagged Proposal that holds one of them, and the Commit that
 * applies a list of them. A commit entry is either a whole proposal or a reference to one sent
 * earlier. The position of an alternative in the Proposal variant determines its type number, so
 * new alternatives belong at the end.
 */
#pragma once

#include "mls/messages/box.h"
#include "mls/messages/tree.h"

#include <optional>
#include <variant>
#include <vector>

namespace mls {

struct Add {
    KeyPackage keyPackage;

    static Add decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Add&) const = default;
};

// Replaces the sender's own leaf, so it carries no leaf index.
struct Update {
    LeafNode leafNode;

    static Update decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Update&) const = default;
};

struct Remove {
    LeafIndex removed;

    static Remove decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Remove&) const = default;
};

// Identifies the key but does not contain it; the secret itself stays off the wire.
struct PreSharedKey {
    PreSharedKeyID psk;

    static PreSharedKey decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const PreSharedKey&) const = default;
};

struct ReInit {
    Bytes groupId;
    ProtocolVersion version = kMls10;
    CipherSuiteId cipherSuite = 0;
    Extensions extensions;

    static ReInit decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ReInit&) const = default;
};

// In MLS the KEM output lets members derive the init secret for a commit made by someone joining
// from outside.
struct ExternalInit {
    Bytes kemOutput;

    static ExternalInit decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ExternalInit&) const = default;
};

// A full replacement list in MLS, not a set of changes: extensions left out here are dropped from
// the group.
struct GroupContextExtensions {
    Extensions extensions;

    static GroupContextExtensions decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const GroupContextExtensions&) const = default;
};

struct Proposal {
    // Alternatives in the order of their proposal type numbers (1 to 7).
    std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions>
        content;

    ProposalType type() const;
    static Proposal decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Proposal&) const = default;
};

// Wire tags for ProposalOrRef; 1 and 2 correspond to variant indexes 0 and 1.
enum class ProposalOrRefType : uint8_t {
    Proposal = 1,
    Reference = 2,
};

// In MLS the value is a hash that identifies a proposal sent earlier.
struct ProposalRef {
    Bytes value;
    bool operator==(const ProposalRef&) const = default;
};

// A reference can be two bytes on the wire, so the proposal is held on the heap.
struct ProposalOrRef {
    std::variant<Boxed<Proposal>, ProposalRef> content;

    ProposalOrRefType type() const;
    static ProposalOrRef decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const ProposalOrRef&) const = default;
};

struct Commit {
    // Order is kept through encoding and decoding, and it counts in comparisons.
    std::vector<ProposalOrRef> proposals;
    std::optional<UpdatePath> path;

    static Commit decode(codec::Reader& r);
    void encode(codec::Writer& w) const;
    bool operator==(const Commit&) const = default;
};

} // namespace mls
